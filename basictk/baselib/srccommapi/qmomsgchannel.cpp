/*
 * Moves reference-counted envelopes through two deques while the comm-source lock is held, and
 * leaves the wire work to the subclass hooks. PushMessage numbers an envelope and appends it to
 * the output deque; Wait drains that deque through SendMessage before it waits. In the other
 * direction ReportMessageArrived appends to the input deque and announces the arrival, and
 * PopMessage takes from the front. A deque entry owns one reference, which passes to whoever pops
 * it. Ended sets the finished state and tells the sink which way the conversation stopped.
 */
#include "basictk/baselib/srccommapi/qmomsgchannel.h"

#include <new>

#include "basictk/baselib/srccommapi/qmomsgqueue.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/sandbox/qmosandbox.h"

namespace {

/* Runs after the outermost unlock with the sink registered when it was made. */
class ArrivedNtf : public qmoCommSource::StateLock::AtUnlockCb {
public:
    // The extra reference keeps the channel alive until the notice has run, as other holders may
    // let go between queueing and the unlock.
    ArrivedNtf(qmoMsgChannel *c, qmoMsgChannel::EventSink *sink) : m_channel(c), m_sink(sink) { c->AddRef(); }
    ~ArrivedNtf() override { m_channel->Release(); }
    void Run() override { m_sink->OnMessageArrived(m_channel); }

private:
    qmoMsgChannel *m_channel;
    qmoMsgChannel::EventSink *m_sink;
};

class SentNtf : public qmoCommSource::StateLock::AtUnlockCb {
public:
    SentNtf(qmoMsgChannel *c, qmoMsgChannel::EventSink *sink, unsigned sequence)
        : m_channel(c), m_sink(sink), m_sequence(sequence)
    {
        c->AddRef();
    }
    ~SentNtf() override { m_channel->Release(); }
    void Run() override { m_sink->OnMessageSent(m_channel, m_sequence); }

private:
    qmoMsgChannel *m_channel;
    qmoMsgChannel::EventSink *m_sink;
    // Copied per notice, so several sends inside one locked region still report their own numbers
    // afterwards.
    unsigned m_sequence;
};

} // namespace

void qmoMsgTransport::EventSink::OnIdentifyChannel(qmoMsgPeer **peer, unsigned)
{
    if (peer && *peer) {
        (*peer)->Release();
        *peer = nullptr;
    }
}

/* ---- construction ---- */

qmoMsgChannel::qmoMsgChannel(NtfModeT mode) : qmoCommSource("MsgChannel", mode) { m_state = ST_DATA_PENDING; }

qmoMsgChannel::qmoMsgChannel(unsigned trailId, NtfModeT mode) : qmoCommSource(trailId, "MsgChannel", mode)
{
    m_state = ST_DATA_PENDING;
}

qmoMsgChannel::~qmoMsgChannel()
{
    if (m_peer)
        m_peer->Release();
    for (qmoMsgEnvelope *e : m_input)
        e->Release();
    for (qmoMsgEnvelope *e : m_output)
        e->Release();
}

void qmoMsgChannel::SetPeer(qmoMsgPeer *peer)
{
    // The new peer gains its reference before the old one loses its own, so setting the same peer
    // again cannot destroy it.
    if (peer)
        peer->AddRef();
    if (m_peer)
        m_peer->Release();
    m_peer = peer;
}

/* ---- public operations ---- */

QmoErrorT qmoMsgChannel::RegisterNtfSink(EventSink *sink, NtfModeT mode)
{
    // The lambda delivers the backlog that built up without a sink. With three envelopes queued
    // and a sink that pops one per call, the size goes 3, 2, 1, 0 in three calls; a sink that pops
    // nothing is called once. m_sink is tested every round because a callback may drop the
    // registration.
    return SetNtfSink(m_sink, sink, mode, [this] {
        /* The sink pops one envelope per notice; one that pops nothing ends
        ** the loop instead of spinning on it. */
        while (!m_input.empty() && m_sink) {
            size_t before = m_input.size();
            m_sink->OnMessageArrived(this);
            if (m_input.size() >= before)
                break;
        }
        return false;
    });
}

