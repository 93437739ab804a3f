/*
** Processes against real children (sh, sleep, cat), with Python's
** subprocess as the reference for exit codes; piped processes, the shell
** runner, pid files, console events and the external command hook.
*/
#include "basictk/baselib/baselibsrc/qmoprocess.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmopipedprocess.h"
#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/baselib/srcstream/qmostdstream.h"
#include "platform/platconsole.h"
#include "platform/platproc.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Runs real children to check starting, waiting, attaching, pipes, the shell runner, pid files,
// console events and the external command hook. The usual path is Start, then reading a piped
// stream to its end, then a wait and GetExitCode. Waiting leaves the process attached; GetExitCode
// collects an ended child and lets go of it. Output is read before the wait because a child
// blocked on a full pipe would not exit. Expected values come from outside where possible: the
// shell, Python's subprocess, the files written or a pseudo-terminal.
const qmoTimeval kForever(INT_MAX, 0);

/* Everything a stream gives until it ends. */
std::string readAll(qmoIPipeStream &in)
{
    std::string s;
    char buf[4096];
    unsigned n;
    // Read gives 0 at the end of the stream, which comes once all copies of the write end are
    // closed. A child that keeps its end open would hold this loop.
    while ((n = in.Read(buf, sizeof buf)) > 0)
        s.append(buf, n);
    return s;
}

std::string shellLine(const char *command)
{
    char *line = qmoShellCommandLine(command);
    // The line is allocated with malloc and freed below. A null result becomes a marker text, so
    // the comparison fails instead of crashing.
    std::string s = line ? line : "<null>";
    free(line);
    return s;
}

std::string normalized(const char *text)
{
    std::string s = text;
    // Works in place. The text can get shorter while s keeps its old size, so the return value is
    // taken through c_str and stops at the new terminator.
    qmoNormalizeCommandLine(s.data());
    return s.c_str();
}

