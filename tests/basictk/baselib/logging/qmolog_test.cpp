/*
** The logging manager in both modes. The mode is fixed per process when
** logging is first used (at load), so each mode's cases run in children of
** their own, started with the environment that chooses it.
*/
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "basictk/baselib/logging/qmolog.h"
#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "tests/basictk/baselib/logging/qmolog_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

// Runs before main, so the load sequence has been through by the time a test body reads the
// logging state, and the mode follows the environment the process was started with.
__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }

/* ---- inactive ---- */

TEST(LogInactive, EveryValueButExactlyTLeavesLoggingOff)
{
    VyrTestDir dir;
    // Null stands for an unset variable. The quotes in "'t '" are for the shell, so the child sees
    // t and a space, which must not count as t.
    const char *values[] = {nullptr, "T", "true", "1", "'t '"};
    for (const char *v : values) {
        SCOPED_TRACE(v ? v : "(unset)");
        // env -u takes away a value this process may have inherited; without it the unset case
        // could run with logging on.
        std::string env = v ? std::string("QVL_LOG_ACTIVATE=") + v : std::string("env -u QVL_LOG_ACTIVATE");
        env += " QMO_LOG_INIT_LOGMANAGER=t QVL_LOG_DIR='" + dir.path() + "'";
        testExpectChildrenPass("LogInactiveChild", env);
    }
}

// With logging off, one shared dummy manager and one shared dummy logger answer the requests, and
// a child of the dummy logger is that same logger. Releasing it doesn't end it: FindLogger returns
// it again after the Release. The status stays E_OK, so a caller sees no error in this mode.
TEST(LogInactiveChild, DummyObjectsOnly)
{
    qmoLogManager *manager = qmoLogGetCurrentManager();
    EXPECT_EQ(manager, qmoLogG.dummyManager);
    EXPECT_EQ(qmoLogLoadDefaultConfig(nullptr), qmoLogG.dummyManager);
    QmoErrorT status = E_OK;
    qmoLogger *logger = manager->GetLogger("app", "Application", &status);
    EXPECT_EQ(logger, qmoLogG.dummyLogger);
    EXPECT_STREQ(logger->GetFullName().c_str(), "$AutoDummy$");
    EXPECT_EQ(logger->GetChildLogger("io", "", &status), logger);
    qmoLogger::OStream *record = logger->GetStream(nullptr, ERROR);
    *record << "nowhere";
    record->Printf("%d", 1);
    record->Release();
    logger->Release();
    EXPECT_EQ(manager->FindLogger("app"), qmoLogG.dummyLogger);
    EXPECT_EQ(status, E_OK);
    // The dummy manager takes no toolkit reference, so none outlives use.
    EXPECT_EQ(qmoLogG.setupRef.status, E_NOT_INITIALIZED);
}

TEST(LogInactiveChild, NoAreaIsEnabledAndNothingIsWritten)
{
    // Even DISABLED is not enabled here, while in active mode it is for an area that is itself
    // DISABLED.
    for (int level = DISABLED; level <= TRACE; level++)
        EXPECT_FALSE(qmoLogIsEnabled(nullptr, (LogLevelT)level));
    EXPECT_EQ(qmoLogGetArea("net", "Network"), nullptr);
    EXPECT_EQ(qmoLogFindArea(""), nullptr);
    EXPECT_EQ(qmoLogGetAreaWithParents("x", "", (qmoLogArea *)nullptr), nullptr);
    qmoLogNameMap<qmoString> areas;
    areas.Insert("stale", "entry");
    qmoLogListAreas(&areas);
    EXPECT_EQ(areas.GetSize(), 0u);

    const char *dir = getenv("QVL_LOG_DIR");
    ASSERT_NE(dir, nullptr);
    // The setting calls report success without touching the disk, even for a folder that doesn't
    // exist. The reading calls differ: qmoLogGetLogDir fails and clears its text, while
    // qmoLogGetBaseName returns 0 and leaves its text alone.
    EXPECT_EQ(qmoLogTieFile("*", nullptr, dir, "trace"), E_OK);
    EXPECT_EQ(qmoLogSetLogDir("/nonexistent/anywhere"), E_OK);
    qmoString out("old");
    EXPECT_EQ(qmoLogGetLogDir(&out), E_SUBSYS_IS_NOT_INITIALIZED);
    EXPECT_STREQ(out.c_str(), "");
    qmoString base("kept");
    EXPECT_EQ(qmoLogGetBaseName(base), 0);
    EXPECT_STREQ(base.c_str(), "kept");
    qmoLogError(nullptr, "x %d", 1);
    qmoLogShutdown();
    EXPECT_EQ(logTestLines(std::string(dir) + "/trace.1").size(), 0u);
    EXPECT_NE(access((std::string(dir) + "/trace.1").c_str(), F_OK), 0);
}

/* ---- active ---- */

