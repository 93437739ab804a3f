/*
** The dual-form string. See qmodualstring.h.
*/
#include "basictk/rtlcore/stringsrc/qmodualstring.h"

#include "basictk/rtlcore/stringsrc/qmostrstream.h" /* <strstream>, whose deprecation it silences */
#include <cstring>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/stringsrc/qmoencoding.h"
#include "basictk/rtlcore/stringsrc/qmostrcore.h"

namespace {

/* The conversion lock; made on first use and kept for the process. */
qmoThrMutex &qmoDualStringLock()
{
    // One lock serves all dual strings, so conversions of unrelated strings wait for each other
    // too. C++ makes the initialisation of a local static thread-safe, so the first callers need
    // no lock of their own.
    static qmoThrMutex lock;
    return lock;
}

/* Drops a form: a non-empty text releases its buffer, an empty one is
** forgotten. */
template <class S> void drop(S &s)
{
    if (!s.IsNull())
        s.MakeNull();
}

} // namespace

qmoDualArg::qmoDualArg(const qmoDualString &s)
{
    // The argument only borrows a pointer into s, so s must outlive it and stay unmodified
    // meanwhile. A string with neither form takes this branch and counts as narrow; no conversion
    // is made here.
    if (s.HasNarrow() || !s.HasWide()) {
        narrow = s.Narrow().c_str();
    } else {
        wide = s.Wide().c_str();
        isWide = true;
    }
}

qmoDualString::qmoDualString(int value) { m_narrow.AssignInt(value); }

qmoDualString::qmoDualString(double value) { m_narrow.AssignDouble(value); }

qmoDualString::qmoDualString(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    m_narrow.AssignFormat(format, args);
    va_end(args);
}

qmoDualString::qmoDualString(const char *format, va_list args) { m_narrow.AssignFormat(format, args); }

qmoDualString qmoDualString::FromNarrow(const qmoString &text)
{
    qmoDualString d;
    // A null text leaves the result with neither form, the same state as a default-constructed
    // string.
    d.m_narrow = text;
    return d;
}

qmoDualString qmoDualString::FromWide(const qmoWString &text)
{
    qmoDualString d;
    d.m_wide = text;
    return d;
}

// Callable on a const string because both forms are mutable: filling the missing form does not
// change the text.
void qmoDualString::EnsureNarrow() const
{
    if (!qmoThreadsActive() && HasNarrow())
        return; /* with threads, even the first look waits for the lock */
    qmostr::LockRule lock(qmoDualStringLock());
    // The test is repeated under the lock because another thread may have filled the form while
    // this one waited. A string with neither form stays that way, so callers still have to test
    // for null afterwards.
    if (HasNarrow() || !HasWide())
        return;
    // The conversion runs into a local string and is swapped in when finished, so m_narrow does
    // not hold half-converted text.
    qmoString made(m_wide.c_str());
    m_narrow.Swap(made);
}

void qmoDualString::EnsureWide() const
{
    if (!qmoThreadsActive() && HasWide())
        return;
    qmostr::LockRule lock(qmoDualStringLock());
    if (HasWide() || !HasNarrow())
        return;
    qmoWString made(m_narrow.c_str());
    m_wide.Swap(made);
}

qmoString &qmoDualString::NarrowToChange()
{
    // Conversion has to come before the drop, since the wide form may be the only copy of the
    // text. When both forms exist the narrow one is used as it is, and the wide one goes because
    // the coming change would leave it stale.
    if (!HasNarrow() && HasWide())
        m_narrow = m_wide.c_str();
    drop(m_wide);
    return m_narrow;
}

qmoWString &qmoDualString::WideToChange()
{
    if (!HasWide() && HasNarrow())
        m_wide = m_narrow.c_str();
    drop(m_narrow);
    // With neither form there is nothing to convert, so the caller gets an empty string to work
    // on. NarrowToChange has no such step and can return a null string.
    if (m_wide.IsNull())
        m_wide.MakeEmpty();
    return m_wide;
}

int qmoDualString::GetLength() const
{
    if (HasWide())
        return m_wide.GetLength();
    if (!HasNarrow())
        return 0;
    // The narrow count can be negative for text that is not valid; it is reported as 0.
    int n = m_narrow.GetLength();
    return n < 0 ? 0 : n;
}

