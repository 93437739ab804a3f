/*
** Transient conversion buffers and the number parsers of the toolkit
** strings. See qmostrconv.h.
*/
#include "basictk/rtlcore/stringsrc/qmostrconv.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

#define QMO_CONV_COUNT_LIMIT 16777216u

/* The two conversion buffers differ only in direction; Conv is the
** runtime converter (target, source, limit) -> units or (size_t)-1. */
namespace {

template <class Src, class Dst, size_t (*Conv)(Dst *, const Src *, size_t)> struct ConvBuf {
    /* Converts into the inline area; returns the length. A result that did
    ** not fit with its terminator is counted now, converted on demand (data
    ** null); an unconvertible one is the empty text, failed set. */
    static int Start(const Src *source, Dst *inl, Dst *&data, int &failed)
    {
        size_t n = Conv(inl, source, QMO_CONV_INLINE);
        if (n == QMO_CONV_INLINE) {
            n = Conv(nullptr, source, QMO_CONV_COUNT_LIMIT);
            data = nullptr;
        }
        if (n == (size_t)-1) {
            data = inl;
            inl[0] = 0;
            failed = 1;
            return 0;
        }
        return (int)n;
    }

    static void Free(Dst *data, const Dst *inl)
    {
        if (data && data != inl)
            qmoFree(data);
    }

    static const Dst *Data(Dst *&data, const Src *source, int length)
    {
        if (!data) {
            data = (Dst *)qmoAlloc(sizeof(Dst) * ((size_t)length + 1));
            Conv(data, source, (size_t)length + 1);
            data[length] = 0;
        }
        return data;
    }

    static void CopyTo(const Dst *data, const Src *source, int length, Dst *target)
    {
        if (data) {
            memcpy(target, data, sizeof(Dst) * ((size_t)length + 1));
        } else {
            Conv(target, source, (size_t)length + 1);
            target[length] = 0;
        }
    }
};

using ToMbs = ConvBuf<char16_t, char, qmo_wcstombs>;
using ToWcs = ConvBuf<char, char16_t, qmo_mbstowcs>;

} // namespace

qmoWcsToMbs::qmoWcsToMbs(const char16_t *source) : m_source(source), m_data(m_inline), m_failed(0)
{
    m_length = ToMbs::Start(source, m_inline, m_data, m_failed);
}

qmoWcsToMbs::~qmoWcsToMbs() { ToMbs::Free(m_data, m_inline); }

const char *qmoWcsToMbs::GetData() { return ToMbs::Data(m_data, m_source, m_length); }

void qmoWcsToMbs::CopyTo(char *target) { ToMbs::CopyTo(m_data, m_source, m_length, target); }

qmoMbsToWcs::qmoMbsToWcs(const char *source) : m_source(source), m_data(m_inline), m_failed(0)
{
    m_length = ToWcs::Start(source, m_inline, m_data, m_failed);
}

qmoMbsToWcs::~qmoMbsToWcs() { ToWcs::Free(m_data, m_inline); }

const char16_t *qmoMbsToWcs::GetData() { return ToWcs::Data(m_data, m_source, m_length); }

void qmoMbsToWcs::CopyTo(char16_t *target) { ToWcs::CopyTo(m_data, m_source, m_length, target); }

qmoPrintfBuffer::qmoPrintfBuffer(const char *format, va_list args) { Format(format, args); }
qmoPrintfBuffer::qmoPrintfBuffer(int value) { FormatL("%d", value); }
qmoPrintfBuffer::qmoPrintfBuffer(double value) { FormatL("%e", value); }

qmoPrintfBuffer::~qmoPrintfBuffer()
{
    if (m_data != m_inline)
        qmoStrFree(m_data);
}

void qmoPrintfBuffer::FormatL(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Format(format, args);
    va_end(args);
}

void qmoPrintfBuffer::Format(const char *format, va_list args)
{
    m_data = m_inline;
    m_failed = 0;
    va_list again;
    va_copy(again, args);
    int n = qmo_vsnprintf(m_inline, sizeof m_inline, format, args);
    if (n >= (int)sizeof m_inline) {
        /* Longer than the inline area: a second pass into a block that fits. */
        char *block = (char *)qmoStrAlloc((size_t)n + 1);
        if (block && qmo_vsnprintf(block, (size_t)n + 1, format, again) == n) {
            m_data = block;
        } else {
            if (block)
                qmoStrFree(block);
            n = -1;
        }
    }
    va_end(again);
    if (n < 0) {
        m_data = m_inline;
        m_inline[0] = 0;
        m_length = 0;
        m_failed = 1;
        return;
    }
    m_length = n;
}

void qmoPrintfBuffer::CopyTo(char *target) const { memcpy(target, m_data, (size_t)m_length + 1); }

bool qmoStrToDouble(const char *text, double *value)
try {
    int saved = errno;
    errno = 0;
    char *end;
    double v = strtod(text, &end);
    bool ok = errno == 0 && end != text;
    errno = saved;
    if (ok)
        *value = v;
    return ok;
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoStrToInt(const char *text, int *value)
try {
    int saved = errno;
    errno = 0;
    char *end;
    long v = strtol(text, &end, 10);
    /* The Windows long is 32 bits: a value outside it is a range error
    ** there, whatever the native long holds. */
    bool ok = errno == 0 && end != text && v >= INT32_MIN && v <= INT32_MAX;
    errno = saved;
    if (ok)
        *value = (int)v;
    return ok;
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoWcsToDouble(const char16_t *text, double *value)
try {
    qmoWcsToMbs conv(text);
    return qmoStrToDouble(conv.GetData(), value);
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoWcsToInt(const char16_t *text, int *value)
try {
    qmoWcsToMbs conv(text);
    return qmoStrToInt(conv.GetData(), value);
}
QMO_C_CATCH(qmoCrtZeroConv)
