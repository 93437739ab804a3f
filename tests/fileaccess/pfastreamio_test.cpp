/*
 * Checks that streams convert between a file's encoding and the process's encoding, with Python's
 * codecs as the independent reference. The fixture lets Python write or decode files in the
 * scratch directory while the tests open the same files through the library, so a shared mistake
 * cannot hide in a round trip. The tests cover marks, line ends, file positions, changes of
 * encoding in mid-stream, scans and refusals, then the header probe and the compression level.
 * Calls to take() fetch and clear the messages reported so far, so an empty result at the end of a
 * test means nothing was reported. The Japanese case needs a different process environment and
 * runs in a child.
 */
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/i18n/qmolang.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "coretools/vyrstrlist.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfascanbuf.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/vyrcompress.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestcmd.h"

using namespace pfatest;

namespace {

/* Mixed scripts, a supplementary character and lines of several lengths. */
const std::string TEXT = std::string("plain ascii line\n") + "caf\xC3\xA9 na\xC3\xAFve \xC3\xA5\n" +
                         "\xE4\xB8\xAD\xE6\x96\x87\xE3\x81\xAE\xE8\xA1\x8C\n" +
                         "clef \xF0\x9D\x84\x9E and \xF0\x9F\x98\x80\n" + "\n" +
                         "last line without newline \xCE\xB1\xCE\xB2";

// Python and the library meet only through files named by leaf in the scratch directory. A file
// must therefore be closed on one side before the other reads it.
class StreamIo : public ScratchFiles {
protected:
    /* Runs a Python script with the scratch directory as its first argument. */
    std::string python(const std::string &script, const std::string &args = "")
    {
        // Each run overwrites the same script file, so the runs of one test must follow one
        // another.
        std::string path = dir / "script.py";
        EXPECT_TRUE(VyrTestDir::write(path, script));
        // The paths are quoted, but args is not: the shell splits it at spaces into separate
        // arguments, which the random test relies on.
        return testCommandOutput("python3 '" + path + "' '" + dir.path() + "' " + args);
    }
    /* Python writes text into each leaf as its expression of t encodes it
    ** (one run: Python starts slowly on a loaded machine). */
    void pythonWriteAll(const std::string &text, const std::vector<std::pair<std::string, std::string>> &files)
    {
        // The text travels in a file rather than inside the script, so its bytes need no Python
        // escaping. Opening it with newline='' keeps Python from translating line ends.
        ASSERT_TRUE(VyrTestDir::write(dir / "text.in", text));
        std::string script = "import sys, os\nd = sys.argv[1]\nt = open(os.path.join(d, 'text.in'), "
                             "encoding='utf-8', newline='').read()\n";
        // The expression is pasted in as Python source and the leaf goes between single quotes, so
        // a leaf must not contain a quote or a backslash.
        for (const auto &[leaf, how] : files)
            script += "open(os.path.join(d, '" + leaf + "'), 'wb').write(" + how + ")\n";
        python(script);
    }
    void pythonWrite(const std::string &leaf, const std::string &text, const std::string &how)
    {
        pythonWriteAll(text, {{leaf, how}});
    }
    /* Python's decoding of each leaf's bytes by its codec, re-encoded as
    ** UTF-8. */
    std::vector<std::string> pythonReadAll(const std::vector<std::pair<std::string, std::string>> &files)
    {
        // The codec decides what happens to a mark: "utf-16" and "utf-8-sig" consume it, while
        // "utf-16-le" would leave it in the text as a character.
        std::string script = "import sys, os\nd = sys.argv[1]\n";
        for (const auto &[leaf, codec] : files)
            script += "open(os.path.join(d, '" + leaf + ".out'), 'wb').write(open(os.path.join(d, '" + leaf +
                      "'), 'rb').read().decode('" + codec + "').encode('utf-8'))\n";
        python(script);
        std::vector<std::string> out;
        // The results come back in the order of the request, which callers use to match texts to
        // cases by index.
        for (const auto &file : files)
            out.push_back(VyrTestDir::read(dir / (file.first + ".out")));
        return out;
    }
    std::string pythonRead(const std::string &leaf, const std::string &codec)
    {
        return pythonReadAll({{leaf, codec}})[0];
    }
    // Reads until PFA_E_QUIT and joins the pieces. In line mode the size includes the terminator;
    // in block mode it is the number of bytes wanted. The end must be reported with a count of
    // zero, and any other nonzero status fails the test and stops the loop.
    static std::string readAll(pfa_file *r, bool lines, int size)
    {
        std::string out;
        std::vector<char> buf((size_t)size + 1);
        // Bounds the loop, so a stream that never reports its end yields a wrong text instead of a
        // hang.
        for (int guard = 0; guard < 100000; guard++) {
            int got = -1;
            int st = lines ? pfa_fgets(r, size, &got, buf.data()) : pfa_read_file(r, size, &got, buf.data());
            if (st == PFA_E_QUIT) {
                EXPECT_EQ(got, 0);
                break;
            }
            EXPECT_EQ(st, 0);
            if (st != 0)
                break;
            if (lines) {
                EXPECT_EQ(strlen(buf.data()), (size_t)got) << "a line read is terminated";
            }
            out.append(buf.data(), (size_t)got);
        }
        return out;
    }
    void openWith(pfa_file *r, const std::string &leaf, int code, const char *mode)
    {
        name(r, leaf);
        // The encoding has to be set before the open, which uses it to choose how the stream reads
        // and writes.
        r->encoding = code;
        // A failed ASSERT leaves only this helper; the calling test still goes on with its next
        // line.
        ASSERT_EQ(pfa_fopen(r, 0, mode), 0);
    }
    static int64_t position(pfa_file *r)
    {
        // Stays -1 if the call fails without writing, which no valid position can equal.
        int64_t at = -1;
        EXPECT_EQ(pfa_get_file_position(r, &at), 0);
        return at;
    }
};

struct Coded {
    const char *title;
    const char *how; /* Python expression of the bytes from t */
    int code;        /* its explicit code */
    int mark;        /* length of its byte-order mark */
};

// Python's codecs with a fixed byte order write no mark, so the rows that need one put its bytes
// in front themselves. The unmarked rows are read only with their explicit code, since nothing in
// the file tells the encoding.
const Coded CODED[] = {
    {"UTF-8", "t.encode('utf-8')", ENCODING_UTF8, 0},
    {"UTF-8 with mark", "t.encode('utf-8-sig')", ENCODING_UTF8, 3},
    {"UTF-16LE with mark", "b'\\xff\\xfe' + t.encode('utf-16-le')", ENCODING_UTF16LE, 2},
    {"UTF-16BE with mark", "b'\\xfe\\xff' + t.encode('utf-16-be')", ENCODING_UTF16BE, 2},
    {"UTF-32LE with mark", "b'\\xff\\xfe\\x00\\x00' + t.encode('utf-32-le')", ENCODING_UTF32LE, 4},
    {"UTF-32BE with mark", "b'\\x00\\x00\\xfe\\xff' + t.encode('utf-32-be')", ENCODING_UTF32BE, 4},
    {"UTF-16LE without mark", "t.encode('utf-16-le')", ENCODING_UTF16LE, 0},
    {"UTF-32BE without mark", "t.encode('utf-32-be')", ENCODING_UTF32BE, 0},
};

/* Each file read by lines and by blocks, with its explicit code and, when
** marked, with the unknown code; the text comes back in UTF-8. */
TEST_F(StreamIo, EncodingMatrixAgainstPython)
{
    std::vector<std::pair<std::string, std::string>> files;
    // The row's index names the file. The subtraction works only because c is a reference into
    // CODED, not a copy.
    for (const Coded &c : CODED)
        files.push_back({"coded" + std::to_string(&c - CODED), c.how});
    pythonWriteAll(TEXT, files);
    for (const Coded &c : CODED) {
        SCOPED_TRACE(c.title);
        std::vector<int> codes = {c.code};
        if (c.mark)
            codes.push_back(ENC_T_UNKNOWN);
        for (int code : codes)
            for (bool lines : {true, false}) {
                SCOPED_TRACE(code);
                SCOPED_TRACE(lines ? "lines" : "blocks");
                /* A binary open with the unknown code would read raw bytes. */
                openWith(f, "coded" + std::to_string(&c - CODED), code, code == ENC_T_UNKNOWN ? "r" : "rb");
                // The line size exceeds every line of TEXT, so each read ends at a newline or at
                // the end of the file.
                EXPECT_EQ(readAll(f, lines, lines ? 1024 : 4096), TEXT);
                // After an open with the unknown code, this must report the code found from the
                // mark, not the one asked for.
                EXPECT_EQ(pfa_get_encode(f), c.code);
                EXPECT_EQ(f->stream->text_start, c.mark);
                /* Rewinding lands behind the mark and reads the text again. */
                ASSERT_EQ(pfa_rewind_file(f), 0);
                EXPECT_EQ(position(f), c.mark);
                char buf[64];
                int got = 0;
                ASSERT_EQ(pfa_fgets(f, sizeof buf, &got, buf), 0);
                EXPECT_STREQ(buf, "plain ascii line\n");
                ASSERT_EQ(pfa_close(f), 0);
            }
    }
    EXPECT_EQ(take(), "");
}

/* Without a mark the unknown code reads the language's legacy encoding. */
TEST_F(StreamIo, UnmarkedFileReadsTheLegacyEncoding)
{
    // Latin-1 can stand as the reference only where the language's legacy encoding is ISO 8859-1;
    // elsewhere the comparison would mean nothing.
    if (pfa_normalize_encoding(PFA_ENC_EUC) != ENCODING_ISO_8859_1)
        GTEST_SKIP() << "the reference codec is Latin-1";
    /* (No byte 0x80: the legacy table reads it as the euro.) */
    pythonWrite("plain", "caf\xC3\xA9 \xE4\xB8\xAD\n\xCE\xB1", "t.encode('utf-8')");
    openWith(f, "plain", ENC_T_UNKNOWN, "r");
    // Every byte becomes a character of its own: the two bytes C3 A9 come back as U+00C3 and
    // U+00A9, four bytes in UTF-8. Treating the file as UTF-8 would return it unchanged and fail
    // here.
    EXPECT_EQ(readAll(f, true, 300), pythonRead("plain", "latin-1"));
}

/* Files written here in each code, read back by Python. */
TEST_F(StreamIo, WritesReadBackByPython)
{
    // The UTF-32 marks contain zero bytes, so they are built with an explicit length; from a plain
    // literal the string would stop at the first zero.
    struct Case {
        int code;
        const char *codec;
        std::string mark;
    } cases[] = {{ENC_T_UNKNOWN, "utf-8-sig", "\xEF\xBB\xBF"},
                 {ENCODING_UTF8, "utf-8-sig", "\xEF\xBB\xBF"},
                 {ENCODING_UTF16LE, "utf-16", "\xFF\xFE"},
                 {ENCODING_UTF16BE, "utf-16", "\xFE\xFF"},
                 {ENCODING_UTF32LE, "utf-32", std::string("\xFF\xFE\0\0", 4)},
                 {ENCODING_UTF32BE, "utf-32", std::string("\0\0\xFE\xFF", 4)}};
    std::vector<std::pair<std::string, std::string>> written;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        std::string leaf = "written" + std::to_string(&c - cases);
        name(f, leaf);
        f->encoding = ENC_T_UNKNOWN;
        // A binary open leaves line ends alone, so the decoded file can be compared with TEXT
        // directly. A text open would store CR LF.
        ASSERT_EQ(pfa_fopen(f, 0, "wb"), 0);
        // A binary open with the unknown code would write raw bytes, so transcoding has to be
        // switched on first: by an explicit code, or by clearing the flag to test the default
        // encoding.
        if (c.code != ENC_T_UNKNOWN)
            ASSERT_EQ(pfa_put_encode(f, c.code), 0) << "an explicit code makes a binary open transcode";
        else
            f->stream->binary = 0;
        /* Pieces of every size, cut anywhere, also inside characters. */
        for (size_t at = 0, step = 1; at < TEXT.size(); at += step, step = step % 7 + 1)
            ASSERT_EQ(pfa_write_file(f, (int)std::min(step, TEXT.size() - at), TEXT.data() + at), 0) << at;
        // The pieces above grow from 1 to 7 bytes and then start again at 1, so characters of two
        // to four bytes are split at varying places. The file is read back only after this close.
        ASSERT_EQ(pfa_close(f), 0);
        EXPECT_EQ(VyrTestDir::read(dir / leaf).substr(0, c.mark.size()), c.mark);
        written.push_back({leaf, c.codec});
    }
    // The codecs consume the mark, so the decoded text must equal TEXT with nothing in front.
    for (const std::string &text : pythonReadAll(written))
        EXPECT_EQ(text, TEXT);
}

