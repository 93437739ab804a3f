/*
** Clocks, delays, sleeps, the timing trace and the random generator.
**
** The random generator is the core's own, in the form of the Windows
** runtime's (state * 214013 + 2531011, 15 bits out per step), so the host's
** rand state is never touched and the results keep their bit pattern.
*/
#include "coretools/vyrclock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"

namespace {

// Reads the system clocks and builds stopwatches, delays, a trace of elapsed times and a random
// generator on them. Stopwatch, trace and random seed take their time from vyr_gettimeofday, while
// elapsed_clock pairs the runtime's seconds with the monotonic clock, both counted from its first
// call. The trace prints nothing until vyr_timing_init has found its environment variable, and its
// printing calls share one reference time that moves forward as they report.
int64_t clockBase = -1;     /* seconds of the first elapsed_clock call */
int64_t clockBaseMono = -1; /* its monotonic milliseconds */

bool randomSeeded = false;
uint32_t randomState = 0;

bool timingDisplay = false;
int64_t timingRefS = 0, timingRefUs = 0;

int64_t monotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int64_t ms)
{
    // nanosleep refuses a nanosecond part of a full second or more, hence the split: 1500 ms
    // becomes 1 s and 500000000 ns.
    struct timespec req = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L}, rem;
    // A signal ends nanosleep early with the unslept time in rem; sleeping that remainder keeps
    // the total right. Any other error ends the wait.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

int randomStep()
{
    // The state is unsigned so that the product wraps modulo 2^32, which the generator relies on.
    randomState = randomState * 214013u + 2531011u;
    return (int)((randomState >> 16) & 0x7FFF);
}

void splitTimeval(const struct timeval &tv, int t[2])
{
    t[0] = (int)tv.tv_sec;
    t[1] = (int)tv.tv_usec;
}

void nowParts(int64_t *s, int64_t *us)
{
    int t[2];
    vyr_gettimeofday(t);
    *s = (uint32_t)t[0];
    *us = t[1];
}

} // namespace

