/*
** Process hooks, qmoAbort and qmoExit, and the process-wide cleanup stack.
** See qmohooks.h.
**
** Hooks are read and written under the library mutex when the core is set
** up. The cleanup stack's pointer and closed flag change only by atomic
** exchange, so exactly one exit path runs the stack.
*/
#include "basictk/rtlcore/qmohooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/qmothrmutex.h"

namespace {
/* The library mutex of this copy, when it has one. */
class HookLock {
public:
    // The pointer is fetched once and kept, so the destructor unlocks the same mutex that was
    // locked here. A null mutex means running without a lock.
    HookLock() : m_mutex(qmoRtlThisCopy()->libMutex)
    {
        if (m_mutex)
            m_mutex->Lock();
    }
    ~HookLock()
    {
        if (m_mutex)
            m_mutex->Unlock();
    }
    // A copied guard would unlock the mutex a second time.
    HookLock(const HookLock &) = delete;
    HookLock &operator=(const HookLock &) = delete;

private:
    qmoThrMutex *m_mutex;
};
} // namespace

/* A hook lives in a context field; a function pointer travels through the
** registry as a data pointer. */
template <class F> static void setHook(F qmoLibCtx::*field, const char *sharedName, F hook)
{
    HookLock lock;
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    if (ctx)
        ctx->*field = hook;
    // Only the root context, or a caller without any context, publishes the hook under its shared
    // name; a hook set in another context stays private to it.
    if (!ctx || ctx == ctx->root)
        baseSharePointer(sharedName, reinterpret_cast<const void *>(hook));
}

template <class F> static F getHook(F qmoLibCtx::*field, const char *sharedName)
{
    HookLock lock;
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    // The nearest hook wins: the context's own, then its root's, then the shared pointer. Setting
    // null in a context therefore uncovers the next level instead of switching the hook off.
    if (ctx && ctx->*field)
        return ctx->*field;
    if (ctx && ctx->root->*field)
        return ctx->root->*field;
    return reinterpret_cast<F>(baseGetSharedPointer(sharedName));
}

