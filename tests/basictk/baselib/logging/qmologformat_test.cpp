/*
** The record format: derived time formats against glibc's strftime, the
** sub-second carry, and the date, zone and date change in several time zones
** against Python's time module (the zones run in children, one TZ each).
*/
#include <gtest/gtest.h>

#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "basictk/baselib/logging/qmologimpl.h"
#include "tests/basictk/baselib/logging/qmolog_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

/* The time text alone of a line at t. */
static std::string timeText(qmoLogFormat &format, int64_t sec, int ms)
{
    // This overwrites the caller's columns and separator. With one column and an empty separator
    // the line holds the time text and nothing around it.
    format.columns = QMO_LOG_COL_TIME;
    format.SetColumnSeparator("");
    std::string line;
    format.FormatLine(line, qmoLogTime{sec, ms}, 'E', "", "", "");
    return line;
}

// UTC, because a new format works in UTC until SetUseLocalTime. strftime returns 0 when the result
// is empty or does not fit in out, and the string is then empty.
static std::string glibcTime(const char *format, int64_t sec)
{
    time_t t = (time_t)sec;
    struct tm b;
    gmtime_r(&t, &b);
    char out[256];
    size_t n = strftime(out, sizeof out, format, &b);
    return std::string(out, n);
}

TEST(LogFormat, DerivedTimeFormatsAgreeWithStrftime)
{
    struct Case {
        const char *format;
        int digits;
        std::string expected;
    };
    const int64_t t = kLogTestTime;
    // All cases format 42 ms, rounded up to the digits asked for: 3 digits give .042, 2 give .05
    // (4.2 becomes 5) and 1 gives .1. A format without seconds gets no fraction at any precision,
    // and a 12-hour one gains T and the %p text, so 14:05 reads 02:05TPM.
    const Case cases[] = {
        {"%T", 0, glibcTime("%T", t)},
        {"%T", 3, glibcTime("%T", t) + ".042"},
        {"%H.%M", 3, glibcTime("%H.%M", t)},
        {"%H:%M:%S", 2, glibcTime("%H:%M:%S", t) + ".05"},
        {"%I:%M", 0, glibcTime("%I:%M", t) + "T" + glibcTime("%p", t)},
        {"%I:%M", 1, glibcTime("%I:%M", t) + "T" + glibcTime("%p", t)},
        {"%%", 0, glibcTime("%%", t)},
        {"%%", 3, glibcTime("%%", t)},
        {"%H%%%M", 3, glibcTime("%H%%%M", t)},
        /* what the time format does not offer comes out literally */
        {"%H.%Y", 0, glibcTime("%H", t) + ".%Y"},
        {"%H.%Y", 3, glibcTime("%H", t) + ".%Y"},
        {"%j%S", 1, "%j" + glibcTime("%S", t) + ".1"},
        {"50%", 3, "50%"},
        /* seconds named more than once: the fraction follows the first only */
        {"%S%S%S%S", 3, glibcTime("%S", t) + ".042" + glibcTime("%S%S%S", t)},
        {"%T %S", 2, glibcTime("%T", t) + ".05 " + glibcTime("%S", t)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " digits " + std::to_string(c.digits));
        qmoLogFormat format;
        // The precision is set first, so SetTimeFormat derives its form with the digits already
        // known. The opposite order is tried in DerivedFormsBeyondTheirBuffersAreRefused.
        format.SetPrecision(c.digits);
        ASSERT_EQ(format.SetTimeFormat(c.format), E_OK);
        EXPECT_EQ(timeText(format, t, 42), c.expected);
    }
}

