/*
** Streaming converter objects, their flat interface, and the single-character
** legacy code. See qmouconv.h.
**
** One call of a scanned conversion works on the stream V = the units held back
** by earlier calls followed by the caller's source. It walks V once:
**
**   unit                      with a run pending          without
**   ICU holds part of a char  -                           to ICU, one unit at a time
**   euro byte (bytes only)    run to ICU, then again      U+20AC
**   0x01, "=" (bytes only)    run to ICU, then again      examine the escape
**   >= 0x80                   joins the run               starts a run
**   other (< 0x80)            joins the run               written directly
**
** An escape under examination is valid (its units are written), no escape
** (its first unit is written as ordinary text and the scan goes on after it)
** or incomplete at the end of V (held back, unless the call flushes, when it is
** no escape). Runs go to ICU without flush except at the end of V. Because a
** chunk boundary and a run boundary are handled alike (ICU holding part of a
** character always gets the next units first), a split stream gives the same
** output as the whole.
*/
#include "basictk/i18n/qmouconv.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <unicode/utf16.h>

#include "basictk/i18n/qmoicudir.h"
#include "basictk/i18n/qmosubstesc.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmoinbandesc.h"

namespace {

enum {
    STREAM_INBAND_BODY = 16, /* one escape character fewer than elsewhere */
    SUBST_MAX_GROUPS = 24,   /* "=%%%", 24 groups and "%=" fill the 80-byte buffer */
    SUBST_WINDOW = 80,
    INBAND_WINDOW = 2 * QMO_INBAND_MAX_BODY + 2, /* enough for two-byte UTF-8 escape characters */
};

enum ExamKind { EXAM_NONE, EXAM_VALID, EXAM_INCOMPLETE };

struct Exam {
    ExamKind kind;
    int length;         /* source units of a valid escape */
    char16_t units[40]; /* what it writes: UTF-16 units, or byte values */
    int count;
};

/* In-band escape at p[0] == 0x01 over n units; atEnd: p + n is the end of V.
** form: the source's form of escape characters; target: the output's. */
template <class S> Exam examineInband(const S *p, int n, bool atEnd, qmoEscForm form, qmoEscForm target)
{
    Exam ex{};
    qmoInbandSeq seq;
    const S *stop = nullptr;
    if (const S *end = qmoInbandScan(p, p + n, form, &seq, &stop, STREAM_INBAND_BODY)) {
        ex.kind = EXAM_VALID;
        ex.length = static_cast<int>(end - p);
        for (int i = 0; i < seq.count; ++i) {
            unsigned units[2];
            int k = qmoInbandCharUnits(seq.chars[i], target, units);
            for (int j = 0; j < k; ++j)
                ex.units[ex.count++] = static_cast<char16_t>(units[j]);
        }
    } else if (stop == p + n && atEnd) {
        ex.kind = EXAM_INCOMPLETE;
    }
    return ex;
}

/* Substitution escape at p[0] == '=' over n units: "%%%", complete groups,
** "%=". A unit below U+0080 is never written by the escape writer and makes
** the sequence ordinary text, so that decoding cannot introduce controls,
** separators or NULs. Surrogates out of pairs become U+FFFD. */
Exam examineSubst(const char *p, int n, bool atEnd)
{
    Exam ex{};
    auto runsOut = [&] {
        if (atEnd)
            ex.kind = EXAM_INCOMPLETE;
        return ex;
    };
    for (int i = 1; i < 4; ++i) {
        if (i >= n)
            return runsOut();
        if (p[i] != '%')
            return ex;
    }
    char16_t raw[SUBST_MAX_GROUPS];
    int groups = 0, i = 4;
    for (;;) {
        if (i >= n)
            return runsOut();
        if (p[i] == '%') {
            if (i + 1 >= n)
                return runsOut();
            if (p[i + 1] != '=')
                return ex;
            ex.length = i + 2;
            break;
        }
        if (groups == SUBST_MAX_GROUPS)
            return ex;
        for (int j = 0; j < 3; ++j) {
            if (i + j >= n)
                return runsOut();
            int idx = qmoSubstEscIndex(static_cast<unsigned char>(p[i + j]));
            if (idx < 0 || (j > 0 && idx > 31))
                return ex;
        }
        char16_t unit;
        qmoSubstEscGroup(static_cast<unsigned char>(p[i]), static_cast<unsigned char>(p[i + 1]),
                         static_cast<unsigned char>(p[i + 2]), &unit);
        if (unit < 0x80)
            return ex;
        raw[groups++] = unit;
        i += 3;
    }
    int k = 0;
    for (int g = 0; g < groups; ++g) {
        char16_t u = raw[g];
        if (U16_IS_LEAD(u) && g + 1 < groups && U16_IS_TRAIL(raw[g + 1])) {
            ex.units[k++] = u;
            ex.units[k++] = raw[++g];
        } else {
            ex.units[k++] = U16_IS_SURROGATE(u) ? 0xFFFD : u;
        }
    }
    ex.kind = EXAM_VALID;
    ex.count = k;
    return ex;
}

/* Bytes to UTF-16. */
struct ToDir : qmoIcuToU {
    typedef qmoUConvSide<char, char16_t, 80, 25> Side;
    static constexpr bool kEscapes = true;

