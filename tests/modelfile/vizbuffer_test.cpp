/*
 * Drives the buffered reader and writer behind a VIZ_FILE against real files in a test directory.
 * Most tests build a Viz guard, set limits, flags or compression directly on the handle's fields
 * before the first read or write, then compare the transferred bytes with a plain string. A write
 * reaches the file in two stages, handle buffer first and record second, so writers flush before
 * their result is read back. Python and the uncompress tool, where installed, act as independent
 * references. Some settings belong to the whole process, and the tests that change them put them
 * back.
 */
#include "modelfile/vizbuffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfastreamio.h"
#include "modelfile/vizswitch.h"
#include "tests/modelfile/lzw_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

namespace {

using Bytes = std::string;

// A handle on a file of the test directory, opened in the given mode.
struct Viz {
    // Owned by the guard. Tests reach through it to set fields such as bytes_left or read_size
    // that shape the next refill.
    VIZ_FILE *f = nullptr;
    // The name has to be in the record before pfa_fopen can open it, and the buffer is allocated
    // last. The checks are EXPECT, so a failed step is reported but the following steps still run.
    Viz(const std::string &path, const char *mode, int version = 1474)
    {
        int code = -1;
        f = viz_new_file(&code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(pfa_put_full_name(f->pfa, path.c_str()), 0);
        EXPECT_EQ(pfa_fopen(f->pfa, 0, mode), 0);
        EXPECT_EQ(viz_alloc_buffer(f), 1);
        f->version = version;
    }
    // Dispose must answer 0 even after a failed write, as in the read-only case further down.
    // Tests that read a written file back through its path mostly close the guard's scope first.
    ~Viz() { EXPECT_EQ(viz_dispose(&f, 1), 0); }
    // Prepares a handle for reading a packed section. raw_length bounds the stored bytes taken
    // from the file, data_length is the size after unpacking. Call it before the first read,
    // because the refill depends on both.
    void compressed_section(int64_t raw_length, int64_t data_length)
    {
        f->compressing = 1;
        viz_init_compression_record(f, 0);
        f->bytes_left = raw_length;
        f->expected_length = data_length;
    }
};

// The fixed seed makes the text the same on each run. Its repeated words pack well, which the
// round trip test relies on. The final resize may cut the last line, so the text need not end in a
// newline.
Bytes text_like(size_t n, unsigned seed = 5)
{
    std::mt19937 g(seed);
    Bytes b;
    while (b.size() < n)
        b += "1 P_object " + std::to_string(g() % 5000) + " ->\n2 name part" + std::to_string(g() % 90) + "\n";
    b.resize(n);
    return b;
}

// Each byte is the low eight bits of a generator value, so zeros and newlines can occur and the
// data has no repetition worth packing.
Bytes random_bytes(size_t n, unsigned seed = 9)
{
    std::mt19937 g(seed);
    Bytes b(n, 0);
    for (char &c : b)
        c = char(g());
    return b;
}

// Reads a raw section to its end through viz_read in pieces of `piece`.
Bytes read_all(VIZ_FILE *f, int piece)
{
    Bytes out;
    std::vector<char> buf(size_t(piece) + 1);
    for (;;) {
        const int n = viz_read(f, buf.data(), piece, 0);
        // Zero is the regular end and a negative result is an error. An error fails the check
        // here, yet the bytes gathered so far are returned, so the caller's comparison shows how
        // far the read came.
        if (n <= 0) {
            EXPECT_EQ(n, 0);
            return out;
        }
        out.append(buf.data(), size_t(n));
    }
}

// Writes data as one section and returns its two checksums as hex words. The file closes when v
// leaves scope at the return, so callers can read it straight away.
Bytes write_section(const std::string &path, const Bytes &data, bool compress)
{
    Viz v(path, "wb");
    if (compress) {
        // Compression is switched on before the first write so that the section is packed from its
        // first byte.
        v.f->compressing = 1;
        viz_init_compression_record(v.f, 0);
    }
    EXPECT_EQ(viz_write_bytes(v.f, data.data(), int(data.size())), int(data.size()));
    EXPECT_EQ(viz_flush_buffer(v.f, 1), 0);
    // byte_count counts the bytes handed in, not those stored: a packed section of 700000 bytes
    // still reports 700000.
    EXPECT_EQ(v.f->byte_count, int64_t(data.size()));
    char sums[16];
    // Two sums below 65536 print as four digits, a blank and four digits. With the terminator that
    // is 10 of the 16 bytes.
    std::snprintf(sums, sizeof sums, "%04x %04x", v.f->sum1, v.f->sum2);
    return sums;
}

// The setters answer differently: viz_set_user_value and viz_set_tag_version return the previous
// value, while viz_set_open_mode returns 1 when it takes the mode and 0 when it refuses.
TEST(VizHandle, FreshHandleAndBadHandleDefaults)
{
    int code = -1;
    VIZ_FILE *f = viz_alloc_file(&code);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(f->level, -1);
    EXPECT_EQ(f->flags, uint32_t(VIZ_FL_WRITE_TAIL));
    EXPECT_EQ(f->bytes_left, -1);
    EXPECT_EQ(viz_get_data_type(f), -1);
    EXPECT_EQ(viz_get_viz_type(f), 0);
    EXPECT_EQ(std::u16string(f->model_name), u"NULL");
    EXPECT_EQ(viz_get_mode_str(f), nullptr);
    EXPECT_EQ(viz_get_status(f), 0);
    EXPECT_EQ(viz_set_user_value(f, 7), 0);
    EXPECT_EQ(viz_set_user_value(f, 9), 7);
    EXPECT_EQ(viz_set_tag_version(f, 3), -1);
    EXPECT_EQ(viz_set_tag_version(f, -5), 3); // refused
    EXPECT_EQ(viz_set_tag_version(f, 4), 3);

    // The open mode is set once; edit may follow; unknown codes are refused.
    EXPECT_EQ(viz_set_open_mode(f, 99), 0);
    EXPECT_EQ(viz_set_open_mode(f, VIZ_MODE_OUTPUT_APART), 1);
    EXPECT_STREQ(viz_get_mode_str(f), "wb");
    EXPECT_TRUE(viz_is_tag_external(f));
    // Input is refused because a mode is already set. Edit is the exception and replaces "wb" with
    // "rb+".
    EXPECT_EQ(viz_set_open_mode(f, VIZ_MODE_INPUT), 0);
    EXPECT_EQ(viz_set_open_mode(f, VIZ_MODE_EDIT), 1);
    EXPECT_STREQ(viz_get_mode_str(f), "rb+");

    VIZ_FILE *copy = f;
    EXPECT_EQ(viz_dispose(&f, 1), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(viz_dispose(&f, 1), 0); // cleared pointer: nothing to do

    // A freed or foreign record answers the defaults.
    VIZ_FILE bad{};
    (void)copy;
    // A zeroed record on the stack did not come from viz_alloc_file. The getters must notice this
    // from its contents and answer a fixed default instead of using its fields.
    EXPECT_EQ(viz_get_version(&bad), -1);
    EXPECT_EQ(viz_get_uobj_number(&bad), -1);
    EXPECT_EQ(viz_get_hdr_value(&bad), -1);
    EXPECT_EQ(viz_get_wname(&bad), nullptr);
    EXPECT_EQ(viz_get_pfa(&bad), nullptr);
    EXPECT_EQ(viz_get_user_value(&bad), 0);
    EXPECT_EQ(viz_get_status(&bad), 92);
    EXPECT_EQ(viz_set_status(&bad, 5), 0);
    EXPECT_EQ(viz_set_tag_version(&bad, 1), -1);
    // The refusal matters here, since releasing a record that lives on the stack would corrupt the
    // heap.
    EXPECT_EQ(viz_free(&bad), 92);
    VIZ_FILE *badp = &bad;
    EXPECT_EQ(viz_dispose(&badp, 0), 92);
    // A refused dispose leaves the caller's pointer as it was. Only the successful one above
    // cleared it.
    EXPECT_EQ(badp, &bad);
    EXPECT_EQ(viz_is_memory_map(nullptr), 0);
    EXPECT_EQ(viz_location_tag_call(&bad, 0, nullptr), 100);
    EXPECT_EQ(viz_can_put_neutral_data(&bad), 0);

    // This setting is shared by the process and its setter returns the old value. The last call
    // puts 0 back for the tests that follow.
    EXPECT_EQ(viz_set_opening_instances(1), 0);
    EXPECT_EQ(viz_opening_instances(), 1);
    EXPECT_EQ(viz_set_opening_instances(0), 1);
}

TEST(VizHandle, PlainFilesKeepNoSectionsOrNeutralDataApart)
{
    VyrTestDir d;
    ASSERT_TRUE(VyrTestDir::write(d / "m", "x"));
    Viz v(d / "m", "rb");
    EXPECT_EQ(viz_can_put_neutral_data(v.f), 0);
    EXPECT_EQ(viz_location_supports_tag_hint(v.f), 0);
}

TEST(VizHandle, NewFileHasRecordAndDisposeReleasesCopies)
{
    VyrTestDir d;
    ASSERT_TRUE(VyrTestDir::write(d / "copy.tmp", "x"));
    int code = -1;
    VIZ_FILE *f = viz_new_file(&code);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->pfa, nullptr);
    EXPECT_EQ(viz_get_pfa(f), f->pfa);
    // A temporary copy lives exactly as long as the handle.
    const std::string name = d / "copy.tmp";
    // Once temp_name is set the handle owns the file it names: viz_get_pfa answers null although
    // f->pfa is still there, and dispose deletes the file.
    f->temp_name = static_cast<char *>(getmem(name.size() + 1));
    std::copy(name.begin(), name.end(), f->temp_name);
    EXPECT_EQ(viz_get_pfa(f), nullptr); // a copy without its original record
    // With 1 as second argument the record comes with an output area. The other tests in this file
    // pass 0.
    viz_init_compression_record(f, 1);
    ASSERT_NE(f->compression, nullptr);
    EXPECT_NE(f->compression->output, nullptr);
    EXPECT_EQ(viz_dispose(&f, 1), 0);
    EXPECT_FALSE(VyrTestDir::exists(name));
}

TEST(VizBuffer, ChecksumMatchesPython)
{
    VyrTestDir d;
    // Worked by hand: the first sum runs 97, 195, 294, which is 0x0126. The second adds up those
    // values, 97, 292, 586, which is 0x024a.
    EXPECT_EQ(write_section(d / "abc", "abc", false), "0126 024a");
    std::vector<std::string> inputs, ours;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // Lengths off the summing blocks, in writes that split them.
        const Bytes b = random_bytes(100000 * seed + 7 * seed, seed);
        // The lengths run from 100007 to 400028 bytes, enough for both sums to wrap at 65536 many
        // times.
        const std::string path = d / ("r" + std::to_string(seed));
        ours.push_back(write_section(path, b, false));
        EXPECT_EQ(VyrTestDir::read(path), b);
        inputs.push_back(path);
    }
    // Python sums the bytes found on disk, so a match covers the stored data as well as the sums.
    // Its lines come out in the order of inputs, which is the order of ours. The script splits its
    // list at white space, so a path may not contain any.
    const auto ref =
        testPythonLines("import sys\n"
                        "for p in open(sys.argv[1]).read().split():\n"
                        "    s1 = s2 = 0\n"
                        "    for b in open(p, 'rb').read(): s1 = (s1 + b) % 65536; s2 = (s2 + s1) % 65536\n"
                        "    print('%04x %04x' % (s1, s2))\n",
                        inputs);
    EXPECT_EQ(ref, ours);
}

TEST(VizBuffer, CompressedSectionRoundTripsAndAgreesWithUncompress)
{
    VyrTestDir d;
    const Bytes input = text_like(700000);
    write_section(d / "z", input, true);
    const Bytes stored = VyrTestDir::read(d / "z");
    // Fatal on purpose, because the next checks index the first bytes.
    ASSERT_GE(stored.size(), 3u);
    EXPECT_LT(stored.size(), input.size() / 3);
    // The stream opens with the two bytes that mark the format of the compress tool, which is why
    // uncompress can read it.
    EXPECT_EQ(uint8_t(stored[0]), 0x1F);
    EXPECT_EQ(uint8_t(stored[1]), 0x9D);
    if (access("/usr/bin/uncompress", X_OK) == 0) {
        EXPECT_TRUE(toolOutput("uncompress -c < '" + (d / "z") + "'") == input);
    }

    // The 700000 bytes need at least 700, 6 and 3 reads, so the pieces range from small ones to
    // ones that span several refills.
    for (int piece : {1000, 131072, 300000}) {
        SCOPED_TRACE(piece);
        // Each piece size gets a fresh handle, since reading uses up bytes_left and the state of
        // the decompressor.
        Viz v(d / "z", "rb");
        v.compressed_section(int64_t(stored.size()), int64_t(input.size()));
        v.f->flags |= VIZ_FL_RAW_SECTION;
        EXPECT_TRUE(read_all(v.f, piece) == input);
    }
}

TEST(VizBuffer, CompressedLinesGoOutInWholeBlocks)
{
    VyrTestDir d;
    Bytes expect;
    {
        Viz v(d / "lines", "wb");
        v.f->compressing = 1;
        viz_init_compression_record(v.f, 0);
        for (int i = 0; i < 60000; ++i) {
            // The product stays below 2^31 for 60000 rounds. The remainders give scattered but
            // repeatable digits: i = 1 gives 7919, and i = 13 gives 102947 - 100003 = 2944.
            const std::string t = "3 value " + std::to_string(i * 7919 % 100003);
            viz_comment(v.f, t.c_str());
            expect += "#" + t + "\n";
        }
        viz_flush_buffer(v.f, 1);
        // Below a whole block the flush of a line writer only grew the buffer.
        EXPECT_GT(v.f->buf_capacity, VIZ_BUFFER_CAPACITY);
        EXPECT_EQ(v.f->byte_count, int64_t(expect.size()));
    }
    if (access("/usr/bin/uncompress", X_OK) == 0) {
        EXPECT_TRUE(toolOutput("uncompress -c < '" + (d / "lines") + "'") == expect);
    }
    Viz r(d / "lines", "rb");
    // The stored size is taken from disk, which works because the writer above went out of scope
    // first.
    r.compressed_section(int64_t(VyrTestDir::read(d / "lines").size()), int64_t(expect.size()));
    Bytes got;
    int eof = 0, len = 0;
    while (viz_bgets(r.f, &eof, &len) == 1)
        got += r.f->line;
    EXPECT_TRUE(got == expect);
}

TEST(VizBuffer, FirstBlockThatHardlyShrinksIsStored)
{
    VyrTestDir d;
    // Random bytes do not shrink under LZW, so the writer has to give up packing at the first
    // block.
    const Bytes input = random_bytes(400000);
    Viz v(d / "s", "wb");
    v.f->compressing = 1;
    viz_init_compression_record(v.f, 0);
    viz_write_bytes(v.f, input.data(), int(input.size()));
    viz_flush_buffer(v.f, 1);
    // The fallback clears the flag and drops the record, so the rest of the section goes out
    // unpacked too.
    EXPECT_EQ(v.f->compressing, 0);
    EXPECT_EQ(v.f->compression, nullptr);
    // The handle is still open here. viz_flush_buffer hands the bytes to the record, and this call
    // pushes them to the file before it is read by path.
    pfa_flush_file(v.f->pfa);
    EXPECT_TRUE(VyrTestDir::read(d / "s") == input);
}

TEST(VizBuffer, DecompressingReadStopsAtSectionLengthPlusOneChunk)
{
    if (access("/usr/bin/compress", X_OK) != 0)
        GTEST_SKIP() << "compress makes the stream";
    VyrTestDir d;
    // One repeated byte: a small stream that expands enormously.
    const Bytes stream = toolOutput("head -c 8000000 /dev/zero | compress -c -b16");
    ASSERT_TRUE(VyrTestDir::write(d / "zeros", stream));
    // The whole stream fits in one chunk of 131072 bytes, so limiting the input alone would not
    // bound the output.
    ASSERT_LT(stream.size(), 131072u);
    {
        Viz v(d / "zeros", "rb");
        // The section claims 1000 bytes while the stream holds 8000000. Even a read of 16 bytes
        // fails, and the buffer may not have grown past the claim plus one chunk and the base
        // capacity.
        v.compressed_section(int64_t(stream.size()), 1000);
        v.f->flags |= VIZ_FL_RAW_SECTION;
        char buf[16];
        EXPECT_EQ(viz_read(v.f, buf, 16, 0), -1);
        EXPECT_LE(v.f->buf_capacity, 1000 + 131072 + VIZ_BUFFER_CAPACITY);
    }
    {
        Viz v(d / "zeros", "rb");
        // With the true length the same stream is accepted, so the failure above came from the
        // limit and not from the data.
        v.compressed_section(int64_t(stream.size()), 8000000);
        v.f->flags |= VIZ_FL_RAW_SECTION;
        const Bytes all = read_all(v.f, 1 << 20);
        EXPECT_EQ(all.size(), 8000000u);
        EXPECT_EQ(all.find_first_not_of('\0'), Bytes::npos);
    }
}

// The status expected after an overlong line, by file version.
struct LineCase {
    int version;
    int status;
};

TEST(VizBuffer, OverlongLineIsCutAt1023)
{
    VyrTestDir d;
    ASSERT_TRUE(VyrTestDir::write(d / "long", Bytes(2000, 'x') + "\nnext\n"));
    // The versions sit on both sides of a boundary: from 1251 on the cut sets status 99, while at
    // 1250 the line is cut in the same way but the status stays 0.
    for (LineCase c : {LineCase{1474, 99}, LineCase{1251, 99}, LineCase{1250, 0}}) {
        SCOPED_TRACE(c.version);
        Viz v(d / "long", "rb", c.version);
        int eof = 0, len = -1;
        // A cut line returns 0 just like the end of the file. The length, 1023 against 0, and the
        // too-long mark tell the two apart.
        EXPECT_EQ(viz_bgets(v.f, &eof, &len), 0);
        EXPECT_EQ(len, 1023);
        EXPECT_EQ(std::string(v.f->line), std::string(1023, 'x'));
        EXPECT_EQ(viz_get_line_too_long(v.f), 1);
        EXPECT_EQ(viz_get_status(v.f), c.status);
        // The rest of the line follows, then the next line.
        EXPECT_EQ(viz_bgets(v.f, &eof, &len), 1);
        // 977 characters are left of the 2000, and the newline makes 978.
        EXPECT_EQ(len, 2000 - 1023 + 1);
        EXPECT_EQ(viz_bgets(v.f, &eof, &len), 1);
        EXPECT_STREQ(v.f->line, "next\n");
        EXPECT_EQ(viz_bgets(v.f, &eof, &len), 0);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(eof, 1);
    }
}

TEST(VizBuffer, LinesAcrossRefillsAndSectionEnd)
{
    VyrTestDir d;
    Bytes text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(VyrTestDir::write(d / "t", text + "after the section\n"));
    Viz v(d / "t", "rb");
    v.f->read_size = 100; // many refills, lines split across them
    v.f->bytes_left = int64_t(text.size());
    Bytes got;
    int eof = 0, len = 0;
    while (viz_bgets(v.f, &eof, &len) == 1)
        got += v.f->line;
    EXPECT_TRUE(got == text);
    EXPECT_STREQ(v.f->line, "#END_OF_VIZ"); // the section's end reads as the end marker
    EXPECT_EQ(eof, 0);
}

/* Only a '#' at the start of a line stops the skip, wherever the refills
** cut the text; the offsets come from a plain search of the bytes. */
TEST(VizBuffer, SkipToLineStartingAcrossRefills)
{
    VyrTestDir d;
    Bytes text;
    for (int i = 0; i < 400; ++i)
        text += (i % 37 == 5 ? "#mark " : i % 5 == 0 ? "a#b " : "line ") + std::to_string(i) + "\n";
    // A twelfth mark is the very last byte, with neither a newline nor anything else behind it.
    text += "#";
    std::vector<int64_t> want;
    for (size_t at = 0; at < text.size(); at++)
        if (text[at] == '#' && (at == 0 || text[at - 1] == '\n'))
            want.push_back(int64_t(at));
    ASSERT_TRUE(VyrTestDir::write(d / "s", text));
    // Refills of 7 bytes are shorter than most lines and cut the text everywhere, while 100000
    // takes it in one go. The offsets must not depend on this.
    for (int read_size : {7, 64, 100000}) {
        SCOPED_TRACE(read_size);
        Viz v(d / "s", "rb");
        v.f->read_size = read_size;
        std::vector<int64_t> got;
        char c = 0;
        while (viz_skip_to_line_starting(v.f, '#') == 1) {
            int64_t pos = -1;
            // The skip leaves the mark unread, so the position is the mark's own offset.
            ASSERT_TRUE(viz_tell(v.f, &pos));
            got.push_back(pos);
            ASSERT_EQ(viz_read(v.f, &c, 1, 0), 1); /* past the mark: mid-line now */
            EXPECT_EQ(c, '#');
        }
        EXPECT_EQ(got, want);
    }
}

TEST(VizBuffer, ReadLineReadAndPeek)
{
    VyrTestDir d;
    ASSERT_TRUE(VyrTestDir::write(d / "b", "first line\nsecond\n0123456789"));
    Viz v(d / "b", "rb");
    char line[VIZ_LINE_SIZE + 1];
    // The refusal comes before anything is consumed: the next call still gets the first line.
    EXPECT_EQ(viz_read_line(v.f, line, 5000), nullptr); // more than 1024 refused
    ASSERT_NE(viz_read_line(v.f, line, -1), nullptr);
    EXPECT_STREQ(line, "first line\n");
    // The null result does not give the bytes back. "seco" is consumed, so the next call returns
    // "nd".
    EXPECT_EQ(viz_read_line(v.f, line, 4), nullptr); // fills max without a newline
    ASSERT_NE(viz_read_line(v.f, line, -1), nullptr);
    EXPECT_STREQ(line, "nd\n");

    char buf[16] = {};
    EXPECT_EQ(viz_read(v.f, buf, 3, 1), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    int64_t pos = 0;
    ASSERT_TRUE(viz_tell(v.f, &pos));
    // 11 bytes of the first line and 7 of the second.
    EXPECT_EQ(pos, 18); // peek leaves the position
    EXPECT_EQ(viz_read(v.f, buf, 6, 0), 6);
    EXPECT_EQ(std::string(buf, 6), "012345");
    EXPECT_EQ(viz_read(v.f, buf, 10, 0), 4); // 10 asked, 4 left
    EXPECT_EQ(std::string(buf, 4), "6789");
    ASSERT_TRUE(viz_tell(v.f, &pos));
    EXPECT_EQ(pos, 28);
    EXPECT_EQ(viz_read(v.f, buf, 10, 0), 0);
}

TEST(VizBuffer, SeekInsideBufferLeavesTheFileAlone)
{
    VyrTestDir d;
    const Bytes data = text_like(5000);
    ASSERT_TRUE(VyrTestDir::write(d / "s", data));
    Viz v(d / "s", "rb");
    char buf[8];
    ASSERT_EQ(viz_read(v.f, buf, 8, 0), 8);
    int64_t file_pos = -1;
    ASSERT_EQ(pfa_get_file_position(v.f->pfa, &file_pos), 0);
    // A read of 8 bytes loaded the whole file, so the record already stands at its end and both
    // seeks below can be served by moving the cursor.
    EXPECT_EQ(file_pos, 5000);
    ASSERT_TRUE(viz_seek(v.f, 4000));
    ASSERT_TRUE(viz_seek(v.f, 10));
    int64_t after = -1;
    pfa_get_file_position(v.f->pfa, &after);
    EXPECT_EQ(after, file_pos);
    ASSERT_EQ(viz_read(v.f, buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), data.substr(10, 4));
    // Outside the buffered range the record moves.
    ASSERT_TRUE(viz_seek(v.f, 6000));
    pfa_get_file_position(v.f->pfa, &after);
    EXPECT_EQ(after, 6000);
    ASSERT_TRUE(viz_seek_end(v.f));
    int64_t pos = 0;
    viz_tell(v.f, &pos);
    EXPECT_EQ(pos, 5000);
}

TEST(VizBuffer, CommentsDefinitionsAndWriteErrors)
{
    VyrTestDir d;
    {
        Viz v(d / "c", "wb");
        viz_comment(v.f, "VIZ_TOC");
        viz_field_name(v.f, "P_object 1 0");
        const Bytes big(5000, 'q'); // beyond the spare room: written whole
        viz_comment(v.f, big.c_str());
        viz_write_bytes(v.f, "raw", 3);
        viz_flush(v.f);
    }
    // viz_comment puts '#' and viz_field_name '@' in front and both add a newline, while
    // viz_write_bytes adds nothing.
    EXPECT_EQ(VyrTestDir::read(d / "c"), "#VIZ_TOC\n@P_object 1 0\n#" + Bytes(5000, 'q') + "\nraw");

    // Many lines cross the block boundary without a byte lost.
    Bytes expect;
    {
        Viz v(d / "many", "wb");
        // The lines add up to 428890 bytes.
        for (int i = 0; i < 20000; ++i) {
            const std::string t = "comment number " + std::to_string(i);
            viz_comment(v.f, t.c_str());
            expect += "#" + t + "\n";
        }
        viz_flush(v.f);
    }
    EXPECT_TRUE(VyrTestDir::read(d / "many") == expect);

    ASSERT_TRUE(VyrTestDir::write(d / "ro", "read only"));
    // The error mark is shared by the process. It is cleared first so an earlier failure does not
    // count, and again at the end for later tests.
    viz_clear_write_error();
    {
        Viz v(d / "ro", "rb");
        viz_write_bytes(v.f, "x", 1);
        // The write itself goes to the buffer, so the test looks for the failure at the flush. It
        // is then recorded both in the handle and in the process-wide mark.
        EXPECT_NE(viz_flush(v.f), 0);
        EXPECT_EQ(v.f->write_failed, -1);
        EXPECT_EQ(viz_write_error(), 1);
    }
    viz_clear_write_error();
}

TEST(VizBuffer, CompactBinaryRefillKeepsLookBackAndAddsPops)
{
    VyrTestDir d;
    const Bytes data = random_bytes(10000, 3);
    ASSERT_TRUE(VyrTestDir::write(d / "b", data));
    Viz v(d / "b", "rb");
    v.f->flags |= VIZ_FL_BINARY;
    v.f->read_size = 4000;
    v.f->bytes_left = int64_t(data.size());
    // The cursor starts at the buffer's beginning because nothing has been read yet.
    v.f->cursor = v.f->buffer;
    ASSERT_EQ(viz22_fill_buffer(v.f), 4000);
    EXPECT_EQ(Bytes(v.f->cursor, 4000), data.substr(0, 4000));
    // Consume up to 100 bytes before the end: those stay readable.
    v.f->cursor = v.f->buffer + 3900;
    const int valid = viz22_fill_buffer(v.f);
    // The refill moves the last 1600 bytes of old data to the front. The 100 unread ones end that
    // part, which puts the cursor at 1500, and 2400 new bytes fill up to 4000 again.
    EXPECT_EQ(v.f->cursor - v.f->buffer, 1600 - 100);
    EXPECT_EQ(Bytes(v.f->cursor, 100 + 2400), data.substr(3900, 2500));
    EXPECT_EQ(valid, 1600 + 2400);
    // The tail fits once the buffer may grow by at most 3200 bytes.
    v.f->cursor = v.f->buffer + valid;
    const int last = viz22_fill_buffer(v.f);
    EXPECT_EQ(v.f->bytes_left, 0);
    // 6400 bytes are consumed from the file by now, so 3600 remain. With the 1600 kept they make
    // 5200, which is 1200 over the read size and within the allowed growth.
    EXPECT_EQ(last, 1600 + 3600);
    EXPECT_EQ(Bytes(v.f->buffer + last - 3600, 3600), data.substr(6400));
    // The pops lie behind the counted data: neither last nor refill_mark includes them.
    const Bytes pops(v.f->buffer + last, 12);
    EXPECT_EQ(pops, Bytes("\xF4\x80\x80\xF4\x80\x80\xF4\x80\x80\xF4\x80\x80", 12));
    EXPECT_EQ(v.f->refill_mark, v.f->buffer + last);
}

TEST(VizBuffer, EndOfFileCheck)
{
    VyrTestDir d;
    ASSERT_TRUE(VyrTestDir::write(d / "e", "#END_OF_VIZ\nextra\n"));
    Viz v(d / "e", "rb");
    int eof = 0, len = 0;
    ASSERT_EQ(viz_bgets(v.f, &eof, &len), 1);
    v.f->level = 2;
    // The text behind the marker does not change the answer. The check also resets level and
    // empties the line.
    EXPECT_EQ(viz_check_end_of_file(v.f), 1);
    EXPECT_EQ(v.f->level, -1);
    EXPECT_STREQ(v.f->line, "");
    v.f->version = 104;
    EXPECT_EQ(viz_check_end_of_file(v.f), 1);

    // A section's end marker: nothing of the file is read behind it.
    ASSERT_TRUE(VyrTestDir::write(d / "sec", "1 a\n2 b\n"));
    Viz s(d / "sec", "rb");
    // Four bytes cover just "1 a" and its newline. The position checked at the end shows that
    // neither the reads nor the check went further.
    s.f->bytes_left = 4;
    ASSERT_EQ(viz_bgets(s.f, &eof, &len), 1);
    EXPECT_EQ(viz_bgets(s.f, &eof, &len), 0);
    EXPECT_STREQ(s.f->line, "#END_OF_VIZ");
    EXPECT_EQ(viz_check_end_of_file(s.f), 1);
    int64_t pos = 0;
    pfa_get_file_position(s.f->pfa, &pos);
    EXPECT_EQ(pos, 4);
}

TEST(VizSwitches, SettersGiveOldValues)
{
    // The setter takes 2 but the switch reads back as 1, so nonzero input is reduced to on.
    EXPECT_EQ(set_distinguish_UG_types(2), 0);
    EXPECT_EQ(viz_distinguish_UG_types(), 1);
    EXPECT_EQ(set_distinguish_UG_types(0), 1);
    // The old mode is 1, and 3 is stored as 0. The next setter call restores 1.
    EXPECT_EQ(set_viz_thread_mode(3), 1);
    EXPECT_EQ(get_viz_thread_mode(), 0);
    EXPECT_EQ(set_viz_thread_mode(1), 0);
    EXPECT_EQ(viz_set_header_language(-1), -2);
    EXPECT_EQ(viz_set_header_language(-2), -1);
    EXPECT_EQ(viz_continue_on_corruption(), 0);
    EXPECT_TRUE(viz_is_instance_type(50) && viz_is_instance_type(51) && !viz_is_instance_type(1));

    char banner[VIZ_BANNER_SIZE];
    viz_get_banner_text(banner);
    EXPECT_EQ(std::string(banner).substr(0, 4), "Vyr/");
    // The banner is shared by the process, so its text is kept before the long one replaces it. Of
    // 300 characters 255 are stored.
    const std::string saved = banner;
    viz_set_banner_text(std::string(300, 'b').c_str());
    viz_get_banner_text(banner);
    EXPECT_EQ(std::string(banner), std::string(255, 'b'));
    viz_set_banner_text(saved.c_str());
}

} // namespace
