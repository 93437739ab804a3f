/*
** The converter cache and the error behaviours installed on ICU converters.
**
** Each encoding-table row caches at most one idle ICU converter, guarded by
** the set-up's converterCacheMutex. A converter taken belongs to the taker
** until it is given back; the taker installs the behaviour it needs. Every
** EncodingT is resolved (qmoEncodingResolve) before use. Converters are
** opened and closed outside the lock.
**
** A converter goes back to the cache carrying no context pointer of its
** taker: qmoConvCacheGive reinstalls the plain stop behaviours (no context)
** on non-stateful encodings before it stores it.
*/
#pragma once

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/uset.h>

#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/qmoerr.h"

/* Context of the from-Unicode behaviours (16 bytes on the original layout). */
struct qmoFromUCtx {
    unsigned char subst[4];
    int substCount;
    int *substituted; /* may be null; set to 1 when a behaviour substitutes, escapes or stops */
    int encoding;     /* resolved, for its euroByte */
};

/* Context of the to-Unicode behaviours. */
struct qmoToUCtx {
    char16_t units[4];
    int unitCount;
    int *substituted; /* may be null */
};

/* ICU UErrorCode to QmoErrorT. */
QmoErrorT qmoConvStatus(UErrorCode status);

/* ---- the behaviours (ICU callbacks; context is a qmoFromUCtx / qmoToUCtx or null) ---- */
void fromUStop(const void *context, UConverterFromUnicodeArgs *args, const UChar *units, int32_t length, UChar32 cp,
               UConverterCallbackReason reason, UErrorCode *err);
void fromUSubstituteUnassigned(const void *context, UConverterFromUnicodeArgs *args, const UChar *units, int32_t length,
                               UChar32 cp, UConverterCallbackReason reason, UErrorCode *err);
void fromUSubstitute(const void *context, UConverterFromUnicodeArgs *args, const UChar *units, int32_t length,
                     UChar32 cp, UConverterCallbackReason reason, UErrorCode *err);
void fromUEscape(const void *context, UConverterFromUnicodeArgs *args, const UChar *units, int32_t length, UChar32 cp,
                 UConverterCallbackReason reason, UErrorCode *err);
void toUStop(const void *context, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
             UConverterCallbackReason reason, UErrorCode *err);
void toUSubstituteQuietly(const void *context, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
                          UConverterCallbackReason reason, UErrorCode *err);
void toUWiden(const void *context, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
              UConverterCallbackReason reason, UErrorCode *err);
void toUStopEucJp(const void *context, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
                  UConverterCallbackReason reason, UErrorCode *err);
void toUWidenEucJp(const void *context, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
                   UConverterCallbackReason reason, UErrorCode *err);

/* Installs the from-Unicode behaviour of a substitution choice: 0 fromUStop,
** -1 fromUEscape, any other fromUSubstituteUnassigned. */
void qmoConvSetFromUChoice(UConverter *cnv, int choice, qmoFromUCtx *ctx, UErrorCode *status);

/* The 16-bit legacy code of one EUC character's bytes: 8E xx gives xx | 0x80,
** 8F b1 b2 gives 0x8000 | b1 << 8 | (b2 & 0x7F), one byte itself, two bytes
** 0x8080 | b0 << 8 | b1; -1 for any other shape. */
int qmoEucBytesToLegacyCode(const unsigned char *bytes, int length);

/* Fills a from-Unicode context for a substitution choice (mode): -2 the
** lost-character mark 01 6F 02, 0 and -1 nothing, else the choice's low byte. */
void qmoFromUCtxInit(qmoFromUCtx *ctx, int choice, int *substituted, EncodingT encoding);

/* ---- the cache ---- */

/* A converter for the encoding, or null with *status set. New converters of
** non-stateful encodings get fromUStop/toUStop without context and, when the
** row's fallback byte or alwaysFallback is set, ICU's fallback mappings. */
UConverter *qmoConvCacheTake(EncodingT encoding, UErrorCode *status);
/* Stores the converter in the row's empty slot, else closes it; null ignored. */
void qmoConvCacheGive(EncodingT encoding, UConverter *cnv);
void qmoConvCacheGive2(EncodingT a, UConverter *ca, EncodingT b, UConverter *cb);

/* A converter taken for one scope and given back when the scope ends, on
** every path. */
class qmoConvLease {
public:
    qmoConvLease(EncodingT encoding, UErrorCode *status)
        : m_encoding(encoding), m_cnv(qmoConvCacheTake(encoding, status))
    {
    }
    ~qmoConvLease() { qmoConvCacheGive(m_encoding, m_cnv); }
    qmoConvLease(const qmoConvLease &) = delete;
    qmoConvLease &operator=(const qmoConvLease &) = delete;

    UConverter *get() const { return m_cnv; }
    explicit operator bool() const { return m_cnv != nullptr; }
    /* The converter, no longer given back by the lease. */
    UConverter *release()
    {
        UConverter *c = m_cnv;
        m_cnv = nullptr;
        return c;
    }

private:
    EncodingT m_encoding;
    UConverter *m_cnv;
};

/* Take, then (non-stateful encodings) install the choice's from-Unicode behaviour. */
UConverter *qmoConvCacheTakeFromU(EncodingT encoding, int choice, qmoFromUCtx *ctx, UErrorCode *status);
/* Take, then (non-stateful) toUStop for a null choice, toUWiden for -1, else
** a substituting behaviour writing the context's units; 49/50 the EUC-JP forms. */
UConverter *qmoConvCacheTakeToU(EncodingT encoding, const int *choice, qmoToUCtx *ctx, UErrorCode *status);

/* Both converters or neither; both slots emptied under one lock. */
bool qmoConvCacheTakePair(EncodingT a, UConverter **ca, EncodingT b, UConverter **cb, UErrorCode *status);
/* Pair for transcoding src -> dst: the source gets toUStop without context;
** the target the choice's from-Unicode behaviour unless it is stateful. */
bool qmoConvCacheTakeTranscode(EncodingT src, UConverter **csrc, EncodingT dst, UConverter **cdst, int choice,
                               qmoFromUCtx *ctx, UErrorCode *status);
/* Pair for the other direction: the source gets fromUStop without context,
** the target the to-Unicode choice unless it is stateful. */
bool qmoConvCacheTakeTranscodeToU(EncodingT src, UConverter **csrc, EncodingT dst, UConverter **cdst, const int *choice,
                                  qmoToUCtx *ctx, UErrorCode *status);

/* The row's round-trip set, made on first use and kept with the row; null on an ICU error. */
const USet *qmoConvCacheRoundTripSet(EncodingT encoding);
