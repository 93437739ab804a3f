/*
** The core's dynamic arrays as their callers see them: the header, the
** growth rule, the size limits, element moves (checked against std::vector)
** and the spare arrays.
*/
#include "basictk/rtlcore/xar.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

// Death tests match the child's stderr, but the messages checked here are written to stdout.
// Flushing first sends text already buffered to the old stdout, so it cannot land in front of the
// expected message and break the ^ anchor.
void stdoutToStderr()
{
    fflush(stdout);
    dup2(2, 1);
}

// Copies the elements into a vector so that arrays can be compared with a model by value. A null
// array gives an empty vector, the same as an array with count 0.
template <class T> std::vector<T> contents(T *x) { return x ? std::vector<T>(x, x + xar_count(&x)) : std::vector<T>(); }

// Refers into the live block, so the reference must not be kept across a call that can move or
// free the array; the tests fetch it anew each time.
const xar_header &header(const void *x) { return *xar_header_of(x); }

/* Output of the memory layer goes through the wrapped stream calls: the core
** is set up around each test so captures see it. */
class Xar : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qmoRtlCoreSetup(), E_OK); }
    void TearDown() override
    {
        // Removes the counting callback some tests install, so that it does not stay registered
        // for the next test.
        set_memmgr_error_break_func(nullptr);
        qmoRtlCoreCleanup();
    }
    static std::string capture(const std::function<void()> &action)
    {
        ::testing::internal::CaptureStdout();
        action();
        // The wrapped stream may still hold buffered text; without this flush it could be missing
        // from the captured string.
        qmo_fflush(qmo_get_stdout());
        return ::testing::internal::GetCapturedStdout();
    }
};

// Counts calls of the error break function. It is shared by the tests, so each one that installs
// countBreak sets it to 0 first.
int breaks;
void countBreak() { breaks++; }

TEST_F(Xar, CreationStoresTheHeader)
{
    // Count 0 and growth 0 is a valid request that yields null, whereas a positive count with
    // growth 0 stops the process, as MisuseStops shows.
    EXPECT_EQ(xar_alloc(0, 4, 0), nullptr) << "count 0 with growth 0: no array";

    int *empty = (int *)xar_alloc(0, 4, 10);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(header(empty).count, 0);
    EXPECT_EQ(header(empty).element_size, 4);
    EXPECT_EQ(header(empty).growth, 10);
    EXPECT_EQ(header(empty).marker, 0x49);
    EXPECT_GE(xar_reserved_size(&empty), 1) << "room for one element";
    EXPECT_EQ(xar_last(&empty), nullptr);
    xar_free(&empty);
    EXPECT_EQ(empty, nullptr);

    struct {
        int asked, stored;
    } growths[] = {{1, 1}, {127, 127}, {128, 128}, {137, 137}, {138, 120}, {200, 120}, {1000, 120}};
    // Requests up to 137 are stored as given, and the larger ones tried here become 120. Values
    // from 128 do not mean a number of elements but a share of the capacity, as the growth
    // sequence test shows.
    for (auto g : growths) {
        int *x = (int *)xar_alloc(5, 4, g.asked);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(header(x).growth, g.stored) << g.asked;
        EXPECT_EQ(contents(x), std::vector<int>(5, 0));
        EXPECT_EQ(debug_xar_invalid(&x), 0);
        xar_free(&x);
    }

    /* Element 0 suits every element type of the core. */
    for (int es : {1, 2, 4, 8, 12, 24, 1000, 5000}) {
        void *x = xar_alloc(3, es, 4);
        EXPECT_EQ((uintptr_t)x % 8, 0u) << es;
        int size, growth, count, max;
        xar_params(&x, &size, &growth, &count, &max);
        EXPECT_EQ(size, es);
        EXPECT_EQ(growth, 4);
        EXPECT_EQ(count, 3);
        // Whole-number division: 5,000-byte elements give 409, four-byte elements 511,996.
        EXPECT_EQ(max, 2047984 / es);
        xar_free(&x);
    }
    // A null array reads as a valid array without elements. A null address of the array variable
    // is a different matter and counts as invalid.
    void *none = nullptr;
    EXPECT_EQ(xar_count(&none), 0);
    EXPECT_EQ(xar_reserved_size(&none), 0);
    EXPECT_EQ(xar_count_if_valid(&none), 0);
    EXPECT_EQ(debug_xar_invalid(&none), 0);
    EXPECT_EQ(debug_xar_invalid(nullptr), 1);
    xar_free(&none);
}

