/*
** The transcoding functions: each member picks its route (a scanner
** instance of qmoscan.h, a UTF conversion, or the UTF-8 copy). See
** qmotranscode.h.
*/
#include "basictk/i18n/qmotranscode.h"

#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/i18n/qmoscan.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/qmocbarrier.h"

namespace {

// Settles the flag for the routes whose target function has no substituted parameter. Without it
// the caller's variable would keep whatever it held before the call. A null pointer means the
// caller does not want the flag, so it is skipped.
void clearFlag(int *substituted)
{
    if (substituted)
        *substituted = 0;
}

// Read from the shared i18n state on every call and never cached here. The native members branch
// on it first, because the answer decides whether mode, the substituted flag and the encoding 0
// matter at all.
bool nativeIsUtf8() { return qmoI18n().osIsUtf8 != 0; }

// Resolved anew on each call because ENCODING_EUC stands for the current language's encoding, and
// a stored result would go stale when the language changes. Only the members that write Euc use
// this; those that read it hand ENCODING_EUC to a Multibyte member, which resolves it itself.
EncodingT legacyEncoding() { return qmoEncodingResolve(ENCODING_EUC); }

/* The two byte values of a source encoding that always read as U+20AC: its
** euroByte, and 0xA4 for a single-byte encoding (0: none). */
struct EuroBytes {
    // The value 0 marks an unused slot, so a zero byte can never be declared a euro sign through
    // these. For example, a single-byte row with euroByte 0x80 gives 0x80 and 0xA4, a multibyte
    // row with euroByte 0 gives 0 and 0.
    unsigned char first, second;
    // Expects a value that has already been through qmoEncodingResolve, the same one the scanner
    // is given. Otherwise the euro bytes could belong to a different encoding from the one being
    // decoded.
    explicit EuroBytes(EncodingT resolved)
    {
        // The lookup may give null for an encoding without a row. Both bytes then become 0 and the
        // scanner gets no special euro byte.
        const qmoEncodingInfo *row = qmoEncodingRow(resolved);
        // Taken from the row whether the encoding is single-byte or multibyte, unlike the second
        // byte.
        first = row ? row->euroByte : 0;
        // The condition groups as (row && !row->multibyte), so a missing row gives 0 as well.
        // Multibyte encodings are left out because 0xA4 can be part of a longer character there:
        // in EUC-JP it is the lead byte of the hiragana, and reading it alone as U+20AC would
        // split them.
        second = row && !row->multibyte ? 0xA4 : 0;
    }
};

} // namespace