TEST_F(StreamIo, TextModeFileHoldsCrLfAndReadsBackWithLf)
{
    openWith(f, "text", ENC_T_UNKNOWN, "w");
    ASSERT_EQ(pfa_fputs(f, "one\n"), 0);
    // The "%ws" conversion takes a UTF-16 string, which is converted along with the rest of the
    // line.
    ASSERT_EQ(pfa_fprintf(f, "%d::%ws\n", 2, u"caf\u00e9"), 0);
    ASSERT_EQ(pfa_close(f), 0);
    // A new text file gets the UTF-8 mark and CR LF line ends; the read below removes both again.
    EXPECT_EQ(VyrTestDir::read(dir / "text"), "\xEF\xBB\xBFone\r\n2::caf\xC3\xA9\r\n");
    openWith(f, "text", ENC_T_UNKNOWN, "r");
    EXPECT_EQ(readAll(f, true, 100), "one\n2::caf\xC3\xA9\n");
}

TEST_F(StreamIo, AppendsWriteOneMark)
{
    // An append takes its encoding from the mark already in the file, so the added text must come
    // out in UTF-16 in the second case. An empty file has nothing to go by and is started as
    // UTF-8.
    struct Case {
        const char *title, *how, *codec, *mark;
    } cases[] = {{"UTF-8", "t.encode('utf-8-sig')", "utf-8-sig", "\xEF\xBB\xBF"},
                 {"UTF-16", "b'\\xff\\xfe' + t.encode('utf-16-le')", "utf-16", "\xFF\xFE"},
                 {"empty", "b''", "utf-8-sig", "\xEF\xBB\xBF"}};
    // It has no newline, so the CR LF of text mode cannot disturb the comparison. The middle
    // character needs two units in UTF-16 and so checks that appended pairs are whole.
    const std::string more = "\xC3\xA9\xF0\x9D\x84\x9E!";
    std::vector<std::pair<std::string, std::string>> files, reads;
    for (const Case &c : cases) {
        files.push_back({c.title, c.how});
        reads.push_back({c.title, c.codec});
    }
    pythonWriteAll("first", files);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        openWith(f, c.title, ENC_T_UNKNOWN, "a");
        ASSERT_EQ(pfa_fputs(f, more.c_str()), 0);
        ASSERT_EQ(pfa_close(f), 0);
        std::string bytes = VyrTestDir::read(dir / c.title);
        EXPECT_EQ(bytes.find(c.mark), 0u);
        // Searching from offset 1 skips the mark at the start and would find a second one written
        // by the append.
        EXPECT_EQ(bytes.find(c.mark, 1), std::string::npos) << "one mark";
    }
    std::vector<std::string> texts = pythonReadAll(reads);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "first" + more);
    EXPECT_EQ(texts[1], "first" + more);
    EXPECT_EQ(texts[2], more) << "an empty file gets its mark";
}