TEST_F(Xar, GrowthByteSequence)
{
    /* Element size 8: capacities need no rounding to whole elements. */
    double *x = (double *)xar_alloc(1, 8, 10);
    std::vector<int> steps, growthBytes;
    int reserved = xar_reserved_size(&x);
    // Creation reserves just the requested element, not the growth on top, so the steps recorded
    // below start from 1.
    ASSERT_EQ(reserved, 1);
    // Extends by one element at a time so that each change of capacity is seen. The capacities run
    // 1, 11, 23, 37, 53, 72, 94, 119.
    while (steps.size() < 7) {
        ASSERT_NE(xar_extend(&x, 1), nullptr);
        int now = xar_reserved_size(&x);
        if (now != reserved) {
            steps.push_back(now - reserved);
            // The step just made used the previous growth byte, and the header now holds the next
            // one, so this list is the list of steps shifted by one place. Each value fits old +
            // old / 8 + 1 in whole numbers: 16 + 2 + 1 = 19.
            growthBytes.push_back(header(x).growth);
            reserved = now;
        }
    }
    EXPECT_EQ(steps, (std::vector<int>{10, 12, 14, 16, 19, 22, 25}));
    EXPECT_EQ(growthBytes, (std::vector<int>{12, 14, 16, 19, 22, 25, 29}));
    xar_free(&x);

    struct {
        int growth;
        std::vector<int> capacities;
    } cases[] = {
        {128, {1, 2, 4, 8, 16, 32}},         /* doubles */
        {120, {1, 121, 136, 153, 172, 193}}, /* +120, then the byte turns 131: an eighth */
        {130, {1, 2, 3, 4, 5, 6}},           /* a quarter of a tiny capacity is less than the need */
    };
    // For the growth of 120, the first step gives 1 + 120 = 121. After that an eighth is added,
    // rounded down: 121 + 15 = 136, then 136 + 17 = 153.
    for (auto &c : cases) {
        double *y = (double *)xar_alloc(1, 8, c.growth);
        std::vector<int> seen{xar_reserved_size(&y)};
        while (seen.size() < c.capacities.size()) {
            xar_extend(&y, 1);
            if (xar_reserved_size(&y) != seen.back())
                seen.push_back(xar_reserved_size(&y));
        }
        EXPECT_EQ(seen, c.capacities) << c.growth;
        EXPECT_EQ(debug_xar_invalid(&y), 0);
        xar_free(&y);
    }
}

TEST_F(Xar, InHouseLimitAndTheCountsPlannedWith)
{
    // The variable lifts the limit this test depends on, so with it set the expectations would not
    // hold.
    if (getenv("MEMMGR_GROW_XAR"))
        GTEST_SKIP() << "the variable decides for this process";
    breaks = 0;
    set_memmgr_error_break_func(countBreak);
    // The flag belongs to the process, not the array; the old value is kept and put back at the
    // end for the tests that follow.
    int old = set_memmgr_inhouse(1);
    ASSERT_EQ(memmgr_inhouse(), 1);

    int *x = (int *)xar_alloc(0, 4, 10);
    EXPECT_NE(xar_resize(&x, 511998), nullptr) << "2,047,992 element bytes fit";
    EXPECT_EQ(xar_count(&x), 511998);
    // One element more would be 2,047,996 bytes. A refused extension reports the error, calls the
    // break function once and returns null with the array intact, so a caller can go on using it.
    std::string out = capture([&] { EXPECT_EQ(xar_extend(&x, 1), nullptr); });
    EXPECT_EQ(out, "xar_resize:  too large\n");
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(xar_count(&x), 511998) << "the count is unchanged";
    EXPECT_EQ(debug_xar_invalid(&x), 0);

    // The planned maximum is 2,047,984 / 4, two elements below what xar_resize accepts.
    EXPECT_EQ(xar_max_count_get(4), 511996);
    // The checked form measures the request against the planned maximum and returns a status
    // instead of an address: 511,997 is refused with 65 although the array already holds more.
    EXPECT_EQ(xar_resize_w_check(&x, 511997), 65);
    EXPECT_EQ(xar_count(&x), 511998) << "nothing changed";
    EXPECT_EQ(xar_resize_w_check(&x, 511996), 0);
    EXPECT_EQ(xar_count(&x), 511996);
    xar_free(&x);

    // Creation accepts the same highest count as xar_resize, not the lower planned one.
    x = (int *)xar_alloc(511998, 4, 1);
    EXPECT_EQ(xar_count(&x), 511998);
    xar_free(&x);

    set_memmgr_inhouse(0);
    x = (int *)xar_alloc(0, 4, 10);
    EXPECT_NE(xar_resize(&x, 600000), nullptr) << "the flag off: no limit";
    // Even a request that would shrink the array from 600,000 elements is refused when it lies
    // above the planned maximum.
    EXPECT_EQ(xar_resize_w_check(&x, 511997), 65) << "the planned maximum stays";
    xar_free(&x);
    set_memmgr_inhouse(old);
}

