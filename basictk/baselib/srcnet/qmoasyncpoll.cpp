/*
** The asynchronous poller. See qmoasyncpoll.h.
*/
#include "basictk/baselib/srcnet/qmoasyncpoll.h"

#include "basictk/baselib/srcnet/qmobrowserstream.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/rtlcore/qmocbarrier.h"

int AsyncPollerThread::Start(qmoAsyncDispatchFn dispatch)
{
    /* Starting a thread with threading off would end the host; the poller
    ** is simply not started then. */
    if (!thrThreadingOn())
        return 0;
    int32_t users = ++m_users;
    if (users != 1)
        return users;
    int32_t starts = ++m_starts;
    if (starts != 1)
        return starts;
    m_dispatch = dispatch;
    if (thrThread::Start(THR_MODE_JOINABLE, 0))
        return 1;
    /* No thread: the next Start must try again rather than count on it. */
    --m_starts;
    --m_users;
    return 0;
}

void AsyncPollerThread::Stop() { --m_users; }

void AsyncPollerThread::Run()
{
    /* The platform has no waitable timers: a 10 ms sleep is the one-shot
    ** relative timer the loop arms and waits for each round. */
    for (;;) {
        thrSleepMs(10);
        if (qmoAsyncDispatchFn dispatch = m_dispatch.load())
            dispatch(qmoAsyncPollOnMainThread, nullptr);
        if (m_users.load() > 0)
            continue;
        if (--m_starts > 0)
            continue;
        break;
    }
}

AsyncPollerThread &AsyncPollerThread::GetInstance()
{
    /* Never destroyed: the thread may still run while the process exits. */
    static AsyncPollerThread *instance = new AsyncPollerThread;
    return *instance;
}

int qmoAsyncPollerStart(qmoAsyncDispatchFn dispatch)
try {
    AsyncPollerThread &poller = AsyncPollerThread::GetInstance();
    if (!dispatch) {
        poller.Stop();
        return 0;
    }
    return poller.Start(dispatch);
}
QMO_C_CATCH(qmoNullConv)

void *qmoAsyncPollOnMainThread(void *)
try {
    if (!thrIsInMainThread())
        return nullptr;
    qmoBrowserPollFn poll = qmoHTTPBrowserGetPoll();
    return poll ? poll() : nullptr;
}
QMO_C_CATCH(qmoNullConv)
