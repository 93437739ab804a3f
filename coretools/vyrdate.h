/*
** Dates and times of the core: the ptime record (local or universal) with
** conversion, comparison and differences; the compact date record and its
** text form; English month names; ctime-based texts; stored date formats
** and formatting by percent tokens.
**
** Conversions go through the runtime (mktime, localtime_r, gmtime_r) in the
** process's time zone (TZ). Process-wide state, unlocked: the daylight-flag
** and zone-offset caches, the clock offset, the stored formats, and the
** static records of ptime_now and its twins.
*/
#pragma once

#include <cstdint>
#include <ctime>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

/* The first six fields are those of the runtime's broken-down time. */
struct ptime {
    int32_t tm_sec;
    int32_t tm_min;
    int32_t tm_hour;
    int32_t tm_mday;
    int32_t tm_mon;  /* 0-11 */
    int32_t tm_year; /* since 1900 */
    int32_t tm_is_local;
};

/* A date as stored: one signed byte per field from seconds to the daylight
** flag, then the years since 1900 and the zone offset in minutes (9999 when
** none is known, which is always so for records made here). */
struct vyr_compact_date {
    int8_t sec;
    int8_t min;
    int8_t hour;
    int8_t mday;
    int8_t mon;
    int8_t isdst;
    int16_t year;
    int16_t zone;
};

/* The runtime's breakdown (gmtime_r, localtime_r). */
typedef struct tm *(*ptime_breakdown_fn)(const time_t *value, struct tm *out);

enum { VYR_ZONE_NONE = 9999, VYR_DATE_FORMAT_MAX = 80, VYR_CTIME_SIZE = 27 };

VYR_BEGIN_C

/* ---- ptime ---- */

/* The clock plus the clock offset broken down by conversion into out (a
** static record when null); null when that time is 0 or negative. */
VYR_EXPORT ptime *ptime_now(ptime *out, ptime_breakdown_fn conversion, int is_local);
VYR_EXPORT ptime *ptime_now_utc(ptime *out);
VYR_EXPORT ptime *ptime_now_local(ptime *out);
VYR_EXPORT void vyr_set_time_offset(int64_t seconds);
/* The universal record of a time value; nothing for a null out. */
VYR_EXPORT void ptime_from_time(ptime *out, int64_t value);
VYR_EXPORT int ptime_copy(const ptime *src, ptime *dst);
/* Seconds since 1970; -1 for null. */
VYR_EXPORT int64_t ptime_to_seconds(const ptime *t);
/* 1, or 0 for a null argument or a time before 1970. */
VYR_EXPORT int ptime_to_utc(const ptime *t, ptime *out);
VYR_EXPORT int ptime_to_local(const ptime *t, ptime *out);
/* Time values of a full broken-down time read as universal or local time;
** the record's daylight flag is updated; -1 when the runtime fails. */
VYR_EXPORT int64_t ptime_utc_to_time(struct tm *t);
VYR_EXPORT int64_t ptime_local_to_time(struct tm *t);
/* The first difference a minus b from years down to seconds, 0 when equal. */
VYR_EXPORT int ptime_compare(const ptime *a, const ptime *b);
/* Seconds a minus b, low 32 bits; 0 when either is null. */
VYR_EXPORT int32_t ptime_difference(const ptime *a, const ptime *b);

/* ---- calendar ---- */

/* Seconds since 1970 of a universal broken-down time; 0 before 1970. */
VYR_EXPORT int64_t vyr_tm_to_utc_seconds(const struct tm *t);
/* Days before the date in its year; month 0-11, year in full. */
VYR_EXPORT int vyr_day_of_year(int year, int month, int day);

/* ---- compact dates ---- */

/* From *t when given and non-zero, else now, stored back into *t. 1, or 0
** for a null out, a zero time or a failed conversion. */
VYR_EXPORT int vyr_local_date_compact(vyr_compact_date *out, int64_t *t);
VYR_EXPORT int vyr_compact_from_tm(const struct tm *t, vyr_compact_date *out);
VYR_EXPORT int vyr_compact_to_tm(const vyr_compact_date *d, struct tm *out);
/* Seconds since 1970 (low 32 bits), the zone offset added when known. */
VYR_EXPORT int32_t vyr_date_compact_to_seconds(const vyr_compact_date *d);
/* "5-Dec-126 17:04:09": day, month, years since 1900, time. 0. */
VYR_EXPORT int vyr_compact_to_text(const vyr_compact_date *d, char *out);
/* Reads what vyr_compact_to_text writes, the year field of up to three
** digits; 1, or 0 unless all six fields and the month were read. */
VYR_EXPORT int vyr_compact_from_text(const char *text, vyr_compact_date *out);

/* ---- calendar text ---- */

/* "JANUARY".."DECEMBER", "JAN".."DEC"; "???" outside 1 to 12. */
VYR_EXPORT const char *vyr_month_name(int m);
VYR_EXPORT const char *vyr_month_abbr(int m);
/* 1 to 12, or 0; upper-cases s in place. */
VYR_EXPORT int vyr_month_from_name(char *s);
/* The runtime's ctime text of now (VYR_CTIME_SIZE bytes), a blank first day
** digit turned into 0. */
VYR_EXPORT void vyr_ctime_now(char *dst);
/* 0; null outputs are skipped. */
VYR_EXPORT int vyr_today(int *year, int *month, int *day);
/* " 5-Dec-26 17:04:09" */
VYR_EXPORT void vyr_ctime_short(wchar16 *dst);
/* "20261205.170409" */
VYR_EXPORT void vyr_timestamp(wchar16 *dst);

/* ---- date formats ---- */

/* Store at most VYR_DATE_FORMAT_MAX characters; 0. */
VYR_EXPORT int vyr_set_date_format(int ignored, const wchar16 *fmt);
VYR_EXPORT int vyr_set_date_time_format(int ignored, const wchar16 *fmt);
/* The stored format or the default into out (VYR_DATE_FORMAT_MAX + 1); 0. */
VYR_EXPORT int vyr_get_date_format(wchar16 *out);
VYR_EXPORT int vyr_get_date_time_format(wchar16 *out);
VYR_EXPORT const wchar16 *vyr_date_format(void);
VYR_EXPORT const wchar16 *vyr_date_time_format(void);
/* The date (month 1-12) by the tokens of fmt into out, at most size units
** with the terminator; 1, or 0 for a null format. */
VYR_EXPORT int vyr_format_date_time(const wchar16 *fmt, int year, int month, int day, int with_time, int hour,
                                    int minute, int second, wchar16 *out, int size);
VYR_EXPORT int vyr_format_date(const wchar16 *fmt, int year, int month, int day, wchar16 *out, int size);

VYR_END_C
