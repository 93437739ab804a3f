/*
** Sorted-array merges (table of small cases, then random arrays against a
** reference merge written here), ORDER_ARRAY over random permutations,
** sorted insertion, tolerant doubles and unsigned value sets.
*/
#include "coretools/ctmemmgr/vyrsortmerge.h"

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/xar.h"
#include "tests/coretools/coretools_trace_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

// Yields exactly -1, 0 or 1. The merges' recorded steps are compared by value with those of
// referenceMerge, which come from this function, so another scale would break the checks.
// Comparing rather than subtracting also avoids integer overflow.
int cmpInt(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}
int cmpIntData(const void *a, const void *b, void *) { return cmpInt(a, b); }

// An empty vector gives an allocated array of count 0, not null, so callers can test "empty" apart
// from "absent". The caller frees the result.
int *makeXar(const std::vector<int> &v)
{
    int *x = (int *)xar_alloc(0, sizeof(int), 1);
    if (!v.empty())
        xar_append(&x, (int)v.size(), v.data());
    return x;
}

// Null and an empty array both become an empty vector, so comparisons made through here cannot
// tell them apart.
std::vector<int> values(const int *x) { return x ? std::vector<int>(x, x + xar_count(&x)) : std::vector<int>(); }

/* The reference: the step rule written out with standard containers. */
void referenceMerge(const std::vector<int> &a, const std::vector<int> &b, std::vector<int> &out,
                    std::vector<int> &steps, std::vector<int> &fromA)
{
    size_t i = 0, k = 0;
    while (i < a.size() || k < b.size()) {
        // A step is 1 once a is used up and -1 once b is; otherwise it is the comparison of the
        // two heads. An equal pair gives one output, taken from a, and the two tests below then
        // advance both sides. For {2, 2} and {2}: step 0 emits 2 and consumes one from each, then
        // step -1 emits the other 2. So duplicates collapse across the arrays but not within one.
        int c = i >= a.size() ? 1 : k >= b.size() ? -1 : cmpInt(&a[i], &b[k]);
        out.push_back(c <= 0 ? a[i] : b[k]);
        fromA.push_back(c <= 0);
        steps.push_back(c);
        if (c >= 0)
            k++;
        if (c <= 0)
            i++;
    }
}

