/*
** Resource libraries: resource-only library images (bitmaps, icons, cursors
** and raw data) opened one of three ways and then read through one table of
** functions, whichever way was used. On this platform there is no native
** loader for such images, so the native way always declines and a library
** is mapped read-only, or else read whole into memory; either way its
** resource directory is walked here, every offset checked against the
** image's size, since the file comes from outside. Bitmaps, icons and
** cursors have no window system to go to: their loaders answer null.
**
** Resource names and types are either a numeric id (0 to 0xFFFF, carried
** in the pointer) or a wide text. Also a process-wide table of reference
** counts by name. Nothing here is locked: callers keep to one thread.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"
#include "platform/wintypes.h"

struct ctResourceLibrary;

/* An id (at most 0xFFFF) or a wide text. */
typedef const char16_t *ct_res_key;
inline bool ct_res_is_id(ct_res_key key) { return (uintptr_t)key <= 0xFFFF; }
inline ct_res_key ct_res_id(unsigned id) { return (ct_res_key)(uintptr_t)(id & 0xFFFF); }

enum { CT_PE_KIND_32 = 0x20, CT_PE_KIND_64 = 0x40, CT_RES_FETCH_ATTEMPTS = 10, CT_RES_TOUCH_STEP = 1024 };
enum { CT_RT_CURSOR = 1, CT_RT_BITMAP = 2, CT_RT_ICON = 3, CT_RT_GROUP_CURSOR = 12, CT_RT_GROUP_ICON = 14 };

typedef int (*ct_res_unload_fn)(ctResourceLibrary *library);
typedef int (*ct_res_reload_fn)(ctResourceLibrary *library);
typedef const void *(*ct_res_find_fn)(ctResourceLibrary *library, ct_res_key name, ct_res_key type, int *size);
typedef void *(*ct_res_image_fn)(void *first, ct_res_key name);

struct ctResourceLibrary {
    void *first;    /* the block itself: no native module here */
    HANDLE file;    /* mapped */
    HANDLE mapping; /* mapped */
    void *image;    /* the view (mapped) or an xar of the file's bytes (raw); null when not loaded */
    int64_t size;   /* the image's bytes */
    ct_res_unload_fn Unload;
    ct_res_reload_fn Reload;
    ct_res_find_fn FindResource;
    ct_res_image_fn LoadBitmap;
    ct_res_image_fn LoadIcon;
    ct_res_image_fn LoadCursor;
    char16_t *path; /* mapped: the file's name, to map it again */
};

VYR_BEGIN_C

/* The library, or null when the path (or its twin under RESOURCE_DLL_PATH)
** is no library image or cannot be read. The caller Unloads it and frees
** the block with rlsmem. */
ctResourceLibrary *resource_dll_load(const char *path);
/* 1 and CT_PE_KIND_32 or CT_PE_KIND_64 for a library image, else 0. */
int ct_pe_image_kind(const char *path, int *kind);
/* The resource's bytes and size, or null. */
const void *ct_resource_fetch(ctResourceLibrary *library, const char *name, const char *type, int *size);
void *ct_resource_load_bitmap(ctResourceLibrary *library, const char *name);
void *ct_resource_load_icon(ctResourceLibrary *library, const char *name);
void *ct_resource_load_cursor(ctResourceLibrary *library, const char *name);
/* A caller's narrow name or type as a key: an id stays, "#123" is id 123,
** a text becomes upper-cased wide text (release with ct_resource_name_free);
** null when it cannot be converted. */
ct_res_key ct_resource_name(const char *name);
void ct_resource_name_free(ct_res_key key);
/* Always 0 here: no native loader for resource images. */
int ct_resource_native_load(const char *path, const char16_t *wpath, ctResourceLibrary *library);
int ct_resource_map_load(const char *path, const char16_t *wpath, ctResourceLibrary *library);
int ct_resource_raw_load(const char *path, ctResourceLibrary *library);
/* The resource's bytes in an image, or null; see the directory walk. */
const void *ct_resource_walk(const void *image, int64_t size, ct_res_key name, ct_res_key type, int *out_size);

int ref_counter_get(const char *name);
int ref_counter_add(const char *name);
int ref_counter_release(const char *name);

VYR_END_C
