/*
 * Runs the state machines of an open connection and of the instantiators that produce connections.
 * A typical public call takes a reference to the object, locks the state, checks it, hands the
 * real work to a Do method of the subclass, records the result in the trail and turns a failure
 * into ReportError. Sinks hear of changes through the On methods, and since a sink may close or
 * stop the object from within its call, the state is tested again afterwards. An instantiator goes
 * from NOT_STARTED through IN_PROGRESS to CONN_PENDING, where GetConnection collects the
 * connection.
 */
#include "basictk/baselib/srccommapi/qmoconnection.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/baselib/srcstream/qmofilestream.h"

namespace {

/* Tells the sink about pending input after the outermost unlock. */
class DataPendingNtf : public qmoCommSource::StateLock::AtUnlockCb {
public:
    // The reference keeps the connection alive until the queued call has run. The sink has no such
    // hold: it is the one registered at queueing time and must live until the outermost unlock,
    // even if it is dropped in between.
    DataPendingNtf(qmoConnection *c, qmoConnection::EventSink *sink) : m_conn(c), m_sink(sink) { c->AddRef(); }
    ~DataPendingNtf() override { m_conn->Release(); }
    void Run() override { m_sink->OnInputDataAvailable(m_conn); }

private:
    qmoConnection *m_conn;
    qmoConnection::EventSink *m_sink;
};

bool trailOutput() { return (qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT) != 0; }

} // namespace

/* ---- qmoConnection ---- */

qmoConnection::qmoConnection(NtfModeT mode) : qmoCommSource("Connection", mode)
{
    // A connection is open from the start, where the base class begins at NOT_STARTED; positive
    // states pass CheckState.
    m_state = ST_IDLE;
    InitTrailDump();
}

qmoConnection::qmoConnection(unsigned trailId, NtfModeT mode) : qmoCommSource(trailId, "Connection", mode)
{
    m_state = ST_IDLE;
    InitTrailDump();
}

qmoConnection::~qmoConnection()
{
    if (m_dumpOwner) {
        // Wrapped input streams write to the dump but hold a reference to the connection, so none
        // of them is left when it is closed here.
        m_dumpOwner->Close();
        delete m_dumpOwner;
    }
    if (m_peer)
        m_peer->Release();
}

// The dump is opened only if recording is on at construction. A connection built earlier keeps a
// null m_dump, and its input is not wrapped.
void qmoConnection::InitTrailDump()
{
    if (!trailOutput())
        return;
    qmoFileStream *f = qmoCommTrailOpenDump(GetTrailID());
    if (f) {
        m_dumpOwner = f;
        m_dump = f;
    }
}

const char *qmoConnection::GetStateDisplayName(int state) const
{
    if (state == ST_IDLE)
        return "IDLE";
    if (state == ST_DATA_PENDING)
        return "DATA_PENDING";
    return qmoCommSource::GetStateDisplayName(state);
}

QmoErrorT qmoConnection::RegisterNtfSink(EventSink *sink, NtfModeT mode)
{
    // Input that came before the sink is announced again. Answering true keeps SetNtfSink from
    // looking for an error or expiry to report.
    return SetNtfSink(m_sink, sink, mode, [this] {
        if (m_state != ST_DATA_PENDING)
            return false;
        OnIncomingData();
        return true;
    });
}

QmoErrorT qmoConnection::DropNtfSink() { return ClearNtfSink(m_sink); }

// Hands out a copy with one reference, so the caller can keep it after the connection is gone. An
// unknown peer gives E_OK with a null result, which callers must test for.
QmoErrorT qmoConnection::GetPeer(qmoConnectionPoint **result)
{
    if (!result)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r = E_OK;
    if (m_state == ST_FINISHED) {
        r = E_NOT_CONNECTED;
    } else if (m_peer) {
        qmoConnectionPoint *copy = static_cast<qmoConnectionPoint *>(m_peer->Clone());
        if (!copy) {
            r = E_NO_MEMORY;
        } else {
            copy->AddRef();
            *result = copy;
        }
    }
    UnlockState();
    return r;
}