QmoErrorT qmoMsgChannel::DropNtfSink() { return ClearNtfSink(m_sink); }

QmoErrorT qmoMsgChannel::CreateEnvelope(qmoMsgEnvelope **result, qmoIStream *body, unsigned size)
{
    if (!result)
        return E_INVALID_ARG;
    // The body must have no state bit set. End of stream gets its own error code so the caller can
    // tell a used-up body from a broken one.
    if (body && body->GetState() != 0)
        return (body->GetState() & QMO_STREAM_EOF) ? E_STREAM_CLOSED : E_BAD_STREAM_STATE;
    qmoCommClearSlot(result);
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r = CheckState();
    qmoMsgEnvelope *e = r == E_OK ? NewEnvelope() : nullptr;
    if (r == E_OK && !e)
        r = E_NO_MEMORY;
    if (e) {
        // This reference becomes the caller's through *result. If the payload cannot be allocated
        // it is given back and the slot receives null.
        e->AddRef();
        if (m_peer)
            e->SetTo(qmoMsgPeerHandle(m_peer));
        if (body && size != 0) {
            qmoMessage *m = new (std::nothrow) qmoMessage(body, size);
            if (m) {
                e->AddPayload(qmoMessageHandle(m));
            } else {
                e->Release();
                e = nullptr;
                r = E_NO_MEMORY;
            }
        }
        *result = e;
    }
    UnlockState();
    return r;
}

QmoErrorT qmoMsgChannel::PushMessage(const qmoMsgEnvelopeHandle &envelope, unsigned *sequence,
                                     qmoMessage::ProgressSink *)
{
    if (!envelope)
        return E_INVALID_ARG;
    QmoErrorT r;
    {
        qmoCommRefGuard ref(this);
        if (!LockState()) {
            r = E_LOCK_FAILED;
        } else {
            r = CheckState();
            if (r == E_OK) {
                // PushOutputMessage stamps the envelope from this same counter, so the number must
                // be taken first for *sequence and the envelope to agree. A push that fails later
                // still uses up its number: if 1 fails, the next push gets 2.
                m_outputCounter++;
                if (sequence)
                    *sequence = m_outputCounter;
                r = PushOutputMessage(envelope.Get());
            }
            UnlockState();
        }
    }
    // The inner scope has ended by now, so both the state lock and the guard's reference are gone
    // before the sync call.
    qmoSbSync("MsgChannel::PushMessage::Sync");
    return r;
}

QmoErrorT qmoMsgChannel::PopMessage(qmoMsgEnvelope **result)
{
    if (!result)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r = E_OK;
    if (!m_input.empty()) {
        qmoMsgEnvelope *e = m_input.front();
        m_input.pop_front();
        // Only unnumbered envelopes draw from the input counter. Arrivals carrying 0, 7, 0 on a
        // new channel are popped as 1, 7, 2.
        if (e->GetSequence() == 0)
            e->SetSequence(++m_inputCounter);
        *result = e;
    } else if (m_state == ST_FINISHED) {
        r = E_NOT_CONNECTED;
    } else if (m_state < 0) {
        r = E_ERROR;
    } else if (m_state == ST_EXPIRED) {
        r = E_TIMEDOUT;
    } else {
        r = E_EMPTY;
    }
    UnlockState();
    return r;
}

QmoErrorT qmoMsgChannel::Close()
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r = E_NOT_CONNECTED;
    // Closing a finished channel returns E_NOT_CONNECTED without a second SendClose. The state is
    // not changed here; the subclass can do that through ReportChannelClosed.
    if (m_state != ST_FINISHED) {
        r = SendClose();
        if (r != E_OK)
            ReportError(r, 0, this, "Close");
    }
    UnlockState();
    return r;
}

QmoErrorT qmoMsgChannel::Flush()
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r = CheckState();
    if (r == E_OK)
        r = FlushOutput();
    UnlockState();
    return r;
}

