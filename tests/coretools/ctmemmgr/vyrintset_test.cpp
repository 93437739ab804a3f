/*
** Integer sets against std::set_intersection, std::set_difference and
** std::includes on random sorted sets; shell sorts against std::sort and
** binary searches against std::binary_search; tables for the lookups, the
** lexicographic compares, sort-unique, the tolerant double merge, the har
** slice and the level list.
*/
#include "coretools/ctmemmgr/vyrintset.h"

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "tests/coretools/ctmemmgr/ctmemmgr_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace {

using coretest::block;
using coretest::ints;
using coretest::intXar;

class IntSets : public coretest::ReportTest {};

// Walks the range upwards and keeps each value with a chance of one in every, so the result is
// sorted and has no duplicates, as the set calls need. With range 60 the values lie between -20
// and 39; every = 1 keeps them all.
std::vector<int> randomSet(std::mt19937 &rng, int range, int every)
{
    std::vector<int> v;
    for (int i = 0; i < range; ++i)
        if ((int)(rng() % every) == 0)
            v.push_back(i - range / 3);
    return v;
}

TEST(IntSetOps, AgainstStdSetAlgorithms)
{
    std::mt19937 rng(23);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> u = randomSet(rng, 60, 1 + round % 4), v = randomSet(rng, 60, 1 + round % 5);
        // Odd rounds hand in an array with old contents, which must be replaced; even rounds hand
        // in null, and the call has to make the array.
        int *a = intXar(u), *b = intXar(v), *result = round % 2 ? intXar({9, 9, 9}) : nullptr;
        std::vector<int> both, diff;
        std::set_intersection(u.begin(), u.end(), v.begin(), v.end(), std::back_inserter(both));
        std::set_difference(u.begin(), u.end(), v.begin(), v.end(), std::back_inserter(diff));

        int_set_intersection(a, b, &result);
        EXPECT_EQ(both, ints(result));
        EXPECT_EQ(!both.empty(), int_sets_intersect(a, b) == 1);
        // The arguments are the other way round: std::includes takes the larger set first,
        // int_xar_is_subset the smaller.
        EXPECT_EQ(std::includes(v.begin(), v.end(), u.begin(), u.end()), int_xar_is_subset(a, b) == 1);
        EXPECT_EQ(1, int_xar_is_subset(result, a));
        // This changes a, so the checks that need the original a have to come before it.
        int_set_subtract(&a, b);
        EXPECT_EQ(diff, ints(a));
        // The keys reach past both ends of the possible values, -20 and 39.
        for (int x = -25; x < 45; ++x)
            EXPECT_EQ(std::binary_search(v.begin(), v.end(), x), int_set_contains(b, x) == 1);
        xar_free(&a);
        xar_free(&b);
        xar_free(&result);
    }
    /* the result may be one of the inputs */
    int *a = intXar({1, 2, 3}), *b = intXar({2, 3, 4});
    int_set_intersection(a, b, &a);
    EXPECT_EQ(std::vector<int>({2, 3}), ints(a));
    xar_free(&a);
    xar_free(&b);
}

