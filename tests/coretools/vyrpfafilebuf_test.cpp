/*
 * Runs ctPfaFileBuf beneath standard streams and checks the bytes that reach the disk, in several
 * tests against std::fstream doing the same work on a second file. Files live in a VyrTestDir,
 * which also reads them back independently of the buffer. A stream only borrows the buffer, so the
 * buffer is declared first and outlives it. Many writes sit in an inner block because leaving it
 * destroys the buffer, which stores pending bytes before the file is compared. The Raw calls are
 * tested directly for their return values and for the position they leave behind.
 */
#include "coretools/vyrpfafilebuf.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "fileaccess/pfafile.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* Line ends of both kinds, a NUL and a byte that is no UTF-8. */
std::string content(size_t n)
{
    // As a signed char, 0xff equals EOF, so code that confuses the two would end a read early. The
    // pattern's nine bytes share no factor with a power of two, so successive buffer boundaries
    // fall on different bytes of it.
    static const char pattern[] = {'a', 'b', '\r', '\n', '\n', '\0', '\xff', 'x', ' '};
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = pattern[i % sizeof pattern];
    return s;
}

// The iterators take bytes straight from the stream buffer, so white space is kept, which
// formatted extraction would skip.
std::string readAll(std::istream &in) { return {std::istreambuf_iterator<char>(in), {}}; }

std::vector<std::string> lines(std::istream &in)
{
    std::vector<std::string> out;
    // getline splits at the line feed alone, so a carriage return stays at the end of its line and
    // is compared too.
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

/* Blocks of 1000 through read(), the last one short. */
std::string readBlocks(std::istream &in)
{
    std::string out;
    char block[1000];
    // A short last block sets the fail bit although bytes arrived, so gcount decides whether to go
    // on. With 2500 bytes the blocks are 1000, 1000 and 500; the read after that counts 0 and ends
    // the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        out.append(block, (size_t)in.gcount());
    return out;
}

std::ios::openmode stdMode(std::ios::openmode mode, bool binary) { return binary ? mode | std::ios::binary : mode; }

// Declare it before the stream that uses it. The check is an EXPECT because ASSERT returns from
// the function, which a constructor does not allow; after a failure the test goes on with a closed
// buffer.
struct Opened {
    ctPfaFileBuf buf;
    Opened(const std::string &path, int mode) { EXPECT_TRUE(buf.OpenFile(path.c_str(), mode)) << path; }
};

/* Files of no byte, one byte, one stdio buffer and several, written and read
** through standard streams over the buffer and over std::fstream. Text mode
** is binary here: the buffer opens its record "wb" and "rb" whatever the
** mode's binary bit says, so nothing is translated and the bytes equal those
** std::fstream writes on this system in either mode. */
TEST(PfaFileBuf, StreamsMatchFstreamOverFileLengths)
{
    VyrTestDir dir;
    for (size_t length : {(size_t)0, (size_t)1, (size_t)BUFSIZ, (size_t)(3 * BUFSIZ + 7)}) {
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (binary ? " binary" : " text"));
            const std::string data = content(length);
            const int bin = binary ? QMO_OPEN_BINARY : 0;
            const std::string ours = dir / "ours", bytewise = dir / "bytewise", theirs = dir / "theirs";
            {
                Opened o(ours, QMO_OPEN_OUT | bin);
                std::ostream out(&o.buf);
                EXPECT_TRUE(out.write(data.data(), (std::streamsize)data.size()));
            }
            {
                Opened o(bytewise, QMO_OPEN_OUT | bin);
                std::ostream out(&o.buf);
                // Single characters fill the buffer and go through its overflow path, whereas
                // write() above hands over the whole block at once.
                for (char c : data)
                    out.put(c);
                EXPECT_TRUE(out.flush());
            }
            {
                std::ofstream out(theirs, stdMode(std::ios::out, binary));
                out.write(data.data(), (std::streamsize)data.size());
            }
            EXPECT_EQ(VyrTestDir::read(theirs), data);
            EXPECT_EQ(VyrTestDir::read(ours), data);
            EXPECT_EQ(VyrTestDir::read(bytewise), data);

            std::ifstream ref(theirs, stdMode(std::ios::in, binary));
            Opened a(ours, QMO_OPEN_IN | bin);
            std::istream in(&a.buf);
            EXPECT_EQ(readAll(in), readAll(ref));
            /* At the end: the raw read answers 0, not a failure. */
            char c;
            // Called past the stream, on the buffer itself, once readAll has used up the file.
            EXPECT_EQ(a.buf.RawRead(&c, 1), 0);

            std::ifstream ref2(theirs, stdMode(std::ios::in, binary));
            // Each way of reading gets a newly opened buffer, because the one before stands at the
            // end of the file.
            Opened b(ours, QMO_OPEN_IN | bin);
            std::istream in2(&b.buf);
            EXPECT_EQ(lines(in2), lines(ref2));

            Opened d(ours, QMO_OPEN_IN | bin);
            std::istream in3(&d.buf);
            EXPECT_EQ(readBlocks(in3), data);
        }
    }
}

