/*
 * Prints an error report as one line on stderr, dropping it while reporting is off or while
 * another report, from this thread or another, is being written.
 */
#include "coretools/vyrdbgerr.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> g_enabled{0};   /* the reporters' enable word */
std::atomic<int> g_reporting{0}; /* set while a report is written */
} // namespace

int dbg_reporters_enabled(void) { return g_enabled.load(std::memory_order_relaxed); }

int dbg_err_crash_valist(const char *name, const char *format, va_list args)
{
    // exchange hands back the old flag, so one caller at a time passes; a silent call leaves it
    // untouched.
    if (!g_enabled.load(std::memory_order_relaxed) || g_reporting.exchange(1))
        return 0;
    char text[260];
    vsnprintf(text, sizeof text, format ? format : "", args);
    fprintf(stderr, "%s:  %s\n", name ? name : "", text);
    g_reporting.store(0);
    return 1;
}

int dbg_err_crash(const char *name, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int rc = dbg_err_crash_valist(name, format, args);
    va_end(args);
    return rc;
}
