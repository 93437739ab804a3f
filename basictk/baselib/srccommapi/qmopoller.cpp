/*
 * Keeps communication sources served by giving each one a Wait with zero timeout from a shared
 * cycle. OnAdd and OnRemove only put a source, with a reference, in a queue; Poll merges the
 * queues into m_polled, which is walked and changed under the poll mutex. A cycle is started by
 * qmoCommAsyncPoll, by the poller thread or by a direct call. On the main thread an asynchronous
 * cycle is also bracketed by POLL_START and POLL_STOP events when a trail is recorded or replayed.
 */
#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/rtlcore/qmocbarrier.h"

#include <algorithm>
#include <new>

#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbmode.h"

namespace {

qmoSyncPoller *s_poller = nullptr;
qmoCommAsyncPollHook s_asyncHook = nullptr;
// A count rather than a flag, so that the end of a nested asynchronous poll does not hide the
// outer one that is still running.
volatile int32_t s_asyncDepth = 0;

bool byTrailId(qmoCommSource *a, qmoCommSource *b) { return a->GetTrailID() < b->GetTrailID(); }

} // namespace

void qmoPollerCreateInstance()
{
    if (!s_poller)
        s_poller = new (std::nothrow) qmoSyncPoller();
}

qmoPoller *qmoPoller::GetInstance() { return s_poller; }

/* ---- thread ---- */

void qmoPollerThread::Run()
{
    while (!__atomic_load_n(&m_stop, __ATOMIC_ACQUIRE)) {
        // Looked up again on each pass, so the thread may be started before the poller has been
        // created.
        if (qmoPoller *p = qmoPoller::GetInstance())
            p->Poll(false);
        qmoTimeval(0, 10000).Sleep();
    }
}

bool qmoPollerThread::Start()
{
    __atomic_store_n(&m_stop, false, __ATOMIC_RELEASE);
    return thrThread::Start(THR_MODE_JOINABLE, 0);
}

void qmoPollerThread::Stop()
{
    // The loop tests the flag between passes, so Wait lasts until the current cycle and its 10 ms
    // sleep are over.
    __atomic_store_n(&m_stop, true, __ATOMIC_RELEASE);
    Wait();
}

/* ---- synchronous poller ---- */

qmoSyncPoller::qmoSyncPoller() : m_pollMutex(1), m_listMutex(1) {}

qmoSyncPoller::~qmoSyncPoller()
{
    Drop(m_polled);
    Drop(m_adds);
    Drop(m_removes);
}

void qmoSyncPoller::Drop(SourceSet &set)
{
    SourceSet gone;
    LockList(nullptr);
    gone.swap(set);
    UnlockList();
    for (qmoCommSource *s : gone)
        s->Release();
}

// With the sandbox on, a named region stands in for the mutex. OnRemove, ApplyRemovals and the
// check inside Poll use one name, OnAdd and ApplyAdditions the other.
void qmoSyncPoller::LockList(const char *sandboxName)
{
    if (sandboxName && qmoSbGetMode())
        qmoSbLock(sandboxName);
    else
        m_listMutex.Lock();
}

void qmoSyncPoller::UnlockList()
{
    /* The sandbox's named regions and the mutex pair up by the mode, which
    ** does not change while the process runs. */
    if (qmoSbGetMode())
        qmoSbUnlock();
    else
        m_listMutex.Unlock();
}

QmoErrorT qmoSyncPoller::OnAdd(qmoCommSource *source)
{
    LockList("lock_OnAdd");
    if (std::find(m_adds.begin(), m_adds.end(), source) == m_adds.end()) {
        try {
            m_adds.push_back(source);
            // The queue holds its own reference, which ApplyAdditions later hands to m_polled or
            // gives back.
            source->AddRef();
        } catch (const std::bad_alloc &) {
        }
    }
    UnlockList();
    return E_OK;
}

QmoErrorT qmoSyncPoller::OnRemove(qmoCommSource *source)
{
    LockList("lock_OnRemove");
    if (std::find(m_removes.begin(), m_removes.end(), source) == m_removes.end()) {
        try {
            m_removes.push_back(source);
            source->AddRef();
        } catch (const std::bad_alloc &) {
        }
    }
    UnlockList();
    return E_OK;
}

// Two references can end here: the one m_polled held, if the source was in it, and the one
// OnRemove took for the queue. The queue is swapped out first so that no Release runs under the
// list lock.
void qmoSyncPoller::ApplyRemovals()
{
    SourceSet gone;
    LockList("lock_OnRemove");
    gone.swap(m_removes);
    UnlockList();
    for (qmoCommSource *s : gone) {
        auto it = std::find(m_polled.begin(), m_polled.end(), s);
        if (it != m_polled.end()) {
            m_polled.erase(it);
            s->Release();
        }
        s->Release();
    }
}