TEST(PfaFileBuf, TextModeIsNotTranslatedUnlikeTheToolkitsOwnBuffer)
{
    VyrTestDir dir;
    {
        Opened o(dir / "pfa.txt", QMO_OPEN_OUT);
        std::ostream(&o.buf) << "a\nb\n";
    }
    {
        // The toolkit's buffer expands each line feed in text mode, so these four bytes become six
        // on disk.
        qmoFileBuf plain(0);
        ASSERT_TRUE(plain.OpenFile((dir / "plain.txt").c_str(), QMO_OPEN_OUT));
        std::ostream(&plain) << "a\nb\n";
    }
    EXPECT_EQ(VyrTestDir::read(dir / "pfa.txt"), "a\nb\n");
    EXPECT_EQ(VyrTestDir::read(dir / "plain.txt"), "a\r\nb\r\n");
    // Reading without the binary bit must keep the carriage returns the other buffer wrote, which
    // shows that input is not translated either.
    Opened in(dir / "plain.txt", QMO_OPEN_IN);
    std::istream s(&in.buf);
    EXPECT_EQ(readAll(s), "a\r\nb\r\n");
}

/* Each mode on an existing "abc", then "XY" written where the mode puts it;
** the standard modes compared with std::fstream on a copy. */
TEST(PfaFileBuf, OpenModes)
{
    // For a mode that is refused, after is still "abc": the failed open must not have truncated
    // the file.
    struct Case {
        int mode;
        bool opens;
        const char *after;
        std::ios::openmode std; /* 0: no standard counterpart */
    };
    const int IN = QMO_OPEN_IN, OUT = QMO_OPEN_OUT, APP = QMO_OPEN_APP, TRUNC = QMO_OPEN_TRUNC;
    // OUT alone empties the file, also together with ATE, so "XY" is all that remains. IN with OUT
    // keeps the content and overwrites from the start, giving "XYc". APP adds at the end.
    const Case cases[] = {
        {IN, true, "abc", std::ios::in},
        {OUT, true, "XY", std::ios::out},
        {IN | OUT, true, "XYc", std::ios::in | std::ios::out},
        {OUT | APP, true, "abcXY", std::ios::out | std::ios::app},
        {IN | OUT | APP, true, "abcXY", std::ios::in | std::ios::out | std::ios::app},
        {IN | OUT | TRUNC, true, "XY", std::ios::in | std::ios::out | std::ios::trunc},
        {OUT | QMO_OPEN_BINARY, true, "XY", std::ios::out | std::ios::binary},
        {OUT | QMO_OPEN_ATE, true, "XY", {}},
        /* std::fstream takes these; the buffer does not. */
        {OUT | TRUNC, false, "abc", {}},
        {APP, false, "abc", {}},
        {IN | APP, false, "abc", {}},
        {IN | TRUNC, false, "abc", {}},
        {IN | OUT | APP | TRUNC, false, "abc", {}},
        {0, false, "abc", {}},
    };
    VyrTestDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = dir / "f", copy = dir / "copy";
        ASSERT_TRUE(VyrTestDir::write(path, "abc"));
        ASSERT_TRUE(VyrTestDir::write(copy, "abc"));
        {
            ctPfaFileBuf buf;
            EXPECT_EQ(buf.OpenFile(path.c_str(), c.mode), c.opens);
            EXPECT_EQ(buf.IsOpen(), c.opens);
            EXPECT_EQ(buf.GetRecord() != nullptr, c.opens);
            if (c.opens && (c.mode & OUT)) {
                // The stream goes first and the buffer at the end of the outer block, so "XY" is
                // stored before the file is read back.
                std::ostream out(&buf);
                EXPECT_TRUE(out << "XY");
            }
        }
        EXPECT_EQ(VyrTestDir::read(path), c.after);
        if (c.std) {
            {
                std::fstream ref(copy, c.std);
                ASSERT_TRUE(ref.is_open());
                if (c.mode & OUT)
                    ref << "XY";
            }
            EXPECT_EQ(VyrTestDir::read(copy), c.after);
        }
    }
}