TEST(IntSetOps, AddInsertRemove)
{
    // present is the return value and position the index of the value, found or inserted. With
    // unique set to 0 a present value goes in once more: 3 into {1, 3, 7} still answers 1 but
    // gives {1, 3, 3, 7}.
    struct Case {
        std::vector<int> before;
        int value, unique, present, position;
        std::vector<int> after;
    } cases[] = {
        {{1, 3, 7}, 5, 1, 0, 2, {1, 3, 5, 7}},
        {{1, 3, 7}, 3, 1, 1, 1, {1, 3, 7}},
        {{1, 3, 7}, 3, 0, 1, 1, {1, 3, 3, 7}},
        {{1, 3, 7}, 9, 1, 0, 3, {1, 3, 7, 9}},
        {{}, 4, 1, 0, 0, {4}},
    };
    for (const Case &c : cases) {
        // The empty case starts from null, so the insert has to create the array.
        int *s = c.before.empty() ? nullptr : intXar(c.before);
        int pos = -1;
        EXPECT_EQ(c.present, int_set_insert(&s, c.value, c.unique, &pos));
        EXPECT_EQ(c.position, pos);
        EXPECT_EQ(c.after, ints(s));
        xar_free(&s);
    }
    int *s = nullptr;
    std::vector<int> ref;
    std::mt19937 rng(29);
    for (int i = 0; i < 500; ++i) {
        int x = (int)(rng() % 100) - 50;
        if (rng() % 3) {
            // Both calls answer 1 if the value was in the set beforehand, so add gives 1 when it
            // changes nothing and remove gives 1 when it does.
            bool had = std::binary_search(ref.begin(), ref.end(), x);
            EXPECT_EQ(had, int_set_add(&s, x) == 1);
            if (!had)
                ref.insert(std::lower_bound(ref.begin(), ref.end(), x), x);
        } else {
            auto it = std::lower_bound(ref.begin(), ref.end(), x);
            bool had = it != ref.end() && *it == x;
            EXPECT_EQ(had, int_set_remove(&s, x) == 1);
            if (had)
                ref.erase(it);
        }
    }
    EXPECT_EQ(ref, ints(s));
    xar_free(&s);
}

TEST(IntSetOps, SortUniqueCases)
{
    // Besides sorting and dropping duplicates, the call drops negative values: {-2, -1} becomes
    // empty and INT_MIN disappears, while 0 stays.
    struct Case {
        std::vector<int> before, after;
    } cases[] = {
        {{4, -1, 2, 4, -1}, {2, 4}},
        {{3, -1, 3, 0}, {0, 3}},
        {{-2, -1}, {}},
        {{5, 1, 3}, {1, 3, 5}},
        {{INT_MAX, 0, INT_MAX, INT_MIN}, {0, INT_MAX}},
    };
    for (const Case &c : cases) {
        int *x = intXar(c.before);
        EXPECT_EQ((int)c.after.size(), int_xar_sort_unique(&x));
        // Even with nothing left the array itself remains, empty and not null.
        ASSERT_NE(nullptr, x);
        EXPECT_EQ(c.after, ints(x));
        int size = 0, growth = 0;
        xar_params(&x, &size, &growth, nullptr, nullptr);
        EXPECT_EQ(1, growth);
        xar_free(&x);
    }
    int *same = intXar({1, 2});
    int *was = same;
    EXPECT_EQ(2, int_xar_sort_unique(&same));
    EXPECT_EQ(was, same); /* unchanged count: the same array */
    xar_free(&same);
    // Both a null list and a null address for the list count as empty.
    int *none = nullptr;
    EXPECT_EQ(0, int_xar_sort_unique(&none));
    EXPECT_EQ(0, int_xar_sort_unique(nullptr));
}

