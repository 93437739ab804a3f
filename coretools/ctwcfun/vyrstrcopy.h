/*
** Copies of narrow and wide strings from the core's allocators, fields,
** the separator and quote helpers, and a few memory helpers.
**
** Every copy returns null for a null string; blocks come from getmem unless
** a zone or a memory manager is named, and the caller releases them.
*/
#pragma once

#include <cstddef>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

struct zone_rec;
struct memmgr_rec;

VYR_BEGIN_C

char *vyr_strdup(const char *s);
char *vyr_strdup_zone(zone_rec *zone, const char *s);
char *vyr_strdup_mgr(memmgr_rec *mgr, const char *s);
wchar16 *vyr_wstrdup(const wchar16 *s);
wchar16 *vyr_wstrdup_zone(zone_rec *zone, const wchar16 *s);
char *vyr_strdup_upper(const char *s);
wchar16 *vyr_wstrdup_upper(const wchar16 *s);
/* Null for n < 1; the whole text when shorter than n; else n units holding
** the first n-1 and a terminator. */
char *vyr_strndup(const char *s, int n);
wchar16 *vyr_wstrndup(const wchar16 *s, int n);
/* Converted copies; null when the conversion fails. */
wchar16 *vyr_str_to_new_wstr(const char *s);
wchar16 *vyr_str_to_new_wstr_zone(zone_rec *zone, const char *s);
wchar16 *vyr_str_to_new_wstr_mgr(memmgr_rec *mgr, const char *s);
char *vyr_wstr_to_new_str(const wchar16 *s);
char *vyr_wstr_to_new_str_mode(const wchar16 *s, int mode);
/* Release *var, store a copy of s (or null) there and return it. */
wchar16 *vyr_wstr_replace_alloc(wchar16 **var, const wchar16 *s);
/* *var (null counts as empty) followed by s in a new block replacing it. */
wchar16 *vyr_wstr_append_alloc(wchar16 **var, const wchar16 *s);
char *vyr_str_append_alloc(char **var, const char *s);

/* Separators plus one, a separator at the very end adding none; "" gives 1,
** null 0. */
int vyr_str_count_fields(const char *s, int sep);
int vyr_wstr_count_fields(const wchar16 *s, wchar16 sep);
/* One copy cut at every separator and a new array of the fields; returns
** their count (nothing allocated and *array null when 0). */
int vyr_str_split(const char *s, int sep, char ***array);
int vyr_wstr_split(const wchar16 *s, wchar16 sep, wchar16 ***array);
void vyr_str_split_free(char ***array);
void vyr_wstr_split_free(wchar16 ***array);

/* Note the argument order: fills len bytes with byte. */
void vyr_memset(void *p, size_t len, int byte);
int vyr_reverse_elements(void *p, int count, int size);

/* Tail modes of vyr_wstr_split_tail: 0 the head before the last unescaped
** '|', 1 the tail after it (whole text without one), 2 the tail (null
** without one), 3 the text as it is. */
void set_wstr_tail_mode(int mode);
int get_wstr_tail_mode(void);
wchar16 *vyr_wstr_split_tail(const wchar16 *s, int mode);
wchar16 *vyr_wstr_split_tail_default(const wchar16 *s);
wchar16 *vyr_wstr_unescape_bar(wchar16 *s);
wchar16 *vyr_wstr_unquote(wchar16 *s);

int vyr_double_equal(double a, double b);

VYR_END_C
