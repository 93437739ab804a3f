/*
 * Runs the dispatched stdio calls on real files, pipes and memory streams, and checks the
 * per-descriptor operation records behind them. A stream call finds the record for the stream's
 * descriptor and runs the function held there, passing the record's own address last. Tests swap
 * fakes into a record and read the global seen to learn whether, and with which record, a fake
 * ran. Records and standard-stream settings are shared by the whole process, so changes to the
 * default record and the standard streams are undone within the test.
 */
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "basictk/rtlcore/qmortlcore.h"
#include "tests/basictk/rtlcore/srcwrappers/qmodispatch_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* What the fake operations saw. */
struct Seen {
    // Number of fake calls since SetUp.
    int calls = 0;
    // Record passed to the latest fake write or put; fakeFflush leaves it alone.
    qmoStreamOps *self = nullptr;
} seen;

// Reports a complete write without writing, so the caller sees success while the file stays
// untouched.
size_t fakeFwrite(const void *, size_t, size_t count, FILE *, qmoStreamOps *self)
{
    seen.calls++;
    seen.self = self;
    return count;
}
int fakeFputs(const char *, FILE *, qmoStreamOps *self)
{
    seen.calls++;
    seen.self = self;
    return 0;
}
int fakeFputc(int c, FILE *, qmoStreamOps *self)
{
    seen.calls++;
    seen.self = self;
    return c;
}
// Returns EOF, unlike a normal flush, so the result alone tells which function ran.
int fakeFflush(FILE *, qmoStreamOps *)
{
    seen.calls++;
    return EOF;
}

class WrapStreams : public DispatchDefaults {
protected:
    // The global outlives each test, so counts from an earlier one must be cleared here.
    void SetUp() override
    {
        DispatchDefaults::SetUp();
        seen = Seen();
    }
    std::string path(const char *name) const { return scratch / name; }

    // Must stay declared before dir, which is initialised from it; members are built in
    // declaration order.
    VyrTestDir scratch;
    const std::string dir = scratch.path();
};

TEST_F(WrapStreams, OpenAndCloseSlotsHoldThePlatformOpensInBothSlots)
{
    EXPECT_EQ(qmoDispatch.qmo_fopen, &platFopen);
    EXPECT_EQ(qmoDispatch.qmo_fopen_nsb, &platFopen);
    EXPECT_EQ(qmoDispatch.qmo_wfdopen_nsb, &platWfdopen);
    EXPECT_EQ(qmoDispatch.qmo_tmpfile, &platTmpfile);
    EXPECT_EQ(qmoDispatch.qmo_get_stderr, &qmoStderrGet);
}

TEST_F(WrapStreams, TextModeEndToEndThroughTheWrappedCalls)
{
    FILE *f = qmo_fopen(path("t").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qmo_fputs("a\nb\n", f), 0);
    EXPECT_EQ(qmo_fclose(f), 0);
    // Text mode writes each newline as two bytes: 4 characters become 6 bytes on disk.
    EXPECT_EQ(VyrTestDir::read(path("t")), "a\r\nb\r\n");

    f = qmo_fopen_nsb(path("t").c_str(), "r");
    char line[8];
    ASSERT_NE(qmo_fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "a\n");
    // Positions count bytes on disk. The line read as 2 characters, but "a\r\n" takes 3 bytes.
    EXPECT_EQ(qmo_ftell(f), 3);
    EXPECT_EQ(qmo_fgetc(f), 'b');
    EXPECT_EQ(qmo_fgetc(f), '\n');
    EXPECT_EQ(qmo_fgetc(f), EOF);
    EXPECT_TRUE(qmo_feof(f));
    // Three bytes before the end of 6 is offset 3, the start of "b\r\n".
    EXPECT_EQ(qmo_fseek(f, -3, SEEK_END), 0);
    EXPECT_EQ(qmo_fgetc(f), 'b');
    EXPECT_EQ(qmo_ungetc('b', f), 'b');
    EXPECT_EQ(qmo_fgetc(f), 'b');
    qmo_rewind(f);
    char buf[8];
    // Eight bytes are asked for and 6 are in the file, but the two line ends shrink, so 4 are
    // returned.
    EXPECT_EQ(qmo_fread(buf, 1, sizeof buf, f), 4u);
    EXPECT_EQ(qmo_fclose(f), 0);

    // Binary mode leaves newlines alone, so the same text plus one newline takes 5 bytes.
    f = qmo_fopen(path("b").c_str(), "wb");
    EXPECT_EQ(qmo_fwrite("a\nb\n", 1, 4, f), 4u);
    EXPECT_EQ(qmo_fputc('\n', f), '\n');
    qmo_fclose(f);
    EXPECT_EQ(VyrTestDir::read(path("b")), "a\nb\n\n");
}