TEST(QmoProcessCommandLines, ShellLinesAndNormalisation)
{
    // In a shell line each quote and backslash of the command gets a backslash in front, so a\"
    // becomes a\\\". Normalising squeezes runs of blanks to one space and drops them at both ends,
    // but leaves quoted parts alone; a quote left open protects the rest of the text.
    struct Case {
        std::string got, want;
    } cases[] = {
        {shellLine(nullptr), "/bin/sh -c"},
        {shellLine("exit 3"), "/bin/sh -c \"exit 3\""},
        {shellLine("echo \"a\\\" b\\\\"), "/bin/sh -c \"echo \\\"a\\\\\\\" b\\\\\\\\\""},
        {normalized("  a   b  "), "a b"},
        {normalized("\ta \t b\t"), "a b"},
        {normalized("a  \"x   y\"  z"), "a \"x   y\"  z"},
        {normalized("a  'p  q'"), "a 'p  q'"},
        {normalized("a  \"p   q"), "a \"p   q"},
        {normalized(""), ""},
        {normalized("   "), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(QmoProcessCommandLines, EveryShellLineReachesTheShellAsOneArgument)
{
    /* sh itself is the reference: printf gives back the payload only when
    ** the command arrived whole. */
    const char *payloads[] = {
        "plain",         "two  blanks\tand tab", "dq \" and bs \\ and \\\" mix", "trailing bs \\\\", "dollar $HOME `x`",
        "grüße 'single'"};
    for (const char *payload : payloads) {
        std::string quoted = "'";
        // Inside single quotes the shell takes all characters literally except the single quote
        // itself, which is written by closing the quotes, adding an escaped quote and opening them
        // again.
        for (const char *p = payload; *p; p++)
            quoted += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
        quoted += "'";
        std::string command = "printf '%s' " + quoted;
        // The line has to survive normalising and splitting and come back as exactly three words,
        // with the command's own blanks, quotes and backslashes intact.
        EXPECT_EQ(platSplitCommandLine(normalized(shellLine(command.c_str()).c_str())),
                  (std::vector<std::string>{"/bin/sh", "-c", command}));
        qmoPipedProcess p;
        ASSERT_TRUE(p.Start(command.c_str(), "", QMO_PROCESS_SHELL | QMO_PROCESS_PIPE_STDOUT));
        EXPECT_EQ(readAll(p.GetStdout()), payload);
        int32_t code = -1;
        EXPECT_TRUE(p.WaitForExit(kForever));
        EXPECT_TRUE(p.GetExitCode(code));
        EXPECT_EQ(code, 0);
    }
}

TEST(QmoProcessChildren, ExitCodesAndWaitAgreeWithPythonSubprocess)
{
    std::vector<std::string> commands = {"exit 0", "exit 1", "exit 3", "exit 200", "kill -SEGV $$", "kill -TERM $$"};
    std::vector<std::string> ref = testPythonLines("import subprocess, sys\n"
                                                   "for line in open(sys.argv[1]):\n"
                                                   "    print(subprocess.run(['/bin/sh', '-c', line.rstrip('\\n')])"
                                                   ".returncode)\n",
                                                   commands);
    ASSERT_EQ(ref.size(), commands.size());
    for (size_t i = 0; i < commands.size(); i++) {
        SCOPED_TRACE(commands[i]);
        // Python reports death by signal N as -N. Here it becomes 128 + N: SIGSEGV is 11, so -11
        // turns into 139, and SIGTERM gives 143.
        int want = std::stoi(ref[i]);
        qmoProcess p;
        ASSERT_TRUE(p.Start(commands[i].c_str(), "", QMO_PROCESS_SHELL));
        EXPECT_EQ(p.Wait(), want >= 0) << "a signal end is an exception end";
        int32_t code = -1;
        EXPECT_TRUE(p.GetExitCode(code));
        EXPECT_EQ(code, want >= 0 ? want : 128 - want);
        // Reading the code of an ended process also releases it, so the object is free again.
        EXPECT_FALSE(p.IsAttached());
    }
}

TEST(QmoProcessChildren, AttachExitCodeKillAndStates)
{
    qmoProcess empty;
    // With nothing attached the call fails with its own error code, different from the one given
    // below for a child that still runs.
    int32_t code = 0;
    EXPECT_FALSE(empty.GetExitCode(code));
    EXPECT_EQ(empty.GetError(), QMO_PROCESS_NOT_ATTACHED);
    EXPECT_EQ(empty.GetState(), 0);
    EXPECT_FALSE(empty.WaitForExit(kForever)) << "nothing to wait for";

    qmoProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep 30", "", 0));
    EXPECT_EQ(child.GetState(), 1);
    EXPECT_EQ(qmoProcess::GetStateOf(child.GetPid()), 1);
    EXPECT_FALSE(child.GetExitCode(code));
    EXPECT_EQ(child.GetError(), QMO_PROCESS_ATTACHED);
    EXPECT_TRUE(child.IsRunning()) << "still attached";

    qmoProcess other;
    // A second object may attach to the same pid, but an object that is already attached refuses
    // another Attach. Detach drops the handle and leaves the child running.
    ASSERT_TRUE(other.Attach(child.GetPid()));
    EXPECT_FALSE(other.Attach(child.GetPid()));
    EXPECT_EQ(other.GetError(), QMO_PROCESS_ATTACHED);
    other.Detach();
    EXPECT_EQ(other.GetHandle(), INVALID_HANDLE_VALUE);

    /* The process handle is a pidfd that no child inherits. */
    int pidfds = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            // readlink adds no terminator; the zeroed buffer and the size less one provide it for
            // strstr.
            char target[64] = {};
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && strstr(target, "pidfd")) {
                pidfds++;
                EXPECT_TRUE(fcntl(atoi(e->d_name), F_GETFD) & FD_CLOEXEC) << target;
            }
        }
        closedir(d);
    }
    EXPECT_GE(pidfds, 1);

    // The child was started without QMO_PROCESS_NEW_GROUP, so the interrupt is refused and the
    // child stays alive for Kill.
    EXPECT_FALSE(child.Interrupt()) << "not a group of its own";
    child.Kill();
    EXPECT_TRUE(child.WaitForExit(qmoTimeval(10, 0)));
    // State 2 means ended with the code not yet collected; 1 was running and 0 is nothing there.
    EXPECT_EQ(child.GetState(), 2);
    EXPECT_TRUE(child.GetExitCode(code));
    EXPECT_EQ(code, 2) << "the termination code";

    qmoProcess gone;
    ASSERT_TRUE(gone.Run("/bin/true", "", 0));
    // The pid is saved first because GetExitCode lets go of the process.
    int pid = gone.GetPid();
    int32_t ignored;
    gone.GetExitCode(ignored);
    EXPECT_EQ(qmoProcess::GetStateOf(pid), 0) << "a reaped pid cannot be opened";
}

