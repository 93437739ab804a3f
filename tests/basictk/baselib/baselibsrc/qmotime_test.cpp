/*
** qmoTime against the C library's own breakdowns and Python's time,
** email.utils and calendar modules.
*/
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "basictk/baselib/baselibsrc/qmotime.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Seconds since 1970 that sit on edges: the epoch, the first and last second of 29 February 2000
// (951782400 and 951868799), the last second of 2099, a day before the epoch, and 2^33, which does
// not fit in 32 bits. The format and field tests both walk this list.
const int64_t stamps[] = {0, 951782400, 951868799, 4102444799LL, -86400, 1700000000, 8589934592LL, 1234567890};

} // namespace

// Results are matched with Python's by position, so the second pair of loops must visit stamps and
// formats in the same order as the pair that builds the inputs.
TEST(Time, FormatMatchesPythonStrftimeInUtc)
{
    const char *formats[] = {"%a %b %d %H:%M:%S %y", "%Y-%m-%d %j %U %W %w", "%A %B %p %I", "%c|%x|%X", "100%% %e"};
    std::vector<std::string> inputs;
    for (int64_t t : stamps)
        for (const char *f : formats)
            inputs.push_back(std::to_string(t) + "\t" + f);
    // LC_ALL=C gives Python the C locale's day and month names and its %c, %x and %X shapes. The
    // script prints '=' before the text, so the comparison below adds one too.
    std::vector<std::string> ref = testPythonLines("import sys, time\n"
                                                   "for line in open(sys.argv[1]):\n"
                                                   "  t, f = line.rstrip('\\n').split('\\t')\n"
                                                   "  print('=' + time.strftime(f, time.gmtime(int(t))))\n",
                                                   inputs, "TZ=UTC LC_ALL=C");
    ASSERT_EQ(ref.size(), inputs.size());
    size_t i = 0;
    for (int64_t t : stamps)
        for (const char *f : formats) {
            // The trace has to read inputs[i] before the comparison, whose last argument moves i
            // on to the next pair.
            SCOPED_TRACE(inputs[i]);
            EXPECT_EQ(std::string("=") + qmoTime(t).Format(f, true).c_str(), ref[i++]);
        }
}

TEST(Time, FieldsFollowTheCLibraryBreakdowns)
{
    for (int64_t s : stamps) {
        for (bool utc : {false, true}) {
            time_t t = (time_t)s;
            struct tm tm;
            ASSERT_TRUE(utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm));
            qmoTime q(s);
            // struct tm counts years from 1900 and months from 0, while qmoTime uses calendar
            // numbers: for 951782400 in UTC, tm_year is 100 and tm_mon is 1, against 2000 and 2.
            EXPECT_EQ(q.GetYear(utc), tm.tm_year + 1900);
            EXPECT_EQ(q.GetMonth(utc), tm.tm_mon + 1);
            EXPECT_EQ(q.GetDay(utc), tm.tm_mday);
            EXPECT_EQ(q.GetDayOfWeek(utc), tm.tm_wday);
            EXPECT_EQ(q.GetHour(utc), tm.tm_hour);
            EXPECT_EQ(q.GetMinute(utc), tm.tm_min);
            EXPECT_EQ(q.GetSecond(utc), tm.tm_sec);
            /* Setting the fields back gives the stamp. */
            qmoTime back(0);
            // The last argument of Set tells how to read the wall clock: as UTC, or as local time
            // with the daylight flag localtime_r reported. Without that flag, a local time in the
            // hour repeated when clocks go back could mean two stamps.
            if (utc)
                ASSERT_TRUE(back.Set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                     qmoTime::UTC));
            else
                ASSERT_TRUE(back.Set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                     tm.tm_isdst));
            EXPECT_EQ(back.GetSeconds(), s);
        }
    }
}

