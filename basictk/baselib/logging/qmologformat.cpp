/*
** The record format: the prefix of a log line and the preparation of its
** time and date formats.
**
** A line's time text goes through two passes: strftime with the record's
** time, then, when there is a sub-second part, snprintf with its value. The
** derived time format is written so that each conversion survives the pass
** meant for the other: the sub-second placeholder is escaped for strftime,
** every other percent for both. Conversions the time format does not offer
** (and the date format likewise) come out literally, with one '%'; "%%"
** comes out as one '%', as strftime writes it.
*/
#include <cstdlib>
#include <ctime>

#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platsync.h"

/* The derived formats live in 128-byte buffers. */
static const int kDerivedMax = 127;

static void realTime(qmoLogTime *t)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    t->sec = (int64_t)now.tv_sec;
    t->ms = (int)(now.tv_nsec / 1000000);
}
void (*qmoLogClock)(qmoLogTime *t) = realTime;

static int64_t timeNow() { return qmoLogNowSeconds(); }

static void breakDown(int64_t t, bool local, struct tm *out)
{
    time_t tt = (time_t)t;
    if (local)
        localtime_r(&tt, out);
    else
        gmtime_r(&tt, out);
}

qmoLogFormat::qmoLogFormat() : timeFormat("%T"), dateFormat("%Y-%m-%d"), columnSep(": ")
{
    DeriveTime(timeFormat.c_str(), multiplier, timeCompSep, derivedTime);
    DeriveDate(dateFormat.c_str(), derivedDate);
    Refresh(timeNow());
}

/* A literal percent after both passes or after strftime alone. */
static void literalPercent(std::string &d, bool twoPasses) { d += twoPasses ? "%%%%" : "%%"; }

/* Walks a format: other characters are copied, a lone '%' at the end is a
** literal percent, every conversion goes to convert(letter, out). False when
** the result would exceed the derived buffers. */
template <class Convert>
static bool derive(const char *format, bool twoPasses, qmoString &out, Convert convert, const char *tail = "")
{
    std::string d;
    for (const char *p = format ? format : ""; *p; p++) {
        if (*p != '%') {
            d += *p;
        } else if (!p[1]) {
            literalPercent(d, twoPasses);
        } else {
            convert(*++p, d);
        }
    }
    d += tail;
    if ((int)d.size() > kDerivedMax)
        return false;
    out = d.c_str();
    return true;
}

bool qmoLogFormat::DeriveTime(const char *format, unsigned multiplier, char separator, qmoString &out)
{
    const char *fraction = multiplier <= 1 ? "" : multiplier <= 10 ? ".%%d" : multiplier <= 100 ? ".%%02d" : ".%%03d";
    bool twoPasses = multiplier > 1;
    bool fractionGiven = false;
    auto fractionOnce = [&]() {
        const char *f = fractionGiven ? "" : fraction;
        fractionGiven = true;
        return f;
    };
    /* The hour of a 12-hour clock is followed by its half of the day. */
    bool hour12 = false;
    for (const char *p = format ? format : ""; *p; p++)
        if (p[0] == '%' && p[1])
            hour12 |= *++p == 'I';
    std::string tail;
    if (hour12) {
        if (separator == '%')
            literalPercent(tail, twoPasses);
        else
            tail += separator;
        tail += "%p";
    }
    return derive(
        format, twoPasses, out,
        [&](char c, std::string &d) {
            switch (c) {
            case 'H':
            case 'M':
            case 'I': d += '%', d += c; break;
            /* The fraction is one printf argument: a format from a file
            ** that names seconds twice must not ask for two. */
            case 'S': d.append("%S").append(fractionOnce()); break;
            case 'T': d.append("%H:%M:%S").append(fractionOnce()); break;
            case '%': literalPercent(d, twoPasses); break;
            default: d.append(twoPasses ? "%%%%" : "%%").append(1, c);
            }
        },
        tail.c_str());
}

bool qmoLogFormat::DeriveDate(const char *format, qmoString &out)
{
    return derive(format, false, out, [](char c, std::string &d) {
        switch (c) {
        case 'B':
        case 'Y':
        case 'b':
        case 'd':
        case 'm':
        case 'y': d += '%', d += c; break;
        case 'D': d += "%m/%d/%y"; break;
        case '%': d += "%%"; break;
        default: d += "%%", d += c;
        }
    });
}

unsigned qmoLogFormat::SubSecond(int ms, unsigned multiplier, int64_t *sec)
{
    if (multiplier <= 1)
        return 0;
    unsigned v = (unsigned)((ms + (int)(1000 / multiplier) - 1) * (double)multiplier / 1000.0);
    if (v >= multiplier) {
        ++*sec;
        v = 0;
    }
    return v;
}

/* The next midnight: local through mktime of the next day, so a day of 23
** or 25 hours changes the date exactly at midnight; UTC by arithmetic. */
int64_t qmoLogFormat::NextDateChange(int64_t t, bool local)
{
    if (!local) {
        int64_t day = t / 86400 - (t % 86400 < 0 ? 1 : 0);
        return (day + 1) * 86400;
    }
    struct tm b;
    breakDown(t, true, &b);
    b.tm_mday += 1;
    b.tm_hour = b.tm_min = b.tm_sec = 0;
    b.tm_isdst = -1;
    return (int64_t)mktime(&b);
}

