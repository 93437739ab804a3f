/*
 * Carries message envelopes over a connection, one envelope to each transaction, in XDR form.
 * Outgoing envelopes are written by SendMessage, which notes the transaction's id with the
 * message's sequence number; the connection's later callback turns that id into a sent or closed
 * report. Incoming data is read into an envelope and reported as a message, a close or an error.
 * Channel and connection share one state lock, whose condition also wakes threads waiting for
 * their output to leave. Every teardown ends in CutConnection, after which m_connection is null,
 * so methods that use it test it first.
 */
#include "basictk/baselib/srccommapi/qmoqvlchannel.h"

#include <new>

#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/baselib/srccommapi/qmoqvlenvelope.h"
#include "basictk/baselib/srcnet/qmoauxwnd.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"

// The number of holds given up is restored after the wait, so the caller gets back the nesting it
// came with. A condition wait may wake without cause, so callers must test their condition again
// in a loop.
void qmoQvlMsgChannel::CondStateLock::WaitForSignal()
{
    int holds = SuspendHolds();
    m_cond.Wait();
    ResumeHolds(holds);
}

// The connection must not be null. No reference to it is added here, yet CutConnection releases
// one, so the caller's reference passes to the channel.
qmoQvlMsgChannel::qmoQvlMsgChannel(unsigned trailId, qmoConnection *connection, qmoMsgPeer *peer)
    : qmoMsgChannel(trailId, 0), m_connection(connection), m_condLock(new CondStateLock())
{
    SetOwnThreadID(connection->GetOwnThreadID());
    SetStateLock(m_condLock); /* the channel's reference */
    connection->SetStateLock(m_condLock);
    connection->RegisterNtfSink(this, 0);
    connection->SetAuxPtr(this);
    SetPeer(peer);
}

qmoQvlMsgChannel::~qmoQvlMsgChannel() { CutConnection(); }

void qmoQvlMsgChannel::AttachToPoller()
{
    if (qmoPoller *p = qmoPoller::GetInstance())
        p->OnAdd(this);
}

void qmoQvlMsgChannel::DetachFromPoller()
{
    if (qmoPoller *p = qmoPoller::GetInstance())
        p->OnRemove(this);
}

void qmoQvlMsgChannel::SuspendPolling(bool on)
{
    if (m_connection)
        m_connection->SuspendPolling(on);
    qmoMsgChannel::SuspendPolling(on);
}

QmoErrorT qmoQvlMsgChannel::DoWait(const qmoTimeval &timeout)
{
    return m_connection ? m_connection->Wait(timeout) : E_IN_PROGRESS;
}

// Without an active auxiliary window the messages stay queued and E_OK is answered.
QmoErrorT qmoQvlMsgChannel::SignalOnPendingOutput() { return qmoAuxWndIsActive() ? FlushOutputMessages() : E_OK; }

QmoErrorT qmoQvlMsgChannel::SignalOnFinishedOutput()
{
    // Wakes the threads waiting in FlushOutput. It is a broadcast because several may be waiting
    // on the one condition.
    if (!qmoAuxWndIsActive())
        m_condLock->Broadcast();
    return E_OK;
}

QmoErrorT qmoQvlMsgChannel::FlushOutput()
{
    if (!thrIsThreadingEnabled() || thrIsInMainThread())
        return FlushOutputMessages();
    /* The main thread sends; this one waits until its output has left. */
    while (HasPendingOutput() && GetState() > 0)
        m_condLock->WaitForSignal();
    return E_OK;
}

qmoMsgEnvelope *qmoQvlMsgChannel::NewEnvelope() { return new (std::nothrow) qmoQvlMsgEnvelope(); }

QmoErrorT qmoQvlMsgChannel::SendMessage(qmoMsgEnvelope *envelope)
{
    if (!m_connection)
        return E_NOT_CONNECTED;
    qmoConnection::OStream *out = nullptr;
    unsigned id = 0;
    QmoErrorT r = m_connection->CreateOutputStream(&out, &id);
    if (r != E_OK)
        return r;
    // Must be set before the envelope is written; OnPrepareInputStream sets the same serializer
    // for reading.
    out->SetSerializer(qmoXDRSerializer::GetInstance());
    r = envelope->SerializeTo(out);
    // The id must be in the map before the stream is released, as OnDataSent looks it up there. If
    // memory runs out the message still goes, and only its sent report is lost.
    try {
        m_sent[id] = envelope->GetSequence();
    } catch (const std::bad_alloc &) {
    }
    out->Release(); /* ends the transaction: the connection sends it */
    return r;
}