TEST_F(Xar, SizesNeverWrapWithoutTheLimit)
{
    breaks = 0;
    set_memmgr_error_break_func(countBreak);
    int old = set_memmgr_inhouse(0);
    /* 65535 x 40001 bytes would wrap a 32-bit size; 2^30 + 1 one-byte
    ** elements pass the byte ceiling but not the count rule. */
    void *wide = xar_alloc(1, 65535, 1);
    void *bytes = xar_alloc(1, 1, 1);
    std::string out = capture([&] {
        EXPECT_EQ(xar_extend(&wide, 40000), nullptr);
        EXPECT_EQ(xar_extend(&bytes, 1 << 30), nullptr);
        // The array already has one element, so the new count would be 2,147,483,648, one more
        // than an int can hold.
        EXPECT_EQ(xar_extend(&bytes, INT32_MAX), nullptr) << "a count past 32 bits";
    });
    EXPECT_EQ(out, "xar_resize:  too large\nxar_resize:  too large\nxar_resize:  too large\n");
    EXPECT_EQ(breaks, 3);
    EXPECT_EQ(xar_count(&wide), 1);
    EXPECT_EQ(xar_count(&bytes), 1);
    // Reserved size as well as count must be as before: the checks come ahead of any reallocation.
    EXPECT_EQ(xar_reserved_size(&wide), 1) << "nothing was allocated";
    xar_free(&wide);
    xar_free(&bytes);
    set_memmgr_inhouse(old);
}