TEST(LogFormat, SubSecondRoundsUpAndCarries)
{
    // The value is ms * multiplier / 1000 rounded up; when it reaches the multiplier it becomes 0
    // and a second is carried. At 100, 990 ms is exactly 99 and stays, while 991 ms gives 99.1,
    // hence 100, hence 0 and a carry. Multiplier 1 means no digits: 500 ms is dropped and nothing
    // is carried.
    struct Case {
        int ms;
        unsigned multiplier;
        unsigned value;
        int carry;
    } cases[] = {
        {0, 1000, 0, 0},   {42, 1000, 42, 0}, {999, 1000, 999, 0}, {994, 100, 0, 1}, {995, 100, 0, 1}, {991, 100, 0, 1},
        {990, 100, 99, 0}, {1, 10, 1, 0},     {900, 10, 9, 0},     {901, 10, 0, 1},  {500, 1, 0, 0},
    };
    for (const Case &c : cases) {
        // Fresh for each case, since SubSecond adds the carry to it in place.
        int64_t sec = 100;
        EXPECT_EQ(qmoLogFormat::SubSecond(c.ms, c.multiplier, &sec), c.value) << c.ms << " " << c.multiplier;
        EXPECT_EQ(sec, 100 + c.carry) << c.ms << " " << c.multiplier;
    }
    qmoLogFormat format;
    format.SetPrecision(2);
    // The carry has to reach the printed seconds too: 14:05:09.995 at two digits reads
    // 14:05:10.00, not 14:05:09.00.
    EXPECT_EQ(timeText(format, kLogTestTime, 995), glibcTime("%T", kLogTestTime + 1) + ".00");
}

TEST(LogFormat, DerivedFormsBeyondTheirBuffersAreRefused)
{
    qmoLogFormat format;
    // 127 characters is the longest derived date format accepted. One more is refused, and the
    // earlier format stays in force.
    std::string date(127, 'd');
    EXPECT_EQ(format.SetDateFormat(date.c_str()), E_OK);
    EXPECT_EQ(format.SetDateFormat((date + "d").c_str()), E_INVALID_ARG);
    EXPECT_STREQ(format.dateFormat.c_str(), date.c_str());
    /* %c becomes three characters in the derived date format */
    std::string conversions;
    // The limit applies to the derived form, not to the text given: 43 conversions are only 86
    // characters here but 129 once derived.
    for (int i = 0; i < 43; i++)
        conversions += "%c";
    EXPECT_EQ(format.SetDateFormat(conversions.c_str()), E_INVALID_ARG);
    // The fraction takes room as well. At the default precision 121 characters still fit and 123
    // do not, yet the same 123 are accepted once precision 0 removes the fraction.
    std::string time(119, 't');
    EXPECT_EQ(format.SetTimeFormat((time + "%S").c_str()), E_OK);
    EXPECT_EQ(format.SetTimeFormat((time + "%S%S").c_str()), E_INVALID_ARG);
    format.SetPrecision(0);
    EXPECT_EQ(format.SetTimeFormat((time + "%S%S").c_str()), E_OK);
    format.SetPrecision(3); /* the derived form would not fit: the precision stays */
    // Multiplier 1 stands for zero digits, so the refused precision has changed neither this nor
    // the time format checked next.
    EXPECT_EQ(format.multiplier, 1u);
    EXPECT_EQ(timeText(format, kLogTestTime, 0), time + glibcTime("%S%S", kLogTestTime));
}

/* ---- zones ---- */

TEST(LogZone, DateZoneAndDateChangeInThreeZones)
{
    // Kolkata has an offset that is not a whole hour, New York a negative one that changes with
    // daylight saving.
    for (const char *tz : {"UTC", "Asia/Kolkata", "America/New_York"}) {
        SCOPED_TRACE(tz);
        testExpectChildrenPass("LogZoneChild", std::string("TZ=") + tz);
    }
}

/* Around both daylight-saving changes of 2021 in New York, and others. */
static const int64_t kZoneTimes[] = {1615697999, 1615698000, 1615780799, 1615780800, 1615780830, 1636257600,
                                     1636266600, 1636345800, 1636347600, 1246370709, 0,          1700000000};

// The script becomes the body of the Python loop, so it needs the four-space indent. It must print
// exactly one line for each time, as callers match answer i to kZoneTimes[i].
static std::vector<std::string> pythonAnswers(const char *script)
{
    std::vector<std::string> inputs;
    for (int64_t t : kZoneTimes)
        inputs.push_back(std::to_string(t));
    return testPythonLines(std::string("import sys, time, datetime\n"
                                       "for line in open(sys.argv[1]):\n"
                                       "    t = int(line)\n") +
                               script,
                           inputs);
}

