/*
** The pointer quicksort of ptrsort.h as a template over the ordering test,
** for callers whose comparison has another calling form: they run the very
** same sort (same comparisons, same moves, same result) without a
** trampoline call per comparison. before(a, b) is true when a goes strictly
** before b.
*/
#pragma once

namespace ptrsort {

template <class Before> void quickSort(int low, int high, void **array, Before before)
{
    while (high - low >= 9) {
        void *pivot = array[low + (high - low) / 2];
        int i = low, j = high;
        do {
            /* Identity first spares the call for the pivot itself; the
            ** bounds keep an inconsistent comparison inside the range. */
            while (i < high && array[i] != pivot && before(array[i], pivot))
                i++;
            while (j > low && array[j] != pivot && before(pivot, array[j]))
                j--;
            if (i <= j) {
                if (i != j) {
                    void *t = array[i];
                    array[i] = array[j];
                    array[j] = t;
                }
                i++;
                j--;
            }
        } while (i <= j);
        bool leftSide = j > low, rightSide = i < high;
        if (!leftSide && !rightSide)
            return;
        /* Recursion on the smaller side only keeps the depth logarithmic. */
        if (!rightSide || (leftSide && j - low >= high - i)) {
            if (rightSide)
                quickSort(i, high, array, before);
            high = j;
        } else {
            if (leftSide)
                quickSort(low, j, array, before);
            low = i;
        }
    }
    for (int k = low + 1; k <= high; k++) {
        void *t = array[k];
        int m = k;
        while (m > low && before(t, array[m - 1])) {
            array[m] = array[m - 1];
            m--;
        }
        array[m] = t;
    }
}

} // namespace ptrsort