TEST(LogActive, CasesPassWithLoggingOn)
{
    VyrTestDir dir;
    testExpectChildrenPass("LogActiveChild",
                           "QVL_LOG_ACTIVATE=t QVL_LOG_DIR='" + dir.path() + "' QVL_LOG_BASENAME=some/folder/base.ext");
}

/* Each case writes in a scratch directory of its own. */
class LogActiveChild : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(qmoLogInactive); }
    std::string File(const char *name) { return m_dir / name; }

    /* A record of one text through the logger. */
    static void Write(qmoLogger *logger, qmoLogArea *area, LogLevelT level, const char *text)
    {
        // Release finishes the record. GetStream doesn't filter by level, so a record for a
        // disabled area is written too; checking the level first, through qmoLogIsEnabled, is up
        // to the caller.
        qmoLogger::OStream *record = logger->GetStream(area, level);
        *record << text;
        record->Release();
    }

    // googletest builds a new fixture object for each test, so each case has a directory of its
    // own and its file numbers start at 1.
    VyrTestDir m_dir;
};

TEST_F(LogActiveChild, SettingsComeFromTheEnvironment)
{
    qmoString text;
    EXPECT_EQ(qmoLogGetLogDir(&text), E_OK);
    EXPECT_STREQ(text.c_str(), getenv("QVL_LOG_DIR"));
    EXPECT_EQ(qmoLogGetBaseName(text), 0);
    EXPECT_STREQ(text.c_str(), "base.ext");
    EXPECT_EQ(qmoLogGetLogDir(nullptr), E_INVALID_ARG);
    EXPECT_EQ(qmoLogGetCurrentManager(), qmoLogG.current);
    EXPECT_NE(qmoLogG.current, qmoLogG.dummyManager);
    EXPECT_EQ(qmoLogG.setupRef.status, E_OK); /* held until unload */
    EXPECT_EQ(qmoLogG.keyTypes->GetSize(), 16u);
}

TEST_F(LogActiveChild, LogDirectoryIsCheckedAndMade)
{
    qmoString before;
    qmoLogGetLogDir(&before);
    ASSERT_TRUE(VyrTestDir::write(File("plain"), "x"));
    EXPECT_EQ(qmoLogSetLogDir(File("plain").c_str()), E_NOT_FOLDER);
    qmoString now;
    qmoLogGetLogDir(&now);
    EXPECT_STREQ(now.c_str(), before.c_str());

    std::string deep = File("a/b/c");
    EXPECT_EQ(qmoLogSetLogDir(deep.c_str()), E_OK);
    struct stat st;
    EXPECT_EQ(stat(deep.c_str(), &st), 0);
    qmoLogGetLogDir(&now);
    EXPECT_STREQ(now.c_str(), deep.c_str());

    // Root may write to a folder of mode 0555, so the read-only cases hold for other users alone.
    // ro/below fails because it can't be created inside ro.
    if (geteuid() != 0) {
        ASSERT_EQ(mkdir(File("ro").c_str(), 0555), 0);
        EXPECT_EQ(qmoLogSetLogDir(File("ro").c_str()), E_READ_ONLY_LOCATION);
        EXPECT_EQ(qmoLogSetLogDir(File("ro/below").c_str()), E_READ_ONLY_LOCATION);
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Null selects the current working directory. The setting belongs to the whole process, so the
    // first directory is put back afterwards.
    EXPECT_EQ(qmoLogSetLogDir(nullptr), E_OK);
    qmoLogGetLogDir(&now);
    EXPECT_STREQ(now.c_str(), cwd);
    EXPECT_EQ(qmoLogSetLogDir(before.c_str()), E_OK);
}

TEST_F(LogActiveChild, AreasStartFromTheirConfiguredLevels)
{
    // A null area means the primary area, which starts at ERROR, while a new area starts at
    // DISABLED. A level is enabled when it is not above the area's effective level, so asking for
    // DISABLED itself gives true.
    EXPECT_TRUE(qmoLogIsEnabled(nullptr, ERROR));
    EXPECT_FALSE(qmoLogIsEnabled(nullptr, WARNING));
    qmoLogArea *net = qmoLogGetArea("net", "Network");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->effective, DISABLED);
    EXPECT_FALSE(qmoLogIsEnabled(net, ERROR));
    EXPECT_TRUE(qmoLogIsEnabled(net, DISABLED));
    EXPECT_EQ(qmoLogGetArea("net", "Other"), net);
    EXPECT_STREQ(net->description.c_str(), "Network");
    EXPECT_EQ(qmoLogFindArea("net"), net);
    EXPECT_EQ(qmoLogFindArea("none"), nullptr);
    EXPECT_EQ(qmoLogGetArea(nullptr, nullptr), qmoLogPrimaryArea);

    qmoLogNameMap<qmoString> areas;
    qmoLogListAreas(&areas);
    qmoString description;
    EXPECT_TRUE(areas.Lookup("net", description));
    EXPECT_STREQ(description.c_str(), "Network");
    EXPECT_TRUE(areas.Lookup("", description));
    EXPECT_STREQ(description.c_str(), "Primary logging area");

    // The verbose level moves the primary area's level and the verbose field of the shared format
    // together, so it is set back to ERROR at the end.
    qmoLogSetVerboseLevel(INFO);
    EXPECT_TRUE(qmoLogIsEnabled(nullptr, INFO));
    EXPECT_FALSE(qmoLogIsEnabled(nullptr, DEBUG));
    EXPECT_EQ(qmoLogG.format->verbose, INFO);
    qmoLogSetVerboseLevel(ERROR);
}