TEST(LogZoneChild, DateAndZoneTextsAgreeWithPython)
{
    std::vector<std::string> local = pythonAnswers("    print(time.strftime('%Y-%m-%d', time.localtime(t)))\n");
    std::vector<std::string> utc = pythonAnswers("    print(time.strftime('%Y-%m-%d', time.gmtime(t)))\n");
    ASSERT_EQ(local.size(), std::size(kZoneTimes));
    ASSERT_EQ(utc.size(), std::size(kZoneTimes));
    for (size_t i = 0; i < std::size(kZoneTimes); i++) {
        int64_t t = kZoneTimes[i];
        SCOPED_TRACE(t);
        // The clock must stand at t before the format is made, because the date text is checked
        // with no line formatted in between.
        LogTestClock clock(t, 0);
        qmoLogFormat format;
        EXPECT_EQ(format.dateText.c_str(), utc[i]);
        EXPECT_STREQ(format.zoneText.c_str(), "Z");
        // Switching to local time must renew both texts at once, again without a line being
        // formatted.
        format.SetUseLocalTime(true);
        EXPECT_EQ(format.dateText.c_str(), local[i]);
        time_t tt = (time_t)t;
        struct tm b;
        localtime_r(&tt, &b);
        long off = b.tm_gmtoff;
        char zone[32];
        // Hours carry a sign and no padding: 19800 s gives +5:30 and -18000 s gives -5:00. labs
        // keeps the minutes positive for zones west of UTC. Local time in the UTC zone thus reads
        // +0:00, not Z.
        snprintf(zone, sizeof zone, "%+d:%02d", (int)(off / 3600), (int)(labs(off) / 60 % 60));
        EXPECT_STREQ(format.zoneText.c_str(), zone);
    }
}

// A local day is not always 86400 s. In New York the one starting at 1615698000 lasts 82800 s and
// the one at 1636257600 lasts 90000 s, so Python adds a calendar day and lets mktime decide on
// daylight saving (-1).
TEST(LogZoneChild, NextDateChangeIsTheNextMidnight)
{
    std::vector<std::string> local =
        pythonAnswers("    d = datetime.date.fromtimestamp(t) + datetime.timedelta(days=1)\n"
                      "    print(int(time.mktime((d.year, d.month, d.day, 0, 0, 0, 0, 0, -1))))\n");
    ASSERT_EQ(local.size(), std::size(kZoneTimes));
    for (size_t i = 0; i < std::size(kZoneTimes); i++) {
        int64_t t = kZoneTimes[i];
        EXPECT_EQ(std::to_string(qmoLogFormat::NextDateChange(t, true)), local[i]) << t;
        // The result is strictly later than t: a time exactly at midnight yields the following
        // midnight, so 0 gives 86400.
        EXPECT_EQ(qmoLogFormat::NextDateChange(t, false), (t / 86400 + 1) * 86400) << t;
    }
}

TEST(LogZoneChild, DateColumnChangesAtMidnight)
{
    std::vector<std::string> local = pythonAnswers("    print(time.strftime('%Y-%m-%d', time.localtime(t)))\n");
    ASSERT_EQ(local.size(), std::size(kZoneTimes));
    VyrTestDir dir;
    /* Ascending times from 2021 on. */
    std::vector<size_t> order = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    LogTestClock clock(kZoneTimes[0], 0);
    qmoLogFormat format;
    format.SetUseLocalTime(true);
    format.columns = QMO_LOG_COL_DATE;
    format.SetColumnSeparator("|");
    qmoFileLogStream *stream = new qmoFileLogStream(&format);
    ASSERT_EQ(stream->Setup(dir.path().c_str(), "day", &format), E_OK);
    stream->AddRef();
    for (size_t i : order) {
        // The clock moves together with the record's own time, so both agree on the date. In New
        // York the first two records are one second apart and fall on different dates.
        LogTestClock::Set(kZoneTimes[i], 0);
        stream->WriteRecord(qmoLogTime{kZoneTimes[i], 0}, 'E', "", "z", std::to_string(kZoneTimes[i]).c_str());
    }
    // The reference is given back before the file is read. Release does not free the stream here,
    // so the test deletes it at the end.
    stream->Release();
    std::vector<std::string> lines = logTestLines(dir / "day.1");
    ASSERT_EQ(lines.size(), order.size());
    for (size_t k = 0; k < order.size(); k++)
        EXPECT_EQ(lines[k], local[order[k]] + "|" + std::to_string(kZoneTimes[order[k]]));
    delete stream;
}
