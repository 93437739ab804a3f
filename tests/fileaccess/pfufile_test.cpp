/*
 * Runs the pfu_f* calls on real files in a temporary directory and checks three things: the status
 * answered, the bytes on disk and the text reported to the log. Tests open into the member of a
 * Handle, whose scope decides when the file is closed; buffered output may not be on disk before a
 * flush or close, so the inner blocks end before readBytes looks. Statuses are compared as plain
 * numbers: 1 is success, 3 the end of the data, 4 a refused call, 5 a missing name.
 * ReportLog::take() uses up what it answers, so a check sees only the reports made since the last
 * one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "fileaccess/pfufile.h"
#include "fileaccess/pfupath.h"
#include "tests/fileaccess/pfu_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using pfutest::readBytes;
using pfutest::writeBytes;

/* A handle closed at scope end. */
struct Handle {
    PF_File_Ptr f = nullptr;
    // Runs even when the open failed or never happened; closing a null handle only answers 2,
    // which is ignored here.
    ~Handle() { pfu_fclose(&f); }
    operator PF_File_Ptr() const { return f; }
};

// Reads to the first status other than success. The chunk must not exceed the 64 bytes of buf.
std::string readAll(PF_File_Ptr f, int chunk)
{
    std::string out;
    char buf[64];
    for (;;) {
        int got = 0;
        pfu_status st = pfu_fread(f, chunk, &got, buf);
        // Appended before the status is tested, so bytes delivered together with an end status are
        // not lost.
        out.append(buf, (size_t)got);
        if (st != PFU_S_SUCCESS)
            break;
    }
    return out;
}

TEST(PfuStatus, MessagesAndUndefinedCodes)
{
    pfutest::ReportLog log;
    EXPECT_STREQ(pfu_status_to_msg(1), "Success");
    EXPECT_STREQ(pfu_status_to_msg(25), "NFS File System");
    EXPECT_STREQ(pfu_status_to_msg(0), "Internal Error (0)");
    EXPECT_STREQ(pfu_status_to_msg(35), "Trans-Bomb Exploded");
    // Codes 0 and 35 are still defined, so nothing may be reported yet. The look also empties the
    // log for the undefined codes below.
    EXPECT_EQ(log.take(), "");
    EXPECT_STREQ(pfu_status_to_msg(36), "UNDEFINED STATUS");
    EXPECT_STREQ(pfu_status_to_msg(-1), "UNDEFINED STATUS");
    EXPECT_NE(log.take().find("pfu_status_to_msg"), std::string::npos);
    EXPECT_EQ(pfu_not_supported(), 16);
}

// Distinct errno values may share a status: ENOENT and ENOTDIR both give 5, ELOOP and ECONNREFUSED
// both give 4.
TEST(PfuStatus, ErrnoMapsBySymbolicName)
{
    struct Case {
        int err;
        int status;
    } cases[] = {{EPERM, 30},  {ENOENT, 5},      {EINTR, 22},  {EIO, 6},      {EBADF, 21},        {EAGAIN, 23},
                 {ENOMEM, 20}, {EACCES, 8},      {EFAULT, 17}, {EBUSY, 32},   {EEXIST, 7},        {EXDEV, 33},
                 {ENOTDIR, 5}, {EISDIR, 25},     {EINVAL, 16}, {ENFILE, 19},  {EMFILE, 18},       {EFBIG, 27},
                 {ENOSPC, 12}, {ESPIPE, 28},     {EROFS, 13},  {EDEADLK, 24}, {ENAMETOOLONG, 11}, {ENOLCK, 26},
                 {ELOOP, 4},   {ECONNREFUSED, 4}};
    for (const Case &c : cases) {
        // Set directly before the call, since a library call in between could change errno. The
        // failure message uses c.err for the same reason.
        errno = c.err;
        EXPECT_EQ(pfu_errno_status(), c.status) << strerror(c.err);
    }
}

