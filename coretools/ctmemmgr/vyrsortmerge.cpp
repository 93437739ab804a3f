/*
** Sorted-array merges and the helpers that keep arrays sorted. All five
** merges run one step rule (mergeSteps); they differ in how elements are
** reached and what the output stores.
*/
#include "coretools/ctmemmgr/vyrsortmerge.h"

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrtrace.h"

#include <cstdint>
#include <cstring>

namespace {

// Merges pairs of sorted arrays, permutes an array by a list of addresses, and inserts into sorted
// arrays. Each merge reads its inputs' element size, growth and count into two Side records, sizes
// the output for the worst case, lets mergeSteps fill it through callbacks, and then shrinks it to
// the steps taken. The copying merges build a temporary pointer array first, copy the elements
// through it while the inputs still exist, and only then replace the caller's result. The sets of
// 32-bit values all go through sortedValueLookup, so their search and insertion rules live in one
// place.
struct Side {
    int size = 0, growth = 1, count = 0;
};

// A null array leaves size 0, growth 1 and count 0; matchSizes reads size 0 as "absent".
Side xarSide(const void *arr)
{
    Side s;
    if (arr)
        xar_params(&arr, &s.size, &s.growth, &s.count, nullptr);
    return s;
}

/* A har's element size and growth are its first chunk's. */
Side harSide(const void *har)
{
    Side s;
    if (har) {
        const void *chunk = *(void *const *)har;
        // A har without a first chunk keeps size 0 and so counts as absent when sizes are matched.
        if (chunk)
            xar_params(&chunk, &s.size, &s.growth, nullptr, nullptr);
        s.count = har_total(&har);
    }
    return s;
}

/* An absent array takes the other's element size; two present ones must agree. */
void matchSizes(Side &a, Side &b, const char *name)
{
    // When both sides are absent both sizes stay 0, so callers that allocate by element size need
    // a fallback of their own.
    if (a.size == 0)
        a.size = b.size;
    else if (b.size == 0)
        b.size = a.size;
    else if (a.size != b.size)
        err_crash(name, "unequal size");
}

int largerGrowth(const Side &a, const Side &b)
{
    // Growths 1 and 10 give 10; two growths of 0 give 1, so the result is always positive.
    int g = a.growth > b.growth ? a.growth : b.growth;
    return g > 0 ? g : 1;
}

/* The one step rule. at(A, i) / at(B, k) give element addresses; emit(c,
** element) receives each step's value and chosen element. */
template <class AtA, class AtB, class Cmp, class Emit>
int mergeSteps(int n, int m, AtA atA, AtB atB, Cmp cmp, Emit emit)
{
    // With A = 1 3 3 and B = 3 5 the steps take 1 (A first), 3 (equal, both sides advance), 3 (A
    // first) and 5 (A used up): four outputs for five inputs.
    int i = 0, k = 0, steps = 0;
    while (i < n || k < m) {
        const void *ea = i < n ? atA(i) : nullptr;
        const void *eb = k < m ? atB(k) : nullptr;
        // An exhausted side never reaches cmp, so comparators need not handle null. The step value
        // is then exactly 1 or -1, while in other steps it is whatever cmp returned.
        int c = i >= n ? 1 : k >= m ? -1 : cmp(ea, eb);
        emit(steps++, c, c <= 0 ? ea : eb);
        if (c >= 0)
            k++;
        if (c <= 0)
            i++;
    }
    return steps;
}

const void *xarAt(const void *arr, int size, int i) { return (const char *)arr + (long)i * size; }

int mergeXarPtrs(const void *a, const void *b, merge_cmp_data_fn cmp, void *data, void *result_var,
                 void *cmp_results_var, const char *name)
{
    Side sa = xarSide(a), sb = xarSide(b);
    matchSizes(sa, sb, name);
    // The sum is the upper bound, reached when no step finds an equal pair; each equal pair saves
    // one output element.
    int total = sa.count + sb.count;
    xar_alloc_or_resize(result_var, total, sizeof(void *), largerGrowth(sa, sb));
    // Read only after the allocation, which may have put a new array in the variable. The output
    // is written while the inputs are still being read, so *result_var must not hold a or b.
    const void **out = *(const void ***)result_var;
    int32_t *cmps = nullptr;
    if (cmp_results_var) {
        xar_alloc_or_resize(cmp_results_var, total, sizeof(int32_t), 1);
        cmps = *(int32_t **)cmp_results_var;
    }
    int steps = mergeSteps(
        sa.count, sb.count, [&](int i) { return xarAt(a, sa.size, i); }, [&](int k) { return xarAt(b, sb.size, k); },
        [&](const void *x, const void *y) { return cmp(x, y, data); },
        [&](int s, int c, const void *e) {
            out[s] = e;
            if (cmps)
                cmps[s] = c;
        });
    // Drops the unused tail, one slot for each equal pair. Both outputs end with the same count,
    // so entry s of one belongs to entry s of the other.
    xar_resize(result_var, steps);
    if (cmp_results_var)
        xar_resize(cmp_results_var, steps);
    return steps;
}

int mergeHarPtrs(const void *a, const void *b, merge_cmp_data_fn cmp, void *data, void *result_var,
                 void *cmp_results_var, const char *name)
{
    Side sa = harSide(a), sb = harSide(b);
    matchSizes(sa, sb, name);
    int total = sa.count + sb.count, growth = largerGrowth(sa, sb);
    // Only an empty variable gets a new har here. One that already holds a har is resized as it
    // is, so its elements must already be pointer-sized.
    if (!*(void **)result_var)
        *(void **)result_var = har_alloc(sizeof(void *), growth);
    har_resize(result_var, total);
    if (cmp_results_var) {
        if (!*(void **)cmp_results_var)
            *(void **)cmp_results_var = har_alloc(sizeof(int32_t), growth);
        har_resize(cmp_results_var, total);
    }
    int steps = mergeSteps(
        sa.count, sb.count, [&](int i) { return (const void *)har_access(&a, i, nullptr, nullptr); },
        [&](int k) { return (const void *)har_access(&b, k, nullptr, nullptr); },
        [&](const void *x, const void *y) { return cmp(x, y, data); },
        [&](int s, int c, const void *e) {
            *(const void **)har_access(result_var, s, nullptr, nullptr) = e;
            if (cmp_results_var)
                *(int32_t *)har_access(cmp_results_var, s, nullptr, nullptr) = c;
        });
    har_resize(result_var, steps);
    if (cmp_results_var)
        har_resize(cmp_results_var, steps);
    return steps;
}

/* A result variable that already held an array gets the new one; the old one
** is released after the copy, since it may be one of the inputs. */
void replaceResult(void *result_var, void *fresh, void (*release)(void *))
{
    void *old = *(void **)result_var;
    *(void **)result_var = fresh;
    // The release function gets the address of the local copy, so whatever it does to that
    // variable, the caller's variable keeps the new array.
    if (old && old != fresh)
        release(&old);
}

void traceReport(const char *name, const char *message) { trace_printf("%s:  %s\n", name, message); }

/* The one lookup behind the sorted value sets: index of the value, -1 when
** absent and no insertion was asked (or the array cannot take one). */
int sortedValueLookup(void *arr_var, int value, bool insert, int *found)
{
    // Cleared before any return, so a null variable, an absent array and a miss all report "not
    // found".
    if (found)
        *found = 0;
    if (!arr_var)
        return -1;
    uint32_t *arr = *(uint32_t **)arr_var;
    int count = arr ? xar_count(&arr) : 0;
    // The set is ordered as unsigned values: -1 becomes 0xFFFFFFFF and sorts behind every other
    // value. An array sorted as signed ints would break the search as soon as it held a negative
    // number.
    uint32_t key = (uint32_t)value;
    int pos;
    int hit = bsearch_records_pos(
        count,
        [](const void *k, const void *e, void *) {
            return compare_unsigned(*(const uint32_t *)k, *(const uint32_t *)e);
        },
        sizeof(uint32_t), &key, arr, &pos);
    if (hit) {
        if (found)
            *found = 1;
        return pos;
    }
    // An absent array is not created here, because the caller has supplied no growth; asking to
    // insert into one gives -1.
    if (!insert || !arr)
        return -1;
    // The insertion goes through arr_var and not the local arr, since growing may move the array
    // and the caller's variable has to follow.
    xar_insert(arr_var, pos, 1, &key);
    return pos;
}

} // namespace