QmoErrorT qmoConnection::CreateOutputStream(OStream **result, unsigned *id)
{
    if (!result)
        return E_INVALID_ARG;
    // Releases what the slot holds, so the caller must pass null or a valid reference, never an
    // uninitialised pointer.
    qmoCommClearSlot(result);
    // ReportError can call the sink, which may drop the last outside reference; this one keeps the
    // object alive until the lock is released.
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r = CheckState();
    if (r == E_OK) {
        r = DoCreateOutputStream(result, id);
        if (r != E_OK)
            ReportError(r, 0, this, "CreateOutputStream");
    }
    UnlockState();
    return r;
}

// Unlike CreateOutputStream, a failure is only returned: the connection does not go into its error
// state.
QmoErrorT qmoConnection::QueueForOutput(qmoIStream *stream, unsigned *id)
{
    if (!stream || !id)
        return E_INVALID_ARG;
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r = CheckState();
    if (r == E_OK)
        r = DoQueueForOutput(stream, id);
    UnlockState();
    return r;
}

QmoErrorT qmoConnection::OpenInputStream(IStream **result)
{
    if (!result)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT e = CheckState();
    if (e == E_OK) {
        m_state = ST_IDLE; /* pending data is being consumed */
        e = DoOpenInputStream(result);
    }
    // The result is recorded before the stream is wrapped, so the trail shows what the transport
    // answered. A failed wrap has already cleared the result.
    if (trailOutput()) {
        WriteEventToTrail("OPEN_INPUT_STREAM", e, "");
        if (e == E_OK && m_dump)
            e = qmoCommTrailWrapInput(this, m_dump, result);
    }
    if (e != E_OK) {
        UnlockState();
        return e;
    }
    // Counts down to the transaction boundary. After SetTransactionSize(2) the opens find 2, 1 and
    // 0, and the third one runs OnTransactionBoundary. The counter is then -1 and no further
    // boundary comes until it is set again.
    int old = m_transaction;
    m_transaction = old - 1;
    if (old == 0) {
        e = OnTransactionBoundary();
        if (trailOutput()) {
            char count[32];
            snprintf(count, sizeof count, "%" PRId64, (int64_t)GetInputByteCount());
            WriteEventToTrail("TRANSACTION_BOUNDARY", e, count);
        }
        // A refused boundary takes back the stream that was already opened, so an error never
        // leaves the caller with one.
        if (e != E_OK) {
            (*result)->Release();
            *result = nullptr;
        } else if (m_sink) {
            m_sink->OnPrepareInputStream(*result);
        }
    }
    UnlockState();
    return e;
}

// Shared by Close and ReportLostConnection, and run with the state lock held.
QmoErrorT qmoConnection::CloseSteps()
{
    QmoErrorT r = DoClose();
    WriteEventToTrail("CLOSE", r, "");
    if (r != E_OK) {
        // Holds for ERROR (-1) and above but not for FINISHED (-2), so a DoClose that has already
        // finished the connection does not cause a second OnFinished.
        ReportError(r, 0, this, "Close");
    } else if (m_state >= ST_ERROR) {
        m_state = ST_FINISHED;
        OnFinished();
    }
    return r;
}

QmoErrorT qmoConnection::Close()
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    // Closing twice is allowed and does nothing the second time.
    if (m_state == ST_FINISHED) {
        UnlockState();
        return E_OK;
    }
    QmoErrorT r = CloseSteps();
    UnlockState();
    return r;
}

QmoErrorT qmoConnection::MarkEndOfTransaction()
{
    if (!LockState())
        return E_LOCK_FAILED;
    // Zero makes the next OpenInputStream the start of a new transaction.
    m_transaction = 0;
    UnlockState();
    return E_OK;
}

QmoErrorT qmoConnection::SetTransactionSize(int count)
{
    // Zero is kept for MarkEndOfTransaction. A negative count is accepted and means that counting
    // down reaches no boundary.
    if (count == 0)
        return E_INVALID_ARG;
    if (!LockState())
        return E_LOCK_FAILED;
    m_transaction = count;
    UnlockState();
    return E_OK;
}