TEST_F(LogActiveChild, LevelsFollowTheParentsBreadthFirst)
{
    qmoLogArea *p1 = qmoLogGetArea("p1", "");
    qmoLogArea *p3 = qmoLogGetArea("p3", "");
    // An area's effective level is the highest of its own configured level and its parents'
    // effective levels. With p1 at WARNING and p3 at DEBUG, child gets DEBUG although its
    // configured level stays DISABLED, and grandchild takes DEBUG from child.
    qmoLogSetAreaLevel(p1, WARNING);
    qmoLogSetAreaLevel(p3, DEBUG);
    // The parents are a variable argument list that ends at the null pointer; leaving it out would
    // make the call read past the arguments given.
    qmoLogArea *child = qmoLogGetAreaWithParents("child", "", p1, p3, (qmoLogArea *)nullptr);
    qmoLogArea *grandchild = qmoLogGetAreaWithParents("grandchild", "", child, (qmoLogArea *)nullptr);
    EXPECT_EQ(child->effective, DEBUG);
    EXPECT_EQ(child->configured, DISABLED);
    EXPECT_EQ(grandchild->effective, DEBUG);
    EXPECT_EQ(p1->children.GetSize(), 1u);
    // p1 is already a parent, so naming it again adds no second link: child still has two parents.
    EXPECT_EQ(qmoLogGetAreaWithParents("child", "", p1, (qmoLogArea *)nullptr), child);
    EXPECT_EQ(child->parents.GetSize(), 2u);

    qmoLogSetAreaLevel(child, ERROR); /* lowering an area with parents keeps its level */
    EXPECT_EQ(child->effective, DEBUG);

    qmoLogSetAreaLevel(p1, TRACE);
    EXPECT_EQ(child->effective, TRACE);
    EXPECT_EQ(grandchild->effective, TRACE);

    qmoLogSetAreaLevel(p1, DISABLED); /* down to the other parent's level */
    EXPECT_EQ(child->effective, DEBUG);
    EXPECT_EQ(grandchild->effective, DEBUG);
    qmoLogSetAreaLevel(p3, DISABLED); /* down to its own configured level */
    EXPECT_EQ(child->effective, ERROR);
    EXPECT_EQ(grandchild->effective, ERROR);
}

TEST_F(LogActiveChild, LoggersAreNamedMadeOnceAndFound)
{
    qmoLogManager *manager = qmoLogGetCurrentManager();
    QmoErrorT status = E_OK;
    qmoLogger *app = manager->GetLogger("app", "Application", &status);
    ASSERT_NE(app, qmoLogG.dummyLogger);
    EXPECT_EQ(status, E_OK);
    // A child's name is its parent's full name, a dot and its own name. GetLogger on a logger
    // makes a sibling instead: from app.io it gives app.net, and from app, which has no parent,
    // plain other.
    qmoLogger *io = app->GetChildLogger("io", "IO", &status);
    EXPECT_STREQ(io->GetFullName().c_str(), "app.io");
    EXPECT_STREQ(io->GetParentName().c_str(), "app");
    EXPECT_STREQ(io->GetOwnName(), "io");
    qmoLogger *net = io->GetLogger("net", "Net", &status);
    EXPECT_STREQ(net->GetFullName().c_str(), "app.net");
    qmoLogger *top = app->GetLogger("other", "", &status);
    EXPECT_STREQ(top->GetFullName().c_str(), "other");
    EXPECT_EQ(status, E_OK);

    // A second request for a name returns the same object with E_ALREADY_EXISTS and ignores the
    // new description. That status then goes into the next call unchanged.
    qmoLogger *again = manager->GetLogger("app", "Changed", &status);
    EXPECT_EQ(again, app);
    EXPECT_EQ(status, E_ALREADY_EXISTS);
    EXPECT_STREQ(static_cast<qmoImplLogger *>(app)->GetDescription().c_str(), "Application");
    /* A status holding an error gives the dummy logger at once. */
    EXPECT_EQ(manager->GetLogger("fresh", "", &status), qmoLogG.dummyLogger);
    EXPECT_EQ(qmoLogG.loggers->ContainsKey("fresh"), false);

    qmoLogger *found = manager->FindLogger("app.io");
    EXPECT_EQ(found, io);
    EXPECT_EQ(manager->FindLogger("never"), qmoLogG.dummyLogger);
    // These are six references to four loggers: app and io were handed out twice and need two
    // releases each. After that FindLogger no longer knows app.io.
    for (qmoLogger *l : {found, again, app, io, net, top})
        l->Release();
    EXPECT_EQ(manager->FindLogger("app.io"), qmoLogG.dummyLogger);
}