    EncodingT encoding;
    unsigned char euro1, euro2;
    qmoEscForm form; /* of the source's escape characters: UTF-8 for a UTF-8 OS code page */
    static constexpr qmoEscForm target = QMO_ESC_UTF16;

    static unsigned Val(char c) { return static_cast<unsigned char>(c); }
    bool IsEuro(unsigned u) const { return (euro1 && u == euro1) || (euro2 && u == euro2); }
    /* The toolkit's view of a few characters that ICU's tables read otherwise. */
    void Fixup(char16_t *a, char16_t *b) const
    {
        if (encoding == ENCODING_GB2312) {
            for (; a < b; ++a)
                if (*a == 0x2015)
                    *a = 0x2014;
        } else if (qmoEncodingIsEucJp(encoding)) {
            for (; a < b; ++a) {
                switch (*a) {
                case 0x00A6: *a = 0xFFE4; break;
                case 0x2014: *a = 0x2015; break;
                case 0x2016: *a = 0x2225; break;
                case 0x2212: *a = 0xFF0D; break;
                case 0x301C: *a = 0xFF5E; break;
                default: break;
                }
            }
        }
    }
};

/* UTF-16 to bytes: no euro units and no substitution escapes. */
struct FromDir : qmoIcuFromU {
    typedef qmoUConvSide<char16_t, char, 18, 36> Side;
    static constexpr bool kEscapes = false;
    static constexpr qmoEscForm form = QMO_ESC_UTF16;

    qmoEscForm target; /* UTF-8 (escape characters from 0x80 take two bytes) or bytes */

