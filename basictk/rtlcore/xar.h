/*
** xar: the growable array of the procedural core.
**
** An xar is handed around as a pointer to element 0. Eight bytes before it,
** inside the same memory-manager block, sits the header:
**
**   count i32 | element size u16 | growth u8 | marker 0x49
**
** The block's usable size minus 8 is the capacity. Bytes between count x
** element size and the capacity are always zero. Element 0 is 8-byte aligned
** (every block is, and the header is 8 bytes), which is all the element types
** of the core need; types wanting 16-byte alignment cannot be kept in an xar.
**
** Growth byte: 1..127 grows by that many elements and then raises itself by
** an eighth plus one (131 once it would reach 128); with bit 7 set the
** capacity grows by capacity >> (growth & 0x7F).
**
** Size limits, computed in size_t: while memmgr_inhouse() is true an xar's
** element bytes may not exceed 2,047,992 (the block 2,048,000); a count
** above 2^30 is refused at that size whatever the flag says; and no xar ever
** exceeds XAR_MAX_ELEMENT_BYTES, so sizes never wrap.
**
** Functions that may move or create an array take the address of the
** caller's variable (any T**) and store the new pointer there. Misuse (bad
** arguments, a damaged header) stops the process through err_crash; a
** refused growth and exhausted memory report, run memmgr_error_break and
** give null.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vyrexport.h"

struct memmgr_rec;

struct xar_header {
    int32_t count;
    uint16_t element_size;
    uint8_t growth;
    uint8_t marker;
};
static_assert(sizeof(xar_header) == 8, "the header is 8 bytes before element 0");

enum {
    XAR_MARKER = 0x49,
    XAR_LIMIT_BLOCK = 2048000, /* in-house limit of one block, header included */
    XAR_LIMIT_ELEMENT_BYTES = 2047992,
    XAR_PLAN_BYTES = 2047984, /* what counts are planned with: xar_max_count_get */
};
/* No xar block, header included, exceeds INT32_MAX bytes. */
#define XAR_MAX_ELEMENT_BYTES ((size_t)INT32_MAX - 8)

typedef void (*xar_release_fn)(void *element);

VYR_BEGIN_C

/* ---- creation and copying ---- */

/* `count` zeroed elements, room for at least one; null for count 0 with
** growth 0. A null manager is the current one. */
void *memmgr_xar_alloc(memmgr_rec *mgr, int count, int element_size, int growth);
VYR_EXPORT void *xar_alloc(int count, int element_size, int growth);
/* A copy of *src_var in its manager (the current one when that manager
** cannot be used from here); also stored through dst_var when given. */
VYR_EXPORT void *xar_cpy(const void *src_var, void *dst_var);
VYR_EXPORT void *xar_alloc_or_resize(void *var, int count, int element_size, int growth);
VYR_EXPORT void *xar_alloc_or_extend(void *var, int n, int element_size, int growth);
VYR_EXPORT void *xar_alloc_or_append(void *var, int n, int element_size, int growth, const void *src);
/* outer is an xar of xar pointers; *dst_var gets a new outer xar of copies. */
int copy_xar_xar(const void *outer, void *dst_var);

/* ---- queries (a null xar counts as empty) ---- */

VYR_EXPORT int xar_count(const void *var);
/* -1 for a damaged header, instead of stopping. */
VYR_EXPORT int xar_count_if_valid(const void *var);
VYR_EXPORT void *xar_last(const void *var);
VYR_EXPORT int xar_reserved_size(const void *var);
VYR_EXPORT int xar_params(const void *var, int *element_size, int *growth, int *count, int *max_count);
VYR_EXPORT int xar_max_count_get(int element_size);
/* 0 when the array is sound, 1 otherwise (see the header comment). */
int debug_xar_invalid(const void *var);

/* ---- growing and shrinking ---- */

