/*
** Japanese legacy text: the JIS X 0208 row/cell pair and its Shift_JIS form,
** and whole strings between EUC-JP, the current language's code page and
** UTF-16. Legacy mode keeps Japanese narrow text as EUC-JP (JIS pairs with
** the high bits set) while the Japanese code page is Shift_JIS; these bridge
** the two. In-band escapes (a run from 1 to 2, or to the end) pass unchanged,
** one byte per unit.
**
** Sizing: one wide unit per narrow byte plus one; four bytes per wide unit
** plus one. No conversion writes beyond that, whatever the text.
*/
#pragma once

#include <cstdio>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* In place; a zero first byte leaves the pair. */
void jis_to_sjis(unsigned char *b1, unsigned char *b2);
void sjis_to_jis(unsigned char *b1, unsigned char *b2);

/* The units written before the terminator; a character that does not
** convert becomes a zero unit, so the text reads as ending there. */
int euc_str_to_unicode_str(wchar16 *dst, const char *src);
/* The bytes written before the terminator; a character that does not
** convert is reported through trace output and becomes one blank. */
int unicode_str_to_euc_str(char *dst, const wchar16 *src);
int unicode_str_to_multibyte_str(char *dst, const wchar16 *src);

/* Shift_JIS text to EUC-JP into room bytes (terminator included); *chars
** (may be null) counts the characters. 1 when the text was cut, else 0. */
int sjis_str_to_euc(const char *src, int room, char *dst, int *chars);
/* A getmem block (rlsmem) holding the whole conversion; null for null. */
char *sjis_str_to_euc_alloc(const char *src);
/* Japanese: into one static buffer of 520 bytes; other languages: the text
** itself. The counts exclude the terminator. 1 when the text was cut. */
int lang_sjis_text_to_euc(const char *text, const char **out, int *chars, int *bytes);

/* Byte sources and sinks of the single-character conversions: a byte (0 to
** 255) or -1 at the end; a written byte's status (negative on failure). */
typedef int (*vyr_getbyte_fn)(void *source);
typedef int (*vyr_putbyte_fn)(int byte, void *target);

/* One character; 0xFFFF at the end of input (and, outside Japanese and
** Unicode mode, for bytes that do not convert); 0 for a Japanese character
** that does not convert. */
wchar16 fget_unicode_wc(vyr_getbyte_fn getbyte, void *source);
wchar16 fget_unicode_wc_stream(FILE *stream);
/* c in the current language's code page (EUC-JP for Japanese); a character
** that does not convert is written as one blank. Returns c. */
wchar16 put_unicode_wc(wchar16 c, vyr_putbyte_fn putbyte, void *target);
wchar16 put_unicode_wc_stream(wchar16 c, FILE *stream);
/* The legacy character form of c. */
wchar16 unicode_to_wchar(wchar16 c);
/* Japanese only (else 0): the character of a four-digit hex JIS code. */
int jis_hex_to_wchar(wchar16 *out, const char *hex);
/* Japanese only (else 0): the JIS code of *c as four hex digits into buf
** (5 bytes). */
int wchar_to_jis_hex(char *buf, const wchar16 *c);
/* Decimal text of n in one static wide buffer (not thread-safe). */
wchar16 *vyr_itow_static(int n);

VYR_END_C