/* Runs every merge on one pair (null for an absent array) and checks values,
** step values and which array each element came from. */
void checkAllMerges(const std::vector<int> *va, const std::vector<int> *vb)
{
    std::vector<int> want, steps, fromA;
    // The reference sees an absent array as empty, while the merges below get a real null, so null
    // and empty input must give the same result.
    referenceMerge(va ? *va : std::vector<int>(), vb ? *vb : std::vector<int>(), want, steps, fromA);
    int *a = va ? makeXar(*va) : nullptr, *b = vb ? makeXar(*vb) : nullptr;

    int *plain = nullptr;
    EXPECT_EQ((int)want.size(), merge_sorted_xarrays(a, b, cmpInt, &plain));
    EXPECT_EQ(want, values(plain));

    void **ptrs = nullptr;
    int32_t *cmps = nullptr;
    // The count is asserted because the loop below indexes ptrs up to want.size(); a shorter
    // result would be read past its end.
    ASSERT_EQ((int)want.size(), merge_sorted_xarrays_ptrs(a, b, cmpIntData, nullptr, &ptrs, &cmps));
    EXPECT_EQ(steps, values(cmps));
    for (size_t s = 0; s < want.size(); ++s) {
        // On a tie the pointer must lead into a, not to the equal element of b, which a check of
        // the value alone would miss.
        const int *base = fromA[s] ? a : b;
        const int *p = (const int *)ptrs[s];
        EXPECT_TRUE(p >= base && p < base + xar_count(&base)) << "step " << s;
        EXPECT_EQ(want[s], *p);
    }

    int *copy = makeXar({42}); /* an existing result is replaced */
    int32_t *cmps2 = nullptr;
    EXPECT_EQ((int)want.size(), merge_sorted_xarrays_copy(a, b, cmpIntData, nullptr, &copy, &cmps2));
    EXPECT_EQ(want, values(copy));
    EXPECT_EQ(steps, values(cmps2));

    /* the har forms over the same data */
    void *ha = nullptr, *hb = nullptr;
    // As with the xar inputs, an absent vector leaves the handle null, and an empty one gives an
    // allocated array without elements.
    if (va) {
        ha = har_alloc(sizeof(int), 4);
        if (!va->empty())
            har_append(&ha, (int)va->size(), va->data());
    }
    if (vb) {
        hb = har_alloc(sizeof(int), 4);
        if (!vb->empty())
            har_append(&hb, (int)vb->size(), vb->data());
    }
    void *hres = nullptr, *hcmp = nullptr;
    ASSERT_EQ((int)want.size(), merge_sorted_harrays(ha, hb, cmpIntData, nullptr, &hres, &hcmp));
    ASSERT_EQ((int)want.size(), har_total(&hres));
    for (int s = 0; s < (int)want.size(); ++s) {
        // hres holds pointers to elements, so har_access gives the address of a pointer and two
        // dereferences are needed. hcopy further down holds the ints themselves and needs one.
        EXPECT_EQ(want[s], **(int **)har_access(&hres, s, nullptr, nullptr));
        EXPECT_EQ(steps[s], *(int32_t *)har_access(&hcmp, s, nullptr, nullptr));
    }
    void *hcopy = nullptr, *hcmp2 = nullptr;
    ASSERT_EQ((int)want.size(), merge_sorted_harrays_copy(ha, hb, cmpIntData, nullptr, &hcopy, &hcmp2));
    ASSERT_EQ((int)want.size(), har_total(&hcopy));
    for (int s = 0; s < (int)want.size(); ++s)
        EXPECT_EQ(want[s], *(int *)har_access(&hcopy, s, nullptr, nullptr));

    // ptrs and hres hold addresses inside the source arrays, so nothing is freed until every check
    // has run. The loops free through a copy of each pointer, which leaves the named variables
    // unfit for use afterwards.
    for (void *h : {ha, hb, hres, hcmp, hcopy, hcmp2})
        if (h)
            har_free(&h);
    for (void *x : {(void *)a, (void *)b, (void *)plain, (void *)ptrs, (void *)cmps, (void *)copy, (void *)cmps2})
        if (x)
            xar_free(&x);
}

TEST(SortedMerge, SmallCases)
{
    // Trace of the first case, {1, 3, 5} with {3, 4}: 1 < 3 is step -1, 3 = 3 is step 0 and
    // consumes both, 5 > 4 is step 1 and emits 4, then b is used up and 5 follows with step -1.
    const std::vector<int> a135 = {1, 3, 5}, b34 = {3, 4}, a22 = {2, 2}, b2 = {2}, b78 = {7, 8}, empty;
    struct Case {
        const std::vector<int> *a, *b;
        std::vector<int> want, steps;
    } cases[] = {
        {&a135, &b34, {1, 3, 4, 5}, {-1, 0, 1, -1}},
        {&a22, &b2, {2, 2}, {0, -1}},
        {nullptr, &b78, {7, 8}, {1, 1}},
        {nullptr, nullptr, {}, {}},
        {&empty, &b78, {7, 8}, {1, 1}},
    };
    for (const Case &c : cases) {
        std::vector<int> want, steps, fromA;
        // The reference is first held against the handwritten results, since checkAllMerges and
        // the random test rely on it as the truth.
        referenceMerge(c.a ? *c.a : empty, c.b ? *c.b : empty, want, steps, fromA);
        EXPECT_EQ(c.want, want);
        EXPECT_EQ(c.steps, steps);
        checkAllMerges(c.a, c.b);
    }
}

TEST(SortedMerge, RandomAgainstReference)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 100; ++round) {
        // Lengths run from 0 to 29 and values from 0 to 19, so empty arrays can occur and ties are
        // frequent, both within an array and across the two.
        std::vector<int> a(rng() % 30), b(rng() % 30);
        for (int &v : a)
            v = (int)(rng() % 20);
        for (int &v : b)
            v = (int)(rng() % 20);
        // The merges need sorted input, and the reference relies on it too.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        checkAllMerges(&a, &b);
    }
}