/* Random texts read with random request and line sizes; after each read the
** position is the file offset of the first character not wholly delivered
** (Python gives the offsets of every character). */
TEST_F(StreamIo, RandomChunksAndPositionsAgainstPython)
{
    // Each argument has the form seed:codec:mark, with the mark in hex and possibly empty. For
    // each, the script writes the text in UTF-8, the coded file and a table of offsets. With a
    // two-byte mark and UTF-16, the text "ab" gives the rows "0 2", "1 4" and "2 6"; the last row
    // is the end of the file.
    const std::string script = R"(import sys, os, random
d = sys.argv[1]
for arg in sys.argv[2:]:
    seed, codec, mark = arg.split(':'); mark = bytes.fromhex(mark)
    random.seed(int(seed))
    pool = 'ab\n\u00e9\u4e2d\U0001d11e\U0001f600 z'
    t = ''.join(random.choice(pool) for _ in range(random.randrange(1, 4000)))
    open(os.path.join(d, 'text' + seed), 'wb').write(t.encode('utf-8'))
    open(os.path.join(d, 'coded' + seed), 'wb').write(mark + t.encode(codec))
    u8 = 0; at = len(mark); rows = []
    for ch in t:
        rows.append('%d %d' % (u8, at)); u8 += len(ch.encode('utf-8')); at += len(ch.encode(codec))
    rows.append('%d %d' % (u8, at))
    open(os.path.join(d, 'offsets' + seed), 'w').write('\n'.join(rows))
)";
    struct Case {
        const char *codec, *markHex;
        int code;
    } cases[] = {{"utf-16-le", "fffe", ENC_T_UNKNOWN},
                 {"utf-32-be", "", ENCODING_UTF32BE},
                 {"utf-8", "efbbbf", ENC_T_UNKNOWN},
                 {"utf-8", "", ENCODING_UTF8}};
    // A fixed seed makes each run use the same sequence of sizes, so a failure can be repeated.
    std::mt19937 rng(45);
    // Twelve seeds over four cases give three random texts for each case.
    const int SEEDS = 12;
    std::string args;
    // The same index, seed % 4, must be used here and in the loop below, or a file would be opened
    // with the wrong code.
    for (int seed = 1; seed <= SEEDS; seed++)
        args += std::to_string(seed) + ":" + cases[seed % 4].codec + ":" + cases[seed % 4].markHex + " ";
    python(script, args);
    for (int seed = 1; seed <= SEEDS; seed++) {
        const Case &c = cases[seed % 4];
        const std::string n = std::to_string(seed);
        SCOPED_TRACE(std::string(c.codec) + " seed " + n);
        std::string text = VyrTestDir::read(dir / ("text" + n));
        std::vector<std::pair<int64_t, int64_t>> offsets; /* UTF-8 offset, file offset of each character */
        std::istringstream rows(VyrTestDir::read(dir / ("offsets" + n)));
        for (int64_t a, b; rows >> a >> b;)
            offsets.push_back({a, b});
        // Finds the last character that starts at or before the delivered count. With the rows
        // (0,2), (1,4) and (4,6), a count of 2 lies inside the second character and gives 4, its
        // start; a count of 4 gives 6. The first row starts at 0, so there is always a row before
        // the one found.
        auto expected = [&](size_t delivered) {
            auto it = std::upper_bound(offsets.begin(), offsets.end(), std::make_pair((int64_t)delivered, INT64_MAX));
            return (it - 1)->second;
        };
        openWith(f, "coded" + n, c.code, c.code == ENC_T_UNKNOWN ? "r" : "rb");
        std::string got;
        bool transcoded = c.codec != std::string("utf-8");
        for (int guard = 0; guard < 20000 && got.size() < text.size(); guard++) {
            bool lines = rng() % 2;
            int size = (int)(rng() % 3000) + 1;
            // A line read needs room for at least one byte and the terminator.
            if (lines && size < 2)
                size = 2;
            std::vector<char> buf((size_t)size + 1);
            // This count hides the string n that names the files of the seed.
            int n = -1;
            int st = lines ? pfa_fgets(f, size, &n, buf.data()) : pfa_read_file(f, size, &n, buf.data());
            ASSERT_EQ(st, 0) << got.size();
            got.append(buf.data(), (size_t)n);
            ASSERT_EQ(got, text.substr(0, got.size()));
            if (lines) {
                // A line read may stop without a newline only when the next character might not
                // fit. The buffer takes size - 1 bytes, and up to three of them can stay free
                // before a character of four bytes, hence size - 4.
                EXPECT_TRUE(got.size() == text.size() || got.back() == '\n' || n >= size - 4) << n << " of " << size;
                if (transcoded && n < size - 1) {
                    EXPECT_TRUE(got.size() == text.size() || got.back() == '\n');
                }
            }
            if (transcoded || !lines) {
                int64_t at = position(f);
                if (transcoded) {
                    EXPECT_EQ(at, expected(got.size())) << "after " << got.size();
                } else {
                    // Without transcoding, the offset is simply the bytes delivered plus the mark,
                    // whose hex form has two digits for each byte: "efbbbf" gives 3. Line reads of
                    // UTF-8 are left out of the position check.
                    EXPECT_EQ(at, (int64_t)got.size() + (int64_t)strlen(c.markHex) / 2);
                }
            }
        }
        EXPECT_EQ(got, text);
        int none = 0;
        char b[8];
        // The loop stops once the whole text has arrived, so the end itself is checked by one more
        // read.
        EXPECT_EQ(pfa_read_file(f, sizeof b, &none, b), PFA_E_QUIT);
        ASSERT_EQ(pfa_close(f), 0);
    }
    EXPECT_EQ(take(), "");
}

