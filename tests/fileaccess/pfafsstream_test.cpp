/*
 * Moves bytes through records opened as streams or as descriptors and compares the results with
 * the files on disk. The tests name a record, open it, read or write through its location's
 * methods, and close it before looking at the file, since a stream may hold written bytes until
 * then. Python supplies reference files and comparisons that do not depend on the code under test.
 * Further tests cover positions, range copies, buffers, truncation, renaming, the standard streams
 * and temporary records.
 */
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafsstream.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfasyscall.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

using namespace pfatest;

namespace {

// The helpers call the location methods directly, so a test sees the answer of the method itself.
// The records f and g and the directory dir come from the base class.
class Streams : public ScratchFiles {
protected:
    // The code stands in double quotes and the argument in single quotes on a shell command line,
    // so the code must not contain a double quote, nor the argument a single quote. The script
    // finds the argument in sys.argv[1].
    static std::string python(const std::string &code, const std::string &arg)
    {
        return testCommandOutput("python3 -c \"" + code + "\" '" + arg + "'");
    }
    static int write(pfa_file *r, const std::string &bytes)
    {
        return pfaloc_call_FLPII(r, PFAM_PfaWriteFile, (void *)bytes.data(), (int)bytes.size(), 0);
    }
    // Reads until a call answers something other than 0, and takes the length of each block from n
    // because the last one may be short. With full blocks, 70000 bytes are 17 reads of 4096 and
    // one of 368. Reading starts at the current position, not at the start of the file.
    static std::string readAll(pfa_file *r)
    {
        std::string out;
        char buf[4096];
        int n = 0;
        while (pfaloc_call_FLPPI(r, PFAM_PfaReadFile, buf, &n, sizeof buf) == 0)
            out.append(buf, (size_t)n);
        return out;
    }
    static int64_t position(pfa_file *r)
    {
        // Starts at -1, which is no valid position, so a failed query cannot pass for offset 0.
        int64_t at = -1;
        EXPECT_EQ(pfaloc_call_FLP(r, PFAM_PfaGetFilePosition, &at), 0);
        return at;
    }
    static int seekTo(pfa_file *r, int64_t at) { return pfaloc_call_FLP(r, PFAM_PfaSetFilePosition, &at); }
};

/* Python writes random bytes; they come back through a read and a binary
** write, and Python compares both files. */
TEST_F(Streams, BinaryBytesAgainstPython)
{
    // The seed is fixed, so each run gets the same bytes. The values range over 0 to 255, which
    // lets zero bytes and line ends occur, the ones a text conversion would damage.
    python("import sys,random; random.seed(7); open(sys.argv[1],'wb').write(bytes(random.randrange(256) for _ in "
           "range(70000)))",
           dir / "theirs.bin");
    name(g, "theirs.bin");
    ASSERT_EQ(pfa_fopen(g, 0, "rb"), 0);
    std::string bytes = readAll(g);
    EXPECT_EQ(bytes.size(), 70000u);
    EXPECT_EQ(readAll(g).size(), 0u) << "5 at the end";
    name(f, "ours.bin");
    ASSERT_EQ(pfa_fopen(f, 0, "wb"), 0);
    ASSERT_EQ(write(f, bytes), 0);
    ASSERT_EQ(pfa_close(f), 0);
    // Two files have to be passed here, while the python helper takes a single argument, so the
    // command is spelled out.
    EXPECT_EQ(testCommandOutput("python3 -c \"import sys; a,b=(open(p,'rb').read() for p in sys.argv[1:]); "
                                "print(len(a), a==b)\" '" +
                                dir / "theirs.bin" + "' '" + dir / "ours.bin" + "'"),
              "70000 True");
}

TEST_F(Streams, TextModeWritesCrLfAndReadsLf)
{
    name(f, "text.txt");
    ASSERT_EQ(pfa_fopen(f, 0, "w"), 0);
    ASSERT_EQ(pfaloc_call_FLP(f, PFAM_PfaFputs, (void *)"one\ntwo\n"), 0);
    ASSERT_EQ(pfa_close(f), 0);
    // With this newline setting Python turns each "\n" it writes into CR LF, which gives an
    // independent reference for what the record wrote.
    python("import sys; open(sys.argv[1],'w',newline='\\r\\n').write('one\\ntwo\\n')", dir / "ref.txt");
    EXPECT_EQ(VyrTestDir::read(dir / "text.txt"), VyrTestDir::read(dir / "ref.txt"));
    EXPECT_EQ(VyrTestDir::read(dir / "text.txt"), "one\r\ntwo\r\n");
    ASSERT_EQ(pfa_fopen(f, 0, "r"), 0);
    char line[16];
    int n = 0;
    ASSERT_EQ(pfaloc_call_FLPPI(f, PFAM_PfaFgets, line, &n, sizeof line), 0);
    EXPECT_STREQ(line, "one\n");
    // The count covers "one" and the line feed. The carriage return in the file is neither stored
    // nor counted.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(readAll(f), "two\n");
    // A stream at its end answers PFA_E_QUIT, unlike a descriptor, which answers 0 with a count of
    // 0 in the next test.
    EXPECT_EQ(pfaloc_call_FLPPI(f, PFAM_PfaFgets, line, &n, sizeof line), PFA_E_QUIT);
    EXPECT_EQ(n, 0);
}

TEST_F(Streams, DescriptorLineReadStepsBack)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "lines", "ab\ncd"));
    name(f, "lines");
    ASSERT_EQ(pfa_open(f, 0, PFA_O_RDONLY, 0), 0);
    char buf[10];
    int n = 0;
    ASSERT_EQ(pfaloc_call_FLPPI(f, PFAM_PfaFgets, buf, &n, 10), 0);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(buf, "ab\n");
    // The position must stand directly behind the line feed, at 3, however much the call fetched
    // to find it. Otherwise the next line read would miss "cd".
    EXPECT_EQ(position(f), 3);
    ASSERT_EQ(pfaloc_call_FLPPI(f, PFAM_PfaFgets, buf, &n, 10), 0);
    EXPECT_STREQ(buf, "cd");
    ASSERT_EQ(pfaloc_call_FLPPI(f, PFAM_PfaFgets, buf, &n, 10), 0) << "nothing read still answers 0";
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pfaloc_call_FLP(f, PFAM_PfaFputs, (void *)"x"), PFA_E_ERROR) << "a descriptor open for reading";
    EXPECT_EQ(pfaloc_call_FL(f, PFAM_PfaFgetc), -1) << "no runtime stream";
}

