/*
 * Routes envelopes by the text of the recipient's URI to one of several channels, and gathers the
 * channels' events for one application sink. OpenChannel files the peer under the transport's
 * connect id; until that id is reported established, PushMessage parks envelopes in a waiting list
 * for the URI, and afterwards it pushes straight to the channel. Arrivals become notices, or ready
 * entries for PopMessage when no application sink is set. The containers of channels, peers and
 * envelopes own references and are used under the queue lock, whose outermost release runs the
 * notices. The last function tests a deque for emptiness in a way that can be recorded and
 * replayed.
 */
#include "basictk/baselib/srccommapi/qmomsgqueue.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "platform/platerror.h"
#include "platform/platsync.h"

// Passed as the size beside a null body. The channel's CreateEnvelope adds a payload only for a
// body with nonzero size, so these envelopes start without one.
static const unsigned WHOLE_BODY = 0xFFFFFFFFu;

// A std::string must not be built from a null pointer, so a URI without text becomes the empty
// key.
static std::string uriText(const qmoURI &uri)
{
    const char *t = uri;
    return t ? t : "";
}

static std::string peerText(const qmoMsgPeer *peer) { return peer ? uriText(peer->GetURI()) : std::string(); }

/* One deferred application notice; holds a reference to what it carries. */
class qmoMsgQueueImpl::Ntf : public qmoCommSource::StateLock::AtUnlockCb {
public:
    // Pointers a kind does not use may be null. The references matter because callers let go of
    // theirs before the notice runs: ChannelGone releases the map's channel and
    // OnFailedToEstablish releases the envelopes and the peer.
    Ntf(NtfKind kind, qmoMsgQueue::EventSink *sink, qmoMsgChannel *channel, qmoMsgPeer *peer, qmoMsgEnvelope *envelope,
        unsigned sequence)
        : m_kind(kind), m_sink(sink), m_channel(channel), m_peer(peer), m_envelope(envelope), m_sequence(sequence)
    {
        if (m_channel)
            m_channel->AddRef();
        if (m_peer)
            m_peer->AddRef();
        if (m_envelope)
            m_envelope->AddRef();
    }
    ~Ntf() override
    {
        if (m_channel)
            m_channel->Release();
        if (m_peer)
            m_peer->Release();
        if (m_envelope)
            m_envelope->Release();
    }
    void Run() override
    {
        switch (m_kind) {
        case MessageArrivedNtf: m_sink->OnMessageArrived(m_channel); break;
        case MessageSentNtf: m_sink->OnMessageSent(m_channel, m_sequence); break;
        case ChannelDroppedNtf: m_sink->OnChannelDropped(m_channel); break;
        case ChannelClosedNtf: m_sink->OnChannelClosed(m_channel); break;
        case ChannelErrorNtf: m_sink->OnChannelError(m_channel); break;
        // The peer is null here when the failed id had no pending entry.
        case FailedToEstablishNtf: m_sink->OnFailedToEstablish(m_peer); break;
        case MessageDiscardedNtf: m_sink->OnMessageDiscarded(m_peer, m_envelope); break;
        case ChannelEstablishedNtf: m_sink->OnChannelEstablished(m_channel); break;
        case ChannelAcceptedNtf: m_sink->OnChannelAccepted(m_channel); break;
        }
    }

private:
    NtfKind m_kind;
    // Taken when the notice is made, so a later RegisterNtfSink does not redirect it. The sink has
    // to outlive notices still waiting for the unlock.
    qmoMsgQueue::EventSink *m_sink;
    qmoMsgChannel *m_channel;
    qmoMsgPeer *m_peer;
    qmoMsgEnvelope *m_envelope;
    unsigned m_sequence;
};

/* ---- creation ---- */

qmoMsgQueue *qmoMsgQueue::GetInstance(const qmoMsgPeerHandle &local)
{
    if (!local)
        return nullptr;
    return new (std::nothrow) qmoMsgQueueImpl(local);
}

// The queue has a single owner and no reference count, so this ends it at once.
void qmoMsgQueue::ReleaseInstance(qmoMsgQueue *queue) { delete queue; }

qmoMsgQueueImpl::qmoMsgQueueImpl(const qmoMsgPeerHandle &local) : m_local(local)
{
    m_lock.AddRef(); /* embedded: no release may delete it */
    m_transport = qmoMsgTransport::SelectByURI(local->GetURI());
    if (m_transport)
        m_consumer = ConsumerFor(m_transport);
}

