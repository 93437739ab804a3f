/*
** qmoTime: the toolkit's calendar time stamp, a signed 64-bit count of
** seconds since 1970-01-01 00:00 UTC.
**
** Field access and formatting break the stamp down in local time or UTC;
** setting from calendar fields goes through mktime (timegm for UTC). The
** process-wide default format is kept under a library guard built by its
** load row. The HTTP date parsers read their fields as UTC, since those dates
** are GMT by definition, and fail on a month name they do not know.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoTime {
public:
    /* Daylight flag of Set that reads the fields as UTC. */
    static constexpr int UTC = -2;

    /* The current time. */
    qmoTime();
    explicit qmoTime(int64_t seconds) : m_seconds(seconds) {}
    qmoTime(const qmoTime &) = default;
    qmoTime &operator=(const qmoTime &) = default;

    int64_t GetSeconds() const { return m_seconds; }
    void SetSeconds(int64_t seconds) { m_seconds = seconds; }
    /* Takes the current time. */
    void SetCurrent();

    /* Year below 70: 2000 + year, below 100: 1900 + year; month 1-12.
    ** daylight: -1 unknown, 0 or 1, or UTC. Out-of-range fields normalise.
    ** False (stamp unchanged) when the fields have no time stamp. */
    bool Set(int year, int month, int day, int hour, int minute, int second, int daylight = -1);

    int GetYear(bool utc = false) const;
    int GetMonth(bool utc = false) const; /* 1-12 */
    int GetDay(bool utc = false) const;
    int GetDayOfWeek(bool utc = false) const; /* 0 = Sunday */
    int GetHour(bool utc = false) const;
    int GetMinute(bool utc = false) const;
    int GetSecond(bool utc = false) const;

    bool operator>(const qmoTime &o) const { return m_seconds > o.m_seconds; }
    bool operator>=(const qmoTime &o) const { return m_seconds >= o.m_seconds; }
    bool operator==(const qmoTime &o) const { return m_seconds == o.m_seconds; }
    bool operator!=(const qmoTime &o) const { return m_seconds != o.m_seconds; }
    bool operator<(const qmoTime &o) const { return m_seconds < o.m_seconds; }
    bool operator<=(const qmoTime &o) const { return m_seconds <= o.m_seconds; }

    qmoTime operator+(int32_t seconds) const { return qmoTime(m_seconds + seconds); }
    qmoTime operator-(int32_t seconds) const { return qmoTime(m_seconds - seconds); }
    qmoTime &operator+=(int32_t seconds)
    {
        m_seconds += seconds;
        return *this;
    }
    qmoTime &operator-=(int32_t seconds)
    {
        m_seconds -= seconds;
        return *this;
    }
    /* Whole seconds from other to this, over the low 32 bits of each; 0 when
    ** this is the earlier. */
    qmoTimeval operator-(const qmoTime &other) const;

    /* strftime of the breakdown; null: the default format. Empty when the
    ** format is empty or the text would not fit 1023 characters. */
    qmoString Format(const char *format = nullptr, bool utc = false) const;

    static qmoString GetDefaultFormat();
    /* Null sets the empty format. */
    static void SetDefaultFormat(const char *format);

    /* "h:m" or "h:m:s", optionally followed by a blank and "AM" or "PM".
    ** False for any other shape; the outputs are then unspecified. */
    static bool ParseTime(const char *text, int &hour, int &minute, int &second);
    /* "Jan" .. "Dec" to 1-12; false (month unchanged) for anything else. */
    static bool ParseMonth(const char *text, int &month);
    /* "Sun, 06 Nov 1994 08:49:37 GMT" */
    bool ParseRFC1123(const char *text);
    /* "Sunday, 06-Nov-94 08:49:37 GMT" */
    bool ParseRFC850(const char *text);
    /* The C library's asctime form is not read. */
    bool ParseAsctime(const char *text);

    /* With the two-digit year rule of Set. */
    static bool IsLeapYear(int year);

private:
    int64_t m_seconds;
};
