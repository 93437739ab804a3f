/*
** The transcoding functions: whole strings between the text forms
** Multibyte (an EncodingT's bytes), Native (the OS code page), Euc (the
** current language's legacy encoding), Wide, Utf8, Utf16 and Utf32, named
** qmoStr<From>To<To>[Alloc][Low]. A name with Low and the same name without
** it are one operation.
**
** Conventions of every member: dst/dstSize (units, the NUL's included) or
** result (a new qmoStrAlloc string, released with qmoStrFree); a null dst or
** result asks for the length only; outLen (may be null) the units before the
** NUL; src/srcLen (up to the first NUL, or srcLen units; negative: the NUL).
** mode (to byte forms): 0 stop, -1 substitution escape, -2 the in-band mark
** 01 6F 02, else the low byte. substitute (to Wide): 0 stop, 0xFFFF
** substitution escape, else that unit. substituted (may be null): 0 on entry,
** 1 when a character was substituted or escaped.
**
** The native members read UTF-8 when the OS code page is UTF-8 and never
** open a converter then. Nothing here keeps state or locks: converters come
** from the converter cache.
*/
#pragma once

#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

extern "C" {

/* A: Unicode to a chosen encoding. */
VYR_EXPORT QmoErrorT qmoStrUtf16ToMultibyte(char *dst, int dstSize, int *outLen, EncodingT encoding,
                                            const char16_t *src, int srcLen, int mode, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf32ToMultibyte(char *dst, int dstSize, int *outLen, EncodingT encoding,
                                            const unsigned *src, int srcLen, int mode, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToMultibyte(char *dst, int dstSize, int *outLen, EncodingT encoding, const char *src,
                                           int srcLen, int mode, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf16ToMultibyteAlloc(char **result, int *outLen, EncodingT encoding, const char16_t *src,
                                                 int srcLen, int mode, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf32ToMultibyteAlloc(char **result, int *outLen, EncodingT encoding, const unsigned *src,
                                                 int srcLen, int mode, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToMultibyteAlloc(char **result, int *outLen, EncodingT encoding, const char *src,
                                                int srcLen, int mode, int *substituted);

/* B: a chosen encoding to Unicode. */
VYR_EXPORT QmoErrorT qmoStrMultibyteToUtf16(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen,
                                            EncodingT encoding);
VYR_EXPORT QmoErrorT qmoStrMultibyteToUtf32(unsigned *dst, int dstSize, int *outLen, const char *src, int srcLen,
                                            EncodingT encoding);
VYR_EXPORT QmoErrorT qmoStrMultibyteToUtf8(char *dst, int dstSize, int *outLen, const char *src, int srcLen,
                                           EncodingT encoding);
VYR_EXPORT QmoErrorT qmoStrMultibyteToUtf16Alloc(char16_t **result, int *outLen, const char *src, int srcLen,
                                                 EncodingT encoding);
VYR_EXPORT QmoErrorT qmoStrMultibyteToUtf32Alloc(unsigned **result, int *outLen, const char *src, int srcLen,
                                                 EncodingT encoding);
VYR_EXPORT QmoErrorT qmoStrMultibyteToUtf8Alloc(char **result, int *outLen, const char *src, int srcLen,
                                                EncodingT encoding);

/* C: one encoding to another. */
VYR_EXPORT QmoErrorT qmoStrTranscodeMultibyteLow(char *dst, int dstSize, int *outLen, EncodingT dstEncoding,
                                                 const char *src, int srcLen, EncodingT srcEncoding, int mode,
                                                 int *substituted);
VYR_EXPORT QmoErrorT qmoStrTranscodeMultibyteAllocLow(char **result, int *outLen, EncodingT dstEncoding,
                                                      const char *src, int srcLen, EncodingT srcEncoding, int mode,
                                                      int *substituted);

/* D: Unicode to the OS code page or the legacy encoding. */
VYR_EXPORT QmoErrorT qmoStrUtf16ToNative(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen, int mode,
                                         int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf16ToNativeLow(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen,
                                            int mode, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf32ToNativeLow(char *dst, int dstSize, int *outLen, const unsigned *src, int srcLen,
                                            int mode, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToNative(char *dst, int dstSize, int *outLen, const char *src, int srcLen, int mode,
                                        int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToNativeLow(char *dst, int dstSize, int *outLen, const char *src, int srcLen, int mode,
                                           int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf16ToEuc(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen, int mode,
                                      int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToEuc(char *dst, int dstSize, int *outLen, const char *src, int srcLen, int mode,
                                     int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf16ToNativeAlloc(char **result, int *outLen, const char16_t *src, int srcLen, int mode,
                                              int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf16ToNativeAllocLow(char **result, int *outLen, const char16_t *src, int srcLen, int mode,
                                                 int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf32ToNativeAllocLow(char **result, int *outLen, const unsigned *src, int srcLen, int mode,
                                                 int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToNativeAlloc(char **result, int *outLen, const char *src, int srcLen, int mode,
                                             int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToNativeAllocLow(char **result, int *outLen, const char *src, int srcLen, int mode,
                                                int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf16ToEucAlloc(char **result, int *outLen, const char16_t *src, int srcLen, int mode,
                                           int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToEucAlloc(char **result, int *outLen, const char *src, int srcLen, int mode,
                                          int *substituted);

/* E: the OS code page or the legacy encoding to Unicode. */
VYR_EXPORT QmoErrorT qmoStrNativeToUtf16(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrNativeToUtf16Low(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrNativeToUtf32Low(unsigned *dst, int dstSize, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrNativeToUtf8(char *dst, int dstSize, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrNativeToUtf8Low(char *dst, int dstSize, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrEucToUtf16(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrEucToUtf8(char *dst, int dstSize, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrNativeToUtf16Alloc(char16_t **result, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrNativeToUtf16AllocLow(char16_t **result, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrNativeToUtf32AllocLow(unsigned **result, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrNativeToUtf8Alloc(char **result, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrNativeToUtf8AllocLow(char **result, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrEucToUtf16Alloc(char16_t **result, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrEucToUtf8Alloc(char **result, int *outLen, const char *src, int srcLen);

/* F: Unicode to wide. */
VYR_EXPORT QmoErrorT qmoStrUtf16ToWide(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen,
                                       unsigned short substitute, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf16ToWideLow(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen,
                                          unsigned short substitute, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf32ToWideLow(char16_t *dst, int dstSize, int *outLen, const unsigned *src, int srcLen,
                                          unsigned short substitute, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen,
                                      unsigned short substitute, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToWideLow(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen,
                                         unsigned short substitute, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf16ToWideAlloc(char16_t **result, int *outLen, const char16_t *src, int srcLen,
                                            unsigned short substitute, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf16ToWideAllocLow(char16_t **result, int *outLen, const char16_t *src, int srcLen,
                                               unsigned short substitute, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf32ToWideAllocLow(char16_t **result, int *outLen, const unsigned *src, int srcLen,
                                               unsigned short substitute, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen,
                                           unsigned short substitute, int *substituted);
VYR_EXPORT QmoErrorT qmoStrUtf8ToWideAllocLow(char16_t **result, int *outLen, const char *src, int srcLen,
                                              unsigned short substitute, int *substituted);

/* G: wide to Unicode. */
VYR_EXPORT QmoErrorT qmoStrWideToUtf16(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToUtf16Low(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToUtf32Low(unsigned *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToUtf8(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToUtf8Low(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToUtf16Alloc(char16_t **result, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToUtf16AllocLow(char16_t **result, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToUtf32AllocLow(unsigned **result, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToUtf8Alloc(char **result, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToUtf8AllocLow(char **result, int *outLen, const char16_t *src, int srcLen);

} // extern "C"