TEST_F(Xar, ShrinkResizeAndTheirResults)
{
    int *x = (int *)xar_alloc(0, 4, 4);
    int values[] = {1, 2, 3, 4, 5};
    xar_append(&x, 5, values);
    // Shrinking returns the address of the last remaining element. Dropping none gives index 4,
    // dropping two gives index 2.
    EXPECT_EQ(xar_shrink(&x, 0), x + 4) << "n = 0: the last element";
    EXPECT_EQ(xar_shrink(&x, 2), x + 2);
    EXPECT_EQ(contents(x), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(x[3], 0) << "dropped elements are zeroed";
    // With an unchanged count the result is the count itself converted to a pointer. It is merely
    // non-null and must not be dereferenced.
    EXPECT_EQ(xar_resize(&x, 3), (void *)(intptr_t)3) << "unchanged: the count";
    // The result is stored before the comparison because extending can move the block and change
    // x.
    void *first = xar_resize(&x, 5);
    EXPECT_EQ(first, x + 3) << "extending: the first new element";
    EXPECT_EQ(contents(x), (std::vector<int>{1, 2, 3, 0, 0}));
    EXPECT_EQ(xar_resize(&x, 0), nullptr) << "shrinking to empty";
    EXPECT_EQ(debug_xar_invalid(&x), 0) << "and everything zeroed";
    xar_free(&x);
    int *none = nullptr;
    EXPECT_EQ(xar_resize(&none, 0), nullptr);
    // x is null after xar_free, and extending a null array by nothing gives null.
    EXPECT_EQ(xar_extend(&x, 0), nullptr);
}

// Copies the element at one index and inserts the copy before another; the target may equal the
// count, which appends. From 1 to 0 turns A, B into B, A, B: opening the gap shifts the source
// element itself, so its value must be found after the shift.
TEST_F(Xar, ReplicateExamples)
{
    struct {
        int from, to;
        std::vector<int> after;
    } cases[] = {
        {0, 0, {'A', 'A', 'B'}}, {1, 0, {'B', 'A', 'B'}}, {0, 2, {'A', 'B', 'A'}},
        {1, 1, {'A', 'B', 'B'}}, {0, 1, {'A', 'A', 'B'}},
    };
    for (auto &c : cases) {
        int *x = (int *)xar_alloc(0, 4, 1);
        int ab[] = {'A', 'B'};
        xar_append(&x, 2, ab); /* room for exactly two: the replicate moves the block */
        int *at = (int *)xar_replicate(&x, c.from, c.to);
        EXPECT_EQ(at, x + c.to);
        EXPECT_EQ(contents(x), c.after) << c.from << " -> " << c.to;
        xar_free(&x);
    }
}

TEST_F(Xar, AppendOfItsOwnElementsAfterTheBlockMoves)
{
    int *x = (int *)xar_alloc(0, 4, 1);
    for (int i = 0; i < 8; i++)
        xar_append(&x, 1, &i);
    // Fills the array to its capacity, so that the next append has to reallocate while its source
    // still points into the old block. The source is written as x + 2 in the loop so that it
    // follows each move.
    while (xar_reserved_size(&x) > xar_count(&x))
        xar_append_multi(&x, 1, x + 2);
    std::vector<int> model = contents(x);
    int *before = x;
    int n = xar_count(&x);
    void *appended = nullptr;
    std::string out = capture([&] { appended = xar_append(&x, n, x); });
    EXPECT_EQ(appended, x + n);
    EXPECT_EQ(out, "xar_append: don't ask for trouble, use xar_replicate (MEMMGR_INFO)\n");
#ifdef VYR_SANITIZED
    EXPECT_NE(x, before) << "the sanitizer's realloc always moves, and flags any read of the old block";
#endif
    // A vector must not be given a range of its own elements to insert, hence the separate copy
    // for the model.
    std::vector<int> again(model);
    model.insert(model.end(), again.begin(), again.end());
    EXPECT_EQ(contents(x), model);

    /* The same for the one-element form, silently. */
    while (xar_reserved_size(&x) > xar_count(&x)) {
        xar_append(&x, 1, nullptr);
        model.push_back(0);
    }
    before = x;
    out = capture([&] { appended = xar_append_multi(&x, 3, x + 1); });
#ifdef VYR_SANITIZED
    EXPECT_NE(x, before);
#endif
    // The model has not been extended yet, so its size is the index of the first new copy, and the
    // third copy lies two further on.
    EXPECT_EQ(appended, x + model.size() + 2) << "the last copy";
    EXPECT_EQ(out, "");
    int second = model[1];
    model.insert(model.end(), 3, second);
    EXPECT_EQ(contents(x), model);
    (void)before;
    xar_free(&x);
}

TEST_F(Xar, InsertsRemovesAndCopiesAgainstVector)
{
    int *x = nullptr;
    int src[] = {7, 8, 9};
    // The arguments after the array are count, element size, growth and source. Nothing is created
    // here, so x is still null for the next call.
    EXPECT_EQ(xar_alloc_or_append(&x, 0, 4, 0, src), nullptr) << "growth 0 and nothing to add";
    ASSERT_NE(xar_alloc_or_append(&x, 3, 4, 5, src), nullptr);
    std::vector<int> model{7, 8, 9};
    // Inserting before index 1 turns 7, 8, 9 into 7, 7, 8, 8, 9 and returns the first inserted
    // element.
    EXPECT_EQ(*(int *)xar_insert(&x, 1, 2, src), 7);
    model.insert(model.begin() + 1, src, src + 2);
    // Index 5 equals the count, which is allowed and appends; the null source makes the new
    // element 0.
    EXPECT_EQ(*(int *)xar_insert(&x, 5, 1, nullptr), 0);
    model.push_back(0);
    EXPECT_EQ(contents(x), model);

    int out[2];
    // The removed elements, 7 and 8, are copied to the buffer, whose address is returned. The
    // array keeps 7, 8, 9, 0.
    EXPECT_EQ(xar_delete(&x, 1, 2, out), out);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 8);
    model.erase(model.begin() + 1, model.begin() + 3);
    EXPECT_EQ(contents(x), model);
    // Five elements from index 2 run past the four present. This call reports and returns null,
    // whereas xar_remove stops the process on such a range.
    std::string report = capture([&] { EXPECT_EQ(xar_delete(&x, 2, 5, out), nullptr); });
    EXPECT_EQ(report, "xar_delete: Invalid request (MEMMGR_INFO)\n");
    EXPECT_EQ(contents(x), model) << "a bad range changes nothing";

    xar_remove(&x, 0, 1);
    model.erase(model.begin());
    EXPECT_EQ(contents(x), model);
    xar_flip(x);
    std::reverse(model.begin(), model.end());
    EXPECT_EQ(contents(x), model);
    EXPECT_EQ(debug_xar_invalid(&x), 0);

    /* The copy's block may be one just released (0xFF-filled): past its
    ** elements it is zero all the same. */
    const size_t used = sizeof(xar_header) + model.size() * sizeof(int);
    // Allocates and releases a dirty block of just the size the copy needs, to make it likely that
    // the copy gets it. Zeroes behind the elements are then the work of xar_cpy and not of fresh
    // memory.
    void *released = memmgr_getmem_clumped_null(nullptr, used);
    memset(released, 0xAB, used);
    rlsmem(released);
    int *copy = (int *)xar_cpy(&x, nullptr);
    EXPECT_EQ(contents(copy), model);
    EXPECT_EQ(header(copy).growth, header(x).growth);
    EXPECT_NE(copy, x);
    {
        const size_t area = getmem_area_size(xar_header_of(copy));
        // Must hold before the tail is counted, as a smaller area would make the length below wrap
        // around.
        ASSERT_GE(area, used);
        const char *tail = (const char *)xar_header_of(copy) + used;
        EXPECT_EQ(std::count(tail, tail + (area - used), 0), ptrdiff_t(area - used));
    }
    int *dst = nullptr;
    // A null destination is created by the first call, the second appends to it, and a null source
    // adds nothing.
    xar_concat(&dst, copy);
    xar_concat(&dst, copy);
    xar_concat(&dst, nullptr);
    std::vector<int> twice(model);
    twice.insert(twice.end(), model.begin(), model.end());
    EXPECT_EQ(contents(dst), twice);
    // Run inside capture to keep any report of appending own elements out of the test output.
    capture([&] { xar_concat(&dst, dst); });
    EXPECT_EQ(contents(dst).size(), 2 * twice.size()) << "concatenated with itself";
    // Inserts the whole source before index 1. With x as 0, 9, 8 the copy becomes 0, 0, 9, 8, 9,
    // 8.
    xar_inject(&copy, x, 1);
    std::vector<int> injected{model[0]}; /* model[0], then model, then the rest of model */
    injected.insert(injected.end(), model.begin(), model.end());
    injected.insert(injected.end(), model.begin() + 1, model.end());
    EXPECT_EQ(contents(copy), injected);
    int *fresh = nullptr;
    xar_inject(&fresh, x, 0);
    EXPECT_EQ(contents(fresh), model);
    xar_free(&fresh);
    xar_free(&dst);
    xar_free(&copy);

    // A different element size is reported and the append refused, because reading the source with
    // the wrong size would mix up elements.
    std::string mismatch = capture([&] { EXPECT_EQ(xar_alloc_or_append(&x, 1, 8, 5, src), nullptr); });
    EXPECT_EQ(mismatch,
              "xar_alloc_or_append: inconsistent size: old (4) != request (8) - SERIOUS ERROR. (MEMMGR_INFO)\n");
    EXPECT_EQ(contents(x), model) << "nothing read from a source of the other size";
    // Unlike the append, this call reports the mismatch and still resizes, so the report is the
    // only sign of it.
    mismatch = capture([&] { xar_alloc_or_resize(&x, 1, 2, 5); });
    EXPECT_EQ(mismatch,
              "xar_alloc_or_resize: inconsistent size: old (4) != request (2) - SERIOUS ERROR. (MEMMGR_INFO)\n");
    EXPECT_EQ(xar_count(&x), 1) << "then resized";
    xar_free(&x);

    // The elements are two bytes wide although x is an int pointer, so the expected addresses are
    // computed in bytes: after four elements the next one starts at byte 8.
    void *r = xar_alloc_or_extend(&x, 4, 2, 3);
    EXPECT_EQ(r, x);
    EXPECT_EQ(xar_count(&x), 4);
    r = xar_alloc_or_extend(&x, 2, 2, 3);
    EXPECT_EQ(r, (char *)x + 8);
    // Going from six elements to one is a shrink, so the result is the last element left, which is
    // also the first.
    r = xar_alloc_or_resize_LOC(&x, 1, 2, 3, "file.c", 10);
    EXPECT_EQ(r, (char *)x);
    r = xar_append_LOC(&x, 1, nullptr, "file.c", 11);
    EXPECT_EQ(r, (char *)x + 2);
    EXPECT_EQ(xar_count(&x), 2);
    xar_free(&x);
}

