/*
** The core's clocks: the time of day with sub-second resolution, stopwatch
** helpers, process processor times, the elapsed clock, delays and sleeps, a
** timing trace switched on from the environment, and a clock-seeded 32-bit
** random number.
**
** Times of day are {seconds since 1970 (32-bit), microseconds}: callers keep
** them in int t[2], so they wrap in 2038; differences are taken in unsigned
** arithmetic. All state is process-wide and unlocked.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

/* {elapsed milliseconds since the first clock call (low 32 bits), process
** clock in wall milliseconds since that call, 0, 0}. */
struct vyr_clock_rec {
    int32_t elapsed_ms;
    int32_t process_clock;
    int32_t reserved[2];
};

enum { QDL_DELAY_MAX_TENTHS = 30, QDL_DELAY_FAST_RUN_MODE = 73 };

VYR_BEGIN_C

/* ---- time of day and stopwatch ---- */

/* Seconds from the runtime's time, microseconds from the system time's
** milliseconds (two separate readings); 0. */
VYR_EXPORT int vyr_gettimeofday(int t[2]);
VYR_EXPORT int vyr_stopwatch_start(int t[2]);
VYR_EXPORT double vyr_time_seconds(void);
/* Replaces a start time by the time elapsed since. */
VYR_EXPORT void vyr_stopwatch_stop(int t[2]);
VYR_EXPORT void vyr_stopwatch_print(const int t[2], const char *label);
VYR_EXPORT void vyr_stopwatch_print_fps(const int t[2], const char *label);
/* Kernel-mode and user-mode processor time of the process; 0. */
VYR_EXPORT int vyr_process_system_time(int t[2]);
VYR_EXPORT int vyr_process_user_time(int t[2]);

/* ---- elapsed clock, delays and sleeps ---- */

/* Fills the record; the elapsed milliseconds (0 on the first call). */
VYR_EXPORT int32_t elapsed_clock(vyr_clock_rec *rec);
/* Waits tenths of a second (at most 30) by polling the elapsed clock; at
** once in the regression run modes, a hundredth per tenth in run mode 73.
** 0, or -1 for a negative argument. */
VYR_EXPORT int qdl_delay(int tenths);
/* 1 after sleeping us / 1000 milliseconds. */
VYR_EXPORT int vyr_sleep_us(int us);
/* 1 after sleeping min(s, 1000000) seconds and us / 1000 milliseconds, at
** least one millisecond; 0 without sleeping for a negative argument or
** both zero. */
VYR_EXPORT int vyr_sleep(int s, int us);

/* ---- random numbers ---- */

/* 32 random bits; the generator is seeded from the time of day on the first
** call. */
VYR_EXPORT int vyr_random32(void);

/* ---- timing trace (VYR_DISPLAY_TIMING) ---- */

VYR_EXPORT void vyr_timing_init(void);
/* With set the reference becomes (*s, *us); else the old one comes back
** through s and us and the reference restarts at now. */
VYR_EXPORT void vyr_timing_reference(int set, int64_t *s, int64_t *us);
VYR_EXPORT void vyr_timing_elapsed(int64_t *el_s, int64_t *el_us, int64_t *now_s, int64_t *now_us);
VYR_EXPORT void vyr_timing_print(const char *label, const char *text);
VYR_EXPORT void vyr_timing_print_now(const char *label);

VYR_END_C