TEST_F(LogActiveChild, DefaultLineAndColumns)
{
    LogTestClock clock(kLogTestTime, 42);
    ASSERT_EQ(qmoLogSetDateFormat("%Y-%m-%d"), E_OK); /* the date text of the injected day */
    // The logger exists before the tie, so its started line is written when the tie takes effect
    // and carries (AUTO).
    qmoLogger *app = qmoLogGetCurrentManager()->GetLogger("app", "Application", nullptr);
    ASSERT_EQ(qmoLogTieFile("*", nullptr, m_dir.path().c_str(), "trace"), E_OK);
    qmoLogArea *net = qmoLogGetArea("net", "");
    Write(app, net, ERROR, "x");
    Write(app, nullptr, WARNING, "y");
    qmoImplLogStream *stream = static_cast<qmoImplLogStream *>(static_cast<qmoImplLogger *>(app)->GetLogStream());
    // The columns are part of the stream's format, so a change applies to the lines written after
    // it. The default is put back before Release, or the finished line would have the extra
    // columns.
    stream->GetFormat().columns = QMO_LOG_COL_MESSAGE;
    Write(app, net, INFO, "only the message");
    stream->GetFormat().columns = QMO_LOG_COL_DEFAULT | QMO_LOG_COL_PID | QMO_LOG_COL_TID;
    Write(app, net, DEBUG, "all");
    stream->GetFormat().columns = QMO_LOG_COL_DEFAULT;
    app->Release();

    std::vector<std::string> lines = logTestLines(File("trace.1"));
    // One started line, four records and one finished line; the second record has a null area and
    // so no area column.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "2009-06-30T14:05:09.042Z: S: app: Application started (AUTO)");
    EXPECT_EQ(lines[1], "2009-06-30T14:05:09.042Z: E: app: net: x");
    EXPECT_EQ(lines[2], "2009-06-30T14:05:09.042Z: W: app: y");
    EXPECT_EQ(lines[3], "only the message");
    char ids[64];
    snprintf(ids, sizeof ids, "P%04X: T%04X: ", (unsigned)getpid(), (unsigned)gettid());
    EXPECT_EQ(lines[4], std::string("2009-06-30T14:05:09.042Z: D: ") + ids + "app: net: all");
    EXPECT_EQ(lines[5], "2009-06-30T14:05:09.042Z: F: app: Application finished");
    std::string text = logTestText(File("trace.1"));
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

/* Each row ties its own logger name to its own file with the format set. */
struct LineCase {
    // Serves as tie pattern, logger name and file name at once, so each row gets a fresh file
    // ending in .1.
    const char *name;
    // Decimals of the second. Milliseconds that don't divide evenly round up: 901 ms at one digit
    // becomes ten tenths, which carries 14:05:09 to 14:05:10.0, and 995 ms at two digits gives
    // 14:05:10.00. With no digits the 42 ms are dropped and nothing carries.
    int digits;
    const char *timeFormat;
    const char *dateFormat;
    int ms;
    const char *expected;
};

TEST_F(LogActiveChild, TimeAndDateFormats)
{
    const LineCase cases[] = {
        {"p0", 0, "%T", "%Y-%m-%d", 42, "2009-06-30T14:05:09Z: E: p0: x"},
        {"p2", 2, "%T", "%Y-%m-%d", 995, "2009-06-30T14:05:10.00Z: E: p2: x"},
        {"p1", 1, "%T", "%Y-%m-%d", 901, "2009-06-30T14:05:10.0Z: E: p1: x"},
        {"p3", 3, "%T", "%Y-%m-%d", 999, "2009-06-30T14:05:09.999Z: E: p3: x"},
        {"foreignTime", 3, "%H.%Y", "%Y-%m-%d", 42, "2009-06-30T14.%YZ: E: foreignTime: x"},
        {"foreignDate", 3, "%T", "%d.%H", 42, "30.%HT14:05:09.042Z: E: foreignDate: x"},
        {"percent", 0, "%H%%", "%%%d", 42, "%30T14%Z: E: percent: x"},
        {"twelve", 0, "%I", "%D", 42, "06/30/09T02TPMZ: E: twelve: x"},
    };
    LogTestClock clock(kLogTestTime, 0);
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        LogTestClock::Set(kLogTestTime, c.ms);
        // Precision, time format and date format are shared by the process, so each row sets all
        // three before its logger is made, and fixed values are put back at the end.
        qmoLogSetTimePrecision(c.digits);
        ASSERT_EQ(qmoLogSetTimeFormat(c.timeFormat), E_OK);
        ASSERT_EQ(qmoLogSetDateFormat(c.dateFormat), E_OK);
        ASSERT_EQ(qmoLogTieFile(c.name, nullptr, m_dir.path().c_str(), c.name), E_OK);
        qmoLogger *logger = qmoLogGetCurrentManager()->GetLogger(c.name, "", nullptr);
        Write(logger, nullptr, ERROR, "x");
        logger->Release();
        std::vector<std::string> lines = logTestLines(File(c.name) + ".1");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], c.expected);
    }
    EXPECT_EQ(qmoLogSetTimeFormat(""), E_INVALID_ARG);
    EXPECT_EQ(qmoLogSetDateFormat(nullptr), E_INVALID_ARG);
    EXPECT_EQ(qmoLogSetTimeFormat(std::string(64, 'a').append("%S").append(64, 'b').c_str()), E_INVALID_ARG);
    EXPECT_STREQ(qmoLogG.format->timeFormat.c_str(), "%I");
    qmoLogSetTimePrecision(3);
    qmoLogSetTimeFormat("%T");
    qmoLogSetDateFormat("%Y-%m-%d");
}

