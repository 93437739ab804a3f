#include "basictk/rtlcore/srcwrappers/qmochrxbuf.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

/* Memory that records what the buffer asks for, keeps the blocks it has
** handed out, and fails the request with a chosen index. */
struct RecMem {
    struct Op {
        char kind; /* 'a' alloc, 'r' realloc, 'f' free */
        size_t bytes;
        void *block;
    };
    static std::vector<Op> log;
    static std::set<void *> live;
    static int requests, failAt;

    static void reset(int fail = -1)
    {
        log.clear();
        live.clear();
        requests = 0;
        failAt = fail;
    }
    static bool fails() { return requests++ == failAt; }
    static void *Alloc(size_t bytes)
    {
        if (fails())
            return nullptr;
        void *p = malloc(bytes);
        live.insert(p);
        log.push_back({'a', bytes, p});
        return p;
    }
    static void *ReAlloc(void *block, size_t bytes)
    {
        if (fails())
            return nullptr;
        void *p = realloc(block, bytes);
        live.erase(block);
        live.insert(p);
        log.push_back({'r', bytes, p});
        return p;
    }
    static void Free(void *block)
    {
        EXPECT_EQ(live.erase(block), 1u) << "freed a block not handed out";
        log.push_back({'f', 0, block});
        free(block);
    }
};
std::vector<RecMem::Op> RecMem::log;
std::set<void *> RecMem::live;
int RecMem::requests, RecMem::failAt;

/* A writer as the converters are: its own position and chunk end, Grow only
** when the chunk is full and another unit is to be written. */
template <class U> struct Writer {
    qmoChrXBuf<U, RecMem> b;
    U *pos, *end;
    size_t written = 0;

    Writer()
    {
        b.Init();
        pos = b.inlineChunk;
        end = pos + b.capacity;
    }
    static U unitAt(size_t i, unsigned salt = 0) { return (U)(1 + (i * 7 + salt) % 250); }
    bool write(size_t n, unsigned salt = 0)
    {
        for (size_t i = 0; i < n; i++) {
            if (pos == end) {
                U *c = b.Grow();
                if (!c)
                    return false;
                pos = c;
                end = c + b.capacity;
            }
            *pos++ = unitAt(written++, salt);
        }
        return true;
    }
    U *finish(int *len, bool *failed) { return b.Finish(len, pos, end, failed); }
};

/* Finishes, releases and checks that only the result is left; frees it. */
template <class U> std::vector<U> finishAll(Writer<U> &w, int *len, bool *failed)
{
    U *r = w.finish(len, failed);
    w.b.Release();
    std::vector<U> text;
    if (r) {
        EXPECT_EQ(r[*len], 0) << "NUL-terminated";
        text.assign(r, r + *len);
        EXPECT_EQ(RecMem::live, std::set<void *>{r}) << "only the result stays";
        RecMem::Free(r);
    } else {
        EXPECT_TRUE(RecMem::live.empty());
    }
    return text;
}

template <class U> class ChrXBufWidth : public ::testing::Test {
};
typedef ::testing::Types<char, char16_t, char32_t> Widths;
TYPED_TEST_SUITE(ChrXBufWidth, Widths);

TYPED_TEST(ChrXBufWidth, JoinsEveryLengthAcrossChunksIntoOneBlock)
{
    typedef TypeParam U;
    for (size_t n : {0, 1, 511, 512, 513, 600, 1023, 1535, 1536, 1537, 3583, 3584, 3585, 20000}) {
        RecMem::reset();
        Writer<U> w;
        ASSERT_TRUE(w.write(n));
        int len = -1;
        bool failed = true;
        std::vector<U> text = finishAll(w, &len, &failed);
        EXPECT_FALSE(failed) << n;
        ASSERT_EQ(len, (int)n);
        for (size_t i = 0; i < n; i++)
            ASSERT_EQ(text[i], Writer<U>::unitAt(i)) << "unit " << i << " of " << n;
    }
}