TEST(Time, CalendarRules)
{
    qmoTime t(0);
    /* 2007-02-29 normalises to 1 March. */
    ASSERT_TRUE(t.Set(2007, 2, 29, 12, 0, 0, 0));
    EXPECT_EQ(t.GetMonth(), 3);
    EXPECT_EQ(t.GetDay(), 1);
    EXPECT_FALSE(qmoTime::IsLeapYear(7));
    EXPECT_TRUE(qmoTime::IsLeapYear(8));
    /* Two-digit years: below 70 in this century. */
    struct {
        int given, year;
    } years[] = {{69, 2069}, {70, 1970}, {0, 2000}, {99, 1999}, {1969, 1969}, {2100, 2100}};
    for (auto &y : years) {
        ASSERT_TRUE(t.Set(y.given, 6, 15, 12, 0, 0, qmoTime::UTC)) << y.given;
        EXPECT_EQ(t.GetYear(true), y.year) << y.given;
    }
    /* The time of day's shapes. */
    struct {
        const char *text;
        bool ok;
        int h, m, s;
    } tod[] = {
        {"12:30 PM", true, 12, 30, 0}, {"12:30 AM", true, 0, 30, 0}, {"1:02:03 PM", true, 13, 2, 3},
        {"08:49:37", true, 8, 49, 37}, {"23:59", true, 23, 59, 0},   {"12", false, 0, 0, 0},
        {"1:2:3:4", false, 0, 0, 0},   {"", false, 0, 0, 0},         {"ab:cd", false, 0, 0, 0},
        {"1::2", false, 0, 0, 0},      {"1:2 PM x", false, 0, 0, 0}, {":30", false, 0, 0, 0},
        {":1:2", false, 0, 0, 0},      {"1:2:", false, 0, 0, 0},
    };
    // Two or three filled parts are required, so "12", "1:2:3:4" and "1::2" fail, as does text
    // after the AM or PM marker. With a marker, 12 AM gives hour 0, 12 PM stays 12 and 1 PM
    // becomes 13.
    for (auto &c : tod) {
        int h = -1, m = -1, s = -1;
        EXPECT_EQ(qmoTime::ParseTime(c.text, h, m, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_TRUE(h == c.h && m == c.m && s == c.s) << c.text << " " << h << ":" << m << ":" << s;
        }
    }
    // Month names are case-sensitive. A refused or null name leaves the caller's variable alone,
    // which is why month still reads 12 afterwards.
    int month = 77;
    EXPECT_TRUE(qmoTime::ParseMonth("Dec", month));
    EXPECT_EQ(month, 12);
    EXPECT_FALSE(qmoTime::ParseMonth("dec", month));
    EXPECT_FALSE(qmoTime::ParseMonth(nullptr, month));
    EXPECT_EQ(month, 12);
    EXPECT_FALSE(t.ParseAsctime("Sun Nov  6 08:49:37 1994"));
}

TEST(Time, ArithmeticAndDifference)
{
    qmoTime a(1000), b(1500);
    EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b && !(a == b));
    EXPECT_EQ((a + 500).GetSeconds(), 1500);
    EXPECT_EQ((a - 2000).GetSeconds(), -1000);
    qmoTime c(INT64_C(5000000000));
    c += INT32_MAX;
    EXPECT_EQ(c.GetSeconds(), INT64_C(5000000000) + INT32_MAX);
    EXPECT_EQ(b - a, qmoTimeval(500, 0));
    EXPECT_EQ(a - b, qmoTimeval(0, 0)); /* earlier minus later */
    /* Over the low 32 bits: 2^32 + 10 minus 2^32 - 10 is 20 seconds. */
    EXPECT_EQ(qmoTime(INT64_C(4294967306)) - qmoTime(INT64_C(4294967286)), qmoTimeval(20, 0));
    qmoTime now;
    EXPECT_LE(std::llabs(now.GetSeconds() - (int64_t)time(nullptr)), 2);
}

TEST(Time, FormatLimitsAndTheDefaultFormat)
{
    qmoTime t(951782400); /* Tue 2000-02-29 00:00:00 UTC */
    EXPECT_STREQ(qmoTime::GetDefaultFormat().c_str(), "%a %b %d %H:%M:%S %y");
    EXPECT_STREQ(t.Format(nullptr, true).c_str(), "Tue Feb 29 00:00:00 00");
    EXPECT_STREQ(t.Format("", true).c_str(), "");
    // The formatted text may hold 1023 characters; one more gives an empty string, not a cut one.
    std::string exact(1023, 'x'), over(1024, 'x');
    EXPECT_STREQ(t.Format(exact.c_str(), true).c_str(), exact.c_str());
    EXPECT_STREQ(t.Format(over.c_str(), true).c_str(), "");
    // The limit is on the result and not on the format: 1020 characters plus "%Y" is 1022, but the
    // year expands to four digits and makes 1024.
    EXPECT_STREQ(t.Format((std::string(1020, 'x') + "%Y").c_str(), true).c_str(), "");
    // The default format is static state of the class, so the test has to put the first one back
    // at its end. Null sets an empty default, which then formats to nothing.
    qmoTime::SetDefaultFormat("%Y");
    EXPECT_STREQ(t.Format(nullptr, true).c_str(), "2000");
    qmoTime::SetDefaultFormat(nullptr);
    EXPECT_STREQ(qmoTime::GetDefaultFormat().c_str(), "");
    EXPECT_STREQ(t.Format(nullptr, true).c_str(), "");
    qmoTime::SetDefaultFormat("%a %b %d %H:%M:%S %y");
}