void qmoLogFormat::ComputeZone(int64_t t)
{
    if (!useLocalTime) {
        zoneText = "Z";
        zoneHours = zoneMinutes = 0;
        return;
    }
    struct tm l, u;
    breakDown(t, true, &l);
    breakDown(t, false, &u);
    l.tm_isdst = 0;
    int64_t minutes = ((int64_t)mktime(&l) - (int64_t)mktime(&u)) / 60;
    zoneHours = (int)(minutes / 60);
    zoneMinutes = (int)std::llabs(minutes % 60);
    zoneText = qmoString::Format("%+d:%02d", zoneHours, zoneMinutes);
}

void qmoLogFormat::ComputeDateText(int64_t t)
{
    struct tm b;
    breakDown(t, useLocalTime, &b);
    dateText = "";
    for (size_t size = 64; size <= 4096; size *= 2) {
        std::string buffer(size, '\0');
        size_t n = qmo_strftime(&buffer[0], size, derivedDate.c_str(), &b);
        if (n > 0) {
            buffer.resize(n);
            dateText = buffer.c_str();
            break;
        }
    }
}

void qmoLogFormat::Refresh(int64_t now)
{
    nextDateChange = NextDateChange(now, useLocalTime);
    ComputeZone(now);
    ComputeDateText(now);
    cachedSec = INT64_MIN;
}

QmoErrorT qmoLogFormat::SetTimeFormat(const char *format)
{
    qmoString derived;
    if (!DeriveTime(format, multiplier, timeCompSep, derived))
        return E_INVALID_ARG;
    timeFormat = format ? format : "";
    derivedTime = derived;
    cachedSec = INT64_MIN;
    return E_OK;
}

QmoErrorT qmoLogFormat::SetDateFormat(const char *format)
{
    qmoString derived;
    if (!DeriveDate(format, derived))
        return E_INVALID_ARG;
    dateFormat = format ? format : "";
    derivedDate = derived;
    ComputeDateText(timeNow());
    return E_OK;
}

void qmoLogFormat::SetPrecision(int digits)
{
    digits = digits < 0 ? 0 : digits > 3 ? 3 : digits;
    unsigned m = 1;
    for (int i = 0; i < digits; i++)
        m *= 10;
    qmoString derived;
    if (!DeriveTime(timeFormat.c_str(), m, timeCompSep, derived))
        return;
    multiplier = m;
    derivedTime = derived;
    cachedSec = INT64_MIN;
}

void qmoLogFormat::SetUseLocalTime(bool local)
{
    if (local == useLocalTime)
        return;
    useLocalTime = local;
    Refresh(timeNow());
}

void qmoLogFormat::SetTimeCompSep(char separator)
{
    timeCompSep = separator;
    qmoString derived;
    if (DeriveTime(timeFormat.c_str(), multiplier, separator, derived))
        derivedTime = derived;
    if (DeriveDate(dateFormat.c_str(), derived))
        derivedDate = derived;
    ComputeZone(timeNow());
    cachedSec = INT64_MIN;
}

void qmoLogFormat::FormatLine(std::string &line, qmoLogTime t, char type, const char *area, const char *logger,
                              const char *message)
{
    line.clear();
    if (columns & QMO_LOG_COL_DATE)
        line += dateText.c_str();
    if (columns & QMO_LOG_COL_TIME) {
        int64_t sec = t.sec;
        unsigned fraction = SubSecond(t.ms, multiplier, &sec);
        /* One strftime per second: lines of the same second share it. */
        if (sec != cachedSec) {
            struct tm b;
            breakDown(sec, useLocalTime, &b);
            if (qmo_strftime(cachedText, sizeof cachedText, derivedTime.c_str(), &b) == 0)
                cachedText[0] = '\0';
            cachedSec = sec;
        }
        const char *text = cachedText;
        char withFraction[128];
        if (multiplier > 1) {
            qmo_snprintf(withFraction, sizeof withFraction, cachedText, fraction);
            text = withFraction;
        }
        if (!line.empty())
            line += timeCompSep;
        line += text;
        if (columns & QMO_LOG_COL_TZ)
            line += useLocalTime ? zoneText.c_str() : "Z";
    }
    const char *sep = columnSep.c_str() ? columnSep.c_str() : "";
    if (!line.empty())
        line += sep;
    if (columns & QMO_LOG_COL_MSGTYPE)
        line.append(1, type).append(sep);
    char number[32];
    if (columns & QMO_LOG_COL_PID) {
        qmo_snprintf(number, sizeof number, "P%04X", (unsigned)qmoGetCurProcessID());
        line.append(number).append(sep);
    }
    if (columns & QMO_LOG_COL_TID) {
        qmo_snprintf(number, sizeof number, "T%04X", (unsigned)GetCurrentThreadId());
        line.append(number).append(sep);
    }
    if (columns & QMO_LOG_COL_LOGID)
        line.append(logger ? logger : "").append(sep);
    if ((columns & QMO_LOG_COL_AREA) && area && *area)
        line.append(area).append(": ");
    line += message ? message : "";
}