QmoErrorT qmoMsgChannel::Wait(const qmoTimeval &timeout)
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r = CheckState();
    // Queued output goes out before the wait, so a caller waiting for a reply has its request sent
    // first.
    if (r == E_OK)
        r = FlushOutputMessages();
    else {
        UnlockState();
        return r;
    }
    if (r != E_OK) {
        UnlockState();
        return r;
    }
    r = SignalAndWait(timeout);
    // A wait still in progress is no error, and a channel whose state is already zero or below is
    // not reported.
    if (r != E_OK && r != E_IN_PROGRESS && m_state > 0)
        ReportError(r, 0, this, "Wait");
    if (r == E_LOCK_FAILED)
        return r; /* the lock is not held */
    // Success on a channel that finished during the wait becomes E_FINISHED, so a loop around Wait
    // can stop.
    if (r == E_OK && m_state == ST_FINISHED)
        r = E_FINISHED;
    UnlockState();
    return r;
}

/* ---- for subclasses ---- */

QmoErrorT qmoMsgChannel::PushOutputMessage(qmoMsgEnvelope *envelope)
{
    if (!envelope)
        return E_INVALID_ARG;
    envelope->AddRef();
    try {
        m_output.push_back(envelope);
    } catch (const std::bad_alloc &) {
        envelope->Release();
        return E_NO_MEMORY;
    }
    envelope->SetSequence(m_outputCounter);
    // The envelope is queued and numbered before this hook runs, so a subclass may send from
    // inside it.
    return SignalOnPendingOutput();
}

bool qmoMsgChannel::PopOutputMessage(qmoMsgEnvelope **result)
{
    // IsQueueEmpty stands in for empty() so that the sandbox can record this decision and replay
    // it.
    if (!result || IsQueueEmpty(m_output))
        return false;
    qmoCommClearSlot(result);
    *result = m_output.front();
    m_output.pop_front();
    return true;
}

QmoErrorT qmoMsgChannel::FlushOutputMessages()
{
    QmoErrorT failed = E_OK;
    qmoMsgEnvelope *e = nullptr;
    while (PopOutputMessage(&e)) {
        // The envelope has already left the deque, so a failed one is released and not put back.
        // With A, B, C queued and B failing, A is sent, B is released and C stays queued.
        QmoErrorT r = SendMessage(e);
        e->Release();
        e = nullptr;
        if (r != E_OK) {
            ReportError(r, 0, this, "SendMessage");
            failed = r;
            break;
        }
    }
    // Runs after a failed send too; the send error then takes precedence over this result.
    QmoErrorT s = SignalOnFinishedOutput();
    return failed != E_OK ? failed : s;
}

void qmoMsgChannel::ReportMessageArrived(qmoMsgEnvelope *envelope)
{
    envelope->AddRef();
    try {
        m_input.push_back(envelope);
    } catch (const std::bad_alloc &) {
        envelope->Release();
        ReportError(E_NO_MEMORY, 0, this, "arrival");
        return;
    }
    // Without a sink the envelope waits in m_input for PopMessage or for the backlog loop in
    // RegisterNtfSink.
    if (!m_sink)
        return;
    if (StateLock *lock = GetStateLock())
        lock->AtUnlock(new (std::nothrow) ArrivedNtf(this, m_sink));
    else
        m_sink->OnMessageArrived(this);
}

void qmoMsgChannel::ReportMessageSent(unsigned sequence)
{
    if (!m_sink)
        return;
    if (StateLock *lock = GetStateLock())
        lock->AtUnlock(new (std::nothrow) SentNtf(this, m_sink, sequence));
    else
        m_sink->OnMessageSent(this, sequence);
}

void qmoMsgChannel::Ended(bool closed)
{
    // Makes a second drop or close report do nothing, so the sink hears of one ending.
    if (m_state < 1)
        return;
    // Set before the callbacks, so they see an ended channel and a nested report stops at the test
    // above.
    m_state = ST_FINISHED;
    OnFinished();
    if (!m_sink)
        return;
    if (closed)
        m_sink->OnChannelClosed(this);
    else
        m_sink->OnChannelDropped(this);
}

void qmoMsgChannel::ReportChannelDropped() { Ended(false); }

void qmoMsgChannel::ReportChannelClosed() { Ended(true); }

void qmoMsgChannel::OnExpired() { ReportError(E_TIMEDOUT, 0, this, "expired"); }

void qmoMsgChannel::OnError()
{
    if (m_sink)
        m_sink->OnChannelError(this);
}
