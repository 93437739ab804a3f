/*
** The converter cache, the error behaviours and the ICU status mapping.
**
** Invariants:
**   - A row's slot (qmoEncodingInfo::converter) is read or written only while
**     converterCacheMutex is held. Without that mutex (no set-up yet) no slot
**     is touched at all: every take opens a converter and every give closes it.
**   - ICU converters are opened and closed outside the lock, except where a
**     round-trip set is made for the first time.
**   - A converter that goes back to the cache is reset and carries no context
**     pointer: non-stateful encodings get fromUStop/toUStop without context,
**     stateful ones ICU's own substituting defaults, which is how a newly
**     opened converter of either kind starts.
**   - The behaviours act on UCNV_UNASSIGNED, UCNV_ILLEGAL and UCNV_IRREGULAR
**     only; ICU's reset, close and clone calls pass through untouched.
*/
#include "basictk/i18n/qmoconvcache.h"

#include <atomic>

#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/i18n/qmoicudir.h"
#include "basictk/i18n/qmoicuown.h"
#include "basictk/i18n/qmosubstesc.h"
#include "basictk/rtlcore/qmothrmutex.h"

/* ---- status mapping ---- */

static_assert(U_ZERO_ERROR == 0 && U_ILLEGAL_ARGUMENT_ERROR == 1 && U_MISSING_RESOURCE_ERROR == 2 &&
                  U_INVALID_FORMAT_ERROR == 3 && U_FILE_ACCESS_ERROR == 4 && U_MESSAGE_PARSE_ERROR == 6 &&
                  U_MEMORY_ALLOCATION_ERROR == 7 && U_INDEX_OUTOFBOUNDS_ERROR == 8 && U_PARSE_ERROR == 9 &&
                  U_INVALID_CHAR_FOUND == 10 && U_TRUNCATED_CHAR_FOUND == 11 && U_ILLEGAL_CHAR_FOUND == 12 &&
                  U_INVALID_TABLE_FORMAT == 13 && U_INVALID_TABLE_FILE == 14 && U_BUFFER_OVERFLOW_ERROR == 15 &&
                  U_UNSUPPORTED_ERROR == 16 && U_ILLEGAL_ESCAPE_SEQUENCE == 18 && U_UNSUPPORTED_ESCAPE_SEQUENCE == 19 &&
                  U_NO_SPACE_AVAILABLE == 20 && U_NO_WRITE_PERMISSION == 30,
              "the status table is written against ICU's numbering");

// ICU's warnings are negative, for example U_STRING_NOT_TERMINATED_WARNING, so this test turns
// them into E_OK along with U_ZERO_ERROR. A caller that cares about a warning must look at the ICU
// status itself.
QmoErrorT qmoConvStatus(UErrorCode status)
{
    if (status <= U_ZERO_ERROR)
        return E_OK;
    switch (status) {
    case U_ILLEGAL_ARGUMENT_ERROR: return E_INVALID_ARG;
    case U_MISSING_RESOURCE_ERROR:
    case U_FILE_ACCESS_ERROR:
    case U_INVALID_TABLE_FILE: return E_NOT_FOUND;
    case U_INVALID_FORMAT_ERROR:
    case U_INVALID_TABLE_FORMAT: return E_INVALID_FORMAT;
    case U_MESSAGE_PARSE_ERROR:
    case U_PARSE_ERROR: return E_PARSE_ERROR;
    case U_MEMORY_ALLOCATION_ERROR: return E_NO_MEMORY;
    case U_INDEX_OUTOFBOUNDS_ERROR: return E_OUT_OF_RANGE;
    // Unmappable, truncated and malformed input, and bad escape sequences, share one result, so
    // callers cannot tell them apart from the QmoErrorT.
    case U_INVALID_CHAR_FOUND:
    case U_TRUNCATED_CHAR_FOUND:
    case U_ILLEGAL_CHAR_FOUND:
    case U_ILLEGAL_ESCAPE_SEQUENCE:
    case U_UNSUPPORTED_ESCAPE_SEQUENCE: return E_INVALID_CHAR_SEQUENCE;
    case U_BUFFER_OVERFLOW_ERROR:
    case U_NO_SPACE_AVAILABLE: return E_BUFFER_OVERFLOW;
    case U_UNSUPPORTED_ERROR: return E_UNSUPPORTED;
    case U_NO_WRITE_PERMISSION: return E_ACCESS_DENIED;
    // Codes without a row of their own end here, for example U_INTERNAL_PROGRAM_ERROR (5), which
    // the assertion above leaves out as well.
    default: return E_ERROR;
    }
}

