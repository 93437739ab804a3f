/*
** Process hooks and the fatal paths that use them.
**
** The abort, crash and traceback hooks are kept in this copy's library
** context; the root's are also published as shared pointers, so every copy
** finds them. A hook set before the run-time core is set up is kept in the
** shared-pointer registry alone (the exit hook under "EXIT_HOOK"), and the
** getters fall back to it. Every fatal condition of the toolkit ends in
** qmoAbort. The assertion hook is one word for the whole process.
*/
#pragma once

#include <cstdarg>

#include "basictk/rtlcore/qmocbstack.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

VYR_EXPORT void qmoSetAbortHook(qmoAbortHookFn hook);
VYR_EXPORT void qmoSetCrashHook(qmoCrashHookFn hook);
VYR_EXPORT void qmoSetTracebackHook(qmoTracebackHookFn hook);
VYR_EXPORT void qmoSetExitHook(qmoExitHookFn hook);
/* This copy's hook, else the root's, else the shared one; null when none. */
VYR_EXPORT qmoAbortHookFn qmoGetAbortHook(void);
VYR_EXPORT qmoCrashHookFn qmoGetCrashHook(void);
VYR_EXPORT qmoTracebackHookFn qmoGetTracebackHook(void);
VYR_EXPORT qmoExitHookFn qmoGetExitHook(void);

/* Calls the crash hook; without one the process aborts. */
VYR_EXPORT void qmoCrash(const char *text);
/* The serious-internal-error stop: ends the process abnormally, no hook. */
VYR_EXPORT __attribute__((noreturn)) void qmoRaiseSeriousError(void);
/* The traceback hook's result; 0 without one. */
VYR_EXPORT int qmoTraceback(void);

/* The abort hook may cancel the abort by returning 0; qmoAbort then returns.
** Otherwise the message goes to standard output and the process ends: through
** the crash hook (or an abort) when non-interactive, else qmoExit(1). The
** source file and line reach only the abort hook. */
VYR_EXPORT void qmoAbort(const char *message, const char *sourceFile, int line);
/* Runs the process-wide cleanup stack and the exit hook, then exit(status). */
VYR_EXPORT __attribute__((noreturn)) void qmoExit(int status);

/* The process-wide cleanup stack. It is closed from load on and nothing opens
** it: pushes are ignored, pops give null and the exit path runs nothing. */
VYR_EXPORT void qmoPushCleanupCb(qmoCleanupCbFn callback, void *arg);
VYR_EXPORT qmoCleanupCbFn qmoPopCleanupCb(void **arg);

VYR_END_C

/* A broken precondition of the core's containers goes to the assertion hook
** and the caller goes on. The core services install their reporter from
** their load row; with no hook installed nothing is reported. */
typedef void (*qmoAssertHookFn)(const char *operation, const char *format, va_list args);
void qmoSetAssertHook(qmoAssertHookFn hook);
qmoAssertHookFn qmoGetAssertHook(void);
void qmoReportAssertion(const char *operation, const char *format, ...) __attribute__((format(printf, 2, 3)));
