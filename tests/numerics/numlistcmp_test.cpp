/*
 * Checks comparisons of lists, either packed elements given with their byte size or arrays of
 * pointers given with size 0. Small holders build the xars that the list comparisons take as bare
 * pointers. Comparing as sets ignores order and is checked against Python on random input and
 * against a table of edge cases; comparing pairwise goes entry by entry. A negative result puts
 * the first argument before the second, a positive one after it, and 0 means they match.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "numerics/numlistcmp.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

/* An xar copy of the values, freed with the holder. */
class IntList {
public:
    explicit IntList(const std::vector<int> &v) : x_((int *)xar_alloc((int)v.size(), (int)sizeof(int), 1))
    {
        for (size_t i = 0; i < v.size(); i++)
            x_[i] = v[i];
    }
    ~IntList() { xar_free(&x_); }
    const int *get() const { return x_; }

private:
    int *x_;
};

// An xar of pointers. The holder owns the array but not the values pointed at, which must outlive
// it; the tests use static ints for them.
class PtrList {
public:
    explicit PtrList(const std::vector<const void *> &v)
        : x_((const void **)xar_alloc((int)v.size(), (int)sizeof(void *), 1))
    {
        for (size_t i = 0; i < v.size(); i++)
            x_[i] = v[i];
    }
    ~PtrList() { xar_free(&x_); }
    const void *get() const { return x_; }

private:
    const void **x_;
};

// Subtraction is enough for the one-digit values used here but would overflow for values far
// apart. 2 against 3 gives -1.
int cmpInt(const void *x, const void *y, void *) { return *(const int *)x - *(const int *)y; }
int skipNine(const void *x, void *) { return *(const int *)x == 9; }

/* Random int lists as sets against Python's sets. */
TEST(ListCompare, IntListsAsSetsMatchPython)
{
    std::mt19937_64 rng(143);
    std::vector<std::vector<double>> cases;
    for (int n = 0; n < 300; n++) {
        // Lengths 0 to 4 over the four values 0 to 3 make empty lists, repeats and equal sets
        // frequent.
        int la = (int)(rng() % 5), lb = (int)(rng() % 5);
        // The row starts with the first list's length so that both sides can split the joined
        // values: {2, 3, 0, 1} is {3, 0} against {1}.
        std::vector<double> row = {(double)la};
        for (int i = 0; i < la + lb; i++)
            row.push_back((double)(rng() % 4));
        cases.push_back(row);
    }
    // Different lengths give their difference, repeats included, so four elements against one give
    // 3. With equal lengths an unmatched element of the first list goes first, so {1} against {2}
    // gives 1 and not -1.
    const std::string script = std::string(numtest::pythonPrelude()) +
                               "for row in rows():\n"
                               "    la = int(row[0]); a = row[1:1+la]; b = row[1+la:]\n"
                               "    if len(a) != len(b): print(len(a) - len(b))\n"
                               "    elif set(a) - set(b): print(1)\n"
                               "    elif set(b) - set(a): print(-1)\n"
                               "    else: print(0)\n";
    std::vector<std::string> want = numtest::pythonOver(script, cases);
    // The loop below indexes both vectors by the same n, so a short reply has to stop the test
    // here.
    ASSERT_EQ(want.size(), cases.size());
    for (size_t n = 0; n < cases.size(); n++) {
        int la = (int)cases[n][0];
        std::vector<int> a(cases[n].begin() + 1, cases[n].begin() + 1 + la),
            b(cases[n].begin() + 1 + la, cases[n].end());
        IntList xa(a), xb(b);
        EXPECT_EQ(std::to_string(compare_int_lists_as_sets(xa.get(), xb.get())), want[n])
            << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
    }
}

