/*
** Counted-array moves, swaps, string duplicates and qmo_puts/qmo_putws.
*/
#include "basictk/rtlcore/arrhelp.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

namespace {

// Death tests match only what the child process writes to standard error, so descriptor 1 is
// pointed there. The flush comes first so that text buffered earlier goes to the old output and
// cannot land ahead of a message matched with ^.
void stdoutToStderr()
{
    fflush(stdout);
    dup2(2, 1);
}

TEST(ArrInsert, CasesAgainstVectorInsert)
{
    // The number of elements is kept apart from the source because a null source has no size of
    // its own.
    struct Case {
        std::vector<int> before;
        int index;
        std::vector<int> src; /* empty with zeroFill: a null source */
        bool zeroFill;
        unsigned n;
    } cases[] = {
        {{1, 2, 3}, 3, {7, 8}, false, 2}, /* at the end: appends */
        {{1, 2, 3}, 0, {7}, false, 1},    /* at the front */
        {{1, 2, 3}, 1, {7, 8, 9}, false, 3},
        {{1, 2, 3}, 2, {}, true, 2},  /* null source: zeroes */
        {{}, 0, {5}, false, 1},       /* into an empty array */
        {{1, 2, 3}, 1, {}, false, 0}, /* nothing */
    };
    for (const Case &c : cases) {
        std::vector<int> storage(c.before);
        // The array gets room for the new elements plus one guard of -1. In the first case that is
        // 3 + 2 + 1 = 6 places, with the guard at index 5. The opened places also hold -1, so a
        // missing zero fill would show.
        storage.resize(c.before.size() + c.n + 1, -1);
        int count = (int)c.before.size();
        void *p = arr_insert(storage.data(), sizeof(int), &count, c.index, c.n, c.zeroFill ? nullptr : c.src.data());
        EXPECT_EQ(p, storage.data() + c.index) << "the first inserted element";
        std::vector<int> expected(c.before);
        if (c.zeroFill)
            expected.insert(expected.begin() + c.index, c.n, 0);
        else
            expected.insert(expected.begin() + c.index, c.src.begin(), c.src.begin() + c.n);
        ASSERT_EQ(count, (int)expected.size());
        EXPECT_EQ(std::vector<int>(storage.begin(), storage.begin() + count), expected);
        EXPECT_EQ(storage[count], -1) << "nothing written beyond the new count";
    }
}

TEST(ArrDelete, CasesAgainstVectorErase)
{
    // In each case index plus n stays within the five elements. The set covers a removal that ends
    // exactly at the last element (3 + 2), one of nothing, and one that empties the array.
    struct Case {
        int index, n;
        bool withDestination;
    } cases[] = {{3, 2, true}, {0, 1, false}, {1, 3, true}, {2, 0, true}, {0, 5, false}};
    for (const Case &c : cases) {
        int storage[5] = {10, 11, 12, 13, 14};
        int out[5] = {-1, -1, -1, -1, -1};
        int count = 5;
        void *p = arr_delete(storage, sizeof(int), &count, c.index, c.n, c.withDestination ? out : nullptr);
        // The result is the place where the elements after the gap now begin, also when nothing
        // was removed or nothing is left.
        EXPECT_EQ(p, storage + c.index);
        std::vector<int> expected{10, 11, 12, 13, 14};
        // Taken before the erase, which would move later elements into this range.
        std::vector<int> removed(expected.begin() + c.index, expected.begin() + c.index + c.n);
        expected.erase(expected.begin() + c.index, expected.begin() + c.index + c.n);
        ASSERT_EQ(count, (int)expected.size());
        EXPECT_EQ(std::vector<int>(storage, storage + count), expected);
        if (c.withDestination)
            EXPECT_EQ(std::vector<int>(out, out + c.n), removed) << "removed elements copied out first";
        else
            EXPECT_EQ(out[0], -1);
    }
}

TEST(ArrHelpDeathTest, WrongCallsAndBadPointersStop)
{
    // In this style the child starts the program again and runs the test from the top, so the
    // array and count are set up afresh there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying calls run in child processes, so the parent still has a count of 4 when it reaches
    // the accepted calls at the end.
    int a[8] = {1, 2, 3, 4};
    int count = 4;
    // With four elements index 4 would append; index 5 would leave a gap.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            arr_insert(a, 4, &count, 5, 1, nullptr);
        },
        "^arr_insert:  wrong call\\.\n");
    // A count of 4294967295 added to 4 wraps to 3 in 32 bits, so a plain check of the sum would
    // let it through.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            arr_insert(a, 4, &count, 0, (unsigned)-1, nullptr);
        },
        "arr_insert:  wrong call\\.");
    // The source lies in the elements that the insertion at 1 has to move, so its contents would
    // change before they were copied.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            arr_insert(a, 4, &count, 1, 2, a + 2);
        },
        "^arr_insert:  bad data pointer\\.\n");
    // 3 + 2 reaches past the four elements.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            arr_delete(a, 4, &count, 3, 2, nullptr);
        },
        "^arr_delete:  wrong call\\.\n");
    // The destination is still inside the counted elements. This message has three blanks after
    // the colon where the one for insertion has two, and the pattern must match them exactly.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            arr_delete(a, 4, &count, 1, 1, a + 3);
        },
        "^arr_delete:   bad data pointer\\.\n");
    /* Sources below the insertion point, destinations beyond the count: fine. */
    EXPECT_EQ(arr_insert(a, 4, &count, 2, 1, a), a + 2);
    EXPECT_EQ(count, 5);
    // The array is now 1, 2, 1, 3, 4. The removed 1 goes to index 6, outside the five counted
    // elements.
    EXPECT_EQ(arr_delete(a, 4, &count, 0, 1, a + 6), a);
    EXPECT_EQ(a[6], 1);
}

