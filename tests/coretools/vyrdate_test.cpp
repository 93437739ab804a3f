/*
** Dates: calendar seconds against timegm and Python's calendar module for
** every day of 1970-2100; ptime conversions against Python's time module in
** child processes under POSIX TZ rules (no time-zone database needed), the
** hours around each transition included; compact dates, month names, ctime
** texts over a fake clock, and the date formatter's tokens.
*/
#include "coretools/vyrdate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "coretools/vyrlang.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_clock_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

using coretest::asciiOf;
using coretest::wideOf;

// Takes calendar numbers as people write them and stores them the way struct tm does, with months
// from 0 and years from 1900. The initializer goes by position, so it depends on the order of the
// members in ptime.
ptime record(int y, int mon, int d, int h, int mi, int s, int local) { return {s, mi, h, d, mon - 1, y - 1900, local}; }

// Undoes the offsets of record() and prints six plain numbers separated by spaces, the same form
// in which the Python script prints its local fields, so the two can be compared as text.
std::string fields(const ptime &p)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%d %d %d %d %d %d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday, p.tm_hour, p.tm_min,
             p.tm_sec);
    return buf;
}

TEST(Calendar, EveryDayAgainstTimegmAndPython)
{
    // The time of day is derived from the day number, so hours, minutes and seconds vary from day
    // to day without multiplying the number of cases.
    const char *script = "import calendar, datetime\n"
                         "d = datetime.date(1970, 1, 1)\n"
                         "while d.year <= 2100:\n"
                         "    k = d.toordinal()\n"
                         "    h, m, s = k % 24, k % 60, (k * 7) % 60\n"
                         "    t = calendar.timegm((d.year, d.month, d.day, h, m, s, 0, 0, 0))\n"
                         "    print(d.year, d.month, d.day, h, m, s, t, d.timetuple().tm_yday - 1)\n"
                         "    d += datetime.timedelta(days=1)\n";
    std::vector<std::string> py = testPythonLines(script, {""});
    // 131 years of 365 days are 47815, plus 32 leap days from 1972 to 2096; 2100 has none. A
    // shorter list would mean that the script broke off.
    ASSERT_EQ(py.size(), 47847u);
    for (const std::string &line : py) {
        std::istringstream in(line);
        int y, mon, d, h, mi, s, yday;
        long long expected;
        in >> y >> mon >> d >> h >> mi >> s >> expected >> yday;
        struct tm t = {};
        t.tm_year = y - 1900;
        t.tm_mon = mon - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        // This check runs before timegm(), which normalizes t and fills in the weekday and the day
        // of the year; here those members are still zero.
        ASSERT_EQ(vyr_tm_to_utc_seconds(&t), expected) << line;
        ASSERT_EQ((long long)timegm(&t), expected) << line;
        // Both the month argument and the result count from 0, which is why the script subtracts 1
        // from tm_yday.
        ASSERT_EQ(vyr_day_of_year(y, mon - 1, d), yday) << line;
        vyr_compact_date c;
        vyr_compact_from_tm(&t, &c);
        ASSERT_EQ(c.zone, VYR_ZONE_NONE);
        // Compact seconds are a signed 32-bit number, so the expected value is cut down in the
        // same way. From 2038-01-19 03:14:08 on it wraps: 2147483648 becomes -2147483648.
        ASSERT_EQ(vyr_date_compact_to_seconds(&c), (int32_t)(uint32_t)(uint64_t)expected) << line;
    }
    // The month stays 0, so this is 31 January 1969. A date before 1970 gives 0 rather than a
    // negative count.
    struct tm before = {};
    before.tm_year = 69;
    before.tm_mday = 31;
    EXPECT_EQ(vyr_tm_to_utc_seconds(&before), 0);
}