TEST_F(LogActiveChild, RecordTextIsCutIntoLines)
{
    LogTestClock clock(kLogTestTime, 0);
    qmoLogSetDateFormat("%Y-%m-%d");
    ASSERT_EQ(qmoLogTieFile("rec", nullptr, m_dir.path().c_str(), "rec"), E_OK);
    qmoLogger *logger = qmoLogGetCurrentManager()->GetLogger("rec", "Records", nullptr);
    // Each newline ends a line, so this gives "a", an empty line and "b", with no further line for
    // the last newline. The record with empty text after it writes nothing.
    Write(logger, nullptr, ERROR, "a\n\nb\n");
    Write(logger, nullptr, ERROR, "");
    qmoLogger::OStream *record = logger->GetStream(nullptr, INFO);
    // Each Printf makes a line of its own, while the pieces sent with << gather into one line. The
    // 5000 characters must come out uncut.
    record->Printf("n=%d %s", 7, "seven");
    std::string longText(5000, 'z');
    record->Printf("%s|", longText.c_str());
    *record << "tail " << (int32_t)-3 << ' ' << qmoString("s");
    record->Release();
    qmoLoggerWarning(logger, nullptr, "helper %d", 2);
    logger->Release();
    std::vector<std::string> lines = logTestLines(File("rec.1"));
    // Started, three lines from the first record, none from the second, three from the third, one
    // from the helper, and finished.
    ASSERT_EQ(lines.size(), 9u);
    const char *prefix = "2009-06-30T14:05:09.000Z: ";
    EXPECT_EQ(lines[1], std::string(prefix) + "E: rec: a");
    EXPECT_EQ(lines[2], std::string(prefix) + "E: rec: ");
    EXPECT_EQ(lines[3], std::string(prefix) + "E: rec: b");
    EXPECT_EQ(lines[4], std::string(prefix) + "I: rec: n=7 seven");
    EXPECT_EQ(lines[5], std::string(prefix) + "I: rec: " + longText + "|");
    EXPECT_EQ(lines[6], std::string(prefix) + "I: rec: tail -3 s");
    EXPECT_EQ(lines[7], std::string(prefix) + "W: rec: helper 2");
}

TEST_F(LogActiveChild, OperationsNameTheRecords)
{
    ASSERT_EQ(qmoLogTieFile("ops*", nullptr, m_dir.path().c_str(), "ops"), E_OK);
    qmoImplLogger *logger = static_cast<qmoImplLogger *>(qmoLogGetCurrentManager()->GetLogger("ops", "Ops", nullptr));
    logger->BeginOperation("outer");
    // Operation numbers come from a counter shared by the process, so the test reads the first one
    // from the record name, past the four characters of "ops.", and expects the inner operation to
    // take the next.
    std::string n = logger->GetRecordName().c_str() + 4;
    int first = atoi(n.c_str());
    Write(logger, nullptr, ERROR, "one");
    logger->BeginOperation("inner");
    Write(logger, nullptr, ERROR, "two");
    logger->EndOperation();
    Write(logger, nullptr, ERROR, "three");
    logger->EndOperation();
    logger->EndOperation(); /* none open: nothing */
    Write(logger, nullptr, ERROR, "four");
    logger->Release();

    std::vector<std::string> lines = logTestLines(File("ops.1"));
    ASSERT_EQ(lines.size(), 10u);
    // Cuts off the timestamp: its own colons have no space after them, so the first ": " is the
    // one that ends it.
    auto tail = [&](size_t i) { return lines[i].substr(lines[i].find(": ") + 2); };
    std::string a = "ops." + std::to_string(first), b = "ops." + std::to_string(first + 1);
    EXPECT_EQ(tail(0), "S: ops: Ops started");
    EXPECT_EQ(tail(1), "S: " + a + ": outer started");
    EXPECT_EQ(tail(2), "E: " + a + ": one");
    EXPECT_EQ(tail(3), "S: " + b + ": inner started");
    EXPECT_EQ(tail(4), "E: " + b + ": two");
    EXPECT_EQ(tail(5), "F: " + b + ": inner finished");
    EXPECT_EQ(tail(6), "E: " + a + ": three");
    EXPECT_EQ(tail(7), "F: " + a + ": outer finished");
    EXPECT_EQ(tail(8), "E: ops: four");
    EXPECT_EQ(tail(9), "F: ops: Ops finished");
}

