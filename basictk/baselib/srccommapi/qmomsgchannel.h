/*
** Message channels and the message-transport interface.
**
** A channel is one conversation with one remote peer: pushed envelopes are
** numbered 1, 2, 3 ... and queued for output, arrived ones are queued for
** input and announced to one sink. How envelopes reach the wire is the
** subclass's (qmoqvlchannel.h). A channel is open while its comm-source
** state is 1 or more; FINISHED ends pushes, flushes and closes, while what
** is queued for input can still be popped.
**
** Arrival and sent notices are deferred to the outermost release of the
** state lock, so a sink runs unlocked and may call back; drop and close
** notices run at once, inside the caller's locked region.
**
** The message transport turns connections into channels for its
** consumers; the process has exactly one, the QVL transport, and every
** selection answers with it.
*/
#pragma once

#include <cstdint>
#include <deque>

#include "basictk/baselib/srccommapi/qmocommsrc.h"
#include "basictk/baselib/srccommapi/qmoconnection.h"
#include "basictk/baselib/srccommapi/qmomessage.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoMsgChannel : public qmoCommSource {
public:
    enum { ST_IDLE = 1, ST_DATA_PENDING = 2 };

    class VYR_EXPORT EventSink {
    public:
        virtual ~EventSink() = default;
        virtual void OnMessageArrived(qmoMsgChannel *) {}
        virtual void OnMessageSent(qmoMsgChannel *, unsigned) {}
        virtual void OnChannelDropped(qmoMsgChannel *) {}
        virtual void OnChannelClosed(qmoMsgChannel *) {}
        virtual void OnChannelError(qmoMsgChannel *) {}
    };

    qmoMsgChannel *AddRef() override
    {
        qmoObject::AddRef();
        return this;
    }

    QmoErrorT Wait(const qmoTimeval &timeout) override;

    virtual QmoErrorT RegisterNtfSink(EventSink *sink, NtfModeT mode);
    virtual QmoErrorT DropNtfSink();
    virtual QmoErrorT CreateEnvelope(qmoMsgEnvelope **result, qmoIStream *body, unsigned size);
    virtual QmoErrorT PushMessage(const qmoMsgEnvelopeHandle &envelope, unsigned *sequence,
                                  qmoMessage::ProgressSink *progress);
    virtual QmoErrorT PopMessage(qmoMsgEnvelope **result);
    virtual QmoErrorT Close();
    virtual QmoErrorT Flush();

    qmoMsgPeerHandle GetPeer() const { return qmoMsgPeerHandle(m_peer); }
    EventSink *GetNtfSink() const { return m_sink; }

protected:
    explicit qmoMsgChannel(NtfModeT mode);
    qmoMsgChannel(unsigned trailId, NtfModeT mode);
    ~qmoMsgChannel() override;

    void OnFinished() override {}
    void OnExpired() override;
    void OnError() override;

    virtual QmoErrorT FlushOutput() = 0;
    virtual qmoMsgEnvelope *NewEnvelope() = 0;
    virtual QmoErrorT SendMessage(qmoMsgEnvelope *envelope) = 0;
    virtual QmoErrorT SendClose() = 0;
    virtual bool IsOutputEmpty() = 0;
    virtual void Detach() = 0;

    void SetPeer(qmoMsgPeer *peer);
    QmoErrorT PushOutputMessage(qmoMsgEnvelope *envelope);
    bool PopOutputMessage(qmoMsgEnvelope **result);
    QmoErrorT FlushOutputMessages();
    bool HasPendingOutput() const { return !m_output.empty(); }
    void ReportMessageArrived(qmoMsgEnvelope *envelope);
    void ReportMessageSent(unsigned sequence);
    void ReportChannelDropped();
    void ReportChannelClosed();

private:
    virtual QmoErrorT SignalOnPendingOutput() { return E_OK; }
    virtual QmoErrorT SignalOnFinishedOutput() { return E_OK; }

    void Ended(bool closed);

    qmoMsgPeer *m_peer = nullptr;
    uint32_t m_inputCounter = 0;
    uint32_t m_outputCounter = 0;
    std::deque<qmoMsgEnvelope *> m_input;
    std::deque<qmoMsgEnvelope *> m_output;
    EventSink *m_sink = nullptr;
};

typedef qmoRCHandle<qmoMsgChannel> qmoMsgChannelHandle;

class VYR_EXPORT qmoMsgTransport {
public:
    class VYR_EXPORT EventSink {
    public:
        virtual ~EventSink() = default;
        /* Releases and clears what the slot holds. */
        virtual void OnIdentifyChannel(qmoMsgPeer **peer, unsigned id);
        virtual void OnFailedToEstablish(unsigned) {}
        virtual void OnChannelEstablished(qmoMsgChannel *, unsigned) {}
        virtual void OnChannelAccepted(qmoMsgChannel *, unsigned) {}
    };
    /* What RegisterConsumer hands out; each transport derives its own. */
    class VYR_EXPORT ConsumerInfo {
    public:
        virtual ~ConsumerInfo() = default;
    };

    qmoMsgTransport() = default;
    qmoMsgTransport(const qmoMsgTransport &) {}
    qmoMsgTransport &operator=(const qmoMsgTransport &) { return *this; }

    virtual QmoErrorT CreateEnvelope(qmoMsgEnvelope **result, qmoIStream *body, unsigned size) = 0;
    virtual QmoErrorT RegisterConsumer(ConsumerInfo **result, EventSink *sink, const void *identity, NtfModeT mode) = 0;
    virtual QmoErrorT UnregisterConsumer(const void *identity) = 0;
    virtual QmoErrorT ConnectToPeer(const qmoMsgPeerHandle &peer, ConsumerInfo *consumer, bool reuse, unsigned *id) = 0;
    virtual QmoErrorT AddConnection(const qmoRCHandle<qmoConnection> &connection, ConsumerInfo *consumer,
                                    unsigned *id) = 0;
    virtual QmoErrorT AddConnector(const qmoRCHandle<qmoConnector> &connector, ConsumerInfo *consumer,
                                   unsigned *id) = 0;
    virtual QmoErrorT AddAcceptor(const qmoRCHandle<qmoAcceptor> &acceptor, ConsumerInfo *consumer, unsigned *id) = 0;
    virtual QmoErrorT RemoveAcceptor(const qmoRCHandle<qmoAcceptor> &acceptor, ConsumerInfo *consumer) = 0;
    virtual ~qmoMsgTransport() = default;
    virtual bool LockTransport() = 0;
    virtual void UnlockTransport() = 0;
    virtual void DropConnector(qmoConnector *connector) = 0;

    /* The process's QVL transport, whatever the argument. */
    static qmoMsgTransport *Select(SecureModeT secure);
    static qmoMsgTransport *SelectByURI(const qmoURI &uri);
    static qmoMsgTransport *SelectByScheme(const char *scheme);
    static QmoErrorT RegisterNew(qmoMsgTransport *, unsigned *) { return E_NOT_IMPLEMENTED; }
    static qmoMsgTransport *UnRegister(unsigned) { return nullptr; }
};