class PfuFile : public ::testing::Test {
protected:
    VyrTestDir dir;
    std::string path(const char *leaf) { return dir / leaf; }
};

TEST_F(PfuFile, AccessCodesCreateTruncateAndAppend)
{
    std::string p = path("a.txt");
    {
        /* Reading a missing file makes it, empty. */
        Handle h;
        ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_READ, PFU_Binary, 512, &h.f), 1);
        char c;
        // Starts at -1 so that the 0 below proves the call stores a count even when it reads
        // nothing.
        int got = -1;
        EXPECT_EQ(pfu_fread(h, 1, &got, &c), 3);
        EXPECT_EQ(got, 0);
    }
    EXPECT_EQ(readBytes(p), "");
    writeBytes(p, "hello world");
    {
        Handle h;
        // PFU_ACC_WRITE keeps the old content and starts at offset 0, so two bytes replace "he"
        // and the rest stays.
        ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_WRITE, PFU_Binary, 512, &h.f), 1);
        EXPECT_EQ(pfu_fputs(h, "HE"), 1);
    }
    EXPECT_EQ(readBytes(p), "HEllo world");
    {
        Handle h;
        ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_APPEND, PFU_Binary, 512, &h.f), 1);
        EXPECT_EQ(pfu_fputs(h, "!"), 1);
    }
    EXPECT_EQ(readBytes(p), "HEllo world!");
    {
        Handle h;
        ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_READ_WRITE_TRUNC, PFU_Binary, 512, &h.f), 1);
        EXPECT_EQ(pfu_fputs(h, "new"), 1);
        // The handle has just written, so it must seek before it may read.
        EXPECT_EQ(pfu_fseek(h, 0, 0), 1);
        EXPECT_EQ(readAll(h, 10), "new");
    }
    EXPECT_EQ(readBytes(p), "new");
}

TEST_F(PfuFile, MakeNewGivesNoHandle)
{
    std::string p = path("fresh");
    // A non-null start value, never dereferenced; only this way does the nullptr below show that
    // the call cleared it.
    PF_File_Ptr f = (PF_File_Ptr)&f;
    EXPECT_EQ(pfu_fopen(p.c_str(), PFU_ACC_MAKE_NEW, PFU_Binary, 0, &f), 1);
    EXPECT_EQ(f, nullptr);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // The file now exists, so making it new again answers 7, the status of EEXIST, and still gives
    // no handle.
    EXPECT_EQ(pfu_fopen(p.c_str(), PFU_ACC_MAKE_NEW, PFU_Binary, 0, &f), 7);
    EXPECT_EQ(f, nullptr);
}

TEST_F(PfuFile, BadModeAccessAndNamesAreRefused)
{
    pfutest::ReportLog log;
    Handle h;
    EXPECT_EQ(pfu_fopen(path("x").c_str(), 5, PFU_Binary, 512, &h.f), 4);
    EXPECT_NE(log.take().find("bad access 5"), std::string::npos);
    EXPECT_EQ(pfu_fopen(path("x").c_str(), 1, 3, 512, &h.f), 4);
    EXPECT_NE(log.take().find("Not text or binary file."), std::string::npos);
    EXPECT_EQ(h.f, nullptr);
    /* A name of 256 characters is reported and opens as the empty name. */
    std::string longName = dir / std::string(256 - dir.path().size() - 1, 'n');
    // Guards the length sum: the directory, one separator and 256 - size - 1 letters make exactly
    // 256.
    ASSERT_EQ(longName.size(), 256u);
    EXPECT_EQ(pfu_fopen(longName.c_str(), PFU_ACC_READ, PFU_Binary, 512, &h.f), 5);
    EXPECT_NE(log.take().find("OVERFLOW."), std::string::npos);
    EXPECT_EQ(pfu_fopen(path("missing/x").c_str(), PFU_ACC_READ, PFU_Binary, 512, &h.f), 5);
    // Opening a directory answers 8, not the 25 to which EISDIR maps.
    EXPECT_EQ(pfu_fopen(dir.path().c_str(), PFU_ACC_READ, PFU_Binary, 512, &h.f), 8);
}

