/*
** The core's library over wide strings: 16-bit units ending in a zero unit,
** compared as unsigned 16-bit values. It never calls the C runtime's wide
** functions, so nothing depends on the width of wchar_t.
**
** Case folds ASCII and, under the Latin case rule, the Latin-1 letters
** (lower case 224 to 254 but 247, upper case 192 to 222 but 215); the rule
** is decided once per process. Process-wide state, unlocked: the position
** of vyr_wstrtok and the rotating buffers of vyr_str_to_wstr_temp.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

/* Characters of the work buffer of the replacing functions; inputs and
** results stay below it. */
#define VYR_REPLACE_LIMIT 520

VYR_BEGIN_C

int vyr_wstrlen(const wchar16 *s);
wchar16 *vyr_wstrcpy(wchar16 *d, const wchar16 *s);
/* Pads d with zero units up to n; no terminator when s has n or more units. */
wchar16 *vyr_wstrncpy(wchar16 *d, const wchar16 *s, int n);
wchar16 *vyr_wstrcat(wchar16 *d, const wchar16 *s);
/* Appends at most n units of s and always terminates. */
wchar16 *vyr_wstrncat(wchar16 *d, const wchar16 *s, int n);
int vyr_wstrcmp(const wchar16 *s, const wchar16 *t);
int vyr_wstrncmp(const wchar16 *s, const wchar16 *t, int n);
/* Both null 0, s null -1, t null 1. */
int vyr_wstrcmp_null(const wchar16 *s, const wchar16 *t);
/* c = 0 finds the terminator. */
wchar16 *vyr_wstrchr(const wchar16 *s, wchar16 c);
wchar16 *vyr_wstrrchr(const wchar16 *s, wchar16 c);
/* The first a or b, else the terminator; null only for a null s. */
wchar16 *vyr_wstrpbrk2(const wchar16 *s, wchar16 a, wchar16 b);
/* -1 when absent; an empty t gives the length of s. */
int vyr_wstrstr_index(const wchar16 *s, const wchar16 *t);
wchar16 *vyr_wstr_replace_char_copy(const wchar16 *s, wchar16 *d, wchar16 a, wchar16 b);
/* Fields between any of delims, empty ones included; a non-null s starts. */
wchar16 *vyr_wstrtok(wchar16 *s, const wchar16 *delims);
/* out receives fewer than VYR_REPLACE_LIMIT characters; out may equal s. */
wchar16 *vyr_wstr_replace_all(wchar16 *out, const wchar16 *s, const wchar16 *pat, const wchar16 *rep);
/* The position in out where rep begins, null when nothing was replaced. */
wchar16 *vyr_wstr_replace_first(wchar16 *out, const wchar16 *s, const wchar16 *pat, const wchar16 *rep);
int vyr_wstrcasecmp(const wchar16 *s, const wchar16 *t);
int vyr_wstrcasecmp_null(const wchar16 *s, const wchar16 *t);
int vyr_wstrncasecmp(const wchar16 *s, const wchar16 *t, int n);

/* Against narrow text, taken whole whatever its length; narrow text that
** is null or does not convert counts as empty. */
int vyr_wstrcmp_str(const wchar16 *s, const char *narrow);
int vyr_wstrncmp_str(const wchar16 *s, const char *narrow, int n);
int vyr_wstrcasecmp_str(const wchar16 *s, const char *narrow);
int vyr_wstrncasecmp_str(const wchar16 *s, const char *narrow, int n);
wchar16 *vyr_wstrcat_str(wchar16 *d, const char *narrow);
wchar16 *vyr_wstrncat_str(wchar16 *d, const char *narrow, int n);
/* One of four process-wide buffers, used in turn; valid for three further
** calls. Null for a null or unconvertible text. */
wchar16 *vyr_str_to_wstr_temp(const char *narrow);

/* Numbers: the narrow parse of the text's leading ASCII; long is 32 bits. */
double vyr_wstrtod(const wchar16 *s);
int32_t vyr_wstrtol(const wchar16 *s);
int vyr_wtoi(const wchar16 *s);
int32_t vyr_wcstol(const wchar16 *s, wchar16 **end, int base);
double vyr_wcstod(const wchar16 *s, wchar16 **end);
int vyr_iswprint(int c);
int vyr_iswgraph(int c);

/* Case. */
/* Wide text folds the Latin-1 letters (always in Unicode mode)... */
int vyr_latin_case_enabled(void);
/* ...and so do bytes, in legacy mode for the Western languages; both are
** decided once, on the first call of either. */
int vyr_latin1_switch(void);
wchar16 vyr_towupper(wchar16 c);
wchar16 vyr_towlower(wchar16 c);
int vyr_wstr_toupper(const wchar16 *s, wchar16 *d);
int vyr_wstr_tolower(const wchar16 *s, wchar16 *d);
/* At most n-1 characters, always terminated (nothing for n < 1). */
int vyr_wstrn_toupper(const wchar16 *s, wchar16 *d, int n);
int vyr_wstrn_tolower(const wchar16 *s, wchar16 *d, int n);
int vyr_wstr_capitalize(const wchar16 *s, wchar16 *d);
int vyr_wstr_to_title(const wchar16 *s, wchar16 *d);
wchar16 *vyr_wstr_capitalize_words(wchar16 *s);
void vyr_wstr_case_scan(const wchar16 *s, int *has_upper, int *has_lower);
/* A new getmem block, or null for mixed text or text without letters. */
wchar16 *vyr_wstr_normalize_case_alloc(const wchar16 *s);
void vyr_wstr_normalize_case(wchar16 *s);

VYR_END_C