TEST_F(Xar, DamagedArraysAreDetected)
{
    int *x = (int *)xar_alloc(3, 4, 4);
    xar_shrink(&x, 1);
    ASSERT_GE(xar_reserved_size(&x), 3);
    // Reserved slots past the count must be zero, and the debug check relies on that rule to find
    // stray writes like this one.
    x[2] = 5; /* beyond the count */
    EXPECT_EQ(debug_xar_invalid(&x), 1);
    x[2] = 0;
    EXPECT_EQ(debug_xar_invalid(&x), 0);
    xar_header_of(x)->marker = 0x48;
    // Reports a damaged marker as -1, where xar_count would end the process.
    EXPECT_EQ(xar_count_if_valid(&x), -1);
    EXPECT_EQ(debug_xar_invalid(&x), 1);
    xar_header_of(x)->marker = 0x49;
    EXPECT_EQ(xar_count_if_valid(&x), 2);
    xar_header_of(x)->count = 1000;
    EXPECT_EQ(debug_xar_invalid(&x), 1) << "a count beyond the capacity";
    // Puts the real count back so that xar_free receives an intact header.
    xar_header_of(x)->count = 2;
    xar_free(&x);
}

/* Pointer arrays and arrays of arrays release what they hold. */
std::vector<void *> released;
// Records the pointer and then really frees it, so the tests can check both which elements were
// released and in which order.
void recordRelease(void *p)
{
    released.push_back(p);
    rlsmem(p);
}

