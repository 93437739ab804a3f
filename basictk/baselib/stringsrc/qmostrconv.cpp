/*
** Transient conversion buffers and the number parsers of the toolkit
** strings. See qmostrconv.h.
*/
#include "basictk/baselib/stringsrc/qmostrconv.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

// Converts between wide and multibyte strings, formats numbers and printf text, and parses
// numbers, using small inline buffers where the result fits. The two converters work in their
// constructors when the text is short; for longer text they keep just the length and the source
// pointer, so the source must stay alive and unchanged until GetData or CopyTo has run. A failed
// conversion or format leaves an empty string with m_failed set. The wide parsers convert first
// and then share the narrow ones.
#define QMO_CONV_COUNT_LIMIT 16777216u

qmoWcsToMbs::qmoWcsToMbs(const char16_t *source) : m_source(source), m_data(m_inline), m_failed(0)
{
    size_t n = qmo_wcstombs(m_inline, source, QMO_CONV_INLINE);
    if (n == QMO_CONV_INLINE) {
        /* Did not fit with its terminator: count now, convert on demand. */
        n = qmo_wcstombs(nullptr, source, QMO_CONV_COUNT_LIMIT);
        // Null marks text that is counted but not yet converted; GetData and CopyTo both test for
        // it.
        m_data = nullptr;
    }
    if (n == (size_t)-1) {
        // The failure may come from the counting call, which left m_data null. Pointing back at
        // the inline area keeps GetData from converting the bad source again.
        m_data = m_inline;
        m_inline[0] = 0;
        m_length = 0;
        m_failed = 1;
        return;
    }
    m_length = (int)n;
}

qmoWcsToMbs::~qmoWcsToMbs()
{
    if (m_data && m_data != m_inline)
        qmoFree(m_data);
}

// The first call on long text allocates and converts; later calls return the same block, which the
// destructor frees.
const char *qmoWcsToMbs::GetData()
{
    if (!m_data) {
        m_data = (char *)qmoAlloc((size_t)m_length + 1);
        qmo_wcstombs(m_data, m_source, (size_t)m_length + 1);
        m_data[m_length] = 0;
    }
    return m_data;
}

// The target needs room for m_length + 1 bytes. Text not yet converted goes straight into it, so
// no block is allocated.
void qmoWcsToMbs::CopyTo(char *target)
{
    if (m_data) {
        memcpy(target, m_data, (size_t)m_length + 1);
    } else {
        qmo_wcstombs(target, m_source, (size_t)m_length + 1);
        target[m_length] = 0;
    }
}

qmoMbsToWcs::qmoMbsToWcs(const char *source) : m_source(source), m_data(m_inline), m_failed(0)
{
    size_t n = qmo_mbstowcs(m_inline, source, QMO_CONV_INLINE);
    if (n == QMO_CONV_INLINE) {
        n = qmo_mbstowcs(nullptr, source, QMO_CONV_COUNT_LIMIT);
        m_data = nullptr;
    }
    if (n == (size_t)-1) {
        m_data = m_inline;
        m_inline[0] = 0;
        m_length = 0;
        m_failed = 1;
        return;
    }
    m_length = (int)n;
}

qmoMbsToWcs::~qmoMbsToWcs()
{
    if (m_data && m_data != m_inline)
        qmoFree(m_data);
}

const char16_t *qmoMbsToWcs::GetData()
{
    if (!m_data) {
        // Sizes here are in bytes, two per unit plus two for the terminator: a length of 1000
        // takes 2002.
        m_data = (char16_t *)qmoAlloc(2 * (size_t)m_length + 2);
        qmo_mbstowcs(m_data, m_source, (size_t)m_length + 1);
        m_data[m_length] = 0;
    }
    return m_data;
}

void qmoMbsToWcs::CopyTo(char16_t *target)
{
    if (m_data) {
        memcpy(target, m_data, 2 * (size_t)m_length + 2);
    } else {
        qmo_mbstowcs(target, m_source, (size_t)m_length + 1);
        target[m_length] = 0;
    }
}

qmoPrintfBuffer::qmoPrintfBuffer(const char *format, va_list args) { Format(format, args); }
qmoPrintfBuffer::qmoPrintfBuffer(int value) { FormatL("%d", value); }
qmoPrintfBuffer::qmoPrintfBuffer(double value) { FormatL("%e", value); }

qmoPrintfBuffer::~qmoPrintfBuffer()
{
    // No null test is needed: each constructor runs Format, which leaves m_data at the inline area
    // or at a block.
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
    // The first pass uses up args, so a second pass needs its own copy, taken beforehand.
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
            // Joins a failed allocation or a mismatched second pass to the error path below.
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
{
    int saved = errno;
    errno = 0;
    char *end;
    double v = strtod(text, &end);
    // Requires at least one character consumed but accepts trailing text: "12abc" gives 12. On
    // failure *value keeps its old contents.
    bool ok = errno == 0 && end != text;
    errno = saved;
    if (ok)
        *value = v;
    return ok;
}

bool qmoStrToInt(const char *text, int *value)
{
    int saved = errno;
    errno = 0;
    char *end;
    long v = strtol(text, &end, 10);
    /* The Windows long is 32 bits: a value outside it is a range error
    ** there, whatever the native long holds. */
    bool ok = errno == 0 && end != text && v >= INT32_MIN && v <= INT32_MAX;
    // The caller's errno is put back, whether or not the parse succeeded.
    errno = saved;
    if (ok)
        *value = (int)v;
    return ok;
}

bool qmoWcsToDouble(const char16_t *text, double *value)
{
    // A failed conversion yields an empty string, which the parser rejects because nothing is
    // consumed.
    qmoWcsToMbs conv(text);
    return qmoStrToDouble(conv.GetData(), value);
}

bool qmoWcsToInt(const char16_t *text, int *value)
{
    qmoWcsToMbs conv(text);
    return qmoStrToInt(conv.GetData(), value);
}
