/*
 * Runs the life of a communication source: a state that is positive while the source is live, an
 * expiry time, and an optional shared lock guarding both. The report methods move the state to an
 * end value and then call the matching hook, while SignalAndWait drops the lock, waits and turns a
 * passed expiry into the expired state. The lock is recursive and runs queued callbacks once its
 * outermost hold is released. Each source also carries a trail id, under which its events are
 * written to or peeked from the trail.
 */
#include "basictk/baselib/srccommapi/qmocommsrc.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbmode.h"
#include "platform/platsync.h"

/* ---- qmoErrorInfo ---- */

qmoErrorInfo::qmoErrorInfo(QmoErrorT code, LogLevelT, const void *, const char *, ...) : m_code(code) {}

// Keeps the code alone; level, object and message arguments are ignored, so GetMessage returns the
// same text for every error.
void qmoErrorInfo::SetInfo(QmoErrorT code, LogLevelT, const void *, const char *, ...) { m_code = code; }

void qmoErrorInfo::SetInfov(QmoErrorT code, LogLevelT, const void *, const char *, va_list) { m_code = code; }

qmoObject *qmoErrorInfo::Clone() const
{
    qmoErrorInfo *copy = new (std::nothrow) qmoErrorInfo();
    if (copy)
        copy->m_code = m_code;
    return copy;
}

const char *qmoErrorInfo::GetMessage() const { return "ERROR (detailed message is to be defined)"; }

/* ---- StateLock ---- */

qmoCommSource::StateLock::~StateLock()
{
    // Callbacks still queued here are deleted without being run.
    for (AtUnlockCb *cb : m_atUnlock)
        delete cb;
}

bool qmoCommSource::StateLock::IsHeldByCaller() const
{
    // Relaxed order is enough: a thread's own id is stored by that thread alone, so a stale read
    // can't match another caller.
    return __atomic_load_n(&m_owner, __ATOMIC_RELAXED) == (uint32_t)GetCurrentThreadId();
}

bool qmoCommSource::StateLock::Lock()
{
    if (IsHeldByCaller()) {
        m_count++;
        return true;
    }
    if (!DoLock())
        return false;
    // Set after DoLock succeeds, so a failed attempt leaves owner and count untouched.
    __atomic_store_n(&m_owner, (uint32_t)GetCurrentThreadId(), __ATOMIC_RELAXED);
    m_count++;
    return true;
}

void qmoCommSource::StateLock::Unlock()
{
    // Two Lock calls make the count 2: the first Unlock leaves 1 and returns, the second reaches 0
    // and frees the lock.
    if (--m_count > 0)
        return;
    std::vector<AtUnlockCb *> due;
    // The queue is taken while the lock is still held, since the next holder may add to it.
    due.swap(m_atUnlock);
    // Cleared before DoUnlock; afterwards it could wipe out the id of a new holder.
    __atomic_store_n(&m_owner, 0u, __ATOMIC_RELAXED);
    DoUnlock();
    /* After the lock is free: a callback may lock again, for the next release. */
    for (AtUnlockCb *cb : due) {
        cb->Run();
        delete cb;
    }
}

// Clears the ownership record without calling DoUnlock or running callbacks. The returned count
// must go back through ResumeHolds once this thread has the underlying lock again.
int qmoCommSource::StateLock::SuspendHolds()
{
    int count = m_count;
    m_count = 0;
    __atomic_store_n(&m_owner, 0u, __ATOMIC_RELAXED);
    return count;
}

void qmoCommSource::StateLock::ResumeHolds(int count)
{
    __atomic_store_n(&m_owner, (uint32_t)GetCurrentThreadId(), __ATOMIC_RELAXED);
    m_count = count;
}

// Takes ownership of cb. The queue has no lock of its own, so call this while holding the state
// lock.
void qmoCommSource::StateLock::AtUnlock(AtUnlockCb *cb)
{
    if (!cb)
        return;
    try {
        m_atUnlock.push_back(cb);
    } catch (const std::bad_alloc &) {
        // A callback that can't be queued is deleted and never runs.
        delete cb;
    }
}