TEST_F(PfuFile, HandleKnowsItsAbsolutePortablePath)
{
    Handle h;
    ASSERT_EQ(pfu_fopen(path("p.bin").c_str(), PFU_ACC_WRITE_TRUNC, PFU_Binary, 512, &h.f), 1);
    char buf[PFU_PATH_SIZE];
    ASSERT_EQ(pfu_get_path(h, buf), 1);
    std::string expected = path("p.bin");
    for (char &c : expected)
        if (c == '/')
            c = '|';
    EXPECT_EQ(std::string(buf), expected);
    pfutest::ReportLog log;
    EXPECT_EQ(pfu_get_path(nullptr, buf), 4);
    // buf still held the path from the successful call, so the empty string shows that a refused
    // call clears it.
    EXPECT_STREQ(buf, "");
    EXPECT_NE(log.take().find("Not a disk file."), std::string::npos);
}

TEST_F(PfuFile, TextModeWritesAndReadsWindowsLineEnds)
{
    std::string p = path("t.txt");
    {
        Handle h;
        ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_WRITE_TRUNC, PFU_Text, 512, &h.f), 1);
        // The lone \n gains a \r while the existing \r\n is not doubled: five bytes in, six on
        // disk.
        EXPECT_EQ(pfu_fwrite(h, 5, "a\nb\r\n"), 1);
        /* A write larger than half the buffer goes out converted at once. */
        std::string big(300, 'x');
        big += '\n';
        // 301 bytes against a buffer of 512, whose half is 256.
        EXPECT_EQ(pfu_fwrite(h, (int)big.size(), big.data()), 1);
    }
    EXPECT_EQ(readBytes(p), "a\r\nb\r\n" + std::string(300, 'x') + "\r\n");
    writeBytes(p, "x\r\ny\rz");
    Handle h;
    ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_READ, PFU_Text, 512, &h.f), 1);
    // Reading drops each \r, the lone one before z included, so six bytes on disk give four
    // characters.
    EXPECT_EQ(readAll(h, 3), "x\nyz");
}

TEST_F(PfuFile, LargeTextReadIsNotConverted)
{
    std::string p = path("big.txt");
    writeBytes(p, "ab\r\ncd\r\nef\r\n");
    Handle h;
    ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_READ, PFU_Text, 16, &h.f), 1);
    char buf[16] = {};
    int got = 0;
    // 12 bytes exceed half of the 16-byte buffer, so they arrive raw with their \r. A large write
    // in text mode is converted all the same; the two directions differ.
    EXPECT_EQ(pfu_fread(h, 12, &got, buf), 1);
    EXPECT_EQ(std::string(buf, (size_t)got), "ab\r\ncd\r\nef\r\n");
}

TEST_F(PfuFile, DirectionChangesNeedASeek)
{
    pfutest::ReportLog log;
    Handle h;
    ASSERT_EQ(pfu_fopen(path("d").c_str(), PFU_ACC_READ_WRITE_TRUNC, PFU_Binary, 512, &h.f), 1);
    EXPECT_EQ(pfu_fputs(h, "0123456789"), 1);
    char buf[4];
    int got = 0;
    // The handle has unfinished output, so the read is refused and not flushed for implicitly. The
    // seek below clears that state.
    EXPECT_EQ(pfu_fread(h, 3, &got, buf), 4);
    EXPECT_NE(log.take().find("attempt to read after write without an fseek"), std::string::npos);
    EXPECT_EQ(pfu_fseek(h, 0, 0), 1);
    EXPECT_EQ(pfu_fread(h, 3, &got, buf), 1);
    EXPECT_EQ(std::string(buf, 3), "012");
    EXPECT_EQ(pfu_fputc(h, 'x'), 4);
    EXPECT_NE(log.take().find("attempt to write after reading without fseek."), std::string::npos);
    // A flush also ends the reading state: the same pfu_fputc that was refused now succeeds
    // without a seek.
    EXPECT_EQ(pfu_fflush(h), 1);
    EXPECT_EQ(pfu_fputc(h, 'x'), 1);
}

