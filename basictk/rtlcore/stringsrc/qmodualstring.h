/*
** qmoDualString: one text held in narrow form, in wide form or in both,
** converted only when an operation needs the form it lacks.
**
** After a modifying operation exactly one form is set, the one it worked on;
** the other is dropped. A read may fill the missing form, after which both
** hold the same text; two threads reading one string fill it once under the
** conversion lock (taken only while threading is on). A modification needs
** exclusive use of the object and fills what it needs without the lock.
**
** Comparisons and concatenations take a dual string on at least one side and
** a dual string, qmoString, qmoWString or NUL-terminated text of either width
** on the other: with narrow text on both sides the narrow rules apply (bytes
** for equality, collation for order; a narrow result), otherwise the narrow
** side is converted and the wide rules apply (units, wide collation; a wide
** result).
*/
#pragma once

#include <concepts>
#include <cstdarg>
#include <iosfwd>

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "basictk/rtlcore/stringsrc/qmowstring.h"
#include "platform/vyrexport.h"

class qmoDualString;

/* One operand of a comparison or concatenation: the text it has, narrow or
** wide (a dual string offers its narrow form when it has one). */
struct VYR_EXPORT qmoDualArg {
    qmoDualArg(const qmoDualString &s);
    qmoDualArg(const qmoString &s) : narrow(s.c_str()) {}
    qmoDualArg(const qmoWString &s) : wide(s.c_str()), isWide(true) {}
    qmoDualArg(const char *s) : narrow(s) {}
    qmoDualArg(const char16_t *s) : wide(s), isWide(true) {}

    const char *narrow = nullptr;
    const char16_t *wide = nullptr;
    bool isWide = false;
};

class VYR_EXPORT qmoDualString {
public:
    /* Neither form. */
    qmoDualString() = default;
    qmoDualString(const qmoDualString &other) = default;
    qmoDualString &operator=(const qmoDualString &other) = default;
    explicit qmoDualString(int value);
    explicit qmoDualString(double value);
    /* Narrow text from a printf format. */
    explicit qmoDualString(const char *format, ...) __attribute__((format(printf, 2, 3)));
    qmoDualString(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    ~qmoDualString() = default;

    /* A dual string holding the given form only. */
    static qmoDualString FromNarrow(const qmoString &text);
    static qmoDualString FromWide(const qmoWString &text);

    void EnsureNarrow() const;
    void EnsureWide() const;
    /* The forms as they are (null when missing). */
    const qmoString &Narrow() const { return m_narrow; }
    const qmoWString &Wide() const { return m_wide; }
    bool HasNarrow() const { return !m_narrow.IsNull(); }
    bool HasWide() const { return !m_wide.IsNull(); }

    /* Characters: the wide length when a wide form exists, else the narrow
    ** character count (0 for text that is not valid). */
    int GetLength() const;
    /* Bytes of the narrow form. */
    int GetMBSize() const;

    int Pos(const char *text) const;
    int Pos(const char16_t *text) const;
    int LastPos(const char *text) const;
    int LastPos(const char16_t *text) const;
    int FindChar(char c) const;
    int FindChar(char16_t c) const;
    bool Match(const char *pattern) const;
    bool Match(const char16_t *pattern) const;

    int GetNWords(const char *separators, int flags) const;
    qmoDualString GetWord(int index, const char *separators, int flags) const;
    qmoDualString GetWords(int first, int count, const char *separators, int flags) const;

    qmoDualString &operator+=(const qmoDualString &other);
    qmoDualString &operator+=(const qmoString &text);
    qmoDualString &operator+=(const qmoWString &text);
    qmoDualString &operator+=(const char *text);
    qmoDualString &operator+=(const char16_t *text);
    qmoDualString &operator+=(char c);
    qmoDualString &operator+=(char16_t c);
    void Replace(int first, int count, const char *text);
    void Replace(int first, int count, const char16_t *text);
    int Substitute(const char *from, const char *to, int first, int max);
    int Substitute(const char16_t *from, const char16_t *to, int first, int max);

    /* In the wide form when this string has one, else in the narrow form. */
    qmoDualString Substring(unsigned first, unsigned last) const;
    qmoDualString ToUpper() const;
    qmoDualString ToLower() const;

    bool ToInt(int *value) const;
    bool ToDouble(double *value) const;

    /* <0, 0, >0 under the rules above; order false: equality only (0 or 1). */
    static int Compare(const qmoDualArg &a, const qmoDualArg &b, bool order);
    static qmoDualString Concat(const qmoDualArg &a, const qmoDualArg &b);

    friend VYR_EXPORT std::ostream &operator<<(std::ostream &out, const qmoDualString &text);
    friend VYR_EXPORT std::istream &operator>>(std::istream &in, qmoDualString &text);

private:
    /* Before a modification: the form to work on, the other dropped. */
    qmoString &NarrowToChange();
    qmoWString &WideToChange();
    /* op(form, result's same form) on the wide form when there is one, else
    ** on the narrow form. */
    template <class F> qmoDualString CopyInForm(F op) const;
    /* Appends text of either width to the form that changes. */
    template <class C> qmoDualString &AppendText(const C *text);
    /* Modifications go to the narrow form when there is one. */
    bool ChangesNarrow() const { return HasNarrow(); }

    mutable qmoString m_narrow;
    mutable qmoWString m_wide;
};

template <class T>
concept qmoDualOther = std::is_convertible_v<const T &, qmoDualArg> && !std::is_same_v<T, qmoDualString>;

inline bool qmoDualEq(const qmoDualArg &a, const qmoDualArg &b) { return qmoDualString::Compare(a, b, false) == 0; }
inline bool qmoDualLt(const qmoDualArg &a, const qmoDualArg &b) { return qmoDualString::Compare(a, b, true) < 0; }
inline bool qmoDualGt(const qmoDualArg &a, const qmoDualArg &b) { return qmoDualString::Compare(a, b, true) > 0; }

/* Each operator for dual and dual, dual and other, other and dual. */
#define QMO_DUAL_OPERATOR(R, op, expr)                                                                                 \
    inline R operator op(const qmoDualString &a, const qmoDualString &b) { return expr; }                              \
    template <qmoDualOther T> R operator op(const qmoDualString &a, const T &b) { return expr; }                       \
    template <qmoDualOther T> R operator op(const T &a, const qmoDualString &b) { return expr; }

QMO_DUAL_OPERATOR(bool, ==, qmoDualEq(a, b))
QMO_DUAL_OPERATOR(bool, !=, !qmoDualEq(a, b))
QMO_DUAL_OPERATOR(bool, <, qmoDualLt(a, b))
QMO_DUAL_OPERATOR(bool, >, qmoDualGt(a, b))
QMO_DUAL_OPERATOR(bool, <=, qmoDualEq(a, b) || qmoDualLt(a, b))
QMO_DUAL_OPERATOR(bool, >=, qmoDualEq(a, b) || qmoDualGt(a, b))
QMO_DUAL_OPERATOR(qmoDualString, +, qmoDualString::Concat(a, b))

#undef QMO_DUAL_OPERATOR
