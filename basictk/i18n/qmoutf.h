/*
** The Unicode kernel: strict UTF-8 (char), UTF-16 (char16_t, the system's
** wide text) and UTF-32 (unsigned) in four layers.
**
**   1. per-character functions (qmo_u8tou16 ...): a count, or -1 with errno;
**   2. kernels over [*src, srcEnd), six directions, four forms each:
**      Preflight (count), Convert (until either side ends), ConvertSafe
**      (always one unit left for a NUL) and Alloc (into a qmoChrXBuf);
**   3. qmoStrUtfXToUtfY: into a caller's buffer, returning QmoErrorT;
**   4. qmoStrUtfXToUtfYAlloc: into a new qmoStrAlloc string.
**
** Only scalar values U+0000..U+D7FF, U+E000..U+10FFFF are characters; UTF-8
** is accepted in its shortest form only. The character codecs are those of
** platutf.h, so the process has one.
**
** Inner results: a count >= 0, or -EILSEQ (invalid or cut character),
** -E2BIG (the next character does not fit), -ENOMEM (a chunk could not be
** had). Kernels leave *src at the character they stopped at and never look
** for a NUL.
**
** Layers 3 and 4 copy ASCII directly and in-band escapes (qmoinbandesc.h)
** through unchanged; only the runs in between go to a kernel. The output of
** layer 3 always ends with a NUL inside outCount. The Ex forms take a mode:
** 1 is the byte form of the escape on the UTF-8 side.
*/
#pragma once

#include <cstddef>

#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/srcwrappers/qmochrxbuf.h"
#include "platform/vyrexport.h"

