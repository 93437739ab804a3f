/*
** Array helpers. Releases through the core's block release go through the
** run-time core's pointer-array loops; the element-function families keep
** one loop each. Every index and count a caller passes is checked against
** the array before anything is read or moved.
*/
#include "coretools/ctmemmgr/vyrarrhelp.h"

#include <cstdint>
#include <cstring>

#include "basictk/rtlcore/arrhelp.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrptrxar.h"
#include "coretools/ctmemmgr/vyrsortmerge.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"

namespace {

// Passes the pointer by value, so the caller's variable keeps its old address; the array-wide
// release loops take this form, while the single-element paths use relmem on a variable's address.
void releaseBlock(void *p) { rlsmem(p); }

// Takes the address of the array variable and reads the array pointer out of it. The result goes
// stale as soon as a call grows or shrinks the array, so callers fetch it again afterwards.
void **ptrs(const void *arr_var) { return arr_var ? *(void **const *)arr_var : nullptr; }

// Takes the array itself, not the variable's address. A null array gives 0, which callers then use
// as "no elements to address".
int elementSize(const void *arr)
{
    int size = 0;
    if (arr)
        xar_params(&arr, &size, nullptr, nullptr, nullptr);
    return size;
}

/* Calls fn for every non-null element among [from, to). */
template <class Fn> void eachSet(void **a, int from, int to, Fn fn)
{
    // A range with from >= to visits nothing, so a null array is acceptable as long as its range
    // is empty. The index goes to fn as well, because the element is a copy and a callback that
    // changes the slot has to write through the index.
    for (int i = from; i < to; ++i)
        if (a[i])
            fn(a[i], i);
}

// The sum is made in 64 bits: index 2147483647 with count 1 would overflow an int and could slip
// past the test. An empty range at the very end (index == n, count 0) is accepted.
bool rangeInside(int index, int count, int n) { return index >= 0 && count >= 0 && (int64_t)index + count <= n; }

} // namespace

/* ---- pointer arrays ---- */

