/*
 * Exercises the process helpers: small string and number utilities, pipe and file handles, child
 * processes, and stubs that trace. Child processes travel as vyr_proc_rec records, which
 * startChild builds from a process handle; the tests wait on them, query them and close them
 * through a pointer that is then nulled. Tests that depend on trace output set the run mode first
 * and read the capture afterwards. One test runs in a fresh process because the flags it checks
 * are spent by their first use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "coretools/vyrdummy.h"
#include "coretools/vyrproc.h"
#include "platform/platfile.h"
#include "platform/platproc.h"
#include "platform/platwin32x.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* A child of ours started on a command line, as a process record. */
vyr_proc_rec *startChild(const char *commandLine)
{
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // CreateProcessA takes a writable command line, so it gets a copy and not the caller's
    // constant text.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    // The thread handle is not needed and is closed here; the process handle goes into the record
    // and must stay open for waiting.
    CloseHandle(pi.hThread);
    return vyr_proc_record_new(VYR_PROC_PROCESS, (int)pi.dwProcessId, pi.hProcess);
}

TEST(VyrProcUtil, CheckedCopyFitsOrEmpties)
{
    struct Case {
        int size;
        int result;
        const char *expected;
    } cases[] = {{10, 0, "123456789"}, {9, 1, ""}, {1, 1, ""}};
    // Nine characters need size 10 with the terminator. Sizes 9 and 1 are too small, so the buffer
    // becomes empty and not a cut-off text.
    for (const Case &c : cases) {
        char buf[16];
        strcpy(buf, "junk");
        EXPECT_EQ(str_copy_checked("123456789", c.size, buf), c.result) << c.size;
        EXPECT_STREQ(buf, c.expected) << c.size;
    }
    char untouched[4] = "abc";
    // With size 0 there is no room even for a terminator, so the call reports failure and writes
    // nothing.
    EXPECT_EQ(str_copy_checked("x", 0, untouched), 1);
    EXPECT_STREQ(untouched, "abc");
}

TEST(VyrProcUtil, BitsRoundingAndSpareValue)
{
    // Bits are numbered from 1, which leaves 0 for "no bit set". 0x18 is binary 11000, so its
    // lowest set bit is the fourth.
    EXPECT_EQ(lowest_bit_number(0), 0);
    EXPECT_EQ(lowest_bit_number(1), 1);
    EXPECT_EQ(lowest_bit_number(0x18), 4);
    EXPECT_EQ(lowest_bit_number(0x80000000u), 32);
    // The result is the integer part of the value plus 0.5: 2.49 gives 2.99 and then 2.
    EXPECT_EQ(vyr_round(2.5), 3.0);
    EXPECT_EQ(vyr_round(2.49), 2.0);
    EXPECT_EQ(vyr_round(-1.7), -1.0); /* the integer part of -1.2 */
    int before = vyr_spare_value_get();
    // The setter returns the value it replaces, and the next call uses that to restore the
    // original for later tests.
    EXPECT_EQ(vyr_spare_value_set(42), before);
    EXPECT_EQ(vyr_spare_value_set(before), 42);
    void *block = vyr_getmem_fn(16);
    ASSERT_NE(block, nullptr);
    vyr_rlsmem_fn(block);
}

TEST(VyrProcUtil, HostNameIsGethostname)
{
    char expected[256] = "";
    ASSERT_EQ(gethostname(expected, sizeof expected), 0);
    char buf[256];
    ASSERT_EQ(vyr_host_name(buf, sizeof buf), 1);
    /* The computer name is the host name's first label. */
    EXPECT_EQ(std::string(expected).rfind(buf, 0), 0u) << buf << " vs " << expected;
}