// The close travels through the queue like other messages. Its sequence number is kept so that
// OnDataSent can tell when it has left and stop the channel then.
QmoErrorT qmoQvlMsgChannel::SendClose()
{
    qmoQvlMsgEnvelope *close = new (std::nothrow) qmoQvlMsgEnvelope(QMO_QVL_CODE_CLOSE, nullptr);
    if (!close)
        return E_NO_MEMORY;
    qmoMsgEnvelopeHandle handle(close);
    return PushMessage(handle, &m_closeSequence, nullptr);
}

void qmoQvlMsgChannel::Detach()
{
    if (!LockState())
        return;
    CutConnection();
    UnlockState();
}

void qmoQvlMsgChannel::CutConnection()
{
    qmoConnection *c = m_connection;
    if (!c)
        return;
    // Cleared first, so a nested or repeated call finds null and returns. The sink is dropped
    // before Close so that closing does not call back into this channel, and the reference goes
    // last because c is used until then.
    m_connection = nullptr;
    c->SetAuxPtr(nullptr);
    c->DropNtfSink();
    c->Close();
    c->Release();
}

// Makes no report itself: the caller knows whether the channel was closed or dropped, and reports
// that afterwards.
void qmoQvlMsgChannel::Stop()
{
    DetachFromPoller();
    CutConnection();
}

void qmoQvlMsgChannel::OnPrepareInputStream(qmoConnection::IStream *stream)
{
    stream->SetSerializer(qmoXDRSerializer::GetInstance());
}

void qmoQvlMsgChannel::OnInputDataAvailable(qmoConnection *connection)
{
    // A handler called below may give up its reference to the channel; this one keeps the object
    // alive until the lock is released.
    qmoCommRefGuard ref(this);
    if (!LockState())
        return;
    qmoConnection::IStream *in = nullptr;
    QmoErrorT r = connection->OpenInputStream(&in);
    if (r == E_EOF) {
        /* End of data: nothing more can arrive on this connection. */
        Stop();
        ReportChannelDropped();
    } else if (r != E_OK) {
        ReportError(r, 0, this, "OpenInputStream");
    } else {
        // The envelope is read from the stream in its constructor, so the stream can be released
        // and the transaction ended before the envelope is looked at.
        qmoQvlMsgEnvelope *e = new (std::nothrow) qmoQvlMsgEnvelope(in);
        in->Release();
        connection->MarkEndOfTransaction();
        if (!e) {
            ReportError(E_NO_MEMORY, 0, this, "envelope");
        } else {
            // Holds the envelope through the reports; a handler that wants it longer takes its own
            // reference.
            e->AddRef();
            if (!e->IsComplete()) {
                /* The stream no longer sits on a frame boundary. */
                Stop();
                ReportError(E_PREMATURELY_ENDED, 0, this, "frame");
            } else if (e->GetKind() != QMO_QVL_KIND_CONTROL) {
                // Control envelopes are not passed on as messages. Of these, only the close code
                // has an effect.
                ReportMessageArrived(e);
            } else if (e->GetControlCode() == QMO_QVL_CODE_CLOSE) {
                Stop();
                ReportChannelClosed();
            }
            e->Release();
        }
    }
    UnlockState();
}

void qmoQvlMsgChannel::OnDataSent(qmoConnection *, unsigned id)
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return;
    auto it = m_sent.find(id);
    if (GetState() > 0 && it != m_sent.end()) {
        unsigned sequence = it->second;
        m_sent.erase(it); /* each transaction is reported once: the map stays small */
        // Zero means no close was queued. If the close got sequence 7, the transaction mapped to 7
        // ends the channel and is reported as closed, not as a sent message.
        if (m_closeSequence != 0 && sequence == m_closeSequence) {
            Stop();
            ReportChannelClosed();
        } else {
            ReportMessageSent(sequence);
        }
    }
    UnlockState();
}

void qmoQvlMsgChannel::OnConnectionLost(qmoConnection *)
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return;
    // A channel already stopped by a close or end of data is not reported as dropped a second
    // time.
    if (GetState() > 0) {
        Stop();
        ReportChannelDropped();
    }
    UnlockState();
}
