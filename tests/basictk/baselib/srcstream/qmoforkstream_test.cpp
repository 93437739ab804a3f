/*
** Fork streams, the ring of the output check and checked file streams.
*/
#include "basictk/baselib/srcstream/qmoforkstream.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* Takes at most perCall bytes of each write and room bytes in all. */
class LimitedBuf : public std::stringbuf {
public:
    LimitedBuf(std::streamsize perCall, std::streamsize room) : perCall_(perCall), room_(room) {}

protected:
    // Returns fewer than n bytes when a limit bites. With 32 per call and room for 100, large
    // writes take 32, 32, 32 and 4 bytes, then 0 for good.
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        std::streamsize take = std::min(std::min(n, perCall_), room_);
        room_ -= take;
        return take > 0 ? std::stringbuf::xsputn(s, take) : 0;
    }

private:
    std::streamsize perCall_, room_;
};

/* A plain stream over any standard buffer. */
class BufStream : public qmoIOStream {
public:
    explicit BufStream(std::streambuf *b) { Attach(b, qmoBinarySerializer::GetInstance()); }
    // Closing here, not in the base destructor, lets the virtual DoClose below still be reached.
    ~BufStream() override { Close(); }
    // The buffer belongs to the test, so there is nothing to release.
    bool DoClose() override { return true; }
};

// Steps of 7 through 26 letters make neighbours differ and repeat only after 26 bytes; the seed
// shifts the start. Seed 1 begins "bip".
std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)('a' + (i * 7 + seed) % 26);
    return s;
}

TEST(QmoForkStreams, ARefusingCopyIsMarkedOnceAndTheMainFlowGoesOn)
{
    std::stringbuf mainBuf;
    LimitedBuf copyBuf(32, 1 << 20);
    BufStream main(&mainBuf), copy(&copyBuf);
    std::string data = pattern(10000, 1);
    {
        qmoForkOStream fork(main, copy);
        for (size_t i = 0; i < data.size(); i += 1000) {
            fork.Write(data.data() + i, 1000);
            // Pushes each piece through on its own, so the copy fails on the first and nine more
            // follow the failure.
            fork.Flush();
        }
        EXPECT_TRUE(fork.GetForkBuffer().IsFailed());
        EXPECT_TRUE(fork.Close());
    }
    EXPECT_EQ(mainBuf.str(), data);
    // The first 32 bytes were taken, the short count ended the copy, and the mark was added once.
    // The mark has 22 characters, so it passes the limit per call whole.
    EXPECT_EQ(copyBuf.str(), data.substr(0, 32) + "Writing error happened");

    LimitedBuf roomy(1 << 20, 1 << 20);
    BufStream copy2(&roomy);
    qmoForkOStream ok(main, copy2);
    ok.Write("more", 4);
    ok.Close();
    EXPECT_FALSE(ok.GetForkBuffer().IsFailed());
    EXPECT_EQ(roomy.str(), "more");
}

TEST(QmoForkStreams, InputForkRetriesPartialCopies)
{
    std::string data = pattern(9000, 2);
    std::stringbuf source(data);
    LimitedBuf slow(32, 1 << 20);
    BufStream in(&source), copy(&slow);
    qmoForkIStream fork(in, copy);
    std::string got(data.size(), '\0');
    EXPECT_EQ(fork.Read(got.data(), (unsigned)got.size()), data.size());
    EXPECT_EQ(got, data);
    // Unlike the output fork, a short count is not a failure here: 9000 bytes at 32 a call need at
    // least 282 calls.
    EXPECT_EQ(slow.str(), data) << "the rest of each partial copy was given again";
    EXPECT_FALSE(fork.GetForkBuffer().IsFailed());

    std::stringbuf source2(data);
    LimitedBuf full(32, 100);
    BufStream in2(&source2), copy2(&full);
    qmoForkIStream failing(in2, copy2);
    // The reader gets all its bytes although the copy stopped at 100.
    EXPECT_EQ(failing.Read(got.data(), (unsigned)got.size()), data.size());
    EXPECT_EQ(got, data);
    EXPECT_TRUE(failing.GetForkBuffer().IsFailed());
    EXPECT_EQ(full.str(), data.substr(0, 100)) << "a copy that takes nothing more ends the retries";
}

