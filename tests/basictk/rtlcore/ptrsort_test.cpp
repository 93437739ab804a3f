/*
** Pointer sorting against std::sort: sorted output, a permutation of the
** input, small ranges by insertion sort (hence stable), subranges at every
** small size, and no reach outside the range whatever the comparison
** answers.
*/
#include "basictk/rtlcore/ptrsort.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Adds one to the int behind data for each call, which is how the tests count comparisons; a null
// data skips the count, so the same function also serves the sorts that pass no data.
int byValue(void *a, void *b, void *data)
{
    if (data)
        ++*(int *)data;
    int x = *(int *)a, y = *(int *)b;
    // The difference of two tests gives -1, 0 or 1 without overflow; x - y would overflow for
    // INT_MIN against 1.
    return (x > y) - (x < y);
}

// Only "random" and "few" draw from rng, so adding or reordering kinds changes the values later
// cases get. A kind that matches no name falls into the last branch and gets 0, 1 or 2.
std::vector<int> pattern(const std::string &kind, int n, std::mt19937 &rng)
{
    std::vector<int> v(n);
    for (int i = 0; i < n; i++) {
        if (kind == "random")
            v[i] = (int)(rng() % 1000000);
        else if (kind == "sorted")
            v[i] = i;
        else if (kind == "reversed")
            v[i] = n - i;
        else if (kind == "equal")
            v[i] = 42;
        else /* few distinct values: many duplicates */
            v[i] = (int)(rng() % 3);
    }
    return v;
}

TEST(QuickSort, SortedPermutationOfTheInputLikeStdSort)
{
    std::mt19937 rng(4242);
    for (int n : {0, 1, 2, 3, 8, 9, 10, 11, 12, 17, 100, 1000, 20000}) {
        for (const char *kind : {"random", "sorted", "reversed", "equal", "few"}) {
            std::vector<int> values = pattern(kind, n, rng);
            std::vector<void *> ptrs;
            // The pointers refer into values, so values must not be resized from here on. The sort
            // moves only the pointers, which lets expected be built from values afterwards.
            for (int &v : values)
                ptrs.push_back(&v);
            std::vector<void *> before(ptrs);
            int calls = 0;
            sort_pointers_with_data(n, byValue, ptrs.data(), &calls);

            // Values are compared, not pointers, because equal keys may come out in either order
            // once a range is too long for insertion sort.
            std::vector<int> got;
            for (void *p : ptrs)
                got.push_back(*(int *)p);
            std::vector<int> expected(values);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(got, expected) << kind << " " << n;
            // With both lists ordered by address, one lost pointer or one taken twice shows up
            // even where the values can't tell, as in the "equal" pattern.
            std::sort(before.begin(), before.end());
            std::vector<void *> after(ptrs);
            std::sort(after.begin(), after.end());
            EXPECT_EQ(after, before) << "every pointer once: " << kind << " " << n;
            if (n > 1) {
                EXPECT_GT(calls, 0) << "the data reaches the comparison";
            }
        }
    }
}