TEST_F(StreamIo, LineBufferEndingInsideACharacterWithholdsIt)
{
    // The literal is broken before "d" because a hex escape takes in every hex digit that follows
    // it.
    pythonWrite("coded",
                "ab\xE4\xB8\xAD"
                "d\nz",
                "b'\\xff\\xfe' + t.encode('utf-16-le')");
    openWith(f, "coded", ENC_T_UNKNOWN, "r");
    char buf[8];
    int got = 0;
    // A size of 4 leaves three bytes for text. "ab" takes two, and the next character needs three,
    // so it is held back whole instead of being cut.
    ASSERT_EQ(pfa_fgets(f, 4, &got, buf), 0);
    EXPECT_EQ(got, 2);
    EXPECT_STREQ(buf, "ab");
    // The mark takes 2 bytes and the two characters 2 each: 2 + 2 * 2 = 6.
    EXPECT_EQ(position(f), 6) << "the withheld character's offset";
    ASSERT_EQ(pfa_fgets(f, sizeof buf, &got, buf), 0);
    EXPECT_STREQ(buf, "\xE4\xB8\xAD"
                      "d\n");
    /* A block read delivers what fits and the rest next. */
    ASSERT_EQ(pfa_rewind_file(f), 0);
    // A block read, unlike a line read, may cut inside a character: three bytes are "ab" and the
    // first byte of the next character, whose other two bytes start the next block.
    ASSERT_EQ(pfa_read_file(f, 3, &got, buf), 0);
    EXPECT_EQ(std::string(buf, (size_t)got), "ab\xE4");
    ASSERT_EQ(pfa_read_file(f, 3, &got, buf), 0);
    EXPECT_EQ(std::string(buf, (size_t)got), "\xB8\xAD"
                                             "d");
}

