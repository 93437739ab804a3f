/*
** Small system helpers: process hooks on a real child, raw threads,
** destroy lists, environment, command-line splitting, directory scans,
** file times and the name server's record read from its wire form.
*/
#include "basictk/baselib/baselibsrc/qmoosapi.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmodstrlist.h"
#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/rtlcore/qmomem.h"
#include "platform/platkobj.h"
#include "platform/platproc.h"
#include "platform/platsync.h"
#include "platform/platwin32x.h"
#include "tests/basictk/baselib/srccommapi/qns_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Exercises small system wrappers on real objects: children, threads, events, directories, files,
// pipes and sockets, and a record decoded from bytes. Results are compared with fixed values or
// with a second source such as getpid, utimes or Python's mktime. The process tests start their
// children here and then open them again by pid through the hooks, so two handles exist for one
// child and both need closing. Steps that must end the process or replace its standard input run
// inside death-test children.
DWORD startChild(const char *command, HANDLE *process)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA may write into the command line, so it gets a mutable copy and not the
    // caller's literal.
    std::string line = command;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0;
    // The thread handle is not needed. The process handle passes to the caller, who must close it;
    // on failure the result is 0 and *process stays unset.
    CloseHandle(pi.hThread);
    *process = pi.hProcess;
    return pi.dwProcessId;
}

} // namespace

TEST(QmoProcessHooks, DefaultsOnARealChild)
{
    EXPECT_EQ(qmoGetCurProcessID(), (DWORD)getpid());
    EXPECT_EQ(qmoProcessHooks.currentProcess(), GetCurrentProcess());

    HANDLE own;
    DWORD pid = startChild("/bin/sh -c \"exit 3\"", &own);
    ASSERT_NE(pid, 0u);
    HANDLE opened = nullptr;
    ASSERT_TRUE(qmoProcessHooks.open(&opened, pid));
    EXPECT_TRUE(qmoProcessHooks.isWaitable(opened));
    EXPECT_FALSE(qmoProcessHooks.isZombie(opened));
    DWORD code = 0;
    // The first flag makes the call block until the child ends, the second closes the handle. That
    // is why CloseHandle on it must fail below, while the separate handle from startChild still
    // needs its own close.
    EXPECT_TRUE(qmoProcessHooks.wait(opened, &code, true, true)); /* and closes it */
    EXPECT_EQ(code, 3u);
    EXPECT_FALSE(CloseHandle(opened));
    CloseHandle(own);

    pid = startChild("sleep 30", &own);
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(qmoProcessHooks.open(&opened, pid));
    EXPECT_TRUE(qmoProcessHooks.isRunning(opened));
    EXPECT_TRUE(qmoIsProcessRunning(opened));
    // Without the blocking flag a child that still runs gives false at once, and the handle stays
    // open for terminate.
    EXPECT_FALSE(qmoProcessHooks.wait(opened, &code, false, false));
    EXPECT_TRUE(qmoProcessHooks.terminate(opened));
    // Terminating is not waiting: the end is awaited here before the code is read and isRunning is
    // asked again.
    EXPECT_TRUE(qmoProcessHooks.wait(opened, &code, true, false));
    EXPECT_EQ(code, 2u); /* the code TerminateProcess was given */
    EXPECT_FALSE(qmoProcessHooks.isRunning(opened));
    qmoProcessHooks.close(opened);
    CloseHandle(own);

    /* Not our child: its end is seen, its code is not ours to read. */
    HANDLE init = nullptr;
    // The parent serves as a running process that this one did not start.
    ASSERT_TRUE(qmoProcessHooks.open(&init, (DWORD)getppid()));
    EXPECT_TRUE(qmoProcessHooks.isRunning(init));
    qmoProcessHooks.close(init);
}

