/*
** The QVL message transport: the process's one message transport, made at
** load. It adopts connectors, acceptors and connections for its consumers,
** runs the identification exchange on each new connection and then hands
** the connection to a new QVL channel.
**
**   connecting side: connector -> connection established -> identification
**     (control code 4, payload the consumer's peer) sent -> first
**     transaction read as the answer -> channel, OnChannelEstablished
**   accepting side: acceptor -> each accepted connection waits -> first
**     control envelope other than a close is the identification -> answer
**     (code 1) sent -> channel, OnChannelAccepted
**
** Every adopted source points back to its consumer record through its
** auxiliary pointer; a connection takes the id of the connector or acceptor
** it came from. The transport lock (recursive, inert while threading is
** off) guards the consumer map and every record; the poller is told about
** additions and removals outside it where that matters.
**
** A connection lost before its exchange is over is given up and, when it
** was the consumer's own attempt, reported as failed to establish (a
** refused connect shows only this way). A first transaction that is not a
** whole frame is a connection error: the connection is closed and dropped
** rather than turned into a channel on bytes nobody sent, and given up in
** the same way. An identification without a peer gives a channel without
** one.
*/
#pragma once

#include <map>
#include <set>

#include "basictk/baselib/srccommapi/qmoconnection.h"
#include "basictk/baselib/srccommapi/qmomsgchannel.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoQvlMsgTransport : public qmoMsgTransport,
                                      public qmoConnector::EventSink,
                                      public qmoAcceptor::EventSink,
                                      public qmoConnection::EventSink {
public:
    class VYR_EXPORT ConsumerInfo : public qmoMsgTransport::ConsumerInfo {
    public:
        qmoMsgTransport::EventSink *sink = nullptr;
        NtfModeT mode = 0;
        std::set<qmoAcceptor *> acceptors;
        std::set<qmoConnector *> connectors;
        std::set<qmoConnection *> accepted;
        std::set<qmoConnection *> established;
        std::map<qmoCommSource *, unsigned> ids;
        unsigned lastId = 0;
        unsigned spare = 0;
    };

    /* A connection's own state lock until a channel takes it over. */
    typedef qmoCommSource::MutexStateLock ConnStateLock;

    qmoQvlMsgTransport();
    ~qmoQvlMsgTransport() override;

    QmoErrorT CreateEnvelope(qmoMsgEnvelope **result, qmoIStream *body, unsigned size) override;
    QmoErrorT RegisterConsumer(qmoMsgTransport::ConsumerInfo **result, qmoMsgTransport::EventSink *sink,
                               const void *identity, NtfModeT mode) override;
    QmoErrorT UnregisterConsumer(const void *identity) override;
    QmoErrorT ConnectToPeer(const qmoMsgPeerHandle &peer, qmoMsgTransport::ConsumerInfo *consumer, bool reuse,
                            unsigned *id) override;
    QmoErrorT AddConnection(const qmoRCHandle<qmoConnection> &connection, qmoMsgTransport::ConsumerInfo *consumer,
                            unsigned *id) override;
    QmoErrorT AddConnector(const qmoRCHandle<qmoConnector> &connector, qmoMsgTransport::ConsumerInfo *consumer,
                           unsigned *id) override;
    QmoErrorT AddAcceptor(const qmoRCHandle<qmoAcceptor> &acceptor, qmoMsgTransport::ConsumerInfo *consumer,
                          unsigned *id) override;
    QmoErrorT RemoveAcceptor(const qmoRCHandle<qmoAcceptor> &acceptor,
                             qmoMsgTransport::ConsumerInfo *consumer) override;
    bool LockTransport() override;
    void UnlockTransport() override;
    void DropConnector(qmoConnector *connector) override;

    /* Connection sink. */
    void OnPrepareInputStream(qmoConnection::IStream *stream) override;
    void OnInputDataAvailable(qmoConnection *connection) override;
    /* A connection lost before the exchange ends is dropped; on the
    ** connecting side its consumer hears OnFailedToEstablish. */
    void OnConnectionLost(qmoConnection *connection) override;
    /* Acceptor sink. */
    void OnAcceptConnection(qmoAcceptor *acceptor) override;
    /* Connector sink. A connector that fails or expires is given up at once,
    ** so its consumer hears of it (OnFailedToEstablish). */
    void OnConnectionEstablished(qmoConnector *connector) override;
    void OnConnectorError(qmoConnector *connector) override { GiveUp(connector); }
    void OnConnectorExpired(qmoConnector *connector) override { GiveUp(connector); }

    /* The process's instance; null before the load has made it. */
    static qmoQvlMsgTransport *GetInstance();

private:
    QmoErrorT AddInstantiator(qmoConnectionInstantiator *source, ConsumerInfo *info, unsigned *id, bool acceptor);
    void DestroyConsumer(ConsumerInfo *info);
    /* Sends one control envelope carrying the consumer's peer, if any. */
    void SendIdentity(qmoConnection *connection, ConsumerInfo *info, unsigned id, unsigned char code);
    /* The connection leaves the record's sets and ids; its reference goes
    ** to the caller. */
    void Disown(qmoConnection *connection, ConsumerInfo *info);
    /* A new connection joins set under id with its own state lock and is
    ** polled; false when it could not (it is then closed and released). */
    bool Adopt(qmoConnection *c, ConsumerInfo *info, std::set<qmoConnection *> &set, unsigned id, NtfModeT mode);
    /* DropConnector, except for the one whose start is still being tried:
    ** its failure is AddConnector's result. */
    void GiveUp(qmoConnector *connector);

    thrMutex m_lock;
    std::map<const void *, ConsumerInfo *> m_consumers;
    qmoConnectionInstantiator *m_starting = nullptr; /* under the lock */
};
