/*
** Dates and times.
**
** Caches: the daylight flag last found for each kind of record (universal
** starts unknown, local at 0; converting between kinds forgets the local
** one), and per kind the (day, month, year) of the last time value computed
** with its zone offset and daylight flag, so records of the same date skip
** the runtime. A date is cached only when its local offset is the same all
** day: on a transition day the hours on either side differ.
**
** A universal record's time value is its calendar seconds (no zone enters);
** the zone only gives the record its daylight flag.
*/
#include "coretools/vyrdate.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrstrlist.h"
#include "coretools/vyrtrace.h"

namespace {

// Converts between ptime records, struct tm, seconds since 1970, compact dates and text, and
// writes dates by a pattern. A ptime goes through toTm to ptime_local_to_time or
// ptime_utc_to_time, and convert carries the resulting seconds through localtime_r or gmtime_r
// into a record of the other kind. Calendar arithmetic rests on daysBeforeYear and
// vyr_day_of_year. The caches, clock offset, formats and static result buffers are shared by the
// whole process without a lock, and a result returned in a static buffer lasts until a later call
// fills it again.
enum { KIND_UTC = 0, KIND_LOCAL = 1, TABLE_FIRST = 1970, TABLE_LAST = 2010, JAPANESE = 1 };

// The first row is for common years and the second for leap years, so isLeap selects the row.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Centuries are leap years only when 400 divides them: 2000 is one, 1900 is not.
constexpr bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

/* Days from 1970-01-01 to January 1 of each year 1970 to 2010. */
constexpr std::array<int, TABLE_LAST - TABLE_FIRST + 1> kYearStart = [] {
    // Each entry adds the length of the year before it: 1973 holds 365 + 365 + 366 = 1096, as 1972
    // was a leap year.
    std::array<int, TABLE_LAST - TABLE_FIRST + 1> days{};
    for (int y = TABLE_FIRST + 1; y <= TABLE_LAST; y++)
        days[y - TABLE_FIRST] = days[y - 1 - TABLE_FIRST] + (isLeap(y - 1) ? 366 : 365);
    return days;
}();

const char *const kMonthNames[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                     "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char *const kMonthAbbr[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

/* Days from 1970 to January 1 of year (0 before 1970). */
int64_t daysBeforeYear(int year)
{
    if (year <= TABLE_FIRST)
        return 0;
    if (year <= TABLE_LAST)
        return kYearStart[year - TABLE_FIRST];
    int64_t days = kYearStart[TABLE_LAST - TABLE_FIRST];
    // Starts from the table's last entry and adds whole years up to, but not including, the one
    // asked for: 2012 adds the lengths of 2010 and 2011.
    for (int y = TABLE_LAST; y < year; y++)
        days += isLeap(y) ? 366 : 365;
    return days;
}

// One remembered date. The offset is the time value minus the calendar seconds, so a local day two
// hours ahead of UTC holds -7200. The hour is not compared, which is why only days with a single
// offset may be stored.
struct ZoneCache {
    bool valid;
    int mday, mon, year;
    int64_t offset;
    int isdst;

    bool holds(const struct tm &t) const { return valid && mday == t.tm_mday && mon == t.tm_mon && year == t.tm_year; }
    void store(const struct tm &t, int64_t off, int dst) { *this = {true, t.tm_mday, t.tm_mon, t.tm_year, off, dst}; }
};

// Indexed by record kind. A flag of -1 leaves it to mktime to work out daylight time.
int dstCache[2] = {-1, 0};
ZoneCache utcCache, localCache;
// Added to the clock by ptime_now alone; the compact dates and the ctime texts read the clock
// without it.
int64_t clockOffset = 0;
// The UTC and local calls have a record each, so the result of one survives a call of the other.
ptime nowStatic, nowUtcStatic, nowLocalStatic;

// An empty string here means that no format was set, and the getters then give the default.
wchar16 dateFormat[VYR_DATE_FORMAT_MAX + 1];
wchar16 dateTimeFormat[VYR_DATE_FORMAT_MAX + 1];
wchar16 dateFormatOut[VYR_DATE_FORMAT_MAX + 1];
wchar16 dateTimeFormatOut[VYR_DATE_FORMAT_MAX + 1];

struct tm toTm(const ptime &p, int isdst)
{
    struct tm t = {};
    t.tm_sec = p.tm_sec;
    t.tm_min = p.tm_min;
    t.tm_hour = p.tm_hour;
    t.tm_mday = p.tm_mday;
    t.tm_mon = p.tm_mon;
    t.tm_year = p.tm_year;
    t.tm_yday = vyr_day_of_year(p.tm_year + 1900, p.tm_mon, p.tm_mday);
    int64_t days = daysBeforeYear(p.tm_year + 1900) + t.tm_yday;
    // Sunday is 0, so day 0 gives 4. The second reduction keeps the result in 0 to 6 even for a
    // negative day count.
    t.tm_wday = (int)(((days + 4) % 7 + 7) % 7); /* 1970-01-01 was a Thursday */
    t.tm_isdst = isdst;
    return t;
}

void fromTm(const struct tm &t, ptime *p, int is_local)
{
    *p = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, is_local};
}

struct tm dayBoundary(const struct tm &t, int hour, int min, int sec)
{
    struct tm b = {};
    b.tm_year = t.tm_year;
    b.tm_mon = t.tm_mon;
    b.tm_mday = t.tm_mday;
    b.tm_hour = hour;
    b.tm_min = min;
    b.tm_sec = sec;
    // Lets mktime find the daylight flag that belongs to this moment, which localDaySteady then
    // compares.
    b.tm_isdst = -1;
    return b;
}

/* The local day of t has one offset from its first to its last second. */
bool localDaySteady(const struct tm &t)
{
    struct tm first = dayBoundary(t, 0, 0, 0), last = dayBoundary(t, 23, 59, 59);
    time_t a = mktime(&first), b = mktime(&last);
    // A steady day has 86399 seconds between its first and last second; one that loses an hour has
    // 82799. The flags are compared as well, since the cache stores one flag for the whole day.
    return a != (time_t)-1 && b != (time_t)-1 && b - a == 86399 && first.tm_isdst == last.tm_isdst;
}

/* The local offset is the same all through the universal day of t. */
bool utcDaySteady(const struct tm &t)
{
    struct tm first = dayBoundary(t, 0, 0, 0);
    time_t a = (time_t)vyr_tm_to_utc_seconds(&first), b = a + 86399;
    struct tm la, lb;
    // Both ends of the day must agree in offset and in flag, because a cached flag is handed to
    // every hour of that date.
    return localtime_r(&a, &la) && localtime_r(&b, &lb) && la.tm_gmtoff == lb.tm_gmtoff && la.tm_isdst == lb.tm_isdst;
}

int convert(const ptime *t, ptime *out, int to_local)
{
    // Comes before the checks, so even a refused or merely copied record clears it. A local record
    // converted here therefore reaches ptime_local_to_time with -1, and the flag found is kept for
    // later calls of ptime_to_seconds.
    dstCache[KIND_LOCAL] = -1;
    if (!t || !out)
        return 0;
    // Records before 2 January 1970 are relabelled without shifting their fields, because a zone
    // ahead of UTC would turn the first hours of 1970 into a negative time, which is refused
    // further down. A record already of the wanted kind is copied the same way.
    if (t->tm_year < 70 || (t->tm_year == 70 && t->tm_mon == 0 && t->tm_mday == 1) ||
        (t->tm_is_local != 0) == (to_local != 0)) {
        *out = *t;
        out->tm_is_local = to_local;
        return 1;
    }
    const int kind = t->tm_is_local ? KIND_LOCAL : KIND_UTC;
    struct tm full = toTm(*t, dstCache[kind]);
    int64_t value = kind == KIND_LOCAL ? ptime_local_to_time(&full) : ptime_utc_to_time(&full);
    // Stored before the value is checked. When the time could not be computed this is the flag
    // that was passed in.
    dstCache[kind] = full.tm_isdst;
    if (value < 0)
        return 0;
    time_t tv = (time_t)value;
    struct tm r;
    if (!(to_local ? localtime_r(&tv, &r) : gmtime_r(&tv, &r)))
        return 0;
    // The source has been read in full by now, so t and out may be the same record.
    fromTm(r, out, to_local);
    return 1;
}

/* The month name with its first letter in capitals, the rest small. */
void capitalised(const char *name, wchar16 *out)
{
    // The longest month name has nine letters, so sixteen units leave room for the terminator.
    wchar16 upper[16];
    vyr_str_to_wstr(upper, name);
    vyr_wstr_capitalize(upper, out);
}

/* The field a piece's token produces into field, and where the piece's
** literal rest starts; false when the piece starts with no token or its
** token needs the time and there is none. */
bool formatToken(const wchar16 *piece, int year, int month, int day, int with_time, int hour, int minute, int second,
                 wchar16 *field, const wchar16 **rest)
{
    // Sets rest only on a match, so a piece without a known token leaves it null.
    auto starts = [&](const char16_t *token) {
        int n = vyr_wstrlen(token);
        if (vyr_wstrncmp(piece, token, n) != 0)
            return false;
        *rest = piece + n;
        return true;
    };
    auto number = [&](const char *format, int value) {
        vyr_swprintf(field, format, value);
        return true;
    };
    auto name = [&](const char *text, bool capitals) {
        if (capitals)
            vyr_str_to_wstr(field, text);
        else
            capitalised(text, field);
        return true;
    };
    // Longer tokens are tried before their own beginnings. With "yy" first, "yyyy" would print two
    // digits and leave "yy" as literal text.
    if (starts(u"yyyy"))
        return number("%d", year);
    // 2007 gives 7, printed as "07" by the two-digit precision.
    if (starts(u"yy"))
        return number("%.2d", year % 100);
    if (starts(u"mm"))
        return number("%.2d", month);
    // Must precede the single "m", which would otherwise take it for the month and leave the "i"
    // as text.
    if (with_time && starts(u"mi"))
        return number("%.2d", minute);
    if (starts(u"m"))
        return number("%d", month);
    // The blank belongs to the token: March prints as a blank and 3, October as 10, so columns
    // line up.
    if (starts(u" m"))
        return number("%2d", month);
    if (starts(u"MONTH"))
        return name(vyr_month_name(month), true);
    if (starts(u"Month"))
        return name(vyr_month_name(month), false);
    if (starts(u"MMM"))
        return name(vyr_month_abbr(month), true);
    if (starts(u"Mmm"))
        return name(vyr_month_abbr(month), false);
    if (starts(u"dd"))
        return number("%.2d", day);
    if (starts(u"d"))
        return number("%d", day);
    if (starts(u" d"))
        return number("%2d", day);
    if (!with_time)
        return false;
    if (starts(u"hh"))
        return number("%.2d", hour);
    // Twelve-hour clock: 0 and 12 both print 12, and 13 prints 01.
    if (starts(u"Hh"))
        return number("%.2d", hour % 12 == 0 ? 12 : hour % 12);
    if (starts(u"ss"))
        return number("%.2d", second);
    // The token is always spelled PM; the hour decides which of the two texts appears.
    if (starts(u"PM"))
        return name(hour < 12 ? "AM" : "PM", true);
    return false;
}

// text must hold 32 bytes. ctime_r lays it out in fixed columns that the callers cut from: month
// name at 4, day at 8, time at 11, year at 20.
void ctimeNow(char *text)
{
    // localtime_r and ctime_r need not read the zone setting themselves, so it is loaded first.
    tzset();
    time_t now = (time_t)qmo_time(nullptr);
    // Leaves an empty, terminated text should ctime_r fail.
    memset(text, 0, 32);
    ctime_r(&now, text);
}

const wchar16 *defaultDateFormat() { return u"%dd-%Mmm-%yy"; }

const wchar16 *defaultDateTimeFormat()
{
    return lang_get_language() == JAPANESE ? u"%yyyy/%mm/%dd %hh:%mi:%ss" : u"%dd-%Mmm-%yy %Hh:%mi:%ss %PM";
}

} // namespace

