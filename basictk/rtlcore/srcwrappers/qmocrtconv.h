/*
** The runtime multibyte converters: the first implementations in the
** dispatch table's converter slots (qmoStrWideToMultibyte, qmoStrMultibyteToWide,
** their allocating forms and their native twins) and the defaults of the
** rtl_mbstowcs and rtl_wcstombs slots.
**
** They convert character by character in the process code set (platcodeset.h),
** wide text being UTF-16. Plain ASCII is copied directly, in-band escapes
** (qmoinbandesc.h) are copied through unchanged, and everything between goes
** to the code set's character step in runs.
**
** Transcoding convention (the converter slots): sizes and lengths count units
** of their own form; outLen may be null; the source ends at its NUL or after
** srcLen units (negative: at the NUL); a null dst counts only; the output
** always ends with a NUL inside dstSize. Results: E_OK, E_BUFFER_OVERFLOW
** (the whole characters that fit), E_INVALID_CHAR_SEQUENCE (the text before
** the invalid character), E_INVALID_ARG (a dst with a size of 0 or less,
** untouched).
**
** Allocating forms: the result is a new NUL-terminated string from the
** string allocator (qmochrxbuf.h), released with qmoStrFree; a null result
** pointer asks for the length only. A null source gives a null result, an
** empty one a new empty string; an invalid character gives the text before
** it with E_INVALID_CHAR_SEQUENCE; want of memory, or a result longer than
** the growable buffer holds, E_NO_MEMORY with a new empty string (null when
** even that cannot be had). They never report want of room.
**
** Runtime convention (mbstowcs, wcstombs): n counts units of dst; the result
** is the units written without the NUL, n when the output filled up or a
** character did not fit, or (size_t)-1 with errno EILSEQ. Its allocating
** forms convert a whole NUL-terminated source into a new string: null for a
** null source; errno 0, or EILSEQ with the text before the invalid character,
** or ENOMEM with a new empty string.
*/
#pragma once

#include <cstddef>

#include "basictk/rtlcore/qmoerr.h"

QmoErrorT qmoCrtWideToBytes(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
QmoErrorT qmoCrtBytesToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen);
QmoErrorT qmoCrtWideToBytesAlloc(char **result, int *outLen, const char16_t *src, int srcLen);
QmoErrorT qmoCrtBytesToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen);

size_t qmoCrtMbsToWcs(char16_t *dst, const char *src, size_t n);
size_t qmoCrtWcsToMbs(char *dst, const char16_t *src, size_t n);
char16_t *qmoCrtMbsToWcsAlloc(const char *src);
char *qmoCrtWcsToMbsAlloc(const char16_t *src);
