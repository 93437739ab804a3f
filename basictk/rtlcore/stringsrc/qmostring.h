/*
** The toolkit's narrow string: one pointer to a text in the process
** multibyte encoding, held in a reference-counted buffer that copies share.
**
** States: null (no text), empty (the shared process-wide empty text, never
** counted), non-empty (a counted buffer). Character-aware operations go
** through the encoding function set (qmoMBStrFunc); equality, copying and
** concatenation work on bytes. Members that need a text must not be called
** on a null string. Formatting grows with its output and is never cut.
*/
#pragma once

#include <cstdarg>

#include "platform/vyrexport.h"

namespace std {
class strstream;
}
class qmoWString;

class VYR_EXPORT qmoString {
public:
    qmoString();
    qmoString(const char *text);
    qmoString(const char16_t *text);
    qmoString(const char *a, const char *b);
    qmoString(const char16_t *a, const char16_t *b);
    qmoString(const char16_t *a, const char *b);
    qmoString(const char *a, const char16_t *b);
    explicit qmoString(int value);
    qmoString(const qmoString &other);
    ~qmoString();

    /* Sets the shared empty text into raw storage (nothing is released). */
    void InitEmpty();
    static const qmoString &GetEmpty();

    void ReleaseBuffer();
    void ReleaseBufferIfAny();
    void MakeNull();
    void MakeEmpty();
    void SetLength(int n);
    char *GetBuffer();
    bool IsNull() const { return m_text == nullptr; }
    void Swap(qmoString &other);
    /* The text (null for a null string). */
    const char *c_str() const { return m_text; }

    qmoString &operator=(const qmoString &other);
    qmoString &operator=(const char *text);
    qmoString &operator=(const char16_t *text);
    qmoString &operator=(const qmoWString &text);
    qmoString &AssignInt(int value);
    qmoString &AssignDouble(double value);
    qmoString &AssignFormat(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    qmoString &AssignStream(std::strstream &stream);

    qmoString &operator+=(const qmoString &other);
    qmoString &operator+=(const char *text);
    qmoString &operator+=(char c);
    qmoString &operator+=(const char16_t *text);
    qmoString &operator+=(const qmoWString &text);

    int GetLength() const;
    bool BeginsWith(const char *text) const;
    bool BeginsWithChar(char c) const;
    bool EndsWith(const char *text) const;
    bool EndsWithChar(char c) const;
    int Pos(const char *text) const;
    int LastPos(const char *text) const;
    int FindChar(char c) const;
    int ReverseFindChar(char c) const;

    void ToUpper(qmoString &out) const;
    qmoString ToUpper() const;
    void ToLower(qmoString &out) const;
    bool ToInt(int *value) const;
    bool ToDouble(double *value) const;
    static qmoString Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
    /* Constructs into raw storage at place, starting from null. */
    static qmoString *Format(void *place, const char *format, ...) __attribute__((format(printf, 2, 3)));

    bool Match(const char *pattern) const;
    int GetNWords(const char *separators, int flags) const;
    void GetWord(qmoString &out, int index, const char *separators, int flags) const;
    qmoString GetWord(int index, const char *separators, int flags) const;
    void GetWords(qmoString &out, int first, int count, const char *separators, int flags) const;
    void Substring(qmoString &out, unsigned first, unsigned last) const;
    void Replace(int first, int count, const char *text);
    void Trim(qmoString &out) const;
    int Substitute(const char *from, const char *to, int first, int max);

    /* Size-field length in bytes. */
    int GetSizeLength() const;

private:
    friend class qmoWString;
    struct LengthTag {};
    /* A fresh buffer of length + 1 bytes, byte length NUL. */
    qmoString(int length, LengthTag);
    char *m_text;
};

VYR_EXPORT bool operator==(const qmoString &a, const qmoString &b);
VYR_EXPORT bool operator==(const qmoString &a, const char *b);
VYR_EXPORT bool operator==(const char *a, const qmoString &b);
VYR_EXPORT bool operator==(const qmoString &a, const char16_t *b);
VYR_EXPORT bool operator==(const char16_t *a, const qmoString &b);
VYR_EXPORT bool operator!=(const qmoString &a, const qmoString &b);
VYR_EXPORT bool operator!=(const qmoString &a, const char *b);
VYR_EXPORT bool operator!=(const char *a, const qmoString &b);
VYR_EXPORT bool operator!=(const qmoString &a, const char16_t *b);
VYR_EXPORT bool operator!=(const char16_t *a, const qmoString &b);
VYR_EXPORT bool operator<(const qmoString &a, const qmoString &b);
VYR_EXPORT bool operator<(const qmoString &a, const char *b);
VYR_EXPORT bool operator<(const char *a, const qmoString &b);
VYR_EXPORT bool operator>(const qmoString &a, const qmoString &b);
VYR_EXPORT bool operator>(const qmoString &a, const char *b);
VYR_EXPORT bool operator>(const char *a, const qmoString &b);
VYR_EXPORT bool operator<=(const qmoString &a, const qmoString &b);
VYR_EXPORT bool operator<=(const qmoString &a, const char *b);
VYR_EXPORT bool operator<=(const char *a, const qmoString &b);
VYR_EXPORT bool operator>=(const qmoString &a, const qmoString &b);
VYR_EXPORT bool operator>=(const qmoString &a, const char *b);
VYR_EXPORT bool operator>=(const char *a, const qmoString &b);

VYR_EXPORT qmoString operator+(const qmoString &a, const qmoString &b);
VYR_EXPORT qmoString operator+(const qmoString &a, const char *b);
VYR_EXPORT qmoString operator+(const char *a, const qmoString &b);
VYR_EXPORT qmoString operator+(const qmoString &a, const char16_t *b);
VYR_EXPORT qmoString operator+(const char16_t *a, const qmoString &b);
