/*
** Every element sort here sorts addresses with the core's pointer quicksort
** and only then moves the elements (in place, or through one copy out and
** back for mid-sized arrays), so the comparison phase never copies element
** bytes. The plain element sorts call the user's comparator
** straight from the quicksort's template form; the others reach it through
** small trampolines that carry the comparator in the data pointer.
**
** The har pointer sorts keep their geometry in one process-wide record (and,
** for a sort that finds that record owned by another thread, in a record of
** the calling thread), because the slot accessor takes nothing but an index.
** The har element sort needs none of it: it sorts a flat array of the
** elements' addresses.
*/
#include "coretools/ctmemmgr/vyrsort.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "basictk/baselib/baselibsrc/qmosync.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/ptrsort_impl.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrbsearch.h"
#include "coretools/ctmemmgr/vyrsortmerge.h"
#include "coretools/vyrdebug.h"
#include "platform/platsync.h"

namespace {

/* Element arrays between these sizes are reordered through a copy. */
const size_t GATHER_MIN_BYTES = 64 * 1024, GATHER_MAX_BYTES = 64 * 1024 * 1024;

enum { STACK_ADDRESSES = 12, STACK_DOUBLES = 32, STACK_ELEMENT = 512, STACK_ROTATE = 400, INSERTION_SPAN = 9 };

struct DataCmp {
    elem_cmp_data_fn cmp;
    void *data;
};

int callElem(void *a, void *b, void *fn) { return ((elem_cmp_fn)fn)(a, b); }
int callElemData(void *a, void *b, void *ctx)
{
    DataCmp *c = (DataCmp *)ctx;
    return c->cmp(a, b, c->data);
}

/* Equal elements in address order, which before the sort is arrival order. */
int byAddress(void *a, void *b) { return a < b ? -1 : a > b ? 1 : 0; }
int callElemStable(void *a, void *b, void *ctx)
{
    int r = callElemData(a, b, ctx);
    return r ? r : byAddress(a, b);
}
int callElemStablePlain(void *a, void *b, void *fn)
{
    int r = callElem(a, b, fn);
    return r ? r : byAddress(a, b);
}
int callValueStable(void *a, void *b, void *fn)
{
    int r = ((value_cmp_data_fn)fn)(*(int *)a, *(int *)b, nullptr);
    return r ? r : byAddress(a, b);
}
int compareDoubles(void *a, void *b, void *)
{
    double x = *(double *)a, y = *(double *)b;
    return x == y ? 0 : x > y ? 1 : -1;
}
int callValue(void *a, void *b, void *fn) { return ((value_cmp_fn)fn)(*(int *)a, *(int *)b); }

template <int Fixed> void gatherCopies(int n, char *to, void *const *addr, int variableSize)
{
    const size_t size = Fixed ? Fixed : variableSize;
    const int AHEAD = 24;
    for (int i = 0; i < n; ++i, to += size) {
        if (i + AHEAD < n)
            __builtin_prefetch(addr[i + AHEAD]);
        memcpy(to, addr[i], size);
    }
}

/* The n elements the sorted addresses point to, copied out in their order
** into a new block (free), or null where moving them in place is the better
** choice: arrays that fit the caches, whose cycle walk costs little, arrays
** so large that a second copy of them is too much to ask, and any copy the
** heap refuses. The block is scratch that every byte of is written at once,
** so it comes from malloc, without the managers' clearing pass. Unlike
** the cycle walk, whose every step waits on the one before, the copies'
** loads are independent. The addresses must be a permutation (the sort's own). */
char *gatherInOrder(int n, void *const *addr, int size)
{
    size_t bytes = (size_t)n * size;
    if (bytes < GATHER_MIN_BYTES || bytes > GATHER_MAX_BYTES)
        return nullptr;
    char *tmp = (char *)malloc(bytes);
    if (!tmp)
        return nullptr;
    switch (size) {
    case 8: gatherCopies<8>(n, tmp, addr, size); break;
    case 16: gatherCopies<16>(n, tmp, addr, size); break;
    case 24: gatherCopies<24>(n, tmp, addr, size); break;
    case 32: gatherCopies<32>(n, tmp, addr, size); break;
    case 64: gatherCopies<64>(n, tmp, addr, size); break;
    default: gatherCopies<0>(n, tmp, addr, size);
    }
    return tmp;
}

/* ---- the address sort ----
** A quicksort whose partition first compares a whole block of addresses
** with the pivot, noting the positions that must move, and only then swaps
** them: the comparisons of a block do not wait on each other, so their
** memory reads overlap and no branch hangs on an outcome that unordered
** data makes a coin toss. Pivots are medians of three (of three medians
** for long ranges); a range whose pivot equals the one before it gathers
** its equal elements in one pass; a run of lopsided partitions ends in a
** heap sort, which bounds the work at n log n. Every scan is kept inside
** its range, so a comparator that is not a consistent order (tolerances,
** NaNs) leaves the result unordered but never reads or writes outside. */
namespace addrsort {

enum { INSERTION = 16, BLOCK = 64, NINTHER = 128, MAX_SHIFTS = 8 };

template <class Before> void insertion(void **begin, void **end, Before before)
{
    for (void **k = begin + 1; k < end; ++k) {
        void *t = *k;
        void **m = k;
        while (m > begin && before(t, m[-1])) {
            *m = m[-1];
            --m;
        }
        *m = t;
    }
}

/* Insertion that gives up once it has shifted more than a few addresses:
** cheap proof that an already partitioned range is already sorted. */
template <class Before> bool nearlySorted(void **begin, void **end, Before before)
{
    int shifts = 0;
    for (void **k = begin + 1; k < end; ++k) {
        void *t = *k;
        void **m = k;
        while (m > begin && before(t, m[-1])) {
            *m = m[-1];
            --m;
        }
        *m = t;
        shifts += (int)(k - m);
        if (shifts > MAX_SHIFTS)
            return k + 1 == end;
    }
    return true;
}

template <class Before> void order2(void **a, void **b, Before before)
{
    if (before(*b, *a))
        std::swap(*a, *b);
}

template <class Before> void order3(void **a, void **b, void **c, Before before)
{
    order2(a, b, before);
    order2(b, c, before);
    order2(a, b, before);
}

/* Fills offsets with the positions i < count whose address at(i) satisfies
** want, and starts fetching what the next block's addresses point to: once
** a range spans more than the caches, each comparison reads an element from
** anywhere in it. */
template <class At, class Want> int scanBlock(unsigned char *offsets, long count, At at, long ahead, Want want)
{
    for (long i = 0; i < ahead; ++i)
        __builtin_prefetch(at(count + i));
    int found = 0;
    for (long i = 0; i < count; ++i) {
        offsets[found] = (unsigned char)i;
        found += want(at(i)) ? 1 : 0;
    }
    return found;
}

/* Partitions [begin, end) around *begin: before the pivot to its left, the
** rest to its right. Returns the pivot's place; sorted is true when no
** address had to move. */
template <class Before> void **partitionRight(void **begin, void **end, Before before, bool &sorted)
{
    void *pivot = *begin;
    void **first = begin + 1, **last = end; /* [first, last) is unread */
    while (first < last && before(*first, pivot))
        ++first;
    while (first < last && !before(last[-1], pivot))
        --last;
    sorted = first >= last;
    if (!sorted) {
        std::swap(*first++, *--last);
        auto notBefore = [&](void *p) { return !before(p, pivot); };
        auto isBefore = [&](void *p) { return before(p, pivot); };
        /* offL: from first up, addresses for the right side; offR: from
        ** last down (last[-1 - offset]), addresses for the left side. */
        unsigned char offL[BLOCK], offR[BLOCK];
        int numL = 0, numR = 0, startL = 0, startR = 0;
        /* How far past a block there are unread addresses to fetch for. */
        auto ahead = [&] { return std::min((long)BLOCK, (long)(last - first) - 2 * BLOCK); };
        auto swapFound = [&] {
            int num = std::min(numL, numR);
            for (int k = 0; k < num; ++k)
                std::swap(first[offL[startL + k]], last[-1 - offR[startR + k]]);
            numL -= num;
            numR -= num;
            startL += num;
            startR += num;
        };
        while (last - first > 2 * BLOCK) {
            if (numL == 0) {
                startL = 0;
                numL = scanBlock(
                    offL, BLOCK, [&](long i) { return first[i]; }, ahead(), notBefore);
            }
            if (numR == 0) {
                startR = 0;
                numR = scanBlock(
                    offR, BLOCK, [&](long i) { return last[-1 - i]; }, ahead(), isBefore);
            }
            swapFound();
            if (numL == 0)
                first += BLOCK;
            if (numR == 0)
                last -= BLOCK;
        }
        /* What is left: at most one scanned block with unmatched addresses
        ** and up to two blocks' worth unread. */
        long unread = (last - first) - (numL || numR ? BLOCK : 0);
        long sizeL = numR ? unread : numL ? (long)BLOCK : unread / 2;
        long sizeR = numR ? (long)BLOCK : numL ? unread : unread - sizeL;
        if (unread && !numL) {
            startL = 0;
            numL = scanBlock(
                offL, sizeL, [&](long i) { return first[i]; }, 0, notBefore);
        }
        if (unread && !numR) {
            startR = 0;
            numR = scanBlock(
                offR, sizeR, [&](long i) { return last[-1 - i]; }, 0, isBefore);
        }
        swapFound();
        if (numL == 0)
            first += sizeL;
        if (numR == 0)
            last -= sizeR;
        /* Unmatched addresses of the last block, the only part still
        ** unsorted, go to its far side. */
        if (numL) {
            while (numL--)
                std::swap(first[offL[startL + numL]], *--last);
            first = last;
        }
        while (numR--)
            std::swap(last[-1 - offR[startR + numR]], *first++);
    }
    void **place = first - 1;
    *begin = *place;
    *place = pivot;
    return place;
}

/* Partitions [begin, end) around *begin, putting what equals the pivot to
** its left; returns the pivot's place. Used where the pivot equals the
** element before the range, so that everything up to it is final. */
template <class Before> void **partitionLeft(void **begin, void **end, Before before)
{
    void *pivot = *begin;
    void **first = begin + 1, **last = end;
    for (;;) {
        while (first < last && before(pivot, last[-1]))
            --last;
        while (first < last && !before(pivot, *first))
            ++first;
        if (first >= last)
            break;
        std::swap(*first++, *--last);
    }
    void **place = first - 1;
    *begin = *place;
    *place = pivot;
    return place;
}

template <class Before> void sortRange(void **begin, void **end, Before before, int lopsidedLeft, bool leftmost)
{
    for (;;) {
        long n = end - begin;
        if (n <= INSERTION) {
            insertion(begin, end, before);
            return;
        }
        long half = n / 2;
        if (n > NINTHER) {
            order3(begin, begin + half, end - 1, before);
            order3(begin + 1, begin + half - 1, end - 2, before);
            order3(begin + 2, begin + half + 1, end - 3, before);
            order3(begin + half - 1, begin + half, begin + half + 1, before);
            std::swap(*begin, begin[half]);
        } else {
            order3(begin + half, begin, end - 1, before);
        }
        if (!leftmost && !before(begin[-1], *begin)) {
            begin = partitionLeft(begin, end, before) + 1;
            continue;
        }
        bool sorted;
        void **pivot = partitionRight(begin, end, before, sorted);
        long left = pivot - begin, right = end - (pivot + 1);
        if (left < n / 8 || right < n / 8) {
            if (--lopsidedLeft == 0) {
                std::make_heap(begin, end, before);
                std::sort_heap(begin, end, before);
                return;
            }
            /* Break the pattern that fooled the pivot choice. */
            if (left >= INSERTION) {
                std::swap(begin[0], begin[left / 4]);
                std::swap(pivot[-1], pivot[-left / 4]);
            }
            if (right >= INSERTION) {
                std::swap(pivot[1], pivot[1 + right / 4]);
                std::swap(end[-1], end[-right / 4]);
            }
        } else if (sorted && nearlySorted(begin, pivot, before) && nearlySorted(pivot + 1, end, before)) {
            return;
        }
        sortRange(begin, pivot, before, lopsidedLeft, leftmost);
        begin = pivot + 1;
        leftmost = false;
    }
}

template <class Before> void sort(void **addr, int n, Before before)
{
    int log2 = 0;
    for (int m = n; m > 1; m >>= 1)
        ++log2;
    sortRange(addr, addr + n, before, log2 + 1, true);
}

} // namespace addrsort

/* Sorts the n elements' addresses, then moves the elements; the elements
** stay in place until every comparison is done, so the comparator always
** sees the caller's own elements at their own addresses. The template form
** lets a comparator of another calling form be called directly, with no
** trampoline between. */
template <class Before> void sortByAddress(int n, Before before, void *base, int size, int onStack)
{
    if (n < 2 || !base || size <= 0)
        return;
    void *local[STACK_DOUBLES];
    void **addr = n <= onStack ? local : (void **)getmem(sizeof(void *) * (size_t)n);
    for (int i = 0; i < n; ++i)
        addr[i] = (char *)base + (size_t)i * size;
    addrsort::sort(addr, n, before);
    if (char *sorted = gatherInOrder(n, addr, size)) {
        memcpy(base, sorted, (size_t)n * size);
        free(sorted);
    } else {
        ORDER_ARRAY(n, base, addr, size);
    }
    if (addr != local)
        rlsmem(addr);
}

void sortByAddress(int n, sort_compare_fn cmp, void *ctx, void *base, int size, int onStack)
{
    auto before = [cmp, ctx](void *a, void *b) { return cmp(a, b, ctx) < 0; };
    sortByAddress(n, before, base, size, onStack);
}

/* ---- har geometry ---- */

struct HarView {
    char **chunks = nullptr;
    int nchunks = 0;
    int chunkSize = 0; /* the first chunk's count */
    int total = 0;
};

HarView harView(const void *har_var)
{
    HarView v;
    char **top = har_var ? *(char **const *)har_var : nullptr;
    if (!top)
        return v;
    v.chunks = top;
    v.nchunks = xar_count(&top);
    v.chunkSize = v.nchunks ? xar_count(&top[0]) : 0;
    for (int c = 0; c < v.nchunks; ++c)
        v.total += xar_count(&top[c]);
    return v;
}

/* The geometry the accessors rely on: full chunks of chunkSize but the last. */
bool harRegular(const HarView &v, const char *name)
{
    for (int c = 0; c + 1 < v.nchunks; ++c)
        if (xar_count(&v.chunks[c]) != v.chunkSize) {
            dbg_err_crash(name, "invalid request");
            return false;
        }
    return true;
}

struct HarSortRec {
    char **chunks;
    int chunkSize;
    DWORD owner;
};

HarSortRec sharedRec;
thrMutex *sortMutex;
qmoThrOnceRecord sortMutexOnce;
thrLocalObject *threadRecCell;

void **slotOf(const HarSortRec &r, int i) { return (void **)r.chunks[i / r.chunkSize] + i % r.chunkSize; }
void **sharedSlot(int i) { return slotOf(sharedRec, i); }
void **threadSlot(int i) { return slotOf(*(HarSortRec *)threadRecCell->Get(), i); }

void makeSortMutex(void *slot) { *(thrMutex **)slot = thrMutex_New(); }

void releaseThreadRec(void *rec)
{
    if (threadRecCell && threadRecCell->Get() == rec)
        threadRecCell->Set(nullptr);
    rlsmem(rec);
}

/* Threads the library did not start have no on-exit list. */
struct ForeignThreadRec {
    void *rec = nullptr;
    ~ForeignThreadRec()
    {
        if (rec)
            releaseThreadRec(rec);
    }
};
thread_local ForeignThreadRec foreignRec;

HarSortRec *threadRec()
{
    thrLocalObject *cell = lazy_local_object(&threadRecCell);
    if (!cell)
        return nullptr;
    HarSortRec *r = (HarSortRec *)cell->Get();
    if (r)
        return r;
    r = (HarSortRec *)getmem(sizeof(HarSortRec));
    if (!cell->Set(r)) {
        rlsmem(r);
        return nullptr;
    }
    if (!thrThread_AddOnExit(releaseThreadRec, r))
        foreignRec.rec = r;
    return r;
}

/* 1 when the har needed no chunked sort (empty, one element or one chunk). */
int sortSimpleHar(const HarView &v, ptr_cmp_fn cmp)
{
    if (v.total < 2)
        return 1;
    if (v.nchunks == 1) {
        sort_pointers_with_data(v.total, callElem, (void **)v.chunks[0], (void *)cmp);
        return 1;
    }
    return 0;
}

int callKey(const void *key, const void *element, void *fn) { return ((elem_cmp_fn)fn)(key, element); }

int callValueKey(const void *key, const void *element, void *fn)
{
    return ((value_key_cmp_fn)fn)((void *)key, **(int *const *)element);
}

} // namespace