// Registers with a transport on first use and answers from m_transports afterwards, so the
// constructor and later OpenChannel calls share one registration.
qmoMsgTransport::ConsumerInfo *qmoMsgQueueImpl::ConsumerFor(qmoMsgTransport *transport)
{
    auto it = m_transports.find(transport);
    if (it != m_transports.end())
        return it->second;
    qmoMsgTransport::ConsumerInfo *info = nullptr;
    // The plain this pointer is the identity and must be the same one given to UnregisterConsumer.
    // The cast sink would not do, as a base subobject can have a different address.
    if (transport->RegisterConsumer(&info, static_cast<qmoMsgTransport::EventSink *>(this), this, 1) != E_OK)
        return nullptr;
    try {
        m_transports[transport] = info;
    } catch (const std::bad_alloc &) {
        // The destructor unregisters by walking m_transports, so a registration that could not be
        // stored there has to be undone here.
        transport->UnregisterConsumer(this);
        return nullptr;
    }
    return info;
}

qmoMsgQueueImpl::~qmoMsgQueueImpl()
{
    LockQueue();
    for (qmoMsgChannel *c : m_ready)
        c->Release();
    m_ready.clear();
    // Envelopes still waiting for a connection are released without a discard notice.
    for (auto &kv : m_waiting)
        for (qmoMsgEnvelope *e : kv.second)
            e->Release();
    m_waiting.clear();
    for (auto &kv : m_pending)
        kv.second->Release();
    m_pending.clear();
    while (!m_channels.empty()) {
        qmoMsgChannel *c = m_channels.begin()->second;
        // The entry is erased before the unlock and the loop starts again from begin(), so no
        // iterator is held while other threads may change the map.
        m_channels.erase(m_channels.begin());
        /* The channel's own events may want the queue meanwhile. */
        UnlockQueue();
        // The sink goes first, so that closing does not call back into a queue under destruction.
        c->DropNtfSink();
        c->Close();
        c->Release();
        LockQueue();
    }
    UnlockQueue();
    for (auto &kv : m_transports)
        kv.first->UnregisterConsumer(this);
}

/* ---- notices ---- */

void qmoMsgQueueImpl::Notify(NtfKind kind, qmoMsgChannel *channel, qmoMsgPeer *peer, qmoMsgEnvelope *envelope,
                             unsigned sequence)
{
    // Callers hold the queue lock, which delays the notice until the outermost unlock. Without an
    // application sink the event is simply not announced.
    if (m_sink)
        m_lock.AtUnlock(new (std::nothrow) Ntf(kind, m_sink, channel, peer, envelope, sequence));
}

QmoErrorT qmoMsgQueueImpl::RegisterNtfSink(qmoMsgQueue::EventSink *sink, NtfModeT mode)
{
    if (!sink)
        return E_INVALID_ARG;
    if (!LockQueue())
        return E_LOCK_FAILED;
    // Arrivals already in m_ready are not announced to the new sink; PopMessage still returns
    // them.
    m_sink = sink;
    m_sinkMode = mode;
    UnlockQueue();
    return E_OK;
}

QmoErrorT qmoMsgQueueImpl::DropNtfSink()
{
    if (!LockQueue())
        return E_LOCK_FAILED;
    m_sink = nullptr;
    m_sinkMode = 0;
    UnlockQueue();
    return E_OK;
}

/* ---- channels ---- */

void qmoMsgQueueImpl::EnterChannel(qmoMsgChannel *channel, const std::string &uri)
{
    // This is the map entry's reference. If the insertion fails it is given back and the channel
    // is not attached to the poller.
    channel->AddRef();
    auto it = m_channels.find(uri);
    if (it != m_channels.end()) {
        /* A newer channel to the same peer takes the entry over. */
        it->second->DropNtfSink();
        it->second->Release();
        it->second = channel;
    } else {
        try {
            m_channels[uri] = channel;
        } catch (const std::bad_alloc &) {
            channel->Release();
            return;
        }
    }
    /* Someone has to drive its input and output: the process's poller. */
    channel->AttachToPoller();
}

QmoErrorT qmoMsgQueueImpl::OpenChannel(const qmoMsgPeerHandle &peer, bool reuse)
{
    if (!peer)
        return E_INVALID_ARG;
    qmoMsgTransport *t = qmoMsgTransport::SelectByURI(peer->GetURI());
    if (!t)
        return E_TRANSPORT_NOT_FOUND;
    if (!LockQueue())
        return E_LOCK_FAILED;
    qmoMsgTransport::ConsumerInfo *info = ConsumerFor(t);
    unsigned id = 0;
    // The queue lock stays held from here until the id is in m_pending. An established or failed
    // event on another thread therefore waits, and finds the peer when it looks up the id.
    QmoErrorT r = info ? t->ConnectToPeer(peer, info, reuse, &id) : E_NO_MEMORY;
    if (r == E_OK) {
        try {
            // The slot is created before the peer gains its reference, so a failed allocation
            // leaks none. If the transport returns an id that is already pending, the older peer
            // is released.
            qmoMsgPeer *&slot = m_pending[id];
            peer->AddRef();
            if (slot)
                slot->Release();
            slot = peer.Get();
        } catch (const std::bad_alloc &) {
            r = E_NO_MEMORY;
        }
    }
    UnlockQueue();
    return r;
}