void qmoSyncPoller::ApplyAdditions()
{
    SourceSet added;
    LockList("lock_OnAdd");
    added.swap(m_adds);
    UnlockList();
    for (qmoCommSource *s : added) {
        // Already polled, so m_polled has its reference and the queue's one is surplus.
        if (std::find(m_polled.begin(), m_polled.end(), s) != m_polled.end()) {
            s->Release();
            continue;
        }
        try {
            // upper_bound puts a source behind those with an equal trail id: 5 added to 2, 5, 7
            // lands between 5 and 7. The queue's reference moves along, hence no AddRef.
            m_polled.insert(std::upper_bound(m_polled.begin(), m_polled.end(), s, byTrailId), s);
        } catch (const std::bad_alloc &) {
            s->Release();
        }
    }
}

void qmoSyncPoller::Poll(bool async)
{
    bool main = thrIsInMainThread() != 0;
    bool trailed = async && main;
    int mode = qmoCommGetTrailMode();
    if (trailed && (mode & QMO_TRAIL_INPUT)) {
        int id = 0;
        if (!qmoCommPeekEventFromTrail(&id, "POLL_START", nullptr, nullptr, false)) {
            qmoCommAbortOnTrailOOS();
            return;
        }
    }
    if (trailed && (mode & QMO_TRAIL_OUTPUT))
        qmoCommPushTentativeEvent(0, "POLL_START", 0, "", true);

    // The main thread waits for its turn because main-thread sources are polled nowhere else;
    // another thread gives up when a cycle is already running.
    if (main) {
        m_pollMutex.Lock();
    } else if (thrIsThreadingEnabled() && !m_pollMutex.TryLock()) {
        return;
    }
    ApplyRemovals();
    bool sandbox = qmoSbGetMode() != 0;
    uint32_t mainId = (uint32_t)thrGetMainThreadID();
    for (size_t i = 0; i < m_polled.size(); i++) {
        qmoCommSource *s = m_polled[i];
        if (sandbox)
            qmoSbLock("lock_CanBePolled");
        bool pollable = s->CanBePolled();
        if (sandbox)
            qmoSbUnlock();
        if (pollable && (main || s->GetOwnThreadID() != mainId))
            s->Wait(qmoTimeval(0, 0));
        LockList("lock_OnRemove");
        bool removals = !m_removes.empty();
        UnlockList();
        if (removals)
            break; /* the set may have changed under the sink's feet */
    }
    // Removals go first, so a source that was polled, then removed and added again during the
    // cycle ends up polled.
    ApplyRemovals();
    ApplyAdditions();
    m_pollMutex.Unlock();

    if (trailed && (mode & QMO_TRAIL_INPUT)) {
        int id = 0;
        if (!qmoCommPeekEventFromTrail(&id, "POLL_STOP", nullptr, nullptr, false))
            qmoCommAbortOnTrailOOS();
    }
    if (trailed && (mode & QMO_TRAIL_OUTPUT)) {
        // If the start event is still tentative it is taken back and no stop event is written,
        // which keeps such a cycle out of the trail.
        if (qmoCommHasTentativeEvents())
            qmoCommPopTentativeEvent();
        else
            qmoCommWriteEventToTrail(0, "POLL_STOP", 0, "", true);
    }
}

void qmoSyncPoller::Stop()
{
    Poll(false);
    Drop(m_polled);
    Drop(m_adds);
    Drop(m_removes);
}

bool qmoSyncPoller::IsPolled(qmoCommSource *source)
{
    m_pollMutex.Lock();
    bool in = std::find(m_polled.begin(), m_polled.end(), source) != m_polled.end();
    m_pollMutex.Unlock();
    return in;
}

int qmoSyncPoller::PolledCount()
{
    m_pollMutex.Lock();
    int n = (int)m_polled.size();
    m_pollMutex.Unlock();
    return n;
}

/* ---- asynchronous poll ---- */

void qmoCommAsyncPoll(void)
try {
    if (!qmoSbAsyncCbBegin("ipcAsyncPoll"))
        return;
    if (s_asyncHook)
        s_asyncHook();
    // Raised after the hook has run, so the hook itself is not counted as being inside the poll.
    __atomic_add_fetch(&s_asyncDepth, 1, __ATOMIC_SEQ_CST);
    if (qmoPoller *p = qmoPoller::GetInstance())
        p->Poll(true);
    __atomic_sub_fetch(&s_asyncDepth, 1, __ATOMIC_SEQ_CST);
    qmoSbAsyncCbEnd();
}
QMO_C_CATCH_VOID(qmoNullConv)

bool qmoCommAuxWndTick()
{
    if (qmoCommGetTrailMode() & QMO_TRAIL_INPUT)
        return false;
    qmoCommAsyncPoll();
    return true;
}

void qmoCommSetAsyncPollHook(qmoCommAsyncPollHook hook)
try {
    s_asyncHook = hook;
}
QMO_C_CATCH_VOID(qmoNullConv)

bool qmoCommIsInAsyncPoll(void)
try {
    return __atomic_load_n(&s_asyncDepth, __ATOMIC_SEQ_CST) > 0;
}
QMO_C_CATCH(qmoNullConv)
