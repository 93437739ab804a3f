/*
** The asynchronous poller: a thread-library thread that wakes every 10 ms
** and hands qmoAsyncPollOnMainThread to a dispatcher the host supplies,
** which is expected to run it on the host's main thread. Hosts that drive
** the toolkit's network and message traffic from their own event loop use
** it instead of toolkit threads.
**
** Two atomic counters decide its life: users (Start adds one, Stop takes
** one) and starts. The first user starts the thread; the loop goes on while
** there are users, and when none are left uses up its start count before it
** ends, so a Start that came while the loop ran keeps it going. Starting
** needs the thread library's threading switch, which nothing in the library
** turns on: without it Start answers 0 and changes no count.
*/
#pragma once

#include <atomic>
#include <cstdint>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "platform/vyrexport.h"

typedef void *(*qmoAsyncPollFn)(void *arg);
/* Runs fn(arg), on the host's main thread. */
typedef void (*qmoAsyncDispatchFn)(qmoAsyncPollFn fn, void *arg);

class VYR_EXPORT AsyncPollerThread : public thrThread {
public:
    AsyncPollerThread() : thrThread(false) {}

    /* 0 with threading off; else the new user count when it is not 1, else
    ** the new start count when that is not 1, else 1 when the thread
    ** started and 0 when it did not (the counts then as before). */
    int Start(qmoAsyncDispatchFn dispatch);
    void Stop();
    void Run() override;

    int32_t GetUsers() const { return m_users.load(); }
    int32_t GetStarts() const { return m_starts.load(); }

    /* The process-wide poller. */
    static AsyncPollerThread &GetInstance();

private:
    std::atomic<int32_t> m_users{0};
    std::atomic<int32_t> m_starts{0};
    std::atomic<qmoAsyncDispatchFn> m_dispatch{nullptr};
};

VYR_BEGIN_C
/* A null dispatcher stops (one user less); any other starts. */
VYR_EXPORT int qmoAsyncPollerStart(qmoAsyncDispatchFn dispatch);
/* In the main thread the browser poll hook's result (null without one);
** elsewhere null. */
VYR_EXPORT void *qmoAsyncPollOnMainThread(void *arg);
VYR_END_C