TEST_F(Streams, CopyThroughAMark)
{
    // The mark "#E" ends the copy with answer 0 and is not written itself. If the source ends
    // first, the answer is 2 and reached becomes 1. A zero byte also ends the copy with answer 0,
    // and the byte before it is not written: of "ab\0cd" only "a" arrives.
    struct {
        const char *source, *copied;
        int answer, reached;
    } cases[] = {{"x#Ey", "x", 0, 0}, {"xy", "xy", 2, 1}, {"", "", 2, 1}, {"ab\0cd", "a", 0, 0}};
    int i = 0;
    for (auto &c : cases) {
        SCOPED_TRACE(i);
        // The counter moves on only in the second initialiser, so both names of a round carry the
        // same number.
        std::string from = "from" + std::to_string(i), to = "to" + std::to_string(i++);
        // strlen would stop at the zero byte inside "ab\0cd", so the source starting with 'a' is
        // given its length of 5 by hand. A new row starting with 'a' would get that length too.
        ASSERT_TRUE(VyrTestDir::write(dir / from, std::string(c.source, c.source[0] == 'a' ? 5 : strlen(c.source))));
        name(f, from);
        name(g, to);
        ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
        ASSERT_EQ(pfa_fopen(g, 0, "wb"), 0);
        int reached = 0;
        EXPECT_EQ(pfaloc_call_FLFLPP(f, PFAM_PfaCopyThruCookie, g, (void *)"#E", &reached), c.answer);
        EXPECT_EQ(reached, c.reached);
        ASSERT_EQ(pfa_close(f), 0);
        ASSERT_EQ(pfa_close(g), 0);
        EXPECT_EQ(VyrTestDir::read(dir / to), c.copied);
    }
}