extern "C" {

/* ---- A ---- */

QmoErrorT qmoStrUtf16ToMultibyte(char *dst, int dstSize, int *outLen, EncodingT encoding, const char16_t *src,
                                 int srcLen, int mode, int *substituted)
try {
    // The encoding is resolved before the scanner sees it, so symbolic values such as ENCODING_EUC
    // are accepted here. The mode goes through untouched; under the header's low byte rule a mode
    // of 0x13F substitutes 0x3F, a question mark.
    return qmoScanUtf16ToBytes(dst, dstSize, outLen, qmoEncodingResolve(encoding), src, srcLen, mode, substituted);
}
// Closes a function try block, so it covers the whole body, including the evaluation of the
// arguments and the encoding lookup. Each member needs its own: these functions have C linkage and
// an exception must not travel into a C caller. The language also requires a handler after such a
// block, so dropping the line does not compile.
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToMultibyte(char *dst, int dstSize, int *outLen, EncodingT encoding, const unsigned *src,
                                 int srcLen, int mode, int *substituted)
try {
    return qmoScanUtf32ToBytes(dst, dstSize, outLen, qmoEncodingResolve(encoding), src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToMultibyte(char *dst, int dstSize, int *outLen, EncodingT encoding, const char *src, int srcLen,
                                int mode, int *substituted)
try {
    // UTF-8 input has its own scanner instance and is converted in one call, with no intermediate
    // UTF-16 string to allocate or release here.
    return qmoScanUtf8ToBytes(dst, dstSize, outLen, qmoEncodingResolve(encoding), src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToMultibyteAlloc(char **result, int *outLen, EncodingT encoding, const char16_t *src, int srcLen,
                                      int mode, int *substituted)
try {
    // The Alloc members take the same route as their buffer twins, with result in place of dst and
    // dstSize. A change of route in one form has to be made in the other too, or the two will give
    // different text for the same input.
    return qmoScanUtf16ToBytesAlloc(result, outLen, qmoEncodingResolve(encoding), src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToMultibyteAlloc(char **result, int *outLen, EncodingT encoding, const unsigned *src, int srcLen,
                                      int mode, int *substituted)
try {
    return qmoScanUtf32ToBytesAlloc(result, outLen, qmoEncodingResolve(encoding), src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToMultibyteAlloc(char **result, int *outLen, EncodingT encoding, const char *src, int srcLen,
                                     int mode, int *substituted)
try {
    return qmoScanUtf8ToBytesAlloc(result, outLen, qmoEncodingResolve(encoding), src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)

/* ---- B ---- */

QmoErrorT qmoStrMultibyteToUtf16(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen,
                                 EncodingT encoding)
try {
    // Resolved once and kept, because both the euro bytes and the scanner depend on it. Resolving
    // twice could give two different encodings if the current language changed in between.
    EncodingT e = qmoEncodingResolve(encoding);
    EuroBytes euro(e);
    // Reading bytes takes the encoding after the source, while writing bytes takes it before the
    // source. The two euro bytes come last and exist only in this direction. There is no mode or
    // substituted here, so trouble is reported through the returned status alone.
    return qmoScanBytesToUtf16(dst, dstSize, outLen, src, srcLen, e, euro.first, euro.second);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrMultibyteToUtf32(unsigned *dst, int dstSize, int *outLen, const char *src, int srcLen,
                                 EncodingT encoding)
try {
    EncodingT e = qmoEncodingResolve(encoding);
    EuroBytes euro(e);
    return qmoScanBytesToUtf32(dst, dstSize, outLen, src, srcLen, e, euro.first, euro.second);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrMultibyteToUtf8(char *dst, int dstSize, int *outLen, const char *src, int srcLen, EncodingT encoding)
try {
    EncodingT e = qmoEncodingResolve(encoding);
    EuroBytes euro(e);
    // The output is UTF-8 but the source is still treated as encoded bytes. No test for a UTF-8
    // code page is made in this member; the native members make that test before they call it.
    return qmoScanBytesToUtf8(dst, dstSize, outLen, src, srcLen, e, euro.first, euro.second);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrMultibyteToUtf16Alloc(char16_t **result, int *outLen, const char *src, int srcLen, EncodingT encoding)
try {
    EncodingT e = qmoEncodingResolve(encoding);
    EuroBytes euro(e);
    // The euro object is only needed until the scanner returns: its two bytes are passed by value,
    // and nothing of it ends up in the allocated string.
    return qmoScanBytesToUtf16Alloc(result, outLen, src, srcLen, e, euro.first, euro.second);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrMultibyteToUtf32Alloc(unsigned **result, int *outLen, const char *src, int srcLen, EncodingT encoding)
try {
    EncodingT e = qmoEncodingResolve(encoding);
    EuroBytes euro(e);
    return qmoScanBytesToUtf32Alloc(result, outLen, src, srcLen, e, euro.first, euro.second);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrMultibyteToUtf8Alloc(char **result, int *outLen, const char *src, int srcLen, EncodingT encoding)
try {
    EncodingT e = qmoEncodingResolve(encoding);
    EuroBytes euro(e);
    return qmoScanBytesToUtf8Alloc(result, outLen, src, srcLen, e, euro.first, euro.second);
}
QMO_C_CATCH(qmoStatusConv)

/* ---- C ---- */

QmoErrorT qmoStrTranscodeMultibyteLow(char *dst, int dstSize, int *outLen, EncodingT dstEncoding, const char *src,
                                      int srcLen, EncodingT srcEncoding, int mode, int *substituted)
try {
    // Each side is resolved on its own, so either may be ENCODING_EUC. There is no shortcut for
    // equal encodings: even then the text goes through the scanner, with mode and substituted in
    // force. No euro bytes are worked out on this route.
    return qmoScanBytesToBytes(dst, dstSize, outLen, qmoEncodingResolve(dstEncoding), src, srcLen,
                               qmoEncodingResolve(srcEncoding), mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrTranscodeMultibyteAllocLow(char **result, int *outLen, EncodingT dstEncoding, const char *src,
                                           int srcLen, EncodingT srcEncoding, int mode, int *substituted)
try {
    return qmoScanBytesToBytesAlloc(result, outLen, qmoEncodingResolve(dstEncoding), src, srcLen,
                                    qmoEncodingResolve(srcEncoding), mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)

/* ---- D ---- */

QmoErrorT qmoStrUtf16ToNative(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen, int mode,
                              int *substituted)
try {
    // The test comes first so that a UTF-8 system goes through the plain UTF conversion and never
    // reaches the byte scanner, which is what keeps a converter from being opened.
    if (nativeIsUtf8()) {
        // Must precede the return, since the conversion below is not given the pointer. The mode
        // is not passed on either, so on this route it has no effect and the flag stays 0.
        clearFlag(substituted);
        return qmoStrUtf16ToUtf8(dst, dstSize, outLen, src, srcLen);
    }
    // The 0 in the encoding's place means the OS code page. It goes to the scanner as it is,
    // without qmoEncodingResolve, unlike the encodings a caller chooses.
    return qmoScanUtf16ToBytes(dst, dstSize, outLen, 0, src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToNativeLow(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen, int mode,
                                 int *substituted)
try {
    // Forwards to the plain name instead of repeating the branch, so the two names cannot drift
    // apart.
    return qmoStrUtf16ToNative(dst, dstSize, outLen, src, srcLen, mode, substituted);
}
// The member called above has handlers of its own, so an exception raised inside it meets those
// first. This one guards the outer entry point in the same way as every other exported function.
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToNativeLow(char *dst, int dstSize, int *outLen, const unsigned *src, int srcLen, int mode,
                                 int *substituted)
try {
    // UTF-32 has no member without Low, so this one holds the branch itself instead of forwarding.
    if (nativeIsUtf8()) {
        clearFlag(substituted);
        return qmoStrUtf32ToUtf8(dst, dstSize, outLen, src, srcLen);
    }
    return qmoScanUtf32ToBytes(dst, dstSize, outLen, 0, src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToNative(char *dst, int dstSize, int *outLen, const char *src, int srcLen, int mode,
                             int *substituted)
try {
    if (nativeIsUtf8()) {
        clearFlag(substituted);
        // Source and target form are the same here, but the text still goes through the copy
        // function, not a bare memcpy: the size limit, the NUL and the reported length have to
        // follow the same conventions as a real conversion.
        return qmoScanUtf8Copy(dst, dstSize, outLen, src, srcLen);
    }
    return qmoScanUtf8ToBytes(dst, dstSize, outLen, 0, src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToNativeLow(char *dst, int dstSize, int *outLen, const char *src, int srcLen, int mode,
                                int *substituted)
try {
    return qmoStrUtf8ToNative(dst, dstSize, outLen, src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToEuc(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen, int mode,
                           int *substituted)
try {
    // No test for a UTF-8 code page: the legacy encoding depends on the language, not on the
    // system, so this goes to the scanner even where the native members would write UTF-8.
    return qmoScanUtf16ToBytes(dst, dstSize, outLen, legacyEncoding(), src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToEuc(char *dst, int dstSize, int *outLen, const char *src, int srcLen, int mode, int *substituted)
try {
    return qmoScanUtf8ToBytes(dst, dstSize, outLen, legacyEncoding(), src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToNativeAlloc(char **result, int *outLen, const char16_t *src, int srcLen, int mode,
                                   int *substituted)
try {
    // The same decision as in the buffer form. A caller that asks for the length with one form and
    // then uses the other relies on both choosing alike.
    if (nativeIsUtf8()) {
        clearFlag(substituted);
        return qmoStrUtf16ToUtf8Alloc(result, outLen, src, srcLen);
    }
    return qmoScanUtf16ToBytesAlloc(result, outLen, 0, src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToNativeAllocLow(char **result, int *outLen, const char16_t *src, int srcLen, int mode,
                                      int *substituted)
try {
    return qmoStrUtf16ToNativeAlloc(result, outLen, src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToNativeAllocLow(char **result, int *outLen, const unsigned *src, int srcLen, int mode,
                                      int *substituted)
try {
    if (nativeIsUtf8()) {
        clearFlag(substituted);
        return qmoStrUtf32ToUtf8Alloc(result, outLen, src, srcLen);
    }
    return qmoScanUtf32ToBytesAlloc(result, outLen, 0, src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToNativeAlloc(char **result, int *outLen, const char *src, int srcLen, int mode, int *substituted)
try {
    if (nativeIsUtf8()) {
        clearFlag(substituted);
        // Even with nothing to convert the caller gets a new string and not the source pointer, so
        // it can release the result without looking at which route was taken.
        return qmoScanUtf8CopyAlloc(result, outLen, src, srcLen);
    }
    return qmoScanUtf8ToBytesAlloc(result, outLen, 0, src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToNativeAllocLow(char **result, int *outLen, const char *src, int srcLen, int mode,
                                     int *substituted)
try {
    return qmoStrUtf8ToNativeAlloc(result, outLen, src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToEucAlloc(char **result, int *outLen, const char16_t *src, int srcLen, int mode, int *substituted)
try {
    return qmoScanUtf16ToBytesAlloc(result, outLen, legacyEncoding(), src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToEucAlloc(char **result, int *outLen, const char *src, int srcLen, int mode, int *substituted)
try {
    return qmoScanUtf8ToBytesAlloc(result, outLen, legacyEncoding(), src, srcLen, mode, substituted);
}
QMO_C_CATCH(qmoStatusConv)

/* ---- E ---- */

QmoErrorT qmoStrNativeToUtf16(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen)
try {
    // Reading needs no flag to clear, as this direction has neither mode nor substituted. The
    // branch is therefore just a choice between two calls.
    if (nativeIsUtf8())
        return qmoStrUtf8ToUtf16(dst, dstSize, outLen, src, srcLen);
    // Goes through the Multibyte member and not straight to the scanner, because that member works
    // out the euro bytes. The 0 for the OS code page is thus resolved there and its row looked up,
    // whereas the writing direction hands 0 directly to the scanner.
    return qmoStrMultibyteToUtf16(dst, dstSize, outLen, src, srcLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrNativeToUtf16Low(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen)
try {
    return qmoStrNativeToUtf16(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrNativeToUtf32Low(unsigned *dst, int dstSize, int *outLen, const char *src, int srcLen)
try {
    if (nativeIsUtf8())
        return qmoStrUtf8ToUtf32(dst, dstSize, outLen, src, srcLen);
    return qmoStrMultibyteToUtf32(dst, dstSize, outLen, src, srcLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrNativeToUtf8(char *dst, int dstSize, int *outLen, const char *src, int srcLen)
try {
    // The copy is the same one qmoStrUtf8ToNative uses: with a UTF-8 code page, native and UTF-8
    // text are one form in both directions.
    if (nativeIsUtf8())
        return qmoScanUtf8Copy(dst, dstSize, outLen, src, srcLen);
    return qmoStrMultibyteToUtf8(dst, dstSize, outLen, src, srcLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrNativeToUtf8Low(char *dst, int dstSize, int *outLen, const char *src, int srcLen)
try {
    return qmoStrNativeToUtf8(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrEucToUtf16(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen)
try {
    // ENCODING_EUC is passed unresolved on purpose, since the member called resolves it once for
    // both uses. If it resolves to a single-byte encoding whose euroByte is 0x80, the bytes 0x80
    // and 0xA4 both come out as U+20AC.
    return qmoStrMultibyteToUtf16(dst, dstSize, outLen, src, srcLen, ENCODING_EUC);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrEucToUtf8(char *dst, int dstSize, int *outLen, const char *src, int srcLen)
try {
    return qmoStrMultibyteToUtf8(dst, dstSize, outLen, src, srcLen, ENCODING_EUC);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrNativeToUtf16Alloc(char16_t **result, int *outLen, const char *src, int srcLen)
try {
    if (nativeIsUtf8())
        return qmoStrUtf8ToUtf16Alloc(result, outLen, src, srcLen);
    // The euro handling is reached through the Multibyte member again, so both forms read the same
    // bytes as U+20AC.
    return qmoStrMultibyteToUtf16Alloc(result, outLen, src, srcLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrNativeToUtf16AllocLow(char16_t **result, int *outLen, const char *src, int srcLen)
try {
    return qmoStrNativeToUtf16Alloc(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrNativeToUtf32AllocLow(unsigned **result, int *outLen, const char *src, int srcLen)
try {
    if (nativeIsUtf8())
        return qmoStrUtf8ToUtf32Alloc(result, outLen, src, srcLen);
    return qmoStrMultibyteToUtf32Alloc(result, outLen, src, srcLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrNativeToUtf8Alloc(char **result, int *outLen, const char *src, int srcLen)
try {
    if (nativeIsUtf8())
        return qmoScanUtf8CopyAlloc(result, outLen, src, srcLen);
    return qmoStrMultibyteToUtf8Alloc(result, outLen, src, srcLen, 0);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrNativeToUtf8AllocLow(char **result, int *outLen, const char *src, int srcLen)
try {
    return qmoStrNativeToUtf8Alloc(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrEucToUtf16Alloc(char16_t **result, int *outLen, const char *src, int srcLen)
try {
    return qmoStrMultibyteToUtf16Alloc(result, outLen, src, srcLen, ENCODING_EUC);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrEucToUtf8Alloc(char **result, int *outLen, const char *src, int srcLen)
try {
    // Like the buffer form, this does not look at the OS code page, so legacy bytes are not
    // mistaken for UTF-8 on a UTF-8 system.
    return qmoStrMultibyteToUtf8Alloc(result, outLen, src, srcLen, ENCODING_EUC);
}
QMO_C_CATCH(qmoStatusConv)

/* ---- F ---- */

QmoErrorT qmoStrUtf16ToWide(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen,
                            unsigned short substitute, int *substituted)
try {
    // Wide text involves no encoding and no code page test, so the route is the same on every
    // system. The substitute is one 16-bit unit, not a mode: -1 passed here becomes 0xFFFF and
    // still means the escape, but -2 becomes 0xFFFE, an ordinary unit, and not the in-band mark.
    // As 0 and 0xFFFF have meanings of their own, neither can serve as the substitute unit.
    return qmoScanUtf16ToWide(dst, dstSize, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToWideLow(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen,
                               unsigned short substitute, int *substituted)
try {
    return qmoStrUtf16ToWide(dst, dstSize, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToWideLow(char16_t *dst, int dstSize, int *outLen, const unsigned *src, int srcLen,
                               unsigned short substitute, int *substituted)
try {
    // Called directly because UTF-32 to Wide has no plain name to forward to. The flag needs no
    // clearing here, as the scanner receives the pointer itself.
    return qmoScanUtf32ToWide(dst, dstSize, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen,
                           unsigned short substitute, int *substituted)
try {
    return qmoScanUtf8ToWide(dst, dstSize, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToWideLow(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen,
                              unsigned short substitute, int *substituted)
try {
    return qmoStrUtf8ToWide(dst, dstSize, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToWideAlloc(char16_t **result, int *outLen, const char16_t *src, int srcLen,
                                 unsigned short substitute, int *substituted)
try {
    // Takes the same substitute values as the buffer form and passes them on unchecked, so 0x003F
    // asks for a question mark in either form.
    return qmoScanUtf16ToWideAlloc(result, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf16ToWideAllocLow(char16_t **result, int *outLen, const char16_t *src, int srcLen,
                                    unsigned short substitute, int *substituted)
try {
    return qmoStrUtf16ToWideAlloc(result, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf32ToWideAllocLow(char16_t **result, int *outLen, const unsigned *src, int srcLen,
                                    unsigned short substitute, int *substituted)
try {
    return qmoScanUtf32ToWideAlloc(result, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen, unsigned short substitute,
                                int *substituted)
try {
    return qmoScanUtf8ToWideAlloc(result, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrUtf8ToWideAllocLow(char16_t **result, int *outLen, const char *src, int srcLen,
                                   unsigned short substitute, int *substituted)
try {
    return qmoStrUtf8ToWideAlloc(result, outLen, src, srcLen, substitute, substituted);
}
QMO_C_CATCH(qmoStatusConv)

/* ---- G ---- */

QmoErrorT qmoStrWideToUtf16(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
try {
    // Wide and UTF-16 share the type char16_t, and this parameter list equals the first five of
    // qmoStrUtf16ToWide. The compiler cannot tell the two kinds of text apart, so the caller has
    // to pick the direction by name.
    return qmoScanWideToUtf16(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToUtf16Low(char16_t *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
try {
    return qmoStrWideToUtf16(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToUtf32Low(unsigned *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
try {
    // The only name for this conversion, so it calls the scanner itself. The output units are 32
    // bits wide, and dstSize counts those units, not bytes.
    return qmoScanWideToUtf32(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToUtf8(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
try {
    return qmoScanWideToUtf8(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToUtf8Low(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
try {
    return qmoStrWideToUtf8(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToUtf16Alloc(char16_t **result, int *outLen, const char16_t *src, int srcLen)
try {
    // Allocates a new string even though source and result have the same unit type; the source is
    // never handed back in its place.
    return qmoScanWideToUtf16Alloc(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToUtf16AllocLow(char16_t **result, int *outLen, const char16_t *src, int srcLen)
try {
    return qmoStrWideToUtf16Alloc(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToUtf32AllocLow(unsigned **result, int *outLen, const char16_t *src, int srcLen)
try {
    return qmoScanWideToUtf32Alloc(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToUtf8Alloc(char **result, int *outLen, const char16_t *src, int srcLen)
try {
    // Wide to UTF-8 does not depend on the OS code page, so unlike the native members there is a
    // single route and no branch to keep in step with the buffer form.
    return qmoScanWideToUtf8Alloc(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToUtf8AllocLow(char **result, int *outLen, const char16_t *src, int srcLen)
try {
    return qmoStrWideToUtf8Alloc(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)

} // extern "C"