int vyr_gettimeofday(int t[2])
try {
    t[0] = (int)(uint32_t)qmo_time(nullptr);
    SYSTEMTIME st;
    win32GetSystemTime(&st);
    t[1] = st.wMilliseconds * 1000;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_stopwatch_start(int t[2])
try {
    return vyr_gettimeofday(t);
}
QMO_C_CATCH(qmoCrtConv)

double vyr_time_seconds(void)
try {
    int t[2];
    vyr_gettimeofday(t);
    return (double)(uint32_t)t[0] + t[1] * 1e-6;
}
QMO_C_CATCH(qmoCrtConv)

void vyr_stopwatch_stop(int t[2])
try {
    int now[2];
    vyr_gettimeofday(now);
    // Unsigned subtraction keeps the difference right even when the stored seconds have passed the
    // signed 32-bit limit.
    uint32_t s = (uint32_t)now[0] - (uint32_t)t[0];
    int us = now[1] - t[1];
    // Borrows a second when the microseconds ran backwards: from 10 s 900000 to 12 s 100000 gives
    // 2 s and -800000, which becomes 1 s 200000.
    if (us < 0) {
        us += 1000000;
        s -= 1;
    }
    t[0] = (int)s;
    t[1] = us;
}
QMO_C_CATCH_VOID(qmoCrtConv)

void vyr_stopwatch_print(const int t[2], const char *label)
try {
    vyr_printf("elapsed time for %s was %d seconds, %d microseconds\n", label, t[0], t[1]);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void vyr_stopwatch_print_fps(const int t[2], const char *label)
try {
    // The time is taken as that of one frame: 0 s and 40000 microseconds print 25.000.
    vyr_printf("frames per second for %s was %.3lf\n", label, 1.0 / (t[0] + t[1] / 1e6));
}
QMO_C_CATCH_VOID(qmoCrtConv)

int vyr_process_system_time(int t[2])
try {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    splitTimeval(ru.ru_stime, t);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_process_user_time(int t[2])
try {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    splitTimeval(ru.ru_utime, t);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int32_t elapsed_clock(vyr_clock_rec *rec)
try {
    int64_t now = qmo_time(nullptr);
    int64_t mono = monotonicMs();
    // Both bases are taken in the same call, so the two counts of the record start from one
    // moment; -1 marks them as not yet taken.
    if (clockBase == -1) {
        clockBase = now;
        clockBaseMono = mono;
    }
    // The product is formed in 64 bits and then cut to its low 32, so long runs wrap instead of
    // overflowing. It advances in steps of 1000 because the source counts whole seconds.
    int32_t elapsed = (int32_t)(uint32_t)((uint64_t)(now - clockBase) * 1000u);
    if (rec) {
        rec->elapsed_ms = elapsed;
        rec->process_clock = (int32_t)(uint32_t)(uint64_t)(mono - clockBaseMono);
        rec->reserved[0] = rec->reserved[1] = 0;
    }
    return elapsed;
}
QMO_C_CATCH(qmoCrtConv)

int qdl_delay(int tenths)
try {
    if (tenths < 0)
        return -1;
    if (tenths > QDL_DELAY_MAX_TENTHS) {
        if (!run_mode_is_off())
            trace_printf("qdl_delay: More than a 3 second delay requested.\n");
        tenths = QDL_DELAY_MAX_TENTHS;
    }
    // Tested after the range checks, so a negative argument still gives -1 and an excessive one is
    // still traced in these modes.
    if (run_mode_is_regression())
        return 0;
    // Five tenths give a target of 500, or of 50 in the fast run mode.
    const uint32_t wait = (uint32_t)tenths * (get_run_mode() == QDL_DELAY_FAST_RUN_MODE ? 10u : 100u);
    vyr_clock_rec rec;
    elapsed_clock(&rec);
    const uint32_t start = (uint32_t)rec.elapsed_ms + (uint32_t)rec.process_clock;
    for (;;) {
        elapsed_clock(&rec);
        if ((uint32_t)rec.elapsed_ms + (uint32_t)rec.process_clock - start >= wait)
            return 0;
        // Gives the processor away between polls instead of spinning.
        sleepMs(1);
    }
}
QMO_C_CATCH(qmoCrtConv)

int vyr_sleep_us(int us)
try {
    // Less than a full millisecond, or a negative argument, returns 1 without sleeping.
    if (us >= 1000)
        sleepMs(us / 1000);
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

int vyr_sleep(int s, int us)
try {
    if (s < 0 || us < 0 || (s == 0 && us == 0))
        return 0;
    // The cap on seconds and the 64-bit product keep the sum in range. 2 s and 1500 microseconds
    // give 2001 ms; 0 s and 300 give 0, which the next line raises to 1.
    int64_t ms = (int64_t)(s < 1000000 ? s : 1000000) * 1000 + us / 1000;
    sleepMs(ms < 1 ? 1 : ms);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_random32(void)
try {
    if (!randomSeeded) {
        int t[2];
        vyr_gettimeofday(t);
        // The largest seconds part, 99999 * 4096, is far below 2^32, so the seed is formed without
        // wrapping.
        randomState = ((uint32_t)t[0] % 100000u) * 4096u + (uint32_t)(t[1] % 100000);
        randomSeeded = true;
    }
    // The two steps stand in separate statements because their order shapes the value: the first
    // goes to bits 16 to 30, the second to bits 0 to 14.
    uint32_t high = (uint32_t)randomStep();
    uint32_t low = (uint32_t)randomStep();
    return (int)((high << 16) | low);
}
QMO_C_CATCH(qmoCrtConv)

void vyr_timing_init(void)
try {
    // Only the presence of the variable counts; its value is not looked at.
    if (!getenv("VYR_DISPLAY_TIMING"))
        return;
    timingDisplay = true;
    // The reference must be set before the first report, or that would measure from 1970.
    nowParts(&timingRefS, &timingRefUs);
    vyr_timing_print_now("\nRunning Application");
}
QMO_C_CATCH_VOID(qmoCrtConv)

void vyr_timing_reference(int set, int64_t *s, int64_t *us)
try {
    if (set) {
        timingRefS = *s;
        timingRefUs = *us;
        return;
    }
    *s = timingRefS;
    *us = timingRefUs;
    // Runs after the old reference has been handed out, since it overwrites it.
    nowParts(&timingRefS, &timingRefUs);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void vyr_timing_elapsed(int64_t *el_s, int64_t *el_us, int64_t *now_s, int64_t *now_us)
try {
    nowParts(now_s, now_us);
    *el_s = *now_s - timingRefS;
    *el_us = *now_us - timingRefUs;
    // The same borrow as in the stopwatch: a negative microsecond part takes one second.
    if (*el_us < 0) {
        *el_us += 1000000;
        *el_s -= 1;
    }
}
QMO_C_CATCH_VOID(qmoCrtConv)

void vyr_timing_print(const char *label, const char *text)
try {
    if (!timingDisplay)
        return;
    int64_t el_s, el_us, now_s, now_us;
    vyr_timing_elapsed(&el_s, &el_us, &now_s, &now_us);
    trace_printf("%27s: %3I64d.%03I64d seconds: %s\n", label, el_s, el_us / 1000, text);
    // Continues from the very reading just reported, so the time spent writing the trace counts
    // toward the next interval and none is lost between reports.
    timingRefS = now_s;
    timingRefUs = now_us;
}
QMO_C_CATCH_VOID(qmoCrtConv)

void vyr_timing_print_now(const char *label)
try {
    if (!timingDisplay)
        return;
    int64_t s, us;
    nowParts(&s, &us);
    // Microseconds are cut to hundredths: 370000 prints as 37.
    trace_printf("%s, time is %d.%02d seconds.\n", label, (int)s, (int)(us / 10000));
}
QMO_C_CATCH_VOID(qmoCrtConv)