/* ---- the behaviours ---- */

namespace {

// False for ICU's reset, close and clone notifications. A behaviour that treated those as bad
// input would write output or raise the flag when nothing was converted.
bool actsOn(UConverterCallbackReason reason)
{
    return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
}

// Zero stands for "no euro byte", which is also the answer when the encoding has no row. ctx must
// not be null.
unsigned char euroByteOf(const qmoFromUCtx *ctx)
{
    const qmoEncodingInfo *row = qmoEncodingRow(ctx->encoding);
    return row ? row->euroByte : 0;
}

// The flag is raised here but not lowered, so one flag can gather the result of a whole
// conversion; whoever owns it sets it to 0 beforehand. A null flag means nobody asks.
void markSubstituted(int *flag)
{
    if (flag)
        *flag = 1;
}

/* A callback's output meets the ASCII-control undo of the conversion call
** (qmoicudir.h) on the converters that trade them; written through these,
** it comes out as given. */
void writeBytes(UConverterFromUnicodeArgs *args, const char *bytes, int32_t n, UErrorCode *err)
{
    char out[8];
    // The counts that qmoFromUCtxInit sets (0, 1 or 3) fit the buffer. A longer run would go out
    // without the trade.
    if (n <= 0 || n > (int32_t)sizeof out || !qmoIcuTradesAsciiControls(args->converter)) {
        ucnv_cbFromUWriteBytes(args, bytes, n, 0, err);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        out[i] = qmoIcuAsciiControlToWrite(bytes[i]);
    ucnv_cbFromUWriteBytes(args, out, n, 0, err);
}

void writeUnits(UConverterToUnicodeArgs *args, const UChar *units, int32_t n, UErrorCode *err)
{
    UChar out[32];
    // The limit of 32 covers both kinds of caller: toUWiden passes at most 32 units, the
    // substituting behaviours at most 4.
    if (n <= 0 || n > 32 || !qmoIcuTradesAsciiControls(args->converter)) {
        ucnv_cbToUWriteUChars(args, units, n, 0, err);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        out[i] = qmoIcuAsciiControlToWrite(units[i]);
    ucnv_cbToUWriteUChars(args, out, n, 0, err);
}

/* Clears the error and writes the euro byte when cp is U+20AC and the
** context's encoding has one; false when it does not apply. */
bool writeEuro(const qmoFromUCtx *ctx, UConverterFromUnicodeArgs *args, UChar32 cp, UErrorCode *err)
{
    // Both tests come before *err is cleared, so a false return leaves ICU's error standing.
    // fromUStop relies on this to stop the conversion.
    if (cp != 0x20AC)
        return false;
    unsigned char euro = euroByteOf(ctx);
    if (!euro)
        return false;
    *err = U_ZERO_ERROR;
    char b = static_cast<char>(euro);
    ucnv_cbFromUWriteBytes(args, &b, 1, 0, err);
    return true;
}

void substitute(const qmoFromUCtx *ctx, UConverterFromUnicodeArgs *args, UChar32 cp, UErrorCode *err)
{
    *err = U_ZERO_ERROR;
    // With no context the error is already cleared and nothing is written, so the character is
    // dropped. The euro is tried before the flag is raised because a euro byte is a real
    // conversion and does not count as a substitution.
    if (!ctx || writeEuro(ctx, args, cp, err))
        return;
    markSubstituted(ctx->substituted);
    // A count of 0 drops the character too, but with the flag raised above.
    if (ctx->substCount > 0)
        writeBytes(args, reinterpret_cast<const char *>(ctx->subst), ctx->substCount, err);
}

void toUSubstitute(const void *context, UConverterToUnicodeArgs *args, const char *, int32_t,
                   UConverterCallbackReason reason, UErrorCode *err)
{
    if (!actsOn(reason))
        return;
    auto *ctx = static_cast<const qmoToUCtx *>(context);
    *err = U_ZERO_ERROR;
    // Without a context the bad bytes are skipped and the conversion goes on, since the error has
    // been cleared.
    if (!ctx)
        return;
    if (ctx->unitCount > 0)
        writeUnits(args, ctx->units, ctx->unitCount > 4 ? 4 : ctx->unitCount, err);
    markSubstituted(ctx->substituted);
}

/* The Shift-JIS route of the EUC-JP behaviours: the EUC bytes' JIS row and
** cell, re-encoded as Shift-JIS and read by a windows-932 converter with its
** fallback mappings. True when the units were written. */
bool eucJpViaShiftJis(UConverterToUnicodeArgs *args, const char *bytes, int32_t length, UConverterCallbackReason reason,
                      UErrorCode *err)
{
    // Illegal and irregular sequences have no usable row and cell, so they are left to the calling
    // behaviour, as are single bytes.
    if (reason != UCNV_UNASSIGNED || length < 2)
        return false;
    int code = qmoEucBytesToLegacyCode(reinterpret_cast<const unsigned char *>(bytes), length);
    // This catches both -1, a length that does not suit the lead byte, and the codes made from one
    // byte or from 0x8E plus a byte. What remains has a length of 2 or 3.
    if (code <= 0xFF)
        return false;
    // Clearing both high bits leaves the row and the cell. For EUC B0 A1 the code is 0xB0A1, which
    // becomes 0x3021, so r is 0x30 and c is 0x21.
    code &= 0x7F7F;
    int r = code >> 8, c = code & 0xFF;
    char sjis[2];
    // Two rows share one Shift-JIS lead byte: row 0x30 gives 0x18 + 0x70 = 0x88. Row 0x5E gives
    // 0x9F and row 0x5F jumps to 0xE0, since 0xA0 to 0xDF are not lead bytes.
    sjis[0] = static_cast<char>(((r + 1) >> 1) + (r < 0x5F ? 0x70 : 0xB0));
    // An even row takes the upper half of the trail bytes: cell 0x21 gives 0x9F, so B0 A1 becomes
    // 88 9F. An odd row takes the lower half and has to skip 0x7F: cell 0x5F gives 0x7E and cell
    // 0x60 gives 0x80.
    sjis[1] = static_cast<char>(c + ((r & 1) == 0 ? 0x7E : (c > 0x5F ? 0x20 : 0x1F)));

    // A status of its own keeps *err as ICU set it until the units are ready, so that after a
    // false return the caller's own behaviour still finds the original error. The owner closes the
    // converter on each return path.
    UErrorCode st = U_ZERO_ERROR;
    qmoConverterOwner cp932(ucnv_open("windows-932", &st));
    if (U_FAILURE(st))
        return false;
    // ICU's default would put a substitution character in place of an unmapped pair and report
    // success. With toUStop the call fails instead and the function returns false.
    ucnv_setToUCallBack(cp932.get(), toUStop, nullptr, nullptr, nullptr, &st);
    ucnv_setFallback(cp932.get(), true);
    UChar units[3];
    // The capacity is length, which is 2 or 3 at this point, so it stays within units. The offsets
    // of the outer conversion are not affected by this inner one.
    int32_t n = U_SUCCESS(st) ? ucnv_toUChars(cp932.get(), units, length, sjis, 2, &st) : 0;
    if (U_FAILURE(st) || n <= 0 || n > length)
        return false;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, units, n, 0, err);
    return true;
}

} // namespace

// Stopping means leaving *err alone: ICU ends the conversion when a callback returns with the
// error still set. The euro is the one character rescued here, and that needs a context, so a
// converter fresh from the cache stops on it too.
void fromUStop(const void *context, UConverterFromUnicodeArgs *args, const UChar *, int32_t, UChar32 cp,
               UConverterCallbackReason reason, UErrorCode *err)
{
    auto *ctx = static_cast<const qmoFromUCtx *>(context);
    if (reason != UCNV_UNASSIGNED || !ctx)
        return;
    if (!writeEuro(ctx, args, cp, err))
        markSubstituted(ctx->substituted);
}

// Illegal and irregular input, such as an unpaired surrogate, keeps its error and stops the
// conversion; fromUSubstitute is the variant that replaces it as well.
void fromUSubstituteUnassigned(const void *context, UConverterFromUnicodeArgs *args, const UChar *, int32_t, UChar32 cp,
                               UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason == UCNV_UNASSIGNED)
        substitute(static_cast<const qmoFromUCtx *>(context), args, cp, err);
}