TEST(Time, HttpDatesMatchPythonAsUtc)
{
    const char *good1123[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Tue, 29 Feb 2000 23:59:59 GMT",
                              "Thu, 01 Jan 1970 00:00:00 GMT", "Fri, 31 Dec 2038 12:00:00 GMT",
                              "Mon, 7 Jul 2031 3:04:05 GMT",   "Sat, 01 Jan 2100 00:00:01 GMT"};
    // Of the two-digit years, 94 and 99 fall in the 1900s, 00 and 68 in the 2000s. 69 can't serve
    // as a case here, since Python's parser reads it as 1969 while Set gives 2069.
    const char *good850[] = {"Sunday, 06-Nov-94 08:49:37 GMT", "Tuesday, 29-Feb-00 23:59:59 GMT",
                             "Friday, 31-Dec-99 00:00:00 GMT", "Sunday, 01-Jan-68 12:34:56 GMT"};
    std::vector<std::string> inputs;
    for (const char *s : good1123)
        inputs.push_back(s);
    for (const char *s : good850)
        inputs.push_back(s);
    std::vector<std::string> ref = testPythonLines("import sys, calendar, email.utils\n"
                                                   "for line in open(sys.argv[1]):\n"
                                                   "  print(calendar.timegm(email.utils.parsedate_tz(line)[:6]))\n",
                                                   inputs);
    ASSERT_EQ(ref.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        qmoTime t(0);
        // The RFC 1123 texts were pushed first, so an index below their count picks that parser
        // and the rest go to ParseRFC850.
        bool ok = i < std::size(good1123) ? t.ParseRFC1123(inputs[i].c_str()) : t.ParseRFC850(inputs[i].c_str());
        EXPECT_TRUE(ok) << inputs[i];
        EXPECT_EQ(std::to_string(t.GetSeconds()), ref[i]) << inputs[i];
    }
    /* Unknown months and garbled or truncated text fail and leave the stamp. */
    const char *bad1123[] = {"Sun, 06 Noe 1994 08:49:37 GMT",
                             "Sun, 06 Nov 1994",
                             "Sun, 06 Nov",
                             "Sun, xx Nov 1994 08:49:37 GMT",
                             "Sun, 06 Nov 1994 8 GMT",
                             "",
                             "Sun,"};
    const char *bad850[] = {"Sunday, 06-Nox-94 08:49:37 GMT", "Sunday, 06-Nov 08:49:37 GMT", "Sunday, 06-Nov-94",
                            "Sunday, 06--Nov-94 08:49:37 GMT", "Sunday"};
    for (const char *s : bad1123) {
        qmoTime t(42);
        EXPECT_FALSE(t.ParseRFC1123(s)) << s;
        EXPECT_EQ(t.GetSeconds(), 42);
    }
    for (const char *s : bad850) {
        qmoTime t(42);
        EXPECT_FALSE(t.ParseRFC850(s)) << s;
        EXPECT_EQ(t.GetSeconds(), 42);
    }
}

TEST(Time, LeapYearsMatchPythonCalendar)
{
    std::vector<std::string> inputs;
    // Python takes a year literally, so the two-digit ones are widened for it by the rule qmoTime
    // uses: 69 to 2069, 70 to 1970.
    for (int y = 0; y < 100; ++y) /* two-digit years */
        inputs.push_back(std::to_string(y < 70 ? 2000 + y : 1900 + y));
    for (int y = 1970; y < 2070; ++y)
        inputs.push_back(std::to_string(y));
    std::vector<std::string> ref = testPythonLines("import sys, calendar\n"
                                                   "for line in open(sys.argv[1]):\n"
                                                   "  print(int(calendar.isleap(int(line))))\n",
                                                   inputs);
    ASSERT_EQ(ref.size(), inputs.size());
    // Rows 0 to 99 hand qmoTime the bare two-digit year, and rows 100 to 199 the full years 1970
    // to 2069, in the order in which the inputs were pushed.
    for (int i = 0; i < 200; ++i) {
        int y = i < 100 ? i : 1970 + (i - 100);
        EXPECT_EQ(qmoTime::IsLeapYear(y) ? "1" : "0", ref[i]) << y;
    }
}