TEST(VyrProcHandles, PipeReadsWholeItemsAndPeeks)
{
    vyr_pipe_pair pair;
    ASSERT_EQ(vyr_pipe_create(&pair), 0);
    EXPECT_EQ(vyr_pipe_has_data(pair.read), 0);
    EXPECT_EQ(vyr_handle_wait(pair.read, 0), 0);
    EXPECT_EQ(vyr_handle_write("0123456789", 1, 10, pair.write), 10);
    EXPECT_EQ(vyr_pipe_has_data(pair.read), 1);
    EXPECT_EQ(vyr_handle_wait(pair.read, 0), 1);
    char buf[16] = {};
    /* 10 bytes delivered for 3 items of 4: two whole items. */
    EXPECT_EQ(vyr_handle_read(buf, 4, 3, pair.read), 2);
    // All ten bytes were taken from the pipe, although the count of 2 covers just eight of them.
    // The two bytes of the partial item are in the buffer and no longer in the pipe.
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    int bytes = -5;
    EXPECT_EQ(vyr_handle_write_n("ab", 1, 2, pair.write, &bytes), 2);
    EXPECT_EQ(bytes, 2);
    // Eight items are asked for and two are there: the read returns what the pipe holds and does
    // not wait for the rest.
    EXPECT_EQ(nt_pipe_read_1(buf, 1, 8, pair.read, &bytes), 2);
    EXPECT_EQ(bytes, 2);
    CloseHandle(pair.read);
    CloseHandle(pair.write);
}

TEST(VyrProcHandles, BadArgumentsAnswerTheirCodes)
{
    char buf[4];
    HANDLE none = INVALID_HANDLE_VALUE;
    // An item size of 0 answers 0 when reading but -1 when writing, even on the same invalid
    // handle.
    EXPECT_EQ(vyr_handle_read(buf, 0, 3, none), 0);
    EXPECT_EQ(vyr_handle_read(buf, 1, 3, none), -1);
    EXPECT_EQ(vyr_handle_write(buf, 0, 3, none), -1);
    EXPECT_EQ(vyr_handle_write(buf, 1, 3, none), -1);
    int bytes = 7;
    // A count of 0 is no error even on an invalid handle, and the byte count is still set, here
    // from 7 to 0.
    EXPECT_EQ(vyr_handle_write_n(buf, 1, 0, none, &bytes), 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(nt_pipe_read_1(nullptr, 1, 3, none, &bytes), -1);
    EXPECT_EQ(vyr_handle_seek(none, 0, 0), -1);
    EXPECT_EQ(vyr_handle_tell(none), -1);
    // The same 0 comes back for a good file, so the result of a flush does not tell whether it
    // worked.
    EXPECT_EQ(vyr_handle_flush(none), 0);
}

TEST(VyrProcHandles, SeekAndTellOnAFile)
{
    VyrTestDir dir;
    std::string path = dir / "seek.bin";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(vyr_handle_write("abcdef", 1, 6, h), 6);
    EXPECT_EQ(vyr_handle_tell(h), 6);
    EXPECT_EQ(vyr_handle_seek(h, 2, 0), 0);
    EXPECT_EQ(vyr_handle_tell(h), 2);
    /* An unknown origin does nothing. */
    EXPECT_EQ(vyr_handle_seek(h, 1, 5), 0);
    EXPECT_EQ(vyr_handle_tell(h), 2);
    // Origin 2 counts from the end, so -1 in a six-byte file is offset 5, the letter 'f'.
    EXPECT_EQ(vyr_handle_seek(h, -1, 2), 0);
    char c = 0;
    EXPECT_EQ(vyr_handle_read(&c, 1, 1, h), 1);
    EXPECT_EQ(c, 'f');
    EXPECT_EQ(vyr_handle_flush(h), 0);
    CloseHandle(h);
}

TEST(VyrProcProcesses, OwnProcessIsOpenAndRunning)
{
    EXPECT_EQ(vyr_getpid(), (int)getpid());
    // A null record stands for the calling process.
    EXPECT_EQ(vyr_proc_id(nullptr), (int)getpid());
    vyr_proc_rec *self = vyr_proc_open((int)getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->kind, VYR_PROC_PROCESS);
    EXPECT_EQ(vyr_proc_id(self), (int)getpid());
    EXPECT_EQ(vyr_proc_is_running(self), 1);
    EXPECT_EQ(vyr_proc_close(&self), 1);
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(vyr_proc_close(&self), 0);
    EXPECT_EQ(vyr_proc_exists((int)getpid()), 1);
}

TEST(VyrProcProcesses, GoneProcessDoesNotExist)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    ASSERT_GT(pid, 0);
    // Until it is reaped, an ended child keeps its pid as a zombie, so the existence check has to
    // come after this wait.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(vyr_proc_exists((int)pid), 0);
}

