/*
** The multibyte services the printf and scanf engines use, through the
** dispatch table's character and converter slots (so the engines follow the
** process code set and whatever the character-set set-up installs):
** character lengths, conversions between narrow text and the system's
** 16-bit wide text, and the engines' temporary blocks.
*/
#pragma once

#include <cstddef>

#include "basictk/rtlcore/qmoerr.h"

/* Length of the character at s, reading at most n bytes: > 0, 0 for NUL,
** -1 for an invalid or incomplete sequence (qmo_mbtowc with no target). */
int qmoFmtMbCharLen(const char *s, size_t n);
/* One wide unit to multibyte (out holds 4 bytes): byte count, -1 when the
** unit is no character by itself (qmo_wctomb). */
int qmoFmtWcToMb(char *out, char16_t wc);
/* A byte as a wide character (qmo_btowc). */
char16_t qmoFmtBtoWc(int c);
/* Decodes the character at s (at most n bytes) into one or two units:
** returns its byte count, -2 when the n bytes start a character but do not
** complete it, -1 when invalid. A NUL gives one unit 0 and 1. */
int qmoFmtMbDecode(const char *s, size_t n, char16_t out[2], int *units);
/* Whether a character (a unit, or a pair's code point) is white space. */
bool qmoFmtIswSpace(char32_t c);

/* Wide text to multibyte (qmoStrWideToMultibyte): E_OK, E_BUFFER_OVERFLOW
** with the characters that fit, E_INVALID_CHAR_SEQUENCE with the text before
** the fault; never splits a character; *outLen receives the bytes. */
QmoErrorT qmoFmtWideToMb(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
/* The same into a new block from the allocating converter (released with
** qmoFmtFree); null with E_NO_MEMORY when it cannot be had. */
QmoErrorT qmoFmtWideToMbAlloc(char **result, int *outLen, const char16_t *src);
/* Units of the wide form of a NUL-terminated multibyte text, -1 when it is
** invalid (qmo_mbstowcs with no target). */
long qmoFmtMbsUnits(const char *src);
/* Converts multibyte text into exactly `units` wide units (measured before). */
void qmoFmtMbsToWcs(char16_t *dst, const char *src, size_t units);
/* A wide text (up to its NUL) to multibyte into dst of size bytes (> 0),
** always terminated (qmo_wcstombs); -1 when it holds an invalid character,
** else the bytes written. */
long qmoFmtWcsToMbs(char *dst, const char16_t *src, size_t size);

/* Temporary blocks of the engines: the string family of the memory
** managers (qmoStrAlloc, released with qmoRlsMem; freeing null does nothing). */
void *qmoFmtAlloc(size_t size);
void qmoFmtFree(void *block);