TEST_F(PfuFile, TellCountsBufferedBytes)
{
    std::string p = path("tell");
    {
        Handle h;
        ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_WRITE_TRUNC, PFU_Binary, 512, &h.f), 1);
        EXPECT_EQ(pfu_fwrite(h, 10, "0123456789"), 1);
        // Ten bytes fit in the 512-byte buffer, so the disk file is still empty while pfu_ftell
        // already counts them.
        EXPECT_EQ(readBytes(p), "");
        EXPECT_EQ(pfu_ftell(h), 10);
    }
    Handle h;
    ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_READ, PFU_Binary, 512, &h.f), 1);
    char buf[3];
    int got = 0;
    EXPECT_EQ(pfu_fread(h, 3, &got, buf), 1);
    // The position is what the caller has consumed, not how far the buffer was filled from the
    // ten-byte file.
    EXPECT_EQ(pfu_ftell(h), 3);
    // Origin 2 is the end of the file: 10 - 2 = 8.
    EXPECT_EQ(pfu_fseek(h, -2, 2), 1);
    EXPECT_EQ(pfu_ftell(h), 8);
}

TEST_F(PfuFile, NullHandlesAndCloseOfNothing)
{
    pfutest::ReportLog log;
    PF_File_Ptr none = nullptr;
    // Closing nothing has a status of its own, 2, unlike the 4 of the other calls; that is why
    // pfu_fclose is not among the names looked for below.
    EXPECT_EQ(pfu_fclose(&none), 2);
    char c;
    int got = 0;
    EXPECT_EQ(pfu_fread(nullptr, 1, &got, &c), 4);
    EXPECT_EQ(pfu_fwrite(nullptr, 1, "x"), 4);
    EXPECT_EQ(pfu_fflush(nullptr), 4);
    EXPECT_EQ(pfu_fseek(nullptr, 0, 0), 4);
    // pfu_ftell answers a position, not a status, so its failure value is -1.
    EXPECT_EQ(pfu_ftell(nullptr), -1);
    EXPECT_EQ(pfu_ftruncate(nullptr, 0), 4);
    // Taken once for the whole group, because a second take() would no longer hold these reports.
    std::string text = log.take();
    for (const char *name : {"pfu_fread", "pfu_fwrite", "pfu_fflush", "pfu_fseek", "pfu_ftell", "pfu_ftruncate"})
        EXPECT_NE(text.find(std::string("FATAL ERROR in ") + name), std::string::npos) << name;
    EXPECT_NE(text.find("NULL PF_File_Ptr"), std::string::npos);
}

TEST_F(PfuFile, ReadAndWriteNeedTheirAccess)
{
    pfutest::ReportLog log;
    std::string p = path("ro");
    writeBytes(p, "abc");
    Handle r, w;
    ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_READ, PFU_Binary, 512, &r.f), 1);
    EXPECT_EQ(pfu_fputc(r, 'x'), 4);
    EXPECT_NE(log.take().find("write to a file which is not write-open."), std::string::npos);
    // Truncating needs write access just as writing does; the same call through w succeeds below.
    EXPECT_EQ(pfu_ftruncate(r, 1), 4);
    EXPECT_NE(log.take().find("file must be open for write"), std::string::npos);
    ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_WRITE, PFU_Binary, 512, &w.f), 1);
    char c;
    int got = 0;
    EXPECT_EQ(pfu_fread(w, 1, &got, &c), 4);
    EXPECT_NE(log.take().find("read from a file which is not read-open."), std::string::npos);
    EXPECT_EQ(pfu_ftruncate(w, 1), 1);
    // w is still open here, so the truncation must have reached the disk without a close.
    EXPECT_EQ(readBytes(p), "a");
}

