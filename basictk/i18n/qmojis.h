/*
** Wide text to and from an external byte encoding: the process code page, or
** EUC-JP when the process-wide mode is 1. EUC-JP goes through the Japanese
** code page 932: EUC two-byte characters become Shift-JIS pairs by the JIS
** X 0208 row/cell arithmetic before conversion, and Shift-JIS results become
** EUC pairs again. In the process code page (UTF-8 as a rule) a character is
** a whole multibyte sequence, and a surrogate pair is one character.
**
** Results count units or bytes written including the terminator. The
** counted forms return -1 (all bits set) when a character does not convert;
** with a null output they only count.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Stores the mode and reads whether the runtime's character-type locale is
** "C": 0 when it is, -1 when no locale is reported, else the sign of the
** byte-wise comparison of its name with "C". */
VYR_EXPORT int qmoJisSetMode(int mode);
VYR_EXPORT int qmoJisGetMode(void);
VYR_EXPORT int qmoJisIsCLocale(void);

/* A JIS X 0208 row/cell pair to its Shift-JIS pair in place, and back; a
** zero first byte leaves the pair. */
VYR_EXPORT void qmoJisToShiftJis(unsigned char *first, unsigned char *second);
VYR_EXPORT void qmoShiftJisToJis(unsigned char *first, unsigned char *second);

/* One EUC-JP character through code page 932, whatever the mode: 1 and its
** unit, or 0 when it does not convert; *used gets the bytes it takes (1 or
** 2; never past a terminator). */
VYR_EXPORT int qmoEucJpCharToUnit(const unsigned char *text, char16_t *unit, int *used);
/* A unit to its EUC-JP bytes (room for 4): the count, 0 when it has none. */
VYR_EXPORT int qmoUnitToEucJp(char16_t unit, unsigned char *out);

/* Failed characters: a 0 unit in EUC mode, skipped in the process code page. */
VYR_EXPORT int qmoJisToWide(const unsigned char *text, char16_t *out);
/* At most count units; the terminator only when room remains. */
VYR_EXPORT unsigned qmoJisToWideN(char16_t *out, const unsigned char *text, unsigned count);
/* A unit that does not convert is written as one blank. */
VYR_EXPORT int qmoWideToJis(unsigned char *out, const char16_t *text);
/* At most count bytes; a character that does not fit is not split: the
** output ends with a NUL there (when room remains for it). */
VYR_EXPORT unsigned qmoWideToJisN(unsigned char *out, const char16_t *text, unsigned count);

/* Process-multibyte text to the external encoding: 0 when the result fits
** the buffer (copied), else the size it needs, the buffer untouched; -1 for
** text that does not convert. */
VYR_EXPORT int qmoMbsToJis(const char *text, unsigned char *buffer, int size);
/* The reverse: 0 when it fits, else its size + 1, the buffer untouched; -1
** when the wide text does not convert. */
VYR_EXPORT int qmoJisToMbs(const char *text, char *buffer, unsigned size);

VYR_END_C