TEST(SortedMergeDeathTest, UnequalSizes)
{
    int *a = makeXar({1});
    // One element in each array, but of 8 bytes here against 4 in a, so only the element size
    // differs.
    int64_t *b = (int64_t *)xar_alloc(1, sizeof(int64_t), 1);
    int *out = nullptr;
    // The statement runs in a child process, so neither the redirection nor the stop reaches this
    // process. The matcher reads only standard error, hence the dup2.
    EXPECT_DEATH(
        {
            dup2(2, 1); /* the stop report goes to standard output */
            merge_sorted_xarrays(a, b, cmpInt, &out);
        },
        "merge_sorted_xarrays:  unequal size");
    void **ptrs = nullptr;
    EXPECT_DEATH(
        {
            dup2(2, 1);
            merge_sorted_xarrays_copy(a, b, cmpIntData, nullptr, &ptrs, nullptr);
        },
        "merge_sorted_xarrays_copy:  unequal size");
    xar_free(&a);
    xar_free(&b);
}

TEST(OrderArray, PermutesInPlace)
{
    {
        int e[3] = {10, 11, 12};
        // addr[i] names the element that belongs in slot i: addr[0] is &e[2], so 12 moves to e[0].
        // Afterwards addr[i] must point at slot i itself.
        void *addr[3] = {&e[2], &e[0], &e[1]};
        ORDER_ARRAY(3, e, addr, sizeof(int));
        EXPECT_EQ(12, e[0]);
        EXPECT_EQ(10, e[1]);
        EXPECT_EQ(11, e[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(&e[i], addr[i]);
    }
    std::mt19937 rng(11);
    /* The sizes the walk takes as constants, and others. */
    for (int size : {4, 8, 12, 16, 24, 32, 64, 600}) {
        for (int round = 0; round < 20; ++round) {
            int n = (int)(rng() % 50);
            std::vector<unsigned char> data((size_t)n * size);
            for (auto &byte : data)
                byte = (unsigned char)rng();
            std::vector<int> perm(n);
            for (int i = 0; i < n; ++i)
                perm[i] = i;
            std::shuffle(perm.begin(), perm.end(), rng);
            std::vector<unsigned char> want((size_t)n * size);
            std::vector<void *> addr(n);
            // The expected bytes are gathered before the call, because ORDER_ARRAY overwrites data
            // in place. n may be 0, which must pass as well.
            for (int i = 0; i < n; ++i) {
                memcpy(&want[(size_t)i * size], &data[(size_t)perm[i] * size], size);
                addr[i] = &data[(size_t)perm[i] * size];
            }
            ORDER_ARRAY(n, data.data(), addr.data(), size);
            ASSERT_EQ(want, data) << "size " << size;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(&data[(size_t)i * size], addr[i]);
        }
    }
}

TEST(OrderArray, BadInputIsReportedAndContained)
{
    coretest::TraceCapture capture;
    int e[3] = {1, 2, 3};
    void *addr[3] = {&e[1], &e[1], &e[1]}; /* not a permutation */
    ORDER_ARRAY(3, e, addr, sizeof(int));
    // Searched for rather than compared whole, unlike the invalid-input reports below, which must
    // be the only output since the previous take.
    EXPECT_NE(std::string::npos, capture.take().find("ORDER_ARRAY:  invalid data\n"));
    int outside = 0;
    // The second address is valid; one address outside the array is enough for the report.
    void *addr2[2] = {&outside, &e[0]};
    ORDER_ARRAY(2, e, addr2, sizeof(int));
    EXPECT_NE(std::string::npos, capture.take().find("ORDER_ARRAY:  invalid data\n"));
    char wide[32] = {};
    void *addr3[2] = {wide + 8, wide}; /* inside, but not at an element */
    ORDER_ARRAY(2, wide, addr3, 16);
    EXPECT_NE(std::string::npos, capture.take().find("ORDER_ARRAY:  invalid data\n"));
    ORDER_ARRAY(-1, e, addr, sizeof(int));
    EXPECT_EQ("ORDER_ARRAY:  invalid input\n", capture.take());
    ORDER_ARRAY(3, e, addr, 0);
    EXPECT_EQ("ORDER_ARRAY:  invalid input\n", capture.take());
}

TEST(SortedInsert, RecordsDoublesAndUnsignedSets)
{
    int *arr = nullptr;
    // The first add starts from a null array. The repeated 5 and 1 are not stored again, which
    // leaves four elements.
    for (int v : {5, 1, 9, 5, 3, 1})
        xar_sorted_add(&arr, &v, sizeof(int), cmpIntData);
    EXPECT_EQ(std::vector<int>({1, 3, 5, 9}), values(arr));
    int five = 5;
    // The result says that the value was already there; it is not a position, since 5 sits at
    // index 2.
    EXPECT_EQ(1, xar_sorted_add(&arr, &five, sizeof(int), cmpIntData));
    xar_free(&arr);

    double *d = nullptr;
    // Here 1 means added and 0 means a close enough value exists, the reverse of xar_sorted_add. A
    // difference of 5e-10 counts as equal and 1e-5 does not; with tolerance 0.1, 0.55 is taken for
    // the stored 0.5.
    EXPECT_EQ(1, double_xarray_add_unique(1.0, &d));
    EXPECT_EQ(0, double_xarray_add_unique(1.0000000005, &d));
    EXPECT_EQ(1, double_xarray_add_unique(1.00001, &d));
    EXPECT_EQ(1, double_xarray_add_unique(0.5, &d));
    EXPECT_EQ(0, double_xarray_add_unique_tol(0.55, &d, 0.1));
    EXPECT_EQ(1, double_xarray_add_unique_tol(3.0, &d, 0.1));
    ASSERT_EQ(4, xar_count(&d));
    EXPECT_EQ(std::vector<double>({0.5, 1.0, 1.00001, 3.0}), std::vector<double>(d, d + 4));
    xar_free(&d);

    int *set = (int *)xar_alloc(0, sizeof(int), 4);
    // This one returns the position of the value: -1 lands at 0, then 1 goes in front of it, also
    // at 0, and 7 between them at 1. The _found form instead tells whether the value was already
    // present, and inserts it if not.
    EXPECT_EQ(0, int_xarray_sorted_add(&set, -1));
    EXPECT_EQ(0, int_xarray_sorted_add(&set, 1)); /* 1 sorts before -1 unsigned */
    EXPECT_EQ(1, int_xarray_sorted_add(&set, 7));
    EXPECT_EQ(1, int_xarray_sorted_add_found(&set, 7));
    EXPECT_EQ(0, int_xarray_sorted_add_found(&set, 4));
    EXPECT_EQ(std::vector<int>({1, 4, 7, -1}), values(set));
    // -1 is the largest value when read as unsigned, so it is found last, at index 3. A result of
    // -1 means not found.
    EXPECT_EQ(3, int_xarray_sorted_find(&set, -1));
    EXPECT_EQ(-1, int_xarray_sorted_find(&set, 5));
    EXPECT_EQ(1, int_xarray_contains(&set, 4));
    EXPECT_EQ(1, int_xarray_sorted_remove(&set, 4));
    EXPECT_EQ(0, int_xarray_sorted_remove(&set, 4));
    EXPECT_EQ(0, int_xarray_contains(&set, 4));
    EXPECT_EQ(std::vector<int>({1, 7, -1}), values(set));
    xar_free(&set);

    EXPECT_EQ(-1, int_xarray_sorted_find(nullptr, 1));
    EXPECT_EQ(-1, int_xarray_sorted_add(nullptr, 1));
    int *absent = nullptr;
    EXPECT_EQ(-1, int_xarray_sorted_add(&absent, 1)); /* needs an existing array */
    EXPECT_EQ(nullptr, absent);
}

} // namespace
