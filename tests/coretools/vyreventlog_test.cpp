/*
** Event loggers and timing statistics. Logging's mode is fixed per process
** at its first use, and loggers and rows live for the process, so each mode
** runs its cases in children of their own.
*/
#include "coretools/vyreventlog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/basictk/baselib/logging/qmolog_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* Loggers live for the process, held where their callers keep them. */
std::vector<ctEventLogger *> *loggers = new std::vector<ctEventLogger *>;
// The vector is itself allocated and not deleted, so no destructor takes the logger pointers away
// at exit.
ctEventLogger *keep(ctEventLogger *logger)
{
    loggers->push_back(logger);
    return logger;
}

/* A %s argument that would fault if it were ever formatted. */
const char *const kUnreadable = (const char *)16;

/* The lines of the trace file that carry "[" number "] ". */
std::vector<std::string> eventLines(const std::string &path)
{
    // Moving on by 2 skips the colon and the space but keeps the bracket: a line ending in ": [3]
    // begun" yields "[3] begun". Lines without that mark are left out.
    std::vector<std::string> out;
    for (const std::string &line : logTestLines(path)) {
        size_t at = line.find(": [");
        if (at != std::string::npos)
            out.push_back(line.substr(at + 2));
    }
    return out;
}

} // namespace

TEST(EventLog, ElapsedTimeWrapsIn32Bits)
{
    // The difference is taken modulo 2 to the 32nd, so a start 1000 before the wrap and a present
    // value of 1000 give 2000. The last row is the largest positive 32-bit result, about 35
    // minutes in microseconds.
    struct {
        uint32_t start, now;
        int32_t elapsed;
    } cases[] = {
        {0, 0, 0},
        {1000, 16000, 15000},
        {0xFFFFFC18u, 1000, 2000}, /* across the wrap */
        {4294967000u, 704u, 1000}, /* tick * 1000 wrapped between the two */
        {0, 0x7FFFFFFFu, 0x7FFFFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ctElapsedMicros(c.start, c.now), c.elapsed) << c.start << " " << c.now;
}

TEST(EventLog, ModesRunInChildren)
{
    VyrTestDir dir;
    // The statistics variable is set although logging is off, to show that it makes no table by
    // itself. env -u removes a value the caller's shell may have exported.
    testExpectChildrenPass("EventLogInactiveChild", "env -u QVL_LOG_ACTIVATE QVL_LOG_STATISTICS=1");
    testExpectChildrenPass("EventLogTimedChild",
                           "QVL_LOG_ACTIVATE=t QVL_LOG_STATISTICS=1 QVL_LOG_DIR='" + dir.path() + "'");
    testExpectChildrenPass("EventLogUntimedChild",
                           "env -u QVL_LOG_STATISTICS QVL_LOG_ACTIVATE=t QVL_LOG_DIR='" + dir.path() + "'");
}

TEST(EventLogInactiveChild, NothingIsMadeOrWritten)
{
    ctEventLogger *logger = keep(ct_event_logger_new("ev_inactive", "inactive"));
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->Area(), nullptr);
    EXPECT_FALSE(ct_event_logger_is_enabled(logger, INFO));
    EXPECT_FALSE(ct_event_logger_is_enabled(logger, ERROR));
    EXPECT_EQ(ct_event_stats_reset(), 0) << "no statistics row while logging is off";

    EXPECT_EQ(ct_event_begin(logger, INFO, "%s", kUnreadable), nullptr);
    EXPECT_EQ(ct_event_is_active(nullptr), 0);
    // A null event is accepted, so callers can pass on the result of ct_event_begin without
    // testing it.
    ct_event_end(nullptr, nullptr);
    ct_event_log_once(logger, INFO, "once");
    {
        // An event built directly takes a number even with logging off. Getting 1 shows that
        // ct_event_begin and ct_event_log_once above took none.
        ctEvent scope(logger, INFO, "started {", " finished }");
        EXPECT_EQ(scope.number, 1);
        EXPECT_EQ(scope.start, 0u);
    }
}