TEST(Calendar, CompactDateFields)
{
    struct tm t = {};
    t.tm_year = 100;
    t.tm_mon = 2;
    t.tm_mday = 1;
    // The daylight flag is carried along but does not shift the seconds: 951868800 is exactly
    // midnight UTC on 1 March 2000.
    t.tm_isdst = 1;
    vyr_compact_date c;
    EXPECT_EQ(vyr_compact_from_tm(&t, &c), 1);
    EXPECT_EQ(vyr_date_compact_to_seconds(&c), 951868800);
    // The zone is a number of minutes added to the wall time, so -90 takes 5400 seconds off.
    c.zone = -90;
    EXPECT_EQ(vyr_date_compact_to_seconds(&c), 951868800 - 5400);
    struct tm back;
    EXPECT_EQ(vyr_compact_to_tm(&c, &back), 1);
    EXPECT_EQ(back.tm_year, 100);
    EXPECT_EQ(back.tm_mon, 2);
    EXPECT_EQ(back.tm_isdst, 1);
    // The compact form gives back no weekday or day of the year, so both come out as -1 instead of
    // a value that looks real.
    EXPECT_EQ(back.tm_wday, -1);
    EXPECT_EQ(back.tm_yday, -1);
    EXPECT_EQ(vyr_compact_from_tm(nullptr, &c), 0);
    EXPECT_EQ(vyr_compact_to_tm(&c, nullptr), 0);
}

TEST(Calendar, CompactTextRoundTrips)
{
    // The text holds the year as a plain count from 1900 without cutting it to two digits: 2000 is
    // written as 100 and 2026 as 126. The day has no leading zero.
    struct Case {
        int year, mon, day, h, mi, s;
        const char *text;
    } cases[] = {
        {1999, 12, 31, 23, 59, 58, "31-Dec-99 23:59:58"},
        {2000, 1, 1, 0, 0, 0, "1-Jan-100 00:00:00"},
        {2026, 12, 5, 17, 4, 9, "5-Dec-126 17:04:09"},
    };
    for (const Case &c : cases) {
        struct tm t = {};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.mon - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.h;
        t.tm_min = c.mi;
        t.tm_sec = c.s;
        vyr_compact_date d, back;
        vyr_compact_from_tm(&t, &d);
        char text[64];
        // Writing the text reports success with 0, while reading it back below reports success
        // with 1.
        EXPECT_EQ(vyr_compact_to_text(&d, text), 0);
        EXPECT_STREQ(text, c.text);
        ASSERT_EQ(vyr_compact_from_text(text, &back), 1) << text;
        // Comparing seconds covers all date and time fields at once; the year and month are also
        // checked by themselves, since they are the ones that are translated in the text.
        EXPECT_EQ(vyr_date_compact_to_seconds(&back), vyr_date_compact_to_seconds(&d)) << text;
        EXPECT_EQ(back.year, d.year);
        EXPECT_EQ(back.mon, d.mon);
    }
    vyr_compact_date d;
    // An unknown month, a time without seconds, an empty text and another order of the parts are
    // each refused as a whole.
    const char *refused[] = {"5-Xyz-126 17:04:09", "5-Dec-126 17:04", "", "Dec 5 2026"};
    for (const char *text : refused)
        EXPECT_EQ(vyr_compact_from_text(text, &d), 0) << text;
}