    static unsigned Val(char16_t c) { return c; }
    bool IsEuro(unsigned) const { return false; }
    void Fixup(char *, char *) const {}
};

template <class Dir> class Scan {
    typedef typename Dir::S S;
    typedef typename Dir::D D;
    typedef typename Dir::Side Side;
    static constexpr int kHeldCap = sizeof(Side::held) / sizeof(S);
    static constexpr int kOutCap = sizeof(Side::out) / sizeof(D);

public:
    Scan(const Dir &dir, UConverter *cnv, Side &side, D **target, const D *targetLimit, int *offsets)
        : m_dir(dir), m_cnv(cnv), m_side(side), m_target(target), m_targetLimit(targetLimit), m_targetStart(*target),
          m_offsets(offsets)
    {
    }

    QmoErrorT Run(const S **source, const S *sourceLimit, unsigned stop, bool flush)
    {
        // Escape units an earlier call could not write come first.
        while (m_side.outRead < m_side.outWrite) {
            if (!Put(-1, m_side.out[m_side.outRead]))
                return E_BUFFER_OVERFLOW;
            ++m_side.outRead;
        }
        m_side.outRead = m_side.outWrite = 0;

        m_heldLen = m_side.heldLen;
        std::copy(m_side.held, m_side.held + m_heldLen, m_held);
        m_side.heldLen = 0;
        m_src = *source;
        m_srcLen = static_cast<int>(sourceLimit - *source);
        m_len = m_heldLen + m_srcLen;
        m_icuHolds = Dir::Pending(m_cnv) > 0;

        // A run that ICU did not take goes to it first, unscanned; so does an
        // empty source when ICU may still hold output.
        int kept = std::min(m_side.keptRun, m_len);
        m_side.keptRun = 0;
        if (kept > 0 || m_side.icuFull) {
            if (!Icu(0, kept, flush && kept == m_len))
                return Finish(source);
            m_pos = kept;
        }

        int run = -1;
        while (m_pos < m_len) {
            unsigned u = Dir::Val(At(m_pos));
            if (run < 0 && m_icuHolds) {
                if (!Icu(m_pos, m_pos + 1, flush && m_pos + 1 == m_len))
                    return Finish(source);
                ++m_pos;
                if (Stops(u, stop))
                    return Finish(source);
                continue;
            }
            bool euro = m_dir.IsEuro(u);
            bool special = euro || u == 0x01 || (Dir::kEscapes && u == '=');
            if (special && run >= 0) {
                if (!Icu(run, m_pos, false))
                    return Finish(source);
                run = -1;
                continue; // ICU may now hold part of a character
            }
            if (euro) {
                if (!PutUnit(0x20AC, SourceIndex(m_pos)))
                    return Full(source);
                ++m_pos;
                if (Stops(u, stop))
                    return Finish(source);
                continue;
            }
            if (special) {
                Exam ex = Examine(u);
                if (ex.kind == EXAM_VALID) {
                    int at = SourceIndex(m_pos);
                    m_pos += ex.length;
                    for (int i = 0; i < ex.count; ++i) {
                        if (!PutUnit(ex.units[i], at)) {
                            for (int j = i; j < ex.count && m_side.outWrite < kOutCap; ++j)
                                m_side.out[m_side.outWrite++] = static_cast<D>(ex.units[j]);
                            return Full(source);
                        }
                    }
                    continue;
                }
                if (ex.kind == EXAM_INCOMPLETE && !flush && m_len - m_pos <= kHeldCap) {
                    m_holdFrom = m_pos;
                    m_pos = m_len;
                    break;
                }
                // No escape: ordinary text that starts nothing.
                if (!PutUnit(u, SourceIndex(m_pos)))
                    return Full(source);
                ++m_pos;
                if (Stops(u, stop))
                    return Finish(source);
                continue;
            }
            if (u >= 0x80 || run >= 0) {
                if (run < 0)
                    run = m_pos;
                ++m_pos;
                if (Stops(u, stop)) {
                    Icu(run, m_pos, flush && m_pos == m_len);
                    return Finish(source);
                }
                continue;
            }
            if (!PutUnit(u, SourceIndex(m_pos)))
                return Full(source);
            ++m_pos;
            if (Stops(u, stop))
                return Finish(source);
        }
        if (run >= 0)
            Icu(run, m_len, flush);
        else if (flush)
            Icu(m_len, m_len, true);
        return Finish(source);
    }

private:
    static bool Stops(unsigned u, unsigned stop) { return stop != 0 && u == stop; }

    S At(int i) const { return i < m_heldLen ? m_held[i] : m_src[i - m_heldLen]; }
    int SourceIndex(int i) const { return i < m_heldLen ? -1 : i - m_heldLen; }

    bool Put(int offset, D unit)
    {
        if (*m_target >= m_targetLimit)
            return false;
        if (m_offsets)
            m_offsets[*m_target - m_targetStart] = offset;
        *(*m_target)++ = unit;
        return true;
    }
    bool PutUnit(unsigned unit, int offset) { return Put(offset, static_cast<D>(unit)); }

    Exam Examine(unsigned u) const
    {
        int window = std::min(m_len - m_pos, u == 0x01 ? INBAND_WINDOW : static_cast<int>(SUBST_WINDOW));
        S tmp[SUBST_WINDOW];
        for (int i = 0; i < window; ++i)
            tmp[i] = At(m_pos + i);
        bool atEnd = m_pos + window == m_len;
        if (u == 0x01)
            return examineInband(tmp, window, atEnd, m_dir.form, m_dir.target);
        if constexpr (Dir::kEscapes)
            return examineSubst(tmp, window, atEnd);
        return Exam{};
    }

    /* Hands V[a, b) to ICU (one call per stretch of held and caller units).
    ** False when ICU stopped: target full or an error; the scan then ends
    ** at the first unit not taken and the rest of the run is kept. */
    bool Icu(int a, int b, bool flush)
    {
        int i = a;
        do {
            bool inHeld = i < m_heldLen;
            int segEnd = inHeld ? std::min(b, m_heldLen) : b;
            const S *seg = inHeld ? m_held + i : m_src + (i - m_heldLen);
            const S *s = seg;
            D *t0 = *m_target;
            int32_t *off = m_offsets ? m_offsets + (t0 - m_targetStart) : nullptr;
            UErrorCode e = U_ZERO_ERROR;
            Dir::Convert(m_cnv, m_target, m_targetLimit, &s, seg + (segEnd - i), off, flush && segEnd == b, &e);
            m_dir.Fixup(t0, *m_target);
            if (off) {
                // ICU may name units outside the segment (a character cut at
                // its start, a callback's own offsets): those have no place.
                int base = inHeld ? -1 : i - m_heldLen, segLen = segEnd - i;
                for (int32_t *o = off, *oe = off + (*m_target - t0); o < oe; ++o)
                    *o = (*o < 0 || *o >= segLen || base < 0) ? -1 : *o + base;
            }
            m_side.icuFull = e == U_BUFFER_OVERFLOW_ERROR;
            m_icuStatus = e;
            i += static_cast<int>(s - seg);
            if (U_FAILURE(e)) {
                m_pos = i;
                m_kept = b - i;
                return false;
            }
            i = segEnd;
        } while (i < b);
        m_icuHolds = Dir::Pending(m_cnv) > 0;
        return true;
    }

    QmoErrorT Full(const S **source)
    {
        m_full = true;
        return Finish(source);
    }

    QmoErrorT Finish(const S **source)
    {
        int consumed;
        if (m_holdFrom >= 0) {
            int n = m_len - m_holdFrom;
            for (int i = 0; i < n; ++i)
                m_side.held[i] = At(m_holdFrom + i);
            m_side.heldLen = n;
            consumed = m_srcLen;
        } else if (m_pos < m_heldLen) {
            // Held units not reached yet stay held; the caller's source is untouched.
            std::copy(m_held + m_pos, m_held + m_heldLen, m_side.held);
            m_side.heldLen = m_heldLen - m_pos;
            consumed = 0;
        } else {
            consumed = m_pos - m_heldLen;
        }
        m_side.keptRun = m_kept;
        *source += consumed;
        return m_full ? E_BUFFER_OVERFLOW : qmoConvStatus(m_icuStatus);
    }

    const Dir &m_dir;
    UConverter *m_cnv;
    Side &m_side;
    D **m_target;
    const D *m_targetLimit;
    D *m_targetStart;
    int32_t *m_offsets;
    S m_held[kHeldCap];
    int m_heldLen = 0;
    const S *m_src = nullptr;
    int m_srcLen = 0, m_len = 0;
    int m_pos = 0, m_kept = 0, m_holdFrom = -1;
    bool m_full = false, m_icuHolds = false;
    UErrorCode m_icuStatus = U_ZERO_ERROR;
};

template <class P, class L> bool badRange(P **p, L *limit)
{
    return !p || (!*p && limit) || (*p && (!limit || limit < *p));
}

/* ICU converts the whole chunk: the UTF encodings and the stateful ones. */
bool direct(EncodingT encoding) { return qmoEncodingIsUnicode(encoding) || qmoEncodingRow(encoding)->stateful; }

/* The start of a conversion call in either direction: E_NOT_INITIALIZED
** without a converter, E_INVALID_ARG for a bad range, the whole chunk to
** ICU for an encoding it converts whole. True when the call goes on with
** the scan; else *rc is its result. */
template <class Dir>
bool scanned(UConverter *cnv, EncodingT encoding, typename Dir::D **target, const typename Dir::D *targetLimit,
             const typename Dir::S **source, const typename Dir::S *sourceLimit, int *offsets, bool flush,
             QmoErrorT *rc)
{
    if (!cnv) {
        *rc = E_NOT_INITIALIZED;
        return false;
    }
    if (badRange(target, targetLimit) || badRange(source, sourceLimit)) {
        *rc = E_INVALID_ARG;
        return false;
    }
    if (!direct(encoding))
        return true;
    UErrorCode e = U_ZERO_ERROR;
    typename Dir::D *t0 = *target;
    const typename Dir::S *s0 = *source;
    Dir::Convert(cnv, target, targetLimit, source, sourceLimit, offsets, flush, &e);
    if (offsets) {
        // Offsets ICU reports outside this call's source (a character cut
        // across calls) name nothing the caller passed.
        int32_t n = static_cast<int32_t>(sourceLimit - s0);
        for (int *o = offsets, *oe = offsets + (*target - t0); o < oe; ++o)
            if (*o < 0 || *o >= n)
                *o = -1;
    }
    *rc = qmoConvStatus(e);
    return false;
}

QmoErrorT transcode(qmoUConverter *to, char **target, const char *targetLimit, qmoUConverter *from, const char **source,
                    const char *sourceLimit, char16_t *pivotStart, char16_t **pivotSource, char16_t **pivotTarget,
                    const char16_t *pivotLimit, bool reset, bool flush, bool terminate)
{
    if (!to || !from || !source || !*source || !pivotStart || !pivotSource || !pivotTarget || !pivotLimit ||
        badRange(target, targetLimit))
        return E_INVALID_ARG;
    if (!sourceLimit)
        sourceLimit = *source + strlen(*source);
    QmoErrorT status = E_OK, toStatus = E_OK;
    for (bool first = true;; first = false) {
        if (first && reset) {
            from->ResetToPivot();
            to->ResetFromPivot();
            *pivotSource = *pivotTarget = pivotStart;
        } else {
            bool fl = flush && *source == sourceLimit && toStatus != E_BUFFER_OVERFLOW;
            const char16_t *ps = *pivotSource;
            status = to->FromPivot(target, targetLimit, &ps, *pivotTarget, 0, fl);
            *pivotSource = const_cast<char16_t *>(ps);
            if (status != E_OK)
                break;
            *pivotSource = *pivotTarget = pivotStart;
        }
        char16_t *before = *pivotTarget;
        status = toStatus = from->ToPivot(pivotTarget, pivotLimit, source, sourceLimit, 0, flush);
        if ((status != E_OK && status != E_BUFFER_OVERFLOW) || *pivotTarget == before)
            break;
    }
    if (status == E_OK && flush && terminate) {
        if (*target >= targetLimit)
            return E_BUFFER_OVERFLOW;
        **target = 0;
    }
    return status;
}

const unsigned char fffdBytes[4][4] = {{0xFD, 0xFF}, {0xFF, 0xFD}, {0xFD, 0xFF, 0x00, 0x00}, {0x00, 0x00, 0xFF, 0xFD}};

} // namespace