TEST_F(StreamIo, LoneLeadByteIsCompletedByTheNextWrite)
{
    name(f, "lead");
    f->encoding = ENCODING_UTF16LE;
    ASSERT_EQ(pfa_fopen(f, 0, "wb"), 0);
    // The lone lead byte is reported as invalid input and yet kept, so the status does not mean
    // that the byte was dropped. A caller that sent it again would spoil the character.
    EXPECT_EQ(pfa_write_file(f, 1, "\xE4"), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_write_file(f, 2, "\xB8\xAD"), 0);
    ASSERT_EQ(pfa_close(f), 0);
    // The three bytes together form U+4E2D, stored behind the mark with its low byte first as 2D
    // 4E.
    EXPECT_EQ(VyrTestDir::read(dir / "lead"), "\xFF\xFE\x2D\x4E");
}

/* A write after reads lands where the reader stands, not after the
** read-ahead. */
TEST_F(StreamIo, WriteAfterReadsLandsAtTheLogicalPosition)
{
    pythonWrite("coded", "line1\nline2\n\xC3\xA9nd\n", "b'\\xff\\xfe' + t.encode('utf-16-le')");
    openWith(f, "coded", ENCODING_UTF16LE, "rb+");
    char buf[32];
    int got = 0;
    ASSERT_EQ(pfa_fgets(f, sizeof buf, &got, buf), 0);
    // "line1\n" has six characters of two bytes, behind a mark of two: 2 + 12 = 14.
    EXPECT_EQ(position(f), 14);
    // The write replaces the two characters at offset 14, "li" of the second line, so reading
    // continues with "ne2".
    ASSERT_EQ(pfa_write_file(f, 2, "XY"), 0);
    ASSERT_EQ(pfa_fgets(f, sizeof buf, &got, buf), 0);
    EXPECT_STREQ(buf, "ne2\n");
    ASSERT_EQ(pfa_close(f), 0);
    EXPECT_EQ(pythonRead("coded", "utf-16"), "line1\nXYne2\n\xC3\xA9nd\n");
}

