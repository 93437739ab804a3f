/*
 * Exercises stdio streams that follow Windows rules on a POSIX host: text streams turn LF into CR
 * LF on writing and fold it back on reading, while binary streams pass bytes through. Most tests
 * write through the stream calls and then read the raw bytes from disk, or the reverse, so an
 * error in one direction cannot hide an equal error in the other. The rest cover mode strings,
 * reopening, wide characters, pipes, temporary files and bad arguments. Every test gets its own
 * scratch directory from the fixture.
 */
#include "platform/plattext.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/vyrtestdir.h"

namespace fs = std::filesystem;

namespace {

class PlatText : public ::testing::Test {
protected:
    std::string path(const char *name) const { return scratch / name; }

    VyrTestDir scratch;
    // Members are initialised in the order they are declared, so scratch has to stay above dir,
    // which reads its path.
    const std::string dir = scratch.path();
};

TEST_F(PlatText, TextModeWritesCrLfWhateverTheCallAndBinaryPassesBytes)
{
    // Each LF gains a CR without regard to what stands before it, so "\r\n" becomes "\r\r\n" on
    // disk. Text that already has CR LF endings is not recognised and left alone.
    struct {
        const char *text, *onDisk;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"}, {"\n\n", "\r\n\r\n"}, {"\r\n", "\r\r\n"}, {"no end", "no end"}, {"", ""},
    };
    for (const auto &c : cases) {
        size_t n = strlen(c.text);
        for (const char *mode : {"w", "wt", "w+t"}) {
            FILE *f = platFopen(path("t").c_str(), mode);
            ASSERT_NE(f, nullptr) << mode;
            EXPECT_TRUE(platStreamIsText(f));
            // The result counts the caller's items, not the bytes stored: "a\nb\n" gives 4
            // although 6 bytes reach the disk.
            EXPECT_EQ(platStreamWrite(c.text, 1, n, f), n);
            ASSERT_EQ(platFclose(f), 0);
            EXPECT_EQ(VyrTestDir::read(path("t")), c.onDisk) << "fwrite " << mode;
        }
        // platStreamPuts and platStreamPutc write the same text one after the other to one stream,
        // so the file must hold the translated text twice, in order. This also shows that the two
        // calls share one buffer position.
        FILE *f = platFopen(path("t").c_str(), "w");
        EXPECT_EQ(platStreamPuts(c.text, f), 0);
        for (size_t i = 0; i < n; i++)
            EXPECT_EQ(platStreamPutc(c.text[i], f), (unsigned char)c.text[i]);
        platFclose(f);
        EXPECT_EQ(VyrTestDir::read(path("t")), std::string(c.onDisk) + c.onDisk) << "fputs and fputc";

        f = platFopen(path("b").c_str(), "wb");
        EXPECT_FALSE(platStreamIsText(f));
        EXPECT_EQ(platStreamWrite(c.text, 1, n, f), n);
        EXPECT_EQ(platStreamPuts(c.text, f), 0);
        platFclose(f);
        EXPECT_EQ(VyrTestDir::read(path("b")), std::string(c.text) + c.text) << "binary";
    }
}

TEST_F(PlatText, TextModeWritesMatchAPlainTranslationAtEveryLengthAndDensity)
{
    /* Line feeds anywhere in and across the 16-byte steps of the copy, and
    ** writes that fill the staging block exactly or overrun it by a byte. */
    std::mt19937 rng(7);
    // Every length from 0 to 70 puts the end of the text at each offset within a 16-byte step; the
    // longer ones lie at and around powers of two, where a buffer is likely to fill.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 70; n++)
        lengths.push_back(n);
    for (size_t n : {2047, 2048, 2049, 4094, 4095, 4096, 4097, 8191, 8193, 20000})
        lengths.push_back(n);
    for (unsigned everyNth : {1, 2, 3, 16, 17, 60, 100000}) {
        for (size_t n : lengths) {
            std::string text, want;
            for (size_t i = 0; i < n; i++) {
                // With everyNth at 1 every character is a line feed and the output doubles, so
                // 4096 bytes become 8192; at 100000 line feeds are rare and long plain runs are
                // copied. The expected text is built one character at a time beside the input.
                char c = rng() % everyNth == 0 ? '\n' : (char)('a' + rng() % 26);
                text += c;
                if (c == '\n')
                    want += '\r';
                want += c;
            }
            FILE *f = platFopen(path("t").c_str(), "w");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(platStreamWrite(text.data(), 1, n, f), n);
            ASSERT_EQ(platFclose(f), 0);
            ASSERT_EQ(VyrTestDir::read(path("t")), want) << "length " << n << ", line feed odds 1/" << everyNth;
        }
    }
}

TEST_F(PlatText, TextModeReadsFoldCrLfAcrossEveryReadSize)
{
    /* The last case has runs that move as each fold closes up the bytes. */
    struct {
        // A CR is dropped only when an LF follows it directly, and the result is not folded again:
        // "\r\r\n" gives "\r\n". A CR before another character, or at the end of the file, is
        // kept.
        const char *onDisk, *text;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},   {"a\rb", "a\rb"}, {"x\r", "x\r"},
        {"\r\r\n", "\r\n"},         {"\n", "\n"},     {"\r\n\r\n", "\n\n"},
        {"ab\r\ncd\r", "ab\ncd\r"}, {"", ""},         {"ab\rc\r\nde\r\r\nf", "ab\rc\nde\r\nf"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(VyrTestDir::write(path("r"), c.onDisk));
        size_t len = strlen(c.onDisk);
        // A chunk of 1 asks for every character separately, so each CR LF meets the edge of a
        // request; len + 1 asks for more than the file holds. The longest case has 12 bytes, so
        // the largest chunk is 13 and fits buf.
        for (size_t chunk = 1; chunk <= len + 1; chunk++) {
            FILE *f = platFopen(path("r").c_str(), "r");
            ASSERT_NE(f, nullptr);
            std::string got;
            char buf[16];
            size_t n;
            while ((n = platStreamRead(buf, 1, chunk, f)) > 0)
                got.append(buf, n);
            EXPECT_EQ(got, c.text) << "fread chunk " << chunk << " of " << c.onDisk;
            EXPECT_TRUE(feof(f));
            platFclose(f);
        }
        FILE *f = platFopen(path("r").c_str(), "rt");
        std::string got;
        // ch is an int because EOF lies outside the range of byte values; a char could confuse it
        // with byte 0xFF.
        for (int ch; (ch = platStreamGetc(f)) != EOF;)
            got += (char)ch;
        EXPECT_EQ(got, c.text) << "fgetc";
        platFclose(f);

        f = platFopen(path("r").c_str(), "r");
        got.clear();
        char line[3]; /* two characters at a time: lines split mid-way */
        while (platStreamGets(line, sizeof line, f))
            got += line;
        EXPECT_EQ(got, c.text) << "fgets";
        platFclose(f);

        f = platFopen(path("r").c_str(), "rb");
        char buf[16] = {};
        // The request is larger than the file, so the count must be the raw size with every CR
        // still present.
        EXPECT_EQ(platStreamRead(buf, 1, sizeof buf, f), len);
        EXPECT_EQ(std::string(buf, len), c.onDisk) << "binary";
        platFclose(f);
    }
}

TEST_F(PlatText, CrLfSplitBetweenTwoReadsIsOneNewlineAndPositionsStayRaw)
{
    ASSERT_TRUE(VyrTestDir::write(path("r"), "ab\r\ncd"));
    FILE *f = platFopen(path("r").c_str(), "r");
    char buf[8] = {};
    ASSERT_EQ(platStreamRead(buf, 1, 3, f), 3u); /* "ab" and the CR fill the request */
    EXPECT_EQ(std::string(buf, 3), "ab\n");
    EXPECT_EQ(ftell(f), 4) << "the LF was taken with its CR";
    // Had the LF been left in the stream, this read would return "\ncd", three characters, and the
    // caller would see a second newline.
    ASSERT_EQ(platStreamRead(buf, 1, 8, f), 2u);
    EXPECT_EQ(std::string(buf, 2), "cd");
    platFclose(f);
}

TEST_F(PlatText, SeekAndTellUseRawOffsetsOnTextStreams)
{
    FILE *f = platFopen(path("t").c_str(), "w+");
    ASSERT_EQ(platStreamPuts("one\ntwo\n", f), 0);
    // The text has 8 characters and two of them are line feeds, so two CRs are added and the
    // offset is 10.
    EXPECT_EQ(ftell(f), 10) << "raw bytes written, CRs included";
    // A stream open for both reading and writing needs a reposition between a write and the next
    // read; the rewind does this as well as going back to the start.
    platStreamRewind(f);
    char line[16];
    ASSERT_NE(platStreamGets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "one\n");
    long second = ftell(f);
    // "one" and its CR LF take 5 raw bytes although the caller received 4 characters. The value is
    // used below as a seek target, which works only while tell and seek count in the same units.
    EXPECT_EQ(second, 5);
    ASSERT_NE(platStreamGets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "two\n");
    EXPECT_EQ(platStreamGets(line, sizeof line, f), nullptr);

    // The read before this hit the end of the file; a successful seek clears that state, so the
    // second line can be read again.
    ASSERT_EQ(platStreamSeek(f, second, SEEK_SET), 0);
    ASSERT_NE(platStreamGets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "two\n");
    fpos_t pos;
    ASSERT_EQ(platStreamSeek(f, 0, SEEK_SET), 0);
    ASSERT_EQ(fgetpos(f, &pos), 0);
    platStreamGets(line, sizeof line, f);
    ASSERT_EQ(platStreamSetpos(f, &pos), 0);
    ASSERT_NE(platStreamGets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "one\n");
    platFclose(f);
}

TEST_F(PlatText, TextStreamIsAPlainFileOnTheRealDescriptor)
{
    FILE *f = platFopen(path("t").c_str(), "w");
    struct stat byName, byFd;
    // The inode and device are compared together because an inode number is unique only within its
    // device. A match means that the descriptor refers to the named file and not to a pipe or a
    // temporary copy.
    ASSERT_EQ(stat(path("t").c_str(), &byName), 0);
    ASSERT_EQ(fstat(fileno(f), &byFd), 0);
    EXPECT_EQ(byName.st_ino, byFd.st_ino);
    EXPECT_EQ(byName.st_dev, byFd.st_dev);
    platFclose(f);
}

TEST_F(PlatText, WindowsModeStringsAreCheckedBeforeAnythingOpens)
{
    // ok says whether the mode must open, and text which kind of stream it must then give. A mode
    // without t or b opens as text; giving both, or either one twice, is an error, and x is
    // accepted with w but not with r.
    struct {
        const char *mode;
        bool ok, text;
    } cases[] = {
        {"r", true, true},
        {"rb", true, false},
        {"rt", true, true},
        {"r+b", true, false},
        {"a+t", true, true},
        {"wx", true, true},
        {"wbx", true, false},
        {"rN", true, true},
        {"rbcS", true, false},
        {"rT", true, true},
        {"rtb", false, false},
        {"rbb", false, false},
        {"r++", false, false},
        {"rx", false, false},
        {"wD", false, false},
        {"wRS", false, false},
        {"w, ccs=UTF-8", false, false},
        {"", false, false},
        {"q", false, false},
        {"re", false, false},
    };
    ASSERT_TRUE(VyrTestDir::write(path("f"), "x"));
    for (const auto &c : cases) {
        // Modes starting with w aim at a name that does not exist, so a mode string rejected too
        // late would show itself by leaving a new file. The others use the file made above.
        std::string p = c.mode[0] == 'w' ? path("new") : path("f");
        // errno is cleared for each case so that an EINVAL from the previous one cannot satisfy
        // the check.
        errno = 0;
        FILE *f = platFopen(p.c_str(), c.mode);
        EXPECT_EQ(f != nullptr, c.ok) << c.mode;
        if (f) {
            EXPECT_EQ(platStreamIsText(f), c.text) << c.mode;
            platFclose(f);
            // Without this removal "wbx" would find the file that "wx" has just made and fail for
            // the wrong reason. Removing a name that does not exist is harmless.
            fs::remove(path("new"));
        } else {
            EXPECT_EQ(errno, EINVAL) << c.mode;
            EXPECT_FALSE(fs::exists(path("new"))) << c.mode;
        }
    }
    EXPECT_EQ(platFopen(path("f").c_str(), nullptr), nullptr);
    EXPECT_EQ(platFopen(nullptr, "r"), nullptr);
    EXPECT_EQ(platFopen("", "r"), nullptr);
    EXPECT_EQ(errno, EINVAL);

    FILE *f = platFopen(path("f").c_str(), "rN");
    EXPECT_TRUE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC) << "N: not inherited";
    platFclose(f);
    EXPECT_EQ(platFopen(path("f").c_str(), "wx"), nullptr) << "x: the file exists";
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(PlatText, ReopenAndCloseKeepTheTextSetConsistent)
{
    ASSERT_TRUE(VyrTestDir::write(path("a"), "a\r\n"));
    FILE *f = platFopen(path("a").c_str(), "r");
    ASSERT_TRUE(platStreamIsText(f));

    // Reopening keeps the same FILE pointer, so the text or binary kind must be replaced and not
    // just added. The same file then shows the change: 3 bytes "a\r\n" as binary, and 2 characters
    // "a\n" as text.
    ASSERT_EQ(platFreopen(path("a").c_str(), "rb", f), f);
    EXPECT_FALSE(platStreamIsText(f));
    char buf[8];
    EXPECT_EQ(platStreamRead(buf, 1, sizeof buf, f), 3u);

    ASSERT_EQ(platFreopen(path("a").c_str(), "r", f), f);
    EXPECT_TRUE(platStreamIsText(f));
    EXPECT_EQ(platStreamRead(buf, 1, sizeof buf, f), 2u);

    /* A bad mode leaves the stream open and as it was. */
    EXPECT_EQ(platFreopen(path("a").c_str(), "rtb", f), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(platStreamIsText(f));
    // The read above reached the end of the file, so the stream is rewound before a character is
    // read to show that it still works.
    platStreamRewind(f);
    EXPECT_EQ(platStreamGetc(f), 'a');

    /* A failed reopen closes the stream: it leaves the set. */
    EXPECT_EQ(platFreopen(path("missing").c_str(), "r", f), nullptr);
    EXPECT_FALSE(platStreamIsText(f));

    FILE *g = platFopen(path("a").c_str(), "wt");
    ASSERT_TRUE(platStreamIsText(g));
    ASSERT_EQ(platFclose(g), 0);
    EXPECT_FALSE(platStreamIsText(g));
    EXPECT_EQ(platFclose(nullptr), EOF);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(PlatText, DescriptorsOpenInTheModeGiven)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    FILE *w = platFdopen(p[1], "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(fileno(w), p[1]);
    EXPECT_EQ(platStreamPuts("a\n", w), 0);
    // Closing flushes the buffered text into the pipe, so the read below has its 3 bytes waiting:
    // the a, the added CR and the LF.
    platFclose(w);
    char buf[8];
    ASSERT_EQ(read(p[0], buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "a\r\n");
    close(p[0]);

    EXPECT_EQ(platFdopen(0, "rtb"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platWfdopen(0, nullptr), nullptr);
}

TEST_F(PlatText, WideNamesAreUtf8OnDiskAndBadOnesFail)
{
    // The name has characters that take two, three and four bytes in UTF-8; the last is a
    // surrogate pair in UTF-16, so the conversion has to join two units into one character.
    const char16_t name16[] = u"/\u00e9\u4e2d\U0001D11E.txt";
    // Each byte of the directory path is widened to one unit, which is right only while that path
    // is ASCII.
    std::u16string full(dir.begin(), dir.end());
    full += name16;
    FILE *f = platWfopen(full.c_str(), u"w");
    ASSERT_NE(f, nullptr);
    platStreamPuts("x\n", f);
    platFclose(f);
    EXPECT_EQ(VyrTestDir::read(path("\xc3\xa9\xe4\xb8\xad\xf0\x9d\x84\x9e.txt")), "x\r\n");

    f = platWfsopen(full.c_str(), u"rb", PLAT_SH_DENYWR);
    ASSERT_NE(f, nullptr);
    platFclose(f);
    EXPECT_EQ(platWfsopen(full.c_str(), u"rb", 0x50), nullptr);
    EXPECT_EQ(errno, EINVAL);

    std::u16string lone(dir.begin(), dir.end());
    lone += u"/\xD800x";
    // A name that cannot be converted gives EILSEQ, whereas a bad mode or sharing value gives
    // EINVAL, so callers can tell the two apart.
    EXPECT_EQ(platWfopen(lone.c_str(), u"w"), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(platWfopen(full.c_str(), u"rtb"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platWfreopen(lone.c_str(), u"r", stdin), nullptr) << "fails before touching the stream";
    EXPECT_EQ(errno, EILSEQ);
}

TEST_F(PlatText, WideUnitsAreRawInBinaryAndUtf8WithCrLfInText)
{
    const char16_t text[] = u"A\n\u00e9\U0001D11E";
    // The text is 5 UTF-16 units. Binary mode stores them as 10 little-endian bytes, and the
    // explicit length is needed because the literal contains NULs. Text mode stores 9 bytes: one
    // for A, two for CR LF, two for U+00E9 and four for U+1D11E.
    struct {
        const char *mode;
        std::string onDisk;
    } cases[] = {
        {"wb", std::string("A\0\n\0\xe9\0\x34\xd8\x1e\xdd", 10)},
        {"w", "A\r\n\xc3\xa9\xf0\x9d\x84\x9e"},
    };
    for (const auto &c : cases) {
        FILE *f = platFopen(path("w").c_str(), c.mode);
        ASSERT_EQ(platStreamPutws(text, f), 0) << c.mode;
        platFclose(f);
        EXPECT_EQ(VyrTestDir::read(path("w")), c.onDisk) << c.mode;

        // For mode "w" index 1 is the terminating NUL, so the test selects text reading; for "wb"
        // it selects binary.
        std::string readMode = c.mode[1] == 'b' ? "rb" : "r";
        f = platFopen(path("w").c_str(), readMode.c_str());
        char16_t line[8];
        ASSERT_NE(platStreamGetws(line, 8, f), nullptr);
        EXPECT_EQ(std::u16string(line), u"A\n");
        ASSERT_NE(platStreamGetws(line, 8, f), nullptr);
        EXPECT_EQ(std::u16string(line), u"\u00e9\U0001D11E");
        EXPECT_EQ(platStreamGetws(line, 8, f), nullptr);
        EXPECT_TRUE(feof(f));

        /* Unit by unit, with the last two units pushed back and read again. */
        platStreamRewind(f);
        std::u16string units;
        // The loop stops at PLAT_WEOF, which is also the value of the unit U+FFFF; it reads
        // everything here because the text does not contain that unit.
        for (uint16_t u; (u = platStreamGetwc(f)) != PLAT_WEOF;)
            units += (char16_t)u;
        EXPECT_EQ(units, text) << c.mode;
        if (c.mode[1] == 0) {
            // The last character fills the final 4 bytes. Reading it gives 0xD834 first and holds
            // 0xDD1E for the next call: 0x1D11E less 0x10000 is 0xD11E, whose upper ten bits are
            // 0x34 and lower ten 0x11E.
            platStreamSeek(f, -4, SEEK_END);
            EXPECT_EQ(platStreamGetwc(f), 0xD834);
            EXPECT_EQ(platStreamUngetwc(0xD834, f), 0xD834) << "puts the whole pair back";
            EXPECT_EQ(platStreamGetwc(f), 0xD834);
            EXPECT_EQ(platStreamGetwc(f), 0xDD1E);
            platStreamSeek(f, -4, SEEK_END);
            EXPECT_EQ(platStreamGetwc(f), 0xD834);
            platStreamSeek(f, 0, SEEK_SET); /* drops the low half still held */
            EXPECT_EQ(platStreamGetwc(f), u'A');
        }
        platFclose(f);
    }
}

TEST_F(PlatText, WideTextModeRejectsWhatUtf8CannotCarry)
{
    FILE *f = platFopen(path("w").c_str(), "w");
    errno = 0;
    EXPECT_EQ(platStreamPutwc(0xDC00, f), PLAT_WEOF) << "lone low half";
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(platStreamPutwc(0xD800, f), 0xD800) << "held for its partner";
    // The unit after a held high half must be a low half. Here both are dropped, and the final
    // contents of the file show that neither the half nor the x was written.
    EXPECT_EQ(platStreamPutwc(u'x', f), PLAT_WEOF);
    EXPECT_EQ(platStreamPutws(u"\xD800", f), 0) << "a trailing high half waits";
    EXPECT_EQ(platStreamPutws(u"y", f), EOF);
    EXPECT_EQ(platStreamPutwc(0xFFFF, f), PLAT_WEOF) << "U+FFFF written, but its value is WEOF";
    platFclose(f);
    // The result of writing U+FFFF looks like an error, so only these three bytes prove that it
    // succeeded. They also show that nothing from the rejected calls reached the file.
    EXPECT_EQ(VyrTestDir::read(path("w")), "\xef\xbf\xbf");

    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one. The bytes are 61 FF 62 C3 28 E2 82.
    ASSERT_TRUE(VyrTestDir::write(path("bad"), "a\xff"
                                               "b\xc3(\xe2\x82"));
    f = platFopen(path("bad").c_str(), "r");
    EXPECT_EQ(platStreamGetwc(f), u'a');
    errno = 0;
    EXPECT_EQ(platStreamGetwc(f), PLAT_WEOF);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_FALSE(feof(f));
    // A malformed sequence costs one failed call and reading goes on after it. FF is skipped
    // alone, and C3 is dropped without taking the "(" behind it, which the next call returns.
    EXPECT_EQ(platStreamGetwc(f), u'b');
    EXPECT_EQ(platStreamGetwc(f), PLAT_WEOF) << "C3 then a byte that is no continuation";
    EXPECT_EQ(platStreamGetwc(f), u'(');
    EXPECT_EQ(platStreamGetwc(f), PLAT_WEOF) << "cut by the end";
    platStreamRewind(f);
    char16_t line[8];
    // A bad byte inside the line makes the whole call fail, even though the a before it was
    // readable.
    EXPECT_EQ(platStreamGetws(line, 8, f), nullptr);
    platFclose(f);
}

TEST_F(PlatText, PipesRunUnderTheShellAndStayBinary)
{
    // The mode asks for text, yet the CR LF from the command arrives unfolded in the second line.
    FILE *r = platPopen("printf 'a\\nb\\r\\n'; exit 3", "rt");
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(platStreamIsText(r));
    char line[16];
    ASSERT_NE(platStreamGets(line, sizeof line, r), nullptr);
    EXPECT_STREQ(line, "a\n");
    ASSERT_NE(platStreamGets(line, sizeof line, r), nullptr);
    EXPECT_STREQ(line, "b\r\n");
    // The result is a wait status and not the exit code itself, so it is taken apart with the wait
    // macros.
    int status = platPclose(r);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    std::string cmd = "cat > '" + path("out") + "'";
    FILE *w = platPopen(cmd.c_str(), "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(platStreamPuts("x\n", w), 0);
    // platPclose waits for cat to finish, so the file is complete when it is read on the next
    // line.
    EXPECT_EQ(platPclose(w), 0);
    EXPECT_EQ(VyrTestDir::read(path("out")), "x\n");

    std::u16string wcmd = u"exit 7";
    r = platWpopen(wcmd.c_str(), u"r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(WEXITSTATUS(platPclose(r)), 7);

    for (const char *bad : {"rw", "r+", "", "rtb", "a"}) {
        EXPECT_EQ(platPopen("true", bad), nullptr) << bad;
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(platPopen(nullptr, "r"), nullptr);

    /* Only streams platPopen opened close through platPclose. */
    FILE *f = platFopen(path("out").c_str(), "r");
    // The refusal leaves the stream untouched, so it must still be closed with platFclose.
    EXPECT_EQ(platPclose(f), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(platStreamGetc(f), 'x') << "still open";
    platFclose(f);
    EXPECT_EQ(platPclose(nullptr), -1);
}

TEST_F(PlatText, TemporaryFileIsBinaryUnnamedAndInTmp)
{
    const char *old = getenv("TMP");
    // The value is copied because changing the variable may invalidate the pointer that getenv
    // returned.
    std::string saved = old ? old : "";
    setenv("TMP", dir.c_str(), 1);
    FILE *f = platTmpfile();
    // TMP is restored before the first assertion: a failed ASSERT leaves the test at once, and
    // later tests would then inherit a directory that has been deleted.
    if (old)
        setenv("TMP", saved.c_str(), 1);
    else
        unsetenv("TMP");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(platStreamIsText(f));
    EXPECT_EQ(platStreamPuts("a\n", f), 0);
    platStreamRewind(f);
    char buf[8];
    EXPECT_EQ(platStreamRead(buf, 1, sizeof buf, f), 2u);
    EXPECT_TRUE(fs::is_empty(dir)) << "no name left behind";

    char link[64], target[512];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(f));
    // readlink adds no NUL, so its length is used to build the string. Only the start is compared,
    // because the link of an unnamed file has more text after the directory.
    ssize_t n = readlink(link, target, sizeof target - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(target, (size_t)n).rfind(dir, 0), 0u) << "created under TMP";
    platFclose(f);
}

TEST_F(PlatText, BadArgumentsFailWithEinval)
{
    // Opened for both directions, so a failed read or write below comes from its argument and not
    // from the mode.
    FILE *f = platFopen(path("t").c_str(), "w+");
    char buf[4];
    errno = 0;
    EXPECT_EQ(platStreamRead(nullptr, 1, 4, f), 0u);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    // With a 64-bit size_t the product wraps to 2^63 - 3, so the overflow has to be found before
    // multiplying. buf is never read.
    EXPECT_EQ(platStreamWrite(buf, SIZE_MAX / 2, 3, f), 0u) << "size times count overflows";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platStreamGets(buf, 0, f), nullptr);
    EXPECT_EQ(platStreamPuts(nullptr, f), EOF);
    EXPECT_EQ(platStreamGetws(nullptr, 4, f), nullptr);
    EXPECT_EQ(platStreamSetpos(f, nullptr), -1);
    EXPECT_EQ(platFsopen(path("t").c_str(), "r", 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    platFclose(f);
}

} // namespace
