/*
** Sorted arrays against Python's bisect over random inserts, removes and
** lookups; integer lists against Python lists; the edge cases in tables.
*/
#include "coretools/ctmemmgr/vyrlistops.h"

#include "basictk/rtlcore/har.h"
#include "tests/coretools/ctmemmgr/ctmemmgr_testutil.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using coretest::ints;
using coretest::intXar;

// Negative, zero or positive says that the key belongs before, at or after the element. The keys
// are small, so the subtraction can't overflow.
int compareInt(const void *key, const void *element) { return *(const int *)key - *(const int *)element; }

class ListOps : public coretest::ReportTest {};

TEST(SortedXar, InsertRemoveAndFound)
{
    int *x = intXar({1, 3, 7}), key = 5, found = -1;
    EXPECT_EQ(2, sorted_xar_insert(&x, &key, compareInt));
    EXPECT_EQ((std::vector<int>{1, 3, 5, 7}), ints(x));
    // A key already there isn't inserted again: the call answers its index, and the count stays 4.
    EXPECT_EQ(2, sorted_xar_insert(&x, &key, compareInt));
    EXPECT_EQ(4, xar_count(&x));
    // This form answers whether the key was there, not where: 1 for 5, and below 0 for 4, which it
    // then inserts.
    EXPECT_EQ(1, sorted_xar_insert_found(&x, &key, compareInt));
    key = 4;
    EXPECT_EQ(0, sorted_xar_remove(&x, &key, compareInt));
    // With 0 as the fourth argument the search only looks. A miss answers -1 and sets found to 0,
    // and the array stays as it was.
    EXPECT_EQ(-1, sorted_xar_search(&x, &key, compareInt, 0, &found));
    EXPECT_EQ(0, found);
    EXPECT_EQ(0, sorted_xar_insert_found(&x, &key, compareInt));
    // 4 now sits at index 2 of {1, 3, 4, 5, 7}, which shows that the call before did insert it.
    EXPECT_EQ(2, sorted_xar_search(&x, &key, compareInt, 0, &found));
    EXPECT_EQ(1, found);
    xar_free(&x);
    int *empty = intXar({});
    EXPECT_EQ(0, sorted_xar_insert(&empty, &key, compareInt));
    xar_free(&empty);
    int *none = nullptr;
    // An empty array takes the insert at 0, but a null one isn't created and the answer is -1.
    EXPECT_EQ(-1, sorted_xar_insert(&none, &key, compareInt));
}

TEST(SortedXar, FullArrayAnswersMinusTwoEvenForALookup)
{
    // xar_max_count_get gives the most ints one array can hold, so this array has no room for
    // another.
    int max = xar_max_count_get(sizeof(int)), key = 3;
    int *x = (int *)xar_alloc(max, sizeof(int), 1);
    EXPECT_EQ(SORTED_XAR_FULL, sorted_xar_index(&x, &key, compareInt));
    EXPECT_EQ(SORTED_XAR_FULL, sorted_xar_insert(&x, &key, compareInt));
    EXPECT_EQ(max, xar_count(&x));
    xar_free(&x);
}

TEST(SortedXar, AgainstPythonBisect)
{
    std::mt19937 rng(11);
    std::vector<std::string> inputs;
    std::string ours;
    int *x = intXar({});
    for (int i = 0; i < 600; ++i) {
        // op 0 inserts, 1 removes and 2 only looks up. Keys lie between -20 and 59, few enough for
        // hits and misses to mix.
        int op = (int)(rng() % 3), key = (int)(rng() % 80) - 20, found = -1, r;
        if (op == 0)
            r = sorted_xar_search(&x, &key, compareInt, 1, &found);
        else if (op == 1)
            r = sorted_xar_remove(&x, &key, compareInt);
        else
            r = sorted_xar_search(&x, &key, compareInt, 0, &found);
        inputs.push_back(std::to_string(op) + " " + std::to_string(key));
        // A remove has no found argument, so found keeps its -1 there, and the script prints a
        // fixed -1 in that place.
        ours += std::to_string(r) + " " + std::to_string(found) + ";";
    }
    // The answers alone could agree while the array differs, so its final contents are compared as
    // well.
    std::string final;
    for (int v : ints(x))
        final += std::to_string(v) + ",";
    xar_free(&x);
    const char *script = R"(import sys, bisect
l = []
out = ''
for line in open(sys.argv[1]):
    op, k = map(int, line.split())
    i = bisect.bisect_left(l, k)
    here = i < len(l) and l[i] == k
    if op == 0:
        if not here: l.insert(i, k)
        out += '%d %d;' % (i, int(here))
    elif op == 1:
        if here: del l[i]
        out += '%d -1;' % int(here)
    else:
        out += '%d %d;' % (i if here else -1, int(here))
print(out)
print(''.join('%d,' % v for v in l))
)";
    std::vector<std::string> want = coretest::pythonScript(script, inputs);
    // The script prints two lines, the answers and the final list, and both are indexed below, so
    // the test must stop if either is missing.
    ASSERT_EQ(2u, want.size()) << "python3 is needed as the reference";
    EXPECT_EQ(want[0], ours);
    EXPECT_EQ(want[1], final);
}