namespace {

// The return value becomes the thread's exit code, so 21 comes back as 42.
int threadBody(void *arg) { return *(int *)arg * 2; }

// Holds the thread until the event is set, so it is certain to be alive when FreeStrictThread is
// given it.
int blockedBody(void *arg)
{
    WaitForSingleObject((HANDLE)arg, INFINITE);
    return 0;
}

} // namespace

TEST(QmoOsApi, RawThreadsEventsAndStrictRelease)
{
    int arg = 21;
    HANDLE t = qmoCreateThread(threadBody, &arg);
    ASSERT_NE(t, INVALID_HANDLE_VALUE);
    DWORD code = 0;
    EXPECT_TRUE(qmoWaitThread(t, &code));
    EXPECT_EQ(code, 42u);
    // The wait left the handle open, so it can still be polled; FreeStrictThread then closes it.
    EXPECT_TRUE(qmoThreadPoll(t));
    FreeStrictThread(t); /* ended: closed without a word */
    EXPECT_FALSE(CloseHandle(t));

    HANDLE ev = qmoCreateEventHandle(0);
    ASSERT_NE(ev, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(qmoHandleSignalled(ev));
    HANDLE blocked = qmoCreateThread(blockedBody, ev);
    EXPECT_FALSE(qmoThreadPoll(blocked));
    testing::internal::CaptureStdout();
    // A thread that still runs gets the warning on standard output and its handle stays valid,
    // which the later wait and CloseHandle rely on.
    FreeStrictThread(blocked);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FreeStrictThread: warning pid leak\n");
    // The event is still unset, so the short wait runs out. Setting it afterwards also releases
    // the blocked thread, and without that the wait for the thread would not end.
    EXPECT_FALSE(qmoWaitHandle(ev, 0.05));
    EXPECT_TRUE(qmoSetEventHandle(ev));
    EXPECT_TRUE(qmoWaitHandle(ev, -1));
    EXPECT_TRUE(qmoHandleSignalled(ev)); /* manual reset */
    EXPECT_TRUE(qmoWaitThread(blocked, nullptr));
    CloseHandle(blocked);
    EXPECT_TRUE(qmoResetEventHandle(ev));
    EXPECT_EQ(qmoEventHandleId(ev), ev);
    EXPECT_TRUE(qmoCloseEventHandle(ev));
}

namespace {

// Collects one letter per destroyed member, so the string shows the order of destruction.
std::string g_order;

// The group head is taken by reference because joining the list changes the caller's pointer;
// DestroyAll sets it back to null.
struct Member : qmoDestroyList {
    Member(qmoDestroyList *&group, char name) : qmoDestroyList(group), name(name) {}
    ~Member() override { g_order += name; }
    char name;
};

} // namespace

TEST(QmoOsApi, DestroyListsGoInReverseAndRefuseAStrayDelete)
{
    qmoDestroyList *group = nullptr;
    new Member(group, 'a');
    new Member(group, 'b');
    new Member(group, 'c');
    qmoDestroyList::DestroyAll(group);
    EXPECT_EQ(g_order, "cba");
    EXPECT_EQ(group, nullptr);

    // The threadsafe style runs the test binary afresh for the child, so threads of this process
    // cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must end before it reaches _exit(0). The predicate takes any end except a plain
    // exit with 0, so a delete that went through would fail the test.
    EXPECT_EXIT(
        {
            dup2(2, 1); /* qmoAbort writes to standard output */
            qmoDestroyList *g = nullptr;
            delete new Member(g, 'x');
            _exit(0);
        },
        [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); },
        "Attempt to delete group destroyable object explicitly");
}