TEST_F(StreamIo, BinaryOpensAndMidStreamSwitches)
{
    // The length is explicit because the data contains zero bytes, and the literal is split so
    // that the "A" is not read as part of the hex escape.
    const std::string bytes("\xFF\xFE"
                            "A\0\n\0B\0",
                            8);
    ASSERT_TRUE(VyrTestDir::write(dir / "bin", bytes));
    openWith(f, "bin", ENC_T_UNKNOWN, "rb");
    char buf[16];
    int got = 0;
    ASSERT_EQ(pfa_read_file(f, sizeof buf, &got, buf), 0);
    EXPECT_EQ(std::string(buf, (size_t)got), bytes) << "raw";
    EXPECT_EQ(pfa_get_encode(f), PFA_ENC_RAW);
    ASSERT_EQ(pfa_close(f), 0);

    openWith(f, "bin", ENC_T_UNKNOWN, "rb");
    // A change of encoding is accepted here because nothing has been read yet. It also ends the
    // binary state, so the next read skips the mark and transcodes.
    ASSERT_EQ(pfa_put_encode(f, ENCODING_UTF16LE), 0);
    EXPECT_EQ(f->stream->binary, 0);
    ASSERT_EQ(pfa_fgets(f, sizeof buf, &got, buf), 0);
    EXPECT_STREQ(buf, "A\n");
    /* Raw from where the reader stands; no other change. */
    EXPECT_EQ(pfa_put_encode(f, ENCODING_UTF8), PFA_E_NOT_ALLOWED);
    EXPECT_EQ(take(), crash("pfa_put_encode", "can't change encoding in mid-stream"));
    // Switching to raw is still accepted after reads and starts at the logical position. The two
    // bytes of "B" must come back even if the stream had already read ahead past them.
    ASSERT_EQ(pfa_put_encode(f, PFA_ENC_RAW), 0);
    ASSERT_EQ(pfa_read_file(f, sizeof buf, &got, buf), 0);
    EXPECT_EQ(std::string(buf, (size_t)got), std::string("B\0", 2));
    EXPECT_EQ(pfa_fgetc(f), -1);
    EXPECT_EQ(take(), "") << "the end is no error";
    ASSERT_EQ(pfa_close(f), 0);

    /* Characters through a transcoding stream, and one pushed back. */
    openWith(f, "bin", ENCODING_UTF16LE, "rb");
    // One call returns one character and not one byte of the file; the mark and the zero bytes do
    // not appear.
    EXPECT_EQ(pfa_fgetc(f), 'A');
    // A successful push back answers 0, not the character as ungetc of the C library does.
    EXPECT_EQ(pfa_ungetc('A', f), 0);
    EXPECT_EQ(pfa_fgetc(f), 'A');
    EXPECT_EQ(pfa_fgetc(f), '\n');
    EXPECT_EQ(pfa_fgetc(f), 'B');
    EXPECT_EQ(pfa_fgetc(f), -1);
    EXPECT_EQ(take(), "");
}

TEST_F(StreamIo, FormattedScans)
{
    // Each pfa_fscanf call consumes one line, even when it converts nothing. The first call uses
    // up the empty line, so the second one starts at "12 ab".
    ASSERT_TRUE(VyrTestDir::write(dir / "scan", "\n12 ab\n"));
    openWith(f, "scan", ENC_T_UNKNOWN, "r");
    int n = 0;
    char word[8];
    EXPECT_EQ(pfa_fscanf(f, "%d", &n), PFA_E_ERROR) << "an empty line converts nothing";
    EXPECT_EQ(pfa_fscanf(f, "%d %7s", &n, word), 0);
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(word, "ab");
    EXPECT_EQ(pfa_fscanf(f, "%d", &n), PFA_E_ERROR) << "the end converts nothing";
    ASSERT_EQ(pfa_close(f), 0);

    /* The line scanner crosses lines and buffer refills. */
    std::string numbers;
    // Five numbers go on a line, and the whole text is far longer than the 64 given to the scan
    // buffer, so it has to be refilled many times, with numbers falling across its edges.
    for (int i = 0; i < 300; i++)
        numbers += std::to_string(i * 7) + (i % 5 == 4 ? "\n" : " ");
    ASSERT_TRUE(VyrTestDir::write(dir / "numbers", numbers));
    openWith(f, "numbers", ENC_T_UNKNOWN, "r");
    pfa_scanbuf *sb = nullptr;
    // With a first size of 64, a second size of 64 or 0 is refused, while 16 is accepted.
    EXPECT_EQ(pfa_scanbuf_create(&sb, 64, 64), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_scanbuf_create(&sb, 64, 0), PFA_E_INVALID_INPUT);
    ASSERT_EQ(pfa_scanbuf_create(&sb, 64, 16), 0);
    int i = 0;
    // One number is taken per call and the rest of the line is kept for the next, unlike
    // pfa_fscanf above. The same scan buffer must therefore be passed each time.
    while (pfa_scanbuf_scanf(f, sb, "%d", &n) == 0) {
        EXPECT_EQ(n, i * 7);
        i++;
    }
    EXPECT_EQ(i, 300);
    // The end stays the end: a further call gives -1 again.
    EXPECT_EQ(pfa_scanbuf_scanf(f, sb, "%d", &n), -1);
    EXPECT_EQ(pfa_scanbuf_free(&sb), 0);
    EXPECT_EQ(sb, nullptr);
}