TEST(PfaFileBuf, MissingFilesAndNames)
{
    VyrTestDir dir;
    ctPfaFileBuf buf;
    EXPECT_FALSE(buf.OpenFile((dir / "none").c_str(), QMO_OPEN_IN));
    // Opening for both reading and writing requires an existing file and does not create one, as
    // the exists check confirms.
    EXPECT_FALSE(buf.OpenFile((dir / "none").c_str(), QMO_OPEN_IN | QMO_OPEN_OUT));
    EXPECT_FALSE(VyrTestDir::exists(dir / "none"));
    EXPECT_FALSE(buf.OpenFile(nullptr, QMO_OPEN_IN));
    // 300 characters exceed the 255 bytes that common file systems allow for one name.
    EXPECT_FALSE(buf.OpenFile((dir / std::string(300, 'n')).c_str(), QMO_OPEN_OUT));
    EXPECT_FALSE(buf.IsOpen());
    /* A name beyond ASCII reaches the file of that name. */
    const std::string name = dir / "\xc3\xbcnic\xc3\xb6"
                                   "de.txt";
    // The same buffer opens normally after the failures above. The name's literal is split because
    // the hex escape would otherwise take the following "de" as further digits.
    ASSERT_TRUE(buf.OpenFile(name.c_str(), QMO_OPEN_OUT));
    std::ostream(&buf) << "u";
    EXPECT_TRUE(buf.Close());
    EXPECT_EQ(VyrTestDir::read(name), "u");
}

TEST(PfaFileBuf, RawSeekTakesAbsolutePositionsAndTheEndOnly)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "f", "0123456789abcdef"));
    Opened o(dir / "f", QMO_OPEN_IN);
    ctPfaFileBuf &buf = o.buf;
    EXPECT_EQ(buf.RawSeek(4, SEEK_SET), 4);
    EXPECT_EQ(buf.RawTell(), 4);
    // Relative seeks are refused even with offset 0, and a seek from the end is accepted with
    // offset 0 only. A refused seek answers -1 and leaves the position at 4, so the read below
    // gets "45".
    EXPECT_EQ(buf.RawSeek(2, SEEK_CUR), -1);
    EXPECT_EQ(buf.RawSeek(0, SEEK_CUR), -1);
    EXPECT_EQ(buf.RawTell(), 4);
    EXPECT_EQ(buf.RawSeek(1, SEEK_END), -1);
    EXPECT_EQ(buf.RawSeek(-1, SEEK_END), -1);
    EXPECT_EQ(buf.RawTell(), 4);
    EXPECT_EQ(buf.RawSeek(-1, SEEK_SET), -1);
    EXPECT_EQ(buf.RawTell(), 4);
    char two[2];
    EXPECT_EQ(buf.RawRead(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "45");
    // A seek to the end answers the new position, which here is the file's length.
    EXPECT_EQ(buf.RawSeek(0, SEEK_END), 16);
    EXPECT_EQ(buf.RawRead(two, 2), 0);
}

/* One script of positioning and transfers, run on the buffer and on
** std::fstream over copies of one file: the same answers and the same bytes. */
template <class S> std::string script(S &s)
{
    std::string log;
    auto note = [&](auto v) { log += std::to_string((long long)v) + " "; };
    // Logs only the bytes that arrived, with a bar after them so that short reads stand out. The
    // clear is needed because a short read sets the fail bit, which would make the following calls
    // do nothing.
    auto take = [&](int n) {
        std::string t(n, '\0');
        s.read(t.data(), n);
        log += t.substr(0, (size_t)s.gcount()) + "|";
        s.clear();
    };
    // On "0123456789abcdef" the log begins "567|8 6789|def|16 4 01XY45|cdefEND|". A seek stands
    // between reading and writing each time, as update streams require.
    s.seekg(5);
    take(3);
    note(s.tellg());
    s.seekg(-2, std::ios::cur);
    take(4);
    s.seekg(-3, std::ios::end);
    take(10);
    s.seekg(0, std::ios::end);
    note(s.tellg());
    s.seekp(2);
    s << "XY";
    note(s.tellp());
    s.seekg(0);
    take(6);
    s.seekp(0, std::ios::end);
    s << "END";
    s.seekg(12);
    take(100);
    // Seeks to before the start of the file, which has to fail; the position reported after that
    // is compared as well.
    s.seekg(-100, std::ios::cur);
    note(s.fail());
    s.clear();
    note(s.tellg());
    return log;
}

