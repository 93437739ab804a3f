/*
** The toolkit streams over a standard buffer: state bits from serializer
** statuses, attach and close, manipulators, copying, qmoStreamCopy.
*/
#include <gtest/gtest.h>

#include <sstream>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "tests/basictk/baselib/srcstream/qmostream_testutil.h"

namespace {

/* A buffer that takes at most a limit of bytes and whose sync fails on
** request. */
class LimitedBuf : public std::streambuf {
public:
    explicit LimitedBuf(std::streamsize limit) : m_left(limit) {}
    bool failSync = false;
    const std::string &str() const { return m_data; }

protected:
    // Takes only what the budget allows and returns that shorter count. With 3 left, a write of
    // "abcdef" stores "abc" and returns 3, which the caller must treat as a failed write.
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        std::streamsize k = std::min(n, m_left);
        m_left -= k;
        m_data.append(s, (size_t)k);
        return k;
    }
    int overflow(int c) override
    {
        // EOF is turned away before the append, as otherwise it would land in the data as a byte.
        if (c == EOF || m_left <= 0)
            return EOF;
        m_left--;
        m_data += (char)c;
        return c;
    }
    int sync() override { return failSync ? -1 : 0; }

private:
    // The budget is shared by xsputn and overflow, so single characters and blocks draw on the
    // same limit.
    std::streamsize m_left;
    std::string m_data;
};

std::string lastAbort;
int recordAbort(const char *message, const char *, int)
{
    // Copies the text, so the tests can still compare it after the hook has returned.
    lastAbort = message;
    return 0;
}

} // namespace

TEST(Stream, StatusesBecomeStateBits)
{
    qmoIOSerializer *text = qmoAsciiSerializer::GetInstance();
    // No digit to parse, so the read must fail and leave v at 5.
    std::stringbuf sb("x");
    BufStream s(&sb, text);
    int32_t v = 5;
    s >> v; /* format error */
    EXPECT_EQ(s.GetState(), QMO_STREAM_FAIL);
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(!s);
    EXPECT_EQ((void *)s, nullptr);

    std::stringbuf empty;
    BufStream e(&empty, text);
    EXPECT_EQ(e.Read(&v, 0), 0u);
    EXPECT_EQ(e.GetState(), 0); /* count 0 leaves the state */
    EXPECT_EQ(e.Read(&v, 4), 0u);
    EXPECT_EQ(e.GetState(), QMO_STREAM_EOF);
    e.Attach(&empty, text); /* an attach with a serializer clears it */
    EXPECT_EQ(e.GetState(), 0);
    EXPECT_NE((void *)e, nullptr);

    LimitedBuf small(3);
    BufStream w(&small, text);
    w << "abcdef";
    EXPECT_EQ(w.GetState(), QMO_STREAM_BAD);
    w << "more"; /* nothing once the state is bad */
    EXPECT_EQ(small.str(), "abc");
}

TEST(Stream, AttachWithoutSerializerKeepsAClosedStreamClosed)
{
    struct Closed : qmoIOStream {
        // The buffer is a local of the test, so there is nothing to release here.
        bool DoClose() override { return true; }
    } s;
    std::stringbuf sb("data");
    s.Attach(&sb, nullptr);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ((void *)s, nullptr);
    EXPECT_TRUE(s.Close()); /* nothing to close */
}

TEST(Stream, WritesStopAtEndOfDataAndEndlFlushes)
{
    LimitedBuf sb(100);
    BufStream s(&sb, qmoAsciiSerializer::GetInstance());
    // The blank is written by hand because the text serializer puts no separator between values:
    // without it the output would be "a422.5".
    s << "a" << (int32_t)42 << ' ' << 2.5 << qmoEndl;
    EXPECT_EQ(sb.str(), "a42 2.5\n");
    // The end bit normally comes from reads. Set by hand, it shows that it holds back writes as
    // well.
    s.SetState(QMO_STREAM_EOF);
    s << qmoString("ignored");
    EXPECT_EQ(sb.str(), "a42 2.5\n");

    LimitedBuf failing(100);
    failing.failSync = true;
    BufStream f(&failing, qmoAsciiSerializer::GetInstance());
    f << qmoFlush;
    EXPECT_EQ(f.GetState(), QMO_STREAM_BAD);
}

TEST(Stream, ReadsValuesAndSkips)
{
    std::stringbuf sb("  7 2.5 z word field,rest");
    BufStream s(&sb, qmoAsciiSerializer::GetInstance());
    int32_t i = 0;
    double d = 0;
    char c = 0;
    qmoString w, f;
    s >> i >> d >> c >> w;
    // The read of w has already consumed the blank after "word", so this one starts at "field" and
    // consumes the comma. "rest" stays unread, so no read meets the end and the state is still 0.
    s.ReadString(f, ',');
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(c, 'z');
    EXPECT_STREQ(w.c_str(), "word");
    EXPECT_STREQ(f.c_str(), "field");
    EXPECT_EQ(s.GetState(), 0);

    std::stringbuf skip("abcdef");
    BufStream k(&skip, qmoBinarySerializer::GetInstance());
    k.Skip(2);
    char two[2];
    EXPECT_EQ(k.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "cd");
}