TEST_F(PfuFile, LinesAndFormattedText)
{
    std::string p = path("lines.txt");
    {
        Handle h;
        ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_WRITE_TRUNC, PFU_Text, 64, &h.f), 1);
        EXPECT_EQ(pfu_fprintf(h, "%d-%s\n", 42, "zw\xC3\xB6lf"), 1);
        EXPECT_EQ(pfu_fputs(h, "0123456789\nend"), 1);
    }
    EXPECT_EQ(readBytes(p), "42-zw\xC3\xB6lf\r\n0123456789\r\nend");
    Handle h;
    ASSERT_EQ(pfu_fopen(p.c_str(), PFU_ACC_READ, PFU_Text, 64, &h.f), 1);
    char line[32];
    // The line keeps its \n, and text mode has removed the \r that stands before it on disk.
    EXPECT_EQ(pfu_fgets(h, line, sizeof line), 1);
    EXPECT_STREQ(line, "42-zw\xC3\xB6lf\n");
    /* Too short for the line: terminated at size - 1, the rest still there. */
    char small[5];
    memset(small, 'Q', sizeof small);
    // Five bytes hold four characters and the terminator. Status 11 tells that the line goes on,
    // and the next call resumes at "456789".
    EXPECT_EQ(pfu_fgets(h, small, sizeof small), 11);
    EXPECT_STREQ(small, "0123");
    EXPECT_EQ(pfu_fgets(h, line, sizeof line), 1);
    EXPECT_STREQ(line, "456789\n");
    // The last line has no line end, so it comes with status 3. The buffer is filled all the same;
    // a caller that stops at 3 without using it loses "end".
    EXPECT_EQ(pfu_fgets(h, line, sizeof line), 3);
    EXPECT_STREQ(line, "end");
}

TEST_F(PfuFile, ChecksumMatchesASumXorAndCount)
{
    std::string p = path("sum");
    writeBytes(p, "abc");
    uint32_t value = 0;
    EXPECT_EQ(pfu_file_checksum(p.c_str(), &value), 1);
    // Count, sum and xor share one word: 3 bytes give 0x0003 on top, 97 + 98 + 99 = 294 leaves
    // 0x26 modulo 256, and 0x61 ^ 0x62 ^ 0x63 is 0x60.
    EXPECT_EQ(value, 0x32660u);
    std::string bytes;
    // More than 65536 bytes, so that the 16-bit count wraps: 70000 leaves 4464.
    for (int i = 0; i < 70000; i++)
        bytes += (char)((i * 7 + i / 13) & 0xFF);
    writeBytes(p, bytes);
    uint32_t sum = 0, x = 0;
    for (unsigned char c : bytes) {
        sum = (sum + c) % 256;
        x ^= c;
    }
    EXPECT_EQ(pfu_file_checksum(p.c_str(), &value), 1);
    EXPECT_EQ(value, ((uint32_t)(bytes.size() % 65536) << 16) | (sum << 8) | x);
}

TEST_F(PfuFile, CopyCountsAndEndOfSource)
{
    std::string from = path("from"), to = path("to");
    std::string bytes(1500, 'q');
    bytes[1000] = '\r';
    writeBytes(from, bytes);
    Handle in, out;
    ASSERT_EQ(pfu_fopen(from.c_str(), PFU_ACC_READ, PFU_Binary, 512, &in.f), 1);
    ASSERT_EQ(pfu_fopen(to.c_str(), PFU_ACC_WRITE_TRUNC, PFU_Binary, 512, &out.f), 1);
    int64_t copied = 0;
    EXPECT_EQ(pfu_fcopy(in, out, 1100, &copied), 1);
    EXPECT_EQ(copied, 1100);
    // Only 400 of the 1500 bytes are left, so the copy stops with status 3 and tells the true
    // count.
    EXPECT_EQ(pfu_fcopy(in, out, 1000, &copied), 3);
    EXPECT_EQ(copied, 400);
    EXPECT_EQ(pfu_fseek(in, 0, 0), 1);
    // The output is rewound too; otherwise the full copy would land behind the first 1500 bytes.
    EXPECT_EQ(pfu_fseek(out, 0, 0), 1);
    // A count of -1 copies up to the end, and reaching it is then success and not 3.
    EXPECT_EQ(pfu_fcopy(in, out, -1, &copied), 1);
    EXPECT_EQ(copied, 1500);
    // out is still open, so its buffer must be flushed before the file is read back.
    EXPECT_EQ(pfu_fflush(out), 1);
    EXPECT_EQ(readBytes(to), bytes);
}