QmoErrorT qmoMsgQueueImpl::AddChannel(const qmoURI &uri, const qmoMsgChannelHandle &channel)
{
    if (uri.IsEmpty() || !channel)
        return E_INVALID_ARG;
    if (!LockQueue())
        return E_LOCK_FAILED;
    std::string key = uriText(uri);
    QmoErrorT r = E_ALREADY_EXISTS;
    // An existing entry is refused here, whereas a channel reported by the transport takes the
    // entry over in EnterChannel.
    if (!m_channels.count(key)) {
        // The map is changed only after the sink is accepted, so a failure leaves no entry behind.
        r = channel->RegisterNtfSink(static_cast<qmoMsgChannel::EventSink *>(this), 1);
        if (r == E_OK)
            EnterChannel(channel.Get(), key);
    }
    UnlockQueue();
    return r;
}

QmoErrorT qmoMsgQueueImpl::RemoveChannel(const qmoURI &uri, qmoMsgChannel **result)
{
    if (uri.IsEmpty())
        return E_INVALID_ARG;
    if (result)
        qmoCommClearSlot(result);
    if (!LockQueue())
        return E_LOCK_FAILED;
    QmoErrorT r = E_NOT_FOUND;
    auto it = m_channels.find(uriText(uri));
    if (it != m_channels.end()) {
        qmoMsgChannel *c = it->second;
        m_channels.erase(it);
        // Events from the removed channel must no longer reach this queue. The map's reference
        // then passes to the caller, or is released if no slot was given.
        c->DropNtfSink();
        if (result)
            *result = c;
        else
            c->Release();
        r = E_OK;
    }
    UnlockQueue();
    return r;
}

// m_pending is keyed by connect id, so a name needs a linear search. The returned pointer is
// borrowed and needs the queue lock or a handle to stay valid.
qmoMsgPeer *qmoMsgQueueImpl::FindPending(const std::string &uri) const
{
    for (auto &kv : m_pending) /* in id order */
        if (peerText(kv.second) == uri)
            return kv.second;
    return nullptr;
}

// Unlike FindPending this hands over the map's reference, which the caller must release.
qmoMsgPeer *qmoMsgQueueImpl::TakePending(unsigned id)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return nullptr;
    qmoMsgPeer *p = it->second;
    m_pending.erase(it);
    return p;
}

/* ---- envelopes ---- */

QmoErrorT qmoMsgQueueImpl::CreateEnvelope(qmoMsgEnvelope **result, const qmoURI &uri)
{
    if (!result || uri.IsEmpty())
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    if (!LockQueue())
        return E_LOCK_FAILED;
    std::string key = uriText(uri);
    auto it = m_channels.find(key);
    if (it != m_channels.end()) {
        // The handle keeps the channel alive after the unlock, when another thread may remove its
        // entry.
        qmoMsgChannelHandle channel(it->second);
        UnlockQueue();
        QmoErrorT r = channel->CreateEnvelope(result, nullptr, WHOLE_BODY);
        if (r == E_OK)
            (*result)->SetFrom(m_local);
        return r;
    }
    /* No channel yet: a pending peer of that name is the recipient. */
    qmoMsgPeerHandle recipient(FindPending(key));
    UnlockQueue();
    if (!recipient)
        return E_NOT_CONNECTED;
    qmoMsgTransport *t = qmoMsgTransport::Select(-1);
    if (!t)
        return E_TRANSPORT_NOT_FOUND;
    // A channel addresses its envelopes from its own peer. Without a channel both ends have to be
    // set here.
    QmoErrorT r = t->CreateEnvelope(result, nullptr, WHOLE_BODY);
    if (r == E_OK) {
        (*result)->SetFrom(m_local);
        (*result)->SetTo(recipient);
    }
    return r;
}

QmoErrorT qmoMsgQueueImpl::AddAcceptor(const char *, const qmoRCHandle<qmoAcceptor> &acceptor)
{
    if (!acceptor)
        return E_INVALID_ARG;
    if (!m_transport)
        return E_TRANSPORT_NOT_FOUND;
    unsigned id = 0;
    return m_transport->AddAcceptor(acceptor, m_consumer, &id);
}