void sort_elements_with_data(int n, elem_cmp_data_fn cmp, void *base, int size, void *data)
try {
    auto before = [cmp, data](void *a, void *b) { return cmp(a, b, data) < 0; };
    sortByAddress(n, before, base, size, STACK_ADDRESSES);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void sort_elements(int n, elem_cmp_fn cmp, void *base, int size)
try {
    auto before = [cmp](void *a, void *b) { return cmp(a, b) < 0; };
    sortByAddress(n, before, base, size, STACK_ADDRESSES);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void sort_elements_stable_with_data(int n, elem_cmp_data_fn cmp, void *base, int size, void *data)
try {
    if (!cmp)
        dbg_raise_error();
    DataCmp c{cmp, data};
    sortByAddress(n, callElemStable, &c, base, size, STACK_ADDRESSES);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void sort_elements_stable(int n, elem_cmp_fn cmp, void *base, int size)
try {
    if (!cmp)
        dbg_raise_error();
    sortByAddress(n, callElemStablePlain, (void *)cmp, base, size, STACK_ADDRESSES);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void sort_ints_stable(int n, value_cmp_data_fn cmp, int *base)
try {
    if (!cmp)
        dbg_raise_error();
    sortByAddress(n, callValueStable, (void *)cmp, base, sizeof(int), STACK_ADDRESSES);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void sort_doubles(int n, double *base)
try {
    sortByAddress(n, compareDoubles, nullptr, base, sizeof(double), STACK_DOUBLES);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int point_compare(void *a, void *b, void *tolerance)
try {
    const double *p = (const double *)a, *q = (const double *)b;
    double t = tolerance ? *(const double *)tolerance : 0.0;
    for (int k = 0; k < 3; ++k) {
        if (q[k] - t > p[k])
            return -1;
        if (p[k] > q[k] + t)
            return 1;
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int point_compare_tol(const double *a, const double *b, double tolerance)
try {
    return point_compare((void *)a, (void *)b, &tolerance);
}
QMO_C_CATCH(qmoCrtConv)

void sort_points(int n, double *base, double **addresses, double tolerance)
try {
    if (n < 1 || !base)
        return;
    if (!addresses) {
        sortByAddress(n, point_compare, &tolerance, base, 3 * sizeof(double), STACK_ADDRESSES);
        return;
    }
    for (int i = 0; i < n; ++i)
        addresses[i] = base + 3 * (size_t)i;
    sort_pointers_with_data(n, point_compare, (void **)addresses, &tolerance);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- sorting with the permutation ---- */

namespace {

struct IndexPair {
    intptr_t position;
    void *pointer;
};
ptr_cmp_fn withIndexCmp;

} // namespace

int with_index_ptr_compare_func(void *a, void *b, void *)
try {
    if (!a) {
        withIndexCmp = (ptr_cmp_fn)b;
        return 0;
    }
    if (!withIndexCmp) {
        dbg_err_crash("with_index_ptr_compare_func", "No compare function");
        return 0;
    }
    return withIndexCmp(((IndexPair *)a)->pointer, ((IndexPair *)b)->pointer);
}
QMO_C_CATCH(qmoCrtConv)

void sort_pointers_with_index(int n, ptr_cmp_fn cmp, void **arr, int **index_var)
try {
    int count = arr ? xar_count(&arr) : 0;
    if (n > count)
        n = count;
    if (n < 0)
        n = 0;
    IndexPair *pairs = n ? (IndexPair *)getmem(sizeof(IndexPair) * (size_t)n) : nullptr;
    void **order = n ? (void **)xar_alloc(n, sizeof(void *), 3) : nullptr;
    for (int i = 0; i < n; ++i) {
        pairs[i] = IndexPair{i, arr[i]};
        order[i] = &pairs[i];
    }
    with_index_ptr_compare_func(nullptr, (void *)cmp, nullptr);
    sort_pointers(n, with_index_ptr_compare_func, order);
    with_index_ptr_compare_func(nullptr, nullptr, nullptr);
    int *index = index_var ? (int *)xar_alloc_or_resize(index_var, count, sizeof(int), 3) : nullptr;
    if (index_var)
        index = *index_var;
    for (int i = 0; i < count; ++i) {
        IndexPair *p = i < n ? (IndexPair *)order[i] : nullptr;
        if (p)
            arr[i] = p->pointer;
        if (index)
            index[i] = p ? (int)p->position : i;
    }
    if (order)
        xar_free(&order);
    if (pairs)
        rlsmem(pairs);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* The comparator travels in the sort's data pointer rather than a
** process-wide variable, so concurrent sorts cannot see each other's. */
void sort_value_addresses(int n, value_cmp_fn cmp, int *base, int ***addresses_var)
try {
    if (n < 0 || !base || !addresses_var)
        return;
    xar_alloc_or_resize(addresses_var, n, sizeof(void *), 1);
    int **addr = *addresses_var;
    for (int i = 0; i < n; ++i)
        addr[i] = base + i;
    sort_pointers_with_data(n, callValue, (void **)addr, (void *)cmp);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int sorted_value_addresses_find(int n, value_key_cmp_fn cmp, void *data, const int *base, int *const *addresses)
try {
    if (n <= 0 || !addresses || !base)
        return -1;
    int pos;
    if (!bsearch_records(n, callValueKey, sizeof(void *), data, addresses, &pos, (void *)cmp))
        return -1;
    return (int)(addresses[pos] - base);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- slot sorting ---- */

void sort_slots(int n, ptr_cmp_fn cmp, slot_access_fn slot)
try {
    sort_slots_range(0, n - 1, cmp, slot);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void sort_slots_range(int first, int last, ptr_cmp_fn cmp, slot_access_fn slot)
try {
    while (last - first >= INSERTION_SPAN) {
        void *v = *slot((first + last) / 2);
        int i = first, j = last;
        while (i <= j) {
            /* Kept inside the range even for an inconsistent comparator. */
            while (i < last && *slot(i) != v && cmp(*slot(i), v) < 0)
                ++i;
            while (j > first && *slot(j) != v && cmp(v, *slot(j)) < 0)
                --j;
            if (i <= j) {
                void **a = slot(i), **b = slot(j);
                void *t = *a;
                *a = *b;
                *b = t;
                ++i;
                --j;
            }
        }
        int left = j - first, right = last - i;
        if (left > 0 && right > 0) {
            if (left < right) {
                sort_slots_range(first, j, cmp, slot);
                first = i;
            } else {
                sort_slots_range(i, last, cmp, slot);
                last = j;
            }
        } else if (left > 0) {
            last = j;
        } else if (right > 0) {
            first = i;
        } else {
            return;
        }
    }
    for (int k = first + 1; k <= last; ++k) {
        void *t = *slot(k);
        int m = k;
        while (m > first && cmp(*slot(m - 1), t) > 0) {
            *slot(m) = *slot(m - 1);
            --m;
        }
        *slot(m) = t;
    }
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- har sorting ---- */

void har_sort_pointers(void *har_var, ptr_cmp_fn cmp)
try {
    HarView v = harView(har_var);
    if (sortSimpleHar(v, cmp) || !harRegular(v, "har_sort_pointers"))
        return;
    sharedRec.chunks = v.chunks;
    sharedRec.chunkSize = v.chunkSize;
    sort_slots(v.total, cmp, sharedSlot);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void har_sort_pointers_mt(void *har_var, ptr_cmp_fn cmp)
try {
    HarView v = harView(har_var);
    if (sortSimpleHar(v, cmp) || !harRegular(v, "har_sort_pointers_mt"))
        return;
    thrMutex *m = nullptr;
    if (thrIsMultiThreaded()) {
        qmoThrSetupInitOnce(&sortMutexOnce, &sortMutex, makeSortMutex, nullptr);
        m = sortMutex;
    }
    DWORD me = GetCurrentThreadId();
    if (m)
        m->Lock();
    slot_access_fn access = sharedSlot;
    if (sharedRec.owner) {
        HarSortRec *r = threadRec();
        if (!r) {
            if (m)
                m->Unlock();
            dbg_err_crash("har_sort_pointers_mt", "out of memory");
            return;
        }
        r->chunks = v.chunks;
        r->chunkSize = v.chunkSize;
        access = threadSlot;
    } else {
        sharedRec.chunks = v.chunks;
        sharedRec.chunkSize = v.chunkSize;
        sharedRec.owner = me;
    }
    if (m)
        m->Unlock();
    sort_slots(v.total, cmp, access);
    if (m)
        m->Lock();
    if (sharedRec.owner == me)
        sharedRec.owner = 0;
    if (m)
        m->Unlock();
}
QMO_C_CATCH_VOID(qmoCrtConv)

namespace {

/* Element positions of a regular har: full chunks of chunkSize but the last. */
struct HarElements {
    char **chunks;
    int nchunks, chunkSize, size, lastCount;
    char *at(int i) const { return chunks[i / chunkSize] + (size_t)(i % chunkSize) * size; }
    /* The position of an element address, found by scanning the chunks for
    ** the one whose range holds it; -1 for any other address. */
    int indexOf(const char *p) const
    {
        for (int c = 0; c < nchunks; ++c) {
            int n = c + 1 < nchunks ? chunkSize : lastCount;
            if (p >= chunks[c] && p < chunks[c] + (size_t)n * size) {
                size_t off = (size_t)(p - chunks[c]);
                return off % size ? -1 : c * chunkSize + (int)(off / size);
            }
        }
        return -1;
    }
};

/* ORDER_ARRAY across chunks: position i receives the element slot(i) points
** to, one saved element per cycle, each element moved once. */
template <class Slot> void permuteHar(const HarElements &h, int total, Slot slot, char *saved)
{
    for (int i = 0; i < total; ++i) {
        char *home = h.at(i);
        if (*slot(i) == home)
            continue;
        copy_element(saved, home, h.size);
        int k = i;
        while (*slot(k) != home) {
            int from = h.indexOf((const char *)*slot(k));
            if (from < 0 || from == k) { /* not a permutation: never copy outside */
                dbg_err_crash("har_sort_elements", "invalid data");
                break;
            }
            char *dst = h.at(k);
            copy_element(dst, *slot(k), h.size);
            *slot(k) = dst;
            k = from;
        }
        *slot(k) = h.at(k);
        copy_element(h.at(k), saved, h.size);
    }
}

} // namespace

void har_sort_elements(void *har_var, elem_cmp_fn cmp, int size)
try {
    HarView v = harView(har_var);
    if (v.total < 2 || size <= 0)
        return;
    if (v.nchunks == 1) {
        sort_elements(v.total, cmp, v.chunks[0], size);
        return;
    }
    if (!harRegular(v, "har_sort_elements"))
        return;
    HarElements h{v.chunks, v.nchunks, v.chunkSize, size, xar_count(&v.chunks[v.nchunks - 1])};
    /* One flat address array rather than a har of them: the same quicksort
    ** over the same addresses, without an accessor call per slot. */
    void **addr = (void **)getmem(sizeof(void *) * (size_t)v.total);
    for (int i = 0; i < v.total; ++i)
        addr[i] = h.at(i);
    addrsort::sort(addr, v.total, [cmp](void *a, void *b) { return cmp(a, b) < 0; });

    if (char *sorted = gatherInOrder(v.total, addr, size)) {
        const char *from = sorted;
        for (int c = 0; c < v.nchunks; ++c) {
            size_t bytes = (size_t)xar_count(&v.chunks[c]) * size;
            memcpy(v.chunks[c], from, bytes);
            from += bytes;
        }
        free(sorted);
    } else {
        char local[STACK_ELEMENT];
        char *saved = size <= STACK_ELEMENT ? local : (char *)getmem(size);
        permuteHar(
            h, v.total, [addr](int i) { return &addr[i]; }, saved);
        if (saved != local)
            rlsmem(saved);
    }
    rlsmem(addr);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- searches ---- */

int har_sorted_find(elem_cmp_fn cmp, const void *key, const void *har_var, int size, int *index, int *chunk,
                    int *offset)
try {
    HarView v = harView(har_var);
    int fIndex = 0, fChunk = 0, fOffset = 0, found = 0;
    if (v.nchunks == 1) {
        found = bsearch_records(v.chunkSize, callKey, size, key, v.chunks[0], &fOffset, (void *)cmp);
        fIndex = fOffset;
    } else if (v.nchunks > 1) {
        int last = -1, lastStart = 0, start = 0, stopped = 0;
        for (int c = 0; c < v.nchunks && !found && !stopped; ++c) {
            int n = xar_count(&v.chunks[c]);
            if (n == 0)
                continue;
            int r = cmp(key, v.chunks[c]);
            if (r == 0) {
                found = 1;
                fChunk = c;
                fIndex = start;
            } else if (r < 0) {
                stopped = 1;
            } else {
                last = c;
                lastStart = start;
                start += n;
            }
        }
        if (!found && last >= 0) {
            found =
                bsearch_records(xar_count(&v.chunks[last]), callKey, size, key, v.chunks[last], &fOffset, (void *)cmp);
            fChunk = last;
            fIndex = lastStart + fOffset;
        }
    }
    if (index)
        *index = fIndex;
    if (chunk)
        *chunk = fChunk;
    if (offset)
        *offset = fOffset;
    return found;
}
QMO_C_CATCH(qmoCrtConv)

int har_sorted_index(elem_cmp_fn cmp, const void *key, const void *har_var, int size, int *chunk, int *offset)
try {
    int index, c, o;
    if (!har_sorted_find(cmp, key, har_var, size, &index, &c, &o))
        return -1;
    if (chunk)
        *chunk = c;
    if (offset)
        *offset = o;
    return index;
}
QMO_C_CATCH(qmoCrtConv)

int double_interval_find(int n, const double *values, double x)
try {
    if (n <= 0 || !values || x < values[0])
        return -1;
    if (x > values[n - 1])
        return n - 1;
    if (x == values[n - 1])
        return n - 2;
    int lo = 0, hi = n; /* first index whose value is above x */
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (values[mid] > x)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo - 1;
}
QMO_C_CATCH(qmoCrtConv)

int array_rotate(void *base, int size, int k, int n)
try {
    if (!base || size <= 0 || k < 0 || k >= n)
        return 0;
    if (k == 0)
        return 1;
    char local[STACK_ROTATE];
    size_t head = (size_t)k * size, all = (size_t)n * size;
    char *buf = all <= STACK_ROTATE ? local : (char *)getmem(head);
    memcpy(buf, base, head);
    memmove(base, (char *)base + head, all - head);
    memcpy((char *)base + all - head, buf, head);
    if (buf != local)
        rlsmem(buf);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)
