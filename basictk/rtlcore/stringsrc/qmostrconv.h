/*
** Transient conversion buffers: stack objects that convert between narrow
** (process multibyte) and wide (UTF-16) text, or format printf output,
** into an inline area and fall back to the heap only for long results.
**
** Invariants: after construction GetData() is valid text (an unconvertible
** source gives the empty text and Failed()); a heap copy, when one was made,
** is freed by the destructor. Formatting is bounded and grows: the result is
** never cut and never overruns the inline area.
*/
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/vyrexport.h"

/* Size of the inline areas of the conversion buffers, in units of the target. */
#define QMO_CONV_INLINE 8192

class VYR_EXPORT qmoWcsToMbs {
public:
    explicit qmoWcsToMbs(const char16_t *source);
    ~qmoWcsToMbs();
    qmoWcsToMbs(const qmoWcsToMbs &) = delete;
    qmoWcsToMbs &operator=(const qmoWcsToMbs &) = delete;

    /* The converted text; a long one is converted into the heap on first use. */
    const char *GetData();
    /* Writes the text and its terminator: GetLength() + 1 bytes. */
    void CopyTo(char *target);
    int GetLength() const { return m_length; }
    bool Failed() const { return m_failed != 0; }

private:
    const char16_t *m_source;
    char *m_data;
    char m_inline[QMO_CONV_INLINE];
    int m_length;
    int m_failed;
};

class VYR_EXPORT qmoMbsToWcs {
public:
    explicit qmoMbsToWcs(const char *source);
    ~qmoMbsToWcs();
    qmoMbsToWcs(const qmoMbsToWcs &) = delete;
    qmoMbsToWcs &operator=(const qmoMbsToWcs &) = delete;

    const char16_t *GetData();
    /* Writes GetLength() + 1 units. */
    void CopyTo(char16_t *target);
    int GetLength() const { return m_length; }
    bool Failed() const { return m_failed != 0; }

private:
    const char *m_source;
    char16_t *m_data;
    char16_t m_inline[QMO_CONV_INLINE];
    int m_length;
    int m_failed;
};

/* printf output: in the inline area when it fits, else in a heap block of
** the exact size (a second, bounded pass). */
class VYR_EXPORT qmoPrintfBuffer {
public:
    qmoPrintfBuffer(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    explicit qmoPrintfBuffer(int value);
    explicit qmoPrintfBuffer(double value);
    ~qmoPrintfBuffer();
    qmoPrintfBuffer(const qmoPrintfBuffer &) = delete;
    qmoPrintfBuffer &operator=(const qmoPrintfBuffer &) = delete;

    const char *GetData() const { return m_data; }
    /* Copies GetLength() + 1 bytes. */
    void CopyTo(char *target) const;
    int GetLength() const { return m_length; }
    bool Failed() const { return m_failed != 0; }

private:
    void Format(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    void FormatL(const char *format, ...) __attribute__((format(printf, 2, 3)));

    char *m_data;
    char m_inline[1024];
    int m_length;
    int m_failed;
};

VYR_BEGIN_C
/* strtod / strtol base 10: false when errno was set or nothing was consumed;
** trailing characters allowed; errno is restored; *value is stored only on
** success. Integers must lie in the 32-bit range (Windows long). */
VYR_EXPORT bool qmoStrToDouble(const char *text, double *value);
VYR_EXPORT bool qmoStrToInt(const char *text, int *value);
VYR_EXPORT bool qmoWcsToDouble(const char16_t *text, double *value);
VYR_EXPORT bool qmoWcsToInt(const char16_t *text, int *value);
VYR_END_C

/* Units before the first NUL, at most n. */
inline unsigned qmoWcsLimitedLen(const char16_t *text, unsigned n)
{
    unsigned i = 0;
    while (i < n && text[i])
        i++;
    return i;
}