TEST(QmoProcessChildren, WaitWithALimitAndInterruptOfAGroup)
{
    qmoProcess sleeper;
    ASSERT_TRUE(sleeper.Start("/bin/sleep 0.5", "", 0));
    // The 50 ms limit runs out well before the half second of sleep. A wait that fails this way
    // leaves the process attached, so the next one can still succeed.
    EXPECT_FALSE(sleeper.WaitForExit(qmoTimeval(0, 50000)));
    EXPECT_TRUE(sleeper.WaitForExit(qmoTimeval(10, 0)));

    qmoPipedProcess trapper;
    // The shell prints "ready" after its trap is set, so reading that line proves the handler is
    // in place. An interrupt sent earlier could kill the shell before it could exit with 7.
    ASSERT_TRUE(trapper.Start("trap 'exit 7' INT; echo ready; while :; do sleep 0.02; done", "",
                              QMO_PROCESS_SHELL | QMO_PROCESS_NEW_GROUP | QMO_PROCESS_PIPE_STDOUT));
    char ready[6] = {};
    // Six bytes are the five letters and the newline, so the buffer has no terminator and must not
    // be used as a C string.
    ASSERT_EQ(trapper.GetStdout().Read(ready, 6), 6u);
    EXPECT_TRUE(trapper.Interrupt());
    EXPECT_TRUE(trapper.WaitForExit(qmoTimeval(10, 0)));
    int32_t code = 0;
    EXPECT_TRUE(trapper.GetExitCode(code));
    EXPECT_EQ(code, 7);
}

TEST(QmoProcessChildren, AStreamWithoutAHandleStartsNothing)
{
    // Streams built without a pipe have no handle. Each case puts one of them in a different
    // place, and Start must name that place in its error code and leave no process behind.
    qmoIPipeStream closedIn;
    qmoOPipeStream closedOut;
    qmoProcess::DefaultStream &def = qmoProcess::GetDefaultStream();
    struct Case {
        qmoProcess::IStream &in;
        qmoProcess::OStream &out, &err;
        int code;
    } cases[] = {
        {closedIn, def, def, QMO_PROCESS_NO_STDIN},
        {def, closedOut, def, QMO_PROCESS_NO_STDOUT},
        {def, def, closedOut, QMO_PROCESS_NO_STDERR},
    };
    for (const Case &c : cases) {
        qmoProcess p;
        EXPECT_FALSE(p.Start("/bin/true", c.in, c.out, c.err, "", 0));
        EXPECT_EQ(p.GetError(), c.code);
        EXPECT_FALSE(p.IsAttached());
        EXPECT_EQ(p.GetPid(), 0);
    }
    qmoProcess missing;
    EXPECT_FALSE(missing.Start("/no/such/program", "", 0));
    EXPECT_EQ(missing.GetError(), QMO_PROCESS_CANNOT_START);
}

TEST(QmoPipedProcess, SixteenMebibytesThroughCatWithAWriterThread)
{
    qmoPipedProcess cat;
    ASSERT_TRUE(cat.Start("cat", "", QMO_PROCESS_PIPE_STDIN | QMO_PROCESS_PIPE_STDOUT));
    std::string data(16 << 20, '\0');
    // The low byte of i * 131 repeats every 256 bytes; the added i >> 13 changes the pattern every
    // 8192 bytes, so lost or swapped blocks would show.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 131 + (i >> 13));
    // Writing and reading must overlap. With one thread, cat would block on its full output pipe,
    // stop reading, and leave the write of 16 MiB stuck.
    std::thread writer([&] {
        cat.GetStdin().Write(data.data(), (unsigned)data.size());
        // cat ends when its input ends, so without this Close the read in the main thread would
        // not finish.
        cat.GetStdin().Close();
    });
    std::string got = readAll(cat.GetStdout());
    writer.join();
    EXPECT_TRUE(got == data) << got.size();
    EXPECT_TRUE(cat.Wait());
}

TEST(QmoPipedProcess, StandardErrorAloneAndEndsClosedInTheParent)
{
    qmoPipedProcess p;
    ASSERT_TRUE(p.Start("printf err >&2", "", QMO_PROCESS_SHELL | QMO_PROCESS_PIPE_STDERR));
    // Streams that were not asked for stay without a handle.
    EXPECT_EQ(p.GetStdin().GetHandle(), -1);
    EXPECT_EQ(p.GetStdout().GetHandle(), -1);
    EXPECT_EQ(readAll(p.GetStderr()), "err") << "the end ran out: no copy of the write end is left here";
    EXPECT_TRUE(p.Wait());
    p.Close();
    EXPECT_EQ(p.GetStderr().GetHandle(), -1);
}