TEST(Swaps, AreasAThousandBytesAtATimeAndValues)
{
    // The sizes sit just below, on and above one block of a thousand, and 2500 needs two full
    // blocks and a part.
    for (int size : {0, 1, 999, 1000, 1001, 2500}) {
        std::vector<unsigned char> x(size + 1), y(size + 1);
        std::iota(x.begin(), x.end(), 0);
        // The values wrap at 256, but at each index the two areas differ by 100, so a byte left
        // unswapped, or a guard byte swapped by mistake, is noticed.
        std::iota(y.begin(), y.end(), 100);
        std::vector<unsigned char> x0(x), y0(y);
        // This function returns its second argument, while the typed swaps below return their
        // first.
        EXPECT_EQ(swap_objects(x.data(), y.data(), size), y.data());
        EXPECT_TRUE(std::equal(x.begin(), x.begin() + size, y0.begin())) << size;
        EXPECT_TRUE(std::equal(y.begin(), y.begin() + size, x0.begin())) << size;
        EXPECT_EQ(x[size], x0[size]) << "nothing beyond the size";
        EXPECT_EQ(y[size], y0[size]);
    }
    unsigned char a = 1, b = 2;
    swap_objects(&a, &b, -4);
    EXPECT_EQ(a, 1) << "a negative size swaps nothing";

    double d1 = 1.5, d2 = -2.25;
    EXPECT_EQ(swap_doubles(&d1, &d2), &d1);
    EXPECT_EQ(d1, -2.25);
    EXPECT_EQ(d2, 1.5);
    int i1 = 7, i2 = -9;
    EXPECT_EQ(swap_ints(&i1, &i2), &i1);
    EXPECT_EQ(i1, -9);
    EXPECT_EQ(i2, 7);
    void *p1 = &i1, *p2 = &d1;
    EXPECT_EQ(swap_pointers(&p1, &p2), &p1);
    EXPECT_EQ(p1, (void *)&d1);
    EXPECT_EQ(p2, (void *)&i1);
}

TEST(StrDup, CopiesIntoStringMemory)
{
    // The literal is split because e is a hex digit. The text has 7 bytes, so the block must hold
    // at least 8.
    const char *narrow = "Gr\xc3\xbc\xc3\x9f"
                         "e";
    char *n = qmo_strdup(narrow);
    ASSERT_NE(n, nullptr);
    EXPECT_NE(n, narrow);
    EXPECT_STREQ(n, narrow);
    EXPECT_GE(getmem_area_size(n), strlen(narrow) + 1) << "a block of the memory managers";
    qmoStrFree(n);

    const char16_t *wide = u"\u00e9t\u00e9 \U0001F600";
    char16_t *w = qmo_wcsdup(wide);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), std::u16string(wide));
    qmoStrFree(w);

    // An empty string still gets a block of its own to release; only null gives null.
    char *e = qmo_strdup("");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0], '\0');
    qmoStrFree(e);
    EXPECT_EQ(qmo_strdup(nullptr), nullptr);
    EXPECT_EQ(qmo_wcsdup(nullptr), nullptr);
}

/* The standard output's stream record is the one the lines go through. */
class Puts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qmoRtlCoreSetup(), E_OK); }
    // The dispatch table is filled again before the cleanup because the test puts its own
    // functions into a stream record.
    void TearDown() override
    {
        qmoDispatchFill();
        qmoRtlCoreCleanup();
    }
};

// The value -7 differs from the usual -1 for failure, so the test can tell that the result itself
// is passed on.
int failingFputs(const char *, FILE *, qmoStreamOps *) { return -7; }

int putcCalls;
int countingFputc(int c, FILE *, qmoStreamOps *)
{
    putcCalls++;
    return c;
}

TEST_F(Puts, LineThroughTheStandardOutputRecord)
{
    ::testing::internal::CaptureStdout();
    // The plain write is measured first on the same stream, so the line result can be checked
    // without fixing what a write returns.
    int reference = qmo_fputs("abc", qmo_get_stdout());
    int line = qmo_puts("abc");
    int emptyReference = qmo_fputs("", qmo_get_stdout());
    int empty = qmo_puts("");
    // The flush must come before the capture is read, or buffered text would be missing from it.
    qmo_fflush(qmo_get_stdout());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "abcabc\n\n");
    ASSERT_GE(reference, 0);
    EXPECT_EQ(line, reference + 1) << "the string write's result plus 1";
    EXPECT_EQ(empty, emptyReference + 1) << "an empty string is a lone newline";

    ::testing::internal::CaptureStdout();
    const char16_t *wide = u"\u00e9t\u00e9";
    int wideReference = qmo_fputws(wide, qmo_get_stdout());
    int wideLine = qmo_putws(wide);
    qmo_fflush(qmo_get_stdout());
    std::string out = ::testing::internal::GetCapturedStdout();
    // The text is written twice and followed by one newline, so the length is 2k + 1 and integer
    // division gives k. This avoids assuming how many bytes the wide text takes on output.
    ASSERT_EQ(out.size() % 2, 1u);
    EXPECT_EQ(out, out.substr(0, out.size() / 2) + out.substr(0, out.size() / 2) + "\n");
    EXPECT_EQ(wideLine, wideReference) << "the wide write's result, unchanged";

    qmoStreamOps *rec = qmoStreamOpsFor(qmo_fileno(qmo_get_stdout()));
    rec->fputs = failingFputs;
    rec->fputc = countingFputc;
    putcCalls = 0;
    EXPECT_EQ(qmo_puts("abc"), -7) << "a failed write is returned as is";
    EXPECT_EQ(putcCalls, 0) << "and no newline follows";
}

} // namespace
