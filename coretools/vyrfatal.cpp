/*
** Fatal-error hooks (see vyrfatal.h).
*/
#include "coretools/vyrfatal.h"

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrexit.h"
#include "coretools/vyrtrace.h"

// The toolkit hooks are set regardless; only the process-wide filter depends on the environment.
// Any non-null lookup of the variable keeps the filter out, since its value is not read.
void ct_install_fatal_handlers(void)
try {
    qmoSetAbortHook(ct_abort_hook);
    qmoSetCrashHook(ct_crash_hook);
    thrSetUnhandledExceptionHandler(ct_thread_unhandled);
    // With ALLOW_MS_DEBUG the system's own handling stays in force.
    if (!qmo_getenv("ALLOW_MS_DEBUG"))
        SetUnhandledExceptionFilter(ct_top_level_filter);
}
QMO_C_CATCH_VOID(qmoNullConv)

int ct_abort_hook(const char *message, const char *sourceFile, int line)
try {
    // Either pointer may be null and must not reach a %s, hence four cases. The line number is
    // printed only beside a file name, and with both null the report carries no format at all.
    if (sourceFile && message)
        dbg_err_crash("qmoAbort", " Warning in file %s, line %d :%s\n", sourceFile, line, message);
    else if (sourceFile)
        dbg_err_crash("qmoAbort", " Warning in file %s, line %d\n", sourceFile, line);
    else if (message)
        dbg_err_crash("qmoAbort", " Warning %s\n", message);
    else
        dbg_err_crash("qmoAbort", nullptr);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

void ct_crash_hook(const char *)
try {
    dbg_raise_error();
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_thread_unhandled(const char *)
try {
    // The trace comes before the exit because the exit ends the process.
    trace_printf("ThreadOnhandledException called, exit with cleanup\n");
    vyr_exit(3);
}
QMO_C_CATCH_VOID(qmoNullConv)

LONG ct_top_level_filter(EXCEPTION_POINTERS *)
try {
    trace_printf("PANIC: global exception handler called, just exiting\n");
    vyr_exit_abnormal();
    // To the platform this value means the exception was handled, so the process terminates
    // without passing it on.
    return EXCEPTION_EXECUTE_HANDLER;
}
QMO_C_CATCH(qmoNullConv)