TEST_F(Xar, ArraysOfPointersAndOfArrays)
{
    void **pointers = (void **)xar_alloc(0, sizeof(void *), 4);
    void *a = getmem(16), *b = getmem(32), *none = nullptr;
    xar_append(&pointers, 1, &a);
    xar_append(&pointers, 1, &none);
    xar_append(&pointers, 1, &b);
    released.clear();
    // Releases the elements but keeps the array, now with count 0 and zeroed slots, ready for the
    // append below. The release form further down also frees the array and sets the variable to
    // null.
    reset_pointer_xar(&pointers, recordRelease);
    EXPECT_EQ(released, (std::vector<void *>{a, b})) << "non-null elements only";
    EXPECT_EQ(xar_count(&pointers), 0);
    EXPECT_EQ(debug_xar_invalid(&pointers), 0);
    void *c = getmem(8);
    xar_append(&pointers, 1, &c);
    release_pointer_xar(&pointers, recordRelease);
    EXPECT_EQ(pointers, nullptr);
    EXPECT_EQ(released.back(), c);

    // New elements are zero, so the three slots start as null pointers. Slot 1 is left that way to
    // cover a missing inner array.
    int **outer = (int **)xar_alloc(3, sizeof(void *), 2);
    int one[] = {1, 2}, two[] = {3};
    outer[0] = (int *)xar_alloc(0, 4, 2);
    xar_append(&outer[0], 2, one);
    outer[2] = (int *)xar_alloc(0, 4, 2);
    xar_append(&outer[2], 1, two);
    // The value is not a usable address: the copy function has to overwrite the variable without
    // looking at what it held.
    int **copy = (int **)1;
    EXPECT_EQ(copy_xar_xar(outer, &copy), 0);
    ASSERT_EQ(xar_count(&copy), 3);
    // The copy of the outer array has its own growth of 10, not the 2 given to the source.
    EXPECT_EQ(header(copy).growth, 10);
    EXPECT_EQ(contents(copy[0]), (std::vector<int>{1, 2}));
    EXPECT_EQ(copy[1], nullptr);
    EXPECT_EQ(contents(copy[2]), (std::vector<int>{3}));
    // The inner arrays are duplicated and not shared, so both structures can be freed
    // independently below.
    EXPECT_NE(copy[0], outer[0]);
    // Frees the inner arrays and empties the outer one, which still exists and needs its own free.
    reset_xar_xar(&outer);
    EXPECT_EQ(xar_count(&outer), 0);
    free_xar_xar(&outer);
    free_xar_xar(&copy);
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(copy_xar_xar(nullptr, &copy), 0);
    EXPECT_EQ(copy, nullptr);
}

/* Managers live as long as the process; ours stay reachable from here. */
memmgr_rec *ownManager;

TEST_F(Xar, SpareArraysAreReused)
{
    // Created once and kept, so a repeated run of this test gets the same manager with whatever
    // spare arrays it has by then. That is why the counts below are compared with start and not
    // with fixed numbers.
    if (!ownManager)
        ownManager = alloc_memmgr(4, 0);
    memmgr_rec *m = ownManager;
    int start = xar_count(&m->spare_arrays);
    double *x = (double *)memmgr_xar_growth_begin(m, 8);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(header(x).growth, 16);
    EXPECT_EQ(getmem_area_find_memmgr(xar_header_of(x)), m);
    double values[] = {1.5, 2.5, 3.5};
    xar_append(&x, 3, values);
    double *copy = nullptr;
    // Remembers the address, as xar_growth_end sets x to null; the next growth array is expected
    // at this same address.
    double *kept = x;
    // Ends the growth phase: the contents go to a separate copy, while the working array with its
    // spare capacity goes to the manager's list.
    xar_growth_end(&x, &copy);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(contents(copy), (std::vector<double>(values, values + 3))) << "an exact copy";
    EXPECT_EQ(getmem_area_find_memmgr(xar_header_of(copy)), m) << "made in the source's manager";
    EXPECT_EQ(xar_count(&m->spare_arrays), start + 1);

    // Asks for another element size on purpose. The reused block must take on size 2 and count 0,
    // with no trace of the three doubles in its reserved slots.
    short *again = (short *)memmgr_xar_growth_begin(m, 2);
    EXPECT_EQ((void *)again, (void *)kept) << "taken from the spare list";
    EXPECT_EQ(header(again).element_size, 2);
    EXPECT_EQ(header(again).count, 0);
    EXPECT_EQ(debug_xar_invalid(&again), 0) << "its old elements are gone";
    EXPECT_EQ(xar_count(&m->spare_arrays), start);

    set_dbg_memory_config(1);
    xar_growth_end(&again, nullptr);
    // Switched off again at once, since the setting would affect later tests too.
    set_dbg_memory_config(0);
    EXPECT_EQ(xar_count(&m->spare_arrays), start) << "freed, not kept, under memory debugging";
    xar_free(&copy);

    // The form without a manager argument. Passing null for the copy ends the growth phase and
    // discards the contents.
    void *mine = xar_growth_begin(4);
    EXPECT_EQ(header(mine).element_size, 4);
    xar_growth_end(&mine, nullptr);
}

