/*
** Words of delimited lists, where a word may be quoted with the double
** (0x22) or the single quote (0x27) to hold delimiters; escaping of one
** character with a chosen escape character; renaming by patterns in which
** '$' stands for a varying part; remote-copy arguments as UNC paths.
**
** A null delimiter set means blank and tab. Texts returned by the escape
** and replace functions come from getmem; the caller releases them with
** rlsmem.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum {
    TOKEN_TOO_LONG = 1,
    TOKEN_OPEN_QUOTE = 11,
    TOKEN_BAD_ARGUMENT = 92,
    DOLLAR_PATTERN_MAX = 511 /* characters a pattern record holds */
};

/* A pattern and the positions of its '$' characters. */
struct dollar_pattern {
    wchar16 text[DOLLAR_PATTERN_MAX + 1];
    int positions[DOLLAR_PATTERN_MAX];
    int count;
};

VYR_BEGIN_C

/* The next word of *text_var into dst (max units with the terminator): 0,
** *text_var then at the delimiter that ended the word, or null once the text
** is used up; TOKEN_TOO_LONG (dst holds max - 1 units, *text_var stays);
** TOKEN_OPEN_QUOTE; TOKEN_BAD_ARGUMENT for a null or empty text, a null
** dst, max < 1 or delimiters holding a quote. */
VYR_EXPORT int wstr_next_token(const wchar16 **text_var, const wchar16 *delims, int max, wchar16 *dst);
/* The word, quoted when it holds a quote or a delimiter, so that
** wstr_next_token gives it back: 0; TOKEN_TOO_LONG (dst empty) when the
** result does not fit in max units; TOKEN_BAD_ARGUMENT as above, and for a
** word of max units or more. */
VYR_EXPORT int wstr_quote_token(const wchar16 *word, const wchar16 *delims, int max, wchar16 *dst);

/* Every a becomes b and every b or escape gets the escape before it. */
VYR_EXPORT char *str_escape_char(const char *s, char a, char b, char escape);
/* Every a becomes b; an escape goes and the unit after it stays as it is. */
VYR_EXPORT char *str_unescape_char(const char *s, char a, char b, char escape);
VYR_EXPORT wchar16 *wstr_escape_char(const wchar16 *s, wchar16 a, wchar16 b, wchar16 escape);
VYR_EXPORT wchar16 *wstr_unescape_char(const wchar16 *s, wchar16 a, wchar16 b, wchar16 escape);
VYR_EXPORT wchar16 *wstr_replace_char(const wchar16 *s, wchar16 a, wchar16 b);

/* host:X:path becomes \\host\X$\path in a process-wide buffer kept until
** the next call; other forms come back as they are. */
VYR_EXPORT const char *rcp_to_unc(const char *arg);

/* The count of '$'; -1 (the record unchanged) for a pattern longer than the
** record holds. */
VYR_EXPORT int dollar_positions(const wchar16 *pattern, dollar_pattern *record);
/* 1 and the renamed name in dst; 0 when the patterns' '$' counts differ or
** the name does not match source. Each source '$' takes the shortest text
** that lets the next literal part be found at its first occurrence. dst
** must hold the result: target with each '$' replaced by its part. */
VYR_EXPORT int dollar_pattern_rename(const wchar16 *source, const wchar16 *target, const wchar16 *name, wchar16 *dst);

VYR_END_C