TEST_F(PfuFile, SendMarksTheEndAndRefusesControlD)
{
    std::string text = path("text"), wire = path("wire"), back = path("back");
    writeBytes(text, "one\r\ntwo\r\n");
    {
        Handle w;
        ASSERT_EQ(pfu_fopen(wire.c_str(), PFU_ACC_WRITE_TRUNC, PFU_Binary, 512, &w.f), 1);
        EXPECT_EQ(pfu_fsend_file(text.c_str(), w), 1);
        EXPECT_EQ(pfu_fputs(w, "after"), 1);
    }
    // On the wire, lines end in \n alone and byte 4 closes the file. The literal is split because
    // the hex escape would otherwise swallow the "af" of "after".
    EXPECT_EQ(readBytes(wire), "one\ntwo\n\x04"
                               "after");
    {
        Handle r;
        ASSERT_EQ(pfu_fopen(wire.c_str(), PFU_ACC_READ, PFU_Binary, 512, &r.f), 1);
        // Receiving must stop right behind the mark, so that whatever follows on the same handle
        // can still be read.
        EXPECT_EQ(pfu_freceive_file(r, back.c_str()), 1);
        EXPECT_EQ(readAll(r, 10), "after");
    }
    EXPECT_EQ(readBytes(back), "one\r\ntwo\r\n");

    pfutest::ReportLog log;
    writeBytes(text, "ab\x04"
                     "cd");
    Handle w;
    ASSERT_EQ(pfu_fopen(wire.c_str(), PFU_ACC_WRITE_TRUNC, PFU_Binary, 512, &w.f), 1);
    // A byte 4 inside the text would look like the end mark to the receiver. The bytes before it
    // have already been sent, and no mark follows them.
    EXPECT_EQ(pfu_fsend_file(text.c_str(), w), 4);
    EXPECT_NE(log.take().find("'\\^D' is not permitted in text files"), std::string::npos);
    EXPECT_EQ(pfu_fflush(w), 1);
    EXPECT_EQ(readBytes(wire), "ab");
}

TEST_F(PfuFile, OpenHandleListKeepsPaths)
{
    // Switched on before the opens whose paths are to be listed.
    pfu_dbg_list_enable(1);
    Handle a, b;
    ASSERT_EQ(pfu_fopen(path("l1").c_str(), PFU_ACC_WRITE_TRUNC, PFU_Binary, 0, &a.f), 1);
    ASSERT_EQ(pfu_fopen(path("l2").c_str(), PFU_ACC_WRITE_TRUNC, PFU_Binary, 0, &b.f), 1);
    EXPECT_EQ(pfu_fclose(&a.f), 1);
    char **paths = pfu_dbg_list_paths();
    ASSERT_EQ(xar_count(&paths), 1);
    EXPECT_NE(std::string(paths[0]).find("|l2"), std::string::npos);
    // The caller owns the array and its strings.
    xar_free_ptrs(&paths);
    // b is still open at this point; its Handle closes it after the list has been switched off.
    pfu_dbg_list_enable(0);
    EXPECT_EQ(pfu_dbg_list_paths(), nullptr);
}

} // namespace
