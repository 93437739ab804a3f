/*
** Message queues: the application's view of message traffic for one local
** peer. A queue opens and accepts channels through the process's message
** transport, creates envelopes addressed by URI, pushes them out, pops the
** ones that arrive and tells one application sink about every channel
** event.
**
** A remote peer is pending from OpenChannel until its channel is
** established (envelopes pushed to it meanwhile wait, in order, and are
** then pushed to the channel) or fails (they are discarded and reported).
** Every channel the queue holds is polled by the process's poller; a
** channel leaves the queue on RemoveChannel, on a drop, close or error,
** and at destruction, where it is closed.
**
** All state is under the queue lock (recursive per thread); application
** notices are deferred to its outermost release, so a sink runs unlocked
** and may call back into the queue.
*/
#pragma once

#include <deque>
#include <map>
#include <string>

#include "basictk/baselib/srccommapi/qmomsgchannel.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoMsgQueue {
public:
    class VYR_EXPORT EventSink : public virtual qmoMsgChannel::EventSink {
    public:
        /* peer is null when the failed id was not a pending one. */
        virtual void OnFailedToEstablish(qmoMsgPeer *) {}
        virtual void OnChannelAccepted(qmoMsgChannel *) {}
        virtual void OnChannelEstablished(qmoMsgChannel *) {}
        virtual void OnMessageDiscarded(qmoMsgPeer *, qmoMsgEnvelope *) {}
    };
    typedef bool (*FilterFn)(qmoMsgEnvelope *envelope, void *context);

    qmoMsgQueue() = default;
    qmoMsgQueue(const qmoMsgQueue &) {}
    qmoMsgQueue &operator=(const qmoMsgQueue &) { return *this; }

    virtual QmoErrorT RegisterNtfSink(EventSink *sink, NtfModeT mode) = 0;
    virtual QmoErrorT DropNtfSink() = 0;
    virtual bool IsEmpty() = 0;
    virtual QmoErrorT OpenChannel(const qmoMsgPeerHandle &peer, bool reuse) = 0;
    virtual QmoErrorT AddChannel(const qmoURI &uri, const qmoMsgChannelHandle &channel) = 0;
    virtual QmoErrorT RemoveChannel(const qmoURI &uri, qmoMsgChannel **result) = 0;
    virtual QmoErrorT CreateEnvelope(qmoMsgEnvelope **result, const qmoURI &uri) = 0;
    virtual QmoErrorT AddAcceptor(const char *name, const qmoRCHandle<qmoAcceptor> &acceptor) = 0;
    virtual QmoErrorT RemoveAcceptor(const char *name) = 0;
    virtual QmoErrorT PushMessage(const qmoMsgEnvelopeHandle &envelope, unsigned *position,
                                  qmoMessage::ProgressSink *progress) = 0;
    virtual QmoErrorT PopMessage(qmoMsgEnvelope **result) = 0;
    virtual QmoErrorT WaitMessage(const qmoTimeval &timeout, FilterFn filter, void *context,
                                  qmoMsgEnvelope **result) = 0;
    virtual ~qmoMsgQueue() = default;

    /* A new queue for the local peer; null for an empty handle. */
    static qmoMsgQueue *GetInstance(const qmoMsgPeerHandle &local);
    static void ReleaseInstance(qmoMsgQueue *queue);
};

