// Command runners and process starters: what reaches the child, exit
// statuses, refused over-long commands, the hooks and the helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrspawn.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfastreamio.h"
#include "platform/plathandle.h"
#include "platform/platproc.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"

namespace {

std::string slurp(const std::string &path) { return VyrTestDir::read(path); }

bool exists(const std::string &path) { return VyrTestDir::exists(path); }

/* What fn wrote on standard error, the core's levelled reports included. */
std::string onStderr(const std::function<void()> &fn)
{
    VyrTestDir dir;
    std::string path = dir / "err.txt";
    // The old output setting is kept and put back at the end, so a test that captures standard
    // error leaves the report level as it found it for the tests that follow.
    int oldOutput = err_set_output(1);
    // Text still buffered from before has to leave through the old descriptor. Without this flush
    // it would land in err.txt and be counted as output of fn.
    fflush(stderr);
    // Descriptor 2 itself is swapped, not the stderr stream, so output of child processes that
    // inherit it is caught too. The duplicate keeps the original target open until it is put back.
    int saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    fn();
    // The toolkit's standard error stream and the C library's are flushed separately, and both
    // before descriptor 2 is restored. Text flushed later would go to the real standard error and
    // be missing from the result.
    if (pfa_file *e = pfa_stderr())
        pfa_flush_file(e);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    err_set_output(oldOutput);
    // The file is read into the return value before dir goes out of scope.
    return slurp(path);
}

/* A directory with a blank in its name holding "prog", a script that writes
** its arguments, each followed by '|', into the file its ARGS_OUT names. */
struct ProgramDir {
    // The members are initialised in the order they are declared, and each path is built from an
    // earlier one: folder from dir, program from folder. Reordering them would use a string before
    // it is constructed.
    VyrTestDir dir;
    std::string folder = dir / "with blank";
    std::string program = folder + "/prog";
    std::string out = dir / "args.txt";
    ProgramDir()
    {
        mkdir(folder.c_str(), 0700);
        VyrTestDir::write(program, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$ARGS_OUT\"\n");
        chmod(program.c_str(), 0700);
        // The variable is set in the test process itself and reaches the script by inheritance.
        // This works through a shell as well as in a direct start, and leaves the argument list
        // free for the test.
        setenv("ARGS_OUT", out.c_str(), 1);
    }
    ~ProgramDir() { unsetenv("ARGS_OUT"); }
};

/* The shell runners that wait and quote the program, each giving the
** command's exit status. */
struct ShellRunner {
    // Used in the trace message alone, to tell which runner a failed comparison belongs to.
    const char *name;
    std::function<int(const std::string &)> run;
};

const std::vector<ShellRunner> &shellRunners()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<ShellRunner> runners = {
        {"vyr_system_call",
         [](const std::string &c) {
             // A value that no case expects: a runner that returned without storing a status would
             // fail the comparison. The 99 below serves the same end.
             int status = -99;
             EXPECT_EQ(vyr_system_call(&status, 0, "%s", c.c_str()), 0);
             return status;
         }},
        {"vyr_exec_command", [](const std::string &c) { return vyr_exec_command(0, "%s", c.c_str()); }},
        {"vyr_run_program",
         [](const std::string &c) {
             unsigned status = 99;
             EXPECT_EQ(vyr_run_program(nullptr, c.c_str(), 1, 3, 0, 0, 0, &status), 1);
             return (int)status;
         }},
    };
    return runners;
}

