/*
** Integer sets are plain int xars; every set operation is one merged pass
** over both ascending arrays, or the core's record search.
*/
#include "coretools/ctmemmgr/vyrintset.h"

#include <cstring>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrbsearch.h"
#include "coretools/vyrdebug.h"

namespace {

// Gives rlsmem the plain one-pointer form that release_pointer_xar takes as its callback.
void releaseBlock(void *p) { rlsmem(p); }

int count(const void *arr) { return arr ? xar_count(&arr) : 0; }

int compareIntRecords(const void *key, const void *element, void *)
{
    return compare_int_ptrs((const int *)key, (const int *)element);
}

/* 1 when found; *pos the match or the insertion place. */
int findInSet(const int *set, int value, int *pos)
{
    // The set must be ascending. A null set is searched as an empty one, since count() answers 0
    // for it.
    return bsearch_records_pos(count(set), compareIntRecords, sizeof(int), &value, set, pos);
}

/* Binary search with the probe of the core: lo..hi inclusive, mid rounded
** down. */
template <class T> int bsearchValues(const T *a, int n, T key)
{
    // An n of 0 makes hi -1, so the loop is skipped and the answer is -1. The two order tests
    // avoid a subtraction, which lets the same code serve unsigned values.
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (key < a[mid])
            hi = mid - 1;
        else if (key > a[mid])
            lo = mid + 1;
        else
            return mid;
    }
    return -1;
}

/* Gaps n/2, n/4, ... 1; each element moves back a gap at a time while the
** one a gap before it is greater. */
template <class T> void shellSort(T *a, int n)
{
    // Fewer than two elements give a first gap of 0 and no work. For {3, 1, 2} the only gap is 1:
    // 1 moves ahead of 3, then 2 moves ahead of 3, and the inner loop stops at 1 because
    // everything before it is already in order for this gap.
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && a[j] > a[j + gap]; j -= gap) {
                T t = a[j];
                a[j] = a[j + gap];
                a[j + gap] = t;
            }
}

} // namespace

