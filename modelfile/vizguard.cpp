/*
** The guard of structure reads. The library installs no signal handler, so
** the guard is not a signal path: decoders check every bound and, on a data
** error, end the read by raising one internal exception that the innermost
** guarded read catches and turns into 26. Unwinding runs every destructor
** on the way, and the guard state is restored by the read that catches.
**
** State: the resume point of the innermost guarded read and the number of
** reads in progress belong to the calling thread (an exception can only
** unwind its own thread); the guard-off decision, taken at the first read,
** and the handler's call counter are process-wide.
*/
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/msgformat.h"
#include "modelfile/vizstruct.h"

namespace {

/* Raised by the handler; caught only by viz_guarded_read. */
struct GuardAbort {};

constexpr int kGuardOffMode = -151;
constexpr int kReportSize = 264;

thread_local viz_guard_point *t_active = nullptr;
thread_local int t_reads = 0;
std::atomic<int> g_setup{0}; /* 0 not yet, 1 guard on, 2 guard off */
std::atomic<int> g_calls{0};
std::atomic<viz_data_error_fn> g_hook{nullptr};

bool guard_off()
{
    int s = g_setup.load(std::memory_order_acquire);
    if (s == 0) {
        s = (run_mode_is_active(kGuardOffMode) || run_mode_is_regression()) ? 2 : 1;
        int expected = 0;
        if (!g_setup.compare_exchange_strong(expected, s))
            s = expected;
    }
    return s == 2;
}

void compose(char *out, const char *name, const char *format, const char *text)
{
    int n = snprintf(out, kReportSize, "%s: ", name ? name : "");
    if (n < 0 || n >= kReportSize)
        return;
    if (!format)
        format = "%s";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(out + n, (size_t)(kReportSize - n), format, text ? text : "");
#pragma GCC diagnostic pop
}

/* Counts a read in progress for as long as it runs, however it ends. */
struct ReadCount {
    ReadCount() { ++t_reads; }
    ~ReadCount() { --t_reads; }
    ReadCount(const ReadCount &) = delete;
    ReadCount &operator=(const ReadCount &) = delete;
};

} // namespace

int viz_readstruct_signal_setup(viz_guard_point **saved, viz_guard_point *point)
{
    if (!saved || !point)
        return VIZ_GUARD_OFF;
    if (point->resumed) {
        /* Back after a data error: the enclosing read's point is active again. */
        dbg_info("viz_readstruct_signal_setup", "removing viz handlers");
        t_active = *saved;
        if (*saved)
            dbg_info("viz_readstruct_signal_setup", "restoring viz handlers");
        return VIZ_DATA_ERROR;
    }
    *saved = t_active;
    if (guard_off())
        return VIZ_GUARD_OFF;
    t_active = point;
    return 0;
}

void viz_readstruct_cleanup(viz_guard_point *saved)
{
    if (g_setup.load(std::memory_order_acquire) == 2)
        return;
    t_active = saved;
}

void viz_readstruct_signal_handler(const char *name, const char *text)
{
    g_calls.fetch_add(1, std::memory_order_relaxed);
    if (!run_mode_is_off() && dbg_reporters_enabled()) {
        dbg_info("viz_readstruct_signal_handler", "calling dbg_err_crash()");
        dbg_err_crash(name ? name : "viz_readstruct_signal_handler", "%s", text ? text : "");
    }
    if (t_active)
        dbg_info("viz_readstruct_signal_handler", "jumping to handler");
    else
        dbg_info("viz_readstruct_signal_handler", "should never get here");
    /* With the guard off a read in progress still ends here rather than
    ** reading on through corrupt data. */
    if (t_reads > 0)
        throw GuardAbort{};
}

int viz_readstruct_crash_wrapper(const char *name, const char *text)
{
    viz_readstruct_signal_handler(name, text);
    return 0;
}

int viz_readstruct_handler_calls(void) { return g_calls.load(std::memory_order_relaxed); }

viz_data_error_fn viz_set_data_error_hook(viz_data_error_fn hook) { return g_hook.exchange(hook); }

void viz_report_data_error(int from_reader, const char *name, const char *format, const char *text)
{
    char message[kReportSize];
    compose(message, name, format, text);
    if (viz_data_error_fn hook = g_hook.load()) {
        msg_display_by_key("dummy_message", message);
        hook(1);
        return;
    }
    if (from_reader) {
        viz_readstruct_crash_wrapper(name, message);
        return;
    }
    dbg_err_crash(name ? name : "viz_report_data_error", "%s", message);
}

int viz_read_data_error(VIZ_FILE *file, const char *name, const char *format, const char *text)
{
    viz_report_data_error(1, name, format, text);
    /* Reported through the hook: the read ends all the same, for nothing
    ** after a failed bound check may run on. */
    if (t_reads > 0)
        throw GuardAbort{};
    if (viz_is_valid(file) && file->status == 0)
        file->status = VIZ_DATA_ERROR;
    return VIZ_DATA_ERROR;
}

int viz_guarded_read(int (*body)(void *), void *arg)
{
    viz_guard_point point{};
    viz_guard_point *saved = nullptr;
    const int guard = viz_readstruct_signal_setup(&saved, &point);
    int rc;
    try {
        ReadCount counting;
        rc = body(arg);
    } catch (const GuardAbort &) {
        if (guard != 0)
            return VIZ_DATA_ERROR;
        point.resumed = 1;
        return viz_readstruct_signal_setup(&saved, &point);
    }
    if (guard == 0)
        viz_readstruct_cleanup(saved);
    return rc;
}