TEST(QmoOsApi, EnvironmentHelpers)
{
    EXPECT_FALSE(qmoPutEnv("VYR_S3A_NULL", nullptr));
    EXPECT_EQ(getenv("VYR_S3A_NULL"), nullptr);
    EXPECT_FALSE(qmoPutEnv(nullptr, "x"));
    ASSERT_TRUE(qmoPutEnv("VYR_S3A_VALUE", "\xC3\xA9t\xC3\xA9"));
    qmoString v;
    ASSERT_TRUE(qmoGetEnvValue("VYR_S3A_VALUE", v));
    EXPECT_STREQ(v.c_str(), "\xC3\xA9t\xC3\xA9");
    // A failed lookup must leave the output string as it was, which an empty string could not
    // show.
    qmoString kept("kept");
    EXPECT_FALSE(qmoGetEnvValue("VYR_S3A_UNSET", kept));
    EXPECT_STREQ(kept.c_str(), "kept");

    qmoPutEnv("VYR_MACHINE_TYPE", "x86e_win64");
    // ALT_VMT takes precedence over VYR_MACHINE_TYPE in qmoGetEnv, so a value inherited from the
    // caller's environment has to go before the plain lookup is checked.
    unsetenv("ALT_VMT");
    ASSERT_TRUE(qmoGetEnv("VYR_MACHINE_TYPE", v));
    EXPECT_STREQ(v.c_str(), "x86e_win64");
    qmoPutEnv("ALT_VMT", "alt");
    ASSERT_TRUE(qmoGetEnv("VYR_MACHINE_TYPE", v));
    EXPECT_STREQ(v.c_str(), "alt");
    unsetenv("ALT_VMT");
    unsetenv("VYR_MACHINE_TYPE");
}

TEST(QmoOsApi, SplitCommandLineKeepsQuotedBlanks)
{
    // Quotes of either kind are dropped and the blanks inside them kept, so 'c, tab, d' is one
    // word. A quote left open runs to the end of the text, and an empty text gives no words but
    // still a valid array.
    const struct {
        const char *in;
        std::vector<std::string> words;
    } cases[] = {
        {"prog \"a b\"  'c\td' e", {"prog", "a b", "c d", "e"}},
        {"  \xC3\xA9 \"\xE6\x97\xA5 \xE6\x9C\xAC\" \xF0\x9F\x98\x80",
         {"\xC3\xA9", "\xE6\x97\xA5 \xE6\x9C\xAC", "\xF0\x9F\x98\x80"}},
        {"\"unclosed word", {"unclosed word"}},
        {"", {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        // The splitter takes a writable buffer, so it works on a copy.
        std::string text = c.in;
        int count = -1;
        char **words = qmoSplitCommandLine(text.data(), &count);
        ASSERT_NE(words, nullptr);
        // An assertion and not an expectation, because the loop below indexes both lists up to
        // count.
        ASSERT_EQ(count, (int)c.words.size());
        for (int i = 0; i < count; i++)
            EXPECT_EQ(words[i], c.words[(size_t)i]);
        // The array ends with a null entry after the counted words, and one qmoFree of the array
        // releases the result.
        EXPECT_EQ(words[count], nullptr);
        qmoFree(words);
    }
    EXPECT_EQ(qmoGetParentProcessID(), (DWORD)getppid());
}

TEST(QmoOsApi, DirectoryScansAndFileTimes)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "one", "1"));
    ASSERT_TRUE(VyrTestDir::write(dir / "\xC3\xA9t\xC3\xA9", "2"));
    qmoDirScan scan;
    ASSERT_TRUE(qmoDirOpen(&scan, dir.path().c_str()));
    std::set<std::string> names;
    int rc;
    // A result of 0 means an entry was read and 2 means there are no more. A scan that failed to
    // open also answers 2, as checked further down.
    while ((rc = qmoDirNext(&scan)) == 0)
        names.insert(qmoDirEntryName(&scan));
    EXPECT_EQ(rc, 2);
    EXPECT_TRUE(qmoDirClose(&scan));
    // Directory order is not defined, so names go into a set. Just the two written files are
    // looked for; the size is printed on failure, not compared.
    EXPECT_TRUE(names.count("one") && names.count("\xC3\xA9t\xC3\xA9")) << names.size();
    qmoDirScan missing;
    EXPECT_FALSE(qmoDirOpen(&missing, (dir / "none").c_str()));
    EXPECT_EQ(qmoDirNext(&missing), 2);

    // The first entry is the access time and the second the modification time. They differ, so
    // reading the wrong one would show.
    struct timeval times[2] = {{1600000000, 0}, {1234567890, 0}};
    ASSERT_EQ(utimes((dir / "one").c_str(), times), 0);
    int64_t t = 0;
    ASSERT_TRUE(qmoFileModTime(&t, (dir / "one").c_str()));
    EXPECT_EQ(t, 1234567890);
    qmo_stat64_t st;
    ASSERT_EQ(qmoStat((dir / "one").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime64, 1234567890);
    EXPECT_FALSE(qmoFileModTime(&t, (dir / "none").c_str()));

    /* A FILETIME read as local calendar fields, against Python's mktime. */
    uint64_t ticks = (1592222400ull + 11644473600ull) * 10000000ull; /* 2020-06-15 12:00:00 */
    FILETIME ft = {(DWORD)ticks, (DWORD)(ticks >> 32)};
    ASSERT_TRUE(qmoFileTimeToTime(&t, &ft, false));
    EXPECT_EQ(t, 1592222400);
    // With true the calendar fields are taken as local time, so the result depends on the
    // machine's time zone and the expected value has to be computed at run time.
    ASSERT_TRUE(qmoFileTimeToTime(&t, &ft, true));
    EXPECT_EQ(std::to_string(t),
              testCommandOutput("python3 -c \"import time; print(int(time.mktime((2020,6,15,12,0,0,0,0,-1))))\""));
}