// Each command line runs once through std::system and then through each runner, and the files they
// write must be equal. The expected text is thus whatever the local shell makes of the line, while
// the exit status is compared with the table.
TEST(Runners, ChildSeesWhatTheShellReads)
{
    ProgramDir p;
    setenv("VYR_SPAWN_PROBE", "probe value", 1);
    struct Case {
        const char *label;
        std::string command; /* writes into $ARGS_OUT */
        int status;
    };
    // The first command holds the program path with its blank unquoted, because finding and
    // quoting the program is the runner's work. The statuses follow the shell's rules: 127 for a
    // program that is not found, and 128 plus the signal number for a killed shell, so kill -9
    // gives 137.
    const std::vector<Case> cases = {
        {"program path with a blank, quoted", p.program + " -x 'y z'", 0},
        {"command holding a double quote", "printf '%s|' \"a  b\" c > \"$ARGS_OUT\"", 0},
        {"metacharacters quoted", "printf '%s|' 'a;b' 'c|d' '$(id)' \"it's\" > \"$ARGS_OUT\"", 0},
        {"metacharacters live",
         "echo one > \"$ARGS_OUT\"; echo two | tr a-z A-Z >> \"$ARGS_OUT\"; "
         "echo $(echo sub) >> \"$ARGS_OUT\"",
         0},
        {"variables expanded by the shell", "printf '%s|' $HOME \"$VYR_SPAWN_PROBE\" > $ARGS_OUT", 0},
        {"multi-line command", "printf a > \"$ARGS_OUT\"\nprintf b >> \"$ARGS_OUT\"\nexit 4", 4},
        {"exit status", ": > \"$ARGS_OUT\"; exit 3", 3},
        {"ended by a signal", ": > \"$ARGS_OUT\"; kill -9 $$", 128 + 9},
        {"missing program", ": > \"$ARGS_OUT\"; /nonexistent/vyr/prog 2>/dev/null", 127},
    };
    for (const Case &c : cases) {
        /* The reference: the same line through the C library's shell. */
        unlink(p.out.c_str());
        // std::system does no quoting of its own, so the first case needs its quotes written by
        // hand here. The labels are compared as pointers, which works because c refers to the very
        // elements of cases.
        std::string quotedLine = c.label == cases[0].label ? "\"" + p.program + "\" -x 'y z'" : c.command;
        std::system(quotedLine.c_str());
        std::string expected = slurp(p.out);
        for (const ShellRunner &r : shellRunners()) {
            SCOPED_TRACE(std::string(c.label) + " through " + r.name);
            // Removing the file before each run makes sure that the text compared below comes from
            // this runner and not from the one before it.
            unlink(p.out.c_str());
            EXPECT_EQ(r.run(c.command), c.status);
            EXPECT_EQ(slurp(p.out), expected);
        }
    }
    unsetenv("VYR_SPAWN_PROBE");
    /* The starters below the runners take the command as it is. */
    unsigned status = 0;
    // "exit 3" is a shell builtin, so the status 3 also shows that a shell reads the line. The
    // return value 1 tells that the start succeeded; the exit status comes back separately through
    // the pointer.
    EXPECT_EQ(vyr_run_command_plain("exit 3", 1, 1, 0, 0, &status), 1);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(vyr_exec_new_low("exit 2", 1, 1, 0, &status), 1);
    EXPECT_EQ(status, 2u);
}

