/*
 * Sends formatted text to the redirect file, to a debugger when one is reported present, or to the
 * stream itself, and writes levelled error reports to a separate log. The variadic functions only
 * wrap va_list ones, so the destination is chosen in trace_vprintf and trace_vfprintf, and the
 * report rules sit in err_report_leveled. Settings, file names and open handles are file-wide
 * state; only reports take writerMutex. Redirect names have to be set before the first redirected
 * write, because the file opened then is kept.
 */
#include "coretools/vyrtrace.h"

#include <cstring>

#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_streams.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrpfaprint.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfasyscall.h"
#include "platform/platwin32x.h"

namespace {

enum { NAME_SIZE = 260, DEBUGGER_BUFFER = 4096, MESSAGE_SIZE = 1000 };

// One flag serves both streams: naming either file redirects standard error as well as the default
// trace output.
int redirect = 0;
char stdoutName[NAME_SIZE] = "std.out";
char stderrName[NAME_SIZE] = "std.err";
FILE *stdoutFile = nullptr;
FILE *stderrFile = nullptr;
char debuggerBuffer[DEBUGGER_BUFFER];

char logName[NAME_SIZE] = "";
// Starts at 0, so reports are not written until err_set_output turns them on; the crash decision
// for fatal reports does not depend on it.
int outputSwitch = 0;
int fatalCrash = 0;
err_fatal_callback_fn fatalCallback = nullptr;
int reentered = 0;
int firstOpen = 1;
thrMutex *writerMutex = nullptr;

void copyName(char *dst, const char *src)
{
    // strncpy adds no terminator when the source fills the count, so the last byte is set by hand;
    // a name of 300 characters keeps its first 259.
    strncpy(dst, src, NAME_SIZE - 1);
    dst[NAME_SIZE - 1] = 0;
}

bool isStderr(FILE *stream) { return stream == stderr || stream == qmoStderrGet(); }

/* The redirect file, opened on first use and kept open; null (retried next
** time) when it cannot be opened. */
FILE *redirectFile(FILE **file, const char *name)
{
    // An open handle wins over the name, so a new name given after the first redirected write has
    // no effect.
    if (!*file)
        *file = pfa_announce_fopen(name, "w");
    return *file;
}

int writeTo(FILE *stream, const char *format, va_list args)
{
    int n = qmo_vfprintf(stream, format, args);
    qmo_fflush(stream);
    return n;
}

int toDebugger(const char *format, va_list args)
{
    int n = qmo_vsnprintf(debuggerBuffer, sizeof debuggerBuffer, format, args);
    qmoWin32OutputDebugString(debuggerBuffer);
    return n;
}

thrMutex *lockWriter()
{
    thrMutex *m = dbg_lazy_recursive_mutex(&writerMutex);
    if (m)
        thrMutex_Lock(m);
    return m;
}

} // namespace

