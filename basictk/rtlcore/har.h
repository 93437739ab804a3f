/*
** har: the array for very large element counts, kept in chunks that each
** stay below the xar size limit.
**
** A har is an xar of chunk pointers (the top; element size the native
** pointer size) and is handed around, like an xar, through the address of
** the caller's variable. Every chunk is an xar of the har's element size;
** every chunk but the last holds exactly c = xar_max_count_get(element size)
** elements, so element i lies in chunk i / c at offset i % c. Only the first
** chunk may be empty; it is null when the har was made with chunk growth 0,
** which leaves the har unable to take elements (its element size is lost).
** The total never exceeds INT32_MAX.
*/
#pragma once

#include "platform/vyrexport.h"

struct memmgr_rec;

VYR_BEGIN_C

/* A top with one empty chunk. The chunk growth is capped so that one growth
** step stays within 0x30000 bytes; 138 or more is stored as 120. */
void *memmgr_har_alloc(memmgr_rec *mgr, int element_size, int chunk_growth);
VYR_EXPORT void *har_alloc(int element_size, int chunk_growth);

VYR_EXPORT int har_total(const void *var);
/* Address of element i with its chunk index and offset (each out-pointer may
** be null); null with -1, -1 when there is no element i. */
VYR_EXPORT void *har_access(const void *var, int index, int *chunk, int *offset);
VYR_EXPORT void *har_last(const void *var);

/* Appends n elements copied from src (zeroed when src is null), filling the
** last chunk and adding chunks as needed. 0, or -1 after a reported failure. */
VYR_EXPORT int har_append(void *var, int n, const void *src);
/* One zeroed element at the end; its address. */
VYR_EXPORT void *har_inflate(void *var);
/* A copy of the element at src (zeroed when null) inserted at index
** (0..total), moving the rest up across chunks; its address. */
VYR_EXPORT void *har_insert(void *var, int index, const void *src);
/* Removes n elements at index, moving the rest down across chunks. */
VYR_EXPORT int har_remove(void *var, int index, int n);
/* Removes n elements from the end, dropping chunks that become empty (the
** first one stays). */
VYR_EXPORT int har_shrink(void *var, int n);
VYR_EXPORT int har_resize(void *var, int count);

/* A copy of *src_var in the current manager; also stored through dst_var. */
VYR_EXPORT void *har_copy(const void *src_var, void *dst_var);
VYR_EXPORT int har_append_har(void *dst_var, const void *src_var);
VYR_EXPORT void har_free(void *var);

VYR_EXPORT void *har_alloc_LOC(int element_size, int chunk_growth, ...);
void *memmgr_har_alloc_LOC(memmgr_rec *mgr, int element_size, int chunk_growth, ...);

VYR_END_C