/* ---- qmoCommSource ---- */

static volatile int32_t s_trailIdCounter = 0;

int qmoCommSource::NextTrailID()
{
    unsigned mode = qmoSbGetMode();
    qmoSbController *sb = mode ? qmoSbGetController() : nullptr;
    // In playback the id comes from the recording and the counter does not advance.
    if (sb && (mode & QMO_SB_MODE_PLAYBACK)) {
        qmoSbEnableBypass(1);
        int id = qmoSbReadIVEvent(sb, "CommTrailID");
        qmoSbEnableBypass(0);
        return id;
    }
    int id = __atomic_add_fetch(&s_trailIdCounter, 1, __ATOMIC_RELAXED);
    if (sb && (mode & QMO_SB_MODE_RECORD)) {
        qmoSbEnableBypass(1);
        qmoSbWriteIVEvent(sb, "CommTrailID", id);
        qmoSbEnableBypass(0);
    }
    return id;
}

qmoCommSource::qmoCommSource(const char *name, NtfModeT mode)
    : m_ownMode(mode), m_ownerThread((uint32_t)GetCurrentThreadId()), m_expiry(INT_MAX, 0),
      m_typeName(name ? name : "non-specified"), m_trailId(NextTrailID())
{
}

qmoCommSource::qmoCommSource(unsigned trailId, const char *name, NtfModeT mode)
    : m_ownMode(mode), m_ownerThread((uint32_t)GetCurrentThreadId()), m_expiry(INT_MAX, 0),
      m_typeName(name ? name : "non-specified"), m_trailId((int)trailId)
{
}

qmoCommSource::~qmoCommSource()
{
    if (m_errorInfo)
        m_errorInfo->Release();
    if (m_lock)
        m_lock->Release();
    if (qmoCommGetTrailMode() & QMO_TRAIL_INPUT)
        qmoCommTrailSourceFinished(m_trailId);
}

void qmoCommSource::SetStateLock(StateLock *lock)
{
    if (m_lock) {
        m_lock->Release();
        m_lock = nullptr;
    }
    if (lock) {
        lock->AddRef();
        m_lock = lock;
    }
}

bool qmoCommSource::SetTimeUntilExpired(const qmoTimeval &d)
{
    if (!LockState())
        return false;
    if (d.IsInfinite()) {
        m_expiry = qmoTimeval(INT_MAX, 0);
    } else {
        qmoTimeval now;
        now.GetTimeOfDay();
        m_expiry = now + d;
        m_expiry.Normalize();
    }
    UnlockState();
    return true;
}

// Suspensions nest: after two calls with true, polling resumes only after two with false.
void qmoCommSource::SuspendPolling(bool on)
{
    if (on)
        __atomic_add_fetch(&m_pollSuspend, 1, __ATOMIC_SEQ_CST);
    else
        __atomic_sub_fetch(&m_pollSuspend, 1, __ATOMIC_SEQ_CST);
}

bool qmoCommSource::CanBePolled() { return __atomic_load_n(&m_pollSuspend, __ATOMIC_SEQ_CST) <= 0; }

bool qmoCommSource::LockState() { return m_lock ? m_lock->Lock() : true; }

void qmoCommSource::UnlockState()
{
    if (m_lock)
        m_lock->Unlock();
}

const char *qmoCommSource::GetStateDisplayName(int state) const
{
    static const char *const names[] = {"NOT_STARTED", "FINISHED", "ERROR", "EXPIRED"};
    // State -3 maps to index 0 and state 0 to index 3; positive states fall through to BOGUS.
    if (state >= -3 && state <= 0)
        return names[state + 3];
    return "BOGUS";
}

QmoErrorT qmoCommSource::CheckState() const
{
    if (m_state == ST_FINISHED)
        return E_NOT_CONNECTED;
    if (m_state == ST_NOT_STARTED || m_state == ST_ERROR)
        return E_ERROR;
    if (m_state == ST_EXPIRED)
        return E_TIMEDOUT;
    return E_OK;
}