extern "C" {

/* ---- per-character functions ---- */
VYR_EXPORT int qmo_u8tou16(char16_t *out, const char *in, size_t inLen);
VYR_EXPORT int qmo_u8tou16_s(char16_t *out, size_t outCount, const char *in, size_t inLen);
VYR_EXPORT int qmo_u8sctou16_s(char16_t *out, size_t outCount, const char *in);
VYR_EXPORT int qmo_u8tou32(unsigned *out, const char *in, size_t inLen);
VYR_EXPORT int qmo_u8sctou32(unsigned *out, const char *in);
VYR_EXPORT int qmo_u16tou8(char *out, char16_t c);
VYR_EXPORT int qmo_u16tou8n(char *out, char16_t c, size_t outLen);
VYR_EXPORT int qmo_u16tou8n_s(char *out, size_t outLen, const char16_t *in, size_t inCount);
VYR_EXPORT int qmo_u16sctou8(char *out, size_t outLen, const char16_t *in);
VYR_EXPORT int qmo_u16tou32(unsigned *out, const char16_t *in, size_t inCount);
VYR_EXPORT int qmo_u16sctou32(unsigned *out, const char16_t *in);
VYR_EXPORT int qmo_u32tou8n(char *out, unsigned c, size_t outLen);
VYR_EXPORT int qmo_u32tou8(char *out, unsigned c);
VYR_EXPORT int qmo_u32tou16(char16_t *out, unsigned c, size_t outCount);
VYR_EXPORT int qmo_u32sctou32(unsigned *out, const unsigned *in);
VYR_EXPORT int qmo_u8clen(const char *s, size_t n);
VYR_EXPORT int qmo_u8sclen(const char *s);
VYR_EXPORT int qmo_u8mbclen(const char *s);
VYR_EXPORT int qmo_u16clen(const char16_t *s, size_t n);
VYR_EXPORT int qmo_u16sclen(const char16_t *s);
VYR_EXPORT int qmo_u32clen(const unsigned *s, size_t n);
VYR_EXPORT int qmo_u32sclen(const unsigned *s);

/* ---- kernels (the exported ones carry VYR_EXPORT) ---- */
VYR_EXPORT int u16stou8sPreflightLow(unsigned *count, const char16_t **src, const char16_t *srcEnd);
int u16stou8sConvertLow(char **dst, const char *dstEnd, const char16_t **src, const char16_t *srcEnd);
VYR_EXPORT int u16stou8sConvertSafeLow(char **dst, const char *dstEnd, const char16_t **src, const char16_t *srcEnd);
VYR_EXPORT int u16stou32sPreflightLow(unsigned *count, const char16_t **src, const char16_t *srcEnd);
int u16stou32sConvertLow(unsigned **dst, const unsigned *dstEnd, const char16_t **src, const char16_t *srcEnd);
VYR_EXPORT int u16stou32sConvertSafeLow(unsigned **dst, const unsigned *dstEnd, const char16_t **src,
                                        const char16_t *srcEnd);
int u32stou8sPreflightLow(unsigned *count, const unsigned **src, const unsigned *srcEnd);
int u32stou8sConvertLow(char **dst, const char *dstEnd, const unsigned **src, const unsigned *srcEnd);
int u32stou8sConvertSafeLow(char **dst, const char *dstEnd, const unsigned **src, const unsigned *srcEnd);
int u32stou16sPreflightLow(unsigned *count, const unsigned **src, const unsigned *srcEnd);
VYR_EXPORT int u32stou16sConvertLow(char16_t **dst, const char16_t *dstEnd, const unsigned **src,
                                    const unsigned *srcEnd);
int u32stou16sConvertSafeLow(char16_t **dst, const char16_t *dstEnd, const unsigned **src, const unsigned *srcEnd);
int u8stou16sPreflightLow(unsigned *count, const char **src, const char *srcEnd);
VYR_EXPORT int u8stou16sConvertLow(char16_t **dst, const char16_t *dstEnd, const char **src, const char *srcEnd);
int u8stou16sConvertSafeLow(char16_t **dst, const char16_t *dstEnd, const char **src, const char *srcEnd);
int u8stou32sPreflightLow(unsigned *count, const char **src, const char *srcEnd);
int u8stou32sConvertLow(unsigned **dst, const unsigned *dstEnd, const char **src, const char *srcEnd);
int u8stou32sConvertSafeLow(unsigned **dst, const unsigned *dstEnd, const char **src, const char *srcEnd);

/* ---- text conversions into a caller's buffer ---- */
VYR_EXPORT QmoErrorT qmoStrUtf8ToUtf16(char16_t *out, int outCount, int *outLen, const char *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf8ToUtf32(unsigned *out, int outCount, int *outLen, const char *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf16ToUtf8(char *out, int outCount, int *outLen, const char16_t *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf16ToUtf32(unsigned *out, int outCount, int *outLen, const char16_t *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf32ToUtf8(char *out, int outCount, int *outLen, const unsigned *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf32ToUtf16(char16_t *out, int outCount, int *outLen, const unsigned *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf8ToUtf16Ex(char16_t *out, int outCount, int *outLen, const char *in, int inLen, int mode);
VYR_EXPORT QmoErrorT qmoStrUtf8ToUtf32Ex(unsigned *out, int outCount, int *outLen, const char *in, int inLen, int mode);
VYR_EXPORT QmoErrorT qmoStrUtf16ToUtf8Ex(char *out, int outCount, int *outLen, const char16_t *in, int inLen, int mode);
VYR_EXPORT QmoErrorT qmoStrUtf32ToUtf8Ex(char *out, int outCount, int *outLen, const unsigned *in, int inLen, int mode);

/* ---- allocating text conversions (release with qmoStrFree) ---- */
VYR_EXPORT QmoErrorT qmoStrUtf8ToUtf16Alloc(char16_t **out, int *outLen, const char *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf8ToUtf32Alloc(unsigned **out, int *outLen, const char *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf16ToUtf8Alloc(char **out, int *outLen, const char16_t *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf16ToUtf32Alloc(unsigned **out, int *outLen, const char16_t *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf32ToUtf8Alloc(char **out, int *outLen, const unsigned *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf32ToUtf16Alloc(char16_t **out, int *outLen, const unsigned *in, int inLen);
VYR_EXPORT QmoErrorT qmoStrUtf8ToUtf16AllocEx(char16_t **out, int *outLen, const char *in, int inLen, int mode);
VYR_EXPORT QmoErrorT qmoStrUtf8ToUtf32AllocEx(unsigned **out, int *outLen, const char *in, int inLen, int mode);
VYR_EXPORT QmoErrorT qmoStrUtf16ToUtf8AllocEx(char **out, int *outLen, const char16_t *in, int inLen, int mode);
VYR_EXPORT QmoErrorT qmoStrUtf32ToUtf8AllocEx(char **out, int *outLen, const unsigned *in, int inLen, int mode);

} // extern "C"

/* Growing kernels: append to buf's current chunk [*dst, *dstEnd), taking the
** next chunk when it is full. */
VYR_EXPORT int u16stou8sAllocLow(qmoChrXBuf<char> *buf, char **dst, const char **dstEnd, const char16_t **src,
                                 const char16_t *srcEnd);
VYR_EXPORT int u16stou32sAllocLow(qmoChrXBuf<unsigned> *buf, unsigned **dst, const unsigned **dstEnd,
                                  const char16_t **src, const char16_t *srcEnd);
int u32stou8sAllocLow(qmoChrXBuf<char> *buf, char **dst, const char **dstEnd, const unsigned **src,
                      const unsigned *srcEnd);
int u32stou16sAllocLow(qmoChrXBuf<char16_t> *buf, char16_t **dst, const char16_t **dstEnd, const unsigned **src,
                       const unsigned *srcEnd);
int u8stou16sAllocLow(qmoChrXBuf<char16_t> *buf, char16_t **dst, const char16_t **dstEnd, const char **src,
                      const char *srcEnd);
int u8stou32sAllocLow(qmoChrXBuf<unsigned> *buf, unsigned **dst, const unsigned **dstEnd, const char **src,
                      const char *srcEnd);
