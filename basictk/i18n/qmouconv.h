/*
** Streaming converters between the encodings of the encoding table and
** UTF-16 (the pivot), for text that arrives and leaves in chunks.
**
** A qmoUConverter holds one ICU converter taken from the converter cache and
** gives it back when destroyed. Converting bytes to UTF-16 (ToPivot) it
** copies ASCII itself, carries in-band escapes through, decodes substitution
** escapes, reads the encoding's euro bytes as U+20AC and hands everything
** else to ICU in runs; converting UTF-16 to bytes (FromPivot) it does the
** same without euro bytes and substitution escapes, which are the work of the
** from-Unicode behaviours. The UTF encodings (1 to 5) and the stateful ones
** go to ICU whole.
**
** Invariants:
**   - Splitting a stream into chunks gives the same output as one call: what
**     a call cannot decide yet (a possible escape cut by the chunk end, a
**     character cut inside ICU) is held back and counted as consumed; a run
**     that ICU has not taken when the target fills stays in the caller's
**     source and goes to ICU first, unscanned, on the next call.
**   - Output that does not fit is never dropped: escape units wait in the
**     object, ICU keeps its own overflow; every call either writes, consumes
**     or reports 68 with nothing consumed.
**   - Nothing is written past a target limit or past the object's buffers.
**   - A converter object is used by one thread at a time.
*/
#pragma once

#include <cstdint>

#include "basictk/i18n/qmoconvcache.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

/* Held-back state of one direction. */
template <class S, class D, int HeldCap, int OutCap> struct qmoUConvSide {
    S held[HeldCap]; /* source units not decided yet (a possible escape, or units to scan again) */
    int heldLen;
    D out[OutCap]; /* escape units that did not fit the target */
    int outRead, outWrite;
    int keptRun;  /* units from the caller's source position that belong to a run ICU has not taken */
    bool icuFull; /* ICU's target was full at the end of the last call: it may hold output */
};

class VYR_EXPORT qmoUConverter {
public:
    /* substitution: 0 stop, -1 substitution escape, -2 the in-band lost-character
    ** mark, any other value a substitution byte (its low byte). */
    qmoUConverter(EncodingT encoding, unsigned int substitution);
    virtual ~qmoUConverter();
    /* A new object for the same encoding and substitution in its initial
    ** state; null when it cannot be made. */
    virtual qmoUConverter *Clone() const;

    qmoUConverter(const qmoUConverter &) = delete;
    qmoUConverter &operator=(const qmoUConverter &) = delete;

    bool IsBogus() const { return m_cnv == nullptr; }

    void Reset();
    void ResetToPivot();
    void ResetFromPivot();
    int CountPendingToPivot() const;
    int CountPendingFromPivot() const;

    /* Bytes to UTF-16, advancing both pointers. stop (non-zero) ends the call
    ** after that byte has been converted; it applies to the scanned encodings
    ** (not 1 to 5 nor the stateful ones, which ICU converts whole). */
    QmoErrorT ToPivot(char16_t **target, const char16_t *targetLimit, const char **source, const char *sourceLimit,
                      char stop, bool flush);
    /* As ToPivot, writing for each unit the index of the source byte it came
    ** from (counted from this call's source; -1 for bytes held back by an
    ** earlier call). Escape units get the index of the escape's first byte. */
    QmoErrorT ToPivotWithOffsets(char16_t **target, const char16_t *targetLimit, const char **source,
                                 const char *sourceLimit, int *offsets, char stop, bool flush);
    /* UTF-16 to bytes. */
    QmoErrorT FromPivot(char **target, const char *targetLimit, const char16_t **source, const char16_t *sourceLimit,
                        char16_t stop, bool flush);
    /* Not implemented: E_NOT_IMPLEMENTED. */
    QmoErrorT FromPivotWithOffsets(char **target, const char *targetLimit, const char16_t **source,
                                   const char16_t *sourceLimit, int *offsets, char16_t stop, bool flush);

