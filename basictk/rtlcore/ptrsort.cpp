/*
** Pointer sorting; the sort itself is in ptrsort_impl.h. The partition
** compares with the pivot by identity first, which spares a call for the
** pivot itself; the scans are also kept inside the range, so a comparison
** that is not a consistent order can misplace elements but never reach
** outside the array.
*/
#include "basictk/rtlcore/ptrsort.h"

#include "basictk/rtlcore/ptrsort_impl.h"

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
    ptrsort::quickSort(low, high, array, [compare, data](void *a, void *b) { return compare(a, b, data) < 0; });
}