TEST_F(StreamIo, RefusalsAndStatuses)
{
    char buf[4];
    int got = 7;
    EXPECT_EQ(pfa_read_file(nullptr, 4, &got, buf), PFA_E_NOT_VALID);
    // A request for zero bytes succeeds even on a stream that is not open, and it sets the count;
    // only a real request reports the inactive stream.
    EXPECT_EQ(pfa_read_file(f, 0, &got, buf), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(pfa_read_file(f, 4, &got, buf), PFA_E_INACTIVE);
    EXPECT_EQ(pfa_write_file(f, 4, "abcd"), PFA_E_INACTIVE);
    EXPECT_EQ(pfa_fputs(f, "x"), PFA_E_INACTIVE);
    EXPECT_EQ(pfa_fprintf(f, "x"), PFA_E_INACTIVE);
    EXPECT_EQ(pfa_flush_file(f), PFA_E_INACTIVE);
    // Truncating a closed stream gives the general error, unlike the calls above.
    EXPECT_EQ(pfa_truncate_file(f, nullptr), PFA_E_ERROR);
    EXPECT_EQ(pfa_fgetc(f), -1);
    int64_t at;
    EXPECT_EQ(pfa_get_file_position(f, &at), PFA_E_INACTIVE);
    EXPECT_EQ(pfa_get_encode(nullptr), -1);
    EXPECT_EQ(pfa_put_encode(nullptr, 1), PFA_E_NOT_VALID);
    openWith(f, "new", ENC_T_UNKNOWN, "w");
    EXPECT_EQ(pfa_get_file_position(f, nullptr), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_set_file_position(f, -1), PFA_E_INVALID_INPUT);
    // The trailing slash makes this name a directory, which cannot have an encoding.
    name(g, "dir/");
    EXPECT_EQ(pfa_put_encode(g, 1), PFA_E_INVALID_INPUT) << "a directory";
    EXPECT_EQ(pfa_normalize_encoding(PFA_ENC_DEFAULT), ENCODING_UTF8);
    // The unknown code still yields UTF-8, but it is reported as misuse; the default code gives
    // the same answer silently.
    EXPECT_EQ(pfa_normalize_encoding(ENC_T_UNKNOWN), ENCODING_UTF8);
    EXPECT_EQ(take(), crash("pfa_normalize_encoding", "ENC_T_UNKNOWN not allowed"));
    EXPECT_EQ(pfa_normalize_encoding(ENCODING_SJIS), ENCODING_SJIS);
    // The copy needs both files in the same kind of location, so g's is changed to make them
    // differ.
    g->location = PfaStdio;
    EXPECT_EQ(pfa_copy_through_cookie(f, g, (void *)"#E", nullptr), PFA_E_NOT_VALID);
    EXPECT_EQ(take(), crash("pfa_copy_through_cookie", "tried to call with different locations 1 and 8"));
}

TEST_F(StreamIo, StringListDumpedIntoARecordMatchesItsPrintForm)
{
    wchar16 **list = wstring_xarray_from_words("alpha b\xC3\xA9ta \xF0\x9D\x84\x9E");
    wstring_xarray_print(list);
    std::string printed = take();
    // A binary open adds neither a mark nor CR LF, so the file can equal the printed text byte for
    // byte.
    openWith(f, "dump", ENC_T_UNKNOWN, "wb");
    wstring_xarray_dump(list, f);
    ASSERT_EQ(pfa_close(f), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "dump"), printed);
    EXPECT_EQ(printed, "0::alpha\n1::b\xC3\xA9ta\n2::\xF0\x9D\x84\x9E\n");
    xar_free_ptrs(&list);
}

/* ---- the header probe and the compression settings ---- */

