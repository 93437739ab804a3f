/*
** Element sorts against std::sort and std::stable_sort over records of
** several sizes (stack and heap address arrays, stack and heap saved
** elements), slot sorting at the insertion boundary, har sorts over several
** chunks against std::sort of the flattened data (the thread-safe form from
** four threads at once), har searches against std::lower_bound, and tables
** for the small helpers.
*/
#include "coretools/ctmemmgr/vyrsort.h"

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/xar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

/* A record of `size` bytes: a key, its arrival number, then filler that
** depends on the arrival number so that a torn move shows. */
std::vector<char> makeRecords(int n, int size, int keyRange, std::mt19937 &rng)
{
    // size must be at least 8 to hold the key and the arrival number. The cast makes the product a
    // size_t, so large n times size does not overflow an int.
    std::vector<char> v((size_t)n * size);
    for (int i = 0; i < n; ++i) {
        char *r = &v[(size_t)i * size];
        int key = (int)(rng() % keyRange), id = i;
        memcpy(r, &key, 4);
        memcpy(r + 4, &id, 4);
        for (int b = 8; b < size; ++b)
            r[b] = (char)(id * 31 + b);
    }
    return v;
}

int keyOf(const void *r) { return *(const int *)r; }
// Comparing instead of subtracting gives -1, 0 or 1 for any two ints, without overflow.
int cmpKey(const void *a, const void *b) { return (keyOf(a) > keyOf(b)) - (keyOf(a) < keyOf(b)); }
int cmpKeyData(const void *a, const void *b, void *data)
{
    ++*(int *)data;
    return cmpKey(a, b);
}

/* The records as strings, sorted by a reference. */
template <class Sort> std::vector<std::string> reference(const std::vector<char> &v, int size, Sort sort)
{
    // Each string is built with an explicit length, so zero bytes inside a record are kept. The
    // reference sort moves whole records, and equality covers the filler too.
    std::vector<std::string> recs;
    for (size_t i = 0; i < v.size(); i += size)
        recs.emplace_back(&v[i], size);
    sort(recs.begin(), recs.end(),
         [](const std::string &a, const std::string &b) { return keyOf(a.data()) < keyOf(b.data()); });
    return recs;
}

// Cuts the sorted bytes into the same form as reference(), so the two compare record by record.
// The length of v must be a multiple of size.
std::vector<std::string> split(const std::vector<char> &v, int size)
{
    std::vector<std::string> recs;
    for (size_t i = 0; i < v.size(); i += size)
        recs.emplace_back(&v[i], size);
    return recs;
}

TEST(SortElements, AgainstStdSortAndStableSort)
{
    std::mt19937 rng(7);
    for (int size : {16, 24, 64, 600})
        for (int n : {0, 1, 2, 12, 13, 700, 5000}) { /* 5000: reordered through a copy */
            SCOPED_TRACE(testing::Message() << "size " << size << " n " << n);
            /* distinct keys: the order is fully determined */
            std::vector<char> v = makeRecords(n, size, 1 << 30, rng);
            std::vector<std::string> want = reference(v, size, [](auto b, auto e, auto c) { std::sort(b, e, c); });
            sort_elements(n, cmpKey, v.data(), size);
            EXPECT_EQ(want, split(v, size));

            /* few keys: equal ones keep their arrival order */
            v = makeRecords(n, size, 5, rng);
            want = reference(v, size, [](auto b, auto e, auto c) { std::stable_sort(b, e, c); });
            int calls = 0;
            sort_elements_stable_with_data(n, cmpKeyData, v.data(), size, &calls);
            EXPECT_EQ(want, split(v, size));
            // With no element or one there is nothing to compare, so the comparator must not be
            // called at all.
            EXPECT_EQ(n > 1, calls > 0);

            v = makeRecords(n, size, 5, rng);
            want = reference(v, size, [](auto b, auto e, auto c) { std::stable_sort(b, e, c); });
            sort_elements_stable(n, cmpKey, v.data(), size);
            EXPECT_EQ(want, split(v, size));
        }
}