/* ---- fresh processes ---- */

TEST(XarDeathTest, MisuseStops)
{
    // The threadsafe style starts the test program again for each child, so a child does not
    // inherit memory or flags changed by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            xar_alloc(-1, 4, 1);
        },
        "^xar_alloc:  invalid request\n");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            xar_alloc(5, 4, 0);
        },
        "^xar_alloc:  invalid request\n");
    // An element size of 65,535 is accepted elsewhere in these tests; 70,000 is refused.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            xar_alloc(1, 70000, 1);
        },
        "^xar_alloc:  invalid request\n");
    // 511,999 elements need 2,047,996 bytes, just over the limit. Creation stops the process here,
    // whereas xar_resize returns null and leaves the decision to its caller.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            set_memmgr_inhouse(1);
            if (getenv("MEMMGR_GROW_XAR"))
                abort();
            xar_alloc(511999, 4, 1);
        },
        "^xar_alloc:  too large\n");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = (int *)xar_alloc(3, 4, 1);
            xar_header_of(x)->marker = 0;
            xar_count(&x);
        },
        "^xar_count:  invalid xar\n");
    // The source address lies at the end of the array's own elements. Making room can move the
    // block and leave that address stale, so the call refuses it.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = (int *)xar_alloc(3, 4, 1);
            xar_insert(&x, 0, 1, x + 3);
        },
        "^xar_insert:  xarray may be relocated\n");
    // Index 3 would append to the three elements; 4 would leave a gap.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = (int *)xar_alloc(3, 4, 1);
            xar_insert(&x, 4, 1, nullptr);
        },
        "^arr_insert:  wrong call\\.\n");
    // Dropping more elements than there are would make the count negative. The message carries the
    // name xar_resize, not that of the function called.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = (int *)xar_alloc(3, 4, 1);
            xar_shrink(&x, 4);
        },
        "^xar_resize:  invalid request\n");
    // The source index must name an existing element, unlike the target, which may equal the
    // count.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = (int *)xar_alloc(3, 4, 1);
            xar_replicate(&x, 3, 0);
        },
        "^xar_replicate:  invalid request\n");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = (int *)xar_alloc(3, 4, 1);
            xar_remove(&x, 2, 2);
        },
        "^arr_delete:  wrong call\\.\n");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = (int *)xar_alloc(3, 4, 1);
            double *d = (double *)xar_alloc(1, 8, 1);
            xar_inject(&x, d, 0);
        },
        "^xar_inject:  different object size numbers 4 - 8 !!!\n");
    // A null destination is accepted with index 0 only, as there is no element 3 to insert at.
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = nullptr;
            int *s = (int *)xar_alloc(1, 4, 1);
            xar_inject(&x, s, 3);
        },
        "^xar_inject:  attempt to insert after index 3 in empty xarray\\.\n");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = (int *)xar_alloc(3, 4, 1);
            short *s = (short *)xar_alloc(1, 2, 1);
            xar_concat(&x, s);
        },
        "^xar_concat:  different object size numbers 4 - 2 !!!\n");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            int *x = (int *)xar_alloc(3, 4, 1);
            xar_header_of(x)->marker = 1;
            xar_growth_end(&x, nullptr);
        },
        "^gxar_begin:  invalid xar\n");
}

