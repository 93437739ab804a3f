// The exit sequence: expected status, exit hook, exit functions and the
// files and directories deleted at exit.
#include "coretools/vyrexit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "coretools/vyrexitfn.h"
#include "tests/coretools/coretools_exit_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::string g_probe; // a file the exit functions look at

void exitF(int type) { fprintf(stderr, "f%d\n", type); }
// Telling whether g_probe is still there makes the printed line show that exit functions run
// before the files registered for deletion are removed.
void exitG(int type) { fprintf(stderr, "g%d %s\n", type, VyrTestDir::exists(g_probe) ? "present" : "gone"); }

// One run of vyr_exit in a child. The printed text is compared with the child's whole output, so
// any extra line fails the row.
struct StatusCase {
    const char *expected; // VYR_EXPECTED_EXIT_STATUS, null: unset
    int status;
    int exitCode;
    const char *printed;
};

TEST(VyrExit, ExpectedStatus)
{
    // The exit code becomes 0 when a non-zero expected status is met: expected 3 and actual 3
    // print the line and end with 0. A miss prints both numbers and keeps the actual status, as
    // with expected 4 and actual 5, which ends with 5. Expected 0 and actual 0 print nothing.
    const StatusCase cases[] = {
        {nullptr, 2, 2, ""},
        {"", 2, 2, ""},
        {"3", 3, 0, "Status - expected: 3, actual: 3\n"},
        {"0", 0, 0, ""},
        {"0", 2, 2, "Status - expected: 0, actual: 2\n"},
        {"4", 5, 5, "Status - expected: 4, actual: 5\n"},
    };
    for (const StatusCase &c : cases) {
        // vyr_exit ends its process, so each row has a child of its own. Both branches touch the
        // variable, so a value inherited from the caller's environment cannot decide a row.
        coretest::ChildEnd end = coretest::runToEnd([&] {
            if (c.expected)
                setenv("VYR_EXPECTED_EXIT_STATUS", c.expected, 1);
            else
                unsetenv("VYR_EXPECTED_EXIT_STATUS");
            vyr_exit(c.status);
        });
        EXPECT_EQ(end.status, c.exitCode) << (c.expected ? c.expected : "unset") << " " << c.status;
        EXPECT_EQ(end.output, c.printed) << (c.expected ? c.expected : "unset") << " " << c.status;
    }
}

// Two exit functions and five paths are registered before vyr_exit(5). The child's output shows
// the order of the functions, and what is left in the directory shows which deletions worked.
TEST(VyrExit, RunsExitFunctionsNewestFirstThenDeletes)
{
    VyrTestDir dir;
    g_probe = dir / "file.txt";
    std::string inner = dir / "inner", innerFile = dir / "inner/x.dat";
    std::string busy = dir / "busy", busyFile = dir / "busy/keep.dat";
    std::string readOnly = dir / "ro.txt";
    ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(busy.c_str(), 0755), 0);
    for (const std::string &f : {g_probe, innerFile, busyFile, readOnly})
        ASSERT_TRUE(VyrTestDir::write(f, "x"));
    // Without write permission on the file, the later check on readOnly shows that a read-only
    // file is deleted as well.
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);

    coretest::ChildEnd end = coretest::runToEnd([&] {
        unsetenv("VYR_EXPECTED_EXIT_STATUS");
        vyr_add_exit_function(exitF);
        vyr_add_exit_function(exitG);
        // The directory is registered before the file that empties it.
        vyr_delete_at_exit(inner.c_str());
        // The directory can go only once this file is gone, so deleting the paths strictly in the
        // order they were registered would leave inner behind.
        vyr_delete_at_exit(innerFile.c_str());
        vyr_delete_at_exit(g_probe.c_str());
        vyr_delete_at_exit(readOnly.c_str());
        // keep.dat inside is deliberately not registered, so its survival shows that a registered
        // directory is not emptied recursively.
        vyr_delete_at_exit(busy.c_str());
        vyr_exit(5);
    });
    EXPECT_EQ(end.status, 5);
    // exitG was added last and runs first. Both functions get type 2 for status 5, whereas the
    // exit with status 0 in the next test hands over type 1.
    EXPECT_EQ(end.output, "g2 present\nf2\n");
    EXPECT_FALSE(VyrTestDir::exists(g_probe));
    EXPECT_FALSE(VyrTestDir::exists(readOnly));
    EXPECT_FALSE(VyrTestDir::exists(inner));
    EXPECT_TRUE(VyrTestDir::exists(busyFile));
}

TEST(VyrExit, SecondExitFromAnExitFunctionEndsAtOnce)
{
    coretest::ChildEnd end = coretest::runToEnd([] {
        unsetenv("VYR_EXPECTED_EXIT_STATUS");
        vyr_add_exit_function(exitF);
        // Added last, this function runs first and calls vyr_exit while the outer exit is still
        // under way. exitF is then still waiting for its turn.
        vyr_add_exit_function([](int type) {
            fprintf(stderr, "inner%d\n", type);
            vyr_exit(3);
        });
        vyr_exit(0);
    });
    EXPECT_EQ(end.status, 3);
    // The missing f1 line shows that the nested exit skips the remaining functions, and the status
    // is the nested 3 and not the outer 0.
    EXPECT_EQ(end.output, "inner1\n");
}

