/*
** The toolkit's wide string: one pointer to a UTF-16 text in a
** reference-counted buffer, with the buffer scheme, states and sharing
** rules of qmoString. Operations work on 16-bit units; narrow arguments are
** converted from the process multibyte encoding (an unconvertible one gives
** the empty text).
*/
#pragma once

#include <cstdarg>

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

/* Wraps one pointer, m_text, behind value-style construction, assignment, appending and searching,
   so a string object has the size of a pointer. Members that edit work on the object itself, while
   derived texts come back through an out reference, as a returned object, or both. Comparison and
   concatenation are free functions, with overloads that accept raw wide or narrow text beside an
   object. Null is a state callers can observe: IsNull tests for it and c_str passes it on. */
class VYR_EXPORT qmoWString {
public:
    qmoWString();
    /* Not explicit, so a raw wide text converts to a string wherever one is expected. A bare
       nullptr matches this and the narrow overload equally and does not compile without a cast. */
    qmoWString(const char16_t *text);
    qmoWString(const char *text);
    qmoWString(const char16_t *a, const char16_t *b);
    qmoWString(const char *a, const char *b);
    qmoWString(const char16_t *a, const char *b);
    qmoWString(const char *a, const char16_t *b);
    qmoWString(const qmoWString &other);
    ~qmoWString();

    void InitEmpty();
    static const qmoWString &GetEmpty();

    void ReleaseBuffer();
    void ReleaseBufferIfAny();
    void MakeNull();
    void MakeEmpty();
    void SetLength(int n);
    char16_t *GetBuffer();
    /* Looks at the pointer alone: an object pointing at a zero-length text is not null by this
       test. */
    bool IsNull() const { return m_text == nullptr; }
    void Swap(qmoWString &other);
    /* The stored pointer is handed out as it is, with no copy and no substitute for null, so a
       caller must allow for null. */
    const char16_t *c_str() const { return m_text; }
    int GetSizeLength() const;

    qmoWString &operator=(const qmoWString &other);
    qmoWString &operator=(const char16_t *text);
    qmoWString &operator=(const char *text);
    qmoWString &operator=(const qmoString &text);
    qmoWString &AssignInt(int value);
    qmoWString &AssignDouble(double value);
    /* Once the callee has read from args its value is indeterminate: a caller needing a second
       pass must va_copy first. */
    qmoWString &AssignFormat(const char16_t *format, va_list args);
    qmoWString &AssignStream(std::strstream &stream);

    qmoWString &operator+=(const qmoWString &other);
    qmoWString &operator+=(const char16_t *text);
    qmoWString &operator+=(char16_t c);
    qmoWString &operator+=(const char *text);
    /* With both character overloads present, a plain int argument is ambiguous; cast it to char or
       char16_t. */
    qmoWString &operator+=(char c);

    int GetLength() const;
    bool BeginsWith(const char16_t *text) const;
    bool BeginsWithChar(char16_t c) const;
    bool EndsWith(const char16_t *text) const;
    bool EndsWithChar(char16_t c) const;
    int Pos(const char16_t *text) const;
    int LastPos(const char16_t *text) const;
    int FindChar(char16_t c) const;
    int ReverseFindChar(char16_t c) const;

    void ToUpper(qmoWString &out) const;
    void ToLower(qmoWString &out) const;
    qmoWString ToLower() const;
    bool ToInt(int *value) const;
    bool ToDouble(double *value) const;
    /* Arguments pass through an ellipsis unconverted: give c_str(), not a qmoWString object, for a
       text. */
    static qmoWString Format(const char16_t *format, ...);

    bool Match(const char16_t *pattern) const;
    int GetNWords(const char16_t *separators, int flags) const;
    void GetWord(qmoWString &out, int index, const char16_t *separators, int flags) const;
    void GetWords(qmoWString &out, int first, int count, const char16_t *separators, int flags) const;
    /* The bounds are unsigned, so a negative int arrives as a huge position. */
    void Substring(qmoWString &out, unsigned first, unsigned last) const;
    qmoWString Substring(unsigned first, unsigned last) const;
    void Replace(int first, int count, const char16_t *text);
    void Trim(qmoWString &out) const;
    int Substitute(const char16_t *from, const char16_t *to, int first, int max);

private:
    /* The private tag keeps a lone integer from converting silently into a string of that length. */
    struct LengthTag {};
    qmoWString(int length, LengthTag);
    char16_t *m_text;
};

VYR_EXPORT bool operator==(const qmoWString &a, const qmoWString &b);
VYR_EXPORT bool operator==(const qmoWString &a, const char16_t *b);
VYR_EXPORT bool operator==(const char16_t *a, const qmoWString &b);
VYR_EXPORT bool operator==(const qmoWString &a, const char *b);
VYR_EXPORT bool operator==(const char *a, const qmoWString &b);
VYR_EXPORT bool operator==(const qmoWString &a, const qmoString &b);
VYR_EXPORT bool operator!=(const qmoWString &a, const qmoWString &b);
VYR_EXPORT bool operator!=(const qmoWString &a, const char16_t *b);
VYR_EXPORT bool operator!=(const char16_t *a, const qmoWString &b);
VYR_EXPORT bool operator!=(const qmoWString &a, const char *b);
/* Ordering is declared between objects; raw text on one side goes through a converting
   constructor. */
VYR_EXPORT bool operator<(const qmoWString &a, const qmoWString &b);
VYR_EXPORT bool operator>(const qmoWString &a, const qmoWString &b);
VYR_EXPORT bool operator<=(const qmoWString &a, const qmoWString &b);
VYR_EXPORT bool operator>=(const qmoWString &a, const qmoWString &b);

VYR_EXPORT qmoWString operator+(const qmoWString &a, const qmoWString &b);
VYR_EXPORT qmoWString operator+(const qmoWString &a, const char16_t *b);
VYR_EXPORT qmoWString operator+(const char16_t *a, const qmoWString &b);
VYR_EXPORT qmoWString operator+(const qmoWString &a, const char *b);
VYR_EXPORT qmoWString operator+(const char *a, const qmoWString &b);

VYR_BEGIN_C
/* Whether two multibyte texts differ ignoring case, over their first n
** characters when n is above 0. */
VYR_EXPORT bool qmoStrDiffersNoCase(const char *a, const char *b, int n);
VYR_END_C
