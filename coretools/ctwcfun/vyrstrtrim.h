/*
** Small text operations of the core: blank tests and filling, trimming of
** narrow and wide texts and of fixed-length fields, substring positions,
** searches in arrays of texts and case-blind comparisons.
**
** Narrow texts are bytes (classified as unsigned char in the C runtime's
** current locale), wide texts 16-bit units; indices count from 0.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { WSTR_FIND_EMPTY = -1, WSTR_FIND_ABSENT = -2 };

VYR_BEGIN_C

/* ---- blanks ---- */

/* A non-empty text shorter than size is padded with blanks to size - 1
** characters: 1; else 0 and unchanged. */
VYR_EXPORT int str_pad_blanks(char *buffer, int size);
/* 1 for null or only blanks and tabs (the empty text too). */
VYR_EXPORT int wstr_is_blank(const wchar16 *s);
VYR_EXPORT int str_is_blank(const char *s);
/* Every byte up to and including position last (or the end) is white. */
VYR_EXPORT int str_is_blank_range(const char *s, int last);
/* Deletes the first byte of every occurrence of pattern; null. */
VYR_EXPORT char *str_remove_each(char *s, const char *pattern);

/* ---- trimming ---- */

/* Strips trailing white space; the first non-white character. */
VYR_EXPORT wchar16 *wstr_trim(wchar16 *s);
/* Strips trailing blanks, tabs and line feeds; the new end. */
VYR_EXPORT wchar16 *wstr_strip_trailing_nl(wchar16 *s);
VYR_EXPORT void wstr_skip_space(const wchar16 **s_var);
/* Leading white space and trailing blanks, tabs and line feeds go; the text
** moves to the buffer's start, which is returned. */
VYR_EXPORT wchar16 *wstr_trim_in_place(wchar16 *buffer);
VYR_EXPORT int wstr_strip_trailing(wchar16 *s);
/* White bytes at the end of the field's non-zero content become zeros;
** 0 for size 0, else 1. */
VYR_EXPORT int field_trim_trailing(char *buffer, int size);
/* Moves the text after leading white space to the start of the field of
** length bytes and terminates it; 1 when something moved. */
VYR_EXPORT int field_trim_leading(char *field, int length);
/* Copies the white and printable bytes; the source's end. */
VYR_EXPORT const char *str_keep_printable(const char *src, char *dst);

/* ---- searching ---- */

/* The first occurrence; WSTR_FIND_EMPTY for an empty pattern and
** WSTR_FIND_ABSENT when there is none. */
VYR_EXPORT int wstr_find(const wchar16 *s, const wchar16 *pattern);
/* The first occurrence, -1 when none; an empty pattern is at 0 of a
** non-empty text. */
VYR_EXPORT int str_find(const char *s, const char *pattern);
VYR_EXPORT int str_find_nocase(const char *s, const char *pattern);
/* The first entry equal to s, null entries skipped; -1 when none. */
VYR_EXPORT int wstr_array_find(const wchar16 *const *array, int count, const wchar16 *s, int exact);
VYR_EXPORT int wstr_array_find_range(const wchar16 *const *array, int first, int last, const wchar16 *s, int exact);
/* The first entry from index first on that contains s. */
VYR_EXPORT int wstr_array_find_containing(const wchar16 *const *array, int count, int first, const wchar16 *s,
                                          int exact);
VYR_EXPORT int str_array_find(const char *const *array, int count, const char *s, int exact);
VYR_EXPORT int str_array_find_pair(const char *const *array1, const char *const *array2, const char *s1, const char *s2,
                                   int count, int exact);
/* The comparison of the first differing pair, 0 when all are equal. */
VYR_EXPORT int wstr_array_compare(const wchar16 *const *a, const wchar16 *const *b, int count);

/* ---- comparison ---- */

/* As strcmp with ASCII lower case compared as upper case. */
VYR_EXPORT int str_compare_nocase(const char *a, const char *b);
/* Over the first n bytes; n = 0 compares the whole texts. */
VYR_EXPORT int str_compare_nocase_n(const char *a, const char *b, int n);
/* Sorting comparator over pointers to text pointers; a null text sorts
** first. */
VYR_EXPORT int str_ptr_compare(const void *a, const void *b);

VYR_END_C
