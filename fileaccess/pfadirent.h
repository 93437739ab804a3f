/*
** Directory listings as compact name records: each entry's name is copied
** into a pool of growing blocks, and one process-wide array of pointers to
** the records is handed to the caller, valid until the next listing.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

/* Entry names are shorter than this. */
enum { VYR_DIRENT_NAME_MAX = 74 };

/* A pooled record takes 2 + length + 2 bytes: packed, as it lies in the pool. */
struct __attribute__((packed)) vyr_dirent {
    uint16_t length;
    char name[VYR_DIRENT_NAME_MAX];
};

/* Non-zero keeps the entry. */
typedef int (*vyr_dirent_filter_fn)(const wchar16 *dir, const wchar16 *name, void *data1, void *data2);
/* Below 0 puts a before b. */
typedef int (*vyr_dirent_order_fn)(const vyr_dirent *a, const vyr_dirent *b);

VYR_BEGIN_C

/* The number of entries, *out the pointer array; -1 when the directory
** cannot be listed, out is null or the pool runs out (then the records
** stay valid until the next listing). */
VYR_EXPORT int list_dir_entries(const wchar16 *dir, vyr_dirent ***out, vyr_dirent_filter_fn filter,
                                vyr_dirent_order_fn order, void *data1, void *data2);
/* The pooled copy; null for a name of 74 or more characters or when the
** pool is exhausted (nothing handed out before is touched). */
VYR_EXPORT vyr_dirent *allocate_vyr_dirent(const vyr_dirent *source);
VYR_EXPORT vyr_dirent *allocate_vyr_dirent_locked(const vyr_dirent *source);
/* out holds VYR_DIRENT_NAME_MAX units. */
VYR_EXPORT wchar16 *dirent_name_wide(wchar16 *out, const vyr_dirent *record);

VYR_END_C