int qmoDualString::GetMBSize() const
{
    // The narrow form made here stays in the object, so later narrow reads need no new conversion.
    // The terminating NUL is not counted.
    EnsureNarrow();
    return HasNarrow() ? (int)strlen(m_narrow.c_str()) : 0;
}

/* A read on one form: fills it when missing; -1 (false) without any text. */
#define QMO_DUAL_READ(form, ensure, fallback, call)                                                                    \
    ensure();                                                                                                          \
    return form.IsNull() ? fallback : form.call

// In these reads the width of the argument picks the form searched, so this string is converted if
// needed and the argument is not. Without any text the answer is -1 whatever is searched for, an
// empty text included.
int qmoDualString::Pos(const char *text) const { QMO_DUAL_READ(m_narrow, EnsureNarrow, -1, Pos(text)); }
int qmoDualString::Pos(const char16_t *text) const { QMO_DUAL_READ(m_wide, EnsureWide, -1, Pos(text)); }
int qmoDualString::LastPos(const char *text) const { QMO_DUAL_READ(m_narrow, EnsureNarrow, -1, LastPos(text)); }
int qmoDualString::LastPos(const char16_t *text) const { QMO_DUAL_READ(m_wide, EnsureWide, -1, LastPos(text)); }
int qmoDualString::FindChar(char c) const { QMO_DUAL_READ(m_narrow, EnsureNarrow, -1, FindChar(c)); }
int qmoDualString::FindChar(char16_t c) const { QMO_DUAL_READ(m_wide, EnsureWide, -1, FindChar(c)); }
bool qmoDualString::Match(const char *pattern) const { QMO_DUAL_READ(m_narrow, EnsureNarrow, false, Match(pattern)); }
bool qmoDualString::Match(const char16_t *pattern) const { QMO_DUAL_READ(m_wide, EnsureWide, false, Match(pattern)); }
int qmoDualString::GetNWords(const char *separators, int flags) const
{
    QMO_DUAL_READ(m_narrow, EnsureNarrow, 0, GetNWords(separators, flags));
}

#undef QMO_DUAL_READ

qmoDualString qmoDualString::GetWord(int index, const char *separators, int flags) const
{
    qmoDualString out;
    EnsureNarrow();
    // The word is written straight into the result's narrow form, so the result has no wide form.
    // If this string has no text, the result has neither form.
    if (HasNarrow())
        m_narrow.GetWord(out.m_narrow, index, separators, flags);
    return out;
}

qmoDualString qmoDualString::GetWords(int first, int count, const char *separators, int flags) const
{
    qmoDualString out;
    EnsureNarrow();
    if (HasNarrow())
        m_narrow.GetWords(out.m_narrow, first, count, separators, flags);
    return out;
}

qmoDualString &qmoDualString::operator+=(const qmoDualString &other)
{
    // If other is this same string, the form borrowed here is also the one the append changes, so
    // dropping the second form leaves the borrowed text in place.
    qmoDualArg a(other);
    return a.isWide ? *this += a.wide : *this += a.narrow;
}

qmoDualString &qmoDualString::operator+=(const qmoString &text) { return *this += text.c_str(); }

qmoDualString &qmoDualString::operator+=(const qmoWString &text) { return *this += text.c_str(); }

template <class C> qmoDualString &qmoDualString::AppendText(const C *text)
{
    if (!text)
        return *this;
    // This string, not the text, decides the form: wide text appended to a string with a narrow
    // form goes to the narrow string. A string with neither form turns wide, so appending "ab" to
    // a default-constructed one leaves only u"ab".
    if (ChangesNarrow())
        NarrowToChange() += text;
    else
        WideToChange() += text;
    return *this;
}

qmoDualString &qmoDualString::operator+=(const char *text) { return AppendText(text); }

qmoDualString &qmoDualString::operator+=(const char16_t *text) { return AppendText(text); }

qmoDualString &qmoDualString::operator+=(char c)
{
    // A zero character makes an empty text, so it adds nothing to the string.
    const char one[2] = {c, 0};
    return *this += one;
}

qmoDualString &qmoDualString::operator+=(char16_t c)
{
    const char16_t one[2] = {c, 0};
    return *this += one;
}

void qmoDualString::Replace(int first, int count, const char *text)
{
    // Unlike an append, the width of the replacement picks the form, and the string is converted
    // to match. The test keeps a string without text as it is, where WideToChange in the overload
    // below would make it empty.
    if (HasNarrow() || HasWide())
        NarrowToChange().Replace(first, count, text);
}