TEST(Calendar, MonthNamesAgainstPython)
{
    const char *script = "import calendar\n"
                         "for i in range(1, 13):\n"
                         "    print(i, calendar.month_abbr[i], calendar.month_name[i])\n";
    // The C locale keeps Python's month names in English, whatever the environment of the test
    // run.
    std::vector<std::string> py = testPythonLines(script, {""}, "LC_ALL=C");
    ASSERT_EQ(py.size(), 12u);
    for (const std::string &line : py) {
        std::istringstream in(line);
        int m;
        std::string abbr, name;
        in >> m >> abbr >> name;
        // The lookup gets a writable buffer. The comparison on the next line comes after it, so it
        // would also notice if the lookup had changed the text.
        EXPECT_EQ(vyr_month_from_name(abbr.data()), m) << line;
        EXPECT_EQ(abbr, vyr_month_abbr(m));
        EXPECT_EQ(vyr_month_from_name(name.data()), m) << line;
        EXPECT_EQ(name, vyr_month_name(m));
    }
    // Letter case does not matter and an unknown or empty name gives 0. A single letter is still
    // accepted and gives the last month that starts with it: J is July, not January or June, and M
    // is May, not March.
    struct Case {
        const char *name;
        int m;
    } cases[] = {{"JUN", 6}, {"JUL", 7}, {"APR", 4}, {"XYZ", 0}, {"", 0}, {"J", 7}, {"M", 5}};
    for (const Case &c : cases) {
        std::string s = c.name;
        EXPECT_EQ(vyr_month_from_name(s.data()), c.m) << c.name;
    }
    // Months run from 1 to 12, and the numbers just outside give a placeholder text rather than a
    // null pointer.
    EXPECT_STREQ(vyr_month_name(0), "???");
    EXPECT_STREQ(vyr_month_abbr(13), "???");
}

/* Python's view of a zone, one answer per input line: for "T seconds" the
** local fields of the instant and every instant showing the same wall time;
** for "W y m d h mi s" the instants showing that wall time, or, when none does
** (a gap), what mktime gives for each daylight flag. */
const char *kZoneScript = "import sys, time\n"
                          "def same(tt):\n"
                          "    base = int(time.mktime(tt[:8] + (-1,)))\n"
                          "    return sorted({t for t in range(base - 7200, base + 7201, 900)\n"
                          "                   if time.localtime(t)[:6] == tuple(tt[:6])})\n"
                          "for line in open(sys.argv[1]):\n"
                          "    f = line.split()\n"
                          "    if f[0] == 'T':\n"
                          "        lt = time.localtime(int(f[1]))\n"
                          "        print(*lt[:6], ','.join(map(str, same(lt))))\n"
                          "    else:\n"
                          "        tt = tuple(map(int, f[1:])) + (0, 0, -1)\n"
                          "        s = same(tt)\n"
                          "        if not s:\n"
                          "            s = sorted({int(time.mktime(tt[:8] + (d,))) for d in (-1, 0, 1)})\n"
                          "        print(','.join(map(str, s)))\n";

// Splits the comma-separated instants of one Python answer. An empty list gives an empty vector,
// and an item that does not start with a number makes stoll throw.
std::vector<long long> instants(const std::string &list)
{
    std::vector<long long> out;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::stoll(item));
    return out;
}

bool among(long long v, const std::vector<long long> &set)
{
    for (long long s : set)
        if (s == v)
            return true;
    return false;
}

// One zone rule with the local dates on which its clocks change. A zone without changes still
// needs a day, because the wall-clock inputs are built from this list.
struct Zone {
    const char *tz;
    std::vector<std::string> transitionDays; /* "y m d" local */
};

