/*
** Pointer sorting. The partition compares with the pivot by identity first,
** which spares a call for the pivot itself; the scans are also kept inside
** the range, so a comparison that is not a consistent order can misplace
** elements but never reach outside the array.
*/
#include "basictk/rtlcore/ptrsort.h"

void sort_pointers(int n, sort_compare_fn compare, void **array)
{
    quick_sort_with_data(0, n - 1, compare, array, nullptr);
}

void sort_pointers_with_data(int n, sort_compare_fn compare, void **array, void *data)
{
    quick_sort_with_data(0, n - 1, compare, array, data);
}

void quick_sort(int low, int high, sort_compare_fn compare, void **array)
{
    quick_sort_with_data(low, high, compare, array, nullptr);
}

void quick_sort_with_data(int low, int high, sort_compare_fn compare, void **array, void *data)
{
    while (high - low >= 9) {
        void *pivot = array[low + (high - low) / 2];
        int i = low, j = high;
        do {
            while (i < high && array[i] != pivot && compare(array[i], pivot, data) < 0)
                i++;
            while (j > low && array[j] != pivot && compare(pivot, array[j], data) < 0)
                j--;
            if (i <= j) {
                void *t = array[i];
                array[i] = array[j];
                array[j] = t;
                i++;
                j--;
            }
        } while (i <= j);
        bool leftSide = j > low, rightSide = i < high;
        if (!leftSide && !rightSide)
            return;
        if (!rightSide || (leftSide && j - low >= high - i)) {
            if (rightSide)
                quick_sort_with_data(i, high, compare, array, data);
            high = j;
        } else {
            if (leftSide)
                quick_sort_with_data(low, j, compare, array, data);
            low = i;
        }
    }
    for (int k = low + 1; k <= high; k++) {
        void *t = array[k];
        int m = k;
        while (m > low && compare(t, array[m - 1], data) < 0) {
            array[m] = array[m - 1];
            m--;
        }
        array[m] = t;
    }
}