TEST_F(ListOps, IntegerArraysAndLists)
{
    int a[4];
    int_array_fill(a, 4, 9);
    int b[4] = {9, 9, 9, 9};
    EXPECT_EQ(1, int_array_equal(a, b, 4));
    b[3] = 1;
    EXPECT_EQ(0, int_array_equal(a, b, 4));
    EXPECT_EQ(3, int_array_find(b, 4, 1));
    // With a count of 3 the 1 at index 3 is out of reach.
    EXPECT_EQ(-1, int_array_find(b, 3, 1));

    int *l = nullptr;
    // Positions count from 1, so that 0 can mean absent, and a null list holds nothing.
    // int_xar_find below counts from 0: the same 6 is at position 2 and index 1.
    EXPECT_EQ(0, int_xar_position(4, l));
    EXPECT_EQ(INT_XAR_NOT_FOUND, int_xar_remove(4, &l));
    // The first add creates the list from null; the second add of 4 changes nothing.
    int_xar_add_unique(4, &l);
    int_xar_add_unique(6, &l);
    int_xar_add_unique(4, &l);
    EXPECT_EQ((std::vector<int>{4, 6}), ints(l));
    EXPECT_EQ(2, int_xar_position(6, l));
    EXPECT_EQ(1, int_xar_find(l, 6));
    // 0 means removed here, not an index.
    EXPECT_EQ(0, int_xar_remove(4, &l));
    EXPECT_EQ(INT_XAR_NOT_FOUND, int_xar_remove(4, &l));
    xar_free_if(&l);
    xar_free_if(&l); /* null: nothing */

    int *m = intXar({1, 2, 3, 2}), *two = intXar({2});
    // The answer is the number of elements removed, both 2s, and the rest keep their order. A null
    // list of values removes nothing.
    EXPECT_EQ(2, int_xar_remove_all_of(&m, two));
    EXPECT_EQ((std::vector<int>{1, 3}), ints(m));
    EXPECT_EQ(0, int_xar_remove_all_of(&m, nullptr));
    EXPECT_EQ(0, check_xar_access(&m, 1));
    // m has two elements left, so 2 is the first index past the end and -1 lies just before the
    // start.
    for (int bad : {-1, 2}) {
        EXPECT_EQ(XAR_ACCESS_OUT_OF_BOUNDS, check_xar_access(&m, bad));
        EXPECT_TRUE(reported("check_xar_access:  array access out of bounds"));
    }
    xar_free(&m);
    xar_free(&two);
}

TEST(IntLists, UnionAndRemoveAllOfAgainstPythonLists)
{
    std::mt19937 rng(5);
    std::vector<std::string> inputs, ours;
    // A null list prints as an empty one. Each number is followed by a space, and the script has
    // to print the same form.
    auto text = [](const int *x) {
        std::string s;
        for (int i = 0, n = x ? xar_count(&x) : 0; i < n; ++i)
            s += std::to_string(x[i]) + " ";
        return s;
    };
    for (int round = 0; round < 150; ++round) {
        // Up to 7 values from 0 to 9, so u often holds duplicates of its own. The union leaves
        // those in place and only appends values of v it doesn't have yet.
        std::vector<int> u, v;
        for (int i = (int)(rng() % 8); i > 0; --i)
            u.push_back((int)(rng() % 10));
        for (int i = (int)(rng() % 8); i > 0; --i)
            v.push_back((int)(rng() % 10));
        // In odd rounds an empty u becomes null, so the union also has to start from no array. c
        // is a second copy of u, because the union changes a.
        int *a = u.empty() && round % 2 ? nullptr : intXar(u), *b = intXar(v), *c = intXar(u);
        int nu = int_xar_union(&a, b), removed = int_xar_remove_all_of(&c, b);
        std::string given;
        for (int e : u)
            given += std::to_string(e) + " ";
        inputs.push_back(given + "|" + text(b));
        // The part before the bar is the size of the union and its elements, the part after it the
        // number removed and what is left.
        ours.push_back(std::to_string(nu) + ":" + text(a) + "|" + std::to_string(removed) + ":" + text(c));
        xar_free_if(&a);
        xar_free(&b);
        xar_free(&c);
    }
    const char *script = R"(import sys
for line in open(sys.argv[1]):
    l, o = [[int(t) for t in p.split()] for p in line.rstrip('\n').split('|')]
    u = list(l)
    for x in o:
        if x not in u: u.append(x)
    r = [x for x in l if x not in o]
    t = lambda s: ''.join('%d ' % x for x in s)
    print('%d:%s|%d:%s' % (len(u), t(u), len(l) - len(r), t(r)))
)";
    coretest::expectPythonAgrees(script, inputs, ours);
}