void fromUSubstitute(const void *context, UConverterFromUnicodeArgs *args, const UChar *, int32_t, UChar32 cp,
                     UConverterCallbackReason reason, UErrorCode *err)
{
    if (actsOn(reason))
        substitute(static_cast<const qmoFromUCtx *>(context), args, cp, err);
}

// Works without a context too: the escape is still written, but there is neither a euro byte nor a
// flag. Input that is not merely unassigned keeps its error and stops.
void fromUEscape(const void *context, UConverterFromUnicodeArgs *args, const UChar *units, int32_t length, UChar32 cp,
                 UConverterCallbackReason reason, UErrorCode *err)
{
    if (reason != UCNV_UNASSIGNED)
        return;
    auto *ctx = static_cast<const qmoFromUCtx *>(context);
    *err = U_ZERO_ERROR;
    if (ctx) {
        if (writeEuro(ctx, args, cp, err))
            return;
        markSubstituted(ctx->substituted);
    }
    // ICU hands one code point: one unit or a surrogate pair.
    if (length < 1 || length > 2)
        return;
    // Sized for the longer case, a surrogate pair; qmoSubstEscWrite returns the length really
    // used.
    char esc[QMO_SUBSTESC_PAIR_LEN];
    int n = qmoSubstEscWrite(esc, units, length);
    ucnv_cbFromUWriteBytes(args, esc, n, 0, err);
}

