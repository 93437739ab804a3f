/*
** qmoTime. See qmotime.h.
*/
#include "basictk/baselib/baselibsrc/qmotime.h"

#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

// Turns a count of seconds into calendar fields and text, and reads HTTP-style dates back into
// one. The field getters and Format go through breakdown; Set works the other way. The two date
// parsers cut their text with split, check the pieces with number, ParseMonth and ParseTime, and
// end in Set with the UTC flag. Set is the last step and writes the stamp only on success, so a
// failed parse leaves it as it was. The default format is shared by the whole process: it is
// created on first use under formatGuard and freed by the exit routine.
const char *const defaultFormat = "%a %b %d %H:%M:%S %y";
const char *const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

/* Built by its load row; before it the default format is read unguarded. */
MT_LIBRARY_GUARD *formatGuard = nullptr;
// An empty string is a stored choice and makes Format return empty text; null makes the next
// GetDefaultFormat fill in defaultFormat.
std::string *storedFormat = nullptr; /* null: unset */

// A failed allocation leaves formatGuard null, the same state as before the load row ran.
void formatGuardLoad() { formatGuard = new (std::nothrow) MT_LIBRARY_GUARD; }

// Clears both pointers after freeing, so a later GetDefaultFormat finds the format unset and
// builds it again instead of reading freed memory.
void formatGuardExit()
{
    delete formatGuard;
    formatGuard = nullptr;
    delete storedFormat;
    storedFormat = nullptr;
}

// 26 gives 2026, 69 gives 2069, 70 gives 1970 and 94 gives 1994; from 100 on the year is taken as
// written.
int fullYear(int year)
{
    if (year < 70)
        return 2000 + year;
    if (year < 100)
        return 1900 + year;
    return year;
}

// The _r calls fill the caller's tm, not a static one shared between threads. They give null when
// the year does not fit tm_year.
bool breakdown(int64_t seconds, bool utc, struct tm &tm)
{
    time_t t = (time_t)seconds;
    memset(&tm, 0, sizeof tm);
    return (utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) != nullptr;
}

/* Blank-separated words (spaces and tabs; a run of blanks separates once),
** or fields between single separators (an empty field is kept). */
std::vector<std::string> split(const char *text, char sep)
{
    std::vector<std::string> words;
    if (!text)
        return words;
    std::string cur;
    bool in = false;
    // The terminating NUL counts as a separator, so the last word is pushed before the loop ends.
    for (const char *p = text;; ++p) {
        bool isSep = *p == '\0' || *p == sep || (sep == ' ' && *p == '\t');
        if (isSep) {
            // With a blank separator "a  b" gives a and b; with a colon "8::9" gives 8, an empty
            // field and 9. Empty text gives no fields at all.
            if (in || (sep != ' ' && *text))
                words.push_back(cur);
            cur.clear();
            in = false;
            if (*p == '\0')
                break;
        } else {
            cur += *p;
            in = true;
        }
    }
    return words;
}

/* A field of 1 to 9 decimal digits. */
bool number(const std::string &s, int &out)
{
    // Nine digits reach at most 999999999, which fits an int; a tenth could overflow the sum
    // below.
    if (s.empty() || s.size() > 9)
        return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Field ranges are not checked here: Set normalises, so 31 Nov becomes 1 Dec.
bool httpDate(qmoTime &t, const std::string &day, const std::string &month, const std::string &year,
              const std::string &timeOfDay)
{
    int d, m = 0, y, hh, mm, ss;
    if (!number(day, d) || !qmoTime::ParseMonth(month.c_str(), m) || !number(year, y) ||
        !qmoTime::ParseTime(timeOfDay.c_str(), hh, mm, ss))
        return false;
    return t.Set(y, m, d, hh, mm, ss, qmoTime::UTC);
}

} // namespace

QMO_LOAD_ROW(qmoLoadRowTimeFormat, QMO_LOAD_TIME_FORMAT, formatGuardLoad, formatGuardExit);

qmoTime::qmoTime() : m_seconds(qmo_time(nullptr)) {}

void qmoTime::SetCurrent() { m_seconds = qmo_time(nullptr); }

bool qmoTime::Set(int year, int month, int day, int hour, int minute, int second, int daylight)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    // struct tm counts years from 1900 and months from 0: Nov 1994 is stored as 94 and 10.
    tm.tm_year = fullYear(year) - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    /* UTC reads the fields exactly (timegm), where a local round trip would
    ** be an hour off around a daylight-saving change. */
    time_t t;
    if (daylight == UTC) {
        t = timegm(&tm);
    } else {
        tm.tm_isdst = daylight;
        t = mktime(&tm);
    }
    if (t == (time_t)-1)
        return false;
    m_seconds = (int64_t)t;
    return true;
}