QmoErrorT qmoConnection::Wait(const qmoTimeval &timeout)
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r;
    // Only an open connection without pending input really waits; the other states answer at once,
    // each with its own code.
    switch (m_state) {
    case ST_FINISHED: r = E_NOT_CONNECTED; break;
    case ST_NOT_STARTED:
    case ST_ERROR: r = E_ERROR; break;
    case ST_EXPIRED: r = E_TIMEDOUT; break;
    case ST_DATA_PENDING: r = E_OK; break;
    default:
        r = SignalAndWait(timeout);
        if (r == E_LOCK_FAILED)
            return r; /* the lock is not held */
        if (ShouldWriteWaitStateToTrail(r != E_IN_PROGRESS))
            WriteEventToTrail("WAIT", r, "");
        // The state may have changed during the wait, so it is tested along with the result. E_EOF
        // means that the other side is gone and closes the connection, E_IN_PROGRESS changes
        // nothing, and success on a connection closed meanwhile becomes E_FINISHED.
        if (r == E_OK && m_state > 0) {
            m_state = ST_DATA_PENDING;
            OnIncomingData();
        } else if (r == E_EOF) {
            ReportLostConnection();
        } else if (r != E_OK && r != E_IN_PROGRESS && m_state > 0) {
            ReportError(r, 0, this, "Wait");
        } else if (r == E_OK && m_state == ST_FINISHED) {
            r = E_FINISHED;
        }
        break;
    }
    UnlockState();
    return r;
}

void qmoConnection::OnIncomingData()
{
    if (!m_sink)
        return;
    StateLock *lock = GetStateLock();
    if (!lock) {
        m_sink->OnInputDataAvailable(this);
        return;
    }
    // If the allocation fails, AtUnlock ignores the null and the sink misses this call, but the
    // state is still DATA_PENDING and the next Wait returns E_OK.
    lock->AtUnlock(new (std::nothrow) DataPendingNtf(this, m_sink));
}

void qmoConnection::OnFinished()
{
    if (m_sink)
        m_sink->OnConnectionDispose(this);
}

// Expiry is turned into an error with code E_TIMEDOUT rather than getting a sink call of its own.
void qmoConnection::OnExpired() { ReportError(E_TIMEDOUT, 0, this, "expired"); }

void qmoConnection::OnError()
{
    if (m_sink)
        m_sink->OnConnectionError(this);
}

void qmoConnection::SetPeer(qmoConnectionPoint *peer)
{
    // The new peer is referenced first: setting the same object again goes from 1 to 2 and back to
    // 1, where the other order could destroy it.
    if (peer)
        peer->AddRef();
    if (m_peer)
        m_peer->Release();
    m_peer = peer;
}

void qmoConnection::ReportIncomingData()
{
    // A closed, failed or expired connection must not come back to life through late input.
    if (m_state > 0) {
        m_state = ST_DATA_PENDING;
        OnIncomingData();
    }
}

void qmoConnection::ReportSentData(unsigned id)
{
    if (m_state > 0 && m_sink)
        m_sink->OnDataSent(this, id);
}

// The locking form of ReportSentData, which itself takes no lock.
void qmoConnection::NotifyDataSent(unsigned id)
{
    if (!LockState())
        return;
    ReportSentData(id);
    UnlockState();
}

void qmoConnection::ReportLostConnection()
{
    if (m_state <= 0)
        return;
    // The sink is told while the connection is still open. It may call Close itself, as the lock
    // is recursive, and the test below then avoids closing twice.
    if (m_sink)
        m_sink->OnConnectionLost(this);
    if (m_state == ST_FINISHED)
        return; /* the sink closed it */
    CloseSteps();
}

/* ---- qmoConnectionInstantiator ---- */

qmoConnectionInstantiator::qmoConnectionInstantiator(const char *name, NtfModeT mode) : qmoCommSource(name, mode) {}

qmoConnectionInstantiator::qmoConnectionInstantiator(unsigned trailId, const char *name, NtfModeT mode)
    : qmoCommSource(trailId, name, mode)
{
}

qmoConnectionInstantiator::~qmoConnectionInstantiator()
{
    if (m_endPoint)
        m_endPoint->Release();
}

const char *qmoConnectionInstantiator::GetStateDisplayName(int state) const
{
    // Indexed by state minus one: state 2 gives names[1], "IN_PROGRESS". Other values go to the
    // base class.
    static const char *const names[] = {"SUCCEEDED", "IN_PROGRESS", "CONN_PENDING"};
    if (state >= 1 && state <= 3)
        return names[state - 1];
    return qmoCommSource::GetStateDisplayName(state);
}