// *err is left untouched, so ICU stops at the bad sequence, and the flag tells the caller that it
// did. The output and the bytes are not needed for that.
void toUStop(const void *context, UConverterToUnicodeArgs *, const char *, int32_t, UConverterCallbackReason reason,
             UErrorCode *)
{
    if (actsOn(reason) && context)
        markSubstituted(static_cast<const qmoToUCtx *>(context)->substituted);
}

// Does the same as toUSubstitute except that the flag is not raised, so the caller gets no sign
// that input was replaced. A null context or a count of 0 drops the bytes.
void toUSubstituteQuietly(const void *context, UConverterToUnicodeArgs *args, const char *, int32_t,
                          UConverterCallbackReason reason, UErrorCode *err)
{
    if (!actsOn(reason))
        return;
    auto *ctx = static_cast<const qmoToUCtx *>(context);
    *err = U_ZERO_ERROR;
    if (ctx && ctx->unitCount > 0)
        writeUnits(args, ctx->units, ctx->unitCount > 4 ? 4 : ctx->unitCount, err);
}

// Turns each bad byte into the unit of the same value, so 0xE9 comes out as U+00E9. Nothing is
// dropped, and the raised flag shows that the result is not a true conversion.
void toUWiden(const void *context, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
              UConverterCallbackReason reason, UErrorCode *err)
{
    if (!actsOn(reason))
        return;
    *err = U_ZERO_ERROR;
    // ICU's invalid-sequence buffer holds at most 32 bytes.
    UChar units[32];
    int32_t n = length < 32 ? length : 32;
    // The cast to unsigned char matters where char is signed: without it 0xE9 would widen to
    // 0xFFE9.
    for (int32_t i = 0; i < n; ++i)
        units[i] = static_cast<unsigned char>(bytes[i]);
    if (n > 0)
        writeUnits(args, units, n, err);
    if (context)
        markSubstituted(static_cast<const qmoToUCtx *>(context)->substituted);
}

// When the Shift-JIS route succeeds, the error is cleared and the flag is not raised, so the
// character counts as converted. Otherwise the error is untouched and toUStop ends the conversion.
void toUStopEucJp(const void *context, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
                  UConverterCallbackReason reason, UErrorCode *err)
{
    if (!eucJpViaShiftJis(args, bytes, length, reason, err))
        toUStop(context, args, bytes, length, reason, err);
}

void toUWidenEucJp(const void *context, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
                   UConverterCallbackReason reason, UErrorCode *err)
{
    if (!eucJpViaShiftJis(args, bytes, length, reason, err))
        toUWiden(context, args, bytes, length, reason, err);
}

