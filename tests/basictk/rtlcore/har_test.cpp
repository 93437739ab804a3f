/*
** Chunked arrays: the top and chunk layout, access across chunk boundaries,
** moves across chunks, and a random run against std::vector. Elements of
** 40,000 bytes give chunks of 51, so a few hundred elements cross several
** boundaries; each element carries its tag at both ends.
*/
#include "basictk/rtlcore/har.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "tests/basictk/rtlcore/qmortlcore_testutil.h"

namespace {

const int ES = 40000;
// The division drops the remainder: 51 elements take 2,040,000 bytes and a 52nd would not fit. The
// expected chunk numbers in these tests all follow from this value, so it has to agree with the
// library's own limit.
const int C = 2047984 / ES; /* 51 per chunk */

// Sends the library's messages to standard error, where a death test looks for them. Flushing
// first keeps older text out of the match.
void stdoutToStderr()
{
    fflush(stdout);
    dup2(2, 1);
}

// Tag 0 gives an element of zero bytes only, the same as one the library has zeroed, so the models
// can use 0 for both.
std::vector<char> element(int64_t tag)
{
    std::vector<char> e(ES, (char)tag);
    memcpy(e.data(), &tag, 8);
    memcpy(e.data() + ES - 8, &tag, 8);
    return e;
}

// Lays the elements end to end in one block, the form in which an append takes its source.
std::vector<char> elements(const std::vector<int64_t> &tags)
{
    std::vector<char> all;
    for (int64_t t : tags) {
        std::vector<char> e = element(t);
        all.insert(all.end(), e.begin(), e.end());
    }
    return all;
}

// Returns -999, which no test uses as a tag, when the two ends disagree, as after a move that
// carried only part of an element. The bytes between the ends are not compared.
int64_t tagOf(const char *p)
{
    int64_t head, tail;
    memcpy(&head, p, 8);
    memcpy(&tail, p + ES - 8, 8);
    return head == tail ? head : -999;
}

/* Contents and layout: every chunk but the last full, none but the first empty. */
void expectHar(void *h, const std::vector<int64_t> &model)
{
    // The handle is the top array, whose entries point to the chunks. The count calls take the
    // address of such a pointer, hence the local copy.
    char **top = (char **)h;
    int m = xar_count(&top);
    size_t i = 0;
    for (int k = 0; k < m; k++) {
        int n = xar_count(&top[k]);
        if (k < m - 1) {
            ASSERT_EQ(n, C) << "chunk " << k << " of " << m;
        }
        // Only the first chunk may be empty, the state of a new array.
        if (k > 0) {
            ASSERT_GT(n, 0) << "chunk " << k;
        }
        ASSERT_EQ(xar_header_of(top[k])->element_size, ES);
        for (int j = 0; j < n; j++, i++) {
            // Checked before the model is indexed, since a surplus element would read past its
            // end.
            ASSERT_LT(i, model.size());
            ASSERT_EQ(tagOf(top[k] + (size_t)j * ES), model[i]) << "element " << i;
        }
    }
    // Catches the opposite case, an array that ends too soon.
    ASSERT_EQ(i, model.size());
    ASSERT_EQ(har_total(&h), (int)model.size());
}

class Har : public RtlCoreEachTest {};

TEST_F(Har, TopAndChunkGrowth)
{
    void **h = (void **)har_alloc(4, 10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(xar_count(&h), 1);
    EXPECT_EQ(xar_header_of(h)->element_size, sizeof(void *)) << "chunk pointers at the native size";
    EXPECT_EQ(xar_header_of(h)->growth, 2);
    EXPECT_EQ(xar_count(&h[0]), 0);
    EXPECT_EQ(xar_header_of(h[0])->growth, 10);
    // The values start at 5 so that the -1 expected in both must have been written by the call.
    int chunk = 5, offset = 5;
    EXPECT_EQ(har_access(&h, 0, &chunk, &offset), nullptr) << "the first chunk is empty";
    EXPECT_EQ(chunk, -1);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(har_last(&h), nullptr);
    har_free(&h);
    EXPECT_EQ(h, nullptr);

    // The stored growth can be less than the one asked for and does not rise steadily with it: for
    // 4-byte elements 137 is kept, but 138 becomes 120. Large elements get fewer, so 10 of 65535
    // bytes become 3.
    struct {
        int es, asked, stored;
    } cases[] = {{4, 100000, 120}, {65535, 10, 3}, {4, 137, 137}, {4, 138, 120}, {2000, 100, 98}, {1000, 150, 120}};
    for (auto c : cases) {
        void **g = (void **)har_alloc(c.es, c.asked);
        EXPECT_EQ(xar_header_of(g[0])->growth, c.stored) << c.es << " x " << c.asked;
        har_free(&g);
    }

    // The top array exists but its only chunk pointer is null, so the count and the access must
    // both cope with a missing chunk.
    void **none = (void **)har_alloc(4, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0], nullptr) << "chunk growth 0 leaves no first chunk";
    EXPECT_EQ(har_total(&none), 0);
    EXPECT_EQ(har_access(&none, 0, nullptr, nullptr), nullptr);
    har_free(&none);
}

TEST_F(Har, AccessAcrossChunkBoundaries)
{
    void *h = har_alloc(ES, 7);
    std::vector<int64_t> model;
    // These 112 elements make chunks of 51, 51 and 10.
    for (int i = 0; i < 2 * C + 10; i++)
        model.push_back(1000 + i);
    std::vector<char> all = elements(model);
    EXPECT_EQ(har_append(&h, (int)model.size(), all.data()), 0);
    expectHar(h, model);
    EXPECT_EQ(xar_count(&h), 3);

    // The indexes lie on both sides of each boundary: 50 is the last place of chunk 0, 51 the
    // first of chunk 1, 102 the first of chunk 2. Index 112 is one past the end and gives -1 for
    // both outputs.
    struct {
        int index, chunk, offset;
    } cases[] = {{0, 0, 0},         {C - 1, 0, C - 1},    {C, 1, 0},    {2 * C - 1, 1, C - 1}, {2 * C, 2, 0},
                 {2 * C + 9, 2, 9}, {2 * C + 10, -1, -1}, {-1, -1, -1}, {100000, -1, -1}};
    for (auto c : cases) {
        int chunk = 99, offset = 99;
        char *p = (char *)har_access(&h, c.index, &chunk, &offset);
        EXPECT_EQ(chunk, c.chunk) << c.index;
        EXPECT_EQ(offset, c.offset) << c.index;
        if (c.chunk < 0)
            EXPECT_EQ(p, nullptr);
        else
            EXPECT_EQ(tagOf(p), model[c.index]);
    }
    EXPECT_EQ(tagOf((char *)har_last(&h)), model.back());
    har_free(&h);
}

TEST_F(Har, InsertAndRemoveShiftAcrossChunks)
{
    void *h = har_alloc(ES, 7);
    std::vector<int64_t> model;
    for (int i = 0; i < 2 * C; i++)
        model.push_back(i);
    std::vector<char> all = elements(model);
    har_append(&h, 2 * C, all.data());
    EXPECT_EQ(xar_count(&h), 2) << "two full chunks";

    std::vector<char> e = element(-5);
    // Insertion returns the address of the new element. The total of 103 needs chunks of 51, 51
    // and 1.
    char *at = (char *)har_insert(&h, 3, e.data());
    EXPECT_EQ(tagOf(at), -5);
    model.insert(model.begin() + 3, -5);
    expectHar(h, model);
    EXPECT_EQ(xar_count(&h), 3) << "the last element of each chunk moved into the next";

    e = element(-6);
    // For an insertion an index equal to the total is valid and appends.
    har_insert(&h, (int)model.size(), e.data());
    model.push_back(-6);
    // A null source inserts a zeroed element, here exactly at the start of the second chunk.
    har_insert(&h, C, nullptr);
    model.insert(model.begin() + C, 0);
    expectHar(h, model);

    // Removes 52 elements, 48 to 99: the last three of the first chunk and 49 of the second. The
    // remaining 53 must be packed again as 51 and 2.
    har_remove(&h, C - 3, C + 1);
    model.erase(model.begin() + C - 3, model.begin() + 2 * C - 2);
    expectHar(h, model);
    // Unlike insertion, removal treats an index equal to the total as outside.
    har_remove(&h, (int)model.size(), 3);
    har_remove(&h, -1, 3);
    expectHar(h, model); /* an index outside does nothing */

    // The argument is the number of elements to drop, not the new size: dropping 52 of 53 leaves
    // one, and the emptied chunk goes too.
    har_shrink(&h, (int)model.size() - 1);
    model.resize(1);
    expectHar(h, model);
    EXPECT_EQ(xar_count(&h), 1);
    har_remove(&h, 0, 1); /* a single chunk: the chunk's own removal */
    model.clear();
    expectHar(h, model);
    // Here the argument is the new total. Growing from nothing to 53 adds zeroed elements in two
    // chunks.
    har_resize(&h, C + 2);
    model.assign(C + 2, 0);
    expectHar(h, model);
    har_free(&h);
}

TEST_F(Har, CopiesAndAppendedHars)
{
    void *a = har_alloc(ES, 3);
    std::vector<int64_t> model;
    for (int i = 0; i < C + 5; i++)
        model.push_back(i * 3);
    std::vector<char> all = elements(model);
    har_append(&a, (int)model.size(), all.data());

    void *copy = nullptr;
    // The copy is both returned and stored through the second argument.
    void *made = har_copy(&a, &copy);
    EXPECT_EQ(made, copy);
    expectHar(copy, model);
    EXPECT_EQ(xar_header_of(copy)->growth, 1);
    // The chunks themselves are duplicated, so each array can be freed on its own.
    EXPECT_NE(((char **)copy)[0], ((char **)a)[0]);

    void *b = nullptr;
    har_append_har(&b, &a);
    expectHar(b, model); /* a null destination becomes a copy */
    har_append_har(&b, &copy);
    std::vector<int64_t> doubled(model);
    doubled.insert(doubled.end(), model.begin(), model.end());
    expectHar(b, doubled);
    // The source grows while it is being read, yet only the 112 elements it had at the start may
    // be copied, giving 224.
    har_append_har(&b, &b);
    std::vector<int64_t> self(doubled);
    self.insert(self.end(), doubled.begin(), doubled.end());
    expectHar(b, self); /* appended to itself */

    void *empty = har_alloc(ES, 3);
    har_append_har(&b, &empty);
    expectHar(b, self);
    har_append_har(nullptr, &a);

    har_free(&copy);
    void *none = nullptr;
    // The pointer is given a non-null value first, so the null found afterwards proves that the
    // call wrote it.
    copy = &none;
    EXPECT_EQ(har_copy(&none, &copy), nullptr);
    EXPECT_EQ(copy, nullptr);
    har_free(&a);
    har_free(&b);
    har_free(&empty);
}

TEST_F(Har, AppendOfItsOwnLastChunk)
{
    void *h = har_alloc(ES, 1);
    std::vector<int64_t> model;
    // The 41 elements leave ten free places in the single chunk.
    for (int i = 0; i < C - 10; i++)
        model.push_back(i + 1);
    std::vector<char> all = elements(model);
    har_append(&h, (int)model.size(), all.data());
    /* 30 elements from the middle of the last chunk: 10 fill it, 20 open a
    ** new one, and the chunk moves on the way. */
    char *from = (char *)har_access(&h, 5, nullptr, nullptr);
    ::testing::internal::CaptureStdout();
    har_append(&h, 30, from);
    // Anything printed during the append is kept out of the test log, and the flush makes sure it
    // falls inside the capture.
    qmo_fflush(qmo_get_stdout());
    ::testing::internal::GetCapturedStdout();
    // The expected part is copied out first, because a vector may not be given a range of its own
    // elements to insert.
    std::vector<int64_t> appended(model.begin() + 5, model.begin() + 35);
    model.insert(model.end(), appended.begin(), appended.end());
    expectHar(h, model);
    har_free(&h);
}

TEST_F(Har, RandomOperationsMatchVector)
{
    std::mt19937 rng(777);
    // Gives 0 to n - 1, and 0 when n is not positive, which avoids a remainder by zero.
    auto pick = [&](int n) { return n > 0 ? (int)(rng() % (unsigned)n) : 0; };
    void *h = har_alloc(ES, 1 + pick(20));
    std::vector<int64_t> model;
    // Tags start at 1 and are not issued twice, so a misplaced element cannot pass for another; 0
    // is left for zeroed elements.
    int64_t next = 1;
    for (int step = 0; step < 400; step++) {
        int total = (int)model.size();
        switch (pick(7)) {
        case 0: { /* append, from a buffer or zeroed */
            int n = pick(2 * C);
            std::vector<int64_t> tags;
            for (int i = 0; i < n; i++)
                tags.push_back(next++);
            bool zero = pick(3) == 0;
            std::vector<char> all = elements(tags);
            har_append(&h, n, zero ? nullptr : all.data());
            if (zero)
                tags.assign(n, 0);
            model.insert(model.end(), tags.begin(), tags.end());
            break;
        }
        case 1:
            ASSERT_NE(har_inflate(&h), nullptr);
            model.push_back(0);
            break;
        case 2: { /* insert */
            // The range includes the total itself, so some insertions append.
            int at = pick(total + 1);
            std::vector<char> e = element(next);
            har_insert(&h, at, e.data());
            model.insert(model.begin() + at, next++);
            break;
        }
        case 3: { /* remove */
            if (!total)
                break;
            // The count may be zero and may reach the end exactly: with 10 elements and a start of
            // 7 it is 0 to 3.
            int at = pick(total), n = pick(total - at + 1);
            har_remove(&h, at, n);
            model.erase(model.begin() + at, model.begin() + at + n);
            break;
        }
        case 4: { /* shrink */
            int n = pick(total + 1);
            har_shrink(&h, n);
            model.resize(total - n);
            break;
        }
        case 5: { /* resize */
            int n = pick(3 * C);
            har_resize(&h, n);
            model.resize(n, 0);
            break;
        }
        case 6: { /* insert an element of its own */
            if (!total)
                break;
            // The source pointer leads into the array whose elements the insertion shifts. The
            // inserted value must still be the one held before the call.
            int from = pick(total), at = pick(total + 1);
            har_insert(&h, at, har_access(&h, from, nullptr, nullptr));
            model.insert(model.begin() + at, model[from]);
            break;
        }
        }
        expectHar(h, model);
        // An assertion that fails in the helper leaves only the helper, so the loop has to stop
        // itself and name the step.
        if (HasFatalFailure())
            FAIL() << "step " << step;
        // Keeps memory bounded, as 400 elements already take 16 million bytes. Cutting back to 50
        // returns to a single chunk, so later steps cross the boundaries again.
        if (model.size() > 400) {
            har_resize(&h, 50);
            model.resize(50);
        }
    }
    har_free(&h);
}

TEST(HarDeathTest, MisuseStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The array holds one element, so index 1 would append and index 2 would leave a gap.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            void *h = har_alloc(4, 10);
            int one = 1;
            har_append(&h, 1, &one);
            har_insert(&h, 2, &one);
        },
        "^har_insert:  Wrong index\n");
    // The chunk is empty, so index 0 would normally just give null. The overwritten marker must be
    // noticed before that.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            void **h = (void **)har_alloc(4, 10);
            xar_header_of(h[0])->marker = 0;
            har_access(&h, 0, nullptr, nullptr);
        },
        "^har_access:  invalid har\n");
    // Without a first chunk the call cannot add an element. The message names har_append although
    // the call was har_inflate.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            void *h = har_alloc(4, 0);
            har_inflate(&h);
        },
        "^har_append:  invalid request\n");
    // The second array gets one element, so there is something to append when the sizes 4 and 8
    // are compared.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            void *a = har_alloc(4, 10);
            void *b = har_alloc(8, 10);
            har_inflate(&b);
            har_append_har(&a, &b);
        },
        "^har_append_har:  different object size numbers 4 - 8 !!!\n");
}

} // namespace