TEST(IntSetOps, ShellSortsAndSearches)
{
    std::mt19937 rng(31);
    // The lengths cover nothing to sort, a single element, one pair, and longer arrays.
    for (int n : {0, 1, 2, 7, 100, 1001}) {
        std::vector<int> v(n);
        for (int &x : v)
            x = (int)rng();
        std::vector<int> want = v;
        std::sort(want.begin(), want.end());
        int_array_shell_sort(v.data(), n);
        EXPECT_EQ(want, v);
        std::vector<unsigned> u(n);
        // About half of these values have the top bit set and would sort first under a signed
        // compare.
        for (unsigned &x : u)
            x = (unsigned)rng();
        std::vector<unsigned> uwant = u;
        std::sort(uwant.begin(), uwant.end());
        uint_array_shell_sort(u.data(), n);
        EXPECT_EQ(uwant, u);
        for (int k = 0; k < 50; ++k) {
            // Odd k takes a key from the array, a sure hit; even k takes a random one, nearly
            // always a miss. The test of n avoids a remainder by 0 for the empty array.
            int key = k % 2 && n ? want[rng() % n] : (int)rng();
            int at = int_array_bsearch(n, want.data(), key);
            EXPECT_EQ(std::binary_search(want.begin(), want.end(), key), at >= 0);
            if (at >= 0) {
                // The value is compared rather than the index, as any of several equal elements is
                // a right answer.
                EXPECT_EQ(key, want[at]);
            }
            unsigned ukey = k % 2 && n ? uwant[rng() % n] : (unsigned)rng();
            // The argument order differs from int_array_bsearch: here the array comes before the
            // count.
            int uat = uint_array_bsearch(uwant.data(), n, ukey);
            EXPECT_EQ(std::binary_search(uwant.begin(), uwant.end(), ukey), uat >= 0);
        }
    }
    int *x = intXar({3, 1, 2});
    int_xar_sort(x);
    EXPECT_EQ(std::vector<int>({1, 2, 3}), ints(x));
    int_xar_fill(x, 7);
    EXPECT_EQ(std::vector<int>({7, 7, 7}), ints(x));
    xar_free(&x);
}

TEST(IntSetOps, ComparesAndMembership)
{
    // lex is -1, 0 or 1, and a list that runs out first is the smaller one. prefix is 1 only if b
    // starts with all of a and is longer, so equal lists give 0.
    struct Lex {
        std::vector<int> a, b;
        int lex, prefix;
    } lex[] = {
        {{1, 2}, {1, 2, 0}, -1, 1}, {{1, 3}, {1, 2, 9}, 1, 0}, {{1, 2}, {1, 2}, 0, 0},
        {{}, {5}, -1, 1},           {{2}, {1, 9}, 1, 0},       {{1, 2, 0}, {1, 2}, 1, 0},
    };
    for (const Lex &c : lex) {
        EXPECT_EQ(c.lex, int_array_compare_lex(c.a.data(), (int)c.a.size(), c.b.data(), (int)c.b.size()));
        EXPECT_EQ(c.prefix, int_array_is_proper_prefix(c.a.data(), (int)c.a.size(), c.b.data(), (int)c.b.size()));
        int *a = intXar(c.a), *b = intXar(c.b);
        EXPECT_EQ(c.lex, int_xar_compare_lex(a, b));
        xar_free(&a);
        xar_free(&b);
    }
    // This compare doesn't follow the lexicographic sign. {1, 2} against the longer {1, 2, 3}
    // gives 1, and {1, 5} against {1, 2} gives 2 - 5 = -3, the second value less the first.
    struct Cmp {
        std::vector<int> a, b;
        int want;
    } cmps[] = {{{1, 2}, {1, 2, 3}, 1}, {{1, 5}, {1, 2}, -3}, {{4}, {4}, 0}, {{}, {}, 0}};
    for (const Cmp &c : cmps) {
        int *a = intXar(c.a), *b = intXar(c.b);
        EXPECT_EQ(c.want, int_xar_compare(a, b));
        xar_free(&a);
        xar_free(&b);
    }
    EXPECT_EQ(0, compare_ints(3, 3));
    // INT_MAX - INT_MIN doesn't fit an int, so an answer made by subtracting could come out with
    // the wrong sign.
    EXPECT_EQ(1, compare_ints(INT_MAX, INT_MIN));
    EXPECT_EQ(-1, compare_ints(INT_MIN, INT_MAX));

    int *list = intXar({4, 8, 4});
    // 4 is in the list twice, and the first index is the answer.
    EXPECT_EQ(0, int_xar_index(4, list));
    EXPECT_EQ(1, int_xar_index(8, list));
    EXPECT_EQ(-1, int_xar_index(5, list));
    EXPECT_EQ(1, int_xar_contains(&list, 8));
    EXPECT_EQ(0, int_xar_contains(&list, 5));
    EXPECT_EQ(0, int_xar_contains(nullptr, 5));
    // The search starts at the second element, so it finds the last 4 at index 1 of {8, 4}; adding
    // 1 gives its index in the full list.
    EXPECT_EQ(2, int_array_index(list + 1, 4, 2) + 1);
    // The count of 1 hides the 8 at index 1.
    EXPECT_EQ(0, int_array_contains(list, 8, 1));
    xar_free(&list);
    int *absent = nullptr;
    EXPECT_EQ(0, int_xar_contains(&absent, 0));
}