TEST(QmoPipedProcess, RunInShellFeedsTheShell)
{
    VyrTestDir dir;
    std::string a = dir / "a", b = dir / "b";
    std::string text = "echo one > '" + a + "'\necho two > '" + b + "'";
    // With true the call returns after the shell has ended, so both files can be read at once.
    EXPECT_EQ(qmoRunInShell(text.c_str(), true), 1);
    EXPECT_EQ(VyrTestDir::read(a), "one\n");
    EXPECT_EQ(VyrTestDir::read(b), "two\n");

    std::string c = dir / "c", d = dir / "d";
    text = "echo three > '" + c + "'\necho four > '" + d + "'";
    EXPECT_EQ(qmoRunInShell(text.c_str(), false), 1);
    // With false the shell may still be at work, so the test polls for up to 10 seconds. It
    // watches the file written last, and by then the first one is complete.
    for (int i = 0; i < 1000 && VyrTestDir::read(d) != "four\n"; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(VyrTestDir::read(c), "three\n");
    EXPECT_EQ(VyrTestDir::read(d), "four\n");
}

TEST(QmoProcessPidFiles, WrittenPrivatelyReadOnlyFromTrustedFiles)
{
    VyrTestDir dir;
    // The pid file path is built from TMP, so this keeps the files inside the test directory.
    VyrTestEnv tmp("TMP", dir.path().c_str());
    std::string path = dir / "srv.pid";
    EXPECT_STREQ(qmoProcess::PidFilePath("srv").c_str(), path.c_str());

    ASSERT_TRUE(qmoProcess::WritePidFile("srv"));
    EXPECT_EQ(VyrTestDir::read(path), std::to_string(getpid()));
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    qmoProcess self;
    EXPECT_TRUE(self.AttachByPidFile("srv"));
    EXPECT_EQ(self.GetPid(), (int)getpid());
    self.Detach();

    /* A planted link is replaced, never written through, and never read. */
    std::string victim = dir / "victim";
    ASSERT_TRUE(VyrTestDir::write(victim, "1"));
    chmod(victim.c_str(), 0600);
    // The file has to go first, because symlink does not replace an existing name.
    ASSERT_TRUE(qmoProcess::RemovePidFile("srv"));
    EXPECT_FALSE(VyrTestDir::exists(path));
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    // The target has mode 0600 and holds a valid number, so the refusal is due to the link itself.
    EXPECT_FALSE(self.AttachByPidFile("srv"));
    ASSERT_TRUE(qmoProcess::WritePidFile("srv"));
    EXPECT_EQ(VyrTestDir::read(victim), "1");
    // lstat looks at the name without following it, so a link left in place would fail the regular
    // file check.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    chmod(path.c_str(), 0620);
    EXPECT_FALSE(self.AttachByPidFile("srv")) << "writable by the group";
    ASSERT_TRUE(qmoProcess::RemovePidFile("srv"));
    ASSERT_TRUE(VyrTestDir::write(path, "0"));
    // The mode is made acceptable so that the content, a pid of 0, is the reason for the refusal.
    chmod(path.c_str(), 0600);
    EXPECT_FALSE(self.AttachByPidFile("srv"));
    EXPECT_FALSE(self.AttachByPidFile("absent"));
    EXPECT_FALSE(self.IsAttached());
}

TEST(QmoProcessConsoleEvents, ControlRaisesWakeTheirEvents)
{
    struct sigaction before, after;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
    EXPECT_FALSE(qmoConsoleCtrlHandler(CTRL_C_EVENT)) << "no event exists";
    {
        // The console routine is in place while an event object exists and goes with the last one;
        // the saved SIGINT action is compared afterwards to show that it was put back.
        qmoInterruptEvent interrupt;
        qmoLogoffEvent logoff;
        qmoEvent::List list;
        list.push_back(&interrupt);
        list.push_back(&logoff);
        // Raised from another thread after a short delay, so that a wait already in progress has
        // to be woken.
        std::thread raiser([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(platConsoleCtrlRaise(CTRL_C_EVENT));
        });
        EXPECT_EQ(qmoEventProcessor::WaitForEvents(list, qmoTimeval(10, 0), kForever), 1);
        raiser.join();
        EXPECT_TRUE(interrupt.IsFired());
        EXPECT_FALSE(logoff.IsFired());
        // A fired event stays fired until Reset; without this the next wait would report it again
        // and not run out with 0.
        qmoInterruptEvent::Reset();
        EXPECT_EQ(qmoEventProcessor::WaitForEvents(list, qmoTimeval(0, 0), kForever), 0);
        EXPECT_TRUE(platConsoleCtrlRaise(CTRL_LOGOFF_EVENT));
        // No event for closing exists in this test, so nobody handles the raise.
        EXPECT_FALSE(platConsoleCtrlRaise(CTRL_CLOSE_EVENT));
        EXPECT_EQ(qmoEventProcessor::WaitForEvents(list, qmoTimeval(0, 0), kForever), 1);
        EXPECT_TRUE(logoff.IsFired());
        qmoLogoffEvent::Reset();
    }
    EXPECT_FALSE(platConsoleCtrlRaise(CTRL_C_EVENT)) << "the routine went with the last event";
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
}

/* Run by the driver below in a session of its own. */
TEST(QmoConsoleChild, StandardOutputStreamWritesToTheTerminal)
{
    qmoStdoutStream out;
    // The variable is set by the Python launcher when it has opened a terminal for this session.
    // Without it the stream must stay closed, and writing marks it bad.
    if (getenv("VYR_CONSOLE_EXPECTED")) {
        ASSERT_TRUE(out.IsOpen());
        out << "through the console" << qmoFlush;
        EXPECT_EQ(out.GetState(), 0);
    } else {
        EXPECT_FALSE(out.IsOpen());
        out << "nowhere";
        EXPECT_EQ(out.GetState() & QMO_STREAM_BAD, QMO_STREAM_BAD);
    }
}

TEST(QmoConsoleStreams, TheConsoleIsTheControllingTerminal)
{
    // O_NOCTTY keeps the test process from taking the new terminal as its own controlling
    // terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    int keep = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); /* the data outlives the child's end */
    ASSERT_GE(keep, 0);
    // setsid leaves the child without a controlling terminal. As session leader it then gains one
    // by opening the slave without O_NOCTTY, which happens only when a third argument is given;
    // execv finally turns it into the test binary.
    const std::string child = "import os, sys\n"
                              "os.setsid()\n"
                              "if len(sys.argv) > 3:\n"
                              "    os.environ['VYR_CONSOLE_EXPECTED'] = '1'\n"
                              "    fd = os.open(sys.argv[3], os.O_RDWR)\n"
                              "os.execv(sys.argv[1], [sys.argv[1], sys.argv[2]])\n";
    std::string run = "python3 -c \"" + child + "\" '" + testSelfPath() +
                      "' --gtest_filter=QmoConsoleChild.StandardOutputStreamWritesToTheTerminal";
    // The helper hands back text, so the exit status is echoed into the output and searched for
    // there.
    std::string withTty = testCommandOutput(run + " '" + slave + "' 2>&1; echo \"exit $?\"");
    EXPECT_NE(withTty.find("exit 0"), std::string::npos) << withTty;
    char buf[256] = {};
    ssize_t n = read(master, buf, sizeof buf - 1);
    EXPECT_GT(n, 0);
    EXPECT_NE(std::string(buf, n > 0 ? (size_t)n : 0).find("through the console"), std::string::npos);
    // The same run without the slave name: the session has no terminal, and the child test takes
    // its other branch.
    std::string without = testCommandOutput(run + " 2>&1; echo \"exit $?\"");
    EXPECT_NE(without.find("exit 0"), std::string::npos) << without;
    close(keep);
    close(master);
}

TEST(QmoProcessCommandHook, CollectsOutputOnlyForAcleanExitWithinTheLimit)
{
    // Filled beforehand to show that Collect clears the string even when no command is set.
    qmoString out = "x";
    qmoExtCmdCollect(out);
    EXPECT_STREQ(out.c_str(), "") << "no command is set";
    EXPECT_EQ(qmoExtCmdRun(), -1);

    qmoExtCmdSetCommand("printf 'a%sb' ' two '", 30);
    qmoExtCmdCollect(out);
    EXPECT_STREQ(out.c_str(), "a two b");
    EXPECT_EQ(qmoExtCmdRun(), 0);

    // A non-zero exit discards the output already read, so "partial" does not come back, while
    // qmoExtCmdRun still reports the code 4.
    qmoExtCmdSetCommand("printf partial; exit 4", 30);
    qmoExtCmdCollect(out);
    EXPECT_STREQ(out.c_str(), "");
    EXPECT_EQ(qmoExtCmdRun(), 4);

    /* Output ended, process still there after the limit: killed. */
    qmoExtCmdSetCommand("printf early; exec >&-; exec sleep 20", 1);
    auto start = std::chrono::steady_clock::now();
    qmoExtCmdCollect(out);
    EXPECT_STREQ(out.c_str(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));

    // The command is kept between calls, so null clears it and the state is the same as at the
    // start.
    qmoExtCmdSetCommand(nullptr, 30);
    EXPECT_EQ(qmoExtCmdRun(), -1);
}

} // namespace