TEST(PtimeConversion, AgainstPythonUnderPosixZones)
{
    // POSIX offsets count westwards, so CET-1 is one hour ahead of UTC and EST5 five hours behind.
    // The third zone lies south of the equator and shifts by only half an hour, which catches code
    // that takes daylight time to be a full hour.
    const Zone zones[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", {"2026 3 29", "2026 10 25"}},
        {"EST5EDT,M3.2.0,M11.1.0", {"2026 3 8", "2026 11 1"}},
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", {"2026 4 5", "2026 10 4"}},
        {"UTC0", {"2026 6 1"}},
    };
    for (const Zone &zone : zones) {
        /* Instants: every half hour of the days around each transition, then a spread over
        ** 1971-2037 (days apart, so the caches change date). */
        std::vector<std::string> inputs;
        std::vector<std::string> walls;
        for (const std::string &day : zone.transitionDays) {
            int y, m, d;
            std::istringstream(day) >> y >> m >> d;
            struct tm t = {};
            t.tm_year = y - 1900;
            t.tm_mon = m - 1;
            t.tm_mday = d;
            // timegm() reads the local date as if it were UTC. Starting a day earlier and covering
            // three days makes sure the change falls inside the range, whichever side of UTC the
            // zone is on.
            long long start = (long long)timegm(&t) - 86400;
            for (long long s = start; s < start + 3 * 86400; s += 1800)
                inputs.push_back("T " + std::to_string(s));
            // Wall times from 0:00 to 4:30 on the day of the change, which take in both the
            // skipped hour in spring and the repeated one in autumn.
            for (int h = 0; h < 5; h++)
                for (int mi : {0, 30}) {
                    std::string wall = day + " " + std::to_string(h) + " " + std::to_string(mi) + " 0";
                    inputs.push_back("W " + wall);
                    walls.push_back(wall);
                }
        }
        // The step is 114 days, 7 hours, 29 minutes and 3 seconds, so the time of day moves as
        // well as the date. The end stays below the signed 32-bit limit of 2147483647.
        for (long long s = 40000000; s < 2140000000; s += 9876543)
            inputs.push_back("T " + std::to_string(s));
        std::vector<std::string> py = testPythonLines(kZoneScript, inputs, std::string("TZ='") + zone.tz + "'");
        // Answers are matched to inputs by index further down, so there has to be exactly one line
        // for each input.
        ASSERT_EQ(py.size(), inputs.size()) << zone.tz;

        // The zone is changed only in the child. Failures are gathered into one string, so a
        // single run lists all wrong conversions instead of stopping at the first.
        std::string failures = coretest::inChild([&] {
            setenv("TZ", zone.tz, 1);
            // Makes the C library take over the new TZ value before the first conversion; without
            // it, localtime_r() need not notice the change.
            tzset();
            std::string bad;
            for (size_t i = 0; i < inputs.size(); i++) {
                const std::string &in = inputs[i];
                if (in[0] == 'T') {
                    long long t = std::stoll(in.substr(2));
                    // The last space separates the six local fields from the list of instants that
                    // show this wall time.
                    std::string expectedFields = py[i].substr(0, py[i].rfind(' '));
                    std::vector<long long> same = instants(py[i].substr(py[i].rfind(' ') + 1));
                    ptime utc, local, back;
                    ptime_from_time(&utc, t);
                    if (ptime_to_seconds(&utc) != t)
                        bad += in + " utc seconds\n";
                    if (!ptime_to_local(&utc, &local) || local.tm_is_local != 1 || fields(local) != expectedFields)
                        bad += in + " local " + fields(local) + " want " + expectedFields + "\n";
                    long long ls = ptime_to_seconds(&local);
                    // In the repeated hour one wall time stands for two instants: on 2026-10-25 in
                    // the first zone, 02:30 is both 00:30 and 01:30 UTC. The clock fields cannot
                    // tell them apart, so either is accepted; everywhere else the original instant
                    // must come back exactly.
                    if (same.size() == 1 ? ls != t : !among(ls, same))
                        bad += in + " local seconds " + std::to_string(ls) + "\n";
                    if (!ptime_to_utc(&local, &back) || back.tm_is_local != 0 || !among(ptime_to_seconds(&back), same))
                        bad += in + " back " + fields(back) + "\n";
                    // A local and a UTC record are required to compare equal only where the wall
                    // time is unambiguous, and in both argument orders.
                    if (same.size() == 1 && (ptime_compare(&local, &utc) != 0 || ptime_compare(&utc, &local) != 0))
                        bad += in + " compare\n";
                } else {
                    int y, m, d, h, mi, s;
                    std::istringstream(in.substr(2)) >> y >> m >> d >> h >> mi >> s;
                    ptime wall = record(y, m, d, h, mi, s, 1);
                    // For a wall time in the gap no instant is right, so whatever mktime gives for
                    // the daylight flags is allowed. 02:30 on 2026-03-29 in the first zone may
                    // become 00:30 or 01:30 UTC.
                    std::vector<long long> allowed = instants(py[i]);
                    long long got = ptime_to_seconds(&wall);
                    if (!among(got, allowed))
                        bad += in + " wall " + std::to_string(got) + " want " + py[i] + "\n";
                    ptime u;
                    // The UTC record has to lie in the same allowed set, though it need not pick
                    // the same instant as ptime_to_seconds() did above.
                    if (!ptime_to_utc(&wall, &u) || !among(ptime_to_seconds(&u), allowed))
                        bad += in + " wall to utc " + fields(u) + "\n";
                }
            }
            return bad;
        });
        EXPECT_EQ(failures, "") << zone.tz;
    }
}