namespace {

void toUSubstituteEucJp(const void *context, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
                        UConverterCallbackReason reason, UErrorCode *err)
{
    if (!eucJpViaShiftJis(args, bytes, length, reason, err))
        toUSubstitute(context, args, bytes, length, reason, err);
}

} // namespace

// Packs one EUC character into an int whose layout shows its length: 41 gives 0x41, 8E B1 gives
// 0xB1, B0 A1 gives 0xB0A1 and 8F B0 A1 gives 0xB021, with the high bit of the low byte clear. A
// length that does not suit the lead byte gives -1.
int qmoEucBytesToLegacyCode(const unsigned char *b, int length)
{
    if (length < 1)
        return -1;
    if (b[0] == 0x8E)
        return length == 2 ? (b[1] | 0x80) : -1;
    if (b[0] == 0x8F)
        return length == 3 ? (0x8000 | (b[1] << 8) | (b[2] & 0x7F)) : -1;
    if (length == 1)
        return b[0];
    return length == 2 ? (0x8080 | (b[0] << 8) | b[1]) : -1;
}

// 0 stops, -1 writes escapes, and other values, -2 among them, substitute the bytes held in ctx.
// ICU keeps the ctx pointer, so ctx must live until the callback is replaced or the converter is
// given back.
void qmoConvSetFromUChoice(UConverter *cnv, int choice, qmoFromUCtx *ctx, UErrorCode *status)
{
    UConverterFromUCallback fn = choice == 0 ? fromUStop : choice == -1 ? fromUEscape : fromUSubstituteUnassigned;
    ucnv_setFromUCallBack(cnv, fn, ctx, nullptr, nullptr, status);
}

// Must be given the same choice as qmoConvSetFromUChoice, because the callback installed there
// reads what is stored here. For the stopping and escaping choices the count is 0, as neither uses
// the bytes.
void qmoFromUCtxInit(qmoFromUCtx *ctx, int choice, int *substituted, EncodingT encoding)
{
    ctx->subst[0] = ctx->subst[1] = ctx->subst[2] = ctx->subst[3] = 0;
    // This choice writes three bytes, opened by 0x01 and closed by 0x02 like an in-band escape.
    if (choice == -2) {
        ctx->subst[0] = 0x01;
        ctx->subst[1] = 0x6F;
        ctx->subst[2] = 0x02;
        ctx->substCount = 3;
    } else if (choice == 0 || choice == -1) {
        ctx->substCount = 0;
    } else {
        // Just the low byte of the choice is used: 0x3F gives the single byte 3F, and so does
        // 0x13F.
        ctx->subst[0] = static_cast<unsigned char>(choice & 0xFF);
        ctx->substCount = 1;
    }
    ctx->substituted = substituted;
    // Resolved once here, so that euroByteOf can go straight to the row for each unmapped
    // character.
    ctx->encoding = qmoEncodingResolve(encoding);
}

/* ---- the cache ---- */