int merge_sorted_xarrays(const void *a, const void *b, merge_cmp_fn cmp, void *result_var)
try {
    Side sa = xarSide(a), sb = xarSide(b);
    matchSizes(sa, sb, "merge_sorted_xarrays");
    // The inputs are walked at their own element size, but the output holds the first four bytes
    // of each chosen element, so input elements must be at least that long.
    xar_alloc_or_resize(result_var, sa.count + sb.count, sizeof(int32_t), largerGrowth(sa, sb));
    int32_t *out = *(int32_t **)result_var;
    int steps = mergeSteps(
        sa.count, sb.count, [&](int i) { return xarAt(a, sa.size, i); }, [&](int k) { return xarAt(b, sb.size, k); },
        cmp, [&](int s, int, const void *e) { memcpy(&out[s], e, sizeof(int32_t)); });
    xar_resize(result_var, steps);
    return steps;
}
QMO_C_CATCH(qmoCrtConv)

int merge_sorted_xarrays_ptrs(const void *a, const void *b, merge_cmp_data_fn cmp, void *data, void *result_var,
                              void *cmp_results_var)
try {
    return mergeXarPtrs(a, b, cmp, data, result_var, cmp_results_var, "merge_sorted_xarrays_ptrs");
}
QMO_C_CATCH(qmoCrtConv)