TEST(ListCompare, SetEdgeCases)
{
    // w1 equals v1 at another address, so p21 matches p1n2 by value and not by pointer.
    static const int v1 = 1, v2 = 2, v3 = 3, v9 = 9, w1 = 1;
    IntList i123({1, 2, 3}), i321({3, 2, 1}), i12({1, 2}), i112({1, 1, 2}), i122({1, 2, 2}), i19({1, 9}), i1({1});
    PtrList p1n2({&v1, nullptr, &v2}), p21({&v2, &w1}), p13({&v1, &v3}), p1({&v1}), p19({&v1, &v9}), p9({&v9});
    // Without a skip the int lists differ by count alone: {1, 2} against {1, 2, 3} gives -1. With
    // skipNine, {1, 9} and {1} match although their counts differ, so the count cannot decide
    // there.
    const struct {
        const char *what;
        const void *a, *b;
        int size;
        list_skip_fn skip;
        int expected;
    } cases[] = {
        {"same ints in another order", i123.get(), i321.get(), 4, nullptr, 0},
        {"a shorter element list", i12.get(), i123.get(), 4, nullptr, -1},
        {"repeats find their match", i112.get(), i122.get(), 4, nullptr, 0},
        {"both null", nullptr, nullptr, 4, nullptr, 0},
        {"only the first null", nullptr, i12.get(), 4, nullptr, -1},
        {"only the second null", i12.get(), nullptr, 4, nullptr, 1},
        {"skipped elements are not counted", i19.get(), i1.get(), 4, skipNine, 0},
        {"with a skip the second may have the unmatched", i19.get(), i12.get(), 4, skipNine, -1},
        {"null pointers are ignored, no count test", p1n2.get(), p21.get(), 0, nullptr, 0},
        {"the first has one unmatched", p13.get(), p1.get(), 0, nullptr, 1},
        {"the second has one unmatched", p1.get(), p13.get(), 0, nullptr, -1},
        {"a skipped pointer element", p19.get(), p1.get(), 0, skipNine, 0},
        {"with a skip a null list is empty", p9.get(), nullptr, 0, skipNine, 0},
        {"with a skip a null list is empty, unmatched", nullptr, p1.get(), 0, skipNine, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compare_lists_as_sets(c.a, c.b, c.size, cmpInt, c.skip), c.expected) << c.what;
}

/* (key, value) pairs: the match callback picks by key, compare decides. */
int sameKey(const void *x, const void *y, void *) { return ((const int *)x)[0] != ((const int *)y)[0]; }
int samePair(const void *x, const void *y, void *user)
{
    ++*(int *)user;
    return compare_int_pairs((const int *)x, (const int *)y);
}

// The match callback ends the search: for (1, 10) it accepts (1, 11) by key, the comparison
// rejects that, and the equal (1, 10) further on is not tried. Without a match callback the search
// goes on and finds it.
TEST(ListCompare, MatchCallbackDecidesAtItsFirstAcceptedElement)
{
    const int x[][2] = {{1, 10}};
    const int y[][2] = {{2, 10}, {1, 11}, {1, 10}};
    int calls = 0;
    EXPECT_EQ(list_has_unmatched(x, 1, y, 3, 8, sameKey, samePair, nullptr, &calls), 1);
    EXPECT_EQ(calls, 1); /* compared with (1, 11) alone */
    EXPECT_EQ(list_has_unmatched(x, 1, y, 3, 8, nullptr, samePair, nullptr, &calls), 0);
    EXPECT_EQ(list_has_unmatched(x, 1, y, 0, 8, nullptr, samePair, nullptr, &calls), 1);
    EXPECT_EQ(list_has_unmatched(x, 0, y, 3, 8, nullptr, samePair, nullptr, &calls), 0);

    /* One pair in each list: xars of 8-byte elements, so the count is 1. */
    int *a = (int *)xar_alloc(1, 8, 1), *b = (int *)xar_alloc(1, 8, 1);
    ASSERT_TRUE(a && b);
    a[0] = 1, a[1] = 10, b[0] = 1, b[1] = 11;
    // samePair adds to this counter, which the calls above have advanced.
    calls = 0;
    const list_set_cmp_rec rec = {a, b, 8, sameKey, samePair, nullptr, &calls};
    EXPECT_EQ(compare_lists_as_sets_ex(&rec), 1);
    // One call shows that the unmatched element of a settles the result before b is searched
    // against a.
    EXPECT_EQ(calls, 1);
    xar_free(&a);
    xar_free(&b);
}

TEST(ListCompare, Pairwise)
{
    static const int p = 1, q = 2, r = 3, q2 = 2;
    PtrList pq({&p, &q}), pqn({&p, &q, nullptr}), pqr({&p, &q, &r}), pr({&p, &r}), pq2({&p, &q2}), pn({&p, nullptr});
    const struct {
        const char *what;
        const void *a, *b;
        int expected;
    } cases[] = {
        {"a null extra entry", pq.get(), pqn.get(), 0},
        {"a null extra entry in the first", pqn.get(), pq.get(), 0},
        {"the second longer", pq.get(), pqr.get(), -1},
        {"the first longer", pqr.get(), pq.get(), 1},
        {"equal values", pq.get(), pq2.get(), 0},
        {"the first differing entry", pq.get(), pr.get(), -1},
        {"a null entry against a set one", pn.get(), pq.get(), -1},
        {"a null list", nullptr, pq.get(), -1},
        {"both null", nullptr, nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compare_lists_pairwise(c.a, c.b, cmpInt), c.expected) << c.what;
}

TEST(ListCompare, IntAndPairComparisons)
{
    const int a = 5, b = 3, lo = INT_MIN, hi = 1;
    EXPECT_EQ(compare_ints(&a, &b), 2);
    EXPECT_EQ(compare_ints(&b, &a), -2);
    EXPECT_LT(compare_ints(&lo, &hi), 0); /* the difference overflows */
    EXPECT_GT(compare_ints(&hi, &lo), 0);
    EXPECT_EQ(compare_ints(nullptr, &a), -1);
    EXPECT_EQ(compare_ints(&a, nullptr), 1);
    EXPECT_EQ(compare_ints(nullptr, nullptr), 0);

    // (5, 1) sorts before (0, 2) because 1 < 2, although 5 > 0. On equal second entries the first
    // ones decide: (5, 1) against (7, 1) gives 5 - 7 = -2.
    const int p51[2] = {5, 1}, p02[2] = {0, 2}, p71[2] = {7, 1}, pmin[2] = {INT_MIN, 0}, pmax[2] = {INT_MAX, 0};
    EXPECT_LT(compare_int_pairs(p51, p02), 0); /* the second entry first */
    EXPECT_GT(compare_int_pairs(p02, p51), 0);
    EXPECT_EQ(compare_int_pairs(p51, p71), -2);
    EXPECT_EQ(compare_int_pairs(p51, p51), 0);
    EXPECT_LT(compare_int_pairs(pmin, pmax), 0);
    EXPECT_EQ(compare_int_pairs(nullptr, p51), -1);
    EXPECT_EQ(compare_int_pairs(p51, nullptr), 1);
}

} // namespace