void qmoDualString::Replace(int first, int count, const char16_t *text)
{
    if (HasNarrow() || HasWide())
        WideToChange().Replace(first, count, text);
}

int qmoDualString::Substitute(const char *from, const char *to, int first, int max)
{
    // The other form is dropped before the search starts, so it is lost even when from does not
    // occur.
    return HasNarrow() || HasWide() ? NarrowToChange().Substitute(from, to, first, max) : 0;
}

int qmoDualString::Substitute(const char16_t *from, const char16_t *to, int first, int max)
{
    return HasNarrow() || HasWide() ? WideToChange().Substitute(from, to, first, max) : 0;
}

template <class F> qmoDualString qmoDualString::CopyInForm(F op) const
{
    qmoDualString out;
    // Wide goes first here, while modifications prefer the narrow form. The result gets the same
    // single form, and op must accept both string types, hence the generic lambdas of the callers.
    if (HasWide())
        op(m_wide, out.m_wide);
    else if (HasNarrow())
        op(m_narrow, out.m_narrow);
    return out;
}

qmoDualString qmoDualString::Substring(unsigned first, unsigned last) const
{
    return CopyInForm([first, last](const auto &from, auto &to) { from.Substring(to, first, last); });
}

qmoDualString qmoDualString::ToUpper() const
{
    return CopyInForm([](const auto &from, auto &to) { from.ToUpper(to); });
}

qmoDualString qmoDualString::ToLower() const
{
    return CopyInForm([](const auto &from, auto &to) { from.ToLower(to); });
}

bool qmoDualString::ToInt(int *value) const
{
    // Parses whichever form exists without converting. Without any text it returns false and
    // leaves *value alone.
    if (HasNarrow())
        return m_narrow.ToInt(value);
    return HasWide() && m_wide.ToInt(value);
}

bool qmoDualString::ToDouble(double *value) const
{
    if (HasNarrow())
        return m_narrow.ToDouble(value);
    return HasWide() && m_wide.ToDouble(value);
}

int qmoDualString::Compare(const qmoDualArg &a, const qmoDualArg &b, bool order)
{
    if (!a.isWide && !b.isWide) {
        // A null pointer reads as empty text, so a string with neither form equals "".
        const char *x = a.narrow ? a.narrow : "", *y = b.narrow ? b.narrow : "";
        if (order)
            return qmoMBStrFunc::Collate(x, y);
        // Equality compares bytes because collation may return 0 for texts that differ.
        return strcmp(x, y) != 0;
    }
    // One wide side is enough to bring both into temporary wide strings; the operands themselves
    // keep their forms.
    qmoWString x = a.isWide ? qmoWString(a.wide ? a.wide : u"") : qmoWString(a.narrow ? a.narrow : "");
    qmoWString y = b.isWide ? qmoWString(b.wide ? b.wide : u"") : qmoWString(b.narrow ? b.narrow : "");
    if (order)
        return x < y ? -1 : x > y ? 1 : 0;
    return x != y;
}

qmoDualString qmoDualString::Concat(const qmoDualArg &a, const qmoDualArg &b)
{
    qmoDualString out;
    // Only two narrow operands give a narrow result. In the mixed cases the wide string's two-part
    // constructor takes one text of each width.
    if (!a.isWide && !b.isWide)
        out.m_narrow = qmoString(a.narrow ? a.narrow : "", b.narrow ? b.narrow : "");
    else if (a.isWide && b.isWide)
        out.m_wide = qmoWString(a.wide ? a.wide : u"", b.wide ? b.wide : u"");
    else if (a.isWide)
        out.m_wide = qmoWString(a.wide ? a.wide : u"", b.narrow ? b.narrow : "");
    else
        out.m_wide = qmoWString(a.narrow ? a.narrow : "", b.wide ? b.wide : u"");
    return out;
}

std::ostream &operator<<(std::ostream &out, const qmoDualString &text)
{
    if (text.HasNarrow() || !text.HasWide())
        return out << text.m_narrow;
    return out << text.m_wide;
}

std::istream &operator>>(std::istream &in, qmoDualString &text)
{
    // The read goes into the form the string already has, narrow first, and the other is dropped
    // beforehand. A string with neither form receives wide text.
    if (text.HasNarrow())
        return in >> text.NarrowToChange();
    return in >> text.WideToChange();
}
