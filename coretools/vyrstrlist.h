/*
** String lists and the small text helpers that go with them.
**
** A string list is a pointer xar (growth 4 when made here) of narrow or
** 16-bit wide strings that the list owns (getmem blocks); xar_free_ptrs
** releases it with its strings. Operations that may create or grow a list
** take the address of the caller's list variable.
**
** Copies into caller buffers never write beyond the capacity given and
** report a cut by their result; formatting into new strings has no size
** limit of its own (the text lives in a ring buffer or a block sized to it).
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

/* The core's open file of the file-access layer, and a handle of its
** portable file unit. */
struct pfa_file;
struct PF_File;

enum { STRLIST_GROWTH = 4, MSG_FORMAT_MAX_ARGS = 10, MSG_FORMAT_MALFORMED = -30, INT_LIST_CAPACITY = 180 };

/* Argument kinds of a message format. */
enum { MSG_ARG_NONE = 0, MSG_ARG_INT = 1, MSG_ARG_REAL = 2, MSG_ARG_WIDE = 3, MSG_ARG_NARROW = 4 };

struct msg_format_arg {
    int32_t kind;
    int32_t value;
};

struct msg_format_args {
    int32_t count;
    msg_format_arg args[MSG_FORMAT_MAX_ARGS];
};

VYR_BEGIN_C

/* ---- lists ---- */

/* Copies of the strings in a new list; null entries stay null. */
VYR_EXPORT wchar16 **wstring_xarray_dup(wchar16 *const *list);
VYR_EXPORT char **string_xarray_dup(char *const *list);
/* Index of the first equal string, or -1. */
VYR_EXPORT int wstring_xarray_find(wchar16 *const *list, const wchar16 *s);
VYR_EXPORT int string_xarray_find(char *const *list, const char *s);
VYR_EXPORT int string_array_find(char *const *array, int count, const char *s);
/* 1 when found; *index (may be null) gets the match or the insertion place.
** The list (may be null) is sorted by exact comparison. */
VYR_EXPORT int wstring_xarray_sorted_find(wchar16 *const *list, const wchar16 *s, int *index);
VYR_EXPORT int string_xarray_sorted_find(char *const *list, const char *s, int *index);
/* Inserts a copy at index (-1 appends), creating the list when absent. An
** index outside 0..count is reported and nothing inserted. */
VYR_EXPORT void wstring_xarray_insert(wchar16 ***list_var, int index, const wchar16 *s);
VYR_EXPORT void string_xarray_insert(char ***list_var, int index, const char *s);
/* 1 after inserting a copy at its sorted place, 0 when an equal string is
** present. */
VYR_EXPORT int wstring_xarray_sorted_add(wchar16 ***list_var, const wchar16 *s);
VYR_EXPORT int string_xarray_sorted_add(char ***list_var, const char *s);
VYR_EXPORT void wstring_xarray_sort_nocase(wchar16 **list);
VYR_EXPORT void wstring_xarray_sort(wchar16 **list);
VYR_EXPORT void string_xarray_sort(char **list);
/* a and b are addresses of wide-string pointers. */
VYR_EXPORT int wstr_ptr_casecmp(const void *a, const void *b);
VYR_EXPORT int wstr_compare(const wchar16 *a, const wchar16 *b);
/* The white-space separated words of text in a new list (empty when there
** are none); null for a null text. */
VYR_EXPORT wchar16 **wstring_xarray_from_words(const char *text);
VYR_EXPORT char **string_xarray_from_words(const char *text);
/* Empties *dst_var (keeping it) or creates it, then appends a wide copy of
** each narrow string. */
VYR_EXPORT void string_xarray_to_wide(char *const *list, wchar16 ***dst_var);
/* One string per line of the file, its line feed cut (a text-mode handle
** also drops carriage returns; a binary one keeps them); a last line without
** a line feed is kept. Null on a read error or a line longer than 9999 bytes
** with its line feed. The wide form converts each narrow line, and a line
** that does not convert fails it too. */
VYR_EXPORT wchar16 **wstring_xarray_read_lines(PF_File *file);
VYR_EXPORT char **string_xarray_read_lines(PF_File *file);
/* Each string and a line feed ("%ws\n" for wide strings, so the file holds
** narrow text); a null string gives an empty line. Stops at the first status
** other than 1 and answers it, else 1; 16 for a null file. */
VYR_EXPORT int wstring_xarray_write_lines(PF_File *file, wchar16 *const *list);
VYR_EXPORT int string_xarray_write_lines(PF_File *file, char *const *list);
/* "%d::%ws\n" per element on the print output, or into the file through
** its formatted write; a damaged list gives "Bad xarray.\n\n" there. */
VYR_EXPORT void wstring_xarray_dump(wchar16 *const *list, pfa_file *file);
VYR_EXPORT void wstring_xarray_print(wchar16 *const *list);
VYR_EXPORT void string_xarray_print(char *const *list);
/* Joins the strings from first with sep into buffer while the lengths plus
** one separator each stay below capacity; *index (may be null) gets the last
** index joined (first - 1 when none). 1 when every string was joined. */
VYR_EXPORT int string_xarray_join(char *const *list, int first, const char *sep, int capacity, char *buffer,
                                  int *index);

