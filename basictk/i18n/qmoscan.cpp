/*
** The scanner's instances for each pair of text forms and step, the UTF-8
** and UTF-16 copies, and the helpers that convert whole strings or single
** characters through a converter pair. See qmoscan.h.
*/
#include "basictk/i18n/qmoscan.h"

#include <bit>
#include <cstring>

#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platmbconv.h"

using qmoscan::sourceEnd;
using qmoscan::unitOf;

/* ---- from-Unicode ---- */

QmoErrorT qmoScanUtf16ToBytes(char *dst, int dstSize, int *outLen, EncodingT encoding, const char16_t *src, int srcLen,
                              int mode, int *substituted)
{
    // In this group the step's type parameter is the unit type of the source: char16_t, unsigned
    // or char. The step is built anew for each call and carries the encoding, the mode and the
    // caller's substitution pointer, while the scanner is given only the step, the buffers and the
    // lengths.
    qmoStepFromU<char16_t> step(encoding, mode, substituted);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf32ToBytes(char *dst, int dstSize, int *outLen, EncodingT encoding, const unsigned *src, int srcLen,
                              int mode, int *substituted)
{
    qmoStepFromU<unsigned> step(encoding, mode, substituted);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf8ToBytes(char *dst, int dstSize, int *outLen, EncodingT encoding, const char *src, int srcLen,
                             int mode, int *substituted)
{
    qmoStepFromU<char> step(encoding, mode, substituted);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf16ToBytesAlloc(char **result, int *outLen, EncodingT encoding, const char16_t *src, int srcLen,
                                   int mode, int *substituted)
{
    // The same step type as in the fixed form with another driver, so a change to the step affects
    // both. qmoScanAlloc takes the address of a result pointer in place of a buffer and its size.
    qmoStepFromU<char16_t> step(encoding, mode, substituted);
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf32ToBytesAlloc(char **result, int *outLen, EncodingT encoding, const unsigned *src, int srcLen,
                                   int mode, int *substituted)
{
    qmoStepFromU<unsigned> step(encoding, mode, substituted);
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf8ToBytesAlloc(char **result, int *outLen, EncodingT encoding, const char *src, int srcLen, int mode,
                                  int *substituted)
{
    qmoStepFromU<char> step(encoding, mode, substituted);
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

/* ---- to-Unicode ---- */

QmoErrorT qmoScanBytesToUtf16(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen, EncodingT encoding,
                              unsigned char euro1, unsigned char euro2)
{
    // Here the type parameter is the unit type of the target, and the source is bytes. The two
    // euro bytes go to the scanner as extra arguments, not to the step, which needs only the
    // encoding.
    qmoStepToU<char16_t> step(encoding);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen, euro1, euro2);
}

QmoErrorT qmoScanBytesToUtf32(unsigned *dst, int dstSize, int *outLen, const char *src, int srcLen, EncodingT encoding,
                              unsigned char euro1, unsigned char euro2)
{
    qmoStepToU<unsigned> step(encoding);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen, euro1, euro2);
}

QmoErrorT qmoScanBytesToUtf8(char *dst, int dstSize, int *outLen, const char *src, int srcLen, EncodingT encoding,
                             unsigned char euro1, unsigned char euro2)
{
    // Both sides are char, as in qmoScanUtf8ToBytes, so the step type alone decides which side is
    // UTF-8.
    qmoStepToU<char> step(encoding);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen, euro1, euro2);
}

QmoErrorT qmoScanBytesToUtf16Alloc(char16_t **result, int *outLen, const char *src, int srcLen, EncodingT encoding,
                                   unsigned char euro1, unsigned char euro2)
{
    // The euro bytes are passed along here too, so the fixed and allocating forms are driven by
    // the same inputs.
    qmoStepToU<char16_t> step(encoding);
    return qmoScanAlloc(step, result, outLen, src, srcLen, euro1, euro2);
}

QmoErrorT qmoScanBytesToUtf32Alloc(unsigned **result, int *outLen, const char *src, int srcLen, EncodingT encoding,
                                   unsigned char euro1, unsigned char euro2)
{
    qmoStepToU<unsigned> step(encoding);
    return qmoScanAlloc(step, result, outLen, src, srcLen, euro1, euro2);
}

QmoErrorT qmoScanBytesToUtf8Alloc(char **result, int *outLen, const char *src, int srcLen, EncodingT encoding,
                                  unsigned char euro1, unsigned char euro2)
{
    qmoStepToU<char> step(encoding);
    return qmoScanAlloc(step, result, outLen, src, srcLen, euro1, euro2);
}

/* ---- transcoding pair ---- */

QmoErrorT qmoScanBytesToBytes(char *dst, int dstSize, int *outLen, EncodingT dstEncoding, const char *src, int srcLen,
                              EncodingT srcEncoding, int mode, int *substituted)
{
    // The target encoding comes first and the source second. Both are EncodingT, so swapping them
    // would compile and convert in the wrong direction.
    qmoStepTranscode step(dstEncoding, srcEncoding, mode, substituted);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanBytesToBytesAlloc(char **result, int *outLen, EncodingT dstEncoding, const char *src, int srcLen,
                                   EncodingT srcEncoding, int mode, int *substituted)
{
    // Same argument order as above, although the function's own parameters list the two encodings
    // far apart.
    qmoStepTranscode step(dstEncoding, srcEncoding, mode, substituted);
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

/* ---- towards wide ---- */

QmoErrorT qmoScanUtf16ToWide(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen,
                             unsigned short substitute, int *substituted)
{
    // No encoding is involved; the step gets the caller's substitute and the pointer for reporting
    // its use. The type parameter is again that of the source.
    qmoStepToWide<char16_t> step(substitute, substituted);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf32ToWide(char16_t *dst, int dstSize, int *outLen, const unsigned *src, int srcLen,
                             unsigned short substitute, int *substituted)
{
    qmoStepToWide<unsigned> step(substitute, substituted);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf8ToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen,
                            unsigned short substitute, int *substituted)
{
    qmoStepToWide<char> step(substitute, substituted);
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf16ToWideAlloc(char16_t **result, int *outLen, const char16_t *src, int srcLen,
                                  unsigned short substitute, int *substituted)
{
    qmoStepToWide<char16_t> step(substitute, substituted);
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf32ToWideAlloc(char16_t **result, int *outLen, const unsigned *src, int srcLen,
                                  unsigned short substitute, int *substituted)
{
    qmoStepToWide<unsigned> step(substitute, substituted);
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

QmoErrorT qmoScanUtf8ToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen, unsigned short substitute,
                                 int *substituted)
{
    qmoStepToWide<char> step(substitute, substituted);
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

/* ---- towards Unicode from wide ---- */

QmoErrorT qmoScanWideToUtf16(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
{
    // This direction takes no substitute and no encoding, so the step has no arguments. The type
    // parameter now selects the target form, since the source is wide text in all six functions.
    qmoStepFromWide<char16_t> step;
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanWideToUtf32(unsigned *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
{
    qmoStepFromWide<unsigned> step;
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanWideToUtf8(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
{
    qmoStepFromWide<char> step;
    return qmoScanFixed(step, dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoScanWideToUtf16Alloc(char16_t **result, int *outLen, const char16_t *src, int srcLen)
{
    qmoStepFromWide<char16_t> step;
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

QmoErrorT qmoScanWideToUtf32Alloc(unsigned **result, int *outLen, const char16_t *src, int srcLen)
{
    qmoStepFromWide<unsigned> step;
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

QmoErrorT qmoScanWideToUtf8Alloc(char **result, int *outLen, const char16_t *src, int srcLen)
{
    qmoStepFromWide<char> step;
    return qmoScanAlloc(step, result, outLen, src, srcLen);
}

/* ---- the copies ---- */

namespace {

template <class U> QmoErrorT copyFixed(U *dst, int dstSize, int *outLen, const U *src, int srcLen, qmoEscForm form)
{
    int localLen;
    QmoErrorT rc;
    // Settles the cases that end before any copying. The code below writes through outLen without
    // a null test, so it relies on this call, which gets the pointer's address and a local length,
    // to leave it usable.
    if (qmoutf::fixedEntryEnds(dst, dstSize, &outLen, &localLen, src, srcLen, &rc))
        return rc;
    const U *end = sourceEnd(src, srcLen);
    // With no buffer the result is the source length in units, without the terminator. Nothing is
    // scanned, because a copy does not change the length.
    if (!dst) {
        *outLen = (int)(end - src);
        return E_OK;
    }
    // oe is one past the last slot, so oe - o is the room left, terminator included.
    U *o = dst, *oe = dst + dstSize;
    rc = E_OK;
    for (const U *p = src; p < end;) {
        // 0x01 only may begin an in-band sequence. When the scan returns null, the unit falls
        // through and is copied like any other.
        if (unitOf(*p) == 0x01) {
            qmoInbandSeq seq;
            const U *stop;
            const U *after = qmoInbandScan(p, end, form, &seq, &stop);
            if (after) {
                // Takes a whole sequence in one go, advancing o itself, so that the output never
                // ends in the middle of one. On failure the loop stops and what came before is
                // kept.
                if (!qmoInbandCopy(&seq, form, &o, oe)) {
                    rc = E_BUFFER_OVERFLOW;
                    break;
                }
                // after points past the sequence, so its units are not looked at again as plain
                // text.
                p = after;
                continue;
            }
        }
        // One slot for this unit and one for the terminator. With dstSize 4 and "abcd", a, b and c
        // are copied at 4, 3 and 2 slots left; at 1 left the loop stops with "abc", a NUL and
        // length 3. The write of the terminator after the loop has no check of its own and depends
        // on this reserve.
        if (oe - o < 2) {
            rc = E_BUFFER_OVERFLOW;
            break;
        }
        *o++ = *p++;
    }
    *o = 0;
    *outLen = (int)(o - dst);
    // Even on overflow the buffer holds a terminated prefix and outLen its length, not the size
    // that would have been needed.
    return rc;
}

template <class U> QmoErrorT copyAlloc(U **result, int *outLen, const U *src, int srcLen, qmoEscForm form)
{
    // A null result only counts, through the null-buffer path of copyFixed. The cast is there so
    // that U can be deduced.
    if (!result)
        return copyFixed((U *)nullptr, 0, outLen, src, srcLen, form);
    int localLen;
    QmoErrorT rc;
    if (qmoutf::allocEntryEnds(result, &outLen, &localLen, src, srcLen, &rc))
        return rc;
    // The whole source is copied into a block made to fit, so no sequence can be cut; neither the
    // in-band scan nor form is needed from here on.
    size_t n = (size_t)(sourceEnd(src, srcLen) - src);
    U *s = qmoChrXBuf<U>::AllocUnits(n + 1);
    // On failure the caller still gets whatever AllocEmpty returns in place of the copy, along
    // with the error.
    if (!s) {
        *result = qmoChrXBuf<U>::AllocEmpty();
        return E_NO_MEMORY;
    }
    // n counts units and memcpy bytes: 5 units of char16_t are 10 bytes. The terminator is added
    // separately, because a counted source need not have one.
    memcpy(s, src, n * sizeof(U));
    s[n] = 0;
    *result = s;
    *outLen = (int)n;
    return E_OK;
}

} // namespace

QmoErrorT qmoScanUtf8Copy(char *dst, int dstSize, int *outLen, const char *src, int srcLen)
{
    // The form has to suit the unit type, QMO_ESC_BYTE for char and QMO_ESC_UTF16 for char16_t,
    // since it tells the scan how a sequence is written.
    return copyFixed(dst, dstSize, outLen, src, srcLen, QMO_ESC_BYTE);
}

QmoErrorT qmoScanUtf8CopyAlloc(char **result, int *outLen, const char *src, int srcLen)
{
    return copyAlloc(result, outLen, src, srcLen, QMO_ESC_BYTE);
}

QmoErrorT qmoScanUtf16Copy(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
{
    return copyFixed(dst, dstSize, outLen, src, srcLen, QMO_ESC_UTF16);
}

QmoErrorT qmoScanUtf16CopyAlloc(char16_t **result, int *outLen, const char16_t *src, int srcLen)
{
    return copyAlloc(result, outLen, src, srcLen, QMO_ESC_UTF16);
}

/* ---- whole strings through a converter pair ---- */

namespace {

// The wide buffers are handed to ICU as raw bytes, so the encoding has to name the machine's own
// byte order. The LE and BE converters also write no byte order mark, which would otherwise become
// the first unit of the output.
constexpr bool littleEndian = std::endian::native == std::endian::little;
constexpr EncodingT utf16Platform = littleEndian ? ENCODING_UTF16LE : ENCODING_UTF16BE;
constexpr EncodingT utf32Platform = littleEndian ? ENCODING_UTF32LE : ENCODING_UTF32BE;

/* A whole string from one encoding into another; one unit of the target
** is kept for the NUL. */
template <class D, class S> int pairConvert(EncodingT to, D *dst, int dstSize, EncodingT from, const S *src, int srcLen)
{
    // Even an empty result needs one unit for the NUL. Here, and when no converters can be taken,
    // the buffer is left untouched.
    if (!dst || dstSize <= 0)
        return -1;
    // Resolved before anything else, because the callers pass ENCODING_NATIVE and the same two
    // values have to serve for both taking and returning the converters.
    to = qmoEncodingResolve(to);
    from = qmoEncodingResolve(from);
    // A null source counts as an empty string, so it gives "" and 0, not an error.
    size_t n = src ? (size_t)(sourceEnd(src, srcLen) - src) : 0;
    UConverter *cf = nullptr, *ct = nullptr;
    UErrorCode st = U_ZERO_ERROR;
    if (!qmoConvCacheTakePair(from, &cf, to, &ct, &st))
        return -1;
    char *t = (char *)dst;
    const char *s = (const char *)src;
    // ucnv_convertEx goes from the source to UTF-16 in this pivot and from there to the target. It
    // refills the pivot as needed, so its 512 units do not limit the length of the text.
    UChar pivot[512], *ps = pivot, *pt = pivot;
    // The limit leaves out one whole target unit: a char16_t buffer of 8 units offers ICU 14
    // bytes. The two true arguments reset both converters first and mark the source as complete,
    // so a character cut off at its end is not held back for a later call.
    ucnv_convertEx(ct, cf, &t, (char *)(dst + dstSize - 1), &s, s + n * sizeof(S), pivot, &ps, &pt, pivot + 512, true,
                   true, &st);
    int written = -1;
    // An exactly full target gives just a warning, which U_FAILURE lets pass: "abc" into 4 chars
    // returns 3. The byte count must also be whole units, as it is divided by the unit size.
    if (!U_FAILURE(st) && (size_t)(t - (char *)dst) % sizeof(D) == 0) {
        written = (int)((size_t)(t - (char *)dst) / sizeof(D));
        dst[written] = 0;
    } else {
        // The converters go back for reuse, so no half-read character or shift state may stay in
        // them after a failure.
        ucnv_resetToUnicode(cf);
        ucnv_resetFromUnicode(ct);
        // A failed conversion, including a target that is too small, leaves an empty string and
        // returns -1; no partial text is kept.
        dst[0] = 0;
    }
    // Reached on success and failure alike, with the encodings the converters were taken under, so
    // that each returns to its own place.
    qmoConvCacheGive2(from, cf, to, ct);
    return written;
}

} // namespace

int qmoPairUtf16ToNative(char *dst, int dstSize, const char16_t *src, int srcLen)
{
    // dstSize counts target units and srcLen source units, so here they are bytes and UTF-16 units
    // respectively.
    return pairConvert(ENCODING_NATIVE, dst, dstSize, utf16Platform, src, srcLen);
}

int qmoPairUtf32ToNative(char *dst, int dstSize, const unsigned *src, int srcLen)
{
    return pairConvert(ENCODING_NATIVE, dst, dstSize, utf32Platform, src, srcLen);
}

int qmoPairUtf8ToNative(char *dst, int dstSize, const char *src, int srcLen)
{
    return pairConvert(ENCODING_NATIVE, dst, dstSize, ENCODING_UTF8, src, srcLen);
}

int qmoPairNativeToUtf16(char16_t *dst, int dstSize, const char *src, int srcLen)
{
    // The reverse pair: dstSize is now in UTF-16 units, and a size of 8 holds at most 7 of them
    // and the NUL.
    return pairConvert(utf16Platform, dst, dstSize, ENCODING_NATIVE, src, srcLen);
}

int qmoPairNativeToUtf32(unsigned *dst, int dstSize, const char *src, int srcLen)
{
    return pairConvert(utf32Platform, dst, dstSize, ENCODING_NATIVE, src, srcLen);
}

int qmoPairNativeToUtf8(char *dst, int dstSize, const char *src, int srcLen)
{
    return pairConvert(ENCODING_UTF8, dst, dstSize, ENCODING_NATIVE, src, srcLen);
}

/* ---- single characters ---- */

namespace {

/* The OS code page and the multibyte encoding are one code set: legacy
** mode with the legacy encoding being the OS code page. */
bool sameCodeSet() { return qmoRtlCoreUnicodeDisabled() && (qmoLangCurrentRecord()->compatFlag & 0xFF) != 0; }

QmoErrorT copyChar(char *out, int outSize, int *outLen, const char *in, int inLen, int *used)
{
    // Measures one character by the process's multibyte rules, which is valid in either direction
    // because the caller has established that both sides share one code set.
    int n = platMblen(in, (size_t)inLen);
    if (n < 0)
        return E_INVALID_CHAR_SEQUENCE;
    // Checked before the copy, so a character is written whole or not at all. No terminator is
    // added, so n equal to outSize still fits.
    if (n > outSize)
        return E_OVERFLOW;
    memcpy(out, in, (size_t)n);
    *outLen = *used = n;
    // Input and output lengths are equal, since the bytes are copied unchanged.
    return E_OK;
}

QmoErrorT moveChar(char *out, int outSize, int *outLen, EncodingT to, const char *in, int inLen, EncodingT from,
                   int *used)
{
    // The lambda's outLen and used hide the outer ones on purpose of scope: the body writes
    // through the pointers qmoChrFrame hands it, not directly through the caller's.
    return qmoChrFrame(out, outSize, outLen, in, inLen, used, [&](int *outLen, int *used) -> QmoErrorT {
        // With one code set on both sides the bytes are already right, so no converter is needed.
        // The test runs on each call because it depends on the mode and the current-language
        // record.
        if (sameCodeSet())
            return copyChar(out, outSize, outLen, in, inLen, used);
        // The special encoding values are passed on unresolved.
        return qmoChrTranscode(out, outSize, outLen, to, in, inLen, from, used);
    });
}

} // namespace

QmoErrorT qmoChrCopyNativeToMultibyte(char *out, int outSize, int *outLen, const char *in, int inLen, int *used)
{
    // Target first, then source: the mirror of the function below, and the encodings are the only
    // difference between the two.
    return moveChar(out, outSize, outLen, ENCODING_MULTIBYTE, in, inLen, ENCODING_NATIVE, used);
}

QmoErrorT qmoChrCopyMultibyteToNative(char *out, int outSize, int *outLen, const char *in, int inLen, int *used)
{
    return moveChar(out, outSize, outLen, ENCODING_NATIVE, in, inLen, ENCODING_MULTIBYTE, used);
}