TEST(QmoOsApi, FilesPipesAndMessages)
{
    VyrTestDir dir;
    HANDLE f =
        CreateFileA((dir / "f").c_str(), 0xC0000000u /* read | write */, 0, nullptr, 2 /* CREATE_ALWAYS */, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(qmoWriteFile(f, "hello", 5), 5);
    EXPECT_FALSE(qmoConsoleKeyPending(f)); /* not a terminal */
    EXPECT_TRUE(qmoCloseFileHandle(f));
    // The handle was closed just above, so the read reports -1 even for zero bytes.
    EXPECT_EQ(qmoReadFile(f, nullptr, 0), -1);
    // Success is 1 and failure is the system error code, so the result cannot be tested as a plain
    // boolean.
    EXPECT_EQ(qmoDeleteFileEx((dir / "f").c_str()), 1u);
    EXPECT_EQ(qmoDeleteFileEx((dir / "f").c_str()), (DWORD)ERROR_FILE_NOT_FOUND);

    // The text is allocated for the caller, who releases it with free; an unknown code gives null.
    char *text = qmoFormatSystemMessage(ERROR_FILE_NOT_FOUND);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "The system cannot find the file specified.\r\n");
    free(text);
    EXPECT_EQ(qmoFormatSystemMessage(0xDEADu), nullptr);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pipe replaces standard input, so this runs in a child, and exit codes 10 to 13 tell
    // which step failed. The child keeps the write end open, so the empty pipe counts as having no
    // data and not as ended.
    EXPECT_EXIT(
        {
            int p[2];
            if (pipe(p) != 0 || dup2(p[0], 0) < 0)
                _exit(10);
            if (qmoPipeReadable(qmoGetStdInput()))
                _exit(11);
            if (write(p[1], "abc", 3) != 3 || !qmoPipeWaitReadable(qmoGetStdInput(), qmoTimeval(1, 0)))
                _exit(12);
            char buf[8];
            if (qmoReadFile(qmoGetStdInput(), buf, sizeof buf) != 3 || memcmp(buf, "abc", 3) != 0)
                _exit(13);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QmoOsApi, SocketWaitsSendAndReceive)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    SOCKET a = (SOCKET)sv[0], b = (SOCKET)sv[1];
    EXPECT_FALSE(qmoSocketReadable(b));
    EXPECT_TRUE(qmoSocketWritable(a));
    // Nothing has been sent yet, so the 20 ms limit runs out and the answer is false.
    EXPECT_FALSE(qmoSocketWaitReadable(b, qmoTimeval(0, 20000)));
    int count = 0;
    EXPECT_TRUE(qmoSocketSend(a, "ping", 4, &count, false));
    EXPECT_EQ(count, 4);
    // The data is already there, so this returns at once; the INT_MAX seconds check that a huge
    // limit does no harm to the time arithmetic.
    EXPECT_TRUE(qmoSocketWaitReadable(b, qmoTimeval(INT_MAX, 0)));
    char buf[8] = {};
    EXPECT_TRUE(qmoSocketRecv(b, buf, sizeof buf, &count, false));
    EXPECT_EQ(std::string(buf, (size_t)count), "ping");
    close(sv[0]);
    close(sv[1]);
    EXPECT_FALSE(qmoSocketSend(a, "x", 1, &count, false)); /* closed: -1 */
    EXPECT_EQ(count, -1);

    qmoTimeval before, after;
    before.GetTimeOfDay();
    qmoTimeval(0, 30000).Sleep();
    after.GetTimeOfDay();
    // The sleep asks for 30 ms; 5 ms of slack allows for coarse clocks.
    EXPECT_GE((after - before).msec(), 25);
    EXPECT_LE(std::abs((int64_t)before.tv_sec - (int64_t)time(nullptr)), 2);
}

/* Records read from the name server's wire form (big-endian numbers, texts
** as a length and the bytes), whole and in the short form; a read that runs
** out of bytes says so. */
TEST(NMSRecord, ReadsItsFieldsInWireOrder)
{
    using namespace qnstest;
    /* The stream owns the buffer it is given. */
    qmoMemStream in(new std::stringbuf(text("one") + text("two") + be32(-3) + text("three") + be64double(2.5) +
                                       be32(4) + be32(5) + be32(6) + text("short") + be64double(-0.25) + be32(9) +
                                       text("end") + text("cut")),
                    qmoXDRSerializer::GetInstance());
    qmoNMSRecord r;
    // Takes the first eight fields, up to the number 6, and leaves the stream at the start of the
    // short record.
    ASSERT_TRUE(r.Read(in));
    EXPECT_STREQ(r.text1.c_str(), "one");
    EXPECT_STREQ(r.text2.c_str(), "two");
    EXPECT_EQ(r.number1, -3);
    EXPECT_STREQ(r.text3.c_str(), "three");
    EXPECT_EQ(r.value, 2.5);
    EXPECT_EQ(r.number2, 4);
    EXPECT_EQ(r.number3, 5);
    EXPECT_EQ(r.number4, 6);

    /* The short form changes its four fields only. */
    ASSERT_TRUE(r.ReadShort(in));
    EXPECT_STREQ(r.text1.c_str(), "one");
    EXPECT_STREQ(r.text2.c_str(), "short");
    EXPECT_EQ(r.value, -0.25);
    EXPECT_EQ(r.number1, 9);
    EXPECT_STREQ(r.text3.c_str(), "end");
    // A field outside the short form keeps its value from the full read.
    EXPECT_EQ(r.number2, 4);

    qmoNMSRecord copy;
    copy = r;
    EXPECT_STREQ(copy.text2.c_str(), "short");
    EXPECT_EQ(copy.number4, 6);

    // Just the text "cut" is left: the first field can be read, the number after it cannot, and
    // the whole read reports false.
    EXPECT_FALSE(qmoNMSRecord().ReadShort(in));
    qmoMemStream empty(new std::stringbuf, qmoXDRSerializer::GetInstance());
    EXPECT_FALSE(qmoNMSRecord().Read(empty));
}