TEST(Stream, CopyingTheRestOfAnInput)
{
    // The factor 7 is odd, so the pattern runs through all 256 byte values, zero included, before
    // it repeats. A copy that stopped at a zero byte or changed a value would show.
    std::string big(5000, 0);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)(i * 7);
    std::stringbuf src(big), dst, dst2;
    BufStream in(&src, qmoBinarySerializer::GetInstance());
    BufStream out(&dst, qmoBinarySerializer::GetInstance());
    out << in;
    EXPECT_EQ(dst.str(), big);
    EXPECT_EQ(in.GetState(), QMO_STREAM_EOF);
    EXPECT_EQ(out.GetState(), 0);

    std::stringbuf src2(big);
    BufStream in2(&src2, qmoBinarySerializer::GetInstance());
    std::ostringstream std_out;
    in2.CopyTo(std_out);
    EXPECT_EQ(std_out.str(), big);
}

TEST(Stream, StreamCopyCases)
{
    qmoIOSerializer *bin = qmoBinarySerializer::GetInstance();
    struct Case {
        std::string source;
        unsigned maxBytes;
        std::streamsize outLimit;
        int inState;
        QmoErrorT rc;
        // Compared with the 999 that copied starts with, so a row can tell a stored 0 from a count
        // that was left alone.
        unsigned copied; /* 999: not stored */
        size_t written;
    } cases[] = {
        {"0123456789", 100, 1000, 0, E_OK, 10, 10},
        {"0123456789", 0, 1000, 0, E_OK, 0, 0},
        {"0123456789", 4, 1000, 0, E_OK, 4, 4},
        {std::string(20000, 'x'), ~0u, 100000, 0, E_OK, 20000, 20000}, /* across 8 KiB chunks */
        {"0123456789", 100, 1000, QMO_STREAM_FAIL, E_STREAM_CLOSED, 999, 0},
        {"0123456789", 100, 5, 0, E_IO_FAILURE, 0, 5},
    };
    for (const Case &c : cases) {
        std::stringbuf src(c.source);
        LimitedBuf dst(c.outLimit);
        BufStream in(&src, bin), out(&dst, bin);
        // Sets the state before the copy: the row with the fail bit must return E_STREAM_CLOSED
        // without writing a byte or storing a count.
        in.SetState(c.inState);
        unsigned copied = 999;
        EXPECT_EQ(qmoStreamCopy(&out, &in, c.maxBytes, &copied), c.rc) << c.maxBytes;
        // In the last row the output takes 5 of the 10 bytes, yet the count is 0: a chunk that
        // fails part way is not counted, though its first bytes did arrive.
        EXPECT_EQ(copied, c.copied) << c.maxBytes;
        EXPECT_EQ(dst.str().size(), c.written);
    }
    std::stringbuf any;
    BufStream s(&any, bin);
    EXPECT_EQ(qmoStreamCopy(nullptr, &s, 1, nullptr), E_INVALID_ARG);
    EXPECT_EQ(qmoStreamCopy(&s, nullptr, 1, nullptr), E_INVALID_ARG);
}

TEST(Stream, SerializerChangeIsReported)
{
    struct Watch : qmoIOStream {
        qmoIOSerializer *seen = nullptr;
        bool DoClose() override { return true; }
        void OnSerializerChanged(qmoIOSerializer *s) override { seen = s; }
    } w;
    w.SetSerializer(qmoXDRSerializer::GetInstance());
    EXPECT_EQ(w.seen, qmoXDRSerializer::GetInstance());
    EXPECT_EQ(w.GetSerializer(), qmoXDRSerializer::GetInstance());
}

TEST(Stream, UnimplementedInputOperationsStop)
{
    std::stringbuf sb;
    BufStream s(&sb, qmoAsciiSerializer::GetInstance());
    qmoSetAbortHook(recordAbort);
    s.Ignore();
    // Keeps the first message, since the next call overwrites lastAbort.
    std::string ignore = lastAbort;
    s.WouldDataLost();
    // Takes the hook out again so that later tests do not run with it.
    qmoSetAbortHook(nullptr);
    EXPECT_EQ(ignore, "qmoIStream::Ignore () is not implemented");
    EXPECT_EQ(lastAbort, "qmoIStream::WouldDataLost () is not implemented");
}
