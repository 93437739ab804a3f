/*
** The system clock in Win32 form, and the network time-of-day query.
**
** FILETIME counts 100-nanosecond intervals since 1601-01-01 UTC; SYSTEMTIME
** is the broken-down UTC time with milliseconds. Both read CLOCK_REALTIME.
** NetRemoteTOD answers for the local machine only: a remote server has no
** meaning here and fails with ERROR_NOT_SUPPORTED.
*/
#pragma once

#include <ctime>

#include "platform/wintypes.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef FILETIME *LPFILETIME;
typedef FILETIME *PFILETIME;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; /* 0 = Sunday */
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME *LPSYSTEMTIME;

void GetSystemTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);

/* Seconds between 1601-01-01 and 1970-01-01. */
constexpr int64_t PLAT_FILETIME_UNIX_EPOCH_SECONDS = 11644473600LL;

/* A POSIX time as FILETIME; times before 1601 give 0. */
FILETIME platFileTimeFromTimespec(const struct timespec &ts);

typedef DWORD NET_API_STATUS;
enum : NET_API_STATUS { NERR_Success = 0 };
typedef BYTE *LPBYTE;

/* The record NetRemoteTOD returns (48 bytes). Times are UTC. */
struct TIME_OF_DAY_INFO {
    DWORD tod_elapsedt; /* seconds since 1970-01-01 */
    DWORD tod_msecs;    /* milliseconds since an arbitrary start (boot) */
    DWORD tod_hours;
    DWORD tod_mins;
    DWORD tod_secs;
    DWORD tod_hunds;
    LONG tod_timezone;   /* minutes west of UTC, -1 when unknown */
    DWORD tod_tinterval; /* clock tick in 0.0001 s */
    DWORD tod_day;
    DWORD tod_month;
    DWORD tod_year;
    DWORD tod_weekday; /* 0 = Sunday */
};
static_assert(sizeof(TIME_OF_DAY_INFO) == 48, "time-of-day record is 48 bytes");

/* serverName null, empty, "localhost" or this host's name (with or without
** the leading "\\\\"): a new TIME_OF_DAY_INFO through *buffer, released with
** NetApiBufferFree. Any other server: ERROR_NOT_SUPPORTED. The result is
** the status; the last error is not used. */
NET_API_STATUS NetRemoteTOD(LPCWSTR serverName, LPBYTE *buffer);
NET_API_STATUS NetApiBufferFree(LPVOID buffer);

/* Milliseconds of the monotonic clock, wrapping in 32 bits (about every
** 49.7 days). */
DWORD GetTickCount(void);