// Starts at a value the test does not pass, so a 7 can come only from the hook.
int g_hookStatus = -1;
void exitHook(int status) { g_hookStatus = status; }
int g_ran;
void countRun(int) { g_ran++; }

TEST(VyrExit, HookTakesTheExitOver)
{
    unsetenv("VYR_EXPECTED_EXIT_STATUS");
    // exitHook returns, and so does vyr_exit, which is why this test can run in the test process
    // itself without a child.
    set_qvl_exit_func(exitHook);
    ASSERT_EQ(vyr_add_exit_function(countRun), 1);
    vyr_exit(7);
    EXPECT_EQ(g_hookStatus, 7);
    EXPECT_EQ(g_ran, 0);
    // Getting 1 here shows that the hooked exit left the registration in place. Function and hook
    // are both withdrawn so that they do not act on later tests or on the real end of this
    // process.
    EXPECT_EQ(vyr_remove_exit_function(countRun), 1);
    set_qvl_exit_func(nullptr);
}

TEST(VyrExit, WithdrawingRegistrations)
{
    VyrTestDir dir;
    std::string file = dir / "a.txt", later = dir / "later";
    EXPECT_EQ(vyr_delete_at_exit(nullptr), 0);
    EXPECT_EQ(vyr_delete_at_exit(""), 0);
    EXPECT_EQ(vyr_delete_at_exit_w(u""), 0);
    EXPECT_EQ(vyr_keep_at_exit(nullptr), 0);
    EXPECT_EQ(vyr_keep_at_exit(""), 0);

    // The file was not created: registering needs no existing path. The one registration is used
    // up by the first withdrawal, so the second returns 0.
    EXPECT_EQ(vyr_delete_at_exit(file.c_str()), 1);
    EXPECT_EQ(vyr_keep_at_exit(file.c_str()), 1);
    EXPECT_EQ(vyr_keep_at_exit(file.c_str()), 0);

    // Registered as a file; a directory by now: the file list is not searched.
    EXPECT_EQ(vyr_delete_at_exit(later.c_str()), 1);
    ASSERT_EQ(mkdir(later.c_str(), 0755), 0);
    EXPECT_EQ(vyr_keep_at_exit(later.c_str()), 0);
    EXPECT_EQ(rmdir(later.c_str()), 0);
    // With the directory gone the path is looked up among the files again, and the registration
    // made above is still there. Withdrawing it leaves nothing to delete when the test process
    // ends.
    EXPECT_EQ(vyr_keep_at_exit(later.c_str()), 1);
}

class VyrExitReports : public coretest::ReportsOnTest {};

TEST_F(VyrExitReports, FileAndDirectoryRemoval)
{
    VyrTestDir dir;
    std::string full = dir / "full", inside = dir / "full/f", empty = dir / "empty";
    std::string readOnly = dir / "ro";
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    ASSERT_TRUE(VyrTestDir::write(inside, "x"));
    ASSERT_TRUE(VyrTestDir::write(readOnly, "x"));
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    // Copying character by character gives correct UTF-16 only for ASCII paths.
    std::u16string wfull(full.begin(), full.end()), wempty(empty.begin(), empty.end());
    std::u16string wro(readOnly.begin(), readOnly.end()), wmissing = wro + u"x";

    EXPECT_NE(vyr_is_directory_w(wfull.c_str()), 0);
    EXPECT_EQ(vyr_is_directory_w(wro.c_str()), 0);
    EXPECT_EQ(vyr_is_directory_w(wmissing.c_str()), 0);

    // A directory with a file in it is refused with 0 and a report that names the path, while the
    // empty one below is removed.
    EXPECT_EQ(SysRemoveDirAsyncSafe(wfull.c_str()), 0);
    EXPECT_NE(capture.take().find("SysRemoveDirAsyncSafe:  dir " + full + " is not empty"), std::string::npos);
    EXPECT_NE(SysRemoveDirAsyncSafe(wempty.c_str()), 0);
    EXPECT_FALSE(VyrTestDir::exists(empty));

    EXPECT_NE(vyr_delete_file_forced(wro.c_str()), 0);
    EXPECT_FALSE(VyrTestDir::exists(readOnly));
    EXPECT_EQ(vyr_delete_file_forced(wmissing.c_str()), 0);
}

TEST(VyrExit, ReplacingTheHookIsNoted)
{
    coretest::ChildEnd end = coretest::runToEnd([] {
        set_run_mode(1);
        err_set_output(1);
        set_qvl_exit_func(exitHook);
        set_qvl_exit_func(exitHook);
    });
    // The function returns without exiting, and 99 is the status runToEnd gives for that.
    EXPECT_EQ(end.status, 99);
    EXPECT_NE(end.output.find("set_qvl_exit_func : ***\n\tqvl_exit_func already set!\n"), std::string::npos)
        << end.output;
}

} // namespace