QmoErrorT qmoConnectionInstantiator::RegisterNtfSink(EventSink *sink, NtfModeT mode)
{
    // A connection already waiting is announced to the new sink at once, under the lock, and not
    // queued as pending input is.
    return SetNtfSink(m_sink, sink, mode, [this] {
        if (m_state != ST_CONN_PENDING)
            return false;
        m_sink->OnNewConnection(this);
        return true;
    });
}

QmoErrorT qmoConnectionInstantiator::DropNtfSink() { return ClearNtfSink(m_sink); }

QmoErrorT qmoConnectionInstantiator::GetEndPoint(qmoConnectionPoint **result)
{
    if (!result)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    // The end point is asked for once and then kept. SetEndPoint takes its own reference, so the
    // one from DoGetEndPoint is given back; success with a null point ends as E_NOT_INITIALIZED.
    if (!m_endPoint) {
        qmoConnectionPoint *p = nullptr;
        QmoErrorT r = DoGetEndPoint(&p);
        if (r != E_OK)
            return r;
        SetEndPoint(p);
        if (p)
            p->Release();
        if (!m_endPoint)
            return E_NOT_INITIALIZED;
    }
    qmoConnectionPoint *copy = static_cast<qmoConnectionPoint *>(m_endPoint->Clone());
    if (!copy)
        return E_NO_MEMORY;
    copy->AddRef();
    *result = copy;
    return E_OK;
}

// The one-shot form: DoStart gets true and its result decides the outcome here. m_begun stays
// false, so no DoStop is needed later.
QmoErrorT qmoConnectionInstantiator::Instantiate(const qmoTimeval &timeout)
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r;
    if (m_state == ST_IN_PROGRESS || m_state == ST_CONN_PENDING) {
        r = E_IN_PROGRESS;
    } else if (m_state != ST_NOT_STARTED) {
        r = E_ERROR;
    } else {
        m_state = ST_IN_PROGRESS;
        m_begun = false;
        r = DoStart(timeout, true);
        WriteEventToTrail("INSTANTIATE", r, "");
        if (r == E_TIMEDOUT) {
            // Skipped if the state has already left the open range during DoStart. With a sink,
            // OnExpired then returns to NOT_STARTED and allows another try; without one the state
            // stays EXPIRED until End.
            if (m_state > 0) {
                m_state = ST_EXPIRED;
                OnExpired();
            }
        } else if (r != E_OK) {
            ReportError(r, 0, this, "Instantiate");
        } else {
            ReportConnection();
        }
    }
    UnlockState();
    return r;
}

QmoErrorT qmoConnectionInstantiator::Begin(const qmoTimeval &timeout)
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r;
    if (m_state == ST_IN_PROGRESS || m_state == ST_CONN_PENDING) {
        r = E_IN_PROGRESS;
    } else if (m_state != ST_NOT_STARTED) {
        r = E_ERROR;
    } else {
        // A zero timeout sets no expiry here.
        if (timeout != qmoTimeval(0, 0))
            SetTimeUntilExpired(timeout);
        m_state = ST_IN_PROGRESS;
        // Marks that a later End or expiry has to call DoStop. A connection is then reported
        // through Wait or by the subclass.
        m_begun = true;
        r = DoStart(timeout, false);
        WriteEventToTrail("START", r, "");
        if (r != E_OK)
            ReportError(r, 0, this, "Begin");
    }
    UnlockState();
    return r;
}

QmoErrorT qmoConnectionInstantiator::End()
{
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    QmoErrorT r = E_OK;
    // EXPIRED is 0 and passes, so End also resets an expired object; NOT_STARTED, ERROR and
    // FINISHED are refused.
    if (m_state < 0) {
        r = E_ERROR;
    } else if (m_begun) {
        r = DoStop();
        WriteEventToTrail("STOP", r, "");
        if (r != E_OK)
            ReportError(r, 0, this, "End");
        else
            m_state = ST_NOT_STARTED;
    } else {
        m_state = ST_NOT_STARTED;
    }
    UnlockState();
    return r;
}