TEST(PtimeConversion, RecordsAndRules)
{
    std::string out = coretest::inChild([] {
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
        std::string r;
        /* The first day of 1970 and before only changes kind. */
        ptime early = record(1970, 1, 1, 3, 0, 0, 1), out;
        // The hour stays 3 and only the local flag drops to 0, although the zone is five hours
        // behind UTC.
        EXPECT_EQ(ptime_to_utc(&early, &out), 1);
        r += fields(out) + " " + std::to_string(out.tm_is_local) + ";";
        // The order of the arguments counts: the later record comes first, so the comparison gives
        // 1 and the difference is +60 seconds.
        ptime a = record(2026, 7, 1, 12, 0, 0, 0), b = record(2026, 7, 1, 11, 59, 0, 0);
        r += std::to_string(ptime_compare(&a, &b)) + " " + std::to_string(ptime_difference(&a, &b)) + ";";
        // On 1 July the daylight offset is four hours, so 8:00 local is 12:00 UTC. Comparing the
        // raw fields of the two records would give the wrong answer.
        ptime c = record(2026, 7, 1, 8, 0, 0, 1); /* the same instant as a, local */
        r += std::to_string(ptime_compare(&a, &c)) + " " + std::to_string(ptime_difference(&a, &c)) + ";";
        // The true difference is 4102358400 seconds, which does not fit a signed 32-bit number and
        // comes out as -192608896.
        ptime far = record(2100, 1, 1, 0, 0, 0, 0), start = record(1970, 1, 2, 0, 0, 0, 0);
        r += std::to_string(ptime_difference(&far, &start)) + ";"; /* low 32 bits */
        // Null records are answered, not followed: comparison, difference and conversion give 0,
        // while the seconds give -1. Written without separators this reads 00-10.
        r += std::to_string(ptime_compare(nullptr, &a)) + std::to_string(ptime_difference(&a, nullptr)) +
             std::to_string(ptime_to_seconds(nullptr)) + std::to_string(ptime_to_utc(nullptr, &out)) + ";";
        ptime copy;
        EXPECT_EQ(ptime_copy(&a, &copy), 1);
        r += fields(copy);
        return r;
    });
    long long farSeconds = 4102444800LL - 86400;
    EXPECT_EQ(out,
              "1970 1 1 3 0 0 0;1 60;0 0;" + std::to_string((int32_t)(uint32_t)farSeconds) + ";00-10;2026 7 1 12 0 0");
}