TEST_F(WrapStreams, NonAsciiNamesThroughTheWideOpen)
{
    // Widening char by char is right only while the scratch path is plain ASCII.
    std::u16string name(dir.begin(), dir.end());
    name += u"/\u00c5ngstr\u00f6m-\u6a21\u578b.txt";
    FILE *f = qmo_wfopen(name.c_str(), u"w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qmo_fputws(u"\u00e9\n", f), 0);
    qmo_fclose(f);
    // Both name and content reach the disk as UTF-8: U+00E9 becomes C3 A9, and the newline still
    // gets its carriage return.
    EXPECT_EQ(VyrTestDir::read(path("\xc3\x85ngstr\xc3\xb6m-\xe6\xa8\xa1\xe5\x9e\x8b.txt")), "\xc3\xa9\r\n");

    f = qmo_wfopen(name.c_str(), u"r");
    EXPECT_EQ(qmo_fgetwc(f), 0xE9);
    EXPECT_EQ(qmo_fgetwc(f), u'\n');
    EXPECT_EQ(qmo_fgetwc(f), QMO_WEOF);
    qmo_fclose(f);
}

TEST_F(WrapStreams, PopenAndPcloseRunARealShellCommand)
{
    FILE *p = qmo_popen("echo hello; exit 4", "r");
    ASSERT_NE(p, nullptr);
    char line[16];
    ASSERT_NE(qmo_fgets(line, sizeof line, p), nullptr);
    EXPECT_STREQ(line, "hello\n");
    // This is a wait status, not the exit code, so it has to be taken apart with the wait macros.
    int status = qmo_pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

TEST_F(WrapStreams, ReplacingOneDescriptorsRecordChangesOnlyItsStreams)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    FILE *mine = qmo_fdopen(p[1], "wb");
    FILE *other = qmo_fopen(path("other").c_str(), "wb");
    ASSERT_TRUE(mine && other);

    // Points at the live record for this descriptor, so the assignments below affect the next call
    // on the stream.
    qmoStreamOps *rec = qmoStreamOpsFor(qmo_fileno(mine));
    rec->fwrite = fakeFwrite;
    rec->fputs = fakeFputs;
    rec->context = 0x5eed;

    EXPECT_EQ(qmo_fwrite("abc", 1, 3, mine), 3u);
    EXPECT_EQ(qmo_fputs("de", mine), 0);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.self, rec) << "the record's own address comes last";
    EXPECT_EQ(seen.self->context, 0x5eedu);

    EXPECT_EQ(qmo_fwrite("xyz", 1, 3, other), 3u);
    EXPECT_EQ(qmo_fputs("\n", other), 0);
    EXPECT_EQ(seen.calls, 2) << "another descriptor keeps the default";
    EXPECT_EQ(qmo_fputc('!', mine), '!') << "fields left alone still work";
    qmo_fclose(other);
    EXPECT_EQ(VyrTestDir::read(path("other")), "xyz\n");

    qmo_fclose(mine);
    char buf[8];
    // The fakes claimed "abc" and "de" but wrote nothing. The '!' went through the untouched
    // fputc, and closing the stream flushed it into the pipe.
    EXPECT_EQ(read(p[0], buf, sizeof buf), 1) << "only the fputc reached the pipe";
    close(p[0]);
}