/* Records of any size for the pattern table: a key (one byte below 8
** bytes, else four), then as much of the arrival number as fits, then
** filler. The comparator checks that it is handed the caller's own
** records, at their own places and not yet moved. */
struct Layout {
    int size, keyBytes, idBytes;
    // Size 3 gives a 1-byte key and a 2-byte number, size 8 gives 4 and 4, and size 12 adds 4
    // bytes of filler. Sizes below 2 leave no room for a number.
    explicit Layout(int s) : size(s), keyBytes(s >= 8 ? 4 : 1), idBytes(std::min(4, s - (s >= 8 ? 4 : 1))) {}
    unsigned key(const char *r) const
    {
        // Zeroed first because a one-byte key fills just the lowest byte on a little-endian
        // machine. id() does the same for short numbers.
        unsigned k = 0;
        memcpy(&k, r, keyBytes);
        return k;
    }
    unsigned id(const char *r) const
    {
        unsigned v = 0;
        memcpy(&v, r + keyBytes, idBytes);
        return v;
    }
    // Two bytes give 65535. Four bytes are handled apart, because shifting a 32-bit value by 32 is
    // undefined.
    unsigned idMask() const { return idBytes >= 4 ? ~0u : (1u << (8 * idBytes)) - 1; }
};

struct SortWatch {
    const Layout *layout;
    const char *base;
    int n, strays;
};
// The comparator has no data argument, so the array being sorted reaches it through here. It must
// be set before each sort that uses watchedCmp.
thread_local SortWatch watch;

int watchedCmp(const void *a, const void *b)
{
    for (const char *p : {(const char *)a, (const char *)b}) {
        ptrdiff_t off = p - watch.base;
        // With 16-byte records, offset 48 must still hold number 3. The range tests come first, so
        // the short circuit keeps id() from reading outside the array.
        if (off < 0 || off >= (ptrdiff_t)watch.n * watch.layout->size || off % watch.layout->size != 0 ||
            watch.layout->id(p) != ((unsigned)(off / watch.layout->size) & watch.layout->idMask()))
            ++watch.strays;
    }
    unsigned x = watch.layout->key((const char *)a), y = watch.layout->key((const char *)b);
    return (x > y) - (x < y);
}

/* Keys of n records in one of the patterns that trouble quicksorts. */
std::vector<unsigned> patternKeys(int pattern, int n, unsigned maxKey, std::mt19937 &rng)
{
    std::vector<unsigned> k(n);
    for (int i = 0; i < n; ++i) {
        switch (pattern) {
        // Yields even keys: for maxKey 255, rng() % 128 * 2 runs from 0 to 254. The cast keeps the
        // arithmetic in 32 bits where rng() returns a wider type.
        case 0: k[i] = (unsigned)rng() % (maxKey / 2 + 1) * 2; break; /* random */
        case 1: k[i] = rng() % 3; break;                              /* few distinct */
        case 2: k[i] = 7; break;                                      /* all equal */
        case 3: k[i] = (unsigned)i; break;                            /* sorted */
        case 4: k[i] = (unsigned)(n - i); break;                      /* reversed */
        case 5: k[i] = (unsigned)std::min(i, n - 1 - i); break;       /* organ pipe */
        // Rises and falls again: n = 5 gives 0, 1, 2, 1, 0.
        case 6: k[i] = (unsigned)(i % 17); break;                     /* sawtooth */
        default: k[i] = (unsigned)i ^ (i % 8 == 0 ? 5u : 0u);         /* sorted, a few out of place */
        }
        // A record stores just the low keyBytes bytes of its key. In a one-byte key 300 would be
        // stored as 44 and spoil the pattern.
        k[i] = std::min(k[i], maxKey);
    }
    return k;
}