/* ---- ptime ---- */

ptime *ptime_now(ptime *out, ptime_breakdown_fn conversion, int is_local)
try {
    if (!out)
        out = &nowStatic;
    int64_t value = qmo_time(nullptr) + clockOffset;
    // A clock reading of 0 and an offset that moves the time to 1970 or earlier are both refused
    // with null.
    if (value <= 0 || !conversion)
        return nullptr;
    time_t tv = (time_t)value;
    struct tm t;
    if (!conversion(&tv, &t))
        return nullptr;
    // is_local only labels the record; the conversion passed in decides what the fields mean, so
    // the two must agree.
    fromTm(t, out, is_local);
    return out;
}
QMO_C_CATCH(qmoCrtConv)

ptime *ptime_now_utc(ptime *out)
try {
    return ptime_now(out ? out : &nowUtcStatic, gmtime_r, 0);
}
QMO_C_CATCH(qmoCrtConv)
ptime *ptime_now_local(ptime *out)
try {
    return ptime_now(out ? out : &nowLocalStatic, localtime_r, 1);
}
QMO_C_CATCH(qmoCrtConv)
void vyr_set_time_offset(int64_t seconds)
try {
    clockOffset = seconds;
}
QMO_C_CATCH_VOID(qmoCrtConv)

void ptime_from_time(ptime *out, int64_t value)
try {
    if (!out)
        return;
    time_t tv = (time_t)value;
    struct tm t;
    // A time that cannot be broken down leaves the record as it was.
    if (gmtime_r(&tv, &t))
        fromTm(t, out, 0);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int ptime_copy(const ptime *src, ptime *dst)
try {
    *dst = *src;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int64_t ptime_utc_to_time(struct tm *t)
try {
    const int64_t value = vyr_tm_to_utc_seconds(t);
    // The offset stored for this kind is 0, so a hit returns the calendar seconds unchanged and
    // merely spares the localtime_r call for the flag.
    if (utcCache.holds(*t)) {
        t->tm_isdst = utcCache.isdst;
        return value + utcCache.offset;
    }
    time_t tv = (time_t)value;
    struct tm local;
    if (!localtime_r(&tv, &local))
        return -1;
    t->tm_isdst = local.tm_isdst;
    if (utcDaySteady(*t))
        utcCache.store(*t, 0, local.tm_isdst);
    return value;
}
QMO_C_CATCH(qmoCrtConv)

int64_t ptime_local_to_time(struct tm *t)
try {
    if (localCache.holds(*t)) {
        t->tm_isdst = localCache.isdst;
        return vyr_tm_to_utc_seconds(t) + localCache.offset;
    }
    // mktime normalises the structure it is given, so it works on a copy; the caller's fields stay
    // as they were and only the daylight flag is written back.
    struct tm read = *t;
    const int given = read.tm_isdst;
    time_t value = mktime(&read);
    // With a wrong flag mktime shifts the time by the daylight hour: noon on a winter date marked
    // as daylight time is read as 11:00 standard time. The second call repeats the original fields
    // with the flag that was found. A given flag of -1 needs no second call.
    if (value != (time_t)-1 && given >= 0 && read.tm_isdst != given) {
        /* The flag given was not the date's: read it again with the right one. */
        int found = read.tm_isdst;
        read = *t;
        read.tm_isdst = found;
        value = mktime(&read);
    }
    if (value == (time_t)-1)
        return -1;
    t->tm_isdst = read.tm_isdst;
    // The offset stored is added to the calendar seconds of any other time on this date, which
    // holds only when the whole day has one offset.
    if (localDaySteady(*t))
        localCache.store(*t, (int64_t)value - vyr_tm_to_utc_seconds(t), read.tm_isdst);
    return (int64_t)value;
}
QMO_C_CATCH(qmoCrtConv)

int64_t ptime_to_seconds(const ptime *t)
try {
    if (!t)
        return -1;
    const int kind = t->tm_is_local ? KIND_LOCAL : KIND_UTC;
    // Uses the flag remembered for the kind but does not update it; only convert does that.
    struct tm full = toTm(*t, dstCache[kind]);
    return kind == KIND_LOCAL ? ptime_local_to_time(&full) : ptime_utc_to_time(&full);
}
QMO_C_CATCH(qmoCrtConv)

int ptime_to_utc(const ptime *t, ptime *out)
try {
    return convert(t, out, 0);
}
QMO_C_CATCH(qmoCrtConv)
int ptime_to_local(const ptime *t, ptime *out)
try {
    return convert(t, out, 1);
}
QMO_C_CATCH(qmoCrtConv)

int ptime_compare(const ptime *a, const ptime *b)
try {
    if (!a || !b) {
        err_fatal("ptime_compare", "bad parameters");
        return 0;
    }
    // Works on copies, so a conversion for the comparison leaves the caller's records alone.
    ptime x = *a, y = *b;
    // Only mixed kinds are converted, the local one to UTC. Two local records are compared by
    // their wall-clock fields as they stand.
    if ((x.tm_is_local != 0) != (y.tm_is_local != 0)) {
        if (x.tm_is_local)
            ptime_to_utc(a, &x);
        else
            ptime_to_utc(b, &y);
    }
    // A failed conversion leaves the copy local, so the kinds still differ and the failure is
    // caught here.
    if ((x.tm_is_local != 0) != (y.tm_is_local != 0)) {
        err_fatal("ptime_compare", "tm_is_local should be the same for time1 and time2");
        return 0;
    }
    // Listed from year down to second, so the first field that differs decides. The result is the
    // difference in that field and not just a sign: 2009 against 2007 gives 2.
    const int32_t ptime::*fields[] = {&ptime::tm_year, &ptime::tm_mon, &ptime::tm_mday,
                                      &ptime::tm_hour, &ptime::tm_min, &ptime::tm_sec};
    for (auto f : fields)
        if (x.*f != y.*f)
            return x.*f - y.*f;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int32_t ptime_difference(const ptime *a, const ptime *b)
try {
    if (!a || !b)
        return 0;
    // Subtracts in unsigned 64 bits and keeps the low 32, so differences beyond about 68 years do
    // not fit.
    return (int32_t)((uint64_t)ptime_to_seconds(a) - (uint64_t)ptime_to_seconds(b));
}
QMO_C_CATCH(qmoCrtConv)

/* ---- calendar ---- */

int vyr_day_of_year(int year, int month, int day)
try {
    // month counts from 0 and day from 1, and the result from 0: 1 March 2024 is month 2, day 1,
    // giving 0 + 31 + 29 = 60.
    const int *lengths = kMonthDays[isLeap(year) ? 1 : 0];
    int days = day - 1;
    for (int m = 0; m < month && m < 12; m++)
        days += lengths[m];
    return days;
}
QMO_C_CATCH(qmoCrtConv)

int64_t vyr_tm_to_utc_seconds(const struct tm *t)
try {
    const int year = t->tm_year + 1900;
    // Dates before 1970 all become 0, so they cannot be told apart from the epoch itself.
    if (year < TABLE_FIRST)
        return 0;
    int64_t days = daysBeforeYear(year) + vyr_day_of_year(year, t->tm_mon, t->tm_mday);
    // 2 January 1970 at 01:00:00 is one day and one hour: 86400 + 3600 = 90000.
    return days * 86400 + (int64_t)t->tm_hour * 3600 + (int64_t)t->tm_min * 60 + t->tm_sec;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- compact dates ---- */

int vyr_local_date_compact(vyr_compact_date *out, int64_t *t)
try {
    tzset();
    if (!out)
        return 0;
    // A null pointer and a stored 0 both ask for the current time; the time used is written back
    // through t on success.
    int64_t value = t && *t ? *t : qmo_time(nullptr);
    if (value == 0)
        return 0;
    time_t tv = (time_t)value;
    struct tm local;
    if (!localtime_r(&tv, &local))
        return 0;
    vyr_compact_from_tm(&local, out);
    if (t)
        *t = value;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_compact_from_tm(const struct tm *t, vyr_compact_date *out)
try {
    // The small fields of a struct tm fit in eight bits. The year stays counted from 1900, and the
    // zone is marked as absent because none is taken over.
    if (!t || !out)
        return 0;
    *out = {(int8_t)t->tm_sec, (int8_t)t->tm_min,   (int8_t)t->tm_hour,  (int8_t)t->tm_mday,
            (int8_t)t->tm_mon, (int8_t)t->tm_isdst, (int16_t)t->tm_year, (int16_t)VYR_ZONE_NONE};
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_compact_to_tm(const vyr_compact_date *d, struct tm *out)
try {
    if (!d || !out)
        return 0;
    *out = {};
    out->tm_sec = d->sec;
    out->tm_min = d->min;
    out->tm_hour = d->hour;
    out->tm_mday = d->mday;
    out->tm_mon = d->mon;
    out->tm_year = d->year;
    out->tm_isdst = d->isdst;
    // The compact date holds neither weekday nor day of the year, so both are marked as unknown.
    out->tm_wday = -1;
    out->tm_yday = -1;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int32_t vyr_date_compact_to_seconds(const vyr_compact_date *d)
try {
    const int year = d->year + 1900;
    // Unsigned arithmetic lets late dates wrap modulo 2^32 instead of overflowing.
    uint32_t days = (uint32_t)daysBeforeYear(year) + (uint32_t)vyr_day_of_year(year, d->mon, d->mday);
    uint32_t s = days * 86400u + (uint32_t)(d->hour * 3600 + d->min * 60 + d->sec);
    // The zone is in minutes and is added: a zone of 60 raises the result by 3600.
    if (d->zone != VYR_ZONE_NONE)
        s += (uint32_t)(d->zone * 60);
    return (int32_t)s;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_compact_to_text(const vyr_compact_date *d, char *out)
try {
    char month[4] = "???";
    // A month out of range keeps the question marks and never indexes the table.
    if (d->mon >= 0 && d->mon < 12) {
        const char *abbr = kMonthAbbr[(int)d->mon];
        month[0] = abbr[0];
        month[1] = (char)vyr_char_tolower(abbr[1]);
        month[2] = (char)vyr_char_tolower(abbr[2]);
    }
    // The year is written as stored, counted from 1900: 5 March 2005 starts with "5-Mar-105",
    // which is why the reader accepts three digits.
    qmo_sprintf(out, "%d-%3.3s-%2.2d %2.2d:%2.2d:%2.2d", d->mday, month, d->year, d->hour, d->min, d->sec);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_compact_from_text(const char *text, vyr_compact_date *out)
try {
    if (!text || !out)
        return 0;
    char month[4] = {};
    int day, year, hour, minute, second;
    // All six fields must be read, or out is left untouched. The width of three keeps the month
    // inside its four-byte buffer.
    if (qmo_sscanf(text, "%2d-%3s-%3d %2d:%2d:%2d", &day, month, &year, &hour, &minute, &second) != 6)
        return 0;
    // The result counts from 1, so 0 can mean an unknown month; one is taken off when the month is
    // stored.
    int m = vyr_month_from_name(month);
    if (!m)
        return 0;
    *out = {(int8_t)second, (int8_t)minute,        (int8_t)hour, (int8_t)day, (int8_t)(m - 1), -1,
            (int16_t)year,  (int16_t)VYR_ZONE_NONE};
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- calendar text ---- */

const char *vyr_month_name(int m)
try {
    // Takes months from 1, unlike tm_mon, and answers anything outside 1 to 12 with question
    // marks.
    return m >= 1 && m <= 12 ? kMonthNames[m - 1] : "???";
}
QMO_C_CATCH(qmoCrtConv)
const char *vyr_month_abbr(int m)
try {
    return m >= 1 && m <= 12 ? kMonthAbbr[m - 1] : "???";
}
QMO_C_CATCH(qmoCrtConv)

int vyr_month_from_name(char *s)
try {
    if (!s)
        return 0;
    // Capitalises the caller's own buffer, so it must be writable.
    vyr_str_toupper(s, s);
    // These say how many letters are present, so the tests below never look past the end of a
    // short string.
    const bool two = s[0] && s[1], three = two && s[2];
    // Reads just enough letters to tell the months apart and does not check the rest: "Jun" gives
    // 6 by its third letter, "Jul" and a lone "J" give 7, and any other word in A than one
    // starting with "AP" gives 8.
    switch (s[0]) {
    case 'A': return two && s[1] == 'P' ? 4 : 8;
    case 'D': return 12;
    case 'F': return 2;
    case 'J': return two && s[1] == 'A' ? 1 : (three && s[2] == 'N' ? 6 : 7);
    case 'M': return three && s[2] == 'R' ? 3 : 5;
    case 'N': return 11;
    case 'O': return 10;
    case 'S': return 9;
    default: return 0;
    }
}
QMO_C_CATCH(qmoCrtConv)

void vyr_ctime_now(char *dst)
try {
    char text[32];
    ctimeNow(text);
    // ctime pads a one-digit day with a blank; the zero gives vyr_timestamp its two digits.
    if (text[8] == ' ')
        text[8] = '0';
    memcpy(dst, text, VYR_CTIME_SIZE);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int vyr_today(int *year, int *month, int *day)
try {
    char text[32];
    vyr_ctime_now(text);
    // A separate writable copy, since the lookup capitalises what it is given.
    char name[4] = {text[4], text[5], text[6], 0};
    // atoi stops at the newline that ends the ctime text.
    if (year)
        *year = atoi(text + 20);
    if (month)
        *month = vyr_month_from_name(name);
    if (day)
        *day = atoi(text + 8);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void vyr_ctime_short(wchar16 *dst)
try {
    char text[32], out[32];
    ctimeNow(text);
    // Built from the raw text, so a one-digit day keeps its blank: " 5-Mar-07 14:30:05". Offset 22
    // holds the last two digits of the year.
    vyr_sprintf(out, "%2.2s-%3.3s-%2.2s %8.8s", text + 8, text + 4, text + 22, text + 11);
    vyr_str_to_wstr(dst, out);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void vyr_timestamp(wchar16 *dst)
try {
    char text[32], out[32];
    vyr_ctime_now(text);
    char name[4] = {text[4], text[5], text[6], 0};
    // The precisions cut each part out of the fixed columns: 5 March 2007 at 14:30:05 becomes
    // "20070305.143005".
    vyr_sprintf(out, "%.4s%.2d%.2s.%.2s%.2s%.2s", text + 20, vyr_month_from_name(name), text + 8, text + 11, text + 14,
                text + 17);
    vyr_str_to_wstr(dst, out);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- date formats ---- */

int vyr_set_date_format(int, const wchar16 *fmt)
try {
    // A null format is stored as empty, which brings the default back. The first argument is
    // ignored.
    wstr_copy_bounded(dateFormat, fmt ? fmt : u"", VYR_DATE_FORMAT_MAX + 1);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_set_date_time_format(int, const wchar16 *fmt)
try {
    wstr_copy_bounded(dateTimeFormat, fmt ? fmt : u"", VYR_DATE_FORMAT_MAX + 1);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_get_date_format(wchar16 *out)
try {
    vyr_wstrcpy(out, dateFormat[0] ? dateFormat : defaultDateFormat());
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_get_date_time_format(wchar16 *out)
try {
    // The default is chosen at each call, so it follows a later change of language; a format that
    // was set does not.
    vyr_wstrcpy(out, dateTimeFormat[0] ? dateTimeFormat : defaultDateTimeFormat());
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

const wchar16 *vyr_date_format(void)
try {
    // Hands out a copy, so a later set call does not alter the text a caller holds, but the next
    // call of this function does.
    vyr_get_date_format(dateFormatOut);
    return dateFormatOut;
}
QMO_C_CATCH(qmoCrtConv)

const wchar16 *vyr_date_time_format(void)
try {
    vyr_get_date_time_format(dateTimeFormatOut);
    return dateTimeFormatOut;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_format_date_time(const wchar16 *fmt, int year, int month, int day, int with_time, int hour, int minute,
                         int second, wchar16 *out, int size)
try {
    if (!fmt)
        return 0;
    // With no room at all nothing is written, yet the result is still 1; only a null format gives
    // 0.
    if (size > 0)
        out[0] = 0;
    wchar16 copy[VYR_DATE_FORMAT_MAX + 1];
    // The splitting below needs text it may write to, and fmt belongs to the caller.
    wstr_copy_bounded(copy, fmt, VYR_DATE_FORMAT_MAX + 1);
    // The leading piece counts too, which leaves three fields for a date and seven with a time, as
    // many as the longest default format has.
    const int limit = with_time ? 8 : 4;
    int pieces = 0;
    /* The first piece is the text before the first "%": it holds no token. */
    for (wchar16 *piece = vyr_wstrtok(copy, u"%"); piece && pieces < limit; piece = vyr_wstrtok(nullptr, u"%")) {
        if (pieces++ == 0 || size < 1)
            continue;
        wchar16 field[32];
        const wchar16 *rest = nullptr;
        // An unknown token, or a time token in a plain date, drops the whole piece together with
        // the literal text after it.
        if (!formatToken(piece, year, month, day, with_time, hour, minute, second, field, &rest))
            continue;
        // The field goes first and then the piece's literal text: "dd-" for day 5 adds "05" and
        // then "-".
        wstr_append_fit(out, field, size);
        wstr_append_fit(out, rest, size);
    }
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_format_date(const wchar16 *fmt, int year, int month, int day, wchar16 *out, int size)
try {
    // With with_time at 0 the zeros are never printed, because formatToken gives up before the
    // time tokens.
    return vyr_format_date_time(fmt, year, month, day, 0, 0, 0, 0, out, size);
}
QMO_C_CATCH(qmoCrtConv)