TEST(XarDeathTest, VariableSetToYesLiftsTheLimit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a child because the environment and the flag are changed for the whole process. The
    // 600,000 elements take 2,400,000 bytes, above the limit, and are tried through both resizing
    // and creation.
    EXPECT_EXIT(
        {
            setenv("MEMMGR_GROW_XAR", "yes", 1);
            set_memmgr_inhouse(1);
            int *x = (int *)xar_alloc(0, 4, 10);
            bool grew = xar_resize(&x, 600000) != nullptr && xar_count(&x) == 600000;
            int *big = (int *)xar_alloc(600000, 4, 1);
            bool made = big && xar_count(&big) == 600000;
            xar_free(&x);
            xar_free(&big);
            _exit(grew && made ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The counterpart: the same flag and size without the variable, where the resize must be
    // refused and the count stay 0.
    EXPECT_EXIT(
        {
            unsetenv("MEMMGR_GROW_XAR");
            set_memmgr_inhouse(1);
            int *x = (int *)xar_alloc(0, 4, 10);
            bool stopped = xar_resize(&x, 600000) == nullptr && xar_count(&x) == 0;
            xar_free(&x);
            _exit(stopped ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

/* ---- a random run against std::vector ---- */

TEST_F(Xar, RandomOperationsMatchVector)
{
    // The fixed seed repeats the same sequence on every run, so a step number in a failure message
    // can be reproduced.
    std::mt19937 rng(12345);
    // Gives 0 to n - 1, and 0 for an n of zero or less, which avoids a division by zero.
    auto pick = [&](int n) { return n > 0 ? (int)(rng() % (unsigned)n) : 0; };
    int *x = nullptr;
    std::vector<int> model;
    int next = 1;
    // Collects the reports that appending own elements produces. A failed ASSERT inside returns
    // from the lambda only, so the array is still freed afterwards.
    std::string ignored = capture([&] {
        for (int step = 0; step < 4000; step++) {
            int count = (int)model.size();
            switch (pick(10)) {
            case 0:
            case 1: { /* append fresh values, or zeroes */
                int n = pick(20);
                std::vector<int> v(n);
                for (int &e : v)
                    e = next++;
                bool zero = pick(4) == 0;
                xar_alloc_or_append(&x, n, 4, 1 + pick(130), zero ? nullptr : v.data());
                if (zero)
                    v.assign(n, 0);
                model.insert(model.end(), v.begin(), v.end());
                break;
            }
            case 2: { /* insert */
                if (!x)
                    break;
                // Both ends are possible positions: index count inserts behind the last element.
                int n = pick(6), at = pick(count + 1);
                std::vector<int> v(n);
                for (int &e : v)
                    e = next++;
                xar_insert(&x, at, n, v.data());
                model.insert(model.begin() + at, v.begin(), v.end());
                break;
            }
            case 3: { /* remove */
                if (!count)
                    break;
                // At most count - at elements, so the range never passes the end, which would stop
                // the process; 0 is possible and removes nothing.
                int at = pick(count), n = pick(count - at + 1);
                xar_remove(&x, at, n);
                model.erase(model.begin() + at, model.begin() + at + n);
                break;
            }
            case 4: { /* append own elements */
                if (!count)
                    break;
                int at = pick(count), n = 1 + pick(count - at);
                xar_append(&x, n, x + at);
                std::vector<int> v(model.begin() + at, model.begin() + at + n);
                model.insert(model.end(), v.begin(), v.end());
                break;
            }
            case 5: { /* replicate */
                if (!count)
                    break;
                int from = pick(count), to = pick(count + 1);
                // Read before the insertion, which may shift the element away from its index.
                int v = model[from];
                xar_replicate(&x, from, to);
                model.insert(model.begin() + to, v);
                break;
            }
            case 6: { /* resize */
                if (!x)
                    break;
                // Ranges from 0 to count + 29, covering shrinking as well as growing; new elements
                // are zero in both array and model.
                int n = pick(count + 30);
                xar_resize(&x, n);
                model.resize(n, 0);
                break;
            }
            case 7: { /* delete into a buffer */
                if (!count)
                    break;
                int at = pick(count), n = pick(count - at + 1);
                // One spare element keeps the buffer address non-null even when nothing is
                // deleted.
                std::vector<int> out(n + 1, -1);
                xar_delete(&x, at, n, out.data());
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, model.begin() + at));
                model.erase(model.begin() + at, model.begin() + at + n);
                break;
            }
            case 8: /* flip */
                xar_flip(x);
                std::reverse(model.begin(), model.end());
                break;
            case 9: { /* several copies of one element */
                if (!count)
                    break;
                int at = pick(count), n = pick(5);
                int v = model[at];
                xar_append_multi(&x, n, x + at);
                model.insert(model.end(), n, v);
                break;
            }
            }
            ASSERT_EQ(contents(x), model) << "step " << step;
            ASSERT_EQ(debug_xar_invalid(&x), 0) << "step " << step;
            // Appending own elements can double the array. Cutting both sides back to 100 keeps
            // the comparison at each step short and adds large shrinks to the run.
            if (model.size() > 3000) {
                xar_resize(&x, 100);
                model.resize(100);
            }
        }
    });
    xar_free(&x);
}

} // namespace