/* Logging on, the "vyre" event-log logger current and tied to trace files
** in a folder of the case's own. */
class EventLogActive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qmoLogInactive);
        ASSERT_NE(log.logger, nullptr);
        ASSERT_EQ(qmoLogTieFile("*", nullptr, dir.path().c_str(), "trace"), E_OK);
    }
    /* A logger of a new area admitting INFO. */
    ctEventLogger *Make(const char *name)
    {
        ctEventLogger *logger = keep(ct_event_logger_new(name, "test"));
        // The level belongs to the area, not to the logger, so another logger made under the same
        // name is admitted as well.
        qmoLogSetAreaLevel(logger->Area(), INFO);
        return logger;
    }
    std::vector<std::string> Lines() { return eventLines(dir / "trace.1"); }

    ctEventLog log;
    VyrTestDir dir;
};

// Two empty classes give two suite names, which lets the parent run each under its own
// environment.
class EventLogTimedChild : public EventLogActive {};
class EventLogUntimedChild : public EventLogActive {};

TEST_F(EventLogTimedChild, NumbersLinesAndTiming)
{
    ctEventLogger *logger = Make("ev_timed");
    ASSERT_TRUE(ct_event_logger_is_enabled(logger, INFO));
    EXPECT_FALSE(ct_event_logger_is_enabled(logger, DEBUG));

    /* Not admitted: no event, nothing formatted. */
    EXPECT_EQ(ct_event_begin(logger, DEBUG, "%s", kUnreadable), nullptr);
    /* Two events that write nothing still take their numbers. */
    delete new ctEvent(logger, DEBUG, "hidden", nullptr);
    delete new ctEvent(logger, DEBUG, nullptr, nullptr);

    ctEvent *event = ct_event_begin(logger, INFO, "home_pfa = %s", "<null>");
    ASSERT_NE(event, nullptr);
    // The two hidden events took 1 and 2, while the refused ct_event_begin took no number.
    EXPECT_EQ(event->number, 3);
    EXPECT_EQ(ct_event_is_active(event), 1);
    EXPECT_NE(event->start, 0u) << "timing is on";
    ct_event_printf(event, "wide %ws, %d", u"t\u00e9xt", 42);
    ct_event_end(event, nullptr);
    {
        ctEvent scope(logger, INFO, "started {", " finished }");
    }
    ct_event_log_once(logger, INFO, "one line");

    std::vector<std::string> lines = Lines();
    // Three lines for event 3, two for the scope and two for the single message, which gets an
    // elapsed line of its own.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "[3] home_pfa = <null>");
    EXPECT_EQ(lines[1], "[3] wide t\xc3\xa9xt, 42");
    EXPECT_EQ(lines[2].rfind("[3] elapsed: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "[4] started {");
    EXPECT_EQ(lines[4].rfind("[4] elapsed: ", 0), 0u);
    // The tail is 5 characters of " mks,", a separating space and the 11 of " finished }", hence
    // 17 and the double space.
    EXPECT_EQ(lines[4].substr(lines[4].size() - 17), " mks,  finished }") << lines[4];
    EXPECT_EQ(lines[5], "[5] one line");
    int mks = -1;
    EXPECT_EQ(sscanf(lines[6].c_str(), "[5] elapsed: %d mks", &mks), 1) << lines[6];
    EXPECT_EQ(mks % 1000, 0) << "a millisecond tick";
}

TEST_F(EventLogTimedChild, OneRowPerNewAreaAndTheReport)
{
    // The reset returns the number of rows, used as a baseline in case other areas already have
    // theirs.
    int rows = ct_event_stats_reset();
    ctEventLogger *first = Make("ev_stats");
    ctEventLogger *second = keep(ct_event_logger_new("ev_stats", "again"));
    EXPECT_EQ(second->Area(), first->Area()) << "one area per name";
    EXPECT_EQ(ct_event_stats_reset(), rows + 1) << "only the first logger made a row";

    // Events with null texts at both ends still count as calls. The three here and the one through
    // second share an area, which gives the 4 calls in its row.
    for (int i = 0; i < 3; i++)
        ct_event_end(ct_event_begin(first, INFO, nullptr), nullptr);
    ct_event_end(ct_event_begin(second, INFO, nullptr), nullptr);

    std::ostringstream row;
    ct_event_stats_write(row);
    EXPECT_NE(row.str().find("                                     ev_stats:        0."), std::string::npos)
        << row.str();
    EXPECT_NE(row.str().find(" sec         4 calls\n"), std::string::npos) << row.str();

    std::string report = dir / "stats.txt";
    ASSERT_TRUE(VyrTestDir::write(report, "kept\n"));
    ct_event_stats_dump(report.c_str());
    std::vector<std::string> lines = logTestLines(report);
    // The kept line, the heading and the closing line make 3, and the area added here brings rows
    // + 1 more.
    ASSERT_EQ(lines.size(), (size_t)rows + 4);
    EXPECT_EQ(lines[0], "kept") << "appended";
    EXPECT_EQ(lines[1], "EVENT TYPES STATISTICS:");
    EXPECT_EQ(lines.back(), "END OF EVENT TYPES STATISTICS");
    bool found = false;
    for (const std::string &l : lines) {
        char name[64];
        double sec = -1;
        int calls = -1;
        // The bracket conversion does not skip leading blanks, so name keeps the padding: 37
        // spaces and the 8 letters of "ev_stats" fill the 45-character column. The limit of 63
        // leaves room for the terminator.
        if (sscanf(l.c_str(), "%63[^:]: %lf sec %d calls", name, &sec, &calls) == 3 &&
            std::string(name) == std::string(37, ' ') + "ev_stats") {
            found = true;
            // 45 for the name, 2 for the colon and space, 12 for the seconds, 5 for " sec ", 9 for
            // the count and 6 for " calls" make 79.
            EXPECT_EQ(l.size(), 45u + 2 + 12 + 5 + 9 + 6);
            EXPECT_EQ(calls, 4);
            EXPECT_GE(sec, 0.0);
        }
    }
    EXPECT_TRUE(found);

    /* Reset after the report; an unopenable report still resets. */
    std::ostringstream after;
    ct_event_stats_write(after);
    EXPECT_NE(after.str().find("        0.000 sec         0 calls"), std::string::npos) << after.str();
    ct_event_end(ct_event_begin(first, INFO, nullptr), nullptr);
    ct_event_stats_dump((dir / "missing/stats.txt").c_str());
    std::ostringstream reset;
    ct_event_stats_write(reset);
    EXPECT_EQ(reset.str().find(" 1 calls"), std::string::npos) << reset.str();
}

TEST_F(EventLogTimedChild, LongTextsAreCutAtACharacterBoundary)
{
    ctEventLogger *logger = Make("ev_long");
    std::string text(1021, 'x');
    text += "\xe2\x82\xac\xe2\x82\xac"; /* two euro signs: the first straddles byte 1023 */
    // The text is cut at 1023 bytes. The first euro sign needs three bytes after the 1021 letters
    // and would end at 1024, so it is dropped whole rather than split.
    ctEvent *event = ct_event_begin(logger, INFO, "%s", text.c_str());
    ct_event_end(event, nullptr);
    std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[1] " + std::string(1021, 'x'));
}

TEST_F(EventLogUntimedChild, NamesEndEventsWithoutTiming)
{
    ctEventLogger *logger = Make("ev_untimed");
    EXPECT_EQ(ct_event_stats_reset(), 0) << "no table without the variable";
    ctEvent *event = ct_event_begin(logger, INFO, "begun");
    EXPECT_EQ(event->start, 0u);
    // Without timing there is no elapsed line; the closing text gets a line of its own under the
    // event's number.
    ct_event_end(event, "last %d", 7);
    {
        ctEvent scope(logger, INFO, "started {", " finished }");
    }
    // With no text at either end and no timing, this event writes nothing, so four lines remain.
    ct_event_end(ct_event_begin(logger, INFO, nullptr), nullptr);

    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[1] begun");
    EXPECT_EQ(lines[1], "[1] last 7");
    EXPECT_EQ(lines[2], "[2] started {");
    // One of the two spaces follows the number, the other belongs to the closing text.
    EXPECT_EQ(lines[3], "[2]  finished }");
}