TEST(Runners, NegativeResultIsStoredAsMinusOne)
{
    // The replacement for system() runs nothing and answers -5, a failure that is hard to provoke
    // with a real command. The table is a local that outlives both calls made through it.
    qmoDispatchOps ops;
    ops.qmo_system = [](const char *) { return -5; };
    qmoDispatchInstallInterceptors(&ops);
    int status = 0;
    int low = 0;
    int callResult = vyr_system_call(&status, 0, "%s", "true");
    int lowResult = vyr_exec_command_low("true", 0, &low);
    // The interceptor comes out before the results are checked, so nothing after this line goes
    // through the replacement.
    qmoDispatchRemoveInterceptors();
    // The two runners treat the same -5 differently. vyr_system_call returns 0 and shows the
    // failure in the stored status alone, while vyr_exec_command_low returns the raw -5. Both
    // store -1.
    EXPECT_EQ(callResult, 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(lowResult, -5);
    EXPECT_EQ(low, -1);
}

// For each runner a command one character above its limit must fail, be reported and start
// nothing. A command of exactly the limit must run without a report, which is tried for the
// runners that wait.
TEST(Runners, OverLongCommandsAreRefusedBeforeAnythingRuns)
{
    VyrTestDir dir;
    std::string marker = dir / "ran";
    struct Case {
        const char *name; /* the runner's report name */
        // The longest command length still accepted: 2047 means that 2047 characters run and 2048
        // are refused.
        size_t limit;
        std::function<long(const std::string &)> run;
        long failure;
        bool waits; /* a command at the limit runs and is waited for */
    };
    // Failure values differ by runner: -1, 100 or 0. Two report names occur twice, since the
    // handle variant reports as vyr_exec_background_shell and the _ex variant as
    // vyr_exec_command_new, the latter with the much lower limit of 511.
    const std::vector<Case> cases = {
        {"vyr_exec_command", 2047, [](const std::string &c) { return (long)vyr_exec_command(0, "%s", c.c_str()); }, -1,
         true},
        {"vyr_system_call", 2046,
         [](const std::string &c) {
             // The status starts at 0 and must be -1 after a refusal. The lambda folds that check
             // into its result: 100 with a status of -1 stays 100, and 100 with another status
             // becomes -100 and fails the comparison.
             int status = 0;
             int r = vyr_system_call(&status, 0, "%s", c.c_str());
             return r == 100 ? (status == -1 ? 100L : -100L) : (long)r;
         },
         100, true},
        {"vyr_system_script_call", 2046,
         [](const std::string &c) { return (long)vyr_system_script_call(0, "%s", c.c_str()); }, 0, true},
        {"vyr_exec_background_shell", 2047,
         [](const std::string &c) { return (long)vyr_exec_background_shell("%s", c.c_str()); }, 0, false},
        {"vyr_exec_background_shell", 2047,
         [](const std::string &c) {
             // The handle is reduced to 1 or 0 so that this variant fits the table, and is closed
             // at once because the test has no use for the child.
             HANDLE h = vyr_exec_background_shell_handle("%s", c.c_str());
             if (h)
                 CloseHandle(h);
             return h ? 1L : 0L;
         },
         0, false},
        {"vyr_start_background_process", 2399,
         [](const std::string &c) { return (long)vyr_start_background_process("%s", c.c_str()); }, 0, false},
        {"vyr_exec_command_new", 2047,
         [](const std::string &c) { return (long)vyr_exec_command_new(0, "%s", c.c_str()); }, -1, false},
        {"vyr_exec_command_new", 511,
         [](const std::string &c) {
             unsigned status = 0;
             return (long)vyr_exec_command_new_ex(1, 0, 0, 0, &status, "%s", c.c_str());
         },
         -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + std::string(" at ") + std::to_string(c.limit));
        /* Runs as a shell line and, split into words, as a direct start. */
        std::string head = "/bin/sh -c \"touch " + marker + "\" ";
        // The padding follows the quoted script, so the inner shell takes it as $0 and ignores it;
        // it changes the length and not the effect. The head must be shorter than the smallest
        // limit, 511, or the unsigned subtraction would wrap. The marker path stands unquoted in
        // the script and so must hold no blank.
        std::string command = head + std::string(c.limit - head.size(), 'x');
        unlink(marker.c_str());
        long result = 0;
        // One more 'x' makes the command limit + 1 characters long, the shortest one that must be
        // refused.
        std::string err = onStderr([&] { result = c.run(command + "x"); });
        EXPECT_EQ(result, c.failure);
        EXPECT_NE(err.find("*** FATAL ERROR in " + std::string(c.name) + " : ***"), std::string::npos) << err;
        EXPECT_NE(err.find("resulting command string too long"), std::string::npos) << err;
        EXPECT_FALSE(exists(marker));
        // Runners that do not wait are left out here: they may return before the child has touched
        // the marker, so looking for it would be a race.
        if (c.waits) {
            err = onStderr([&] { result = c.run(command); });
            EXPECT_EQ(err, "");
            EXPECT_TRUE(exists(marker));
        }
    }
}

// A null format ends like an over-long command: vyr_system_call gives 100 and overwrites the
// status with -1, and vyr_exec_command gives -1. The report carries the name of the runner that
// was called.
TEST(Runners, BadFormatIsReportedUnderTheRunnersName)
{
    int status = 0;
    int result = 0;
    std::string err = onStderr([&] { result = vyr_system_call(&status, 0, nullptr); });
    EXPECT_EQ(result, 100);
    EXPECT_EQ(status, -1);
    EXPECT_NE(err.find("*** FATAL ERROR in vyr_system_call : ***"), std::string::npos) << err;
    EXPECT_NE(err.find("bad format"), std::string::npos) << err;
    err = onStderr([&] { result = vyr_exec_command(0, nullptr); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("*** FATAL ERROR in vyr_exec_command : ***"), std::string::npos) << err;
}

// The hooks are lambdas without captures, so the list they append to and the marker they look for
// are reached through function statics.
std::vector<std::string> &hookEvents()
{
    static std::vector<std::string> events;
    return events;
}

std::string &hookMarker()
{
    static std::string marker;
    return marker;
}

TEST(Runners, HooksBracketTheStart)
{
    VyrTestDir dir;
    hookMarker() = dir / "ran";
    hookEvents().clear();
    // Each hook records whether the marker exists at that moment. "pre before" means the command
    // had not yet run, and "post after" that its effect was already there when the second hook was
    // called.
    vyr_set_pre_spawn_hook([] { hookEvents().push_back(exists(hookMarker()) ? "pre after" : "pre before"); });
    vyr_set_post_spawn_hook([] { hookEvents().push_back(exists(hookMarker()) ? "post after" : "post before"); });
    int status = -1;
    EXPECT_EQ(vyr_system_call(&status, 0, "touch '%s'", hookMarker().c_str()), 0);
    EXPECT_EQ(status, 0);
    // Without this the marker of the first command would still exist, and the next pre hook would
    // record "pre after".
    unlink(hookMarker().c_str());
    unsigned code = 9;
    EXPECT_EQ(vyr_run_program("/usr/bin/touch", hookMarker().c_str(), 1, 0, 0, 0, 0, &code), 1);
    EXPECT_EQ(code, 0u);
    // With both hooks set to null the command must still run, and it adds no events: the list
    // checked below holds two pairs for three commands.
    vyr_set_pre_spawn_hook(nullptr);
    vyr_set_post_spawn_hook(nullptr);
    EXPECT_EQ(vyr_system_call(&status, 0, "true"), 0);
    // The hooks are global state, so the defaults are put back for the tests that follow.
    vyr_set_pre_spawn_hook(vyr_spawn_hook_default);
    vyr_set_post_spawn_hook(vyr_spawn_hook_default);
    EXPECT_EQ(hookEvents(), (std::vector<std::string>{"pre before", "post after", "pre before", "post after"}));
}

TEST(Runners, ScriptCallRunsEveryLineInTheShell)
{
    VyrTestDir dir;
    std::string a = dir / "a", b = dir / "b";
    // This call gives 1 for success, unlike vyr_system_call, which gives 0. Both files are checked
    // because a runner that stopped at the newline would create just the first.
    EXPECT_EQ(vyr_system_script_call(0, "touch '%s'\ntouch '%s'", a.c_str(), b.c_str()), 1);
    EXPECT_TRUE(exists(a));
    EXPECT_TRUE(exists(b));
}

TEST(Runners, DclComTracesInItsRunMode)
{
    VyrTestDir dir;
    std::string marker = dir / "ran";
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    // Dcl_com writes its trace line in run mode 98765. The same command after the old mode is back
    // must run just as well and leave the capture empty.
    int old = set_run_mode(98765);
    std::string line = "touch '" + marker + "'";
    EXPECT_EQ(Dcl_com(line.c_str()), 0);
    set_run_mode(old);
    EXPECT_EQ(capture.take(), "Dcl_com:  " + line + "\n");
    EXPECT_TRUE(exists(marker));
    unlink(marker.c_str());
    EXPECT_EQ(Dcl_com(line.c_str()), 0);
    EXPECT_EQ(capture.take(), "");
    // The command ends with status 6 but the result is 1, so run_win95 does not hand on the exit
    // status.
    EXPECT_EQ(run_win95("/bin/sh -c \"exit 6\""), 1);
}

TEST(Starters, DetachedChildIsASessionLeaderWithItsHandle)
{
    VyrTestDir dir;
    // Held by pointer so that this setting can be ended in the middle of the test, before noTmp
    // takes TMP away.
    auto tmp = std::make_unique<VyrTestEnv>("TMP", dir.path().c_str());
    // Field 6 of /proc/PID/stat is the session id. It equals the shell's own process id just when
    // that shell leads its session; otherwise the child ends with 7 and the exit code check fails.
    HANDLE h = vyr_exec_background_shell_handle("%s", "test \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" || exit 7");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(h);
    /* The temporary-directory flag starts it in TMP. */
    std::string out = dir / "pwd.txt";
    h = vyr_spawn_detached_handle(("pwd -P > '" + out + "'").c_str(), 1, 1);
    ASSERT_NE(h, nullptr);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    char real[4096];
    // "pwd -P" prints the path with symbolic links resolved, so the expected directory must be
    // resolved too. Otherwise the test would fail where the temporary directory is reached through
    // a link.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(slurp(out), std::string(real) + "\n");
    unsigned status = 0;
    ASSERT_EQ(vyr_exec_new_low(("pwd -P > '" + out + "'").c_str(), 1, 1, 1, &status), 1);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(slurp(out), std::string(real) + "\n");
    // The first TMP setting ends before the second begins, so the two do not overlap. The starts
    // below do not ask for the temporary directory and must work without TMP.
    tmp.reset();
    VyrTestEnv noTmp("TMP", nullptr);
    EXPECT_EQ(vyr_spawn_detached("true", 1, 0), 1);
    EXPECT_EQ(vyr_exec_command_low("true", 2, nullptr), 1);
    // Without a shell in between, a missing program is a failed start: 0 or a null handle, not a
    // child that ends with 127.
    EXPECT_EQ(vyr_start_background_process("%s", "/nonexistent/vyr/prog"), 0);
    EXPECT_EQ(vyr_spawn_detached_handle("/nonexistent/vyr/prog", 0, 0), nullptr);
}

TEST(Starters, RunProgramSplitsItsArgumentsWithoutAShell)
{
    ProgramDir p;
    struct Case {
        const char *program;
        std::string args;
        int mode;
        int result;
        unsigned status;
        std::string seen;
    };
    // Mode 0 splits at blanks and leaves quotes, $ and ; as plain characters, so 'b c' arrives as
    // two arguments. Mode 4 keeps 'x  y' together. With a null program the path is taken from the
    // front of args, although it holds a blank. Empty args give a single "|", since printf without
    // arguments uses its format once. Mode 1 is refused with status -2, and a missing program
    // stores its errno value.
    const std::vector<Case> cases = {
        {p.program.c_str(), "a  'b c' \"d\" $HOME;x", 0, 1, 0, "a|'b|c'|\"d\"|$HOME;x|"},
        {p.program.c_str(), "", 0, 1, 0, "|"},
        {nullptr, p.program + " x  y", 0, 1, 0, "x|y|"},
        {nullptr, p.program + " 'x  y'", 4, 1, 0, "x  y|"},
        {p.program.c_str(), "'x  y'", 4, 1, 0, "x  y|"},
        {p.program.c_str(), "x", 1, 0, (unsigned)-2, "(none)"},
        {"/nonexistent/vyr/prog", "x", 0, 0, (unsigned)ENOENT, "(none)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args + " mode " + std::to_string(c.mode));
        // The placeholder shows whether the program ran at all: the script overwrites the file,
        // and the refused starts must leave "(none)" in it.
        VyrTestDir::write(p.out, "(none)");
        unsigned status = 77;
        EXPECT_EQ(vyr_run_program(c.program, c.args.c_str(), 1, c.mode, 0, 0, 0, &status), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(slurp(p.out), c.seen);
    }
}

TEST(Starters, VersionCheckReportsThroughPerror)
{
    ProgramDir p;
    struct Case {
        std::string program;
        std::vector<const char *> args;
        int result;
        std::string err;
        std::string seen;
    };
    // The result tells about the start alone: a child that exits with 4 still gives 0 and is
    // merely reported, and -1 is left for a program that could not be started. The first program
    // comes with quotes around it, and "b c" must arrive as one argument.
    const std::vector<Case> cases = {
        {"\"" + p.program + "\"", {"a", "b c"}, 0, "", "a|b c|"},
        {"/bin/sh", {"-c", "exit 4"}, 0, "SPAWNED PROCESS DID NOT EXIT NORMALLY\n", "(none)"},
        {"/nonexistent/vyr/prog",
         {},
         -1,
         "vyr_spawn_for_version_check() : SPAWN FAILED: No such file or directory\n",
         "(none)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        VyrTestDir::write(p.out, "(none)");
        std::vector<const char *> args = c.args;
        // The argument list ends at a null pointer, so it is copied from the constant case and the
        // terminator is added here.
        args.push_back(nullptr);
        int result = 0;
        std::string err = onStderr([&] { result = vyr_spawn_for_version_check(c.program.c_str(), args.data()); });
        EXPECT_EQ(result, c.result);
        if (c.err.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
            EXPECT_EQ(err.rfind("vyr_spawn_for_version_check() : ", 0), 0u) << err;
        }
        EXPECT_EQ(slurp(p.out), c.seen);
    }
    /* Arguments stop before the line would pass 2078 characters. */
    std::string big(2078 - p.program.size() - 2, 'x');
    std::vector<const char *> args = {"1", big.c_str(), "2", nullptr};
    EXPECT_EQ(vyr_spawn_for_version_check(p.program.c_str(), args.data()), 0);
    EXPECT_EQ(slurp(p.out), "1|");
    // This form splits a single line at blanks, so it needs a program path without one. The small
    // script stands at such a path and hands its arguments on to prog.
    std::string bare = p.dir / "bare";
    VyrTestDir::write(bare, "#!/bin/sh\nexec \"$ARGS_OUT_PROG\" \"$@\"\n");
    chmod(bare.c_str(), 0700);
    setenv("ARGS_OUT_PROG", p.program.c_str(), 1);
    // The line has to be a writable string, as its data pointer is passed without const. The tab,
    // the repeated blanks and the final newline all count as separators and add no empty
    // arguments.
    std::string line = bare + " \t one  two\n";
    EXPECT_EQ(vyr_spawn_for_version_check_line(line.data()), 0);
    EXPECT_EQ(slurp(p.out), "one|two|");
    unsetenv("ARGS_OUT_PROG");
}

TEST(Starters, RunViaBatchPassesTheEnvironmentAndWritesNoFile)
{
    VyrTestDir dir;
    std::string out = dir / "env.txt";
    std::string tmp = dir / "tmp";
    mkdir(tmp.c_str(), 0700);
    setenv("VYR_SPAWN_SECRET", "s3cret value", 1);
    std::string command = "printf '%s' \"$VYR_SPAWN_SECRET\" > '" + out + "'; exit 5";
    auto tmpVar = std::make_unique<VyrTestEnv>("TMP", nullptr);
    unsigned code = 0;
    // Without TMP the command is not run: one form gives 0, the other -1 where the exit status
    // would be, and the output file must not appear.
    EXPECT_EQ(vyr_run_via_batch(command.c_str(), &code), 0);
    EXPECT_EQ(vyr_run_via_batch_status(command.c_str()), -1);
    EXPECT_FALSE(exists(out));
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    // The unset state is ended before TMP is pointed at the empty directory, in the same order as
    // in the test of the detached child.
    tmpVar.reset();
    VyrTestEnv tmpSet("TMP", tmp.c_str());
    EXPECT_EQ(vyr_run_via_batch(command.c_str(), &code), 1);
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(slurp(out), "s3cret value");
    // The trace shows the command as it was passed in, with the name of the variable and not its
    // value.
    EXPECT_EQ(capture.take(), "Process \"/bin/sh -c " + command + "\n is called via CreateProcess \"" + command + "\n");
    EXPECT_EQ(vyr_run_via_batch_status("exit 6"), 6);
    // rmdir succeeds on an empty directory alone, so this is the check that no file was written
    // there.
    EXPECT_EQ(rmdir(tmp.c_str()), 0) << "nothing was left in TMP";
    unsetenv("VYR_SPAWN_SECRET");
}

TEST(SpawnHelpers, QuoteProgramTriesPrefixesShortestFirst)
{
    ProgramDir p;
    // The path of the program cut off at its first blank, which is the first prefix to be tried.
    // It does not exist until it is written after the loop.
    std::string planted = p.dir / "with";
    struct Case {
        std::string command;
        int result;
        std::string quoted;
    };
    // A result of 1 covers three outcomes: a command without a blank and one that already holds a
    // double quote come back unchanged, and a program file found at a prefix is put in quotes. If
    // no prefix is a file the result is 0 with an unchanged copy; a directory such as folder does
    // not count.
    const std::vector<Case> cases = {
        {"ls -l", 0, "ls -l"},
        {"plain", 1, "plain"},
        {p.program + " \"q\" x", 1, p.program + " \"q\" x"},
        {p.program + " -x y", 1, "\"" + p.program + "\" -x y"},
        {p.program, 1, "\"" + p.program + "\""},
        {p.folder + " -x", 0, p.folder + " -x"},
        {"/no such/prog x", 0, "/no such/prog x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        char *out = nullptr;
        EXPECT_EQ(vyr_quote_program(c.command.c_str(), &out), c.result);
        // The output is allocated for result 0 as well as for 1, so the caller has to release it
        // in both cases.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), c.quoted);
        rlsmem(out);
    }
    /* An executable file at a shorter prefix wins, as the rule says. */
    VyrTestDir::write(planted, "#!/bin/sh\n");
    chmod(planted.c_str(), 0700);
    char *out = nullptr;
    EXPECT_EQ(vyr_quote_program((p.program + " -x").c_str(), &out), 1);
    // The prefix that wins holds no blank and so needs no quotes. The command comes back
    // unchanged, although the longer path also names a program.
    EXPECT_EQ(std::string(out), planted + " blank/prog -x");
    rlsmem(out);
    EXPECT_EQ(vyr_quote_program("x", nullptr), -1);
}

TEST(SpawnHelpers, QuoteIfBlankAndExistingFile)
{
    ProgramDir p;
    struct Case {
        const char *text;
        const char *out;
    };
    // Quotes are added when there is a blank and no double quote yet; the empty string stays
    // empty.
    const Case cases[] = {{"a b", "\"a b\""}, {"ab", "ab"}, {"a \"b\"", "a \"b\""}, {"", ""}};
    for (const Case &c : cases) {
        char *out = nullptr;
        EXPECT_EQ(vyr_quote_if_blank(c.text, &out), 0);
        EXPECT_STREQ(out, c.out);
        rlsmem(out);
    }
    EXPECT_EQ(vyr_quote_if_blank("a b", nullptr), 2);
    EXPECT_EQ(vyr_is_existing_file(p.program.c_str()), 1);
    EXPECT_EQ(vyr_is_existing_file(p.folder.c_str()), 0);
    EXPECT_EQ(vyr_is_existing_file((p.folder + "/none").c_str()), 0);
    EXPECT_EQ(vyr_is_existing_file(nullptr), 0);
}

TEST(SpawnHelpers, SplitArgs)
{
    struct Case {
        const char *line;
        int bufferSize;
        int count;
        int result;
        std::vector<std::string> words;
    };
    // The count includes the closing null pointer, so three words need 4 slots and with 3 just two
    // are stored. The buffer size includes the terminators: "abc" takes 4 of 5 bytes and "def" no
    // longer fits. Both cases give -1 but keep the words stored so far. Single quotes do not group
    // words.
    const std::vector<Case> cases = {
        {"  a b\t\tc  ", 64, 8, 0, {"a", "b", "c"}},
        {"", 64, 8, 0, {}},
        {"a b c", 64, 3, -1, {"a", "b"}},
        {"a b c", 64, 4, 0, {"a", "b", "c"}},
        {"abc def", 5, 8, -1, {"abc"}},
        {"'x y'", 64, 8, 0, {"'x", "y'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<char> buffer(c.bufferSize);
        // The slots are filled with a word, not with null, so the loop below ends properly just
        // because vyr_split_args wrote the closing null itself, after a failure too.
        std::vector<char *> argv(c.count, (char *)"junk");
        EXPECT_EQ(vyr_split_args(c.line, buffer.data(), c.bufferSize, argv.data(), c.count), c.result);
        std::vector<std::string> got;
        for (char **a = argv.data(); *a; a++)
            got.push_back(*a);
        EXPECT_EQ(got, c.words);
    }
}

TEST(SpawnHelpers, ExpandPercentVars)
{
    setenv("VYR_PCT", "v", 1);
    unsetenv("VYR_PCT_NONE");
    struct Case {
        const char *text;
        int size;
        int result;
        const char *out;
    };
    // An unset name and a lone percent sign stay as they are. In "%%VYR_PCT%" the first sign is
    // kept and the second opens the name, giving "%v". The size includes the terminator: "xvyz"
    // needs 5 bytes, so with 4 the result is -1 and the text is cut to "xvy".
    const Case cases[] = {
        {"a%VYR_PCT%b", 64, 0, "avb"}, {"%VYR_PCT_NONE%", 64, 0, "%VYR_PCT_NONE%"}, {"100%", 64, 0, "100%"},
        {"%%VYR_PCT%", 64, 0, "%v"},   {"%VYR_PCT%%VYR_PCT%", 64, 0, "vv"},         {"x%VYR_PCT%yz", 4, -1, "xvy"},
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_EQ(vyr_expand_percent_vars(c.text, out, c.size), c.result) << c.text;
        EXPECT_STREQ(out, c.out);
    }
    unsetenv("VYR_PCT");
    EXPECT_EQ(vyr_is_os_major_above_5(), 1);
}

} // namespace