int merge_sorted_xarrays_copy(const void *a, const void *b, merge_cmp_data_fn cmp, void *data, void *result_var,
                              void *cmp_results_var)
try {
    void **ptrs = nullptr;
    int steps = mergeXarPtrs(a, b, cmp, data, &ptrs, cmp_results_var, "merge_sorted_xarrays_copy");
    Side sa = xarSide(a), sb = xarSide(b);
    // Size 4 is used only when both inputs are absent; the result is then still an allocated
    // array, with no elements.
    int size = a ? sa.size : b ? sb.size : 4;
    char *copy = (char *)xar_alloc(steps, size, 1);
    for (int s = 0; s < steps; ++s)
        memcpy(copy + (long)s * size, ptrs[s], size);
    // From here on nothing refers to the inputs, so replaceResult may release an old result that
    // was one of them.
    xar_free(&ptrs);
    replaceResult(result_var, copy, xar_free);
    return steps;
}
QMO_C_CATCH(qmoCrtConv)

int merge_sorted_harrays(const void *a, const void *b, merge_cmp_data_fn cmp, void *data, void *result_var,
                         void *cmp_results_var)
try {
    return mergeHarPtrs(a, b, cmp, data, result_var, cmp_results_var, "merge_sorted_harrays");
}
QMO_C_CATCH(qmoCrtConv)

int merge_sorted_harrays_copy(const void *a, const void *b, merge_cmp_data_fn cmp, void *data, void *result_var,
                              void *cmp_results_var)
try {
    void *ptrs = nullptr;
    int steps = mergeHarPtrs(a, b, cmp, data, &ptrs, cmp_results_var, "merge_sorted_harrays_copy");
    Side sa = harSide(a), sb = harSide(b);
    // Only a har that holds elements decides the size. With both empty there is nothing to copy,
    // but har_alloc still needs a positive size.
    int size = sa.count > 0 ? sa.size : sb.count > 0 ? sb.size : 4;
    if (size <= 0)
        size = 4;
    void *copy = har_alloc(size, largerGrowth(sa, sb));
    har_resize(&copy, steps);
    for (int s = 0; s < steps; ++s)
        memcpy(har_access(&copy, s, nullptr, nullptr), *(void **)har_access(&ptrs, s, nullptr, nullptr), size);
    har_free(&ptrs);
    replaceResult(result_var, copy, har_free);
    return steps;
}
QMO_C_CATCH(qmoCrtConv)

namespace {

/* The cycle walk of ORDER_ARRAY. The common element sizes come as
** constants, so that finding an address's position, which every step of a
** cycle waits for, costs a multiply rather than a division. */
template <int Fixed> void orderCycles(int n, char *b, void **addresses, int variableSize, char *saved)
{
    const int size = Fixed ? Fixed : variableSize;
    // Byte offset of the last element, the highest offset a valid address can have.
    long last = (long)size * (n - 1);
    for (int i = 0; i < n; ++i) {
        char *home = b + (long)i * size;
        // Skips elements already in place, and also those moved by an earlier cycle, whose
        // addresses were rewritten to their own positions.
        if (addresses[i] == home)
            continue;
        // The home element is saved because the first copy overwrites it. With elements A B C and
        // addresses of positions 2, 0, 1: A is saved, C goes to 0, B to 2, and the saved A to 1,
        // giving C A B.
        copy_element(saved, home, size);
        int k = i;
        while (addresses[k] != home) {
            long off = (char *)addresses[k] - b;
            /* Outside the array, misaligned, or back at a position already
            ** placed: not a permutation. Stop this cycle rather than copy out
            ** of bounds or go round for ever. */
            if (off < 0 || off > last || off % size != 0 || off / size == k) {
                traceReport("ORDER_ARRAY", "invalid data");
                break;
            }
            char *slot = b + (long)k * size;
            // The address is rewritten before moving on, which is what lets the check above
            // recognise a position that was already filled.
            addresses[k] = slot;
            copy_element(slot, b + off, size);
            k = (int)(off / size);
        }
        addresses[k] = b + (long)k * size;
        copy_element(addresses[k], saved, size);
    }
}

} // namespace