void qmoCommSource::ReportFinished()
{
    if (m_state >= ST_ERROR) {
        // Set before the hook, so a repeated report from inside OnFinished does nothing.
        m_state = ST_FINISHED;
        OnFinished();
    }
}

void qmoCommSource::ReportExpired()
{
    if (m_state > 0) {
        m_state = ST_EXPIRED;
        OnExpired();
    }
}

void qmoCommSource::ReportError(QmoErrorT code, LogLevelT, void *, const char *, ...)
{
    // A source that has already failed or finished keeps its state, and its first error stays
    // recorded.
    if (m_state <= ST_ERROR)
        return;
    if (!m_errorInfo) {
        qmoErrorInfo *info = new (std::nothrow) qmoErrorInfo();
        if (info) {
            info->SetInfo(code, 0, nullptr, nullptr);
            info->AddRef();
            m_errorInfo = info;
        }
    }
    // The state changes even when no error info could be allocated, so m_errorInfo may still be
    // null in OnError.
    m_state = ST_ERROR;
    OnError();
}

/* Wall-clock sum that stays infinite when either side is. */
static qmoTimeval deadlineOf(const qmoTimeval &now, const qmoTimeval &timeout)
{
    if (now.IsInfinite() || timeout.IsInfinite())
        return qmoTimeval(INT_MAX, 0);
    qmoTimeval d = now + timeout;
    d.Normalize();
    return d;
}

// Call with the state lock held; it is held again on return except after E_LOCK_FAILED.
QmoErrorT qmoCommSource::SignalAndWait(const qmoTimeval &timeout)
{
    qmoTimeval now;
    now.GetTimeOfDay();
    qmoTimeval deadline = deadlineOf(now, timeout);
    // The earlier limit wins: at time 100 with timeout 30 and expiry 110, the deadline is 110 and
    // the wait lasts at most 10 seconds.
    if (deadline.IsInfinite() || deadline > m_expiry)
        deadline = m_expiry;
    qmoTimeval remaining(INT_MAX, 0);
    if (!deadline.IsInfinite()) {
        remaining = deadline - now;
        remaining.Normalize();
        if (remaining.tv_sec < 0 || remaining.tv_usec < 0)
            remaining = qmoTimeval(0, 0);
    }
    UnlockState();
    QmoErrorT r = DoWait(remaining);
    if (!LockState())
        return E_LOCK_FAILED;
    if (r != E_TIMEDOUT && r != E_IN_PROGRESS)
        return r;
    now.GetTimeOfDay();
    // Only the caller's timeout ran out, not the source's expiry, so the source stays live.
    if (now < m_expiry)
        return E_IN_PROGRESS;
    // Tested again because another thread may have ended the source while the lock was free.
    if (m_state > 0) {
        m_state = ST_EXPIRED;
        OnExpired();
    }
    return E_TIMEDOUT;
}

void qmoCommSource::WriteEventToTrail(const char *name, int64_t value, const char *data)
{
    if (!(qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT))
        return;
    // Any other event forgets the last wait state, so the next one is written even if unchanged.
    if (strcmp(name, "WAIT") != 0)
        m_lastWait = -1;
    qmoCommWriteEventToTrail(m_trailId, name, value, data, false);
}

bool qmoCommSource::PeekEventFromTrail(const char *name, int64_t *value, qmoString *data)
{
    // The call gets a pointer to a copy, so m_trailId can't be changed through it.
    int id = m_trailId;
    return qmoCommPeekEventFromTrail(&id, name, value, data, strcmp(name, "WAIT") != 0);
}

bool qmoCommSource::ShouldWriteWaitStateToTrail(bool completed)
{
    if (!(qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT))
        return false;
    int c = completed ? 1 : 0;
    // Repeats are dropped: false, false, true gives write, skip, write.
    if (m_lastWait != -1 && m_lastWait == c)
        return false;
    m_lastWait = c;
    return true;
}