void qmoSetAbortHook(qmoAbortHookFn hook)
try {
    setHook(&qmoLibCtx::abortHook, "ABORT_HOOK", hook);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoSetCrashHook(qmoCrashHookFn hook)
try {
    setHook(&qmoLibCtx::crashHook, "CRASH_HOOK", hook);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoSetTracebackHook(qmoTracebackHookFn hook)
try {
    setHook(&qmoLibCtx::tracebackHook, "WIN_TRACEBACK", hook);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoSetExitHook(qmoExitHookFn hook)
try {
    HookLock lock;
    // Unlike setHook, this shares the pointer only when there is no context; a root context keeps
    // its exit hook to itself.
    if (qmoLibCtx *ctx = qmoLibCtx::GetCurrent())
        ctx->exitHook = hook;
    else
        baseSharePointer("EXIT_HOOK", reinterpret_cast<const void *>(hook));
}
QMO_C_CATCH_VOID(qmoCrtConv)

qmoAbortHookFn qmoGetAbortHook(void)
try {
    return getHook(&qmoLibCtx::abortHook, "ABORT_HOOK");
}
QMO_C_CATCH(qmoCrtConv)

qmoCrashHookFn qmoGetCrashHook(void)
try {
    return getHook(&qmoLibCtx::crashHook, "CRASH_HOOK");
}
QMO_C_CATCH(qmoCrtConv)

qmoTracebackHookFn qmoGetTracebackHook(void)
try {
    return getHook(&qmoLibCtx::tracebackHook, "WIN_TRACEBACK");
}
QMO_C_CATCH(qmoCrtConv)

qmoExitHookFn qmoGetExitHook(void)
try {
    return getHook(&qmoLibCtx::exitHook, "EXIT_HOOK");
}
QMO_C_CATCH(qmoCrtConv)

void qmoCrash(const char *text)
try {
    // A crash hook that returns makes qmoCrash return as well, so callers must be ready to
    // continue.
    if (qmoCrashHookFn hook = qmoGetCrashHook()) {
        hook(text);
        return;
    }
    qmoRaiseSeriousError();
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* Stands for the non-continuable exception 0xC0000025. */
void qmoRaiseSeriousError(void)
try {
    abort();
}
QMO_C_CATCH_NORETURN

int qmoTraceback(void)
try {
    qmoTracebackHookFn hook = qmoGetTracebackHook();
    return hook ? hook() : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

void qmoAbort(const char *message, const char *sourceFile, int line)
try {
    if (qmoAbortHookFn hook = qmoGetAbortHook()) {
        // A hook result of 0 means the abort was handled and the caller carries on; any other
        // value falls through to the default path.
        if (hook(message, sourceFile, line) == 0)
            return;
    }
    if (message) {
        fprintf(stdout, "%s\n", message);
        // Flushed at once, because abort() need not write out buffered output.
        fflush(stdout);
    }
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    // If a crash hook returns, control still reaches qmoExit below.
    if (ctx && (ctx->flags & QMO_LIBCTX_NONINTERACTIVE))
        qmoCrash("Non-interactive mode - aborting");
    qmoExit(1);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- process-wide cleanup stack ---- */

static qmoCbStack *volatile exitStack = nullptr;
// Nonzero means closed: pushes are ignored and pops return null.
static volatile int32_t exitStackClosed = 1;

static void runExitStack()
{
    // Taking the pointer out first leaves null for any other exit path. The flag is closed before
    // Unwind, so a callback that pushes another one during the unwinding is ignored.
    qmoCbStack *stack = (qmoCbStack *)qmoAoSwapPtr((void *volatile *)&exitStack, nullptr);
    if (qmoAoSwap32(&exitStackClosed, 1) != 0 || !stack)
        return;
    stack->Unwind();
    delete stack;
}

void qmoExit(int status)
try {
    // Fetched before the cleanup callbacks run, so a callback that changes the hook does not
    // affect this exit.
    qmoExitHookFn hook = qmoGetExitHook();
    runExitStack();
    if (hook)
        hook(status);
    exit(status);
}
QMO_C_CATCH_NORETURN

void qmoPushCleanupCb(qmoCleanupCbFn callback, void *arg)
try {
    if (exitStackClosed || !callback)
        return;
    // Set-up comes before the guard, which reads the library mutex pointer when it is constructed.
    // The stack itself is created on the first push.
    qmoRtlCoreSetup();
    HookLock lock;
    if (!exitStack)
        exitStack = new qmoCbStack();
    if (exitStack)
        exitStack->PushCb(callback, arg);
}
QMO_C_CATCH_VOID(qmoCrtConv)

qmoCleanupCbFn qmoPopCleanupCb(void **arg)
try {
    if (exitStackClosed)
        return nullptr;
    HookLock lock;
    return exitStack ? exitStack->PopCb(arg) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- the assertion hook ---- */

/* Constant-initialised, so a report during load finds it well defined. */
static constinit std::atomic<qmoAssertHookFn> assertHook{nullptr};

void qmoSetAssertHook(qmoAssertHookFn hook) { assertHook.store(hook, std::memory_order_release); }

qmoAssertHookFn qmoGetAssertHook(void) { return assertHook.load(std::memory_order_acquire); }

void qmoReportAssertion(const char *operation, const char *format, ...)
{
    // Loaded once into a local, so another thread clearing the hook between the test and the call
    // cannot cause a call through null.
    qmoAssertHookFn hook = qmoGetAssertHook();
    if (!hook)
        return;
    va_list args;
    va_start(args, format);
    // The hook receives the va_list itself and does any formatting; with no hook set, the
    // arguments are never looked at.
    hook(operation, format, args);
    va_end(args);
}
