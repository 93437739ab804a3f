/*
** The pointer quicksort of ptrsort.h as a template over the ordering test,
** for callers whose comparison has another calling form: they run the very
** same sort (same comparisons, same moves, same result) without a
** trampoline call per comparison. before(a, b) is true when a goes strictly
** before b.
**
** The scans walk pointers rather than indices, which keeps the loop state
** in registers across the comparison calls.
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

template <class Before> void quickSort(int low, int high, void **array, Before before)
{
    if (high <= low)
        return;
    void **lo = array + low, **hi = array + high; /* inclusive */
    while (hi - lo >= 9) {
        void *pivot = lo[(hi - lo) / 2];
        void **i = lo, **j = hi;
        bool leftSide;
        for (;;) {
            /* Identity first spares the call for the pivot itself; the
            ** bounds keep an inconsistent comparison inside the range. */
            while (i < hi && *i != pivot && before(*i, pivot)) {
                i++;
                prefetchTarget(i, AHEAD, lo, hi);
            }
            while (j > lo && *j != pivot && before(pivot, *j)) {
                j--;
                prefetchTarget(j, -AHEAD, lo, hi);
            }
            if (i > j) {
                leftSide = j > lo;
                break;
            }
            /* When i and j meet this swaps an element with itself: cheaper
            ** than a test on every swap. */
            void *t = *i;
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
                quickSort((int)(i - array), (int)(hi - array), array, before);
            hi = j;
        } else {
            if (leftSide)
                quickSort((int)(lo - array), (int)(j - array), array, before);
            lo = i;
        }
    }
    for (void **k = lo + 1; k <= hi; k++) {
        void *t = *k;
        void **m = k;
        while (m > lo && before(t, m[-1])) {
            *m = m[-1];
            m--;
        }
        *m = t;
    }
}

} // namespace ptrsort