int int_array_index(const int *array, int key, int count)
try {
    for (int i = 0; array && i < count; ++i)
        if (array[i] == key)
            return i;
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int int_array_contains(const int *array, int key, int count)
try {
    return int_array_index(array, key, count) >= 0;
}
QMO_C_CATCH(qmoCrtConv)

int keyval_lookup(const int *table, int key)
try {
    // The table is flat key, value pairs closed by a value of 0, whatever that pair's key. A real
    // entry therefore cannot carry the value 0, and an answer of 0 means the key is absent.
    for (const int *p = table; p && p[1] != 0; p += 2)
        if (p[0] == key)
            return p[1];
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

/* The direct slot is read only when the table reaches that far, so a key
** beyond the terminator never reads past the table. */
functab_fn get_func_from_functab(const functab_rec *table, int key)
try {
    if (!table)
        return nullptr;
    // Counts entries up to the key's slot without passing the terminator. In a table of two
    // entries, key 3 stops reach at 2, so slot 3 is not read; key 1 brings reach to 2 and slot 1
    // may be read.
    int reach = 0;
    while (reach <= key && table[reach].key != -1)
        ++reach;
    if (key >= 0 && reach > key && table[key].key == key)
        return table[key].func;
    // Reached when slot key does not hold key, which includes keys that are nowhere in the table.
    // If the report returns, a scan still finds a misplaced entry.
    dbg_err_crash("get_func_from_functab", "functable[key].key != key:  fix the fucntable.");
    for (const functab_rec *p = table; p->key != -1; ++p)
        if (p->key == key)
            return p->func;
    return nullptr;
}
QMO_C_CATCH(qmoCrtConv)

int *keyval_table_to_xar(const int *table)
try {
    if (!table)
        return nullptr;
    // n counts pairs including the closing one, so the copy can itself be given to keyval_lookup.
    // For {5, 50, 6, 60, 0, 0} n ends at 3 and six ints are copied.
    int n = 1;
    while (table[2 * (n - 1) + 1] != 0)
        ++n;
    int *x = (int *)xar_alloc(n, 2 * sizeof(int), 1);
    memcpy(x, table, (size_t)n * 2 * sizeof(int));
    return x;
}
QMO_C_CATCH(qmoCrtConv)

void *har_slice_to_xar(const void *har_var, int first, int n, int growth)
try {
    int total = har_var ? har_total(har_var) : 0;
    // With n and growth both 0 the new array would have no growth step. An empty har has no chunk
    // from which to read the element size, and the 64-bit sum keeps first + n from overflowing
    // before it is compared.
    if ((n == 0 && growth == 0) || total == 0 || first < 0 || n < 0 || (int64_t)first + n > total)
        return nullptr;
    const void *chunk0 = **(void *const *const *)har_var;
    int size = 0;
    xar_params(&chunk0, &size, nullptr, nullptr, nullptr);
    char *x = (char *)xar_alloc(n, size, growth ? growth : n);
    /* whole runs from each chunk, starting where the first element lies */
    for (int done = 0; done < n;) {
        int chunk, offset;
        const char *from = (const char *)har_access(har_var, first + done, &chunk, &offset);
        const void *c = (*(void *const *const *)har_var)[chunk];
        // A run ends with its chunk or with the request, whichever comes first. With full chunks
        // of 10, first 7 and n 5 copy 3 elements from offset 7 and then 2 from the next chunk.
        int run = xar_count(&c) - offset;
        if (run > n - done)
            run = n - done;
        memcpy(x + (size_t)done * size, from, (size_t)run * size);
        done += run;
    }
    return x;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- arrays of arrays ---- */

namespace {

// outer_var is the address of the outer array variable. The callback gets the address of each
// slot, as the release calls take a variable and not its value, and the outer array goes last
// because those slots live in it.
template <class Inner> void eachInnerThenOuter(void *outer_var, Inner inner)
{
    void **outer = outer_var ? *(void ***)outer_var : nullptr;
    if (!outer)
        return;
    int n = xar_count(outer_var);
    for (int i = 0; i < n; ++i)
        inner(&outer[i]);
    xar_free(outer_var);
}

} // namespace

void xar_of_xars_free(void *outer_var, xar_with_free_fn free_fn)
try {
    eachInnerThenOuter(outer_var, [&](void **inner) { xar_free_with(inner, free_fn); });
}
QMO_C_CATCH_VOID(qmoCrtConv)

void xar_of_xars_free_blocks(void *outer_var)
try {
    // For inner arrays whose elements are themselves allocated blocks: each block is released
    // along with the array holding it.
    eachInnerThenOuter(outer_var, [](void **inner) { release_pointer_xar(inner, releaseBlock); });
}
QMO_C_CATCH_VOID(qmoCrtConv)

void **xar_of_xars_copy(void *const *outer, xar_map_fn copier)
try {
    if (!outer)
        return nullptr;
    void **copy = nullptr;
    copy_xar_xar(outer, &copy);
    // Sets the outer copy's growth to 1 whatever the source used.
    xar_header_of(copy)->growth = 1;
    int n = xar_count(&copy);
    // With a copier the inner elements must be pointers: each non-null one is replaced in place by
    // its copy, and nulls stay null. Without one the elements remain as copy_xar_xar left them.
    for (int i = 0; copier && i < n; ++i) {
        void **inner = (void **)copy[i];
        for (int k = 0, m = count(inner); k < m; ++k)
            if (inner[k])
                inner[k] = copier(inner[k]);
    }
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

int lists_free(void *outer_var)
try {
    if (outer_var)
        free_xar_xar(outer_var);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- integer arrays ---- */

int int_xar_is_subset(const int *a, const int *b)
try {
    // Neither array needs to be sorted, since each element is looked up by a linear scan. Lengths
    // are compared first, so {1, 1} is no subset of {1}, yet it is one of {1, 2}. A null or empty
    // a is a subset of anything.
    int na = count(a), nb = count(b);
    if (nb < na)
        return 0;
    for (int i = 0; i < na; ++i)
        if (!int_array_contains(b, a[i], nb))
            return 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_index(int key, const int *arr)
try {
    return int_array_index(arr, key, count(arr));
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_contains(int *const *arr_var, int key)
try {
    return arr_var && int_xar_index(key, *arr_var) >= 0;
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_compare(const int *a, const int *b)
try {
    // Length decides before content, and the sign is the reverse of int_array_compare_lex: two
    // elements against three answer 1, and {1, 5} against {1, 3} answers -2.
    int na = count(a), nb = count(b);
    if (na != nb)
        return nb - na;
    for (int i = 0; i < na; ++i)
        if (a[i] != b[i])
            return b[i] - a[i];
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int int_array_compare_lex(const int *a, int na, const int *b, int nb)
try {
    // The first difference decides and length only breaks a tie: {2} sorts after {1, 9}, while {1,
    // 2} sorts before {1, 2, 0}.
    for (int i = 0; i < na && i < nb; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return na < nb ? -1 : na > nb ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

int int_xar_compare_lex(const int *a, const int *b)
try {
    return int_array_compare_lex(a, count(a), b, count(b));
}
QMO_C_CATCH(qmoCrtConv)

int int_array_bsearch(int count, const int *array, int key)
try {
    // The array must be ascending; among duplicates the index may be that of any of them.
    return array ? bsearchValues(array, count, key) : -1;
}
QMO_C_CATCH(qmoCrtConv)

int uint_array_bsearch(const unsigned *array, int count, unsigned key)
try {
    return array ? bsearchValues(array, count, key) : -1;
}
QMO_C_CATCH(qmoCrtConv)

void int_array_shell_sort(int *array, int count)
try {
    if (array)
        shellSort(array, count);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void uint_array_shell_sort(unsigned *array, int count)
try {
    if (array)
        shellSort(array, count);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void int_xar_sort(int *arr)
try {
    int_array_shell_sort(arr, count(arr));
}
QMO_C_CATCH_VOID(qmoCrtConv)

void int_xar_fill(int *arr, int value)
try {
    for (int i = 0, n = count(arr); i < n; ++i)
        arr[i] = value;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int compare_ints(int a, int b)
try {
    // Comparison instead of a - b, which would overflow for INT_MIN and 1.
    return a == b ? 0 : a > b ? 1 : -1;
}
QMO_C_CATCH(qmoCrtConv)

int compare_int_ptrs(const int *a, const int *b)
try {
    return compare_ints(*a, *b);
}
QMO_C_CATCH(qmoCrtConv)

int int_array_is_proper_prefix(const int *a, int na, const int *b, int nb)
try {
    // Equal lengths are refused because the prefix has to be proper. An empty a is a proper prefix
    // of any non-empty b.
    if (na >= nb)
        return 0;
    for (int i = 0; i < na; ++i)
        if (a[i] != b[i])
            return 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- sorted sets ---- */

int int_set_add(int **set_var, int value)
try {
    // Answers 1 when the value was already there and 0 when it has just been added.
    return int_set_insert(set_var, value, 1, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int int_set_insert(int **set_var, int value, int unique, int *position)
try {
    if (!set_var)
        return 0;
    if (!*set_var)
        *set_var = (int *)xar_alloc(0, sizeof(int), 2);
    int pos;
    // pos is the match or the sorted insertion place. When unique is 0, a duplicate goes in at the
    // match and the order holds: 3 into {1, 3, 5} gives {1, 3, 3, 5}. The answer tells whether the
    // value was present before the call.
    int found = findInSet(*set_var, value, &pos);
    if (!found || !unique)
        xar_insert(set_var, pos, 1, &value);
    if (position)
        *position = pos;
    return found;
}
QMO_C_CATCH(qmoCrtConv)

int int_set_remove(int **set_var, int value)
try {
    int pos;
    // Takes out one occurrence only, so a set built with duplicates may still contain the value
    // afterwards.
    if (!set_var || !findInSet(*set_var, value, &pos))
        return 0;
    xar_remove(set_var, pos, 1);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int int_set_contains(const int *set, int value)
try {
    int pos;
    return findInSet(set, value, &pos);
}
QMO_C_CATCH(qmoCrtConv)

void int_set_subtract(int **set_var, const int *remove)
try {
    int *a = set_var ? *set_var : nullptr;
    // Both arrays must be ascending. kept never passes i, so compacting in place overwrites only
    // elements already read. {1, 3, 5, 7} less {3, 4, 7} keeps 1, skips 3, keeps 5 after j has
    // passed 3 and 4, and skips 7, leaving {1, 5}.
    int na = count(a), nb = count(remove), i = 0, j = 0, kept = 0;
    while (i < na) {
        while (j < nb && remove[j] < a[i])
            ++j;
        // j stays put on a match, so further copies of the same value in the set are dropped too.
        if (j < nb && remove[j] == a[i])
            ++i;
        else
            a[kept++] = a[i++];
    }
    if (kept < na)
        xar_resize(set_var, kept);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int int_xar_sort_unique(int **arr_var)
try {
    int *a = arr_var ? *arr_var : nullptr;
    int n = count(a);
    if (n == 0)
        return 0;
    int_array_shell_sort(a, n);
    int kept = 0;
    // Negative values are dropped as well as repeats: {4, -1, 2, 4} sorts to {-1, 2, 4, 4} and
    // becomes {2, 4}, answer 2. The sort must come first, as only neighbours are compared.
    for (int i = 0; i < n; ++i)
        if (a[i] >= 0 && (kept == 0 || a[i] != a[kept - 1]))
            a[kept++] = a[i];
    // When anything was dropped the array is replaced by one of the exact size and the old one
    // freed, so other pointers to it become stale.
    if (kept != n) {
        int *fresh = (int *)xar_alloc(kept, sizeof(int), 1);
        memcpy(fresh, a, (size_t)kept * sizeof(int));
        xar_free(arr_var);
        *arr_var = fresh;
    }
    return kept;
}
QMO_C_CATCH(qmoCrtConv)

/* The result is built apart, so it may be either input's own array. */
void int_set_intersection(const int *a, const int *b, int **result_var)
try {
    if (!result_var)
        return;
    int na = count(a), nb = count(b), i = 0, j = 0;
    int *both = (int *)xar_alloc(0, sizeof(int), 4);
    while (i < na && j < nb) {
        if (a[i] < b[j])
            ++i;
        else if (b[j] < a[i])
            ++j;
        else {
            // Both sides advance on a match, so duplicates pair off one to one: {2, 2, 3} and {2,
            // 2, 2} give {2, 2}.
            xar_append(&both, 1, &a[i]);
            ++i;
            ++j;
        }
    }
    // With no array to reuse, the caller takes over the one built here, so it must not be freed.
    if (!*result_var) {
        *result_var = both;
        return;
    }
    int k = xar_count(&both);
    // This may move or shrink an input when the result is also a or b, which is harmless only
    // because both have been fully read by now. The copy then goes through *result_var to reach
    // the current array.
    xar_resize(result_var, k);
    memcpy(*result_var, both, (size_t)k * sizeof(int));
    xar_free(&both);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int int_sets_intersect(const int *a, const int *b)
try {
    // The same walk as int_set_intersection, but it stops at the first common value and allocates
    // nothing. Both inputs must be ascending; a null one gives 0.
    int na = count(a), nb = count(b), i = 0, j = 0;
    while (i < na && j < nb) {
        if (a[i] < b[j])
            ++i;
        else if (b[j] < a[i])
            ++j;
        else
            return 1;
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int double_set_merge_tol(double **set_var, const double *values, int n, double tolerance)
try {
    if (!set_var)
        return 0;
    if (!*set_var)
        *set_var = (double *)xar_alloc(0, sizeof(double), 4);
    // Both sequences must be ascending. Merging {1.05, 3.0, 6.0} into {1.0, 5.0} with tolerance
    // 0.1 drops 1.05 as equal to 1.0, inserts 3.0 before 5.0 and appends 6.0, giving {1.0, 3.0,
    // 5.0, 6.0} and the answer 4.
    int a = 0, i = 0;
    while (i < n && a < xar_count(set_var)) {
        // Fetched afresh each round, since the insertion below can move the array and changes its
        // count.
        double *set = *set_var;
        int size = xar_count(set_var);
        if (values[i] - tolerance > set[a]) {
            while (a < size && set[a] < values[i] - tolerance)
                ++a;
            continue;
        }
        if (set[a] > values[i] + tolerance) {
            // Gathers the values that all lie clear below set[a], so they go in with one insertion
            // instead of shifting the tail for each.
            int j = i + 1;
            while (j < n && values[j] + tolerance < set[a])
                ++j;
            xar_insert(set_var, a, j - i, values + i);
            // Steps over the inserted run, back to the element that was at a before.
            a += j - i;
            i = j;
        } else {
            ++i; /* within the tolerance of set[a] */
        }
    }
    // The set ran out first, so the remaining values lie above its last element and keep the order
    // when appended.
    if (i < n)
        xar_append(set_var, n - i, values + i);
    return xar_count(set_var);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- the level list ---- */

namespace {

int *levelKeys;
int *levelCounters;
// -1 means not yet initialized, which keeps that state apart from an initialized but empty list of
// 0.
int levelCount = -1;

} // namespace

void level_list_init(const int *keys, int count)
try {
    // Only the first call takes effect; a later one would otherwise wipe counters that are in use.
    if (levelCount != -1)
        return;
    // Bad input still initializes the list, as an empty one, so a later call with good keys is
    // ignored.
    if (count < 0 || !keys)
        count = 0;
    if (count > 0) {
        levelKeys = (int *)getmem(sizeof(int) * (size_t)count);
        levelCounters = (int *)getmem(sizeof(int) * (size_t)count);
        memcpy(levelKeys, keys, sizeof(int) * (size_t)count);
        memset(levelCounters, 0, sizeof(int) * (size_t)count);
    }
    levelCount = count;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int level_index(int key)
try {
    // Searching from the end makes a repeated key answer its last position. Before initialization
    // the loop does not run and each key is unknown.
    for (int i = levelCount - 1; i >= 0; --i)
        if (levelKeys[i] == key)
            return i;
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int level_distance(int a, int b)
try {
    // An unknown key takes part as index -1: a key at index 2 against an unknown one gives 3, and
    // two unknown keys give 0.
    return level_index(a) - level_index(b);
}
QMO_C_CATCH(qmoCrtConv)

int level_is_last(int key)
try {
    // The count test comes first because an empty or uninitialized list has no last element to
    // read.
    return levelCount > 0 && levelKeys[levelCount - 1] == key;
}
QMO_C_CATCH(qmoCrtConv)

int level_is_known(int key)
try {
    return level_index(key) >= 0;
}
QMO_C_CATCH(qmoCrtConv)

int level_is_free(int key)
try {
    int i = level_index(key);
    // A key outside the list has no counter to read and counts as free.
    return i < 0 ? 1 : 1 - levelCounters[i];
}
QMO_C_CATCH(qmoCrtConv)

void level_enter(int key)
try {
    // Entering a level also enters each one before it. With keys {10, 20, 30}, entering 20 gives
    // counters 1, 1, 0 and then entering 30 gives 2, 2, 1. An unknown key has index -1 and changes
    // nothing.
    for (int i = 0, last = level_index(key); i <= last; ++i)
        ++levelCounters[i];
}
QMO_C_CATCH_VOID(qmoCrtConv)

void level_leave(int key)
try {
    // Undoes level_enter for the same key: leaving 30 takes 2, 2, 1 back to 1, 1, 0. While leaves
    // mirror enters, the counters never rise along the list, so stopping at a zero skips only
    // zeros and no counter goes negative.
    for (int i = 0, last = level_index(key); i <= last && levelCounters[i] > 0; ++i)
        --levelCounters[i];
}
QMO_C_CATCH_VOID(qmoCrtConv)