QmoErrorT qmoMsgQueueImpl::PushMessage(const qmoMsgEnvelopeHandle &envelope, unsigned *position,
                                       qmoMessage::ProgressSink *)
{
    if (!envelope)
        return E_INVALID_ARG;
    if (!LockQueue())
        return E_LOCK_FAILED;
    qmoMsgPeerHandle to = envelope->GetTo();
    std::string key = peerText(to.Get());
    QmoErrorT r = E_OK;
    auto ch = m_channels.find(key);
    auto waiting = m_waiting.find(key);
    try {
        // An open channel comes first, then an existing waiting list, then a pending peer, which
        // starts a list. The position is the channel's sequence number in the first case and the
        // place in the list otherwise: two envelopes pushed before the connection is up get 1 and
        // 2.
        if (ch != m_channels.end()) {
            r = ch->second->PushMessage(envelope, position, nullptr);
        } else if (waiting != m_waiting.end()) {
            waiting->second.push_back(envelope.Get());
            // Taken after push_back, which may throw; the other order would leak a reference.
            envelope->AddRef();
            if (position)
                *position = (unsigned)waiting->second.size();
        } else if (FindPending(key)) {
            m_waiting[key].push_back(envelope.Get());
            envelope->AddRef();
            if (position)
                *position = 1;
        } else {
            r = E_NOT_CONNECTED;
        }
    } catch (const std::bad_alloc &) {
        r = E_NO_MEMORY;
    }
    UnlockQueue();
    return r;
}

QmoErrorT qmoMsgQueueImpl::PopMessage(qmoMsgEnvelope **result)
{
    if (!result)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    if (!LockQueue())
        return E_LOCK_FAILED;
    QmoErrorT r = E_EMPTY;
    /* One ready entry per arrival; an entry whose envelope someone else
    ** took gives way to the next instead of a success with nothing. */
    while (!m_ready.empty() && r != E_OK) {
        qmoMsgChannel *c = m_ready.front();
        m_ready.pop_front();
        // Suppose channel A has two ready entries but one of its envelopes was popped directly.
        // The first entry yields the remaining envelope; the second finds A empty and the loop
        // moves on.
        if (c->PopMessage(result) == E_OK && *result)
            r = E_OK;
        c->Release();
    }
    UnlockQueue();
    return r;
}

/* ---- channel events ---- */

void qmoMsgQueueImpl::OnMessageArrived(qmoMsgChannel *channel)
{
    if (!LockQueue())
        return;
    // With a sink the envelope stays in the channel and the application pops it there. Without one
    // the channel is remembered once per arrival, so three arrivals make three entries.
    if (m_sink) {
        Notify(MessageArrivedNtf, channel);
    } else {
        try {
            m_ready.push_back(channel);
            channel->AddRef();
        } catch (const std::bad_alloc &) {
        }
    }
    UnlockQueue();
}

void qmoMsgQueueImpl::OnMessageSent(qmoMsgChannel *channel, unsigned sequence)
{
    if (!LockQueue())
        return;
    Notify(MessageSentNtf, channel, nullptr, nullptr, sequence);
    UnlockQueue();
}

void qmoMsgQueueImpl::ChannelGone(qmoMsgChannel *channel, NtfKind kind)
{
    if (!LockQueue())
        return;
    // The event names the channel and not its key, and AddChannel can file one channel under
    // several URIs, so the whole map is searched.
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        if (it->second == channel) {
            it->second->Release();
            it = m_channels.erase(it);
        } else {
            ++it;
        }
    }
    Notify(kind, channel);
    UnlockQueue();
}

void qmoMsgQueueImpl::OnChannelDropped(qmoMsgChannel *channel) { ChannelGone(channel, ChannelDroppedNtf); }

void qmoMsgQueueImpl::OnChannelClosed(qmoMsgChannel *channel) { ChannelGone(channel, ChannelClosedNtf); }

void qmoMsgQueueImpl::OnChannelError(qmoMsgChannel *channel)
{
    channel->DetachFromPoller(); /* an errored channel has nothing left to poll */
    ChannelGone(channel, ChannelErrorNtf);
}

/* ---- transport events ---- */

void qmoMsgQueueImpl::OnIdentifyChannel(qmoMsgPeer **peer, unsigned)
{
    if (!peer || !LockQueue())
        return;
    qmoCommClearSlot(peer);
    // The reference taken here belongs to the slot, and so to the transport that asked.
    if (m_local)
        *peer = m_local->AddRef();
    UnlockQueue();
}