// Each getter breaks the stamp down afresh. The 0 returned on failure is also a real value for
// some fields, such as Sunday or midnight.
#define QMO_TIME_FIELD(name, expr)                                                                                     \
    int qmoTime::name(bool utc) const                                                                                  \
    {                                                                                                                  \
        struct tm tm;                                                                                                  \
        if (!breakdown(m_seconds, utc, tm))                                                                            \
            return 0;                                                                                                  \
        return expr;                                                                                                   \
    }
QMO_TIME_FIELD(GetYear, tm.tm_year + 1900)
QMO_TIME_FIELD(GetMonth, tm.tm_mon + 1)
QMO_TIME_FIELD(GetDay, tm.tm_mday)
QMO_TIME_FIELD(GetDayOfWeek, tm.tm_wday)
QMO_TIME_FIELD(GetHour, tm.tm_hour)
QMO_TIME_FIELD(GetMinute, tm.tm_min)
QMO_TIME_FIELD(GetSecond, tm.tm_sec)
#undef QMO_TIME_FIELD

qmoTimeval qmoTime::operator-(const qmoTime &other) const
{
    // Unsigned subtraction lets the low words cross the sign bit: 0x80000001 minus 0x7FFFFFFF is
    // 2.
    int32_t d = (int32_t)((uint32_t)m_seconds - (uint32_t)other.m_seconds);
    qmoTimeval r(d < 0 ? 0 : d, 0);
    r.Normalize();
    return r;
}

qmoString qmoTime::Format(const char *format, bool utc) const
{
    // Declared outside the if because format may point into it until strftime has run.
    qmoString fmt;
    if (!format) {
        fmt = GetDefaultFormat();
        format = fmt.c_str();
    }
    struct tm tm;
    if (!format || !*format || !breakdown(m_seconds, utc, tm))
        return qmoString("");
    char buf[1024];
    size_t n = strftime(buf, sizeof buf, format, &tm);
    // strftime returns 0 when the text does not fit, and the buffer contents are then unspecified.
    if (n == 0 || n >= sizeof buf)
        return qmoString("");
    return qmoString(buf);
}

qmoString qmoTime::GetDefaultFormat()
{
    // Held until the returned string has been built, so SetDefaultFormat cannot change the text
    // meanwhile.
    thrMutexGuard lock(formatGuard);
    if (!storedFormat)
        storedFormat = new std::string(defaultFormat);
    return qmoString(storedFormat->c_str());
}

void qmoTime::SetDefaultFormat(const char *format)
{
    thrMutexGuard lock(formatGuard);
    if (!storedFormat)
        storedFormat = new std::string;
    storedFormat->assign(format ? format : "");
}

bool qmoTime::ParseTime(const char *text, int &hour, int &minute, int &second)
{
    std::vector<std::string> words = split(text, ' ');
    if (words.empty() || words.size() > 2)
        return false;
    std::vector<std::string> fields = split(words[0].c_str(), ':');
    // Blank splitting yields no empty words, so front and back have a character to read.
    if (fields.size() < 2 || fields.size() > 3 || words[0].find("::") != std::string::npos || words[0].front() == ':' ||
        words[0].back() == ':')
        return false;
    int h, m, s = 0;
    if (!number(fields[0], h) || !number(fields[1], m) || (fields.size() == 3 && !number(fields[2], s)))
        return false;
    if (words.size() == 2) {
        // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
        if (words[1] == "AM")
            h %= 12;
        else if (words[1] == "PM")
            h = h % 12 + 12;
    }
    hour = h;
    minute = m;
    second = s;
    return true;
}

bool qmoTime::ParseMonth(const char *text, int &month)
{
    if (!text)
        return false;
    // The match is exact, case included: "nov" and "November" both fail.
    for (int i = 0; i < 12; ++i)
        if (strcmp(text, monthNames[i]) == 0) {
            month = i + 1;
            return true;
        }
    return false;
}

bool qmoTime::ParseRFC1123(const char *text)
{
    std::vector<std::string> w = split(text, ' ');
    // Words 1 to 4 are day, month, year and time; the weekday before them and a zone after them
    // are not read.
    if (w.size() < 5)
        return false;
    return httpDate(*this, w[1], w[2], w[3], w[4]);
}

bool qmoTime::ParseRFC850(const char *text)
{
    std::vector<std::string> w = split(text, ' ');
    if (w.size() < 3)
        return false;
    // "06-Nov-94" gives 06, Nov and 94, and Set reads 94 as 1994.
    std::vector<std::string> dmy = split(w[1].c_str(), '-');
    if (dmy.size() != 3)
        return false;
    return httpDate(*this, dmy[0], dmy[1], dmy[2], w[2]);
}

bool qmoTime::ParseAsctime(const char *) { return false; }

// Asks the C library for 29 February and looks at what comes back: mktime turns it into 1 March in
// a common year such as 2023, while 2024 keeps it.
bool qmoTime::IsLeapYear(int year)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = fullYear(year) - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 1;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == (time_t)-1)
        return false;
    struct tm back;
    if (!localtime_r(&t, &back))
        return false;
    return back.tm_mon == 1 && back.tm_mday == 29;
}