TEST_F(WrapStreams, StreamsWithoutADescriptorUseRecordMinusOne)
{
    char mem[16] = {};
    // A memory stream has no descriptor, so its file number is -1 and it shares the record kept
    // under that number.
    FILE *f = fmemopen(mem, sizeof mem, "w");
    ASSERT_EQ(qmo_fileno(f), -1);
    qmoStreamOpsFor(-1)->fputc = fakeFputc;
    EXPECT_EQ(qmo_fputc('x', f), 'x');
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.self, qmoStreamOpsFor(-1));
    fclose(f);
}

TEST_F(WrapStreams, DescriptorsBeyondTheTableUseTheDefaultRecord)
{
    struct rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    const int high = 2100;
    // Descriptor numbers run up to the limit minus one, so using 2100 needs a soft limit of at
    // least 2101. The test is skipped if the hard limit does not allow that.
    if (lim.rlim_cur <= (rlim_t)high) {
        if (lim.rlim_max <= (rlim_t)high)
            GTEST_SKIP() << "descriptor limit below " << high;
        lim.rlim_cur = high + 1;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    FILE *low = qmo_fopen(path("low").c_str(), "wb");
    int fd = open(path("high").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // dup2 places the file at exactly this number; the first descriptor is then spare, and closing
    // f releases the high one.
    ASSERT_EQ(dup2(fd, high), high);
    close(fd);
    FILE *f = qmo_fdopen(high, "w");
    ASSERT_NE(f, nullptr);

    // Saved because the default record is shared state that later tests rely on.
    qmoStreamOps saved = *qmoStreamDefaultOps();
    qmoStreamDefaultOps()->fputc = fakeFputc;
    EXPECT_EQ(qmo_fputc('x', f), 'x');
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.self, qmoStreamDefaultOps());
    EXPECT_EQ(qmo_fputc('y', low), 'y');
    EXPECT_EQ(seen.calls, 1) << "table records are copies, not the default itself";
    *qmoStreamDefaultOps() = saved;

    // With the default restored, this is the first output to reach the file. The earlier 'x' was
    // swallowed by the fake and must not appear.
    EXPECT_EQ(qmo_fputs("ok\n", f), 0);
    qmo_fclose(f);
    qmo_fclose(low);
    EXPECT_EQ(VyrTestDir::read(path("high")), "ok\r\n") << "the default record translates text streams too";
}

TEST_F(WrapStreams, FlushOfNullFlushesEveryStreamWithoutARecord)
{
    FILE *f = qmo_fopen(path("f").c_str(), "wb");
    // Full buffering with 4096 bytes keeps the 3 written ones in memory, so the size on disk is
    // still 0 before the flush.
    ASSERT_EQ(qmo_setvbuf(f, nullptr, _IOFBF, 4096), 0);
    EXPECT_EQ(qmo_fwrite("abc", 1, 3, f), 3u);
    struct stat st;
    ASSERT_EQ(stat(path("f").c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 0) << "still buffered";

    qmoStreamOps saved = *qmoStreamDefaultOps();
    qmoStreamDefaultOps()->fflush = fakeFflush;
    // With the fake in the default and in every table record, a null flush that consulted a record
    // would return EOF and raise the count.
    for (int fd = QMO_STREAM_FD_MIN; fd <= QMO_STREAM_FD_MAX; fd++)
        qmoStreamOpsFor(fd)->fflush = fakeFflush;
    EXPECT_EQ(qmo_fflush(nullptr), 0);
    EXPECT_EQ(seen.calls, 0);
    ASSERT_EQ(stat(path("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3);

    EXPECT_EQ(qmo_fflush(f), EOF) << "a stream's own flush goes through its record";
    EXPECT_EQ(seen.calls, 1);
    *qmoStreamDefaultOps() = saved;
    qmo_fclose(f);
}

TEST_F(WrapStreams, StandardStreamSettersRefuseNull)
{
    EXPECT_EQ(qmo_get_stdin(), stdin);
    EXPECT_EQ(qmo_get_stdout(), stdout);
    EXPECT_EQ(qmo_get_stderr(), stderr);

    // Setters return 1 when they accept a stream and 0 for null, in which case the current one
    // stays.
    EXPECT_EQ(qmo_set_stderr(nullptr), 0);
    EXPECT_EQ(qmo_get_stderr(), stderr);

    FILE *f = qmo_tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(qmo_set_stdout(f), 1);
    EXPECT_EQ(qmo_get_stdout(), f);
    EXPECT_EQ(qmo_set_stdout(nullptr), 0);
    EXPECT_EQ(qmo_get_stdout(), f);
    EXPECT_EQ(qmo_set_stdin(f), 1);
    EXPECT_EQ(qmo_get_stdin(), f);
    EXPECT_EQ(qmo_get_stdout(), f);
    EXPECT_EQ(qmo_get_stderr(), stderr) << "each stream is its own";
    // The real streams go back before f is closed, or the getters would hand out a closed stream.
    qmo_set_stdout(stdout);
    qmo_set_stdin(stdin);
    qmo_fclose(f);
}

TEST_F(WrapStreams, FwideReturnsTheModeUnchanged)
{
    for (int mode : {-1, 0, 1, 7})
        EXPECT_EQ(qmo_fwide(stdout, mode), mode);
}

TEST_F(WrapStreams, PositionsAreWindowsLongs)
{
    FILE *f = qmo_fopen(path("big").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(qmo_fileno(f), 0xC0000000LL), 0); /* sparse: nothing written */
    // The file is 3 GiB long, so this lands at 3221225456, above INT32_MAX (2147483647). The seek
    // works, but the position cannot be reported.
    EXPECT_EQ(qmo_fseek(f, -16, SEEK_END), 0) << "offsets relative to the end";
    errno = 0;
    EXPECT_EQ(qmo_ftell(f), -1) << "past 2 GiB a 32-bit position does not exist";
    EXPECT_EQ(errno, EINVAL);
    // The largest position that still fits.
    EXPECT_EQ(qmo_fseek(f, INT32_MAX, SEEK_SET), 0);
    EXPECT_EQ(qmo_ftell(f), INT32_MAX);
    fpos_t pos;
    EXPECT_EQ(qmo_fgetpos(f, &pos), 0);
    // Moves away first, so that the position checked below can only come from pos.
    qmo_rewind(f);
    EXPECT_EQ(qmo_fsetpos(f, &pos), 0);
    EXPECT_EQ(qmo_ftell(f), INT32_MAX);
    qmo_fclose(f);
}

TEST_F(WrapStreams, NullStreamsFailWithEinval)
{
    char buf[4];
    errno = 0;
    EXPECT_EQ(qmo_fread(buf, 1, 4, nullptr), 0u);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qmo_fputs("x", nullptr), EOF);
    EXPECT_EQ(qmo_fgets(buf, 4, nullptr), nullptr);
    EXPECT_EQ(qmo_fgetwc(nullptr), QMO_WEOF);
    EXPECT_EQ(qmo_ftell(nullptr), -1);
    EXPECT_EQ(qmo_fileno(nullptr), -1);
    EXPECT_EQ(qmo_ferror(nullptr), 0);
    EXPECT_EQ(qmo_setvbuf(nullptr, nullptr, _IONBF, 0), -1);
    EXPECT_EQ(qmo_ungetwc(u'a', nullptr), QMO_WEOF);
    // These two return nothing; the check is that they come back at all with a null stream.
    qmo_rewind(nullptr);
    qmo_flockfile(nullptr);
    EXPECT_EQ(qmo_fclose(nullptr), EOF);
    EXPECT_EQ(qmo_pclose(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(WrapStreamsDeathTest, StreamCallsWorkBeforeTheCoreIsSetUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* a fresh process */
    // The child runs this block and reports through its exit code. The stream comes from plain
    // fopen and is not a text stream, so "early\n" stays 6 bytes long.
    EXPECT_EXIT(
        {
            VyrTestDir dir;
            FILE *f = fopen((dir / "early").c_str(), "w+");
            bool ok = f && qmo_fputs("early\n", f) == 0 && qmo_fflush(f) == 0;
            ok = ok && qmo_ftell(f) == 6 && !platStreamIsText(f);
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