TEST(PfaFileBuf, PositioningMatchesFstream)
{
    VyrTestDir dir;
    const std::string ours = dir / "ours", theirs = dir / "theirs";
    ASSERT_TRUE(VyrTestDir::write(ours, "0123456789abcdef"));
    ASSERT_TRUE(VyrTestDir::write(theirs, "0123456789abcdef"));
    std::string expected;
    {
        std::fstream ref(theirs, std::ios::in | std::ios::out | std::ios::binary);
        expected = script(ref);
    }
    {
        Opened o(ours, QMO_OPEN_IN | QMO_OPEN_OUT);
        std::iostream s(&o.buf);
        EXPECT_EQ(script(s), expected);
    }
    EXPECT_EQ(VyrTestDir::read(ours), VyrTestDir::read(theirs));
    EXPECT_EQ(VyrTestDir::read(ours), "01XY456789abcdefEND");
}

TEST(PfaFileBuf, AppendWritesAtTheEndWhereverTheStreamStands)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "f", "abc"));
    {
        Opened o(dir / "f", QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_APP);
        std::iostream s(&o.buf);
        s.seekg(1);
        EXPECT_EQ(s.get(), 'b');
        // The stream stands after the 'b', yet the text goes behind the 'c'. No seek comes between
        // the get and this write, so the buffer has to turn from reading to writing by itself.
        s << "XY";
        s.seekg(0);
        EXPECT_EQ(readAll(s), "abcXY");
    }
    EXPECT_EQ(VyrTestDir::read(dir / "f"), "abcXY");
    /* At-end starts at the end. */
    Opened o(dir / "f", QMO_OPEN_IN | QMO_OPEN_ATE);
    std::istream s(&o.buf);
    // 5 is the length of "abcXY".
    EXPECT_EQ(s.tellg(), 5);
}

/* A flush reaches the file while it is open; the destructor closes the
** record, so what was written is in the file without a close. */
TEST(PfaFileBuf, FlushAndDestructionStoreTheBytes)
{
    VyrTestDir dir;
    const std::string path = dir / "f";
    {
        Opened o(path, QMO_OPEN_OUT);
        std::ostream out(&o.buf);
        out << "hello";
        EXPECT_TRUE(out.flush());
        EXPECT_EQ(VyrTestDir::read(path), "hello");
        out << ", world" << std::endl;
        EXPECT_EQ(VyrTestDir::read(path), "hello, world\n");
        // Neither flushed nor closed here, so only the destructor at the end of the block can
        // store it.
        out << "tail";
    }
    EXPECT_EQ(VyrTestDir::read(path), "hello, world\ntail");
}

TEST(PfaFileBuf, CloseTwiceAndReopen)
{
    VyrTestDir dir;
    ctPfaFileBuf buf;
    // Closing with nothing open counts as success, both here and after the real close further
    // down.
    EXPECT_TRUE(buf.RawClose()); /* nothing open */
    EXPECT_TRUE(buf.Close());
    ASSERT_TRUE(buf.OpenFile((dir / "a").c_str(), QMO_OPEN_OUT));
    std::ostream(&buf) << "first";
    /* Opening again closes the first record. */
    ASSERT_TRUE(buf.OpenFile((dir / "b").c_str(), QMO_OPEN_OUT));
    // Read while the second file is open, so the first one's bytes must have been stored by the
    // reopening itself.
    EXPECT_EQ(VyrTestDir::read(dir / "a"), "first");
    std::ostream(&buf) << "second";
    EXPECT_TRUE(buf.Close());
    EXPECT_EQ(buf.GetRecord(), nullptr);
    EXPECT_TRUE(buf.Close());
    EXPECT_TRUE(buf.RawClose());
    EXPECT_EQ(VyrTestDir::read(dir / "b"), "second");
    /* Closed, the stream reads and writes nothing. */
    std::iostream s(&buf);
    EXPECT_EQ(s.get(), EOF);
    EXPECT_FALSE(s << "x" << std::flush);
}

} // namespace