class VYR_EXPORT qmoMsgQueueImpl : public qmoMsgQueue,
                                   public qmoMsgChannel::EventSink,
                                   public qmoMsgTransport::EventSink {
public:
    /* Recursive per thread over a recursive thread-library mutex. */
    typedef qmoCommSource::MutexStateLock StateLock;

    explicit qmoMsgQueueImpl(const qmoMsgPeerHandle &local);
    ~qmoMsgQueueImpl() override;

    QmoErrorT RegisterNtfSink(qmoMsgQueue::EventSink *sink, NtfModeT mode) override;
    QmoErrorT DropNtfSink() override;
    bool IsEmpty() override { return false; }
    QmoErrorT OpenChannel(const qmoMsgPeerHandle &peer, bool reuse) override;
    QmoErrorT AddChannel(const qmoURI &uri, const qmoMsgChannelHandle &channel) override;
    QmoErrorT RemoveChannel(const qmoURI &uri, qmoMsgChannel **result) override;
    QmoErrorT CreateEnvelope(qmoMsgEnvelope **result, const qmoURI &uri) override;
    QmoErrorT AddAcceptor(const char *name, const qmoRCHandle<qmoAcceptor> &acceptor) override;
    QmoErrorT RemoveAcceptor(const char *) override { return E_OK; }
    QmoErrorT PushMessage(const qmoMsgEnvelopeHandle &envelope, unsigned *position,
                          qmoMessage::ProgressSink *progress) override;
    QmoErrorT PopMessage(qmoMsgEnvelope **result) override;
    QmoErrorT WaitMessage(const qmoTimeval &, FilterFn, void *, qmoMsgEnvelope **) override
    {
        return E_NOT_IMPLEMENTED;
    }
    virtual bool LockQueue() { return m_lock.Lock(); }
    virtual void UnlockQueue() { m_lock.Unlock(); }
    virtual void OnMsgTransportError(const qmoErrorInfo &) {}

    /* The channels' sink. */
    void OnMessageArrived(qmoMsgChannel *channel) override;
    void OnMessageSent(qmoMsgChannel *channel, unsigned sequence) override;
    void OnChannelDropped(qmoMsgChannel *channel) override;
    void OnChannelClosed(qmoMsgChannel *channel) override;
    void OnChannelError(qmoMsgChannel *channel) override;

    /* The transport's consumer. */
    void OnIdentifyChannel(qmoMsgPeer **peer, unsigned id) override;
    void OnFailedToEstablish(unsigned id) override;
    void OnChannelEstablished(qmoMsgChannel *channel, unsigned id) override;
    void OnChannelAccepted(qmoMsgChannel *channel, unsigned id) override;

private:
    enum NtfKind {
        MessageArrivedNtf,
        MessageSentNtf,
        ChannelDroppedNtf,
        ChannelClosedNtf,
        ChannelErrorNtf,
        FailedToEstablishNtf,
        MessageDiscardedNtf,
        ChannelEstablishedNtf,
        ChannelAcceptedNtf,
    };
    class Ntf;

    void Notify(NtfKind kind, qmoMsgChannel *channel, qmoMsgPeer *peer = nullptr, qmoMsgEnvelope *envelope = nullptr,
                unsigned sequence = 0);
    qmoMsgTransport::ConsumerInfo *ConsumerFor(qmoMsgTransport *transport);
    qmoMsgPeer *TakePending(unsigned id);
    qmoMsgPeer *FindPending(const std::string &uri) const;
    void ChannelGone(qmoMsgChannel *channel, NtfKind kind);
    void EnterChannel(qmoMsgChannel *channel, const std::string &uri);

    qmoMsgQueue::EventSink *m_sink = nullptr;
    qmoMsgPeerHandle m_local;
    NtfModeT m_sinkMode = 0;
    StateLock m_lock;
    qmoMsgTransport *m_transport = nullptr;
    qmoMsgTransport::ConsumerInfo *m_consumer = nullptr;
    std::deque<qmoMsgChannel *> m_ready;
    std::map<unsigned, qmoMsgPeer *> m_pending;
    std::map<std::string, qmoMsgChannel *> m_channels;
    std::map<qmoMsgTransport *, qmoMsgTransport::ConsumerInfo *> m_transports;
    std::map<std::string, std::deque<qmoMsgEnvelope *>> m_waiting;
};

/* Whether the queue is empty; in the OS-call sandbox the answer is recorded
** or replayed as the event "IsQueueEmpty". */
VYR_EXPORT bool IsQueueEmpty(const std::deque<qmoMsgEnvelope *> &queue);