namespace {

// Null until the set-up has made the mutex; callers take that as "no cache" and not as an error.
qmoThrMutex *cacheMutex() { return qmoI18n().converterCacheMutex; }

/* The resolved row, or null (with an argument error) when it names no converter. */
qmoEncodingInfo *rowOf(EncodingT *encoding, UErrorCode *status)
{
    *encoding = qmoEncodingResolve(*encoding);
    // The resolved value has gone back through the pointer, so the caller's later give reaches the
    // same row as its take.
    qmoEncodingInfo *row = qmoEncodingRow(*encoding);
    if (!row || !row->converterName) {
        *status = U_ILLEGAL_ARGUMENT_ERROR;
        return nullptr;
    }
    return row;
}

/* The slot, seen atomically: slotLooksEmpty peeks at it outside the lock. */
std::atomic_ref<UConverter *> slotOf(qmoEncodingInfo *row) { return std::atomic_ref<UConverter *>(row->converter); }

/* Empties the slot (under the lock held by the caller). */
UConverter *takeSlot(qmoEncodingInfo *row) { return slotOf(row).exchange(nullptr, std::memory_order_relaxed); }

// The caller owns the result. *status is overwritten in each case, and an ICU warning from the
// opening is passed on with a valid converter.
UConverter *openNew(const qmoEncodingInfo *row, UErrorCode *status)
{
    UErrorCode st = U_ZERO_ERROR;
    qmoConverterOwner cnv(ucnv_open(row->converterName, &st));
    // Stateful encodings keep ICU's substituting callbacks, and clean must restore exactly the
    // same choice.
    if (U_SUCCESS(st) && !row->stateful) {
        ucnv_setFromUCallBack(cnv.get(), fromUStop, nullptr, nullptr, nullptr, &st);
        ucnv_setToUCallBack(cnv.get(), toUStop, nullptr, nullptr, nullptr, &st);
    }
    if (U_SUCCESS(st) && (row->fallback || qmoI18n().alwaysFallback))
        ucnv_setFallback(cnv.get(), true);
    *status = st;
    return U_SUCCESS(st) ? cnv.release() : nullptr;
}

/* Puts the converter back into the state a newly opened one has. */
void clean(const qmoEncodingInfo *row, UConverter *cnv)
{
    // Callbacks and conversion state are restored, the fallback setting is not. Code that borrows
    // a converter must leave that as openNew made it, or the next borrower inherits the change.
    UErrorCode st = U_ZERO_ERROR;
    if (row->stateful) {
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &st);
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &st);
    } else {
        ucnv_setFromUCallBack(cnv, fromUStop, nullptr, nullptr, nullptr, &st);
        ucnv_setToUCallBack(cnv, toUStop, nullptr, nullptr, nullptr, &st);
    }
    // The reset comes last because ICU reports it to the installed callbacks; by now these no
    // longer hold the borrower's context, which may already be gone.
    ucnv_reset(cnv);
}

// The answer is a hint that may be out of date at once, so qmoConvCacheGive looks again under the
// lock.
bool slotLooksEmpty(qmoEncodingInfo *row) { return slotOf(row).load(std::memory_order_relaxed) == nullptr; }

// A null choice stops and -1 widens. With another value the replacement comes from the units in
// ctx, not from the number itself. The EUC-JP variants try the Shift-JIS route first and then do
// the same.
void setToUChoice(UConverter *cnv, EncodingT encoding, const int *choice, qmoToUCtx *ctx, UErrorCode *status)
{
    bool eucJp = qmoEncodingIsEucJp(encoding);
    UConverterToUCallback fn;
    if (!choice)
        fn = eucJp ? toUStopEucJp : toUStop;
    else if (*choice == -1)
        fn = eucJp ? toUWidenEucJp : toUWiden;
    else
        fn = eucJp ? toUSubstituteEucJp : toUSubstitute;
    ucnv_setToUCallBack(cnv, fn, ctx, nullptr, nullptr, status);
}

/* Take, then install(cnv, encoding, &st) on a non-stateful encoding; the
** converter goes back when that fails. */
template <class Install> UConverter *takeWith(EncodingT encoding, UErrorCode *status, Install install)
{
    UErrorCode local = U_ZERO_ERROR;
    if (!status)
        status = &local;
    encoding = qmoEncodingResolve(encoding);
    UConverter *cnv = qmoConvCacheTake(encoding, status);
    // A stateful converter is returned as it is, with ICU's substitution: the choice and the
    // context have no effect, and the flag is not raised.
    if (!cnv || qmoEncodingRow(encoding)->stateful)
        return cnv;
    // ICU functions do nothing when they are handed a failed status, so install starts from a
    // clean one, and *status keeps a warning from the opening.
    UErrorCode st = U_ZERO_ERROR;
    install(cnv, encoding, &st);
    if (U_FAILURE(st)) {
        // The give puts the standard callbacks back, so a half-installed context does not reach
        // the next borrower.
        qmoConvCacheGive(encoding, cnv);
        *status = st;
        return nullptr;
    }
    return cnv;
}