/* ---- matching and trimming ---- */

/* "*" any run, "?" one character. */
VYR_EXPORT int str_wildcard_match(const char *s, const char *pattern);
/* "*" any run, no single-character wildcard; flag bit 0 folds case. */
VYR_EXPORT int wstr_wildcard_match(const wchar16 *pattern, const wchar16 *s, int flags);
VYR_EXPORT int str_has_wildcards(const char *s);
/* The first non-blank character, the line cut at its first newline and its
** trailing blanks; null for null. */
VYR_EXPORT char *str_trim_line(char *s);
/* At the first newline. */
VYR_EXPORT char *str_cut_newline(char *s);
/* At the last newline. */
VYR_EXPORT wchar16 *wstr_cut_newline(wchar16 *s);

/* ---- copies and appends ---- */

/* Copies s without its terminator to *write_pos and advances it; returns
** the former position. */
VYR_EXPORT char *str_append_advance(char **write_pos, const char *s);
VYR_EXPORT wchar16 *wstr_append_advance(wchar16 **write_pos, const wchar16 *s);
VYR_EXPORT wchar16 *wstr_alloc_copy(const wchar16 *s);
VYR_EXPORT char *str_alloc_copy(const char *s);
/* Null for an empty (or null) string. */
VYR_EXPORT char *wstr_to_new_str_or_null(const wchar16 *s);
/* Appends the formatted text to dst, which must hold it; returns dst. */
VYR_EXPORT char *str_append_printf(char *dst, const char *format, ...);
VYR_EXPORT char *str_printf_new(const char *format, ...);
VYR_EXPORT wchar16 *wstr_printf_new(const char *format, ...);
/* 0 after copying a text that fits with its terminator; else 1 and an empty
** destination (nothing written for a capacity below 1). */
VYR_EXPORT int wstr_copy_fit(const wchar16 *src, int capacity, wchar16 *dst);
VYR_EXPORT int wstr_to_str_fit(const wchar16 *src, int capacity, char *dst);
VYR_EXPORT int str_to_wstr_fit(const char *src, int capacity, wchar16 *dst);
/* n units copied (padded), unit n - 1 then the terminator. */
VYR_EXPORT char *str_copy_bounded(char *dst, const char *src, int n);
VYR_EXPORT wchar16 *wstr_copy_bounded(wchar16 *dst, const wchar16 *src, int n);
/* Appends what fits in a buffer of n units. */
VYR_EXPORT wchar16 *wstr_append_bounded(wchar16 *dst, const wchar16 *src, int n);
/* 0 when the whole source was appended; else what fits, ending at capacity
** - 1, and 1. */
VYR_EXPORT int wstr_append_fit(wchar16 *dst, const wchar16 *src, int capacity);

/* ---- display forms ---- */

/* 1 when q occurs in p, p ends with a non-empty beginning of q, or q is
** empty and p is not. */
VYR_EXPORT int wstr_contains(const wchar16 *p, const wchar16 *q);
/* The last three characters (all of a shorter string) become dots. */
VYR_EXPORT wchar16 *wstr_dots_end(wchar16 *s);
/* A source of n or more characters becomes dots and its tail, n - 1
** characters in all; returns dst. */
VYR_EXPORT wchar16 *wstr_abbreviate(const wchar16 *src, wchar16 *dst, int n);
/* The int xar as "1, 2, 3" in dst (INT_LIST_CAPACITY characters), ending
** in ", ..." where it would pass 171 characters. 1 for a non-empty text. */
VYR_EXPORT int wstr_format_int_list(wchar16 *dst, const int *list);

/* ---- message formats and status codes ---- */

/* The argument kinds of a message format into table; 0, or -30 for a
** malformed format. */
VYR_EXPORT int msg_format_scan_args(const char *format, msg_format_args *table);
/* -4 for 4, -24 for 9, -5 for 105, else -1, into *result. */
VYR_EXPORT void status_to_error_code(int status, int *result);
/* The identity step of the Japanese text conversions; 1. */
VYR_EXPORT int wchar_convert_noop(unsigned *code);

VYR_END_C
