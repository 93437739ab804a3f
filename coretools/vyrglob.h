/*
** Glob matching of file names and search entries: `*`, `?`, bracket classes
** with ranges and `!`, backslash escapes and brace groups of literal
** alternatives, with an optional rule that a leading dot is matched only
** literally. Beside it the simple matchers that know `*` and `?` alone.
** Matching is case-sensitive; narrow text compares signed bytes, wide text
** unsigned 16-bit units.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 when the text matches the pattern, else 0. */
VYR_EXPORT int vyr_glob_match(const char *pattern, const char *text, int leading_dot);
VYR_EXPORT int vyr_wglob_match(const wchar16 *pattern, const wchar16 *text, int leading_dot);
/* The step after a `*`: the rest of the pattern against the text from here. */
VYR_EXPORT int vyr_glob_match_after_star(const char *pattern, const char *text);
VYR_EXPORT int vyr_wglob_match_after_star(const wchar16 *pattern, const wchar16 *text);
/* 1 when the pattern holds an unescaped `*`, `?`, `[` or `{`. */
VYR_EXPORT int vyr_whas_glob_chars(const wchar16 *pattern);

/* `*` and `?` only; the text comes first; a null side matches. */
VYR_EXPORT int vyr_wildcard_match(const char *text, const char *pattern);
VYR_EXPORT int vyr_wwildcard_match(const wchar16 *text, const wchar16 *pattern);
/* 1 when the text holds `*` or `?`. */
VYR_EXPORT int vyr_has_wildcard(const char *text);
/* The first `*`, else the first `?`, else null. */
VYR_EXPORT const char *vyr_first_wildcard(const char *text);
VYR_EXPORT const wchar16 *vyr_wfirst_wildcard(const wchar16 *text);
/* 1 when the text is `*` characters only (the empty text too); the switch
** changes nothing. */
VYR_EXPORT int vyr_all_stars(const char *text, int any);

VYR_END_C