/* Take a pair, then install(source converter, target converter, target
** encoding, whether the target is non-stateful, &st); both go back when
** that fails. */
template <class Install>
bool takePairWith(EncodingT src, UConverter **csrc, EncodingT dst, UConverter **cdst, UErrorCode *status,
                  Install install)
{
    UErrorCode local = U_ZERO_ERROR;
    if (!status)
        status = &local;
    src = qmoEncodingResolve(src);
    dst = qmoEncodingResolve(dst);
    if (!qmoConvCacheTakePair(src, csrc, dst, cdst, status))
        return false;
    UErrorCode st = U_ZERO_ERROR;
    // The source converter is adjusted whether or not it is stateful, while the flag lets install
    // leave a stateful target with ICU's own callbacks.
    install(*csrc, *cdst, dst, !qmoEncodingRow(dst)->stateful, &st);
    if (U_FAILURE(st)) {
        qmoConvCacheGive2(src, *csrc, dst, *cdst);
        *csrc = *cdst = nullptr;
        *status = st;
        return false;
    }
    return true;
}

} // namespace

// The caller has the converter to itself until it hands it back with qmoConvCacheGive. A slot
// holds one converter, so a second take before that opens another.
UConverter *qmoConvCacheTake(EncodingT encoding, UErrorCode *status)
{
    UErrorCode local = U_ZERO_ERROR;
    if (!status)
        status = &local;
    *status = U_ZERO_ERROR;
    qmoEncodingInfo *row = rowOf(&encoding, status);
    if (!row)
        return nullptr;
    if (qmoThrMutex *m = cacheMutex()) {
        UConverter *cnv;
        {
            // The inner scope releases the lock before openNew, because opening may have to load a
            // table and would hold up other threads.
            qmoThrMutex::ScopeGuard guard(*m);
            cnv = takeSlot(row);
        }
        // No cleaning is needed here, since a converter is put into its original state before it
        // enters a slot.
        if (cnv)
            return cnv;
    }
    return openNew(row, status);
}

// Takes ownership: the caller must not use cnv afterwards, as it may be closed or already lent to
// another thread. Null is accepted, which lets the failure paths hand over a pair that is half
// filled.
void qmoConvCacheGive(EncodingT encoding, UConverter *cnv)
{
    if (!cnv)
        return;
    encoding = qmoEncodingResolve(encoding);
    qmoEncodingInfo *row = qmoEncodingRow(encoding);
    qmoThrMutex *m = cacheMutex();
    // The peek saves cleaning a converter that would be closed anyway because the slot is taken.
    if (row && m && slotLooksEmpty(row)) {
        clean(row, cnv);
        qmoThrMutex::ScopeGuard guard(*m);
        // Two threads may both have seen an empty slot. The second one finds it filled here and
        // falls through to the close, by which time the guard has released the lock.
        if (!slotOf(row).load(std::memory_order_relaxed)) {
            slotOf(row).store(cnv, std::memory_order_relaxed);
            return;
        }
    }
    ucnv_close(cnv);
}

// When both name the same row and its slot is empty, the first converter is normally kept and the
// second closed.
void qmoConvCacheGive2(EncodingT a, UConverter *ca, EncodingT b, UConverter *cb)
{
    qmoConvCacheGive(a, ca);
    qmoConvCacheGive(b, cb);
}

// ctx is used by the callback during later conversions, so it must stay alive until the converter
// goes back.
UConverter *qmoConvCacheTakeFromU(EncodingT encoding, int choice, qmoFromUCtx *ctx, UErrorCode *status)
{
    return takeWith(encoding, status, [choice, ctx](UConverter *cnv, EncodingT, UErrorCode *st) {
        qmoConvSetFromUChoice(cnv, choice, ctx, st);
    });
}

// *choice is read during this call, whereas ctx stays in use until the converter is given back.
UConverter *qmoConvCacheTakeToU(EncodingT encoding, const int *choice, qmoToUCtx *ctx, UErrorCode *status)
{
    return takeWith(encoding, status, [choice, ctx](UConverter *cnv, EncodingT e, UErrorCode *st) {
        setToUChoice(cnv, e, choice, ctx, st);
    });
}