void qmoMsgQueueImpl::OnFailedToEstablish(unsigned id)
{
    if (!LockQueue())
        return;
    qmoMsgPeer *peer = TakePending(id);
    if (peer) {
        auto it = m_waiting.find(peerText(peer));
        if (it != m_waiting.end()) {
            // Every parked envelope gets its own discard notice, queued ahead of the failure
            // notice. The notice holds its own reference, so the list's can go at once.
            for (qmoMsgEnvelope *e : it->second) {
                Notify(MessageDiscardedNtf, nullptr, peer, e);
                e->Release();
            }
            m_waiting.erase(it);
        }
    }
    Notify(FailedToEstablishNtf, nullptr, peer);
    if (peer)
        peer->Release();
    UnlockQueue();
}

void qmoMsgQueueImpl::OnChannelEstablished(qmoMsgChannel *channel, unsigned id)
{
    if (!LockQueue())
        return;
    qmoMsgPeer *peer = TakePending(id);
    // Copied now because the peer is released before the name is needed as a key.
    std::string pendingName = peerText(peer);
    if (peer) {
        auto it = m_waiting.find(pendingName);
        if (it != m_waiting.end()) {
            // The queue lock is held throughout, so a PushMessage on another thread cannot get
            // ahead of the parked envelopes. On a channel that has sent nothing, waiting places 1
            // and 2 become sequence numbers 1 and 2.
            for (qmoMsgEnvelope *e : it->second) {
                channel->PushMessage(qmoMsgEnvelopeHandle(e), nullptr, nullptr);
                e->Release();
            }
            m_waiting.erase(it);
        }
        peer->Release();
    }
    channel->RegisterNtfSink(static_cast<qmoMsgChannel::EventSink *>(this), 0);
    qmoMsgPeerHandle remote = channel->GetPeer();
    // The channel's own peer decides the key; the name that was dialled serves only when the
    // channel has none.
    EnterChannel(channel, remote ? peerText(remote.Get()) : pendingName);
    Notify(ChannelEstablishedNtf, channel);
    UnlockQueue();
}

void qmoMsgQueueImpl::OnChannelAccepted(qmoMsgChannel *channel, unsigned)
{
    if (!LockQueue())
        return;
    // Nothing was pending for an incoming connection, so there is no peer to take and no waiting
    // list to send.
    channel->RegisterNtfSink(static_cast<qmoMsgChannel::EventSink *>(this), 0);
    EnterChannel(channel, peerText(channel->GetPeer().Get()));
    Notify(ChannelAcceptedNtf, channel);
    UnlockQueue();
}

/* ---- the sandbox-aware emptiness test ---- */

bool IsQueueEmpty(const std::deque<qmoMsgEnvelope *> &queue)
{
    // The real answer, which stands unless playback replaces it below.
    bool empty = queue.empty();
    unsigned mode = qmoSbGetMode();
    if (mode == 0)
        return empty;
    printf("%d: IsQueueEmpty()\n", (int)GetCurrentThreadId());
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return empty;
    // Both branches below run between this call and the matching one at the end, so a return added
    // between them would leave the bypass on.
    qmoSbEnableBypass(1);
    if (mode & QMO_SB_MODE_PLAYBACK) {
        qmoSbItems items = sb->ReadEventItems("IsQueueEmpty");
        char flag = 0;
        int32_t err = 0, last = 0;
        // The three values are read in the order the record branch writes them: flag, errno, last
        // error. A missing one stops the sandbox.
        if (!items.GetFlag(&flag) || !items.GetInt(&err) || !items.GetInt(&last))
            qmoSbStop();
        errno = err;
        SetLastError((DWORD)last);
        // The recorded flag overrides the deque: a stored 'f' makes the answer false even if the
        // deque is empty.
        empty = flag == 't';
    }
    // Comes after playback, so with both mode bits set the replayed answer is what gets recorded.
    if (mode & QMO_SB_MODE_RECORD) {
        // Saved before any writing, as stream calls may change both error values; they are
        // recorded and then put back for the caller.
        int keptErrno = errno;
        DWORD keptLast = GetLastError();
        qmoOStream *out = nullptr;
        int id = sb->WriteEvent("IsQueueEmpty", &out);
        if (id >= 0 && out) {
            qmoSbPutFlag(out, empty ? 't' : 'f');
            qmoSbPutInt(out, keptErrno);
            qmoSbPutInt(out, (int32_t)keptLast);
            // An event is committed only if the stream is still good after the writes.
            if (*out)
                sb->CommitEvent(id, out);
        }
        errno = keptErrno;
        SetLastError(keptLast);
    }
    qmoSbEnableBypass(0);
    return empty;
}