void f0() {}
void f1() {}
void f5() {}

TEST_F(IntSets, TableLookups)
{
    // Read in pairs of key and value, the table ends at the pair whose value is 0, here {8, 0}.
    // Key 9 comes after it and isn't found, and key 3 gives 30 since its first pair wins.
    const int kv[] = {3, 30, 1, 10, 3, 33, 8, 0, 9, 90};
    struct Case {
        int key, want;
    } cases[] = {{3, 30}, {1, 10}, {8, 0}, {9, 0}, {4, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(c.want, keyval_lookup(kv, c.key));
    EXPECT_EQ(0, keyval_lookup(nullptr, 3));
    int *x = keyval_table_to_xar(kv);
    // The closing {8, 0} pair is copied too, making four elements of two ints each.
    EXPECT_EQ(4, xar_count(&x));
    int size = 0;
    xar_params(&x, &size, nullptr, nullptr, nullptr);
    EXPECT_EQ(8, size);
    EXPECT_EQ(0, memcmp(x, kv, 8 * sizeof(int)));
    xar_free(&x);
    EXPECT_EQ(nullptr, keyval_table_to_xar(nullptr));

    // Where each entry's index equals its key, the lookup answers without a report. The entry with
    // key -1 ends the table.
    const functab_rec good[] = {{0, f0}, {1, f1}, {-1, nullptr}};
    EXPECT_EQ(f1, get_func_from_functab(good, 1));
    EXPECT_FALSE(reported("get_func_from_functab:  functable[key].key != key:  fix the fucntable."));
    // Index 2 holds key 5, so a lookup of 2 first meets the wrong entry and then has to find {2,
    // f0} at index 3.
    const functab_rec bad[] = {{0, f0}, {1, f1}, {5, f5}, {2, f0}, {-1, nullptr}};
    EXPECT_EQ(f0, get_func_from_functab(bad, 2)); /* found by searching, after the report */
    EXPECT_TRUE(reported("get_func_from_functab:  functable[key].key != key:  fix the fucntable."));
    EXPECT_EQ(f5, get_func_from_functab(bad, 5)); /* beyond the end: never read at index 5 */
    EXPECT_TRUE(reported("get_func_from_functab:  functable[key].key != key:  fix the fucntable."));
    EXPECT_EQ(nullptr, get_func_from_functab(bad, 7));
    EXPECT_EQ(nullptr, get_func_from_functab(nullptr, 0));
}

TEST(IntSetOps, HarSliceAcrossChunks)
{
    const int n = 600000; /* two chunks of ints */
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = i * 5;
    void *har = har_alloc(sizeof(int), 100);
    har_append(&har, n, v.data());
    ASSERT_EQ(2, xar_count(&har));
    // The count of the first chunk is also the index of the first element in the second.
    int split = xar_count(&((void **)har)[0]);
    // The slice at split - 3 takes 3 elements from the first chunk and 7 from the second. n - 5
    // with 5 ends exactly at the last element; with 6 it runs over and gives null, as does a
    // negative start. An empty slice gives an array only if a growth is named, because a growth of
    // 0 is replaced by the count, which is 0 too.
    struct Case {
        int first, count, growth;
        bool made;
    } cases[] = {{0, 10, 0, true},    {split - 3, 10, 4, true}, {split, 5, 0, true},
                 {n - 5, 5, 1, true}, {n - 5, 6, 1, false},     {-1, 2, 0, false},
                 {0, 0, 0, false},    {0, 0, 3, true},          {split - 50000, 100000, 0, true}};
    for (const Case &c : cases) {
        int *x = (int *)har_slice_to_xar(&har, c.first, c.count, c.growth);
        ASSERT_EQ(c.made, x != nullptr) << c.first << " " << c.count;
        if (!x)
            continue;
        EXPECT_EQ(std::vector<int>(v.begin() + c.first, v.begin() + c.first + c.count), ints(x));
        int growth = 0;
        xar_params(&x, nullptr, &growth, nullptr, nullptr);
        // For these short slices the growth is the one asked for, or the count if that was 0. {0,
        // 10, 0} gives 10, {split - 3, 10, 4} gives 4.
        if (c.count < 128) {
            EXPECT_EQ(c.growth ? c.growth : c.count, growth);
        }
        xar_free(&x);
    }
    har_free(&har);
    void *empty = nullptr;
    EXPECT_EQ(nullptr, har_slice_to_xar(&empty, 0, 1, 1));
}

std::vector<std::string> released;
void releaseCounting(void **var)
{
    // The text is copied into the log before relmem releases the block that holds it.
    released.push_back((char *)*var);
    relmem(var);
}
void *copyBlock(void *e) { return block((char *)e); }

// Builds an array of arrays of blocks, with null where the text is null. The caller owns all three
// levels and has to free them together.
void **nested(std::vector<std::vector<const char *>> lists)
{
    void **outer = (void **)xar_alloc((int)lists.size(), sizeof(void *), 1);
    for (size_t i = 0; i < lists.size(); ++i) {
        void **inner = (void **)xar_alloc((int)lists[i].size(), sizeof(void *), 1);
        for (size_t k = 0; k < lists[i].size(); ++k)
            inner[k] = lists[i][k] ? block(lists[i][k]) : nullptr;
        outer[i] = inner;
    }
    return outer;
}

TEST(IntSetOps, ArraysOfArrays)
{
    void **a = nested({{"a", nullptr}, {}, {"c", "d"}});
    void **copy = xar_of_xars_copy(a, copyBlock);
    ASSERT_EQ(3, xar_count(&copy));
    void **c2 = (void **)copy[2], **a2 = (void **)a[2];
    EXPECT_STREQ("d", (char *)c2[1]);
    // Equal text at another address shows that copyBlock made a new block for each element.
    EXPECT_NE(a2[1], c2[1]);
    EXPECT_EQ(nullptr, ((void **)copy[0])[1]);
    int growth = 0;
    xar_params(&copy, nullptr, &growth, nullptr, nullptr);
    EXPECT_EQ(1, growth);
    EXPECT_EQ(nullptr, xar_of_xars_copy(nullptr, copyBlock));

    released.clear();
    xar_of_xars_free(&a, releaseCounting);
    // Blocks are released list by list in order, and the null element never reaches the callback.
    EXPECT_EQ(std::vector<std::string>({"a", "c", "d"}), released);
    EXPECT_EQ(nullptr, a);
    xar_of_xars_free_blocks(&copy);
    EXPECT_EQ(nullptr, copy);

    int *lists[] = {(int *)xar_alloc(3, sizeof(int), 1), nullptr, (int *)xar_alloc(1, sizeof(int), 1)};
    // The outer array is copied from a local one, so that lists_free has an allocated array to
    // free. Its middle list is null and must be passed over.
    int **outer = (int **)xar_from_array(lists, 3, sizeof(int *), 1, nullptr);
    EXPECT_EQ(0, lists_free(&outer));
    EXPECT_EQ(nullptr, outer);
    EXPECT_EQ(0, lists_free(nullptr));
}

TEST(IntSetOps, DoubleMergeWithTolerance)
{
    // A value within tol of a set element is dropped, and the element keeps its own value. With
    // 0.1, 1.05 and 9.09 fall to 1 and 9, but 5.2 is 0.2 away from 5 and goes in.
    struct Case {
        std::vector<double> set, values;
        double tol;
        std::vector<double> after;
    } cases[] = {
        {{1.0, 2.0}, {0.5, 1.0000001, 3.0}, 0.001, {0.5, 1.0, 2.0, 3.0}},
        {{}, {1, 2}, 0.1, {1, 2}},
        {{1, 2}, {}, 0.1, {1, 2}},
        {{5}, {1, 2, 3}, 0.1, {1, 2, 3, 5}},
        {{1, 5, 9}, {1.05, 3, 4, 5.2, 9.09, 10}, 0.1, {1, 3, 4, 5, 5.2, 9, 10}},
        {{0, 10}, {2, 4, 6}, 1, {0, 2, 4, 6, 10}},
    };
    for (const Case &c : cases) {
        double *s = (double *)xar_alloc((int)c.set.size(), sizeof(double), 2);
        // data() of an empty vector may be null, which memcpy must not be given even for 0 bytes.
        if (!c.set.empty())
            memcpy(s, c.set.data(), c.set.size() * sizeof(double));
        EXPECT_EQ((int)c.after.size(), double_set_merge_tol(&s, c.values.data(), (int)c.values.size(), c.tol));
        EXPECT_EQ(c.after, std::vector<double>(s, s + xar_count(&s)));
        xar_free(&s);
    }
    double *absent = nullptr;
    double one = 1;
    EXPECT_EQ(1, double_set_merge_tol(&absent, &one, 1, 0));
    xar_free(&absent);
}

/* The list is process-wide: one test walks it from before its set-up on. */
TEST(LevelList, BeforeAndAfterSetUp)
{
    // Before the set-up no level is known, yet each reads as free, and entering or leaving one has
    // no effect.
    EXPECT_EQ(-1, level_index(10));
    EXPECT_EQ(0, level_is_known(10));
    EXPECT_EQ(0, level_is_last(10));
    EXPECT_EQ(1, level_is_free(10));
    level_enter(10);
    level_leave(10);
    EXPECT_EQ(1, level_is_free(10));

    const int keys[] = {10, 20, 30, 40};
    level_list_init(keys, 4);
    const int other[] = {1};
    level_list_init(other, 1); /* once per process */
    // Index 2 for 30 and -1 for 1 show that the second set-up was ignored.
    EXPECT_EQ(2, level_index(30));
    EXPECT_EQ(-1, level_index(1));
    // The distance is the difference of the indexes, 2 - 0, and not of the keys.
    EXPECT_EQ(2, level_distance(30, 10));
    EXPECT_EQ(1, level_is_last(40));
    EXPECT_EQ(0, level_is_last(30));
    EXPECT_EQ(1, level_is_known(20));

    // Entering a level raises the counters from the first level up to it, so 10, 20 and 30 stand
    // at 1 and 40 at 0. level_is_free answers 1 less the counter.
    level_enter(30);
    for (int k : {10, 20, 30})
        EXPECT_EQ(0, level_is_free(k));
    EXPECT_EQ(1, level_is_free(40));
    level_enter(10);
    EXPECT_EQ(-1, level_is_free(10)); /* counter 2 */
    // The counters of 10, 20 and 30 go from 2, 1, 1 to 1, 0, 0.
    level_leave(30);
    EXPECT_EQ(0, level_is_free(10));
    EXPECT_EQ(1, level_is_free(20));
    level_leave(30); /* stops at the first counter already at 0 */
    // 99 isn't in the list, and an unknown level reads as free after the set-up too.
    for (int k : {10, 20, 30, 40, 99})
        EXPECT_EQ(1, level_is_free(k));
    level_leave(40);
    // With the counters already at 0 the extra leave changes nothing; a counter of -1 would answer
    // 2 here.
    EXPECT_EQ(1, level_is_free(10));
}

} // namespace