extern "C" {

int trace_vprintf(const char *format, va_list args)
try {
    if (redirect) {
        FILE *f = redirectFile(&stdoutFile, stdoutName);
        return f ? writeTo(f, format, args) : -1;
    }
    if (IsDebuggerPresent())
        return toDebugger(format, args);
    return writeTo(qmoStdoutGet(), format, args);
}
QMO_C_CATCH(qmoCrtConv)

int trace_printf(const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int n = trace_vprintf(format, ap);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int trace_vfprintf(FILE *stream, const char *format, va_list args)
try {
    // Other streams pass by both the redirect and the debugger and are written directly.
    if (isStderr(stream)) {
        if (redirect) {
            FILE *f = redirectFile(&stderrFile, stderrName);
            return f ? writeTo(f, format, args) : -1;
        }
        if (IsDebuggerPresent())
            return toDebugger(format, args);
    }
    return writeTo(stream, format, args);
}
QMO_C_CATCH(qmoCrtConv)

int trace_fprintf(FILE *stream, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int n = trace_vfprintf(stream, format, ap);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

void trace_set_stdout_file(const char *name)
try {
    redirect = 1;
    if (name)
        copyName(stdoutName, name);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void trace_set_stderr_file(const char *name)
try {
    redirect = 1;
    if (name)
        copyName(stderrName, name);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int trace_set_redirect(int flag)
try {
    // Clearing the flag leaves the files open; setting it again goes on in the same handles
    // without truncating them.
    redirect = flag;
    return flag;
}
QMO_C_CATCH(qmoCrtConv)

int trace_print_named(const char *name, const char *message)
try {
    return trace_printf("%s:  %s\n", name, message);
}
QMO_C_CATCH(qmoCrtConv)

const char *err_level_banner(int level)
try {
    // The result is itself a format: level 1 takes a letter and then the name, the others the name
    // alone, and callers must pass arguments to match. Levels other than 0 and 1 get the fatal
    // banner.
    switch (level) {
    case 0: return "\n*** INFO MESSAGE from %s : ***\n\t";
    case 1: return "\n*** %c-LEVEL ERROR in %s : ***\n\t";
    default: return "\n*** FATAL ERROR in %s : ***\n\t";
    }
}
QMO_C_CATCH(qmoCrtConv)

namespace {

/* The report into the error log (truncated by the first report, appended
** to by later ones), or into the standard-error record when there is no
** log or it cannot be opened. */
void writeReport(int level, const char *name, int letter, const char *format, va_list args)
{
    pfa_file *log = logName[0] ? pfa_fopen_by_name_ver(logName, firstOpen ? "w" : "a", 0) : nullptr;
    const char *banner = err_level_banner(level);
    if (level == 1)
        vyr_pfa_printf(log, banner, letter, name ? name : "");
    else
        vyr_pfa_printf(log, banner, name ? name : "");
    char message[MESSAGE_SIZE];
    // A message that fails to format becomes empty, so the banner still gets its line end.
    if (!vyr_vsprintf_stream(message, MESSAGE_SIZE, format ? format : "", args))
        message[0] = 0;
    vyr_pfa_printf(log, "%s\n", message);
    if (log) {
        pfa_dispose(&log);
        // Cleared only after a log was really opened, so a failed first open leaves the truncating
        // to a later report.
        firstOpen = 0;
    }
}

} // namespace

void err_report_leveled(int level, const char *name, int letter, const char *format, va_list args)
try {
    // Tested before locking, because the mutex is recursive and would let a nested report of the
    // same thread through.
    if (reentered)
        return;
    thrMutex *m = lockWriter();
    reentered = 1;
    // The callback is asked only at level 2 with fatalCrash set, and its return of 0 calls the
    // crash off. It runs with reentered set, so reports it raises are dropped.
    bool crash = level == 2 && fatalCrash && (!fatalCallback || fatalCallback(name) != 0);
    if (outputSwitch)
        writeReport(level, name, letter, format, args);
    reentered = 0;
    if (m)
        thrMutex_Unlock(m);
    // Raised last, when the report has been written and the mutex released.
    if (crash)
        dbg_raise_error();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void err_info(const char *name, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    err_report_leveled(0, name, ' ', format, ap);
    va_end(ap);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void err_level(const char *name, int letter, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    err_report_leveled(1, name, letter, format, ap);
    va_end(ap);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void err_fatal(const char *name, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    err_report_leveled(2, name, ' ', format, ap);
    va_end(ap);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void err_set_log_file(const char *name)
try {
    // A null name clears the log. firstOpen stays as it is, so a log named after an earlier one
    // was written is appended to, not truncated.
    copyName(logName, name ? name : "");
}
QMO_C_CATCH_VOID(qmoCrtConv)

err_fatal_callback_fn err_set_fatal_callback(err_fatal_callback_fn fn)
try {
    err_fatal_callback_fn old = fatalCallback;
    fatalCallback = fn;
    return old;
}
QMO_C_CATCH(qmoCrtConv)

int err_set_output(int flag)
try {
    int old = outputSwitch;
    outputSwitch = flag;
    return old;
}
QMO_C_CATCH(qmoCrtConv)

int err_set_fatal_crash(int flag)
try {
    int old = fatalCrash;
    fatalCrash = flag;
    return old;
}
QMO_C_CATCH(qmoCrtConv)

int sprint_int_array(char *buffer, const char *prefix, const int *values, int count)
try {
    strcpy(buffer, prefix ? prefix : "");
    strcat(buffer, "[");
    for (int i = 0; i < count; i++)
        strcat(buffer, vyr_sprintf(nullptr, "%s%d", i ? ", " : "", values[i]));
    strcat(buffer, "]");
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_fprintf(FILE *stream, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    const char *text = vyr_vsprintf(nullptr, format, ap);
    va_end(ap);
    if (!text)
        return 0;
    // The text is already formatted, so it is passed as an argument; used as the format, a percent
    // sign in it would be read as a conversion.
    if (trace_fprintf(stream ? stream : qmoStderrGet(), "%s", text) < 0)
        return 0;
    return (int)strlen(text);
}
QMO_C_CATCH(qmoCrtZeroConv)

} // extern "C"
