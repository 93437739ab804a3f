/*
** The object library's string: a text shared with its copies through a
** reference-counted qmoStrBuf, which stores it narrow (UTF-8, the process
** code set) or wide (UTF-16 in char16_t); the string caches a pointer to
** each form and has the buffer compute the missing one on first demand.
**
** States: null (no buffer; both forms hold the marker, the pointer value 1,
** never dereferenced), empty (the one process-wide empty buffer, which holds
** both forms), or a buffer of its own or shared with copies. A form field of
** 0 means "not computed yet".
**
** Invariants: a buffer shared by more than one string is never written in
** place (every change goes through the buffer's copy-on-write resize); after
** a change through one form the other form is 0. Positions and counts are
** characters of the form worked on: multibyte characters narrow, UTF-16
** units wide; GetLength always counts UTF-16 units.
**
** Text that does not convert between the forms is substituted by the buffer
** (and reported through the last error); it never ends the process. Only a
** caller's programming error (a word index past the last word) does.
*/
#pragma once

#include <cstdint>
#include <iosfwd>
#include <new>

#include "platform/vyrexport.h"

class qmoOStream;
class qmoStrBuf;
namespace std {
class strstream;
}

/* The plain view of a string, as it crosses the library's plain-function
** interfaces: the same three fields as xstring. An attached view holds one
** reference of its buffer for whoever receives it. */
struct __xstring_c {
    qmoStrBuf *buffer;
    char *narrow;
    char16_t *wide;
};

/* The null string's form fields ("no text" wherever a text is taken). */
#define XSTRING_NULL_MARKER ((uintptr_t)1)

class VYR_EXPORT xstring {
public:
    xstring();
    xstring(const xstring &other);
    /* Takes other's buffer reference; other is left the null string. */
    xstring(xstring &&other) noexcept : m_buffer(other.m_buffer), m_narrow(other.m_narrow), m_wide(other.m_wide)
    {
        other.m_buffer = nullptr;
        other.m_narrow = reinterpret_cast<char *>(XSTRING_NULL_MARKER);
        other.m_wide = reinterpret_cast<char16_t *>(XSTRING_NULL_MARKER);
    }
    xstring(const char *text);
    xstring(const char16_t *text);
    xstring(const char *a, const char *b);
    xstring(const char16_t *a, const char16_t *b);
    xstring(const xstring &a, const char *b);
    xstring(const xstring &a, const char16_t *b);
    /* The first n characters (n < 0 or past the end: the whole text). */
    xstring(const char *text, int n);
    xstring(const char16_t *text, int n);
    /* Characters [start, end); end < 0 or below start: to the end. */
    xstring(const char *text, int start, int end);
    xstring(const char16_t *text, int start, int end);
    /* attach true: a reference of its own; false: adopts the view's. */
    xstring(const __xstring_c &view, bool attach);
    /* Copies the stream's text; the stream keeps its storage. */
    xstring(std::strstream &stream);
    ~xstring();

    xstring &operator=(const xstring &other);
    /* Takes other's buffer reference; other is left the null string. */
    xstring &operator=(xstring &&other) noexcept;
    xstring &operator=(const char *text);
    xstring &operator=(const char16_t *text);
    xstring &operator=(const __xstring_c &view);
    xstring &Assign(const __xstring_c &view, bool attach);
    xstring &operator=(std::strstream &stream);

    /* The character 0, a null or empty text and a null string append nothing. */
    xstring &operator+=(char c);
    xstring &operator+=(char16_t c);
    xstring &operator+=(const char *text);
    xstring &operator+=(const char16_t *text);
    xstring &operator+=(const xstring &other);

    /* The form (computed when needed); the marker for the null string. */
    operator const char *() const;
    operator const char16_t *() const;
    bool IsNull() const;
    bool IsEmpty() const;
    /* UTF-16 units; -1 when the narrow form is not valid UTF-8. */
    int GetLength() const;
    /* Bytes of the narrow form with its terminator; 0 for null. */
    int GetMBSize() const;
    /* The view holding one buffer reference, which its receiver gives back. */
    __xstring_c getxstring_c() const;
    /* The view without a reference: valid while the string lives unchanged. */
    __xstring_c getxstring_c_unattached() const;

    /* Whole-text base-10 parsing in int32 and double; *value only on success. */
    bool ToInt(int *value) const;
    bool ToDouble(double *value) const;
    xstring ToUpper() const;
    xstring ToLower() const;

