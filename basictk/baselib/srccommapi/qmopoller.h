/*
** Pollers: drive communication sources that nobody waits on by calling
** each one's Wait with a zero timeout.
**
** The process has one synchronous poller, made by the message transport's
** set-up. Adds and removes are queued and take effect at the next cycle,
** removals before additions, so a sink may detach its own source from a
** notification. Sources owned by the main thread are polled only on the
** main thread. A cycle holds the poll mutex throughout; the pending sets
** have their own short-held list mutex.
*/
#pragma once

#include <vector>

#include "basictk/baselib/srccommapi/qmocommsrc.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoPoller {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Poll(bool async) = 0;
    virtual ~qmoPoller() = default;
    virtual QmoErrorT OnAdd(qmoCommSource *source) = 0;
    virtual QmoErrorT OnRemove(qmoCommSource *source) = 0;

    /* Null before the set-up has run. */
    static qmoPoller *GetInstance();
};

/* Polls every 10 ms until stopped; never started by the library. */
class VYR_EXPORT qmoPollerThread : public thrThread {
public:
    qmoPollerThread() = default;
    ~qmoPollerThread() override = default;
    void Run() override;
    bool Start();
    void Stop();

private:
    volatile bool m_stop = false;
};

class VYR_EXPORT qmoSyncPoller : public qmoPoller {
public:
    qmoSyncPoller();
    void Start() override {}
    void Stop() override;
    void Poll(bool async) override;
    ~qmoSyncPoller() override;
    QmoErrorT OnAdd(qmoCommSource *source) override;
    QmoErrorT OnRemove(qmoCommSource *source) override;

    qmoPollerThread &GetThread() { return m_thread; }
    /* Inspection. */
    bool IsPolled(qmoCommSource *source);
    int PolledCount();

private:
    typedef std::vector<qmoCommSource *> SourceSet;
    void LockList(const char *sandboxName);
    void UnlockList();
    void ApplyRemovals();
    void ApplyAdditions();
    void Drop(SourceSet &set);

    qmoPollerThread m_thread;
    thrMutex m_pollMutex;
    thrMutex m_listMutex;
    SourceSet m_polled; /* ordered by trail id */
    SourceSet m_adds;
    SourceSet m_removes;
};

typedef void (*qmoCommAsyncPollHook)(void);

VYR_BEGIN_C
VYR_EXPORT void qmoCommAsyncPoll(void);
VYR_EXPORT void qmoCommSetAsyncPollHook(qmoCommAsyncPollHook hook);
VYR_EXPORT bool qmoCommIsInAsyncPoll(void);
VYR_END_C

/* The hidden window's timer action: the asynchronous poll unless a recorded
** trail replays; true when it polled. Installed at load. */
bool qmoCommAuxWndTick();

/* The set-up's poller. */
void qmoPollerCreateInstance();