bool qmoConvCacheTakePair(EncodingT a, UConverter **ca, EncodingT b, UConverter **cb, UErrorCode *status)
{
    UErrorCode local = U_ZERO_ERROR;
    if (!status)
        status = &local;
    *status = U_ZERO_ERROR;
    *ca = *cb = nullptr;
    qmoEncodingInfo *ra = rowOf(&a, status);
    // The second encoding is not looked up once the first has failed, so *status describes the
    // first failure.
    qmoEncodingInfo *rb = ra ? rowOf(&b, status) : nullptr;
    if (!ra || !rb)
        return false;
    UConverter *x = nullptr, *y = nullptr;
    if (qmoThrMutex *m = cacheMutex()) {
        // One lock covers both slots, which saves a second round. Whatever is missing is opened
        // after the guard has gone.
        qmoThrMutex::ScopeGuard guard(*m);
        x = takeSlot(ra);
        y = takeSlot(rb); // the same row gives one converter only
    }
    if (!x)
        x = openNew(ra, status);
    if (x && !y)
        y = openNew(rb, status);
    if (!x || !y) {
        // A converter obtained before the other failed goes back here, and the null one is
        // ignored. *ca and *cb are still null for the caller.
        qmoConvCacheGive2(a, x, b, y);
        return false;
    }
    *ca = x;
    *cb = y;
    return true;
}

bool qmoConvCacheTakeTranscode(EncodingT src, UConverter **csrc, EncodingT dst, UConverter **cdst, int choice,
                               qmoFromUCtx *ctx, UErrorCode *status)
{
    return takePairWith(src, csrc, dst, cdst, status,
                        [choice, ctx](UConverter *s, UConverter *d, EncodingT, bool target, UErrorCode *st) {
                            // Set even for a stateful source, whose default would silently replace
                            // malformed bytes. It has no context, so bad source input shows up as
                            // an ICU error and not through the flag in ctx.
                            ucnv_setToUCallBack(s, toUStop, nullptr, nullptr, nullptr, st);
                            if (target)
                                qmoConvSetFromUChoice(d, choice, ctx, st);
                        });
}

bool qmoConvCacheTakeTranscodeToU(EncodingT src, UConverter **csrc, EncodingT dst, UConverter **cdst, const int *choice,
                                  qmoToUCtx *ctx, UErrorCode *status)
{
    return takePairWith(src, csrc, dst, cdst, status,
                        [choice, ctx](UConverter *s, UConverter *d, EncodingT e, bool target, UErrorCode *st) {
                            // The opposite direction: the from-Unicode side of the first converter
                            // stops at an unmappable character, and the to-Unicode side of the
                            // second follows the choice.
                            ucnv_setFromUCallBack(s, fromUStop, nullptr, nullptr, nullptr, st);
                            if (target)
                                setToUChoice(d, e, choice, ctx, st);
                        });
}

// The set belongs to the row and stays there, so callers must not close or change it. Null means
// that the encoding has no converter or that the set could not be made; a failure is not stored,
// so the next call tries again.
const USet *qmoConvCacheRoundTripSet(EncodingT encoding)
{
    UErrorCode st = U_ZERO_ERROR;
    qmoEncodingInfo *row = rowOf(&encoding, &st);
    if (!row)
        return nullptr;
    std::atomic_ref<USet *> kept(row->roundTripSet);
    // The usual path needs no lock: the acquire pairs with the release in the exchange below, so a
    // set seen here is seen complete.
    if (USet *set = kept.load(std::memory_order_acquire))
        return set;

    // Under the lock when there is one, so that the set is made once; the
    // store below is atomic for the case without it.
    qmoThrMutex *m = cacheMutex();
    // Take and give lock this same mutex again further down, so it has to be one that a thread can
    // lock twice.
    if (m)
        m->Lock();
    // Another thread may have made the set while this one waited for the lock.
    USet *set = kept.load(std::memory_order_acquire);
    if (!set) {
        UConverter *cnv = qmoConvCacheTake(encoding, &st);
        if (cnv) {
            qmoUSetOwner made(uset_openEmpty());
            ucnv_getUnicodeSet(cnv, made.get(), UCNV_ROUNDTRIP_SET, &st);
            qmoConvCacheGive(encoding, cnv);
            /* Kept when it was made and no other thread kept one first. */
            USet *expected = nullptr;
            // If another thread was first, the exchange puts its set into expected and made frees
            // ours. If ICU failed, the exchange is not tried, expected stays null and so does the
            // result.
            if (U_SUCCESS(st) && kept.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
                set = made.release();
            else
                set = expected;
        }
    }
    if (m)
        m->Unlock();
    return set;
}