    xstring Substring(int start, int end) const;
    int GetNWords(const char *separators) const;
    int GetNWords(const char16_t *separators) const;
    int GetNWords(const xstring &separators) const;
    /* A word index at or past the number of words goes to qmoAbort. */
    xstring GetWord(int index, const char *separators) const;
    xstring GetWord(int index, const char16_t *separators) const;
    xstring GetWord(int index, const xstring &separators) const;
    int Pos(const char *text) const;
    int Pos(const char16_t *text) const;
    int Pos(const xstring &text) const;
    bool Match(const char *pattern) const;
    bool Match(const char16_t *pattern) const;
    bool Match(const xstring &pattern) const;
    /* Occurrences from the start-th (1-based) on, at most count (-1: all). */
    void Substitute(const char *from, const char *to, int start, int count);
    void Substitute(const char16_t *from, const char16_t *to, int start, int count);
    void Substitute(const xstring &from, const xstring &to, int start, int count);

    /* The formatted text, whatever its length; a format error gives null. */
    static xstring Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

private:
    friend struct xstringOps;

    const char *CastToCString() const;
    const char16_t *CastToCWString() const;
    /* Takes a reference of buffer (null: the null string); the previous
    ** content is not released. */
    void AssignBuffer(qmoStrBuf *buffer);
    void CreateFromString(const char *text);
    void CreateFromWString(const char16_t *text);
    void CreateFromStringTruncated(const char *text, int n);
    void CreateFromWStringTruncated(const char16_t *text, int n);
    void CreateFromStringsConcat(const char *a, const char *b);
    void CreateFromWStringsConcat(const char16_t *a, const char16_t *b);

    qmoStrBuf *m_buffer;
    mutable char *m_narrow;
    mutable char16_t *m_wide;
};

/* A null string equals exactly null and the marker; otherwise the form of
** the text's width is compared. Two strings compare their wide forms when
** the left one's wide field is set, else their narrow forms. */
VYR_EXPORT bool operator==(const xstring &a, const xstring &b);
VYR_EXPORT bool operator==(const xstring &a, const char *b);
VYR_EXPORT bool operator==(const char *a, const xstring &b);
VYR_EXPORT bool operator==(const xstring &a, const char16_t *b);
VYR_EXPORT bool operator==(const char16_t *a, const xstring &b);
VYR_EXPORT bool operator!=(const xstring &a, const xstring &b);
VYR_EXPORT bool operator!=(const xstring &a, const char *b);
VYR_EXPORT bool operator!=(const char *a, const xstring &b);
VYR_EXPORT bool operator!=(const xstring &a, const char16_t *b);
VYR_EXPORT bool operator!=(const char16_t *a, const xstring &b);

/* The narrow form; "nil" for the null string. */
VYR_EXPORT std::ostream &operator<<(std::ostream &out, const xstring &s);
/* The same into a toolkit stream, a log record among them, but nothing for
** the null string. */
VYR_EXPORT qmoOStream &operator<<(qmoOStream &out, const xstring &s);

/* result becomes the text, or "<<<OUT OF LOCALE>>>" with *outOfLocale set
** when the text has no form in the other width (a lone surrogate, invalid
** UTF-8). A null text or the marker gives the null string. */
VYR_EXPORT xstring &xstrfromwidechecked(xstring &result, const char16_t *text, bool *outOfLocale);
VYR_EXPORT xstring &xstrfrommbchecked(xstring &result, const char *text, bool *outOfLocale);
/* result shares s's buffer; *status becomes 0x80. */
VYR_EXPORT xstring &xstrcopywithstatus(xstring &result, const xstring &s, unsigned char *status);
/* One field of s from position on, up to the next character of separators;
** the separator met (or null) goes to separator and position moves past both. */
VYR_EXPORT xstring xstrnextfield(const xstring &s, int &position, const xstring &separators, xstring &separator);
/* s with every separator and every escape character preceded by the escape
** character (the first of escape). */
VYR_EXPORT xstring xstrescape(const xstring &s, const xstring &separators, const xstring &escape);

/* A string of static storage that a load row makes and its exit row empties.
** Its storage is constant-initialised and the C++ runtime neither constructs
** nor destroys it, so it adds nothing to the library's start-up; the exit
** row leaves the null string, which holds no buffer. Read only between Make
** and the end of the process. */
class xloadstring {
public:
    /* Once, or again after Clear. */
    void Make(const char *text) { new (m_storage) xstring(text); }
    void Clear() { str() = xstring(); }
    xstring &str() { return *std::launder(reinterpret_cast<xstring *>(m_storage)); }
    const xstring &str() const { return *std::launder(reinterpret_cast<const xstring *>(m_storage)); }
    operator const char *() const { return str(); }

private:
    // Zero-filled so every compiler can constant-initialise it.
    alignas(xstring) unsigned char m_storage[sizeof(xstring)] = {};
};