TEST(SortElements, PatternsAtEveryElementSizeAgainstStd)
{
    std::mt19937 rng(5);
    std::vector<int> counts;
    for (int n = 0; n <= 100; ++n)
        counts.push_back(n);
    for (int n : {129, 1000, 5000}) /* block partitions; 5000 x 16 bytes reorders through a copy */
        counts.push_back(n);
    for (int size : {3, 8, 12, 16, 24, 32, 64, 100}) {
        Layout layout(size);
        unsigned maxKey = layout.keyBytes == 1 ? 255u : ~0u;
        for (int pattern = 0; pattern < 8; ++pattern)
            for (int n : counts) {
                // 16-byte records run all counts, 100-byte ones stop at 1000 and the other sizes
                // at 129.
                if (n >= 1000 && size != 16 && (n > 1000 || size != 100))
                    continue;
                SCOPED_TRACE(testing::Message() << "size " << size << " pattern " << pattern << " n " << n);
                std::vector<unsigned> keys = patternKeys(pattern, n, maxKey, rng);
                std::vector<char> input((size_t)n * size);
                for (int i = 0; i < n; ++i) {
                    char *r = &input[(size_t)i * size];
                    // The filler covers the whole record first, then the key and the number are
                    // written over its start. Swapping these steps would wipe both out.
                    for (int b = 0; b < size; ++b)
                        r[b] = (char)(i * 13 + b);
                    memcpy(r, &keys[i], layout.keyBytes);
                    memcpy(r + layout.keyBytes, &i, layout.idBytes);
                }
                // Sorting record numbers stably by key gives the one right order. The records are
                // then copied out in that order as the expected result.
                std::vector<int> order(n);
                for (int i = 0; i < n; ++i)
                    order[i] = i;
                std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
                    return layout.key(&input[(size_t)x * size]) < layout.key(&input[(size_t)y * size]);
                });
                std::vector<char> stable((size_t)n * size);
                for (int i = 0; i < n; ++i)
                    memcpy(&stable[(size_t)i * size], &input[(size_t)order[i] * size], size);

                std::vector<char> v = input;
                // Set again before each sort: base must be the buffer about to be sorted, and
                // strays must start at 0.
                watch = {&layout, v.data(), n, 0};
                sort_elements_stable(n, watchedCmp, v.data(), size);
                EXPECT_EQ(0, watch.strays);
                // Compared as a bool, so a failure does not print thousands of bytes.
                ASSERT_TRUE(v == stable);

                /* Unstable: keys in order, and each input record once (ids are unique here). */
                v = input;
                watch = {&layout, v.data(), n, 0};
                sort_elements(n, watchedCmp, v.data(), size);
                EXPECT_EQ(0, watch.strays);
                // n numbers, each below n and none seen twice, make a permutation. No record was
                // lost or doubled.
                std::vector<bool> seen(n);
                for (int i = 0; i < n; ++i) {
                    const char *r = &v[(size_t)i * size];
                    unsigned id = layout.id(r);
                    // Must come before seen[id], which does not check its index.
                    ASSERT_LT(id, (unsigned)n);
                    ASSERT_FALSE(seen[id]);
                    seen[id] = true;
                    ASSERT_EQ(0, memcmp(r, &input[(size_t)id * size], size));
                    if (i) {
                        // Compares with the record just before, hence the test for i, since the
                        // first record has none.
                        ASSERT_LE(layout.key(r - size), layout.key(r));
                    }
                }
            }
    }
}

