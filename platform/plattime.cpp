/*
** Clock and time of day. See plattime.h.
*/
#include "platform/plattime.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platname.h"
#include "platform/platutf.h"

// Answers time questions from clock_gettime: wall-clock values from CLOCK_REALTIME, running time
// from CLOCK_BOOTTIME or CLOCK_MONOTONIC. GetSystemTimeAsFileTime goes through
// platFileTimeFromTimespec, which shifts the seconds to the 1601 epoch, scales them to 100 ns
// ticks and splits the sum into two 32-bit halves: 1970-01-01 gives 116444736000000000, high
// 0x019DB1DE and low 0xD53E8000. GetSystemTime and NetRemoteTOD break the time down with gmtime_r
// instead. Nothing is kept between calls; the one allocation is NetRemoteTOD's record, which the
// caller owns.
FILETIME platFileTimeFromTimespec(const struct timespec &ts)
{
    FILETIME ft = {0, 0};
    int64_t sec = (int64_t)ts.tv_sec + PLAT_FILETIME_UNIX_EPOCH_SECONDS;
    if (sec < 0)
        return ft;
    uint64_t ticks = (uint64_t)sec * 10000000u + (uint64_t)ts.tv_nsec / 100u;
    ft.dwLowDateTime = (DWORD)ticks;
    ft.dwHighDateTime = (DWORD)(ticks >> 32);
    return ft;
}

void GetSystemTimeAsFileTime(LPFILETIME time)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *time = platFileTimeFromTimespec(ts);
}

void GetSystemTime(LPSYSTEMTIME time)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    gmtime_r(&ts.tv_sec, &tm);
    time->wYear = (WORD)(tm.tm_year + 1900);
    time->wMonth = (WORD)(tm.tm_mon + 1);
    time->wDayOfWeek = (WORD)tm.tm_wday;
    time->wDay = (WORD)tm.tm_mday;
    time->wHour = (WORD)tm.tm_hour;
    time->wMinute = (WORD)tm.tm_min;
    time->wSecond = (WORD)(tm.tm_sec > 59 ? 59 : tm.tm_sec); /* a leap second has no SYSTEMTIME */
    time->wMilliseconds = (WORD)(ts.tv_nsec / 1000000);
}

// A name that is not valid UTF-16 counts as remote, so NetRemoteTOD answers ERROR_NOT_SUPPORTED
// for it.
static bool isLocalServer(LPCWSTR serverName)
{
    if (!serverName)
        return true;
    std::string name;
    return platUtf16ToUtf8(serverName, platU16Len(serverName), name) && platIsLocalMachine(name);
}

NET_API_STATUS NetRemoteTOD(LPCWSTR serverName, LPBYTE *buffer)
{
    if (!buffer)
        return ERROR_INVALID_PARAMETER;
    if (!isLocalServer(serverName))
        return ERROR_NOT_SUPPORTED;
    // Must stay in the malloc family, because NetApiBufferFree releases the record with free.
    // *buffer is written on success alone.
    TIME_OF_DAY_INFO *tod = (TIME_OF_DAY_INFO *)calloc(1, sizeof(TIME_OF_DAY_INFO));
    if (!tod)
        return ERROR_NOT_ENOUGH_MEMORY;
    struct timespec now, boot, res;
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    struct tm utc, local;
    gmtime_r(&now.tv_sec, &utc);
    tod->tod_elapsedt = (DWORD)now.tv_sec;
    // CLOCK_BOOTTIME also counts time spent suspended, which CLOCK_MONOTONIC in GetTickCount does
    // not. The cast keeps the low 32 bits, so the value wraps.
    tod->tod_msecs = (DWORD)((uint64_t)boot.tv_sec * 1000u + (uint64_t)boot.tv_nsec / 1000000u);
    tod->tod_hours = (DWORD)utc.tm_hour;
    tod->tod_mins = (DWORD)utc.tm_min;
    tod->tod_secs = (DWORD)(utc.tm_sec > 59 ? 59 : utc.tm_sec);
    tod->tod_hunds = (DWORD)(now.tv_nsec / 10000000);
    // tm_gmtoff is seconds east of UTC, hence the minus sign: UTC+1 gives -60 and UTC-5 gives 300.
    tod->tod_timezone = localtime_r(&now.tv_sec, &local) ? (LONG)(-local.tm_gmtoff / 60) : -1;
    DWORD tick = 1;
    if (clock_getres(CLOCK_REALTIME, &res) == 0) {
        // A resolution of 4 ms gives 40; one of 1 ns divides down to 0 and is reported as 1.
        uint64_t t = (uint64_t)res.tv_sec * 10000u + (uint64_t)res.tv_nsec / 100000u;
        tick = t > 0 ? (DWORD)t : 1;
    }
    tod->tod_tinterval = tick;
    tod->tod_day = (DWORD)utc.tm_mday;
    tod->tod_month = (DWORD)(utc.tm_mon + 1);
    tod->tod_year = (DWORD)(utc.tm_year + 1900);
    tod->tod_weekday = (DWORD)utc.tm_wday;
    *buffer = (LPBYTE)tod;
    return NERR_Success;
}

NET_API_STATUS NetApiBufferFree(LPVOID buffer)
{
    free(buffer);
    return NERR_Success;
}

DWORD GetTickCount(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (DWORD)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}