TEST(PointerLists, CountsFirstAndClear)
{
    int x, y;
    void **p = (void **)xar_alloc(4, sizeof(void *), 1);
    // The slots haven't been written yet, so the array must start out all null.
    EXPECT_EQ(0, ptr_xar_count_set(p));
    EXPECT_EQ(-1, ptr_xar_first_set(p));
    p[2] = &x;
    p[3] = &y;
    EXPECT_EQ(2, ptr_xar_count_set(p));
    // The first set pointer is at index 2; with none set the answer was -1.
    EXPECT_EQ(2, ptr_xar_first_set(p));
    // The answer isn't the number of set pointers, which was 2.
    EXPECT_EQ(3, ptr_xar_clear(p));
    EXPECT_EQ(0, ptr_xar_count_set(p));
    xar_free(&p);
    void **empty = (void **)xar_alloc(0, sizeof(void *), 1);
    EXPECT_EQ(0, ptr_xar_clear(empty));
    xar_free(&empty);
}

TEST(ListsOfLists, FindKeyPositionAndEqual)
{
    // The middle slot stays null, and the searches have to pass over a list that isn't there.
    int **outer = (int **)xar_alloc(3, sizeof(int *), 1);
    outer[0] = intXar({1, 2});
    outer[2] = intXar({3, 4, 5});
    int o = -9, in = -9;
    EXPECT_EQ(1, lists_find_key(outer, 4, &o));
    EXPECT_EQ(2, o);
    // A miss is -1 here, and the place for the outer index may be null.
    EXPECT_EQ(-1, lists_find_key(outer, 9, nullptr));
    EXPECT_EQ(1, lists_find_key_pos(&outer, 2, &o, &in));
    EXPECT_EQ(0, o);
    EXPECT_EQ(1, in);
    // This form answers 0 on a miss and still writes both places: o gets the outer count, 3, and
    // in gets -1.
    EXPECT_EQ(0, lists_find_key_pos(&outer, 9, &o, &in));
    EXPECT_EQ(3, o);
    EXPECT_EQ(-1, in);
    int *same = intXar({3, 4, 5}), *other = intXar({3, 4}), *empty = intXar({});
    // Lists are compared by content, since same is a separate array. {3, 4} is only the start of
    // {3, 4, 5} and doesn't match.
    EXPECT_EQ(2, lists_find_equal(outer, same));
    EXPECT_EQ(-1, lists_find_equal(outer, other));
    EXPECT_EQ(1, lists_find_equal(outer, empty)); /* the null sub-list is empty */
    xar_free(&same);
    xar_free(&other);
    xar_free(&empty);
    // The inner arrays go first, while the outer one still holds their addresses; the null slot
    // needs no free.
    xar_free(&outer[0]);
    xar_free(&outer[2]);
    xar_free(&outer);
}

std::vector<void *> released;
// Only notes the pointer. The cells are static and must not be freed.
void recordRelease(void *p) { released.push_back(p); }

TEST(ListsOfLists, PointerListsAndHarsRelease)
{
    static int cells[6];
    void **outer = (void **)xar_alloc(3, sizeof(void *), 1);
    void **first = (void **)xar_alloc(2, sizeof(void *), 1), **third = (void **)xar_alloc(1, sizeof(void *), 1);
    first[0] = &cells[0];
    first[1] = &cells[1];
    third[0] = &cells[2];
    outer[0] = first;
    outer[2] = third;
    released.clear();
    ptr_lists_release(&outer, recordRelease);
    EXPECT_EQ(nullptr, outer);
    // The cells come list by list in order, and the null list adds nothing.
    EXPECT_EQ((std::vector<void *>{&cells[0], &cells[1], &cells[2]}), released);

    void *h = har_alloc(sizeof(void *), 4);
    // Three more than one chunk can hold, so the elements spill into a second chunk.
    int total = xar_max_count_get(sizeof(void *)) + 3;
    for (int i = 0; i < total; ++i) {
        void *p = &cells[i % 6];
        har_append(&h, 1, &p);
    }
    ASSERT_GT(xar_count(&h), 1);
    released.clear();
    ptr_har_clear(&h, recordRelease);
    // The callback ran once for each element, in both chunks.
    EXPECT_EQ((size_t)total, released.size());
    EXPECT_EQ(0, har_total(&h));
    EXPECT_EQ(1, xar_count(&h));
    void *p = &cells[0];
    har_append(&h, 1, &p); /* the kept chunk takes elements again */
    EXPECT_EQ(1, har_total(&h));
    har_free(&h);
}

TEST(ListsOfLists, IntHarRemoveAcrossChunks)
{
    void *h = har_alloc(sizeof(int), 4);
    int per = xar_max_count_get(sizeof(int));
    for (int i = 0; i < per + 5; ++i) {
        // The first chunk takes per elements, so index per + 2 is the third in the second chunk.
        // The others are 0 to 999, which makes -7 unique.
        int v = i == per + 2 ? -7 : i % 1000;
        har_append(&h, 1, &v);
    }
    EXPECT_EQ(0, int_har_remove(&h, -7));
    EXPECT_EQ(per + 4, har_total(&h));
    EXPECT_EQ(INT_XAR_NOT_FOUND, int_har_remove(&h, -7));
    EXPECT_EQ(0, int_har_remove(&h, 3));
    // Only the first 3 was removed, the one at index 3, and the 4 after it has moved into its
    // place.
    EXPECT_EQ(4, *(int *)har_access(&h, 3, nullptr, nullptr));
    har_free(&h);
}

} // namespace
