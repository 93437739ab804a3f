/*
** The sorted-array family shares the core's one binary search; the integer
** list operations share the integer index search of the set helpers.
*/
#include "coretools/ctmemmgr/vyrlistops.h"

#include <cstring>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctmemmgr/vyrbisect.h"
#include "coretools/ctmemmgr/vyrintset.h"
#include "coretools/vyrdebug.h"

namespace {

enum { INT_LIST_GROWTH = 5 };

// Takes the array itself and hands xar_count the address of this local parameter, since xar_count
// wants the address of a variable. A null array counts as 0 without reaching xar_count.
int count(const void *arr) { return arr ? xar_count(&arr) : 0; }

/* The sorted-array search behind every sorted_xar_ entry point. */
int sortedSearch(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp, int insert, int *found)
{
    // An element size still 0 after xar_params means there is no array to work on, and the call
    // ends before cmp or the element arithmetic is used.
    int size = 0, n = 0, max = 0;
    xar_params(arr_var, &size, nullptr, &n, &max);
    // Cleared ahead of the early returns, because the wrappers below pass an uninitialised local
    // and read it whatever the search returned.
    if (found)
        *found = 0;
    if (size == 0)
        return -1;
    if (n >= max)
        return SORTED_XAR_FULL;
    const char *base = xar_var_load(arr_var);
    // On a miss pos is the place that keeps the order: with 10, 20, 40 and key 30 it is 2, and the
    // insert gives 10, 20, 30, 40.
    int pos;
    if (vyrBisect(
            n, [&](int i) { return cmp(key, base + (size_t)i * size); }, &pos)) {
        if (found)
            *found = 1;
        return pos;
    }
    if (!insert)
        return -1;
    // The insert may move the array, so base must not be used after it. A failed insert is
    // reported as -1, the same value as an absent key.
    return xar_insert(arr_var, pos, 1, key) ? pos : -1;
}

} // namespace

/* ---- sorted arrays ---- */

int sorted_xar_search(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp, int insert, int *found)
try {
    return sortedSearch(arr_var, key, cmp, insert, found);
}
QMO_C_CATCH(qmoCrtConv)