/* ---- qmoUConverter ---- */

qmoUConverter::qmoUConverter(EncodingT encoding, unsigned int substitution)
    : m_cnv(nullptr), m_encoding(qmoEncodingResolve(encoding)), m_multibyte(0), m_subst(substitution), m_euroByte(0),
      m_euroA4(0), m_to{}, m_toCtx{}, m_from{}, m_fromCtx{}, m_pivot{}, m_pivotRead(0), m_pivotWrite(0)
{
    const qmoEncodingInfo *row = qmoEncodingRow(m_encoding);
    if (!row || !row->converterName)
        return;
    m_multibyte = row->multibyte;
    m_euroByte = row->euroByte;
    m_euroA4 = row->multibyte ? 0 : 0xA4;

    UErrorCode st = U_ZERO_ERROR;
    UConverter *cnv = qmoConvCacheTake(m_encoding, &st);
    if (!cnv)
        return;

    int s = static_cast<int>(substitution);
    qmoFromUCtxInit(&m_fromCtx, s, nullptr, m_encoding);
    UConverterToUCallback toFn = toUWiden;
    UConverterFromUCallback fromFn;
    if (m_encoding == ENCODING_UTF8) {
        // UTF-8 meets only ill-formed UTF-16 here. The choices that name no
        // byte keep their meaning: 0 stops, -1 writes U+FFFD as the other
        // UTF encodings do (a substitution escape has nothing to escape).
        fromFn = s == 0 ? fromUStop : fromUSubstitute;
        if (s == -1) {
            const unsigned char fffd[3] = {0xEF, 0xBF, 0xBD};
            memcpy(m_fromCtx.subst, fffd, 3);
            m_fromCtx.substCount = 3;
        }
    } else if (qmoEncodingIsUnicode(m_encoding)) {
        toFn = toUSubstituteQuietly;
        m_toCtx.units[0] = 0xFFFD;
        m_toCtx.unitCount = 1;
        fromFn = fromUSubstitute;
        memcpy(m_fromCtx.subst, fffdBytes[m_encoding - ENCODING_UTF16LE], 4);
        m_fromCtx.substCount = m_encoding <= ENCODING_UTF16BE ? 2 : 4;
    } else {
        toFn = qmoEncodingIsEucJp(m_encoding) ? toUWidenEucJp : toUWiden;
        fromFn = s == 0 ? fromUStop : s == -1 ? fromUEscape : fromUSubstitute;
    }
    ucnv_setToUCallBack(cnv, toFn, &m_toCtx, nullptr, nullptr, &st);
    ucnv_setFromUCallBack(cnv, fromFn, &m_fromCtx, nullptr, nullptr, &st);
    if (U_FAILURE(st)) {
        qmoConvCacheGive(m_encoding, cnv);
        return;
    }
    m_cnv = cnv;
}