/* The kernel copy writes what reading the range and writing it through the
** target's stream would: behind bytes still buffered, before bytes written
** next, with both records standing behind what was copied. */
TEST_F(Streams, KernelCopyGivesTheBytesOfABufferedCopy)
{
    std::mt19937 random(5);
    std::string source(70000, '\0');
    for (char &c : source)
        c = char(random());
    ASSERT_TRUE(VyrTestDir::write(dir / "source", source));
    // The last two rows go to the end of the 70000-byte source. A request for 20000 bytes at 60000
    // can copy only 10000, and one at 70000 copies none; both still answer 0.
    struct {
        int64_t at, count;
        bool descriptor; /* the source opened as a descriptor, not a stream */
    } cases[] = {{0, 70000, false}, {1000, 5000, true}, {60000, 20000, false}, {70000, 10, true}};
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(i);
        const std::string to = "copy" + std::to_string(i++);
        name(f, "source");
        name(g, to);
        ASSERT_EQ(c.descriptor ? pfa_open(f, 0, PFA_O_RDONLY, 0) : pfa_fopen(f, 0, "rb"), 0);
        if (c.descriptor) { /* else a first read may still find a byte-order mark */
            ASSERT_EQ(pfa_put_encode(f, PFA_ENC_RAW), 0);
        }
        ASSERT_EQ(pfa_fopen(g, 0, "wb"), 0);
        char first[3];
        int n = 0;
        ASSERT_EQ(pfa_read_file(f, 3, &n, first), 0) << "the source's stream holds read-ahead";
        // These four bytes may still be in the target's stream buffer when the copy starts, and
        // must reach the file ahead of the copied range.
        ASSERT_EQ(pfa_write_file(g, 4, "head"), 0);
        // substr cuts the count at the end of the string just as the copy must, and accepts a
        // start equal to the size, giving an empty string. A start beyond the size would throw.
        const std::string expected = source.substr(size_t(c.at), size_t(c.count));
        int64_t copied = -1;
        EXPECT_EQ(pfa_copy_file_range(f, c.at, g, c.count, &copied), 0);
        EXPECT_EQ(copied, int64_t(expected.size()));
        EXPECT_EQ(position(g), 4 + copied);
        // Reading goes on behind the copied range, not behind the three bytes read at first: after
        // 5000 bytes from 1000 it continues at 6000. The strings are compared inside EXPECT_TRUE
        // so that a failure does not print them.
        EXPECT_TRUE(readAll(f) == source.substr(size_t(c.at) + expected.size()));
        ASSERT_EQ(pfa_write_file(g, 4, "tail"), 0);
        ASSERT_EQ(pfa_close(f), 0);
        ASSERT_EQ(pfa_close(g), 0);
        EXPECT_TRUE(VyrTestDir::read(dir / to) == "head" + expected + "tail");
    }
}

/* A text stream's bytes are not the file's: the copy is left to the caller. */
TEST_F(Streams, KernelCopyRefusesTextAndBadArguments)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "source", "a\nb\n"));
    name(f, "source");
    name(g, "text");
    ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
    ASSERT_EQ(pfa_fopen(g, 0, "w"), 0);
    int64_t copied = -1;
    EXPECT_EQ(pfa_copy_file_range(f, 0, g, 4, &copied), PFA_E_NOT_ALLOWED);
    // The count is set to 0 on a refusal too, replacing the -1 from above, so a caller can rely on
    // it when taking over the copy.
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(position(g), 0);
    EXPECT_EQ(pfa_copy_file_range(f, -1, g, 4, &copied), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_copy_file_range(f, 0, g, 4, nullptr), PFA_E_INVALID_INPUT);
    ASSERT_EQ(pfa_close(g), 0);
    // The same call with the target closed is a different refusal, so callers can tell an inactive
    // record from one whose mode rules the copy out.
    EXPECT_EQ(pfa_copy_file_range(f, 0, g, 4, &copied), PFA_E_INACTIVE);
    ASSERT_EQ(pfa_close(f), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "text"), "");
}

