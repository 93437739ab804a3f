// The session logger: its refusals, and the arguments each logger action
// hands the logger program, read back from what a stand-in program wrote.
// An initialised logger stays so for its process, and a session start runs
// the touch thread (a thrCThread), so those cases run in children.
#include "coretools/vyrlogger.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrrunmode.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* A stand-in logger program: its path and arguments, one a line, into a
** file of its own in $LOGOUT, which appears whole (renamed into place). */
const char kScript[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$0\" \"$@\" > \"$LOGOUT/part.$$\" && mv \"$LOGOUT/part.$$\" \"$LOGOUT/run.$$\"\n";

bool makeProgram(const std::string &path) { return VyrTestDir::write(path, kScript) && chmod(path.c_str(), 0755) == 0; }

std::set<std::string> runFiles(const std::string &dir)
{
    std::set<std::string> out;
    std::string listing = testCommandOutput("ls '" + dir + "'");
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        std::string name = listing.substr(at, end - at);
        if (name.rfind("run.", 0) == 0)
            out.insert(dir + "/" + name);
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return out;
}

/* The arguments of the next logger run after seen (which it joins); empty
** when none comes within a generous while. */
std::vector<std::string> nextRun(const std::string &dir, std::set<std::string> &seen)
{
    for (int i = 0; i < 6000; i++) {
        for (const std::string &f : runFiles(dir)) {
            if (seen.insert(f).second) {
                std::vector<std::string> args;
                std::string text = VyrTestDir::read(f), line;
                for (char c : text) {
                    if (c == '\n') {
                        args.push_back(line);
                        line.clear();
                    } else {
                        line += c;
                    }
                }
                return args;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

void hookOne() {}

/* The children share the driver's directory: each works in one of its own,
** which the logger program inherits through the environment. */
struct ChildDir {
    ChildDir() : dir(getenv("TMP"))
    {
        setenv("TMP", dir.path().c_str(), 1);
        setenv("LOGOUT", dir.path().c_str(), 1);
    }
    VyrTestDir dir;
};

} // namespace

TEST(VyrLogger, NothingHappensUntilInitialised)
{
    EXPECT_EQ(vyr_logger_is_on(), 0);
    vyr_logger_set_status(0);
    qvl_exit_run_logger(0);
    qvl_exit_run_logger(1);
    EXPECT_EQ(vyr_logger_is_on(), 0);
    EXPECT_EQ(vyr_logger_get_url()[0], u'\0');
    EXPECT_EQ(vyr_low_virtual_memory(), 0);

    struct {
        const char *value;
        int fallback, least, expected;
    } cases[] = {{nullptr, 60, 20, 60}, {"5", 60, 20, 20},   {"abc", 60, 20, 60},
                 {"90", 60, 20, 90},    {"10", 300, 60, 60}, {"", 300, 60, 300}};
    for (const auto &c : cases) {
        if (c.value)
            setenv("QVL_LOGGER_TOUCH_INTERVAL", c.value, 1);
        else
            unsetenv("QVL_LOGGER_TOUCH_INTERVAL");
        EXPECT_EQ(vyr_logger_env_seconds("QVL_LOGGER_TOUCH_INTERVAL", c.fallback, c.least), c.expected)
            << (c.value ? c.value : "(unset)");
    }
    unsetenv("QVL_LOGGER_TOUCH_INTERVAL");
}

TEST(VyrLogger, Sessions)
{
    VyrTestDir dir;
    ASSERT_TRUE(makeProgram(dir / "logger.sh"));
    testExpectChildrenPass("VyrLoggerChild", "TMP='" + dir.path() + "' LOGOUT='" + dir.path() + "' QVL_LOGGER='" +
                                                 dir.path() + "/logger.sh' env -u VYR_MACHINE_TYPE -u QVL_LOGGER_MEM");
}

TEST(VyrLoggerChild, RefusalsAndTheProgramPath)
{
    ChildDir own;
    std::string dir = own.dir.path();
    EXPECT_EQ(vyr_logger_init(nullptr, nullptr), 0);
    // The arguments are public: a URL with a password never gets there.
    EXPECT_EQ(vyr_logger_init(nullptr, u"https://me:secret@logs.example.org/cgi"), 0);
    ASSERT_TRUE(VyrTestDir::write(dir + "/plain.txt", "not a program"));
    setenv("QVL_LOGGER", (dir + "/plain.txt").c_str(), 1);
    EXPECT_EQ(vyr_logger_init(nullptr, u"https://logs.example.org/cgi"), 0);
    unsetenv("QVL_LOGGER");
    unsetenv("VYR_DIRECTORY");
    EXPECT_EQ(vyr_logger_init(nullptr, u"https://logs.example.org/cgi"), 0);
    setenv("VYR_DIRECTORY", dir.c_str(), 1);
    EXPECT_EQ(vyr_logger_init(nullptr, u"https://logs.example.org/cgi"), 0);
    EXPECT_EQ(vyr_logger_is_on(), 0);

    // The installation's machine directory holds the program.
    setenv("VYR_MACHINE_TYPE", "x86_64", 1);
    ASSERT_EQ(mkdir((dir + "/x86_64").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/x86_64/obj").c_str(), 0755), 0);
    ASSERT_TRUE(makeProgram(dir + "/x86_64/obj/vyrlogger"));
    EXPECT_EQ(vyr_logger_init(nullptr, u"https://user@logs.example.org/cgi"), 1);
    EXPECT_EQ(vyr_logger_is_on(), 1);
    EXPECT_EQ(vyr_logger_init_default(), 1) << "already initialised";
    EXPECT_EQ(std::u16string(vyr_logger_get_url()), u"https://user@logs.example.org/cgi");

    std::set<std::string> seen;
    vyr_logger_set_status(7);
    qvl_exit_run_logger(7);
    std::vector<std::string> args = nextRun(dir, seen);
    ASSERT_EQ(args.size(), 17u);
    EXPECT_EQ(args[0], dir + "/x86_64/obj/vyrlogger");
    EXPECT_EQ(args[4], "st=00003");
}

TEST(VyrLoggerChild, ArgumentsOfEachAction)
{
    thrEnableThreading();
    ChildDir own;
    std::string dir = own.dir.path(), pid = std::to_string(getpid());
    // Marker names already taken: the start takes the next suffix.
    std::string marker = dir + "/.vyrlogger__bracket__" + pid;
    ASSERT_TRUE(VyrTestDir::write(marker, ""));
    ASSERT_TRUE(VyrTestDir::write(marker + "a", ""));

    EXPECT_EQ(vyr_logger_set_name("/models/asm/bracket.prt.3"), 0);
    vyr_logger_set_version("5.0", "M010");
    vyr_logger_set_trail("trail.txt.1");
    vyr_logger_set_trace("trace.log");
    ASSERT_EQ(vyr_logger_init(nullptr, u"https://logs.example.org/cgi-bin/qvl_session_cgi"), 1);

    char user[260] = {}, host[260] = {};
    qmoGetCurUserNameBuf(user, sizeof user);
    qmoGetCurHostFQDNBuf(host, sizeof host);
    std::set<std::string> seen;
    vyr_logger_start();
    std::vector<std::string> args = nextRun(dir, seen);
    ASSERT_EQ(args.size(), 17u);
    const std::vector<std::string> head = {getenv("QVL_LOGGER"),
                                           "url=https://logs.example.org/cgi-bin/qvl_session_cgi",
                                           "nm=bracket",
                                           "pr=" + pid,
                                           "st=00000",
                                           std::string("la=") + lang_name_of_code(lang_get_language()),
                                           "\"vr=5.0\"",
                                           "dc=M010",
                                           "idle=0",
                                           "\"trail=trail.txt.1\"",
                                           "",
                                           "\"log=" + marker + "b\"",
                                           "\"tmpdir=" + dir + "\""};
    for (size_t i = 0; i < head.size(); i++)
        EXPECT_EQ(args[i], head[i]) << i;
    const std::string session = args[13];
    EXPECT_EQ(session.rfind("\"trlcpy=", 0), 0u) << session;
    EXPECT_EQ(session.substr(session.find('_')), std::string("_bracket_") + host + "_" + user + "_" + pid + "\"");
    EXPECT_EQ(args[14], std::string("user=") + user);
    EXPECT_EQ(args[15], std::string("host=") + host);
    EXPECT_EQ(args[16], "mach=");

    // The next run's status, trail and trace arguments.
    auto expectRun = [&](const std::string &status, const std::string &trail, const std::string &trace) {
        args = nextRun(dir, seen);
        ASSERT_EQ(args.size(), 17u);
        EXPECT_EQ(args[4], status);
        EXPECT_EQ(args[9], trail);
        EXPECT_EQ(args[10], trace);
    };

    // A process end with both hooks' digits, the mark and the trace.
    int trace = 0;
    vyr_logger_set_hook1(hookOne);
    vyr_logger_set_marked();
    EXPECT_EQ(vyr_logger_set_trace_obj(&trace), nullptr);
    EXPECT_EQ(vyr_logger_add_idle(42), 0);
    vyr_logger_set_status(2);
    qvl_exit_run_logger(2);
    std::string interactive = vyr_interaction_mode_get() == 1 ? "1" : "0";
    expectRun("st=101" + interactive + "2", "\"trail=trail.txt.1\"", "\"trace=trace.log\"");
    ASSERT_EQ(args.size(), 17u);
    EXPECT_EQ(args[8], "idle=42");
    EXPECT_EQ(args[11], "\"log=" + marker + "b\"");

    // An unknown code runs nothing but still resets the status.
    vyr_logger_set_status(4);
    qvl_exit_run_logger(4);
    qvl_exit_run_logger(7);
    expectRun("st=00003", "", "");

    // A second start is refused; the normal end stops the touch thread and
    // drops the trail under mode 1.
    vyr_logger_start();
    EXPECT_EQ(vyr_logger_set_trail_mode(1), 1);
    vyr_logger_set_status(1);
    qvl_exit_run_logger(1);
    expectRun("st=10001", "", "");
    EXPECT_EQ(seen.size(), 4u);
}

TEST(VyrLoggerChild, ShortOfMemoryShowsInTheEndCode)
{
    ChildDir own;
    std::string dir = own.dir.path();
    ASSERT_EQ(vyr_logger_init(nullptr, u"https://logs.example.org/cgi"), 1);
    // Room for the status, not for 200 MiB more.
    std::string status = VyrTestDir::read("/proc/self/status");
    size_t at = status.find("VmSize:");
    ASSERT_NE(at, std::string::npos);
    size_t used = std::stoull(status.substr(at + 7)) * 1024;
    struct rlimit limit = {used + 64 * 1024 * 1024, RLIM_INFINITY}, none = {RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    int low = vyr_low_virtual_memory();
    vyr_logger_set_status(5);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &none), 0);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(vyr_low_virtual_memory(), 0);
    std::set<std::string> seen;
    qvl_exit_run_logger(5);
    std::vector<std::string> args = nextRun(dir, seen);
    ASSERT_EQ(args.size(), 17u);
    EXPECT_EQ(args[4], std::string("st=000") + (vyr_interaction_mode_get() == 1 ? "1" : "0") + "4");
}
