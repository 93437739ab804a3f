/*
** Binary searches: match or insertion point against Python's bisect and
** std::lower_bound, on arrays with duplicates, one element and none; the
** tolerant double searches.
*/
#include "coretools/ctmemmgr/vyrbsearch.h"
#include "tests/support/vyrtestcmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

namespace {

// The sign of key minus element gives the order. The values searched with it lie between -1 and
// 31, so the subtraction can't overflow.
int cmpIntRecord(const void *k, const void *e, void *) { return *(const int *)k - *(const int *)e; }
int cmpIntPtr(const void *k, const void *e) { return *(const int *)k - *(const int *)e; }
int cmpIndex(void *k, const void *e) { return *(const int *)k - *(const int *)e; }

/* Checks every search form for one key against the bisect bounds. */
void checkKey(const std::vector<int> &a, int key, int left, int right)
{
    // Adds the key and the array size to each failure below, since one checkKey call is hard to
    // tell from the hundreds of others.
    SCOPED_TRACE(testing::Message() << "key " << key << " in " << a.size() << " elements");
    int n = (int)a.size();
    // The pointer forms search an array of addresses, so ptrs holds the address of each element of
    // a, in the same order. It stays valid only while a isn't resized.
    std::vector<void *> ptrs;
    for (const int &v : a)
        ptrs.push_back((void *)&v);
    // left and right are the bisect_left and bisect_right bounds, and they differ only if the key
    // is there. In {1, 3, 3, 3, 7, 9, 9} key 3 gives 1 and 4, key 4 gives 4 and 4.
    bool present = left < right;
    // -7 is neither a position nor the -1 of a miss, so a search that leaves pos unwritten is
    // noticed.
    int pos = -7;
    EXPECT_EQ(present, bsearch_records_pos(n, cmpIntRecord, sizeof(int), &key, a.data(), &pos) == 1);
    if (present) {
        // With duplicates each index from left up to right - 1 is a correct match; the exact one
        // depends on the probes.
        EXPECT_TRUE(pos >= left && pos < right) << pos;
    } else {
        // On a miss pos must still be written, with the index where the key would keep the array
        // sorted.
        EXPECT_EQ(left, pos);
        EXPECT_EQ(std::lower_bound(a.begin(), a.end(), key) - a.begin(), pos);
    }
    int ppos = -7;
    EXPECT_EQ(present, bsearch_ptrs(n, cmpIntPtr, &key, ptrs.data(), &ppos) == 1);
    EXPECT_EQ(pos, ppos); /* one probe sequence */
    // The index-only forms have no place for an insertion point and answer -1 on a miss.
    int expectIndex = present ? pos : -1;
    EXPECT_EQ(expectIndex, bsearch_ptr_index(n, cmpIntPtr, &key, ptrs.data()));
    EXPECT_EQ(expectIndex, bsearch_record_index(n, cmpIntRecord, sizeof(int), &key, a.data()));
    EXPECT_EQ(expectIndex, bsearch_index(n, cmpIndex, &key, a.data(), sizeof(int)));
}

TEST(BinarySearch, PositionsAgainstPythonBisect)
{
    const std::vector<std::vector<int>> arrays = {
        {}, {5}, {1, 3, 3, 3, 7, 9, 9}, {2, 2, 2, 2}, {0, 1, 2, 3, 4, 5, 6, 7}};
    std::ostringstream script;
    script << "import bisect\nfor a in [";
    for (const auto &a : arrays) {
        script << "[";
        for (int v : a)
            script << v << ",";
        script << "],";
    }
    // The script prints one line for each array and key, in the order the loops below read them.
    // range(-1, 11) ends at 10, so both sides use the same 12 keys for each array.
    script << "]:\n for k in range(-1, 11): print(bisect.bisect_left(a, k), bisect.bisect_right(a, k))\n";
    // The script is passed inside single quotes, so its text must not contain one.
    std::string out = testCommandOutput("python3 -c '" + script.str() + "'");
    ASSERT_FALSE(out.empty()) << "python3 is needed as the reference";
    std::istringstream in(out);
    for (const auto &a : arrays)
        for (int k = -1; k <= 10; ++k) {
            int left, right;
            ASSERT_TRUE(in >> left >> right);
            checkKey(a, k, left, right);
        }
}

TEST(BinarySearch, RandomAgainstLowerBound)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 39 and values from 0 to 29, so empty arrays and duplicates both
        // turn up. The keys -1 to 31 reach past both ends.
        std::vector<int> a(rng() % 40);
        for (int &v : a)
            v = (int)(rng() % 30);
        std::sort(a.begin(), a.end());
        for (int k = -1; k <= 31; ++k)
            checkKey(a, k, std::lower_bound(a.begin(), a.end(), k) - a.begin(),
                     std::upper_bound(a.begin(), a.end(), k) - a.begin());
    }
}

