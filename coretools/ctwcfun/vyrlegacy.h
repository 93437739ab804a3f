/*
** Legacy-mode string conversion: narrow text in the encoding of the process
** language. Japanese is EUC-JP (Shift_JIS as its second form); Russian,
** Hebrew, Greek, Turkish, the Central European languages and the multibyte
** languages use their Windows code pages; English is Latin-1 with the euro
** sign at byte 128; the other languages go character by character through
** the process code set. Outside the code-page languages, in-band escapes
** (a run from 1 to 2, or to the end) pass one byte per unit.
**
** Sizing: one wide unit per narrow byte plus one; four bytes per wide unit
** plus one. No conversion writes beyond that, whatever the text.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The destination, holding what converted (a failure is reported and ends
** the text there); null, after a report, for a null argument. */
wchar16 *strtows(wchar16 *dst, const char *src);
/* Mode 1 gives Shift_JIS for Japanese; it changes nothing elsewhere. */
char *wstostr(char *dst, const wchar16 *src, int mode);

/* Bytes used, or -1. Japanese packs EUC-JP; elsewhere a lead byte of the
** language's code page makes two bytes, else one (a caller's smaller size is
** noted and overruled). A null dst gives the character's EUC length. */
int vyr_mbtowc(wchar16 *dst, const char *src, int size);
/* Bytes written (at most 4), or -1. */
int vyr_wctomb(char *dst, wchar16 c);
/* A byte that makes no character of the language's code page alone (the
** first of a two-byte character). */
int vyr_lang_lead_byte(int language, int byte);
/* One character of the language's code page: 1 and its unit, else 0. */
int vyr_lang_bytes_to_unit(int language, const char *bytes, int length, wchar16 *unit);
/* Through the process code set in legacy mode. */
int vyr_wctomb_char(char *dst, wchar16 c);
/* Packed EUC codes and characters of the multibyte languages (the language
** is read on the first call); other languages keep the value. */
int wc16towc32(wchar16 *code);
int wc32towc16(wchar16 *code, wchar16 c);

VYR_END_C