void xar_clear_with(void *arr_var, xar_with_free_fn free_fn)
try {
    void **a = ptrs(arr_var);
    if (!a)
        return;
    int n = xar_count(arr_var);
    // free_fn gets the address of the lambda's own copy, so nulling it leaves the slot unchanged.
    // The slots hold dead pointers until the resize to 0 below drops them.
    eachSet(a, 0, n, [&](void *e, int) { free_fn(&e); });
    if (n)
        xar_resize(arr_var, 0);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void xar_clear_ptrs(void *arr_var)
try {
    if (arr_var)
        reset_pointer_xar(arr_var, releaseBlock);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void xar_free_with(void *arr_var, xar_with_free_fn free_fn)
try {
    if (!arr_var)
        return;
    // The elements go first, since their addresses are found only in the array that xar_free then
    // gives back.
    xar_clear_with(arr_var, free_fn);
    xar_free(arr_var);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void xar_free_ptrs(void *arr_var)
try {
    if (arr_var)
        release_pointer_xar(arr_var, releaseBlock);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int xar_free_blocks(void *arr_var)
try {
    return ptr_xar_free_all(arr_var);
}
QMO_C_CATCH(qmoCrtConv)

void xar_delete_with(void *arr_var, int index, int count, xar_with_free_fn free_fn)
try {
    void **a = ptrs(arr_var);
    // A null array is refused even for a count of 0, and a bad range is refused before any element
    // is released.
    if (!a || !rangeInside(index, count, xar_count(arr_var))) {
        dbg_err_crash("xar_delete_with", "invalid call");
        return;
    }
    // Elements are released before xar_remove closes the gap, as their addresses are lost once the
    // later slots move down.
    eachSet(a, index, index + count, [&](void *e, int) { free_fn(&e); });
    xar_remove(arr_var, index, count);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void xar_delete_ptrs(void *arr_var, int index, int count)
try {
    xar_delete_with(arr_var, index, count, relmem);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void **xar_map_copy(void *const *arr, xar_map_fn map)
try {
    void **copy = (void **)xar_cpy(&arr, nullptr);
    // Only the copy's slots are rewritten; the source array keeps its pointers. Null elements stay
    // null and never reach map.
    eachSet(copy, 0, xar_count(&copy), [&](void *e, int i) { copy[i] = map(e); });
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

void **xar_append_mapped(void *arr_var, int count, void *const *values, xar_map_fn map)
try {
    if (!arr_var || count <= 0 || !values)
        return nullptr;
    // The result is the first of the new slots, not the start of the array. Unlike xar_map_copy,
    // the loop below hands null values to map too, so map must accept them if the list can hold
    // any.
    void **first = (void **)xar_alloc_or_extend(arr_var, count, sizeof(void *), 1);
    for (int i = 0; first && i < count; ++i)
        first[i] = map(values[i]);
    return first;
}
QMO_C_CATCH(qmoCrtConv)

void **xar_concat_mapped(void *arr_var, void *const *src, xar_map_fn map)
try {
    if (!arr_var || !src)
        return ptrs(arr_var);
    // Both counts are taken before the append. When src is the array itself, a later count would
    // include the new elements: with two elements, old and n are both 2 and exactly slots 2 and 3
    // get mapped.
    int old = xar_count(arr_var), n = xar_count(&src);
    xar_concat(arr_var, src);
    /* Mapped from the appended copies: the source may be the array itself,
    ** which the growth can move. */
    void **a = ptrs(arr_var);
    // No null check here: map receives every appended element, null ones included.
    for (int i = 0; i < n; ++i)
        a[old + i] = map(a[old + i]);
    return a;
}
QMO_C_CATCH(qmoCrtConv)

void **xar_copy_blocks(void *const *arr, int block_size)
try {
    // The copy starts with the source's own pointers, and the loop replaces each with a fresh
    // block, so the two arrays end up sharing no element.
    void **copy = (void **)xar_cpy(&arr, nullptr);
    int n = xar_count(&copy);
    for (int i = 0; i < n; ++i) {
        // The slot stays null in the copy and the remaining elements are still copied.
        if (!copy[i]) { /* would be read as a block: leave it out */
            dbg_err_crash("xar_copy_blocks", "invalid call");
            continue;
        }
        void *b = getmem(block_size);
        memcpy(b, copy[i], block_size);
        copy[i] = b;
    }
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

void xar_ptr_alloc_or_resize(void *arr_var, int count, int growth, xar_new_elem_fn new_fn, xar_offsprings_fn offsprings)
try {
    if (!arr_var) {
        err_fatal("xar_ptr_alloc_or_resize", "bad parameter: p_xar");
        return;
    }
    if (count < 0) {
        err_fatal("xar_ptr_alloc_or_resize", "bad parameters");
        return;
    }
    void **a = ptrs(arr_var);
    int old = xar_count(arr_var);
    // Runs only when shrinking: with 5 elements and a count of 3, elements 3 and 4 first free what
    // they own and then their blocks. It must come before the resize, which would drop the last
    // references to them.
    eachSet(a, count, old, [&](void *e, int i) {
        if (offsprings)
            offsprings(e);
        relmem(&a[i]);
    });
    xar_alloc_or_resize(arr_var, count, sizeof(void *), growth);
    // The resize may have moved or just created the array, so the earlier pointer can't be used
    // from here on.
    a = ptrs(arr_var);
    // Only slots past the old count get new elements; growing from 2 to 4 calls new_fn for 2 and
    // 3. Without new_fn the added slots stay as the resize left them.
    if (new_fn)
        for (int i = old; i < count; ++i)
            a[i] = new_fn(nullptr);
    // Elements that survive the resize keep their blocks but lose their offsprings, so they come
    // out ready for refilling. The ones just made by new_fn are left alone.
    if (offsprings)
        eachSet(a, 0, count < old ? count : old, [&](void *e, int) { offsprings(e); });
}
QMO_C_CATCH_VOID(qmoCrtConv)

void xar_ptr_free_offsprings(void *arr_var, xar_offsprings_fn offsprings)
try {
    void **a = ptrs(arr_var);
    // The blocks and the array stay in place; just what the elements own is freed, so the array
    // can be filled again.
    if (a && offsprings)
        eachSet(a, 0, xar_count(arr_var), [&](void *e, int) { offsprings(e); });
}
QMO_C_CATCH_VOID(qmoCrtConv)

void xar_ptr_free(void *arr_var, xar_offsprings_fn offsprings)
try {
    if (!arr_var)
        return;
    void **a = ptrs(arr_var);
    // The element blocks are released only along with their offsprings. With a null function the
    // loop is skipped and just the array goes, leaving the elements to whoever else holds them.
    if (a && offsprings)
        eachSet(a, 0, xar_count(arr_var), [&](void *e, int i) {
            offsprings(e);
            relmem(&a[i]);
        });
    xar_free(arr_var);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void ptr_free_with(void *ptr_var, xar_offsprings_fn offsprings)
try {
    void **p = (void **)ptr_var;
    if (!p || !*p)
        return;
    // The offsprings must go first, as they are reached through the block that relmem then
    // releases and nulls in the caller's variable.
    if (offsprings)
        offsprings(*p);
    relmem(p);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- string arrays ---- */

int resize_string_xarray(void *arr_var, int count)
try {
    if (!arr_var || count < 0) {
        dbg_err_crash("resize_string_xarray", "invalid call");
        return 0;
    }
    void **a = ptrs(arr_var);
    if (!a) {
        // A null array has no element size to resize by, so it is created here with pointer-sized
        // elements; a count of 0 leaves it null.
        if (count > 0)
            xar_alloc_or_resize(arr_var, count, sizeof(void *), 1);
        return 0;
    }
    int n = xar_count(arr_var);
    // Dropped strings are released and their slots nulled before the count shrinks, so no slot
    // holds a freed address when xar_resize runs.
    if (count < n)
        eachSet(a, count, n, [&](void *e, int i) {
            rlsmem(e);
            a[i] = nullptr;
        });
    if (count != n)
        xar_resize(arr_var, count);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

namespace {

char *copyNarrow(const char *s)
{
    // Null entries are kept as null, so source and copy line up index by index.
    if (!s)
        return nullptr;
    size_t n = strlen(s) + 1;
    char *d = (char *)getmem(n);
    memcpy(d, s, n);
    return d;
}

/* The destination's strings go, then it receives copies of count strings. */
template <class T, class Copy> int copyStrings(T *const *strings, int count, T ***dst_var, Copy copy, const char *name)
{
    // A null source is allowed with a count of 0; the destination is then just emptied.
    if (!dst_var || count < 0 || (count > 0 && !strings)) {
        dbg_err_crash(name, "invalid call");
        return 0;
    }
    if ((const void *)strings == (const void *)*dst_var) /* copying onto itself would free the source */
        return 0;
    // The old strings are released before the slots are reused. The checks above come first, so a
    // refused call leaves the destination as it was.
    reset_pointer_xar(dst_var, releaseBlock);
    xar_alloc_or_resize(dst_var, count, sizeof(void *), 2);
    for (int i = 0; i < count; ++i)
        (*dst_var)[i] = copy(strings[i]);
    return 0;
}

} // namespace

int string_xarray_copy(char *const *src, char ***dst_var)
try {
    // src is the array itself, so its count is read through the address of the parameter.
    return copyStrings(src, xar_count(&src), dst_var, copyNarrow, "string_xarray_copy");
}
QMO_C_CATCH(qmoCrtConv)

int string_array_to_xarray(const char *const *strings, int count, char ***dst_var)
try {
    return copyStrings((char *const *)strings, count, dst_var, copyNarrow, "string_array_to_xarray");
}
QMO_C_CATCH(qmoCrtConv)

int wstring_array_to_xarray(const wchar16 *const *strings, int count, wchar16 ***dst_var)
try {
    return copyStrings((wchar16 *const *)strings, count, dst_var, vyr_wstrdup, "wstring_array_to_xarray");
}
QMO_C_CATCH(qmoCrtConv)

int string_xarray_free(void *arr_var)
try {
    xar_free_ptrs(arr_var);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- structure arrays ---- */

void *str_alloc_or_copy(const void *from, void *to, int size)
try {
    // The order of the tests matters: an oversized request is reported even when from equals to,
    // and a size of 0 or less hands back the destination without allocating or copying.
    if (size > STR_ALLOC_MAX) {
        err_fatal("str_alloc_or_copy", "too big structure");
        return nullptr;
    }
    if (from && from == to) {
        err_fatal("str_alloc_or_copy", "bad parametres: p_str_from or p_str_to");
        return nullptr;
    }
    if (size <= 0)
        return to;
    // A block allocated here belongs to the caller. With a null from it is returned without being
    // filled.
    if (!to)
        to = getmem(size);
    if (from)
        memcpy(to, from, size);
    return to;
}
QMO_C_CATCH(qmoCrtConv)

namespace {

/* 1 when the array variable holds an array of `size`-byte elements of the
** given count afterwards. */
bool strResize(void *arr_var, int count, int size, int growth, xar_str_free_fn free_fn, const char *name)
{
    if (!arr_var) {
        err_fatal(name, "bad parameter: xar");
        return false;
    }
    char *a = *(char **)arr_var;
    int old = elementSize(a);
    // The element size of an existing array is fixed: one made with 16-byte elements can't be
    // resized as 24-byte ones, since every offset would be wrong. A null array takes whatever size
    // is asked for.
    if (a && old != size) {
        err_fatal(name, "inconsistent size: old (%d) != request (%d) - SERIOUS ERROR.", old, size);
        return false;
    }
    if (count < 0 || size <= 0 || growth < 0) {
        err_fatal(name, "bad parameters");
        return false;
    }
    int n = xar_count(arr_var);
    // free_fn runs over all present elements, not just those being cut off, and even when the
    // array grows. It should free what an element owns, never the element, whose storage is inside
    // the array.
    if (free_fn)
        for (int i = 0; i < n; ++i)
            free_fn(a + (size_t)i * size);
    xar_alloc_or_resize(arr_var, count, size, growth);
    return true;
}

void *strCopyInto(const char *src, void *dst_var, int count, int size, int growth, xar_str_free_fn free_fn,
                  xar_str_copy_fn copy_fn, const char *name)
{
    // The destination's old contents are released inside strResize, so the source must not depend
    // on them. On a refusal nothing has been freed or copied.
    if (!strResize(dst_var, count, size, growth, free_fn, name))
        return nullptr;
    char *d = *(char **)dst_var;
    // Filling is left entirely to copy_fn; without one the destination is only brought to the
    // right count and size.
    if (copy_fn)
        for (int i = 0; i < count; ++i)
            copy_fn(src + (size_t)i * size, d + (size_t)i * size);
    return d;
}

} // namespace

void xar_str_alloc_or_resize(void *arr_var, int count, int size, int growth, xar_str_free_fn free_fn)
try {
    strResize(arr_var, count, size, growth, free_fn, "xar_str_alloc_or_resize");
}
QMO_C_CATCH_VOID(qmoCrtConv)

void xar_str_free(void *arr_var, xar_str_free_fn free_fn)
try {
    char *a = arr_var ? *(char **)arr_var : nullptr;
    if (!a)
        return;
    // Size and count are read while the array still exists; both are needed to step through the
    // inline elements.
    int size = elementSize(a), n = xar_count(arr_var);
    if (free_fn)
        for (int i = 0; i < n; ++i)
            free_fn(a + (size_t)i * size);
    xar_free(arr_var);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void xar_str_delete(void *arr_var, int index, int count, xar_str_free_fn free_fn)
try {
    if (!arr_var) {
        err_fatal("xar_str_delete", "bad parameter: xar");
        return;
    }
    char *a = *(char **)arr_var;
    if (!a)
        return;
    /* unsigned, as a negative index or count must be refused */
    if ((uint64_t)(uint32_t)index + (uint32_t)count > (uint64_t)xar_count(arr_var)) {
        err_fatal("xar_str_delete", "bad parameters: idx or n_elems");
        return;
    }
    int size = elementSize(a);
    if (free_fn)
        for (int i = index; i < index + count; ++i)
            free_fn(a + (size_t)i * size);
    xar_remove(arr_var, index, count);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void *xar_str_copy(const void *src_var, void *dst_var, xar_str_free_fn free_fn, xar_str_copy_fn copy_fn)
try {
    // Refuses both the same variable and two variables holding the same array, because releasing
    // the destination's elements would destroy the source's. Two null arrays get past this test.
    if (!src_var || !dst_var || src_var == dst_var ||
        (*(void *const *)src_var && *(void *const *)src_var == *(void **)dst_var)) {
        err_fatal("xar_str_copy", "bad parameters");
        return nullptr;
    }
    const char *src = *(const char *const *)src_var;
    if (!src)
        return nullptr;
    int size, growth, count;
    // The destination takes the source's element size, growth and count, so an existing
    // destination with another element size is refused in strResize.
    xar_params(&src, &size, &growth, &count, nullptr);
    return strCopyInto(src, dst_var, count, size, growth, free_fn, copy_fn, "xar_str_copy");
}
QMO_C_CATCH(qmoCrtConv)

void *array_to_xar_str_copy(const void *array, void *dst_var, int count, int size, int growth, xar_str_free_fn free_fn,
                            xar_str_copy_fn copy_fn)
try {
    if (!dst_var || (array && array == *(void **)dst_var) || (count > 0 && !array) || count < 0 || size <= 0 ||
        growth < 0) {
        err_fatal("array_to_xar_str_copy", "bad parameters");
        return nullptr;
    }
    // Reached with a null array only when the count is 0; the destination is left as it is, not
    // emptied.
    if (!array)
        return nullptr;
    return strCopyInto((const char *)array, dst_var, count, size, growth, free_fn, copy_fn, "array_to_xar_str_copy");
}
QMO_C_CATCH(qmoCrtConv)

void *xar_from_array(const void *array, int count, int size, int growth, void *dst_var)
try {
    void *x = xar_alloc(count, size, growth);
    if (x && array && count > 0)
        memcpy(x, array, (size_t)count * size);
    // The variable is simply overwritten: an array it held before is not released here, so the
    // caller must deal with that first.
    if (dst_var)
        *(void **)dst_var = x;
    return x;
}
QMO_C_CATCH(qmoCrtConv)

/* Never reads past the source: with a larger element size only the source's
** bytes are copied and the rest stays zero. */
void *xar_dup(const void *src_var, int size, int growth, void *dst_var)
try {
    const void *src = src_var ? *(const void *const *)src_var : nullptr;
    int count = xar_count(src_var);
    void *x = xar_alloc(count, size, growth);
    // The smaller total wins: 3 elements of 4 bytes duplicated at size 8 want 24 bytes but have
    // 12, so 12 are copied. The bytes go over as one run, not element by element.
    size_t want = (size_t)count * size, have = (size_t)count * elementSize(src);
    if (x && src && count > 0)
        memcpy(x, src, want < have ? want : have);
    if (dst_var)
        *(void **)dst_var = x;
    return x;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- sorted arrays ---- */

int xar_sorted_find_w_start(const void *arr_var, bsearch_rec_cmp_fn cmp, const void *key, void *data, int start,
                            int *index)
try {
    const char *a = arr_var ? *(const char *const *)arr_var : nullptr;
    int n = a ? xar_count(arr_var) : 0;
    // Start 0 is let through even for an empty or null array, so a plain search there answers "not
    // found" at position 0 instead of being reported.
    if (start != 0 && (start < 0 || start > n - 1)) {
        dbg_err_crash("xar_sorted_find_w_start", "invalid start index!");
        return 0;
    }
    int size = elementSize(a), pos = 0;
    // The search sees only the part from start on, so pos counts from start; callers add start
    // back for an array index.
    int found = a ? bsearch_records(n - start, cmp, size, key, a + (size_t)start * size, &pos, data) : 0;
    if (index)
        *index = pos;
    return found;
}
QMO_C_CATCH(qmoCrtConv)

int xar_sorted_find(const void *arr_var, bsearch_rec_cmp_fn cmp, const void *key, void *data, int *index)
try {
    return xar_sorted_find_w_start(arr_var, cmp, key, data, 0, index);
}
QMO_C_CATCH(qmoCrtConv)

int xar_sorted_insert(void *arr_var, bsearch_rec_cmp_fn cmp, const void *key, void *data, int duplicates_allowed,
                      int *index)
try {
    int pos;
    int found = xar_sorted_find(arr_var, cmp, key, data, &pos);
    if (index)
        *index = pos;
    // When duplicates are allowed, pos is the place of the match, so the new element goes in just
    // before the equal one that was found.
    if (found && !duplicates_allowed)
        return 0;
    // Checked after the search, so *index is already set (0 for a null array) when this is
    // reported.
    if (!arr_var || !*(void **)arr_var) { /* no element size to insert with */
        dbg_err_crash("xar_sorted_insert", "invalid call");
        return 0;
    }
    // key serves both as the search key and as the element to store, so it must be a complete
    // element, not just its key field.
    xar_insert(arr_var, pos, 1, key);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int subtract_arrays(void *arr_var, const void *remove, bsearch_rec_cmp_fn cmp)
try {
    if (!arr_var || !remove) {
        dbg_err_crash("subtract_arrays", "Invalid Input");
        return xar_count(arr_var);
    }
    const char *b = (const char *)remove;
    int nb = xar_count(&remove), size = elementSize(remove), s = 0;
    // Both arrays must be sorted by cmp: each search starts at s, where the previous one ended.
    // Testing s against the current count stops the loop before s becomes an invalid start.
    for (int k = 0; k < nb && s < xar_count(arr_var); ++k) {
        int at;
        int found = xar_sorted_find_w_start(arr_var, cmp, b + (size_t)k * size, nullptr, s, &at);
        // With [1,3,5,7] minus [3,4,7], 3 is found at 1 and removed, 4 gives place 1 with no
        // match, and 7 is found one further at 2, leaving [1,5]. s stays put after a removal
        // because the next element has moved into it.
        s += at;
        if (found)
            xar_remove(arr_var, s, 1);
    }
    return xar_count(arr_var);
}
QMO_C_CATCH(qmoCrtConv)

int xar_merge_sorted(void *arr_var, const void *arr, merge_cmp_data_fn cmp)
try {
    void *a = arr_var ? *(void **)arr_var : nullptr;
    if (a && arr && xar_count(&arr) > 0) {
        void *merged = nullptr;
        // The merge reads the old array, so that is freed only once the merged one exists, and the
        // variable then takes the new array over.
        merge_sorted_xarrays_copy(a, arr, cmp, nullptr, &merged, nullptr);
        xar_free(arr_var);
        *(void **)arr_var = merged;
    }
    return xar_count(arr_var);
}
QMO_C_CATCH(qmoCrtConv)

int xar_compare(const void *a, const void *b, merge_cmp_data_fn cmp, void *data)
try {
    // At least one pointer is null here, so check_pointers just ranks them: a null array sorts
    // before a set one.
    if (!a || !b)
        return check_pointers(a, b);
    // Arrays rank by element size, then by count, and only then by content, so a shorter array
    // comes first whatever its values are.
    int sa = elementSize(a), sb = elementSize(b);
    if (sa != sb)
        return sa - sb;
    int na = xar_count(&a), nb = xar_count(&b);
    if (na != nb)
        return na - nb;
    // Byte order is not number order: on a little-endian machine the int 256 (00 01 00 00) sorts
    // before 1 (01 00 00 00). Pass a cmp where the sign has to mean something.
    if (!cmp)
        return memcmp(a, b, (size_t)na * sa);
    for (int i = 0; i < na; ++i)
        if (int r = cmp((const char *)a + (size_t)i * sa, (const char *)b + (size_t)i * sa, data))
            return r;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int xar_compare_bytes(const void *a, const void *b)
try {
    return xar_compare(a, b, nullptr, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int check_pointers(const void *a, const void *b)
try {
    if (a && b) {
        dbg_err_crash("check_pointers", "neither pointers are null");
        return 0;
    }
    return a ? 1 : b ? -1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

void xar_swap(void *arr, int i, int j)
try {
    int n = xar_count(&arr);
    if (i < 0 || i >= n || j < 0 || j >= n) {
        dbg_err_crash("xar_swap", "Invalid request");
        return;
    }
    int size = elementSize(arr);
    if (i != j)
        swap_objects((char *)arr + (size_t)i * size, (char *)arr + (size_t)j * size, size);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int xar_move_elem(void *arr_var, int from, int to)
try {
    int n = xar_count(arr_var);
    if (from < 0 || from >= n || to < 0 || to >= n)
        return XAR_MOVE_OUT_OF_RANGE;
    // Moving up, the copy goes in at to + 1 because removing the original shifts it back by one:
    // for [A,B,C,D], 1 to 3 gives [A,B,C,D,B], then [A,C,D,B].
    if (from < to) {
        xar_replicate(arr_var, from, to + 1);
        xar_remove(arr_var, from, 1);
    } else if (from > to) {
        // Moving down, the copy lands before the original and pushes it to from + 1, which is the
        // one to remove: 3 to 1 gives [A,D,B,C,D], then [A,D,B,C].
        xar_replicate(arr_var, from, to);
        xar_remove(arr_var, from + 1, 1);
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int xar_sort_elements(void *arr_var, elem_cmp_fn cmp)
try {
    void *a = arr_var ? *(void **)arr_var : nullptr;
    int n = xar_count(arr_var);
    sort_elements(n, cmp, a, elementSize(a));
    return n;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- integer arrays ---- */

/* Values compare as values: a 32-bit difference would wrap for far-apart
** ones and misorder them. */
int int_array_insertion_sort(int first, int last, int *array)
try {
    // last is inclusive, so a last below first sorts nothing. The part before k is already sorted;
    // larger values shift up one slot until t fits. Cost grows with the square of the length
    // unless the input is nearly sorted.
    for (int k = first + 1; k <= last; ++k) {
        int t = array[k], m = k;
        while (m > first && t < array[m - 1]) {
            array[m] = array[m - 1];
            --m;
        }
        array[m] = t;
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

namespace {

/* Keeps the first of each run of equal neighbours; how many went. */
int dropRepeats(int **arr_var)
{
    // Equal values must be neighbours, so the array has to be sorted first. [2,2,3,3,5] is packed
    // in place to [2,3,5] and 2 is returned; an empty array keeps 0 and isn't resized.
    int *a = *arr_var, n = xar_count(arr_var), kept = n ? 1 : 0;
    for (int i = 1; i < n; ++i)
        if (a[i] != a[kept - 1])
            a[kept++] = a[i];
    if (kept < n)
        xar_resize(arr_var, kept);
    return n - kept;
}

// Gives -1, 0 or 1 without subtracting, so 2000000000 against -2000000000 correctly gives 1 where
// the difference would overflow.
int compareIntValues(const void *a, const void *b, void *)
{
    int x = *(const int *)a, y = *(const int *)b;
    return (x > y) - (x < y);
}

} // namespace

int int_xarray_sort_unique(int **arr_var)
try {
    if (!arr_var || !*arr_var)
        return 0;
    // An empty array passes last = -1, which the sort takes as nothing to do. The result is 0 in
    // every case; int_xarray_remove_duplicates is the one that reports how many went.
    int_array_insertion_sort(0, xar_count(arr_var) - 1, *arr_var);
    dropRepeats(arr_var);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int int_xarray_remove_duplicates(int **arr_var)
try {
    int n = arr_var ? xar_count(arr_var) : 0;
    if (n < 2)
        return 0;
    int *a = *arr_var, i = 1;
    // Looks for the first descent; equal neighbours don't count as one. If i reaches n the array
    // is already in order and the sort is skipped.
    while (i < n && a[i] >= a[i - 1])
        ++i;
    if (i < n)
        sort_elements_with_data(n, compareIntValues, a, sizeof(int), nullptr);
    return dropRepeats(arr_var);
}
QMO_C_CATCH(qmoCrtConv)