/* Address of the first of n new zeroed elements; null for n = 0. */
VYR_EXPORT void *xar_extend(void *var, int n);
/* Drops the last n elements; address of the new last one (null when empty). */
VYR_EXPORT void *xar_shrink(void *var, int n);
/* Extends or shrinks to count and returns what those return; unchanged, it
** returns the count itself cast to a pointer. */
VYR_EXPORT void *xar_resize(void *var, int count);
/* 65 (nothing changed) when count exceeds xar_max_count_get, else 0. */
VYR_EXPORT int xar_resize_w_check(void *var, int count);
VYR_EXPORT void xar_free(void *var);

/* ---- inserting, appending, removing ---- */

/* The source must not lie inside the array. */
VYR_EXPORT void *xar_insert(void *var, int index, int n, const void *src);
/* A source inside the array is reported but copied correctly. */
VYR_EXPORT void *xar_append(void *var, int n, const void *src);
VYR_EXPORT void *xar_append_multi(void *var, int n, const void *element);
VYR_EXPORT void *xar_replicate(void *var, int from, int to);
VYR_EXPORT void *xar_inject(void *dst_var, const void *src, int index);
VYR_EXPORT void *xar_concat(void *dst_var, const void *src);
VYR_EXPORT void *xar_remove(void *var, int index, int n);
VYR_EXPORT void *xar_delete(void *var, int index, int n, void *dst);
VYR_EXPORT void xar_flip(void *xar);

/* ---- arrays of pointers and of arrays ---- */

int reset_pointer_xar(void *var, xar_release_fn release);
int release_pointer_xar(void *var, xar_release_fn release);
int reset_xar_xar(void *var);
int free_xar_xar(void *var);

/* ---- temporary arrays, recycled through the manager's spare-array list ---- */

void *memmgr_xar_growth_begin(memmgr_rec *mgr, int element_size);
VYR_EXPORT void *xar_growth_begin(int element_size);
VYR_EXPORT int xar_growth_end(void *var, void *copy_var);

/* ---- location twins: further arguments are ignored ---- */

VYR_EXPORT void *xar_alloc_LOC(int count, int element_size, int growth, ...);
void *memmgr_xar_alloc_LOC(memmgr_rec *mgr, int count, int element_size, int growth, ...);
VYR_EXPORT void *xar_cpy_LOC(const void *src_var, void *dst_var, ...);
VYR_EXPORT void *xar_extend_LOC(void *var, int n, ...);
VYR_EXPORT void *xar_resize_LOC(void *var, int count, ...);
VYR_EXPORT int xar_resize_w_check_LOC(void *var, int count, ...);
VYR_EXPORT void *xar_insert_LOC(void *var, int index, int n, const void *src, ...);
VYR_EXPORT void *xar_replicate_LOC(void *var, int from, int to, ...);
VYR_EXPORT int xar_growth_end_LOC(void *var, void *copy_var, ...);
VYR_EXPORT void *xar_alloc_or_resize_LOC(void *var, int count, int element_size, int growth, ...);
VYR_EXPORT void *xar_append_multi_LOC(void *var, int n, const void *element, ...);
VYR_EXPORT void *xar_inject_LOC(void *dst_var, const void *src, int index, ...);
VYR_EXPORT void *xar_append_LOC(void *var, int n, const void *src, ...);
VYR_EXPORT void *xar_concat_LOC(void *dst_var, const void *src, ...);

VYR_END_C

/* ---- shared with the chunked arrays ---- */

inline xar_header *xar_header_of(const void *x) { return (xar_header *)((char *)x - sizeof(xar_header)); }
/* The array held in a caller's variable (read without type punning). */
char *xar_var_load(const void *var);
void xar_var_store(void *var, const void *x);
/* The header of a non-null array after the marker check; stops under `name`
** for a null array ("invalid request") or a damaged one ("invalid xar"). */
xar_header *xar_checked(const void *x, const char *name);
/* "name:  message\n" through the memory layer's output, then the break. */
void xar_report_break(const char *name, const char *message);