qmoUConverter::~qmoUConverter()
{
    if (m_cnv) {
        ucnv_reset(m_cnv);
        // The cache takes the behaviours off before it keeps the converter.
        qmoConvCacheGive(m_encoding, m_cnv);
    }
}

qmoUConverter *qmoUConverter::Clone() const
{
    qmoUConverter *copy = new (std::nothrow) qmoUConverter(m_encoding, m_subst);
    if (copy && copy->IsBogus()) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

bool qmoUConverter::Utf8Row() const
{
    const qmoEncodingInfo *row = qmoEncodingRow(m_encoding);
    return row->isUnicode && row->multibyte;
}

void qmoUConverter::Reset()
{
    ResetToPivot();
    ResetFromPivot();
}

void qmoUConverter::ResetToPivot()
{
    m_to = {};
    if (m_cnv)
        ucnv_resetToUnicode(m_cnv);
}

void qmoUConverter::ResetFromPivot()
{
    m_from = {};
    m_pivotRead = m_pivotWrite = 0;
    if (m_cnv)
        ucnv_resetFromUnicode(m_cnv);
}

/* What the object holds back, else what ICU holds. */
int qmoUConverter::CountPendingToPivot() const
{
    int held = m_to.heldLen;
    return held > 0 ? held : m_cnv ? qmoIcuToU::Pending(m_cnv) : 0;
}

int qmoUConverter::CountPendingFromPivot() const
{
    int held = m_from.heldLen + (m_pivotWrite - m_pivotRead);
    return held > 0 ? held : m_cnv ? qmoIcuFromU::Pending(m_cnv) : 0;
}

QmoErrorT qmoUConverter::ToPivot(char16_t **target, const char16_t *targetLimit, const char **source,
                                 const char *sourceLimit, char stop, bool flush)
{
    return ToPivotWithOffsets(target, targetLimit, source, sourceLimit, nullptr, stop, flush);
}

QmoErrorT qmoUConverter::ToPivotWithOffsets(char16_t **target, const char16_t *targetLimit, const char **source,
                                            const char *sourceLimit, int *offsets, char stop, bool flush)
{
    QmoErrorT rc;
    if (!scanned<ToDir>(m_cnv, m_encoding, target, targetLimit, source, sourceLimit, offsets, flush, &rc))
        return rc;
    // A UTF-8 OS code page has its own escape characters and no euro byte.
    bool utf8 = Utf8Row();
    unsigned char none = 0;
    ToDir dir{{}, m_encoding, utf8 ? none : m_euroByte, utf8 ? none : m_euroA4, utf8 ? QMO_ESC_UTF8 : QMO_ESC_BYTE};
    return Scan<ToDir>(dir, m_cnv, m_to, target, targetLimit, offsets)
        .Run(source, sourceLimit, static_cast<unsigned char>(stop), flush);
}

QmoErrorT qmoUConverter::FromPivot(char **target, const char *targetLimit, const char16_t **source,
                                   const char16_t *sourceLimit, char16_t stop, bool flush)
{
    QmoErrorT rc;
    if (!scanned<FromDir>(m_cnv, m_encoding, target, targetLimit, source, sourceLimit, nullptr, flush, &rc))
        return rc;
    FromDir dir{{}, Utf8Row() ? QMO_ESC_UTF8 : QMO_ESC_BYTE};
    return Scan<FromDir>(dir, m_cnv, m_from, target, targetLimit, nullptr).Run(source, sourceLimit, stop, flush);
}

QmoErrorT qmoUConverter::FromPivotWithOffsets(char **, const char *, const char16_t **, const char16_t *, int *,
                                              char16_t, bool)
{
    return E_NOT_IMPLEMENTED;
}

QmoErrorT qmoUConverter::Transcode(qmoUConverter *to, char **target, const char *targetLimit, qmoUConverter *from,
                                   const char **source, const char *sourceLimit, bool reset, bool flush, bool terminate)
{
    if (!to)
        return E_INVALID_ARG;
    char16_t *ps = to->m_pivot + to->m_pivotRead, *pt = to->m_pivot + to->m_pivotWrite;
    QmoErrorT st = transcode(to, target, targetLimit, from, source, sourceLimit, to->m_pivot, &ps, &pt,
                             to->m_pivot + PIVOT_UNITS, reset, flush, terminate);
    to->m_pivotRead = static_cast<int>(ps - to->m_pivot);
    to->m_pivotWrite = static_cast<int>(pt - to->m_pivot);
    return st;
}

QmoErrorT qmoUConverter::TranscodeEx(qmoUConverter *to, char **target, const char *targetLimit, qmoUConverter *from,
                                     const char **source, const char *sourceLimit, char16_t *pivotStart,
                                     char16_t **pivotSource, char16_t **pivotTarget, const char16_t *pivotLimit,
                                     bool reset, bool flush, bool terminate)
{
    return transcode(to, target, targetLimit, from, source, sourceLimit, pivotStart, pivotSource, pivotTarget,
                     pivotLimit, reset, flush, terminate);
}

/* ---- flat interface ---- */

QmoErrorT qmoUConv_Create(qmoUConverter **out, EncodingT encoding, unsigned int substitution)
try {
    if (!out)
        return E_INVALID_ARG;
    *out = new (std::nothrow) qmoUConverter(encoding, substitution);
    if (!*out)
        return E_NO_MEMORY;
    if ((*out)->IsBogus()) {
        delete *out;
        *out = nullptr;
        return E_CHARCONV_INIT_ERROR;
    }
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

void qmoUConv_Dispose(qmoUConverter **conv)
try {
    if (conv && *conv) {
        delete *conv;
        *conv = nullptr;
    }
}
QMO_C_CATCH_VOID(qmoCrtConv)

qmoUConverter *qmoUConv_Clone(const qmoUConverter *conv)
try {
    return conv ? conv->Clone() : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

void qmoUConv_Reset(qmoUConverter *conv)
try {
    if (conv)
        conv->Reset();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoUConv_ResetToPivot(qmoUConverter *conv)
try {
    if (conv)
        conv->ResetToPivot();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoUConv_ResetFromPivot(qmoUConverter *conv)
try {
    if (conv)
        conv->ResetFromPivot();
}
QMO_C_CATCH_VOID(qmoCrtConv)

int qmoUConv_CountPendingToPivot(const qmoUConverter *conv)
try {
    return conv ? conv->CountPendingToPivot() : 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmoUConv_CountPendingFromPivot(const qmoUConverter *conv)
try {
    return conv ? conv->CountPendingFromPivot() : 0;
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoUConv_ToPivot(qmoUConverter *conv, char16_t **target, const char16_t *targetLimit, const char **source,
                           const char *sourceLimit, int flush)
try {
    return conv ? conv->ToPivot(target, targetLimit, source, sourceLimit, 0, flush != 0) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoUConv_ToPivotWithOffsets(qmoUConverter *conv, char16_t **target, const char16_t *targetLimit,
                                      const char **source, const char *sourceLimit, int *offsets, int flush)
try {
    return conv ? conv->ToPivotWithOffsets(target, targetLimit, source, sourceLimit, offsets, 0, flush != 0)
                : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoUConv_FromPivot(qmoUConverter *conv, char **target, const char *targetLimit, const char16_t **source,
                             const char16_t *sourceLimit, int flush)
try {
    return conv ? conv->FromPivot(target, targetLimit, source, sourceLimit, 0, flush != 0) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoUConv_FromPivotWithOffsets(qmoUConverter *conv, char **target, const char *targetLimit,
                                        const char16_t **source, const char16_t *sourceLimit, int *offsets, int flush)
try {
    return conv ? conv->FromPivotWithOffsets(target, targetLimit, source, sourceLimit, offsets, 0, flush != 0)
                : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoUConv_Transcode(qmoUConverter *to, char **target, const char *targetLimit, qmoUConverter *from,
                             const char **source, const char *sourceLimit, int reset, int flush, int terminate)
try {
    return qmoUConverter::Transcode(to, target, targetLimit, from, source, sourceLimit, reset != 0, flush != 0,
                                    terminate != 0);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoUConv_TranscodeEx(qmoUConverter *to, char **target, const char *targetLimit, qmoUConverter *from,
                               const char **source, const char *sourceLimit, char16_t *pivotStart,
                               char16_t **pivotSource, char16_t **pivotTarget, const char16_t *pivotLimit, int reset,
                               int flush, int terminate)
try {
    return qmoUConverter::TranscodeEx(to, target, targetLimit, from, source, sourceLimit, pivotStart, pivotSource,
                                      pivotTarget, pivotLimit, reset != 0, flush != 0, terminate != 0);
}
QMO_C_CATCH(qmoStatusConv)

void qmoStrFreeMBChars(void *array, int count)
try {
    if (!array || count <= 0)
        return;
    qmoMBChar *elements = static_cast<qmoMBChar *>(array);
    for (int i = 0; i < count; ++i)
        qmoStrFree(elements[i].text);
    qmoStrFree(array);
}
QMO_C_CATCH_VOID(qmoCrtConv)

QmoErrorT qmoChrWideUtfTo2ByteLegacyCode(unsigned short *out, char16_t c, int language)
try {
    if (!out)
        return E_INVALID_ARG;
    *out = 0;
    // The last row ("slovak") is not accepted.
    if (language < 1 || language > 18)
        return E_UNSUPPORTED;
    EncodingT e = qmoLangEucEncoding(language);
    if (c == 0x20AC) {
        *out = 0x80;
        return E_OK;
    }
    if (e == ENCODING_ISO_8859_1) {
        if (c >= 0x100)
            return E_NOT_FOUND;
        *out = c;
        return E_OK;
    }
    UErrorCode st = U_ZERO_ERROR;
    UConverter *cnv = qmoConvCacheTakeFromU(e, 0, nullptr, &st);
    if (!cnv)
        return qmoConvStatus(st);
    // The reverse of the to-Unicode adjustments.
    if (language == 2) {
        switch (c) {
        case 0x2015: c = 0x2014; break;
        case 0x2225: c = 0x2016; break;
        case 0xFF0D: c = 0x2212; break;
        case 0xFF5E: c = 0x301C; break;
        case 0xFFE4: c = 0x00A6; break;
        default: break;
        }
    } else if (language == 10 && c == 0x2014) {
        c = 0x2015;
    }
    char bytes[8];
    st = U_ZERO_ERROR;
    int n = ucnv_fromUChars(cnv, bytes, sizeof bytes, &c, 1, &st);
    qmoConvCacheGive(e, cnv);
    if (U_FAILURE(st))
        return qmoConvStatus(st);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes);
    int code = -1;
    if (!qmoEncodingRow(e)->multibyte)
        code = n == 1 ? b[0] : -1;
    else if (language == 9)
        code = n == 1 ? b[0] : n == 2 ? (b[0] << 8) | b[1] : -1;
    else
        code = qmoEucBytesToLegacyCode(b, n);
    if (code < 0)
        return E_INTERNAL_ERROR;
    *out = static_cast<unsigned short>(code);
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)