TEST(BinarySearch, ProbeSequence)
{
    /* mid = (lo + hi) / 2: the first probe of 7 elements is index 3, and a
    ** key equal to several elements stops at the first one probed. */
    std::vector<int> probes;
    const std::vector<int> a = {1, 1, 1, 1, 1, 1, 1};
    // The lambda captures nothing, so that it can turn into a plain function pointer. It gets the
    // log and the start of the array through its third argument instead.
    struct Rec {
        std::vector<int> *probes;
        const int *base;
    } rec = {&probes, a.data()};
    int key = 1, pos;
    auto cmp = [](const void *k, const void *e, void *x) {
        Rec *r = (Rec *)x;
        // The element's address less the start of the array is the index being probed.
        r->probes->push_back((int)((const int *)e - r->base));
        return *(const int *)k - *(const int *)e;
    };
    EXPECT_EQ(1, bsearch_records(7, cmp, sizeof(int), &key, a.data(), &pos, &rec));
    EXPECT_EQ(3, pos);
    EXPECT_EQ(std::vector<int>({3}), probes);
    probes.clear();
    key = 2;
    EXPECT_EQ(0, bsearch_records(7, cmp, sizeof(int), &key, a.data(), &pos, &rec));
    EXPECT_EQ(7, pos);
    // Key 2 is above each element, so the search keeps moving right: of indexes 0 to 6 it probes
    // 3, of 4 to 6 it probes 5, then 6. Nothing is left, and the insertion point is 7.
    EXPECT_EQ(std::vector<int>({3, 5, 6}), probes);
}

TEST(BinarySearch, DoublesWithTolerance)
{
    const double v[] = {1.0, 2.0, 3.0};
    // found is the return value, pos the match or the insertion point. 2.0 + 2e-9 lies outside the
    // least tolerance of 1e-9 and would go in at 2, after 2.0; 2.0 - 2e-9 would go in at 1, before
    // it. 9.0 gives 3, one past the last element.
    struct Case {
        double key, tol;
        int found, pos;
    } cases[] = {
        {2.0 + 5e-10, 0.0, 1, 1},   /* tolerance raised to 1e-9 */
        {2.0 + 5e-10, 1e-12, 1, 1}, /* likewise */
        {2.0 + 2e-9, 1e-12, 0, 2},  {2.0 - 2e-9, 0.0, 0, 1}, {2.05, 0.1, 1, 1}, {0.5, 0.0, 0, 0}, {9.0, 0.0, 0, 3},
    };
    for (const Case &c : cases) {
        bsearch_doubles_rec rec = {3, v, c.key, c.tol, -1};
        EXPECT_EQ(c.found, bsearch_doubles_tol(&rec)) << c.key;
        EXPECT_EQ(c.pos, rec.position) << c.key;
    }
    // With a count of 0 the null array must not be read, and the insertion point is 0.
    bsearch_doubles_rec none = {0, nullptr, 1.0, 0.0, -1};
    EXPECT_EQ(0, bsearch_doubles_tol(&none));
    EXPECT_EQ(0, none.position);

    // The answer is 0 within the tolerance, otherwise 1 or -1 as the first argument is greater or
    // smaller.
    EXPECT_EQ(0, compare_double_tol(1.0, 1.05, 0.1));
    EXPECT_EQ(1, compare_double_tol(1.0, 0.5, 0.1));
    EXPECT_EQ(-1, compare_double_tol(1.0, 1.5, 0.1));
    EXPECT_EQ(0, compare_doubles_1e9(1.0, 1.0 + 5e-10));
    EXPECT_EQ(1, compare_doubles_1e9(1.0 + 2e-9, 1.0));
    EXPECT_EQ(-1, compare_doubles_1e9(1.0, 1.0 + 2e-9));
    // Read as signed, 0xFFFFFFFF would be -1 and 0x80000000 negative, and both orders here would
    // turn round.
    EXPECT_EQ(-1, compare_unsigned(1u, 0xFFFFFFFFu));
    EXPECT_EQ(0, compare_unsigned(7u, 7u));
    EXPECT_EQ(1, compare_unsigned(0x80000000u, 1u));
}

} // namespace