TEST(PtimeConversion, NowTextsAndCompactOfTheClock)
{
    std::string out = coretest::inChild([] {
        setenv("TZ", "UTC0", 1);
        coretest::FakeClock clock(1796454249, 0); /* 2026-12-05 07:04:09 UTC, a Saturday */
        std::string r;
        // One extra zeroed unit keeps the text terminated. The expected text includes the newline
        // at its end, as with the C library's ctime(), but pads the day with a zero instead of a
        // space.
        char text[VYR_CTIME_SIZE + 1] = {};
        vyr_ctime_now(text);
        r += std::string(text) + "|";
        int y = 0, m = 0, d = 0;
        vyr_today(&y, &m, &d);
        // Each output may be left out; this call only has to return.
        vyr_today(nullptr, nullptr, nullptr);
        r += std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(d) + "|";
        wchar16 wide[32];
        // The short form pads the day with a space and cuts the year to two digits, unlike the
        // compact text tested above, which would give 126.
        vyr_ctime_short(wide);
        r += asciiOf(wide) + "|";
        vyr_timestamp(wide);
        r += asciiOf(wide) + "|";
        ptime p;
        // Without a record from the caller, the local variant still returns a usable pointer, and
        // the result carries the local flag.
        r += fields(*ptime_now_utc(&p)) + " " + fields(*ptime_now_local(nullptr)) + " " +
             std::to_string(ptime_now_local(nullptr)->tm_is_local) + "|";
        // The offset is added to the clock before the conversion, so 07:04:09 becomes 08:04:09.
        vyr_set_time_offset(3600);
        r += fields(*ptime_now(nullptr, gmtime_r, 0)) + "|";
        // This offset brings the time to exactly 0, which is treated as no time at all and gives a
        // null pointer.
        vyr_set_time_offset(-1796454249);
        r += std::string(ptime_now_utc(&p) ? "time" : "null") + "|";
        // The offset outlasts the calls above, so it is cleared before the remaining checks use
        // the clock.
        vyr_set_time_offset(0);
        // There is no tzset() here, so the next call has to pick up the new zone by itself: the
        // expected hour is 8, one more than in UTC.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        vyr_compact_date c;
        // A zero asks for the current time and is replaced with it; the non-zero value set further
        // down is converted as it stands.
        int64_t t = 0;
        EXPECT_EQ(vyr_local_date_compact(&c, &t), 1);
        r += std::to_string(t) + " " + std::to_string(c.hour) + " " + std::to_string(c.zone) + "|";
        // In summer the zone is two hours ahead, so the hour is 12 and the daylight flag 1. The
        // null record in the last call gives 0.
        t = 1782900000; /* 2026-07-01 10:00 UTC */
        vyr_local_date_compact(&c, &t);
        r += std::to_string(c.hour) + " " + std::to_string(c.isdst) + " " +
             std::to_string(vyr_local_date_compact(nullptr, &t));
        ptime from;
        // 365 days after the start of 1970, which is not a leap year, is midnight on 1 January
        // 1971; the record made from seconds is UTC.
        ptime_from_time(&from, 86400 * 365);
        ptime_from_time(nullptr, 5);
        return r + "|" + fields(from) + " " + std::to_string(from.tm_is_local);
    });
    EXPECT_EQ(out, "Sat Dec 05 07:04:09 2026\n|2026 12 5| 5-Dec-26 07:04:09|20261205.070409|"
                   "2026 12 5 7 4 9 2026 12 5 7 4 9 1|2026 12 5 8 4 9|null|1796454249 8 9999|12 1 0|1971 1 1 0 0 0 0");
}