/* The allocations the edge cases describe, in units of 16 bits. */
TEST(ChrXBuf, AllocationsOfTheTypicalLengths)
{
    struct Step {
        char kind;
        size_t units;
    };
    struct Case {
        size_t n;
        std::vector<Step> steps;
    } cases[] = {
        {511, {{'a', 512}}},                          /* the result only */
        {512, {{'a', 513}}},                          /* the inline chunk full, no Grow */
        {600, {{'a', 1024}, {'r', 601}}},             /* the chunk shrunk into the result */
        {1536, {{'a', 1024}, {'a', 1537}, {'f', 0}}}, /* a new block, the full chunk freed */
    };
    for (const Case &c : cases) {
        RecMem::reset();
        Writer<char16_t> w;
        ASSERT_TRUE(w.write(c.n));
        int len;
        bool failed;
        char16_t *r = w.finish(&len, &failed);
        w.b.Release();
        ASSERT_EQ(RecMem::log.size(), c.steps.size()) << c.n;
        for (size_t i = 0; i < c.steps.size(); i++) {
            EXPECT_EQ(RecMem::log[i].kind, c.steps[i].kind) << c.n << " step " << i;
            EXPECT_EQ(RecMem::log[i].bytes, c.steps[i].units * 2) << c.n << " step " << i;
        }
        EXPECT_EQ(r, RecMem::log.back().kind == 'f' ? RecMem::log[1].block : RecMem::log.back().block);
        RecMem::Free(r);
    }
}

TEST(ChrXBuf, RewindTakesBackTheTextAndKeepsTheChunksForReuse)
{
    /* Back into the inline chunk, then a short text: the kept first chunk
    ** becomes the result and the second is released. */
    RecMem::reset();
    {
        Writer<char16_t> w;
        w.write(300);
        auto mark = w.b.Save(w.pos, w.end);
        size_t at = w.written;
        w.write(2000, 1);
        w.b.Rewind(mark, &w.pos, &w.end);
        w.written = at;
        w.write(100, 2);
        size_t allocsBefore = RecMem::log.size();
        int len;
        bool failed;
        char16_t *r = w.finish(&len, &failed);
        ASSERT_FALSE(failed);
        ASSERT_EQ(RecMem::log.size(), allocsBefore + 1);
        EXPECT_EQ(RecMem::log.back().kind, 'r') << "the kept chunk is reused, nothing new";
        EXPECT_EQ(RecMem::log.back().bytes, 401u * 2);
        w.b.Release();
        ASSERT_EQ(len, 400);
        for (int i = 0; i < 300; i++)
            ASSERT_EQ(r[i], Writer<char16_t>::unitAt(i));
        for (int i = 300; i < 400; i++)
            ASSERT_EQ(r[i], Writer<char16_t>::unitAt(i, 2));
        EXPECT_EQ(RecMem::live, std::set<void *>{r});
        RecMem::Free(r);
    }

    /* Rewound and written past the kept chunks: Grow hands them out again. */
    for (size_t after : {10, 1000, 2200, 3000, 9000}) {
        RecMem::reset();
        Writer<char16_t> w;
        w.write(700);
        auto mark = w.b.Save(w.pos, w.end);
        w.write(5000, 1);
        size_t chunks = RecMem::log.size();
        w.b.Rewind(mark, &w.pos, &w.end);
        w.written = 700;
        w.write(after, 2);
        if (700 + after <= 512 + 1024 + 2048 + 4096) {
            EXPECT_EQ(RecMem::log.size(), chunks) << "no new chunk while kept ones remain";
        }
        int len;
        bool failed;
        std::vector<char16_t> text = finishAll(w, &len, &failed);
        ASSERT_FALSE(failed);
        ASSERT_EQ(len, (int)(700 + after));
        for (size_t i = 0; i < 700; i++)
            ASSERT_EQ(text[i], Writer<char16_t>::unitAt(i)) << after;
        for (size_t i = 700; i < 700 + after; i++)
            ASSERT_EQ(text[i], Writer<char16_t>::unitAt(i, 2)) << after;
    }
}

