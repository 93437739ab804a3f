/*
** The pointer quicksort of ptrsort.h as a template over the ordering test,
** for callers whose comparison has another calling form: they run the very
** same sort (same comparisons, same moves, same result) without a
** trampoline call per comparison. before(a, b) is true when a goes strictly
** before b.
**
** The scans walk pointers rather than indices, which keeps the loop state
** in registers across the comparison calls.
**
** The same sort also runs over records that carry their sort keys beside
** the pointer they stand for (quickSortRecords): comparisons then read the
** array in order instead of chasing each pointer, and every decision, and
** so the result, is the pointer sort's. A record type gives its pointer as
** member `item`.
*/
#pragma once

namespace ptrsort {

/* The scans compare what the pointers point to, in an order the memory
** cannot guess once a range holds elements from all over a large array:
** fetching the target a few slots ahead hides most of that latency. */
constexpr long AHEAD = 16;

/* Prefetches what slot i + d points to (d may be negative) when that slot lies in [lo, hi]. */
inline void prefetchTarget(void **i, long d, void **lo, void **hi)
{
    if (d > 0 ? hi - i > d : i - lo > -d)
        __builtin_prefetch(i[d]);
}

/* The pointer an element stands for, which the partition's identity test compares. */
inline void *itemOf(void *p) { return p; }
template <class R> inline void *itemOf(const R &r) { return r.item; }

/* Slots of records hold their keys: nothing to fetch ahead. */
template <class R> inline void prefetchTarget(R *, long, R *, R *) {}

template <class T, class Before> void quickSortRecords(int low, int high, T *array, Before before)
{
    if (high <= low)
        return;
    T *lo = array + low, *hi = array + high; /* inclusive */
    while (hi - lo >= 9) {
        const T pivot = lo[(hi - lo) / 2];
        T *i = lo, *j = hi;
        bool leftSide;
        for (;;) {
            /* Identity first spares the call for the pivot itself; the
            ** bounds keep an inconsistent comparison inside the range. */
            while (i < hi && itemOf(*i) != itemOf(pivot) && before(*i, pivot)) {
                i++;
                prefetchTarget(i, AHEAD, lo, hi);
            }
            while (j > lo && itemOf(*j) != itemOf(pivot) && before(pivot, *j)) {
                j--;
                prefetchTarget(j, -AHEAD, lo, hi);
            }
            if (i > j) {
                leftSide = j > lo;
                break;
            }
            /* When i and j meet this swaps an element with itself: cheaper
            ** than a test on every swap. */
            T t = *i;
            *i = *j;
            *j = t;
            i++;
            prefetchTarget(i, AHEAD, lo, hi);
            prefetchTarget(j, -AHEAD, lo, hi);
            if (j == lo) { /* the left side is empty; j stays inside the array */
                leftSide = false;
                break;
            }
            j--;
            if (i > j) {
                leftSide = j > lo;
                break;
            }
        }
        bool rightSide = i < hi;
        if (!leftSide && !rightSide)
            return;
        /* Recursion on the smaller side only keeps the depth logarithmic. */
        if (!rightSide || (leftSide && j - lo >= hi - i)) {
            if (rightSide)
                quickSortRecords((int)(i - array), (int)(hi - array), array, before);
            hi = j;
        } else {
            if (leftSide)
                quickSortRecords((int)(lo - array), (int)(j - array), array, before);
            lo = i;
        }
    }
    for (T *k = lo + 1; k <= hi; k++) {
        T t = *k;
        T *m = k;
        while (m > lo && before(t, m[-1])) {
            *m = m[-1];
            m--;
        }
        *m = t;
    }
}

template <class Before> void quickSort(int low, int high, void **array, Before before)
{
    quickSortRecords(low, high, array, before);
}

} // namespace ptrsort