TEST(QmoOutputCheck, TheRingKeepsTheLastBytes)
{
    // Start is the index of the oldest byte kept. After 100 and 50 bytes a ring of 128 has wrapped
    // to 150 - 128 = 22; five writes of 5 into 16 give 25 - 16 = 9. A ring size of 0 gives 128
    // bytes, and a single write larger than the ring leaves the start at 0.
    struct Case {
        int ring;
        std::vector<int> writes;
        int count, start;
    } cases[] = {
        {128, {100, 50}, 128, 22}, {128, {100}, 100, 0},         {0, {300}, 128, 0},
        {-5, {10, 10}, 20, 0},     {16, {5, 5, 5, 5, 5}, 16, 9},
    };
    for (const Case &c : cases) {
        qmoMemoryControlOStreamBuf ring(c.ring);
        std::string all;
        // A new seed for each part makes bytes from different writes distinguishable.
        int seed = 0;
        for (int n : c.writes) {
            std::string part = pattern((size_t)n, seed++);
            all += part;
            ring.sputn(part.data(), n);
            ring.pubsync();
        }
        EXPECT_EQ(ring.GetCount(), c.count);
        EXPECT_EQ(ring.GetStart(), c.start);
        std::string tail = all.substr(all.size() - (size_t)c.count);
        EXPECT_TRUE(ring.Compare(tail.data()));
        // Changes the oldest byte kept, so the comparison must reach back to the start of the
        // ring.
        tail[0] ^= 1;
        EXPECT_FALSE(ring.Compare(tail.data()));
    }
}

class CheckedFile : public ::testing::Test {
protected:
    // Must stay before path, whose initializer uses it.
    VyrTestDir dir;
    std::string path = dir / "out.bin";
};

TEST_F(CheckedFile, TheCloseComparesTheTail)
{
    std::string data = pattern(300, 3);
    qmoFileStream f;
    // The check is requested before the open, which then arms it; the close disarms it again.
    f.EnableWriteCheck(0);
    ASSERT_TRUE(f.OpenForWrite(path.c_str(), qmoBinarySerializer::GetInstance()));
    ASSERT_TRUE(f.GetWriteCheck()->IsEnabled());
    f.Write(data.data(), 300);
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(VyrTestDir::read(path), data);
    EXPECT_FALSE(f.GetWriteCheck()->IsEnabled());

    /* Text mode: the file holds CR LF, the ring LF; the check reads back. */
    std::string text = "line one\nline two\n" + pattern(200, 4) + "\n";
    ASSERT_TRUE(f.OpenForWrite(path.c_str()));
    f << text.c_str();
    EXPECT_TRUE(f.Close());
}

TEST_F(CheckedFile, AFileChangedBehindTheStreamFailsTheClose)
{
    qmoFileStream f;
    f.EnableWriteCheck(64);
    ASSERT_TRUE(f.OpenForWrite(path.c_str(), qmoBinarySerializer::GetInstance()));
    std::string data = pattern(500, 5);
    f.Write(data.data(), 500);
    // Puts the bytes into the file before the outside change; if they were still buffered, the
    // close could write over the '#'.
    f.Flush();
    FILE *other = fopen(path.c_str(), "r+b");
    ASSERT_TRUE(other);
    // The last byte lies within the 64 that are compared, and the pattern has only letters, so '#'
    // is certain to differ.
    fseek(other, -1, SEEK_END);
    fputc('#', other);
    fclose(other);
    EXPECT_FALSE(f.Close());
}

TEST_F(CheckedFile, ASeekEndsTheCheckWithNothingLost)
{
    qmoFileStream f;
    f.EnableWriteCheck(32);
    ASSERT_TRUE(f.OpenForWrite(path.c_str(), qmoBinarySerializer::GetInstance()));
    f.Write("0123456789", 10);
    // The ring holds the last bytes written, which are the file's tail only while writing is
    // sequential, so a seek disarms the check.
    f.SeekPos(2);
    EXPECT_FALSE(f.GetWriteCheck()->IsEnabled());
    f.Write("ab", 2);
    FILE *other = fopen(path.c_str(), "r+b");
    ASSERT_TRUE(other);
    fputc('#', other);
    fclose(other);
    EXPECT_TRUE(f.Close()) << "no check any more";
    // The '#' survives at offset 0, so the close did not write the first bytes again, and "ab"
    // replaced "23". An armed ring of 32 would have covered the whole file and failed the close.
    EXPECT_EQ(VyrTestDir::read(path), "#1ab456789");

    qmoFileStream reader;
    reader.EnableWriteCheck(16);
    ASSERT_TRUE(reader.OpenForRead(path.c_str()));
    EXPECT_FALSE(reader.GetWriteCheck()->IsEnabled()) << "only writing opens are checked";
    reader.Close();
}

} // namespace