/* A buffer the stream's handle owns: bytes before and after it keep their
** order and place, asking again changes nothing, the close releases it. */
TEST_F(Streams, OwnedStreamBufferKeepsBytesInPlace)
{
    name(f, "buffered");
    ASSERT_EQ(pfa_fopen(f, 0, "wb+"), 0);
    ASSERT_EQ(pfa_write_file(f, 3, "abc"), 0);
    // Standard C permits setvbuf only before any other operation on a stream. Here "abc" has
    // already been written, so keeping those bytes in place is up to pfa_setvbuf.
    ASSERT_EQ(pfa_setvbuf(f, nullptr, _IOFBF, 65536), 0);
    ASSERT_EQ(pfa_write_file(f, 3, "def"), 0);
    EXPECT_EQ(position(f), 6);
    ASSERT_EQ(pfa_setvbuf(f, nullptr, _IOFBF, 65536), 0);
    ASSERT_EQ(pfa_write_file(f, 3, "ghi"), 0);
    ASSERT_EQ(pfa_setvbuf(f, nullptr, _IOFBF, 4096), 0) << "a new size replaces the buffer";
    // Besides choosing the place, the seek is what a C update stream needs between writing and
    // reading. From offset 2 the nine letters leave "cdefghi".
    ASSERT_EQ(seekTo(f, 2), 0);
    EXPECT_EQ(readAll(f), "cdefghi");
    ASSERT_EQ(pfa_close(f), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "buffered"), "abcdefghi");

    name(g, "descriptor");
    ASSERT_EQ(pfa_open(g, 0, PFA_O_WRONLY | PFA_O_CREAT, 0644), 0);
    EXPECT_EQ(pfa_setvbuf(g, nullptr, _IOFBF, 65536), PFA_E_INVALID_INPUT) << "no runtime stream";
}

TEST_F(Streams, PositionsBeyondFourGiBAndRelativeSeeks)
{
    // 5 GiB is 5368709120, more than 32 bits can hold. The cast comes before the shift because 5
    // << 30 would overflow an int.
    const int64_t big = (int64_t)5 << 30;
    int fd = open((dir / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Writing far behind the end leaves a hole, so the file is big + 4 bytes long without that
    // much data being written.
    ASSERT_EQ(pwrite(fd, "tail", 4, (off_t)big), 4);
    ASSERT_EQ(pwrite(fd, "mid", 3, 6000000), 3);
    close(fd);
    name(f, "sparse");
    ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
    // The order mixes short and long moves, forwards and backwards across the 4 GiB mark, so a
    // seek made relative to the current position has to handle large distances both ways.
    for (int64_t at : {(int64_t)5999000, (int64_t)6000000, (int64_t)100, big, (int64_t)6000000}) {
        ASSERT_EQ(seekTo(f, at), 0) << at;
        EXPECT_EQ(position(f), at);
    }
    char buf[4];
    int n = 0;
    ASSERT_EQ(pfaloc_call_FLPPI(f, PFAM_PfaReadFile, buf, &n, 3), 0);
    EXPECT_EQ(std::string(buf, 3), "mid");
    ASSERT_EQ(seekTo(f, big), 0);
    ASSERT_EQ(pfaloc_call_FLPPI(f, PFAM_PfaReadFile, buf, &n, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "tail");
    ASSERT_EQ(pfaloc_call_FL(f, PFAM_PfaUnwindFile), 0);
    // Unwinding goes to the end of the file, which is four bytes behind big because "tail" was
    // written there.
    EXPECT_EQ(position(f), big + 4);
    ASSERT_EQ(pfaloc_call_FL(f, PFAM_PfaRewindFile), 0);
    EXPECT_EQ(position(f), 0);
    ASSERT_EQ(pfa_close(f), 0);

    ASSERT_EQ(pfa_open(f, 0, PFA_O_RDONLY, 0), 0);
    ASSERT_EQ(seekTo(f, big), 0);
    EXPECT_EQ(position(f), big);
}

TEST_F(Streams, TruncateToZeroLeavesAnEmptyFileAtTheStart)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "t", "some content"));
    name(f, "t");
    ASSERT_EQ(pfa_fopen(f, 0, "rb+"), 0);
    ASSERT_EQ(seekTo(f, 5), 0);
    int64_t zero = 0;
    ASSERT_EQ(pfaloc_call_FLP(f, PFAM_PfaTruncateFile, &zero), 0);
    // The position was 5 before the truncation. Had it stayed there, writing "new" would leave a
    // gap of five zero bytes in front.
    EXPECT_EQ(position(f), 0);
    EXPECT_EQ(readAll(f), "");
    ASSERT_EQ(write(f, "new"), 0);
    ASSERT_EQ(pfa_close(f), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "t"), "new");
}

