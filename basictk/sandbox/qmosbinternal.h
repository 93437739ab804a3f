/*
** What the sandbox's own sources share: the decision, the interceptors'
** shared routines (prefix sbi) and the trace lines.
*/
#pragma once

#include <cstdio>

class qmoLibCtx;
class qmoThrEnv;
struct qmoDispatchOps;

/* Whether the sandbox is on for a copy with this library context: the first
** copy reads (and then clears) VYR_SANDBOX, later copies follow its mark. */
bool qmoSbDecide(qmoLibCtx *ctx, const char *instance);

/* The "rtlcore" set-up notification: hands the interceptors to the
** run-time core and sets the result byte that user points at. */
void sbiOnRtlCoreSetup(const char *name, void *data, void *extra, void *user);
/* The interceptor table (the entries this build intercepts). */
void sbiInstallOps(qmoDispatchOps *ops);
/* The sandbox's versions of the process primitives. */
void sbiInstallProcessHooks();
/* A thread's end: closes and frees its controller and marks its context
** finished; the argument is the thread context or null (the caller's). */
void sbiOnThreadExit(void *env);
/* The registry's "soft_sync": replays a soft synchronisation that ran
** inside an asynchronous callback. */
void sbiSoftSyncCallback(void);
/* The registry's "ipcAsyncPoll": the message transport's asynchronous poll,
** when the transport has set it. */
void sbiAsyncPollCallback(void);

/* One trace line to standard error, the thread id first ("%d: "). */
void qmoSbTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* The same without the thread id (a line's continuation). */
void qmoSbTraceMore(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Runs fn with the thread's bypass count at 0, restoring it after. */
void qmoSbCallUnbypassed(qmoThrEnv *env, void (*fn)(void));

/* Raises the calling thread's bypass count for a scope. */
class qmoSbBypassScope {
public:
    qmoSbBypassScope();
    ~qmoSbBypassScope();

private:
    qmoThrEnv *m_env;
};