int sorted_xar_insert(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp)
try {
    return sortedSearch(arr_var, key, cmp, 1, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int sorted_xar_index(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp)
try {
    return sortedSearch(arr_var, key, cmp, 0, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int sorted_xar_contains(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp)
try {
    int found;
    sortedSearch(arr_var, key, cmp, 0, &found);
    return found;
}
QMO_C_CATCH(qmoCrtConv)

int sorted_xar_insert_found(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp)
try {
    int found;
    // The index is dropped, so a 0 from here says only that no equal element was found. A caller
    // that must know whether the key went in needs the result of sorted_xar_insert.
    sortedSearch(arr_var, key, cmp, 1, &found);
    return found;
}
QMO_C_CATCH(qmoCrtConv)

int sorted_xar_remove(void *arr_var, const void *key, bsearch_ptr_cmp_fn cmp)
try {
    int found;
    // index names an element only when found is 1. Otherwise it may be -1 or SORTED_XAR_FULL and
    // must not reach xar_remove.
    int index = sortedSearch(arr_var, key, cmp, 0, &found);
    if (found)
        xar_remove(arr_var, index, 1);
    return found;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- integer arrays and lists ---- */

void int_array_fill(int *array, int count, int value)
try {
    for (int i = 0; array && i < count; ++i)
        array[i] = value;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int int_array_equal(const int *a, const int *b, int count)
try {
    // A count of 0 or below makes any two arrays equal, null ones included. With a positive count
    // a null on either side means unequal, even when both are null.
    return count <= 0 || (a && b && memcmp(a, b, (size_t)count * sizeof(int)) == 0);
}
QMO_C_CATCH(qmoCrtConv)

int int_array_find(const int *array, int count, int key)
try {
    return int_array_index(array, key, count);
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_find(const int *list, int key)
try {
    return int_xar_index(key, list);
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_position(int key, const int *list)
try {
    return int_xar_index(key, list) + 1;
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_remove(int key, int **list_var)
try {
    int index = list_var ? int_xar_index(key, *list_var) : -1;
    if (index < 0)
        return INT_XAR_NOT_FOUND;
    xar_remove(list_var, index, 1);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_add_unique(int key, int **list_var)
try {
    // xar_append is given no element size, so an array that carries it has to exist before the
    // first append. It stays allocated even if nothing is appended later.
    if (!*list_var)
        *list_var = (int *)xar_alloc(0, sizeof(int), INT_LIST_GROWTH);
    if (int_xar_index(key, *list_var) < 0)
        xar_append(list_var, 1, &key);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_union(int **list_var, const int *other)
try {
    // Each element is checked against the list as grown so far, so repeats within other are added
    // once: {1, 2} with {2, 3, 3} becomes {1, 2, 3} and the result is 3.
    for (int i = 0, n = count(other); i < n; ++i)
        int_xar_add_unique(other[i], list_var);
    // Read again through list_var, because the appends may have created or moved the array.
    return count(*list_var);
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_remove_all_of(int **list_var, const int *other)
try {
    int *list = *list_var;
    int n = count(list), kept = 0;
    // This also keeps a null other away from the index search below.
    if (count(other) == 0)
        return 0;
    // Compacts in place: kept never passes i, so no element is overwritten before it has been
    // read. Removing {6} from {5, 6, 7, 6} leaves {5, 7}; the shrink then drops 2 and 2 is
    // returned.
    for (int i = 0; i < n; ++i)
        if (int_xar_index(list[i], other) < 0)
            list[kept++] = list[i];
    if (kept < n)
        xar_shrink(list_var, n - kept);
    return n - kept;
}
QMO_C_CATCH(qmoCrtConv)

void xar_free_if(void *arr_var)
try {
    if (arr_var && xar_var_load(arr_var))
        xar_free(arr_var);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int check_xar_access(const void *arr_var, int index)
try {
    if (index >= 0 && index < xar_count(arr_var))
        return 0;
    dbg_err_crash("check_xar_access", "array access out of bounds");
    return XAR_ACCESS_OUT_OF_BOUNDS;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- pointer lists ---- */

int ptr_xar_count_set(void *const *list)
try {
    int set = 0;
    for (int i = 0, n = count(list); i < n; ++i)
        set += list[i] != nullptr;
    return set;
}
QMO_C_CATCH(qmoCrtConv)

int ptr_xar_first_set(void *const *list)
try {
    for (int i = 0, n = count(list); i < n; ++i)
        if (list[i])
            return i;
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int ptr_xar_clear(void **list)
try {
    int n = count(list);
    // The array keeps its length; just the entries change. The result for one element is 0, the
    // same as for an empty list.
    for (int i = 0; i < n; ++i)
        list[i] = nullptr;
    return n > 0 ? n - 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- lists of integer lists ---- */

int lists_find_key(int *const *lists, int key, int *outer)
try {
    int o, inner;
    // Searches through the address of the local parameter. Unlike lists_find_key_pos, a miss
    // leaves the caller's *outer untouched, so it must not be read when -1 comes back.
    lists_find_key_pos(&lists, key, &o, &inner);
    if (outer && inner >= 0)
        *outer = o;
    return inner;
}
QMO_C_CATCH(qmoCrtConv)

int lists_find_key_pos(int *const *const *lists_var, int key, int *outer, int *inner)
try {
    int *const *lists = lists_var ? *lists_var : nullptr;
    int n = count(lists), i = 0, at = -1;
    // The loop still increments i after the sub-list that matched, hence the step back below. For
    // {{1}, {2, 3}, {4}} and key 3, the hit at i = 1 leaves i at 2, corrected to 1; a miss ends
    // with i = 3, the count.
    for (; i < n && at < 0; ++i)
        at = int_xar_index(key, lists[i]);
    if (at >= 0)
        --i;
    if (outer)
        *outer = i;
    if (inner)
        *inner = at;
    return at >= 0;
}
QMO_C_CATCH(qmoCrtConv)

int lists_find_equal(int *const *lists, const int *list)
try {
    for (int i = 0, n = count(lists); i < n; ++i)
        if (int_xar_compare(lists[i], list) == 0)
            return i;
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

void ptr_lists_release(void *lists_var, xar_release_fn release)
try {
    void **lists = (void **)xar_var_load(lists_var);
    // The sub-lists go first, while the outer array still holds their addresses.
    for (int i = 0, n = count(lists); i < n; ++i)
        release_pointer_xar(&lists[i], release);
    xar_free(lists_var);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- chunked arrays ---- */

void ptr_har_clear(void *har_var, xar_release_fn release)
try {
    void **chunks = (void **)xar_var_load(har_var);
    int n = count(chunks);
    if (n == 0)
        return;
    // The first chunk is emptied but kept, so the har still has a chunk afterwards. The others are
    // released before the shrink discards their slots; with 4 chunks it drops 3.
    reset_pointer_xar(&chunks[0], release);
    for (int i = 1; i < n; ++i)
        release_pointer_xar(&chunks[i], release);
    xar_shrink(har_var, n - 1);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int int_har_remove(void *har_var, int key)
try {
    int *const *chunks = (int *const *)xar_var_load(har_var);
    // before counts the elements in the chunks already passed, which turns a chunk index into the
    // index over the whole har that har_remove takes. With two earlier chunks of 4, a hit at 1
    // removes element 9.
    for (int i = 0, n = count(chunks), before = 0; i < n; ++i) {
        int at = int_xar_index(key, chunks[i]);
        if (at >= 0) {
            // Return at once after this: the removal may rearrange the chunks, so neither chunks
            // nor n can be relied on any more.
            har_remove(har_var, before + at, 1);
            return 0;
        }
        before += count(chunks[i]);
    }
    return INT_XAR_NOT_FOUND;
}
QMO_C_CATCH(qmoCrtConv)