TEST_F(LogActiveChild, ReleasedLoggerIsReusedUnderANewName)
{
    ASSERT_EQ(qmoLogTieFile("pool*", nullptr, m_dir.path().c_str(), "pool"), E_OK);
    qmoLogManager *manager = qmoLogGetCurrentManager();
    qmoLogger *first = manager->GetLogger("poolA", "First", nullptr);
    first->Release();
    EXPECT_EQ(manager->FindLogger("poolA"), qmoLogG.dummyLogger);
    qmoLogger *second = manager->GetLogger("poolB", "Second", nullptr);
    // The released logger object is handed out again, so the pointer is equal though the name is
    // new. A pointer kept after the last Release may therefore come to mean another logger.
    EXPECT_EQ(second, first);
    EXPECT_STREQ(second->GetFullName().c_str(), "poolB");
    second->Release();
    /* The stream's last logger closed its file; the next one opens the next
    ** number. */
    std::vector<std::string> lines = logTestLines(File("pool.1"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("S: poolA: First started"), std::string::npos);
    EXPECT_NE(lines[1].find("F: poolA: First finished"), std::string::npos);
    lines = logTestLines(File("pool.2"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("S: poolB: Second started"), std::string::npos);
    EXPECT_NE(lines[1].find("F: poolB: Second finished"), std::string::npos);
}

TEST_F(LogActiveChild, LocalLoggerIsCurrentForItsScope)
{
    ASSERT_EQ(qmoLogTieFile("loc*", nullptr, m_dir.path().c_str(), "loc"), E_OK);
    EXPECT_EQ(qmoLogGetCurrentLogger(), qmoLogG.dummyLogger);
    qmoLogger *outer = qmoLogGetCurrentManager()->GetLogger("loc", "Outer", nullptr);
    // The stack takes a reference of its own, so outer stays usable after the Release on the next
    // line.
    qmoLogPushLogger(outer);
    outer->Release();
    outer->BeginOperation("kept open");
    {
        // The child is made under the current logger, hence loc.inner. The local logger keeps its
        // own reference, so the child's can be released inside the scope.
        qmoLogger *child = qmoLogGetChildLogger("inner", "Inner", nullptr);
        qmoLocalLogger local(child);
        child->Release();
        qmoLogger *current = qmoLogGetCurrentLogger();
        EXPECT_EQ(current, &local);
        current->Release();
        local.BeginOperation("one");
        local.BeginOperation("two");
        local.EndOperation();
        qmoLogInfo(nullptr, "inside %s", "scope");
    }
    qmoLogger *current = qmoLogGetCurrentLogger();
    EXPECT_EQ(current, outer);
    current->Release();
    // The counter holds the last number given out. "kept open", "one" and "two" took three numbers
    // in a row, so outer's is the counter less 2.
    EXPECT_STREQ(static_cast<qmoImplLogger *>(outer)->GetRecordName().c_str(),
                 ("loc." + std::to_string(qmoLogG.operationCounter - 2)).c_str());
    outer->EndOperation();
    qmoLogPopLogger();
    qmoLogPopLogger(); /* empty: nothing */
    std::string text = logTestText(File("loc.1"));
    EXPECT_NE(text.find("loc.inner: Inner finished"), std::string::npos);
    EXPECT_EQ(text.find("kept open finished (AUTO)"), std::string::npos);
    qmoLogger *previous = qmoLogSetCurrentLogger(nullptr);
    EXPECT_EQ(previous, qmoLogG.dummyLogger);
    qmoLogPopLogger();
}

TEST_F(LogActiveChild, LoggableHoldsItsLogger)
{
    // The cast picks the constructor that takes a logger; a bare nullptr would fit the one that
    // takes a name as well.
    qmoLoggable none(static_cast<qmoLogger *>(nullptr));
    QmoErrorT status = E_OK;
    EXPECT_EQ(none.GetChildLogger("x", "", &status), qmoLogG.dummyLogger);
    EXPECT_EQ(status, E_NOT_INITIALIZED);
    qmoLogger *app = qmoLogGetCurrentManager()->GetLogger("loggable", "", nullptr);
    qmoLoggable held(app);
    qmoLoggable copy(held);
    app->Release();
    qmoLogger *got = copy.GetLogger();
    EXPECT_EQ(got, app);
    got->Release();
    qmoLoggable byName("loggable");
    got = byName.GetLogger();
    EXPECT_EQ(got, app);
    got->Release();
    none = held;
    status = E_OK;
    qmoLogger *child = none.GetChildLogger("c", "", &status);
    EXPECT_STREQ(child->GetFullName().c_str(), "loggable.c");
    child->Release();
    qmoLoggableDebug(&held, nullptr, "%s", "through the loggable");
}

TEST_F(LogActiveChild, TiesMoveLoggersBetweenFiles)
{
    qmoLogManager *manager = qmoLogGetCurrentManager();
    qmoLogger *a = manager->GetLogger("tieA", "A", nullptr);
    /* A pattern tied twice moves its loggers. */
    ASSERT_EQ(qmoLogTieFile("tie*", nullptr, m_dir.path().c_str(), "first"), E_OK);
    // An empty exclude pattern counts as none, as null does, so this is the same tie and its
    // loggers move from first to second.
    ASSERT_EQ(qmoLogTieFile("tie*", "", m_dir.path().c_str(), "second"), E_OK);
    std::vector<std::string> first = logTestLines(File("first.1"));
    std::vector<std::string> second = logTestLines(File("second.1"));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0].find("S: tieA: A started (AUTO)"), std::string::npos);
    EXPECT_NE(first[1].find("F: tieA: A finished (AUTO)"), std::string::npos);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].find("S: tieA: A started (AUTO)"), std::string::npos);

    /* Two ties on one file share one stream. */
    ASSERT_EQ(qmoLogTieFile("other*", nullptr, m_dir.path().c_str(), "second.4"), E_OK);
    // For second.4, tied above, the number is taken off, so it names the same file base as second
    // and b shares a's stream.
    qmoLogger *b = manager->GetLogger("otherB", "B", nullptr);
    EXPECT_EQ(static_cast<qmoImplLogger *>(b)->GetLogStream(), static_cast<qmoImplLogger *>(a)->GetLogStream());

    /* Untying rebinds to the nearest earlier matching tie. */
    ASSERT_EQ(qmoLogTieFile("tieA", nullptr, m_dir.path().c_str(), "third"), E_OK);
    // With the tieA tie gone, a falls back to tie*, so it finishes in third.1 and starts again in
    // second.1. The tie can't be removed twice.
    EXPECT_EQ(qmoLogUntie("tieA", nullptr), E_OK);
    EXPECT_EQ(qmoLogUntie("tieA", nullptr), E_NOT_FOUND);
    EXPECT_EQ(qmoLogUntie("*", ""), E_NOT_FOUND);
    EXPECT_EQ(qmoLogUntie("", ""), E_INVALID_ARG);
    EXPECT_EQ(qmoLogTieFile(nullptr, nullptr, "", "x"), E_INVALID_ARG);
    EXPECT_EQ(qmoLogTieFile("x", nullptr, "", nullptr), E_INVALID_ARG);
    EXPECT_EQ(qmoLogTieFile("x", nullptr, "", ""), E_INVALID_ARG);
    std::vector<std::string> third = logTestLines(File("third.1"));
    ASSERT_EQ(third.size(), 2u);
    EXPECT_NE(third[1].find("F: tieA: A finished (AUTO)"), std::string::npos);
    second = logTestLines(File("second.1"));
    ASSERT_EQ(second.size(), 4u);
    EXPECT_NE(second[1].find("S: otherB: B started"), std::string::npos);
    EXPECT_NE(second[2].find("F: tieA: A finished (AUTO)"), std::string::npos);
    EXPECT_NE(second[3].find("S: tieA: A started (AUTO)"), std::string::npos);
    a->Release();
    b->Release();

    if (geteuid() != 0) {
        ASSERT_EQ(mkdir(File("ro").c_str(), 0555), 0);
        EXPECT_EQ(qmoLogTieFile("ro*", nullptr, File("ro/below").c_str(), "f"), E_READ_ONLY_LOCATION);
    }
}