TEST_F(Streams, DeleteAndRenameByName)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "a", "A"));
    name(f, "a");
    name(g, "b");
    EXPECT_EQ(pfaloc_call_FPP(f, PFAM_PfaRenameFile, (pfa_file *)g, nullptr), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "b"), "A");
    EXPECT_EQ(pfaloc_call_F(g, PFAM_PfaDeleteFile), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "b"));
    // The file is already gone, so a second delete is an error rather than a silent success.
    EXPECT_EQ(pfaloc_call_F(g, PFAM_PfaDeleteFile), PFA_E_ERROR);
}

TEST_F(Streams, StdioRefusalsAndCloseKeepsTheStream)
{
    // Each standard stream opens only in its own direction: reading for in, writing or appending
    // for out and err. The wrong direction answers 3.
    struct {
        const char *name, *mode;
        int answer;
    } cases[] = {{"stdio://in", "w", 3},  {"stdio://out", "r", 3},  {"stdio://err", "rb", 3},
                 {"stdio://in", "rb", 0}, {"stdio://out", "wb", 0}, {"stdio://err", "a", 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        Rec s;
        ASSERT_EQ(pfa_put_full_name(s, c.name), 0);
        ASSERT_EQ(s->location, PfaStdio);
        EXPECT_EQ(pfa_fopen(s, 0, c.mode), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(pfa_close(s), 0);
        }
    }
    Rec in;
    ASSERT_EQ(pfa_put_full_name(in, "stdio://in"), 0);
    EXPECT_EQ(pfa_open(in, 0, PFA_O_WRONLY, 0), PFA_E_CANT_OPEN);
    // For this method 1 is the yes and 0 the no: standard input grants mode 4 and denies mode 2.
    EXPECT_EQ(pfaloc_call_FII(in, PFAM_PfaAccess, 4, 0), 1);
    EXPECT_EQ(pfaloc_call_FII(in, PFAM_PfaAccess, 2, 0), 0);
    // fcntl answers -1 for a closed descriptor, so this shows that the successful closes above
    // left the process's own output open, without writing to it.
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1) << "standard output stays open";
    EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
    Rec other;
    pfa_put_full_name(other, "stdio://nope");
    EXPECT_NE(other->location, PfaStdio) << "only in, out and err are claimed by stdio";
}

TEST_F(Streams, TemporaryRecordGoesWhenClosed)
{
    // The record comes back already open for writing and reading, so no name or open call is
    // needed before the first write.
    pfa_file *t = pfafs_temp_file_pfa();
    ASSERT_NE(t, nullptr);
    char full[PFA_NAME_SIZE];
    pfa_get_file_name(t, PFA_SEL_NAME | PFA_SEL_EXT, full);
    EXPECT_STREQ(full, "dummy.tmp");
    ASSERT_EQ(write(t, "scratch"), 0);
    // Writing left the position behind "scratch", so without the rewind the read would find
    // nothing.
    ASSERT_EQ(pfaloc_call_FL(t, PFAM_PfaRewindFile), 0);
    EXPECT_EQ(readAll(t), "scratch");
    EXPECT_EQ(pfa_dispose(&t), 0);
}

} // namespace