TEST(VyrProcProcesses, WaitGivesIndexAndExitCode)
{
    vyr_proc_rec *recs[2] = {startChild("/bin/sleep 30"), startChild("/bin/sh -c \"exit 7\"")};
    ASSERT_NE(recs[0], nullptr);
    ASSERT_NE(recs[1], nullptr);
    int code = -100;
    // The wait ends with the first record to finish. The shell exits at once while the sleep runs
    // on, so the answer is index 1 and the code 7.
    EXPECT_EQ(vyr_wait_for_subproc(2, recs, &code), 1);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(vyr_proc_is_running(recs[1]), 0);
    EXPECT_EQ(vyr_proc_is_running(recs[0]), 1);
    EXPECT_NE(vyr_proc_terminate(recs[0]), 0);
    EXPECT_EQ(vyr_wait_for_subproc(1, recs, &code), 0);
    // A terminated child reports -1 as its exit code.
    EXPECT_EQ(code, -1);
    vyr_proc_close(&recs[0]);
    vyr_proc_close(&recs[1]);
}

TEST(VyrProcProcesses, WaitRefusesBadCountsWithoutWaiting)
{
    int code = 5;
    vyr_proc_rec *none[1] = {nullptr};
    // The one record is null and code is preset to 5: a refused count must return before it
    // touches either.
    EXPECT_EQ(vyr_wait_for_subproc(1001, none, &code), -1);
    EXPECT_EQ(vyr_wait_for_subproc(0, none, &code), -1);
    EXPECT_EQ(vyr_wait_for_subproc(-3, none, &code), -1);
    EXPECT_EQ(code, 5);
    /* More handles than the platform waits on at once: a failed wait. */
    std::vector<vyr_proc_rec *> many;
    for (int i = 0; i < 65; i++)
        many.push_back(vyr_proc_open((int)getpid()));
    // The platform limit is 64 handles. Each record is this running process, so a wait that was
    // really entered would not end.
    EXPECT_EQ(vyr_wait_for_subproc(65, many.data(), &code), -1);
    for (vyr_proc_rec *&r : many)
        vyr_proc_close(&r);
}

class VyrProcTrace : public coretest::ReportsOnTest {};

TEST_F(VyrProcTrace, PipeHandlesAreTracedInARunMode)
{
    vyr_pipe_pair pair;
    set_run_mode(0);
    ASSERT_EQ(vyr_pipe_create(&pair), 0);
    CloseHandle(pair.read);
    CloseHandle(pair.write);
    EXPECT_EQ(capture.take(), "");
    set_run_mode(1);
    ASSERT_EQ(vyr_pipe_create(&pair), 0);
    CloseHandle(pair.read);
    CloseHandle(pair.write);
    EXPECT_EQ(capture.take().rfind("Handles are 0x", 0), 0u);
}

TEST_F(VyrProcTrace, StubsSpeakOnlyInARunMode)
{
    set_run_mode(0);
    x_setup_gc();
    EXPECT_EQ(putxyres(), 0);
    EXPECT_EQ(capture.take(), "");
    set_run_mode(1);
    x_setup_gc();
    EXPECT_EQ(is_bad_japanese_server(), 0);
    EXPECT_EQ(capture.take(), "DUMMY - x_setup_gc\nDUMMY - is_bad_japanese_server\n");
}

TEST(VyrProcDummyIds, FirstCallSpendsTheFlagEvenWhenSilent)
{
    // The user id is first asked for in run mode 0, which spends its flag silently, so the second
    // call in run mode 1 prints nothing either. The group id has a flag of its own and prints one
    // line for two calls.
    coretest::expectFromFreshProcess(
        [] {
            coretest::TraceCapture::path();
            coretest::TraceCapture capture;
            set_run_mode(0);
            std::string out = std::to_string(vyr_dummy_user_id());
            set_run_mode(1);
            out += std::to_string(vyr_dummy_user_id());
            out += "|" + capture.take() + "|";
            out += std::to_string(vyr_dummy_group_id());
            out += std::to_string(vyr_dummy_group_id());
            out += "|" + capture.take();
            set_run_mode(0);
            return out;
        },
        "00||00|DUMMY - getpid\n");
}

} // namespace