QmoErrorT qmoConnectionInstantiator::Wait(const qmoTimeval &timeout)
{
    if (!LockState())
        return E_LOCK_FAILED;
    qmoCommRefGuard ref(this);
    QmoErrorT r;
    // Also covers NOT_STARTED: waiting before Begin is an error.
    if (m_state < 0) {
        r = E_ERROR;
    } else if (m_state == ST_EXPIRED) {
        r = E_TIMEDOUT;
    } else if (m_state == ST_SUCCEEDED || m_state == ST_CONN_PENDING) {
        r = E_OK;
    } else {
        r = SignalAndWait(timeout);
        if (r == E_LOCK_FAILED)
            return r;
        if (ShouldWriteWaitStateToTrail(r != E_IN_PROGRESS))
            WriteEventToTrail("WAIT", r, "");
        // E_IN_PROGRESS leaves the state alone, so the caller can simply wait again.
        if (r != E_OK) {
            if (r != E_IN_PROGRESS && m_state > 0)
                ReportError(r, 0, this, "Wait");
        } else {
            ReportConnection();
        }
    }
    UnlockState();
    return r;
}

QmoErrorT qmoConnectionInstantiator::GetConnection(qmoConnection **result, NtfModeT mode)
{
    if (!result)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    if (m_state != ST_CONN_PENDING) {
        UnlockState();
        return E_NOT_CONNECTED;
    }
    QmoErrorT r = DoGetConnection(result, mode);
    // Success without a connection is treated as a failure, because the code below uses the
    // result.
    if (r == E_OK && !*result)
        r = E_NOT_CONNECTED;
    if (trailOutput()) {
        if (r == E_OK) {
            qmoConnectionPoint *peer = nullptr;
            (*result)->GetPeer(&peer);
            qmoString uri = peer ? qmoString(peer->GetURI()) : qmoString();
            if (peer)
                peer->Release();
            // The new connection's trail id is recorded negated: connection 12 gives -12, with the
            // peer's URI as data. On failure the value is the error code.
            WriteEventToTrail("GET_CONNECTION", -(int64_t)(*result)->GetTrailID(), uri.c_str());
        } else {
            WriteEventToTrail("GET_CONNECTION", r, "");
        }
    }
    if (r != E_OK)
        ReportError(r, 0, this, "GetConnection");
    else
        OnSucceeded();
    UnlockState();
    return r;
}

// After Begin the object goes on to the next connection; after Instantiate it must be started
// again.
void qmoConnectionInstantiator::OnSucceeded() { m_state = m_begun ? (int)ST_IN_PROGRESS : (int)ST_NOT_STARTED; }

// A connector yields one connection and is then finished, unlike the base class, which can go on.
void qmoConnector::OnSucceeded()
{
    if (m_state >= ST_ERROR) {
        m_state = ST_FINISHED;
        OnFinished();
    }
}

void qmoConnectionInstantiator::SetEndPoint(qmoConnectionPoint *point)
{
    if (point)
        point->AddRef();
    if (m_endPoint)
        m_endPoint->Release();
    m_endPoint = point;
}

void qmoConnectionInstantiator::ReportConnection()
{
    // Lets a connection be announced only once: a second report finds CONN_PENDING and is dropped.
    if (m_state != ST_IN_PROGRESS)
        return;
    m_state = ST_CONN_PENDING;
    if (m_sink)
        m_sink->OnNewConnection(this);
}

void qmoConnectionInstantiator::ReportSucceeded()
{
    if (m_state != ST_CONN_PENDING)
        return;
    // SUCCEEDED is what the sink sees during its call; OnSucceeded then moves the state on.
    m_state = ST_SUCCEEDED;
    if (m_sink)
        m_sink->OnInstantiatorSucceeded(this);
    OnSucceeded();
}

void qmoConnectionInstantiator::OnError()
{
    // Without a sink the state stays ERROR, so that a sink registered later is still told by
    // SetNtfSink.
    if (!m_sink)
        return;
    m_sink->OnInstantiatorError(this);
    // Finishes only if the sink left the error state as it was.
    if (m_state == ST_ERROR) {
        m_state = ST_FINISHED;
        OnFinished();
    }
}

void qmoConnectionInstantiator::OnExpired()
{
    if (!m_sink)
        return;
    m_sink->OnInstantiatorExpired(this);
    // The sink may have called End in its turn; going on would then stop the operation twice.
    if (m_state != ST_EXPIRED)
        return;
    if (m_begun) {
        QmoErrorT r = DoStop();
        WriteEventToTrail("STOP", r, "");
        if (r != E_OK)
            ReportError(r, 0, this, "expired");
        else
            m_state = ST_NOT_STARTED;
    } else {
        m_state = ST_NOT_STARTED;
    }
}