TEST(QuickSort, SmallRangesAreStableAndSubrangesStayInside)
{
    /* Up to nine pointers: insertion sort only, so equal keys keep their order. */
    for (int n = 0; n <= 9; n++) {
        // Two alternating keys: n = 5 gives 1, 0, 1, 0, 1.
        std::vector<int> keys(n);
        for (int i = 0; i < n; i++)
            keys[i] = (n - i) % 2;
        std::vector<void *> ptrs;
        for (int &k : keys)
            ptrs.push_back(&k);
        sort_pointers(n, byValue, ptrs.data());
        for (int i = 1; i < n; i++) {
            int a = *(int *)ptrs[i - 1], b = *(int *)ptrs[i];
            EXPECT_LE(a, b);
            if (a == b) {
                // The pointers were taken in ascending address order, so among equal keys a rising
                // address means the input order survived.
                EXPECT_LT(ptrs[i - 1], ptrs[i]) << "stable at n = " << n;
            }
        }
    }

    std::vector<int> values{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6};
    std::vector<void *> ptrs;
    for (int &v : values)
        ptrs.push_back(&v);
    std::vector<void *> original(ptrs);
    // Both bounds are inclusive: slots 2 to 13 hold 7 down to -4 and come out as -4 up to 7.
    quick_sort(2, 13, byValue, ptrs.data());
    EXPECT_EQ(ptrs[0], original[0]);
    EXPECT_EQ(ptrs[1], original[1]);
    EXPECT_EQ(ptrs[14], original[14]);
    EXPECT_EQ(ptrs[15], original[15]);
    for (int i = 2; i <= 13; i++)
        EXPECT_EQ(*(int *)ptrs[i], -4 + (i - 2)) << i;

    // Zero, a negative count and high below low all have to return before the null array is read.
    int calls = 0;
    sort_pointers_with_data(0, byValue, nullptr, &calls);
    sort_pointers_with_data(-3, byValue, nullptr, &calls);
    quick_sort_with_data(5, 4, byValue, nullptr, &calls);
    EXPECT_EQ(calls, 0) << "empty ranges compare nothing";
}

TEST(QuickSort, EverySizeUpToSixtyFourWithFewKeysOnSubranges)
{
    /* Around the insertion-sort cutoff and the partition's edges: the
    ** scans meeting on one element, the left side closing at the range's
    ** first slot; the slots outside low..high stay as they were. */
    std::mt19937 rng(64);
    for (int round = 0; round < 40; round++) {
        for (int n = 0; n <= 64; n++) {
            std::vector<int> values(n + 4);
            // The round picks one to four distinct keys, so in every fourth round all keys are 0
            // and every comparison is a tie.
            for (int &v : values)
                v = (int)(rng() % (1 + round % 4));
            std::vector<void *> ptrs;
            for (int &v : values)
                ptrs.push_back(&v);
            std::vector<void *> before(ptrs);
            // Slots 0, 1, n + 2 and n + 3 are guards around the range. For n = 0 high is 1, below
            // low, which is an empty range.
            int low = 2, high = n + 1;
            quick_sort(low, high, byValue, ptrs.data());

            std::vector<int> expected(values.begin() + low, values.begin() + high + 1), got;
            std::sort(expected.begin(), expected.end());
            for (int i = low; i <= high; i++)
                got.push_back(*(int *)ptrs[i]);
            ASSERT_EQ(got, expected) << "n " << n;
            for (int i : {0, 1, n + 2, n + 3})
                ASSERT_EQ(ptrs[i], before[i]) << "n " << n;
            std::sort(before.begin(), before.end());
            std::sort(ptrs.begin(), ptrs.end());
            ASSERT_EQ(ptrs, before) << "every pointer once, n " << n;
        }
    }
}

// Ignores both elements and returns -1, 0 or 1 at random. The remainder is cast to int before the
// subtraction, since 0 - 1 in the generator's unsigned type would wrap.
int coinFlip(void *, void *, void *data) { return (int)((*(std::mt19937 *)data)() % 3) - 1; }

TEST(QuickSort, InconsistentComparisonStaysInsideTheArray)
{
    std::mt19937 rng(99);
    std::vector<int> values(5000);
    std::vector<void *> ptrs;
    for (int &v : values)
        ptrs.push_back(&v);
    std::vector<void *> before(ptrs);
    // No order can be expected here, so only the set of pointers is checked. A scan that trusted
    // the comparison to stop it could run past either end.
    sort_pointers_with_data((int)ptrs.size(), coinFlip, ptrs.data(), &rng);
    std::sort(before.begin(), before.end());
    std::sort(ptrs.begin(), ptrs.end());
    EXPECT_EQ(ptrs, before) << "still a permutation";
}

} // namespace
