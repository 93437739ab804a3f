/*
 * Starts real child processes and checks what comes back: exit codes, end signals, output and
 * Win32 error numbers. The fixture's run() starts a line, waits and returns the exit code, or -1
 * for a failed start, after which the test reads GetLastError; output() builds on it and collects
 * standard output in a file. Tests that need the child's handles call CreateProcess themselves and
 * close both afterwards. Two groups stand apart from the fixture: splitting a command line into
 * arguments, and loading libraries by the Windows naming rule.
 */
#include "platform/platproc.h"

#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platutf.h"
#include "platform/platwin32x.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Backslashes are special just in front of a quote: an even number is halved and the quote opens
// or closes a part, an odd number is halved and the quote is literal. So three and a quote give
// one backslash and a literal quote, four give two backslashes and a quoted part. A doubled quote
// inside a quoted part gives one quote and the part goes on, so a"b"" c d is a single argument.
TEST(CommandLine, SplitsByTheWindowsRules)
{
    /* The examples of the Windows documentation of argument parsing. */
    struct Case {
        const char *line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog \"abc\" d e", {"prog", "abc", "d", "e"}},
        {"prog a\\\\\\b d\"e f\"g h", {"prog", "a\\\\\\b", "de fg", "h"}},
        {"prog a\\\\\\\"b c d", {"prog", "a\\\"b", "c", "d"}},
        {"prog a\\\\\\\\\"b c\" d e", {"prog", "a\\\\b c", "d", "e"}},
        {"prog a\"b\"\" c d", {"prog", "ab\" c d"}},
        {"prog \"ab\\\"c\" \"\\\\\" d", {"prog", "ab\"c", "\\", "d"}},
        {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
        {"  prog\t\ta  \"\"  ", {"prog", "a", ""}},
        {"prog\\\" x", {"prog\\\"", "x"}}, /* no escapes in the program name */
        {"", {}},
        {"   ", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platSplitCommandLine(c.line), c.args) << c.line;
}

class Processes : public ::testing::Test {
protected:
    VyrTestDir dir;

    /* Runs a command line, waits, returns the exit code (-1 when it failed
    ** to start). */
    static long run(const char *line, DWORD flags = 0, LPVOID env = nullptr, const char *cwd = nullptr,
                    STARTUPINFOA *si = nullptr, BOOL inherit = FALSE)
    {
        STARTUPINFOA local = {};
        local.cb = sizeof local;
        PROCESS_INFORMATION pi;
        // CreateProcess takes a writable command line, so the caller's constant text is copied
        // first.
        std::string copy = line;
        if (!CreateProcessA(nullptr, copy.data(), nullptr, nullptr, inherit, flags, env, cwd, si ? si : &local, &pi))
            return -1;
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
        // The thread handle must be ready as soon as the process has ended, so a timeout of 0 is
        // enough here.
        EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        EXPECT_TRUE(CloseHandle(pi.hThread));
        EXPECT_TRUE(CloseHandle(pi.hProcess));
        return code;
    }

    /* Runs with standard output into a file; returns what it wrote. */
    std::string output(const char *line, DWORD flags = 0, LPVOID env = nullptr, const char *cwd = nullptr)
    {
        std::string out = dir / "out";
        // The TRUE makes the file handle inheritable, and run() is told to inherit as well.
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE h = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = h;
        long code = run(line, flags, env, cwd, &si, TRUE);
        CloseHandle(h);
        EXPECT_EQ(code, 0) << line;
        return VyrTestDir::read(out);
    }
};

TEST_F(Processes, ExitCodeOfAShell)
{
    EXPECT_EQ(run("/bin/sh -c \"exit 3\""), 3);
    PROCESS_INFORMATION pi;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::u16string line = u"sh -c \"exit 42\"";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << "a bare name is looked up in PATH";
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(GetExitCodeProcess(pi.hThread, &code)) << "a thread handle is not a process handle";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(Processes, ArgumentsStandardHandlesEnvironmentAndDirectory)
{
    // Three layers of quoting are undone in turn: C++, the command-line split, the shell. The
    // split passes the script on as one argument with plain quotes around $@; the shell takes the
    // following sh as $0 and prints the remaining three, each with a bar behind it. The backslash
    // in c\d stays because no quote follows it.
    EXPECT_EQ(output("/bin/sh -c \"printf '%s|' \\\"$@\\\"\" sh \"a b\" c\\d \"\\\"q\\\"\""), "a b|c\\d|\"q\"|");

    // The block is a run of NAME=value strings, each ended by a NUL, and closes with an empty
    // string; the literal's own NUL supplies that last one. The flag says that the units are
    // UTF-16.
    const char16_t envw[] = u"VYR_CHILD=grüße\0OTHER=1\0";
    EXPECT_EQ(output("/bin/sh -c \"printf %s \\\"$VYR_CHILD\\\"\"", CREATE_UNICODE_ENVIRONMENT, (LPVOID)envw), "grüße");
    // Windows keeps a drive's current directory in entries whose name starts with an equals sign;
    // such an entry must not upset the block.
    const char env8[] = "VYR_CHILD=narrow\0=C:=C:\\\0";
    EXPECT_EQ(output("/bin/sh -c \"printf %s \\\"$VYR_CHILD\\\"\"", 0, (LPVOID)env8), "narrow");

    char real[4096];
    // Links are resolved first, since pwd may print the physical path while the temporary
    // directory is reached through a link.
    ASSERT_TRUE(realpath(dir.path().c_str(), real));
    EXPECT_EQ(output("/bin/pwd", 0, nullptr, real), std::string(real) + "\n");
    // The program exists, so the directory alone causes the failure, and it has an error number of
    // its own.
    EXPECT_EQ(run("/bin/true", 0, nullptr, (dir / "none").c_str()), -1);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST_F(Processes, StartFailuresReportWindowsErrors)
{
    EXPECT_EQ(run("no-such-program-vyr"), -1);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Here the directory is missing, not just the file. Windows tells the two apart, while POSIX
    // reports ENOENT for both.
    EXPECT_EQ(run((dir / "missing/program").c_str()), -1);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(VyrTestDir::write(dir / "plain", "not a program"));
    // With the execute bit set, the start is not stopped by permissions and gets as far as the
    // content, which is neither an ELF file nor a #! script.
    chmod((dir / "plain").c_str(), 0755);
    EXPECT_EQ(run((dir / "plain").c_str()), -1);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    // The flag is refused, not ignored: a caller that counts on a paused child would otherwise get
    // a running one.
    EXPECT_EQ(run("/bin/true", CREATE_SUSPENDED), -1);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    PROCESS_INFORMATION pi;
    EXPECT_FALSE(CreateProcessA(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Processes, HandlesAreInheritedOnlyWhenAsked)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileA((dir / "f").c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The child looks for the parent's descriptor number among its own: test exits with 0 if it is
    // there and with 1 if not. The handle is inheritable both times, so the difference comes from
    // the inherit argument.
    std::string probe = "/bin/sh -c \"test -e /proc/self/fd/" + std::to_string(platFileDescriptor(h)) + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    EXPECT_EQ(run(probe.c_str(), 0, nullptr, nullptr, &si, TRUE), 0);
    EXPECT_EQ(run(probe.c_str(), 0, nullptr, nullptr, &si, FALSE), 1);
    CloseHandle(h);
}

TEST_F(Processes, ChildStartsWithDefaultSignalsAndDiesBySignal)
{
    struct sigaction ign = {}, old;
    ign.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ign, &old), 0);
    // An ignored signal stays ignored across exec. A child that inherited SIG_IGN would survive
    // its own kill and exit with 0, not with 128 + 13 = 141.
    long code = run("/bin/sh -c \"kill -PIPE $$\"");
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(code, 128 + SIGPIPE);
}

TEST_F(Processes, WaitingAndReaping)
{
    PROCESS_INFORMATION pi;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    char line[] = "/bin/sleep 1000";
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), (DWORD)WAIT_TIMEOUT);
    DWORD code = 0;
    // The call succeeds for a running child too and gives STILL_ACTIVE (259), so its success does
    // not mean that the process has ended.
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, (DWORD)STILL_ACTIVE);
    ASSERT_EQ(kill((pid_t)pi.dwProcessId, SIGKILL), 0);
    // This wait goes to the thread handle, after which the process handle must still deliver the
    // exit code, 128 + 9 = 137.
    EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 128u + SIGKILL);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    /* A child whose handles close while it runs is reaped later. */
    char line2[] = "/bin/sleep 1000";
    ASSERT_TRUE(CreateProcessA(nullptr, line2, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    pid_t pid = (pid_t)pi.dwProcessId;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    siginfo_t info;
    ASSERT_EQ(waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT), 0); /* ended, not reaped */
    // Another start and wait is expected to collect the ended child along the way. waitpid then
    // finds no such child and fails with ECHILD; a zombie still there would give its pid.
    EXPECT_EQ(run("/bin/true"), 0);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "no zombie left";

    EXPECT_EQ(WaitForSingleObject((HANDLE)(uintptr_t)0x7ffffff0, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The exit code alone is ambiguous: an end by SIGSEGV (11) and a plain exit 139 both read as 139.
// platProcessEndSignal separates them with 11 for the first and 0 for the second; it gives -1
// while the child runs or for a null handle.
TEST_F(Processes, EndSignalTellsASignalEndFromAnExit)
{
    struct Case {
        const char *line;
        int signal;
        DWORD code;
    } cases[] = {
        {"/bin/sh -c \"kill -SEGV $$\"", SIGSEGV, 128 + SIGSEGV},
        {"/bin/sh -c \"exit 1\"", 0, 1},
        {"/bin/sh -c \"exit 139\"", 0, 139},
    };
    for (const Case &c : cases) {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi;
        std::string line = c.line;
        ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(platProcessEndSignal(pi.hProcess), c.signal) << c.line;
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
        EXPECT_EQ(code, c.code) << c.line;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    char line[] = "/bin/sleep 1000";
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(platProcessEndSignal(pi.hProcess), -1) << "still running";
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 2));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(platProcessEndSignal(pi.hProcess), 0) << "a termination reads as an exit with its code";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(platProcessEndSignal(nullptr), -1);
}

TEST_F(Processes, StandardAndDescriptorHandlesReachTheChild)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    HANDLE w = platFileHandleFromDescriptor(fds[1]);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    close(fds[1]); /* the handle holds a copy of its own */
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = w;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The inherit argument keeps its default FALSE, yet the three handles named in si must reach
    // the child: standard handles do not depend on it.
    EXPECT_EQ(run("/bin/sh -c \"printf ok\"", 0, nullptr, nullptr, &si), 0);
    CloseHandle(w);
    // Zeroed because read() adds no NUL, which the string comparison needs behind the two bytes.
    char buf[8] = {};
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ok");
    close(fds[0]);
    EXPECT_EQ(platFileHandleFromDescriptor(-1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Modules, LoadLibraryFollowsTheWindowsNameRule)
{
    HMODULE m = LoadLibraryA("libm.so.6");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(dlsym((void *)m, "cos"), nullptr);
    HMODULE w = LoadLibraryW(u"libm.so.6.");
    EXPECT_EQ(w, m) << "a trailing dot means: no extension to add";
    // The loader counts loads of the same library, so two loads need two closes although the
    // handles are equal.
    dlclose((void *)w);
    dlclose((void *)m);
    EXPECT_EQ(LoadLibraryA("vyr-no-such-library"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    VyrTestDir dir;
    // Only fake.so exists, so a format error for the name "fake" proves that the extension was
    // added; without it the module would not be found.
    ASSERT_TRUE(VyrTestDir::write(dir / "fake.so", "not an ELF file"));
    EXPECT_EQ(LoadLibraryA((dir / "fake").c_str()), nullptr) << "\".so\" is added";
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

} // namespace
