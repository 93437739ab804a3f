/*
** The multibyte services the printf and scanf engines use: character
** lengths and conversions between the process multibyte encoding and the
** system's 16-bit wide text, and the engines' temporary blocks.
**
** The process multibyte encoding is UTF-8 (design decision: also in the
** C/POSIX locale), decoded strictly by the platform's one codec.
*/
#pragma once

#include <cstddef>

#include "basictk/rtlcore/qmoerr.h"

/* Length of the character at s, reading at most n bytes: > 0, 0 for NUL,
** -1 for an invalid or incomplete sequence. */
int qmoFmtMbCharLen(const char *s, size_t n);
/* One wide unit to multibyte (out holds 4 bytes): byte count, -1 when the
** unit is not a character by itself (a surrogate half). */
int qmoFmtWcToMb(char *out, char16_t wc);
/* A byte as a wide character: itself below 0x80, else 0xFFFF (not a
** character by itself). */
char16_t qmoFmtBtoWc(int c);
/* Decodes the character at s (at most n bytes) into one or two units:
** returns its byte count, -2 when the n bytes start a character but do not
** complete it, -1 when invalid. A NUL gives one unit 0 and 1. */
int qmoFmtMbDecode(const char *s, size_t n, char16_t out[2], int *units);
/* Whether a wide character is white space. */
bool qmoFmtIswSpace(char32_t c);

/* Wide text (srcLen units, or up to its NUL when negative) to multibyte
** into dst (dstSize bytes with the NUL): E_OK, E_BUFFER_OVERFLOW with the
** characters that fit, E_INVALID_CHAR_SEQUENCE with the text before the
** fault. Never splits a character; *outLen receives the bytes written. */
QmoErrorT qmoFmtWideToMb(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
/* Units of the wide form of a NUL-terminated multibyte text, -1 when it is
** invalid. */
long qmoFmtMbsUnits(const char *src);
/* Converts exactly `bytes` bytes of valid multibyte text into dst. */
void qmoFmtMbsToWcs(char16_t *dst, const char *src, size_t bytes);
/* A wide text (up to its NUL) to multibyte into dst of size bytes, always
** terminated when size > 0; -1 when it holds an invalid character, else the
** bytes written. Never splits a character. */
long qmoFmtWcsToMbs(char *dst, const char16_t *src, size_t size);

/* Temporary blocks of the engines. */
void *qmoFmtAlloc(size_t size);
void qmoFmtFree(void *block);