/* A comparator that is no order at all (coin tosses) must still leave a
** permutation of the records, reached without a stray read or write. */
TEST(SortElements, IncoherentComparatorKeepsEveryRecord)
{
    // Static, so the lambda can use it without a capture. A lambda with a capture would not
    // convert to the plain function pointer that the sort takes.
    static std::mt19937 coin(9);
    auto toss = [](const void *, const void *) { return (int)(coin() % 3) - 1; };
    for (int n : {2, 17, 100, 129, 3000, 20000}) {
        std::vector<int> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = i;
        sort_elements(n, toss, v.data(), sizeof(int));
        // Sorted properly afterwards, the values must be 0 to n - 1 again. A lost or doubled
        // element shows as a mismatch.
        std::sort(v.begin(), v.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(i, v[i]) << n;
    }
}

TEST(SortElements, StableKeepsArrival)
{
    struct Rec {
        int key;
        char tag;
    } r[] = {{1, 'a'}, {0, 'b'}, {1, 'c'}};
    sort_elements_stable(3, cmpKey, r, sizeof(Rec));
    EXPECT_EQ(std::string("bac"), std::string({r[0].tag, r[1].tag, r[2].tag}));
}

TEST(SortElementsDeathTest, StableWithoutComparatorEndsTheProcess)
{
    int v[] = {2, 1};
    // The statement runs in a child process, so the test itself goes on after the process ends.
    EXPECT_DEATH(sort_elements_stable(2, nullptr, v, sizeof(int)), "");
    EXPECT_DEATH(sort_ints_stable(2, nullptr, v), "");
}

int byTens(int x, int y, void *data)
{
    // sort_ints_stable takes no data argument, and its comparator is handed null.
    EXPECT_EQ(nullptr, data);
    // 12 and 17 compare equal, yet as ints they can be told apart, so a lost arrival order shows.
    return x / 10 - y / 10;
}

TEST(SortValues, IntsStableAndDoubles)
{
    std::mt19937 rng(3);
    for (int n : {1, 12, 13, 500}) {
        std::vector<int> v(n);
        for (int &x : v)
            x = (int)(rng() % 100);
        std::vector<int> want = v;
        std::stable_sort(want.begin(), want.end(), [](int a, int b) { return a / 10 < b / 10; });
        sort_ints_stable(n, byTens, v.data());
        EXPECT_EQ(want, v);
    }
    // The values are halves from -20.5 to 28.5, which a double holds exactly, so plain equality is
    // right. Fifty distinct values make duplicates certain in the run of 1000.
    for (int n : {32, 33, 1000}) {
        std::vector<double> d(n);
        for (double &x : d)
            x = (double)(rng() % 50) - 20.5;
        std::vector<double> want = d;
        std::sort(want.begin(), want.end());
        sort_doubles(n, d.data());
        EXPECT_EQ(want, d);
    }
}

TEST(SortPoints, CompareTableAndBothForms)
{
    struct Case {
        double a[3], b[3], tol;
        int want;
    } cases[] = {
        {{1, 2, 3}, {1.005, 1, 9}, 0.01, 1}, /* x within, y greater */
        {{1, 2, 3}, {1, 2, 3.02}, 0.01, -1}, {{1, 2, 3}, {1.009, 1.991, 3.01}, 0.01, 0},
        {{0, 0, 0}, {0, 0, 0}, 0, 0},        {{-1, 5, 5}, {0, 0, 0}, 0.5, -1},
        {{2, 0, 0}, {1, 9, 9}, 0.5, 1},
    };
    // In the first case x differs by 0.005, within 0.01, so y decides: 2 against 1 gives 1, and z
    // is not looked at although 3 is below 9. Swapping the points must flip the sign.
    for (const Case &c : cases) {
        EXPECT_EQ(c.want, point_compare_tol(c.a, c.b, c.tol));
        EXPECT_EQ(-c.want, point_compare_tol(c.b, c.a, c.tol));
    }
    /* no tolerance: 0, so x decides */
    EXPECT_EQ(-1, point_compare((void *)cases[0].a, (void *)cases[0].b, nullptr));

    double pts[4][3] = {{3, 0, 0}, {1, 1, 0}, {1, 0, 5}, {0, 9, 9}};
    double *addr[4];
    // Given an address array, the sort orders the addresses and leaves the points alone. The two
    // points with x = 1 are ordered by y, so pts[2] comes before pts[1].
    sort_points(4, &pts[0][0], addr, 0.0);
    EXPECT_EQ(&pts[3][0], addr[0]);
    EXPECT_EQ(&pts[2][0], addr[1]);
    EXPECT_EQ(&pts[1][0], addr[2]);
    EXPECT_EQ(&pts[0][0], addr[3]);
    EXPECT_EQ(3.0, pts[0][0]); /* left in place */
    // Without an address array the points themselves are moved.
    sort_points(4, &pts[0][0], nullptr, 0.0);
    double want[4][3] = {{0, 9, 9}, {1, 0, 5}, {1, 1, 0}, {3, 0, 0}};
    EXPECT_EQ(0, memcmp(want, pts, sizeof pts));
}

int cmpPtrInts(const void *a, const void *b) { return cmpKey(a, b); }

TEST(SortPointers, WithIndexTable)
{
    int v[] = {20, 0, 10, 30, 5};
    struct Case {
        std::vector<int> order; /* indices into v */
        // positions[k] is where the pointer now at k stood before the sort. In the second case 20,
        // 0, 10 sorts to 0, 10, 20, which stood at 1, 2 and 0.
        std::vector<int> positions;
    } cases[] = {
        {{2, 1, 0}, {1, 0, 2}},
        {{0, 1, 2}, {1, 2, 0}}, /* p2 p0 p1 in value terms: 20 0 10 */
        {{3, 0, 2, 1, 4}, {3, 4, 2, 1, 0}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        void **arr = (void **)xar_alloc((int)c.order.size(), sizeof(void *), 1);
        for (size_t i = 0; i < c.order.size(); ++i)
            arr[i] = &v[c.order[i]];
        int *index = nullptr;
        sort_pointers_with_index((int)c.order.size(), cmpPtrInts, arr, &index);
        std::vector<int> got(index, index + xar_count(&index));
        EXPECT_EQ(c.positions, got);
        for (int i = 1; i < xar_count(&arr); ++i)
            EXPECT_LT(*(int *)arr[i - 1], *(int *)arr[i]);
        xar_free(&arr);
        xar_free(&index);
    }
    /* without an installed comparator the pairs compare equal */
    EXPECT_EQ(0, with_index_ptr_compare_func(&v[0], &v[1], nullptr));
}

int cmpValues(int x, int y) { return (x > y) - (x < y); }
// The key comes first, by address, and the element second, by value. The sign must agree with
// cmpValues, which ordered the addresses.
int cmpKeyValue(void *data, int value) { return cmpValues(*(int *)data, value); }

TEST(SortPointers, ValueAddressesAndSearch)
{
    int base[] = {40, 10, 30, 20, 50};
    int **addr = nullptr;
    sort_value_addresses(5, cmpValues, base, &addr);
    ASSERT_EQ(5, xar_count(&addr));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(10 * (i + 1), *addr[i]);
    for (int key : {10, 20, 30, 40, 50, 35, 5, 60}) {
        // The search answers with a position in base, not in addr: 10 is first in sorted order but
        // is found at 1. Absent keys such as 35 give -1.
        const int *hit = std::find(base, base + 5, key);
        EXPECT_EQ(hit == base + 5 ? -1 : (int)(hit - base),
                  sorted_value_addresses_find(5, cmpKeyValue, &key, base, addr));
    }
    int key = 10;
    // A count of 0 finds nothing, although 10 is in the array.
    EXPECT_EQ(-1, sorted_value_addresses_find(0, cmpKeyValue, &key, base, addr));
    sort_value_addresses(-1, cmpValues, base, &addr); /* nothing for n below 0 */
    EXPECT_EQ(5, xar_count(&addr));
    xar_free(&addr);
}

/* ---- slots ---- */

std::vector<void *> slots;
// sort_slots reaches its elements through this function, which has no data argument, so the slots
// are a global. It returns the address of the slot, which lets the sort exchange the pointers.
void **slotAt(int i) { return &slots[i]; }
std::vector<std::pair<int, int>> compared;
int cmpSlotValues(const void *a, const void *b)
{
    compared.emplace_back(*(const int *)a, *(const int *)b);
    return cmpKey(a, b);
}

TEST(SortSlots, InsertionUpToNineThenPartition)
{
    int values[] = {90, 80, 70, 60, 50, 40, 30, 20, 10, 0};
    for (int n : {9, 10}) {
        slots.clear();
        for (int i = 0; i < n; ++i)
            slots.push_back(&values[i]);
        // The log must start empty for each n, because front() is taken as the first comparison of
        // this run.
        compared.clear();
        sort_slots(n, cmpSlotValues, slotAt);
        // The values descend, so slot i must end with the value that stood at n - 1 - i.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(values[n - 1 - i], *(int *)slots[i]);
        if (n == 9) /* insertion: the first step compares slot 0 with slot 1's value */
            EXPECT_EQ(std::make_pair(90, 80), compared.front());
        else /* partition around the value of slot 4 of 0..9 */
            EXPECT_EQ(std::make_pair(90, 50), compared.front());
    }
    /* a longer random run, with duplicates */
    std::mt19937 rng(5);
    std::vector<int> many(5000);
    for (int &x : many)
        x = (int)(rng() % 300);
    slots.clear();
    // The slots point into many, so it must not be resized while they are in use. The sort moves
    // pointers, and many keeps its own order.
    for (int &x : many)
        slots.push_back(&x);
    sort_slots(5000, cmpKey, slotAt);
    std::vector<int> got, want = many;
    for (void *p : slots)
        got.push_back(*(int *)p);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, got);
}

/* ---- har arrays ---- */

/* A har built by hand with chunks of chunkSize elements (the last one may be
** shorter), as the sorts read it. */
void *makeHar(const void *data, int n, int size, int chunkSize)
{
    // Rounds up: 999 elements in chunks of 64 make 16 chunks, the last with 39. No elements still
    // make one chunk, which is empty.
    int chunks = std::max(1, (n + chunkSize - 1) / chunkSize);
    void **top = (void **)xar_alloc(chunks, sizeof(void *), 1);
    for (int c = 0; c < chunks; ++c) {
        int m = std::min(chunkSize, n - c * chunkSize);
        top[c] = xar_alloc(m, size, 1);
        // An empty vector may hand over a null data pointer, which memcpy must not be given even
        // for 0 bytes.
        if (m > 0)
            memcpy(top[c], (const char *)data + (size_t)c * chunkSize * size, (size_t)m * size);
    }
    return top;
}

void freeHar(void *&har)
{
    void **top = (void **)har;
    // The chunks go first, because their addresses are stored in the top array that is freed last.
    for (int c = 0; c < xar_count(&top); ++c)
        xar_free(&top[c]);
    xar_free(&har);
}

std::vector<char> flatten(void *har, int size)
{
    std::vector<char> out;
    void **top = (void **)har;
    for (int c = 0; c < xar_count(&top); ++c) {
        const char *chunk = (const char *)top[c];
        // Each chunk is read by its own count, so a shorter last chunk is joined without a gap.
        out.insert(out.end(), chunk, chunk + (size_t)xar_count(&top[c]) * size);
    }
    return out;
}

/* n pointers to distinct ints, in a har of the given chunk size. */
struct PointerHar {
    // The har holds addresses of these ints, so the vector may be reordered but never resized. The
    // destructor frees the har, so an object must not be copied.
    std::vector<int> values;
    void *har = nullptr;
    PointerHar(int n, int chunkSize, unsigned seed) : values(n)
    {
        std::mt19937 rng(seed);
        for (int i = 0; i < n; ++i)
            values[i] = i * 3;
        std::shuffle(values.begin(), values.end(), rng);
        std::vector<int *> p;
        for (int &v : values)
            p.push_back(&v);
        har = makeHar(p.data(), n, sizeof(int *), chunkSize);
    }
    ~PointerHar() { freeHar(har); }
    bool sorted() const
    {
        std::vector<char> flat = flatten(har, sizeof(int *));
        // Follows the pointers in har order and compares what they point at with a sorted copy of
        // values.
        std::vector<int> got, want = values;
        for (size_t i = 0; i < flat.size(); i += sizeof(int *))
            got.push_back(**(int **)&flat[i]);
        std::sort(want.begin(), want.end());
        return got == want;
    }
};

TEST(HarSort, PointersOverSeveralChunks)
{
    for (int chunk : {1000, 64, 7})
        for (int n : {0, 1, 50, 999, 1000, 3001}) {
            PointerHar a(n, chunk, n + chunk), b(n, chunk, n + 2 * chunk);
            har_sort_pointers(&a.har, cmpKey);
            har_sort_pointers_mt(&b.har, cmpKey);
            EXPECT_TRUE(a.sorted()) << chunk << " " << n;
            EXPECT_TRUE(b.sorted()) << chunk << " " << n;
        }
    /* a har made by the core, spread over two chunks */
    std::vector<int> values(300000);
    // 7919 shares no factor with 300000, so the values are 0 to 299999, each once, and element i
    // must be i after the sort. The product passes the int range, but i is a size_t.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (int)((i * 7919) % values.size());
    void *har = har_alloc(sizeof(void *), 100);
    for (int &v : values) {
        // har_append takes the address of the element. The element is itself a pointer, so it
        // needs a variable of its own.
        int *p = &v;
        har_append(&har, 1, &p);
    }
    // With a single chunk the sort below would not cross a chunk border, and the case would prove
    // little.
    ASSERT_GT(xar_count(&har), 1);
    har_sort_pointers(&har, cmpKey);
    for (int i = 0; i < (int)values.size(); ++i)
        ASSERT_EQ(i, **(int **)har_access(&har, i, nullptr, nullptr));
    har_free(&har);
}

std::atomic<int> started;
void sortInThread(thrThread *)
{
    PointerHar *h = (PointerHar *)thrCThread_GetData((thrCThread *)thrThread_GetCurrent());
    started++;
    // Each thread waits here until all four have arrived, so that their sorts overlap. The 4 must
    // match the number of threads started below, or they would spin forever.
    while (started < 4) {
    }
    for (int round = 0; round < 20; ++round) {
        // Shuffles the ints under the pointers. The har keeps its pointers, but the order left by
        // the last round no longer holds, so each round has work to do.
        std::shuffle(h->values.begin(), h->values.end(), std::mt19937(round));
        har_sort_pointers_mt(&h->har, cmpKey);
        if (!h->sorted())
            _exit(3);
    }
}

TEST(HarSortDeathTest, ThreadSafeFormFromFourThreadsAtOnce)
{
    // This style starts the test program anew for the child process, so the setup and the threads
    // below do not touch the process running the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            thrEnableThreading();
            std::vector<PointerHar *> hars;
            std::vector<thrCThread *> threads;
            for (int t = 0; t < 4; ++t) {
                hars.push_back(new PointerHar(2000 + 100 * t, 128, t));
                thrCThread *th = thrCThread_New(0);
                thrCThread_SetFunc(th, sortInThread);
                // Function and data are set before the thread starts, since sortInThread fetches
                // its PointerHar at once.
                thrCThread_SetData(th, hars.back());
                threads.push_back(th);
            }
            for (thrCThread *th : threads)
                thrCThread_Start(th, THR_MODE_JOINABLE);
            for (thrCThread *th : threads) {
                // A thread is deleted after it has been waited for. The hars are deleted after the
                // last wait, because the threads use them until they end.
                thrThread_Wait(th);
                thrCThread_Delete(th);
            }
            for (PointerHar *h : hars)
                delete h;
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HarSort, ElementsAgainstStdSortOfFlatData)
{
    std::mt19937 rng(11);
    for (int size : {16, 64, 600})
        for (int chunk : {1, 9, 250}) {
            // Gives 2000 chunks of one element, 223 chunks of nine with two left in the last, or 8
            // full chunks of 250.
            int n = 2000;
            std::vector<char> v = makeRecords(n, size, 1 << 30, rng);
            std::vector<std::string> want = reference(v, size, [](auto b, auto e, auto c) { std::sort(b, e, c); });
            void *har = makeHar(v.data(), n, size, chunk);
            har_sort_elements(&har, cmpKey, size);
            EXPECT_EQ(want, split(flatten(har, size), size)) << size << " " << chunk;
            freeHar(har);
        }
    /* a core har of 600-byte elements: several chunks */
    int n = 8000, size = 600;
    std::vector<char> v = makeRecords(n, size, 1 << 30, rng);
    void *har = har_alloc(size, 10);
    har_append(&har, n, v.data());
    ASSERT_GT(xar_count(&har), 2);
    har_sort_elements(&har, cmpKey, size);
    EXPECT_EQ(reference(v, size, [](auto b, auto e, auto c) { std::sort(b, e, c); }), split(flatten(har, size), size));
    har_free(&har);
}

TEST(HarSearch, AgainstLowerBound)
{
    std::mt19937 rng(13);
    for (int chunk : {1, 4, 100})
        for (int n : {0, 1, 5, 403}) {
            std::vector<int> v(n);
            int x = 0;
            for (int &e : v)
                e = (x += 1 + (int)(rng() % 3));
            void *har = makeHar(v.data(), n, sizeof(int), chunk);
            for (int key = -1; key <= x + 1; ++key) {
                auto it = std::lower_bound(v.begin(), v.end(), key);
                bool present = it != v.end() && *it == key;
                // A marker that no chunk or offset can equal. The table below shows that both
                // outputs keep it when the key is absent.
                int c = -7, o = -7;
                int got = har_sorted_index(cmpKey, &key, &har, sizeof(int), &c, &o);
                ASSERT_EQ(present ? (int)(it - v.begin()) : -1, got) << chunk << " " << n << " " << key;
                if (present) {
                    // Every chunk but the last is full, so division is enough: with chunks of 4,
                    // index 10 is chunk 2, offset 2.
                    EXPECT_EQ(got / chunk, c);
                    EXPECT_EQ(got % chunk, o);
                }
                int index, fc, fo;
                EXPECT_EQ(present, har_sorted_find(cmpKey, &key, &har, sizeof(int), &index, &fc, &fo) == 1);
                if (n <= chunk) { /* one chunk: the insertion place when absent */
                    EXPECT_EQ((int)(it - v.begin()), index);
                }
            }
            freeHar(har);
        }
    int v[] = {1, 3, 5, 7};
    void *har = makeHar(v, 4, sizeof(int), 2);
    // The chunks are {1, 3} and {5, 7}, so key 5 has index 2 and is the first element of chunk 1.
    struct Case {
        int key, index, chunk, offset;
    } cases[] = {{5, 2, 1, 0}, {7, 3, 1, 1}, {1, 0, 0, 0}, {3, 1, 0, 1}, {4, -1, -7, -7}, {0, -1, -7, -7}};
    for (const Case &c : cases) {
        int ch = -7, off = -7;
        EXPECT_EQ(c.index, har_sorted_index(cmpKey, &c.key, &har, sizeof(int), &ch, &off));
        EXPECT_EQ(c.chunk, ch);
        EXPECT_EQ(c.offset, off);
    }
    freeHar(har);
    // A null har finds nothing, and the outputs, all 9 before the call, come back as zeros.
    void *none = nullptr;
    int key = 1, index = 9, ch = 9, off = 9;
    EXPECT_EQ(0, har_sorted_find(cmpKey, &key, &none, sizeof(int), &index, &ch, &off));
    EXPECT_EQ(0, index + ch + off);
}

TEST(SmallHelpers, DoubleIntervalFind)
{
    // The answer is the last i with v[i] <= x, or -1 below the first value. The last value itself
    // is the exception: x = 2 belongs to the interval that starts at 1, and 2.5 gives 2.
    const double v[] = {0, 1, 2};
    struct Case {
        int n;
        double x;
        int want;
    } cases[] = {{3, -0.5, -1}, {3, 0, 0},   {3, 0.5, 0}, {3, 1, 1}, {3, 1.5, 1},
                 {3, 2, 1},     {3, 2.5, 2}, {0, 1, -1},  {1, 5, 0}, {2, 0.99, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(c.want, double_interval_find(c.n, v, c.x)) << c.n << " " << c.x;
}

TEST(SmallHelpers, ArrayRotateAgainstStdRotate)
{
    for (int size : {1, 8, 100})
        for (int n : {1, 5, 40})
            for (int k = -1; k <= n; ++k) {
                std::vector<char> v((size_t)n * size);
                for (size_t i = 0; i < v.size(); ++i)
                    v[i] = (char)i;
                std::vector<char> want = v;
                // k runs one step past each end of the valid range 0 to n - 1. Outside it the call
                // must return 0 and leave the array as it was, so want stays unrotated.
                bool ok = k >= 0 && k < n;
                if (ok)
                    std::rotate(want.begin(), want.begin() + (size_t)k * size, want.end());
                EXPECT_EQ(ok ? 1 : 0, array_rotate(v.data(), size, k, n));
                EXPECT_EQ(want, v) << size << " " << n << " " << k;
            }
    char s[] = "abcde";
    // Element 2 becomes the first, so the rotation goes to the left.
    EXPECT_EQ(1, array_rotate(s, 1, 2, 5));
    EXPECT_STREQ("cdeab", s);
    EXPECT_EQ(0, array_rotate(nullptr, 1, 1, 5));
}

} // namespace