TEST(DateFormats, Tokens)
{
    // With the time off, time tokens vanish together with the separators after them, and %mi is
    // read as %m followed by an i. Text before the first token is dropped, and so is an unknown
    // token with its separator. At most three tokens are used without the time and seven with it,
    // so five times "%d " gives "5 5 5 ".
    struct Case {
        const char *fmt;
        int withTime;
        const char *out;
    } cases[] = {
        {"%dd-%Mmm-%yy %Hh:%mi:%ss %PM", 1, "05-Dec-26 05:04:09 PM"},
        {"%yyyy/%mm/%dd %hh:%mi:%ss", 1, "2026/12/05 17:04:09"},
        {"%yyyy/%mm/%dd %hh:%mi:%ss", 0, "2026/12/05 "},
        {"%MMM|%Month|%MONTH", 0, "DEC|December|DECEMBER"},
        {"%m.%d", 0, "12.5"},
        {"%mi", 0, "12i"},
        {"%mi", 1, "04"},
        {"%hh-%Hh-%ss-%PM", 0, ""},
        {"Date: %dd", 0, "05"},
        {"%xx/%dd", 0, "05"},
        {"%dd%%dd", 0, "0505"},
        {"%dd%%%dd", 0, "05"},
        {"%d %d %d %d %d", 0, "5 5 5 "},
        {"%d %d %d %d %d %d %d %d %d", 1, "5 5 5 5 5 5 5 "},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        wchar16 out[64];
        // The call returns 1 even when the result is empty; the case that gives 0 is the null
        // format further down.
        EXPECT_EQ(vyr_format_date_time(wideOf(c.fmt).c_str(), 2026, 12, 5, c.withTime, 17, 4, 9, out, 64), 1) << c.fmt;
        EXPECT_EQ(asciiOf(out), c.out) << c.fmt;
    }
    wchar16 out[32];
    // A space after the percent sign pads a one-digit number to two places with a space instead of
    // a zero.
    vyr_format_date(u"% d.% m.", 2026, 5, 9, out, 32);
    EXPECT_EQ(asciiOf(out), " 9. 5.");
    // On the 12-hour clock both midnight and noon are written as 12, so hour 0 must not come out
    // as 00 and hour 12 must be PM.
    vyr_format_date_time(u"%Hh %PM", 2026, 5, 9, 1, 0, 0, 0, out, 32);
    EXPECT_EQ(asciiOf(out), "12 AM");
    vyr_format_date_time(u"%Hh %PM", 2026, 5, 9, 1, 12, 0, 0, out, 32);
    EXPECT_EQ(asciiOf(out), "12 PM");
    EXPECT_EQ(vyr_format_date(nullptr, 2026, 5, 9, out, 32), 0);

    /* The size cut: never more than size units with the terminator. */
    const int sizes[] = {1, 2, 5, 9, 10, 30};
    for (int size : sizes) {
        wchar16 buf[40];
        for (auto &u : buf)
            u = u'#';
        // The whole text has 11 characters. Size 5 leaves room for "05-D" and the terminator, and
        // size 1 for the terminator alone. The unit at index size must still hold the filler,
        // which shows that nothing was written past the limit.
        vyr_format_date(u"%dd-%Mmm-%yyyy", 2026, 12, 5, buf, size);
        std::string full = "05-Dec-2026";
        EXPECT_EQ(asciiOf(buf), full.substr(0, size - 1)) << size;
        EXPECT_EQ(buf[size], u'#') << size;
    }
}

TEST(DateFormats, StoredAndDefaults)
{
    // Language and stored formats belong to the whole process, so they are changed in a child to
    // keep the defaults for the other tests.
    std::string out = coretest::inChild([] {
        std::string r;
        wchar16 buf[VYR_DATE_FORMAT_MAX + 1];
        lang_set_language(0);
        vyr_get_date_format(buf);
        r += asciiOf(buf) + "|" + asciiOf(vyr_date_time_format()) + "|";
        // Nothing has been stored yet, so the default follows the language: language 0 has a
        // 12-hour clock with AM or PM, language 1 year-first dates and a 24-hour clock.
        lang_set_language(1);
        r += asciiOf(vyr_date_time_format()) + "|";
        // 100 units are more than a format can hold; the stored copy is cut to 80 rather than
        // refused.
        std::u16string longFormat(100, u'x');
        vyr_set_date_format(0, longFormat.c_str());
        vyr_get_date_format(buf);
        r += std::to_string(asciiOf(buf).size()) + "|";
        // The two formats are stored apart: after this call the date format still has its 80
        // units, while the date-time format reads back as the new text.
        vyr_set_date_time_format(0, u"%yyyy");
        r += asciiOf(vyr_date_time_format()) + "|" + std::to_string(asciiOf(vyr_date_format()).size());
        return r;
    });
    EXPECT_EQ(out, "%dd-%Mmm-%yy|%dd-%Mmm-%yy %Hh:%mi:%ss %PM|%yyyy/%mm/%dd %hh:%mi:%ss|80|%yyyy|80");
}

} // namespace