TEST(ChrXBuf, AFailedAllocationEndsInAnEmptyStringAndNothingLeaks)
{
    /* Request 1 is the second chunk; later Grows keep failing. */
    RecMem::reset(1);
    {
        Writer<char16_t> w;
        EXPECT_FALSE(w.write(2000));
        EXPECT_EQ(w.written, 1536u);
        EXPECT_EQ(w.b.Grow(), nullptr) << "a failed buffer stays failed";
        int len = -1;
        bool failed = false;
        std::vector<char16_t> text = finishAll(w, &len, &failed);
        EXPECT_TRUE(failed);
        EXPECT_EQ(len, 0);
        EXPECT_TRUE(text.empty());
    }

    /* Each of Finish's own allocations failing: the result block in the
    ** inline case, the shrink of the current chunk, the reuse of a kept one. */
    struct Case {
        size_t n;
        bool rewind;
        int failAt;
    } cases[] = {{100, false, 0}, {1536, false, 1}, {600, false, 1}, {100, true, 2}};
    for (const Case &c : cases) {
        RecMem::reset(c.failAt);
        Writer<char16_t> w;
        if (c.rewind) {
            auto mark = w.b.Save(w.pos, w.end);
            w.write(2000);
            w.b.Rewind(mark, &w.pos, &w.end);
            w.written = 0;
        }
        ASSERT_TRUE(w.write(c.n));
        int len = -1;
        bool failed = false;
        std::vector<char16_t> text = finishAll(w, &len, &failed);
        EXPECT_TRUE(failed) << c.n;
        EXPECT_EQ(len, 0);
        EXPECT_TRUE(text.empty());
    }

    /* Not even the empty string: null. */
    struct Never {
        static void *Alloc(size_t) { return nullptr; }
        static void *ReAlloc(void *, size_t) { return nullptr; }
        static void Free(void *) {}
    };
    qmoChrXBuf<char, Never> b;
    b.Init();
    int len = -1;
    bool failed = false;
    EXPECT_EQ(b.Finish(&len, b.inlineChunk + 10, b.inlineChunk + 512, &failed), nullptr);
    EXPECT_TRUE(failed);
    EXPECT_EQ(len, 0);
    b.Release();
}

/* The table holds the inline chunk and 14 more: 16,776,704 units. One more
** unit fails cleanly instead of running past the table. */
TEST(ChrXBuf, TheLastChunkFillsAndOneUnitMoreFails)
{
    const size_t limit = 16776704;
    RecMem::reset();
    {
        Writer<char> w;
        ASSERT_TRUE(w.write(limit));
        size_t chunks = 0;
        for (const RecMem::Op &op : RecMem::log)
            chunks += op.kind == 'a';
        EXPECT_EQ(chunks, 14u);
        EXPECT_EQ(w.b.capacity, 8388608);
        int len;
        bool failed;
        char *r = w.finish(&len, &failed);
        w.b.Release();
        ASSERT_FALSE(failed);
        ASSERT_EQ(len, (int)limit);
        for (size_t i : {(size_t)0, (size_t)511, (size_t)512, limit - 8388608, limit - 8388609, limit - 1})
            EXPECT_EQ(r[i], Writer<char>::unitAt(i)) << i;
        EXPECT_EQ(r[limit], 0);
        RecMem::Free(r);
        EXPECT_TRUE(RecMem::live.empty());
    }
    RecMem::reset();
    {
        Writer<char> w;
        EXPECT_FALSE(w.write(limit + 1));
        EXPECT_EQ(w.written, limit);
        EXPECT_EQ(w.b.Grow(), nullptr);
        int len = -1;
        bool failed = false;
        std::vector<char> text = finishAll(w, &len, &failed);
        EXPECT_TRUE(failed);
        EXPECT_EQ(len, 0);
        EXPECT_TRUE(text.empty());
    }
}

TEST(ChrXBuf, UnitHelpers)
{
    typedef qmoChrXBuf<char16_t> B;
    char16_t *e = B::AllocEmpty();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0], 0);
    qmoStrFree(e);
    char16_t buf[4] = {u'a', u'b', u'c', u'd'};
    B::PutNul(buf, 4, 4);
    EXPECT_EQ(buf[3], u'd') << "index at the capacity: nothing written";
    B::PutNul(buf, 2, 4);
    EXPECT_EQ(buf[2], 0);
    B::MoveUnits(buf + 1, buf, 2);
    EXPECT_EQ(buf[1], u'a');
    EXPECT_EQ(buf[2], u'b');
    EXPECT_EQ(B::Distance(buf, buf + 3), 3);
}

} // namespace
