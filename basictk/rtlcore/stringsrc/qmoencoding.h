/*
** Encoding function sets: the one process-wide object through which every
** character-aware operation of the narrow strings goes, and the inline
** character helpers of the string headers.
**
** qmoMBSFunc calls the wrapped multibyte functions and so follows whatever
** the dispatch table's multibyte slots hold (the process code set, UTF-8
** once the character-set layer is installed); qmoSBSFunc treats each byte as
** one character. The sets hold no state. qmoMBStrFunc::mbsMode points at the
** active set: null until the first narrow string is made (EnsureMode), then
** kept for the life of the process, replaced only by SetMode.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/vyrexport.h"

/* The twelve operations, in slot order. Counts and lengths are int; texts
** are NUL-terminated. */
class VYR_EXPORT qmoOBSFunc {
public:
    /* 0: bytes of the character at text, at least 1. */
    virtual int CharLen(const char *text) = 0;
    /* 1: the single characters at a and b: negative, 0 or positive. */
    virtual int Compare(const char *a, const char *b) = 0;
    /* 2: characters of the text; -1 when it is not valid. */
    virtual int CharCount(const char *text) = 0;
    /* 3: collating order of two texts. */
    virtual int Collate(const char *a, const char *b) = 0;
    /* 4: bytes taken by the first n characters (a negative n counts as 0). */
    virtual int ByteCountOfChars(const char *text, int n) = 0;
    /* 5: characters in the first n bytes (a negative n counts as 0). */
    virtual int CharCountOfBytes(const char *text, int n) = 0;
    /* 6, 7: case mapping in place; the text is returned. */
    virtual char *Upper(char *text) = 0;
    virtual char *Lower(char *text) = 0;
    /* 8: first occurrence of pattern in text, or null. */
    virtual const char *Find(const char *text, const char *pattern) = 0;
    /* 9: bytes of the leading run of characters in set. */
    virtual int Span(const char *text, const char *set) = 0;
    /* 10: bytes of the leading run of characters not in set. */
    virtual int ComplSpan(const char *text, const char *set) = 0;
    /* 11: whether a character can take more than one byte. */
    virtual bool IsMultibyte() = 0;
    /* After the twelve, so their slots keep their places. */
    virtual ~qmoOBSFunc() = default;
};

/* Through the wrapped multibyte functions. */
class VYR_EXPORT qmoMBSFunc : public qmoOBSFunc {
public:
    int CharLen(const char *text) override;
    int Compare(const char *a, const char *b) override;
    int CharCount(const char *text) override;
    int Collate(const char *a, const char *b) override;
    int ByteCountOfChars(const char *text, int n) override;
    int CharCountOfBytes(const char *text, int n) override;
    char *Upper(char *text) override;
    char *Lower(char *text) override;
    const char *Find(const char *text, const char *pattern) override;
    int Span(const char *text, const char *set) override;
    int ComplSpan(const char *text, const char *set) override;
    bool IsMultibyte() override;
};

/* One byte, one character. */
class VYR_EXPORT qmoSBSFunc : public qmoOBSFunc {
public:
    int CharLen(const char *text) override;
    int Compare(const char *a, const char *b) override;
    int CharCount(const char *text) override;
    int Collate(const char *a, const char *b) override;
    int ByteCountOfChars(const char *text, int n) override;
    int CharCountOfBytes(const char *text, int n) override;
    char *Upper(char *text) override;
    char *Lower(char *text) override;
    const char *Find(const char *text, const char *pattern) override;
    int Span(const char *text, const char *set) override;
    int ComplSpan(const char *text, const char *set) override;
    bool IsMultibyte() override;
};

class VYR_EXPORT qmoMBStrFunc {
public:
    /* The active set; exported as data. */
    static qmoOBSFunc *mbsMode;

    /* Makes the multibyte set when there is none yet. Two threads making
    ** their first strings at once end with one set; the loser's is freed. */
    static void EnsureMode();
    /* Deletes the current set and installs a new multibyte (true) or
    ** single-byte (false) one, which is returned. Not while another thread
    ** may be inside an operation of the old set. */
    static qmoOBSFunc *SetMode(bool multibyte);

    /* Forwarders to the active set, read at each call; a set is made first
    ** when there is none. */
    static int CharLen(const char *text);
    static int Compare(const char *a, const char *b);
    static int CharCount(const char *text);
    static int Collate(const char *a, const char *b);
    static int ByteCountOfChars(const char *text, int n);
    static int CharCountOfBytes(const char *text, int n);
    static const char *Find(const char *text, const char *pattern);
    static int Span(const char *text, const char *set);
    static int ComplSpan(const char *text, const char *set);
    /* True also while no set exists (the multibyte set is what first use
    ** makes). */
    static bool IsMultibyte();
};

/* ---- Inline character helpers ------------------------------------------ */

/* The limit of the counting conversions: 2^24 characters. */
#define QMO_MBS_COUNT_LIMIT 16777216u

/* qmo_mbclen of the character at p, at least 1. */
inline int qmo_mbcharlen1(const char *p)
{
    int n = (int)qmo_mbclen(p);
    return n > 0 ? n : 1;
}

/* Compares the single characters at a and b over the shorter of their two
** lengths: the unsigned byte difference for one byte, else -1, 0 or 1 at the
** first differing byte. */
inline int qmo_mbcharcmp(const char *a, const char *b)
{
    int la = qmo_mbcharlen1(a), lb = qmo_mbcharlen1(b);
    int n = la < lb ? la : lb;
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    if (n == 1)
        return (int)x[0] - (int)y[0];
    for (int i = 0; i < n; i++)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

/* Characters of a multibyte text; 0 for null, for pointer values below 256
** and for an empty text; -1 for an invalid text. */
inline int qmo_mbscharlen(const char *s)
{
    if ((uintptr_t)s < 256 || !*s)
        return 0;
    size_t n = qmo_mbstowcs(nullptr, s, QMO_MBS_COUNT_LIMIT);
    return n == (size_t)-1 ? -1 : (int)n;
}

/* 16-bit units of a wide text; 0 for null, pointer values below 256 and an
** empty text. */
inline int qmo_wcscharlen(const char16_t *s)
{
    if ((uintptr_t)s < 256 || !*s)
        return 0;
    return (int)std::char_traits<char16_t>::length(s);
}

/* Converts a multibyte text into the caller's wide buffer (at most limit
** units) and returns the buffer. */
inline char16_t *qmo_mbstowcs_into(char16_t *buffer, const char *s, size_t limit)
{
    qmo_mbstowcs(buffer, s, limit);
    return buffer;
}

/* qmo_mbsstr, except that an empty text with an empty pattern yields the
** text. */
inline const char *qmo_mbsfind(const char *text, const char *pattern)
{
    if (!*text && !*pattern)
        return text;
    return qmo_mbsstr(text, pattern);
}

/* Byte-wise comparison of unsigned bytes: exactly -1, 0 or 1. */
inline int qmo_strcmp3(const char *a, const char *b)
{
    int r = strcmp(a, b);
    return (r > 0) - (r < 0);
}