TEST_F(LogActiveChild, DefaultTieRepointedWritesStartedLines)
{
    qmoLogger *early = qmoLogGetCurrentManager()->GetLogger("early", "Early", nullptr);
    Write(early, nullptr, ERROR, "lost"); /* the dummy stream: nowhere */
    ASSERT_EQ(qmoLogTieFile("*", nullptr, m_dir.path().c_str(), "root"), E_OK);
    std::vector<std::string> lines = logTestLines(File("root.1"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("S: early: Early started (AUTO)"), std::string::npos);
    early->Release();
}

TEST_F(LogActiveChild, FilesAreNumberedAfterThoseThere)
{
    ASSERT_TRUE(VyrTestDir::write(File("applog.log.1"), "one\n"));
    ASSERT_TRUE(VyrTestDir::write(File("applog.log.7"), "seven\n"));
    ASSERT_TRUE(VyrTestDir::write(File("applog.log.x"), "not a number\n"));
    // The next number is one above the highest found, 8 after 1 and 7, without filling the gap;
    // the x ending is not a number and is ignored.
    ASSERT_EQ(qmoLogTieFile("num", nullptr, m_dir.path().c_str(), "applog.log"), E_OK);
    qmoLogger *logger = qmoLogGetCurrentManager()->GetLogger("num", "", nullptr);
    logger->Release();
    EXPECT_EQ(logTestLines(File("applog.log.8")).size(), 2u);
    EXPECT_EQ(logTestText(File("applog.log.7")), "seven\n");

    /* trace.3 names the base trace; a link planted at the next name is
    ** passed over, never written through. */
    ASSERT_EQ(qmoLogTieFile("trc", nullptr, m_dir.path().c_str(), "trace.3"), E_OK);
    logger = qmoLogGetCurrentManager()->GetLogger("trc", "", nullptr);
    logger->Release();
    EXPECT_EQ(logTestLines(File("trace.1")).size(), 2u);
    ASSERT_TRUE(VyrTestDir::write(File("target"), "untouched\n"));
    // One link leads to a file that exists and the other to one that doesn't. Writing through the
    // first would change target, and opening the second for writing could create missing; the next
    // file must be trace.4.
    ASSERT_EQ(symlink(File("target").c_str(), File("trace.2").c_str()), 0);
    ASSERT_EQ(symlink(File("missing").c_str(), File("trace.3").c_str()), 0);
    logger = qmoLogGetCurrentManager()->GetLogger("trc", "", nullptr);
    logger->Release();
    EXPECT_EQ(logTestText(File("target")), "untouched\n");
    EXPECT_NE(access(File("missing").c_str(), F_OK), 0);
    EXPECT_EQ(logTestLines(File("trace.4")).size(), 2u);
}

TEST_F(LogActiveChild, ShutdownEmptiesTheStackAndThePool)
{
    ASSERT_EQ(qmoLogTieFile("shut", nullptr, m_dir.path().c_str(), "shut"), E_OK);
    qmoLogger *logger = qmoLogGetCurrentManager()->GetLogger("shut", "Shut", nullptr);
    qmoLogPushLogger(logger);
    logger->Release();
    qmoLogError(nullptr, "%s", "pooled buffer");
    EXPECT_GT(qmoLogG.recordPool->GetSize(), 0u);
    // The stack holds the last reference to the logger, so emptying it ends the logger and writes
    // the finished line.
    qmoLogShutdown();
    EXPECT_EQ(qmoLogG.mainStack, nullptr);
    EXPECT_EQ(qmoLogG.recordPool->GetSize(), 0u);
    std::vector<std::string> lines = logTestLines(File("shut.1"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("F: shut: Shut finished"), std::string::npos);
    EXPECT_EQ(qmoLogGetCurrentLogger(), qmoLogG.dummyLogger);
}

/* ---- tie patterns against Python's fnmatchcase ---- */

TEST(LogTie, PatternsMatchAsFnmatchcase)
{
    // The empty name reaches Python as a line that ends in the tab; the script strips the newline
    // alone, so the split still yields two parts.
    const char *names[] = {"app", "app.io", "app.net", "apps", "b", "x.y.z", "abc", "a1", ""};
    const char *patterns[] = {"*",      "app",    "app*", "app.*",  "a?p", "?",
                              "[a-c]*", "[xyz]*", "*.io", "a[0-9]", "*b*", "app.?o"};
    std::vector<std::string> inputs;
    std::vector<bool> ours;
    for (const char *p : patterns)
        for (const char *n : names) {
            inputs.push_back(std::string(p) + "\t" + n);
            qmoLogTie tie;
            tie.include = p;
            // An empty exclude pattern shuts nothing out, so the result depends on the include
            // pattern alone, as it does in fnmatchcase.
            tie.exclude = "";
            ours.push_back(tie.Matches(qmoString(n)));
        }
    std::vector<std::string> ref = testPythonLines("import sys, fnmatch\n"
                                                   "for line in open(sys.argv[1]):\n"
                                                   "    p, n = line.rstrip('\\n').split('\\t')\n"
                                                   "    print(int(fnmatch.fnmatchcase(n, p)))\n",
                                                   inputs);
    ASSERT_EQ(ref.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++)
        EXPECT_EQ(ours[i], ref[i] == "1") << inputs[i];

    qmoLogTie tie;
    // A name must match include and not exclude: app.net fits both, so it is refused.
    tie.include = "app*";
    tie.exclude = "app.n*";
    EXPECT_TRUE(tie.Matches("app.io"));
    EXPECT_FALSE(tie.Matches("app.net"));
}