TEST_F(StreamIo, HeaderProbe)
{
    // The answer is 1 when compressed data begins the file or follows its header. The position is
    // the offset just behind the header line, or -1 without one: "#Vyr/1 model\n" is 13 bytes
    // long. In the third case the header stands on the second line, and 5 + 6 = 11.
    struct Case {
        const char *title;
        std::string bytes;
        int answer;
        int64_t position;
    } cases[] = {
        {"compressed whole", std::string("\x1F\x9D\x90rest", 6), 1, -1},
        {"header then text", "#Vyr/1 model\nplain text\n", 0, 13},
        {"old header then data", std::string("junk\n#QV/2\n\x1F\x9D", 13), 1, 11},
        {"no header", "a\nb\n", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(VyrTestDir::write(dir / "model", c.bytes));
        openWith(f, "model", ENC_T_UNKNOWN, "rb");
        // Preset to a value no case expects, so the probe has to write the position even when it
        // finds no header.
        int64_t at = 99;
        EXPECT_EQ(vyr_header_probe(f, &at), c.answer);
        EXPECT_EQ(at, c.position);
        ASSERT_EQ(pfa_close(f), 0);
    }
    int64_t at;
    EXPECT_EQ(vyr_header_probe(nullptr, &at), PFA_E_NOT_VALID);
    EXPECT_EQ(vyr_header_probe(f, nullptr), PFA_E_NOT_VALID);
}

TEST(CompressSettings, ModeAndClampedLevel)
{
    // The setter returns the previous mode, which is kept here so that the next call can put it
    // back.
    int mode = vyr_set_compress_mode(2);
    EXPECT_EQ(vyr_compress_mode(), 2);
    EXPECT_EQ(vyr_set_compress_mode(mode), 2);
    int level = vyr_compress_level();
    // Levels are clamped to the range -1 to 9, so "12" gives 9 and "-5" gives -1. A text without a
    // number counts as 0, and leading blanks are skipped. The entry " 3" has to stay last, because
    // the null check below expects 3 to be still stored.
    struct {
        const char16_t *text;
        int stored;
    } cases[] = {{u"12", 9}, {u"-5", -1}, {u"7", 7}, {u"abc", 0}, {u" 3", 3}};
    for (auto &c : cases) {
        vyr_set_compress_level_w(nullptr, c.text);
        EXPECT_EQ(vyr_compress_level(), c.stored);
    }
    EXPECT_EQ(vyr_set_compress_level_w(nullptr, nullptr), 3) << "null stores nothing";
    EXPECT_EQ(vyr_compress_level(), 3);
    vyr_set_compress_level_w(nullptr, std::u16string(u"0").c_str());
    (void)level;
}

} // namespace

/* ---- legacy mode: a process working in the Japanese EUC encoding ---- */

class StreamIoLegacyChild : public StreamIo {};

TEST(StreamIoLegacyDriver, InAChild)
{
    // The first argument selects the fixture whose tests the child runs, the second its
    // environment. VYR_STREAMIO_CHILD is the sign by which those tests know that they may run.
    testExpectChildrenPass("StreamIoLegacyChild", "VYR_STREAMIO_CHILD=1 QMO_UNICODE_DISABLED=1 LANG=ja_JP.UTF-8");
}

/* EUC-JP and Shift_JIS files read with the unknown and the explicit codes
** come out in the process's EUC-JP, as Python encodes the text. */
TEST_F(StreamIoLegacyChild, JapaneseFilesComeOutInTheProcessEncoding)
{
    // In an ordinary run the process works in another encoding, so the test steps aside.
    if (!getenv("VYR_STREAMIO_CHILD"))
        GTEST_SKIP() << "runs in a child";
    // Confirms that the environment took effect before anything depends on it; either of the two
    // EUC-JP codes will do.
    ASSERT_TRUE(pfa_normalize_encoding(PFA_ENC_DEFAULT) == ENCODING_EUC_JP_IBM ||
                pfa_normalize_encoding(PFA_ENC_DEFAULT) == ENCODING_EUC_JP)
        << pfa_normalize_encoding(PFA_ENC_DEFAULT);
    // Each character must exist in both EUC-JP and Shift_JIS, or Python's encode would fail and
    // leave a file unwritten.
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
                             "\xE3\x83\x88\nabc \xEF\xBD\xB1\xE6\xBC\xA2\xE5\xAD\x97\n\xE8\xA1\x8C";
    ASSERT_TRUE(VyrTestDir::write(dir / "text.in", text));
    python("import sys, os\nd = sys.argv[1]\nt = open(os.path.join(d, 'text.in'), encoding='utf-8').read()\n"
           "open(os.path.join(d, 'euc'), 'wb').write(t.encode('euc_jp'))\n"
           "open(os.path.join(d, 'sjis'), 'wb').write(t.encode('shift_jis'))\n");
    // The EUC file is the expected result for all cases: the EUC inputs must come through
    // unchanged, and the Shift_JIS one must be converted to the same bytes.
    const std::string expected = VyrTestDir::read(dir / "euc");
    struct Case {
        const char *leaf;
        int code;
    } cases[] = {{"euc", ENC_T_UNKNOWN}, {"euc", PFA_ENC_EUC}, {"sjis", ENCODING_SJIS}};
    for (const Case &c : cases)
        for (bool lines : {true, false}) {
            SCOPED_TRACE(std::string(c.leaf) + " " + std::to_string(c.code) + (lines ? " lines" : " blocks"));
            openWith(f, c.leaf, c.code, c.code == ENC_T_UNKNOWN ? "r" : "rb");
            // The sizes are small and odd on purpose: a block of 5 bytes cuts through two-byte
            // characters, and a line needs several reads of 7.
            EXPECT_EQ(readAll(f, lines, lines ? 7 : 5), expected);
            ASSERT_EQ(pfa_close(f), 0);
        }
    /* Unknown code in legacy mode: no mark, the language's EUC encoding. */
    openWith(f, "written", ENC_T_UNKNOWN, "w");
    ASSERT_EQ(pfa_write_file(f, (int)expected.size(), expected.data()), 0);
    ASSERT_EQ(pfa_close(f), 0);
    // Only the first three bytes are compared, enough to show that no mark was written. A text
    // open may change the line ends further on.
    EXPECT_EQ(VyrTestDir::read(dir / "written").substr(0, 3), expected.substr(0, 3));
}
