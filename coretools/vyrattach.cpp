/*
 * Keeps a process-wide table of kinds, each a row of callbacks, and per-record lists of values
 * tagged with a kind number. Registration appends a row, and its index is the number stored in
 * every pair. The slot, copy and free operations search a list by that number and go back to the
 * table for the callbacks, so a kind must be registered before a value can be attached.
 */
#include "coretools/vyrattach.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"

namespace {

struct attached_kind {
    attached_free_fn free_fn;
    attached_copy_fn copy_fn;
    attached_post_copy_fn post_copy_fn;
};

attached_kind *kinds = nullptr; /* xar, growth 8 */

// The row's address points into the table, so it must not be kept across a registration, which may
// move the array.
const attached_kind *kindRow(int kind) { return kind >= 0 && kind < xar_count(&kinds) ? &kinds[kind] : nullptr; }

} // namespace

extern "C" {

int attached_data_register_kind(attached_free_fn free_fn, attached_copy_fn copy_fn, attached_post_copy_fn post_copy_fn)
try {
    attached_kind row = {free_fn, copy_fn, post_copy_fn};
    // The count before the append is the new row's index, so the first kind is 0.
    int kind = xar_count(&kinds);
    if (!xar_alloc_or_append(&kinds, 1, sizeof row, 8, &row))
        return -1;
    return kind;
}
QMO_C_CATCH(qmoCrtZeroConv)

int attached_data_register_once(attached_free_fn free_fn, attached_copy_fn copy_fn, attached_post_copy_fn post_copy_fn,
                                int *kind)
try {
    if (!kind)
        return 0;
    if (*kind == -1)
        *kind = attached_data_register_kind(free_fn, copy_fn, post_copy_fn);
    return *kind != -1 ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int attached_data_find(const attached_pair *list, int kind)
try {
    int n = xar_count(&list);
    for (int i = 0; i < n; i++)
        if (list[i].kind == kind)
            return i;
    return -1;
}
QMO_C_CATCH(qmoCrtZeroConv)

void **attached_data_slot(attached_pair **list, int kind, int create)
try {
    if (!list)
        return nullptr;
    int i = attached_data_find(*list, kind);
    if (i >= 0)
        return &(*list)[i].value;
    // Unregistered kinds are refused, as no row would say how to free their values.
    if (!create || !kindRow(kind))
        return nullptr;
    attached_pair pair = {kind, nullptr};
    attached_pair *added = (attached_pair *)xar_alloc_or_append(list, 1, sizeof pair, 4, &pair);
    return added ? &added->value : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

void attached_data_copy(attached_pair **src, attached_pair **dst, void *context)
try {
    /* The same variable on both sides would drop the list it holds. */
    if (!src || !dst || src == dst)
        return;
    *dst = nullptr;
    int n = xar_count(src);
    bool second = false;
    for (int i = 0; i < n; i++) {
        const attached_kind *row = kindRow((*src)[i].kind);
        if (!row)
            continue;
        // Notes whether any kind needs the second pass, which is skipped otherwise.
        second = second || row->post_copy_fn;
        if (row->copy_fn)
            if (void **word = attached_data_slot(dst, (*src)[i].kind, 1))
                row->copy_fn((*src)[i].value, word);
    }
    // A kind with only a post-copy function gets its pair here, behind those from the first pass.
    // If the source holds kinds 0, 1 and 2 and only 1 lacks a copy function but has a post-copy
    // one, the copy's order is 0, 2, 1.
    for (int i = 0; second && i < n; i++) {
        const attached_kind *row = kindRow((*src)[i].kind);
        if (row && row->post_copy_fn)
            if (void **word = attached_data_slot(dst, (*src)[i].kind, 1))
                row->post_copy_fn((*src)[i].value, word, context);
    }
}
QMO_C_CATCH_VOID(qmoCrtConv)

void attached_data_remove(attached_pair **list, int kind)
try {
    if (!list)
        return;
    int i = attached_data_find(*list, kind);
    if (i < 0)
        return;
    // The pair is saved first because removal overwrites its place. The free function runs last
    // and no longer finds the kind in the list.
    attached_pair pair = (*list)[i];
    xar_remove(list, i, 1);
    if (const attached_kind *row = kindRow(pair.kind); row && row->free_fn)
        row->free_fn(pair.value);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void attached_data_free_all(attached_pair **list)
try {
    if (!list || !*list)
        return;
    /* Detached first, so a free function that looks at the list finds it
    ** gone rather than half released. */
    attached_pair *pairs = *list;
    *list = nullptr;
    int n = xar_count(&pairs);
    for (int i = 0; i < n; i++)
        if (const attached_kind *row = kindRow(pairs[i].kind); row && row->free_fn)
            row->free_fn(pairs[i].value);
    xar_free(&pairs);
}
QMO_C_CATCH_VOID(qmoCrtConv)

} // extern "C"