void ORDER_ARRAY(int n, void *base, void **addresses, int size)
try {
    if (n < 0 || size <= 0) {
        traceReport("ORDER_ARRAY", "invalid input");
        return;
    }
    char small[512];
    // Room for one element is enough, since each cycle saves only its home element. Elements over
    // 512 bytes use allocated memory, released at the end.
    char *saved = size <= 512 ? small : (char *)getmem(size);
    char *b = (char *)base;
    switch (size) {
    case 4: orderCycles<4>(n, b, addresses, size, saved); break;
    case 8: orderCycles<8>(n, b, addresses, size, saved); break;
    case 16: orderCycles<16>(n, b, addresses, size, saved); break;
    case 24: orderCycles<24>(n, b, addresses, size, saved); break;
    case 32: orderCycles<32>(n, b, addresses, size, saved); break;
    case 64: orderCycles<64>(n, b, addresses, size, saved); break;
    default: orderCycles<0>(n, b, addresses, size, saved);
    }
    if (saved != small)
        rlsmem(saved);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int xar_sorted_add(void *arr_var, const void *element, int size, bsearch_rec_cmp_fn cmp)
try {
    // Creates the array on first use, so the caller may start with a null variable; the size
    // argument must match the array's element size on later calls.
    if (!*(void **)arr_var)
        *(void **)arr_var = xar_alloc(0, size, 2);
    void *arr = *(void **)arr_var;
    int pos;
    if (bsearch_records_pos(xar_count(&arr), cmp, size, element, arr, &pos))
        return 1;
    xar_insert(arr_var, pos, 1, element);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int double_xarray_add_unique(double value, void *arr_var)
try {
    return double_xarray_add_unique_tol(value, arr_var, 1e-9);
}
QMO_C_CATCH(qmoCrtConv)

int double_xarray_add_unique_tol(double x, void *arr_var, double t)
try {
    if (!*(void **)arr_var)
        *(void **)arr_var = xar_alloc(0, sizeof(double), 8);
    double *v = *(double **)arr_var;
    // Relies on the values being in ascending order. With tolerance 0.1 and values 1.0 and 2.0, x
    // = 1.05 stops at index 0 and is rejected because it is at least 0.9; x = 1.5 stops at index
    // 1, is below 1.9, and is inserted there.
    int lo = 0, hi = xar_count(&v);
    while (lo < hi) { /* first j with v[j] + t > x */
        int mid = (lo + hi) / 2;
        if (v[mid] + t > x)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo < xar_count(&v) && x >= v[lo] - t)
        return 0;
    xar_insert(arr_var, lo, 1, &x);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int int_xarray_sorted_add(void *arr_var, int value)
try {
    // Gives the value's index whether it was already there or has just been inserted.
    return sortedValueLookup(arr_var, value, true, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int int_xarray_sorted_add_found(void *arr_var, int value)
try {
    int found;
    // Returns 1 when the value was already present, 0 when it was inserted or could not be.
    sortedValueLookup(arr_var, value, true, &found);
    return found;
}
QMO_C_CATCH(qmoCrtConv)

int int_xarray_sorted_find(void *arr_var, int value)
try {
    return sortedValueLookup(arr_var, value, false, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int int_xarray_contains(void *arr_var, int value)
try {
    return sortedValueLookup(arr_var, value, false, nullptr) >= 0;
}
QMO_C_CATCH(qmoCrtConv)

int int_xarray_sorted_remove(void *arr_var, int value)
try {
    int pos = sortedValueLookup(arr_var, value, false, nullptr);
    if (pos < 0)
        return 0;
    // Removes the single entry found; the elements behind it keep their order, so the set stays
    // sorted.
    xar_remove(arr_var, pos, 1);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)