    /* from's bytes to to's bytes through a pivot. A null source limit means up
    ** to the source's NUL. With flush and terminate a NUL is written after the
    ** output without advancing the target. Transcode's pivot lives in `to`, so
    ** that units which did not fit a full target are converted by the next call. */
    static QmoErrorT Transcode(qmoUConverter *to, char **target, const char *targetLimit, qmoUConverter *from,
                               const char **source, const char *sourceLimit, bool reset, bool flush, bool terminate);
    static QmoErrorT TranscodeEx(qmoUConverter *to, char **target, const char *targetLimit, qmoUConverter *from,
                                 const char **source, const char *sourceLimit, char16_t *pivotStart,
                                 char16_t **pivotSource, char16_t **pivotTarget, const char16_t *pivotLimit, bool reset,
                                 bool flush, bool terminate);

private:
    enum { PIVOT_UNITS = 512 };

    /* The OS code page row when it is UTF-8. */
    bool Utf8Row() const;

    UConverter *m_cnv;
    EncodingT m_encoding;
    unsigned char m_multibyte;
    unsigned int m_subst;
    unsigned char m_euroByte;
    unsigned char m_euroA4; /* 0xA4 for a single-byte encoding, else 0 */
    qmoUConvSide<char, char16_t, 80, 25> m_to;
    qmoToUCtx m_toCtx;
    qmoUConvSide<char16_t, char, 18, 36> m_from;
    qmoFromUCtx m_fromCtx;
    /* Transcode's own pivot, when this object is the target side. */
    char16_t m_pivot[PIVOT_UNITS];
    int m_pivotRead, m_pivotWrite;
};

/* An element of a multibyte-character array: five words, the second a
** string from qmoStrAlloc owned by the element. */
struct qmoMBChar {
    void *word0;
    char *text;
    void *word2;
    void *word3;
    void *word4;
};

VYR_BEGIN_C

VYR_EXPORT QmoErrorT qmoUConv_Create(qmoUConverter **out, EncodingT encoding, unsigned int substitution);
VYR_EXPORT void qmoUConv_Dispose(qmoUConverter **conv);
VYR_EXPORT qmoUConverter *qmoUConv_Clone(const qmoUConverter *conv);
VYR_EXPORT void qmoUConv_Reset(qmoUConverter *conv);
VYR_EXPORT void qmoUConv_ResetToPivot(qmoUConverter *conv);
VYR_EXPORT void qmoUConv_ResetFromPivot(qmoUConverter *conv);
VYR_EXPORT int qmoUConv_CountPendingToPivot(const qmoUConverter *conv);
VYR_EXPORT int qmoUConv_CountPendingFromPivot(const qmoUConverter *conv);
VYR_EXPORT QmoErrorT qmoUConv_ToPivot(qmoUConverter *conv, char16_t **target, const char16_t *targetLimit,
                                      const char **source, const char *sourceLimit, int flush);
VYR_EXPORT QmoErrorT qmoUConv_ToPivotWithOffsets(qmoUConverter *conv, char16_t **target, const char16_t *targetLimit,
                                                 const char **source, const char *sourceLimit, int *offsets, int flush);
VYR_EXPORT QmoErrorT qmoUConv_FromPivot(qmoUConverter *conv, char **target, const char *targetLimit,
                                        const char16_t **source, const char16_t *sourceLimit, int flush);
VYR_EXPORT QmoErrorT qmoUConv_FromPivotWithOffsets(qmoUConverter *conv, char **target, const char *targetLimit,
                                                   const char16_t **source, const char16_t *sourceLimit, int *offsets,
                                                   int flush);
VYR_EXPORT QmoErrorT qmoUConv_Transcode(qmoUConverter *to, char **target, const char *targetLimit, qmoUConverter *from,
                                        const char **source, const char *sourceLimit, int reset, int flush,
                                        int terminate);
VYR_EXPORT QmoErrorT qmoUConv_TranscodeEx(qmoUConverter *to, char **target, const char *targetLimit,
                                          qmoUConverter *from, const char **source, const char *sourceLimit,
                                          char16_t *pivotStart, char16_t **pivotSource, char16_t **pivotTarget,
                                          const char16_t *pivotLimit, int reset, int flush, int terminate);

/* Releases each element's text and then the array (elements of qmoMBChar);
** nothing for a null array or a count below 1. */
VYR_EXPORT void qmoStrFreeMBChars(void *array, int count);

/* The 16-bit legacy code of c in the EUC encoding of language (1 to 18). */
VYR_EXPORT QmoErrorT qmoChrWideUtfTo2ByteLegacyCode(unsigned short *out, char16_t c, int language);

VYR_END_C
