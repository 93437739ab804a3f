/*
** The NUL-terminated string library (see qmostrlib.h).
**
** Wide texts are char16_t, which the C runtime does not serve, so the few
** wide runtime functions needed (length, search, spans) are done here on
** units; wide numbers are parsed by the narrow runtime on an ASCII copy.
** Narrow character steps never run past a NUL, whatever qmo_mbclen says of
** a damaged character.
*/
#include "basictk/rtlcore/stringsrc/qmostrlib.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_chars.h"
#include "basictk/rtlcore/stringsrc/qmoencoding.h"
#include "basictk/rtlcore/stringsrc/qmoglob.h"

namespace {

// Passed to qmoAbort as the place of the failure, together with the abortLine number that each
// public wrapper hands to the shared templates.
const char kSource[] = "basictk/rtlcore/stringsrc/qmostrlib";

/* ---- 16-bit counterparts of the runtime's wide functions ---- */

size_t wlen(const char16_t *s) { return qmoWcsLen(s); }

// The NUL that ends set is never compared, so a NUL in c is never reported as a member. wcspn
// depends on this and tests for the end of the text itself.
bool wIn(char16_t c, const char16_t *set)
{
    for (; *set; set++)
        if (*set == c)
            return true;
    return false;
}

// Units of s, from its start, that all belong to set; 0 when the first one does not. An empty set
// also gives 0.
size_t wspn(const char16_t *s, const char16_t *set)
{
    size_t n = 0;
    while (s[n] && wIn(s[n], set))
        n++;
    return n;
}

// Units of s before the first one found in set, or the whole length when there is none. With an
// empty set the s[n] test alone ends the loop.
size_t wcspn(const char16_t *s, const char16_t *set)
{
    size_t n = 0;
    while (s[n] && !wIn(s[n], set))
        n++;
    return n;
}

// First place in s where part begins. An empty part is found at s itself, which is why callers
// that step from hit to hit must rule it out first. A tail of s shorter than part cannot match,
// because its NUL differs from the unit of part at that place.
const char16_t *wstr(const char16_t *s, const char16_t *part)
{
    size_t n = wlen(part);
    if (n == 0)
        return s;
    for (; *s; s++)
        if (*s == *part && std::char_traits<char16_t>::compare(s, part, n) == 0)
            return s;
    return nullptr;
}

/* Bytes of the character at p: at least 1, never past a NUL. */
int charLen(const char *p)
{
    // A lead byte may announce more bytes than the text still has. If it announces 2 and the next
    // byte is the NUL, the result is 1, so a loop that steps by charLen lands on the NUL instead
    // of jumping over it.
    int n = qmo_mbcharlen1(p);
    for (int i = 1; i < n; i++)
        if (!p[i])
            return i;
    return n;
}

/* ---- Numbers ---- */

/* The ASCII image of a wide number: a non-ASCII unit becomes a space when it
** is one (the runtime's wide parsers skip it in front) and otherwise a byte
** that no number contains. May throw std::bad_alloc. */
void asciiImage(const char16_t *text, std::string &out)
{
    size_t n = wlen(text);
    out.resize(n);
    for (size_t i = 0; i < n; i++) {
        char16_t u = text[i];
        // The 0x7f byte stops strtol or strtod in front of it, so parseWhole sees an end that is
        // not the NUL and rejects the text. A space has the same effect behind a number and is
        // harmless only in front.
        out[i] = u < 0x80 ? (char)u : qmo_iswspace(u) ? ' ' : '\x7f';
    }
}

/* A whole text as one number: parse(text, &end, &value) returns whether the
** value is in range; errno is restored; *out is stored only on success. */
template <class T, class Parse> bool parseWhole(const char *text, T *out, Parse parse)
{
    if (!text)
        return false;
    // strtol and strtod report overflow only through errno, so it has to be cleared first and the
    // caller's value put back afterwards, on failure as well.
    int saved = errno;
    errno = 0;
    char *end;
    T v;
    bool inRange = parse(text, &end, &v);
    // Each test rejects a different input: errno a value the runtime cannot represent, end == text
    // a text without a number, *end a rest such as the "x" in "12x", and inRange a value too large
    // for T. Leading white space is accepted because the runtime skips it.
    bool ok = errno == 0 && end != text && *end == 0 && inRange;
    errno = saved;
    if (ok && out)
        *out = v;
    return ok;
}

// "2147483648" fits a 64-bit long and leaves errno at 0, so only the range test turns it down. A
// number too large even for long is caught by the errno test in parseWhole.
bool parseInt(const char *text, int *out)
{
    return parseWhole(text, out, [](const char *t, char **end, int *v) {
        /* Linux long is 64 bits: the Windows range is checked by hand. */
        long l = strtol(t, end, 10);
        *v = (int)l;
        return l >= INT32_MIN && l <= INT32_MAX;
    });
}

bool parseDouble(const char *text, double *out)
{
    return parseWhole(text, out, [](const char *t, char **end, double *v) {
        *v = strtod(t, end);
        return true;
    });
}

/* The multibyte form of a wide text in memory from operator new, or null. */
char *toMultibyte(const char16_t *text, size_t limit, size_t extra)
{
    // The first call only measures. The second one gets room for count bytes and the NUL, so extra
    // must be at least 1 for the terminator written below. The caller owns the result and frees it
    // with delete[].
    size_t count = qmo_wcstombs(nullptr, text, limit);
    if (count == (size_t)-1)
        return nullptr;
    char *buf = new (std::nothrow) char[count + extra];
    if (!buf)
        return nullptr;
    qmo_wcstombs(buf, text, count + 1);
    buf[count] = 0;
    return buf;
}

/* strtol clamped to the 32-bit range, as the Windows atoi and atol give it. */
int atoi32(const char *text)
{
    // Unlike parseInt this accepts a leading number and ignores the rest: "12abc" gives 12, a text
    // without digits gives 0, and "3000000000" gives INT32_MAX. errno is kept because strtol may
    // set it on overflow.
    int saved = errno;
    long v = strtol(text, nullptr, 10);
    errno = saved;
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int)v;
}

// Serves both qmoWcsAtoi and qmoWcsAtol, since both give a 32-bit result. A failed conversion or
// allocation cannot be told apart from a text that says 0.
int wideAtoi(const char16_t *text)
{
    if (!text || !*text)
        return 0;
    char *mb = toMultibyte(text, 1048576, 2);
    if (!mb)
        return 0;
    int v = atoi32(mb);
    delete[] mb;
    return v;
}

/* ---- Wildcards ----
** The narrow and wide forms share the matcher through a character policy:
** Len gives the units of one character, Cmp compares two characters. */

struct NarrowChars {
    // Uses charLen rather than the raw character length, so the matcher cannot step over the NUL
    // of a text that ends inside a character.
    typedef char C;
    static int Len(const char *p) { return charLen(p); }
    static int Cmp(const char *a, const char *b) { return qmo_mbcharcmp(a, b); }
};

template <class T> bool match(const typename T::C *t, const typename T::C *p)
{
    return qmostr::GlobMatch<qmostr::FullGlob<T, true>>(t, p);
}

template <class C> bool matchSimple(const C *t, const C *p) { return qmostr::GlobMatch<qmostr::SimpleGlob<C>>(t, p); }

/* ---- Occurrences and substitution, shared through a search policy ---- */

struct NarrowFind {
    typedef char C;
    static size_t Len(const char *s) { return strlen(s); }
    static const char *Find(const char *s, const char *part) { return qmo_mbsstr(s, part); }
};

struct WideFind {
    typedef char16_t C;
    // A pointer value below 256 counts as an empty text and is not read. As a pattern it therefore
    // has no occurrences, and as a replacement it inserts nothing.
    static size_t Len(const char16_t *s) { return (uintptr_t)s < 256 ? 0 : wlen(s); }
    static const char16_t *Find(const char16_t *s, const char16_t *part) { return wstr(s, part); }
};

// Counts hits from left to right and continues behind each one, so they never overlap: "aa" in
// "aaaa" is found at 0 and 2. With first = 2 the first hit is skipped, the count is 1 and
// *firstOffset becomes 2. Values of first below 1 act like 1. *firstOffset stays untouched when
// nothing is counted, so callers must look at the count before using it.
template <class F>
int countOccurrences(const typename F::C *text, const typename F::C *pattern, int first, int max, int *firstOffset)
{
    typedef typename F::C C;
    if (!text || !pattern)
        return 0;
    size_t plen = F::Len(pattern);
    if (plen == 0 || max == 0)
        return 0; /* an empty pattern would be found forever at one place */
    const C *p = text;
    for (int skip = first - 1; skip > 0; skip--) {
        const C *hit = F::Find(p, pattern);
        if (!hit)
            return 0;
        p = hit + plen;
    }
    int count = 0;
    const C *hit;
    while ((max < 0 || count < max) && (hit = F::Find(p, pattern)) != nullptr) {
        if (count == 0 && firstOffset)
            *firstOffset = (int)(hit - text);
        count++;
        p = hit + plen;
    }
    return count;
}

// Copies the stretches between hits and puts to in place of each hit. For "aXbXc" with from "X",
// to "--", first 2 and count 1, the prefix "aX" is copied, then "b", "--" and the tail "c", giving
// "aXb--c" and a result of 1. The capacity of target is not known here: the caller must provide
// room for the source, its NUL and tlen - flen more units per replacement.
template <class F>
int substitute(typename F::C *target, const typename F::C *source, const typename F::C *from, const typename F::C *to,
               int first, int count, int abortLine)
{
    typedef typename F::C C;
    if (!target || !source || !from || !to)
        return 0;
    // Only equal pointers count as in place. For any other pair the prefix is copied with memcpy,
    // so the two buffers must not overlap in part.
    bool inPlace = target == source;
    size_t flen = F::Len(from), tlen = F::Len(to);
    // With a longer replacement the write position would overtake the read position and destroy
    // source text not yet copied. If qmoAbort returns, target is still unchanged.
    if (inPlace && tlen > flen) {
        qmoAbort("Cannot substitute in place", kSource, abortLine);
        return 0;
    }
    const C *r = source;
    // An empty from is found at every place without moving on, so both this loop and the one below
    // leave it out; the text is then copied whole and 0 is returned.
    if (flen != 0) {
        for (int skip = first - 1; skip > 0; skip--) {
            const C *hit = F::Find(r, from);
            if (!hit)
                return 0;
            r = hit + flen;
        }
    }
    // w starts at the same offset in target that r has in source. In place, w never gets ahead of
    // r afterwards, because each round writes at most as much as it reads.
    C *w = target + (r - source);
    if (!inPlace)
        memcpy(target, source, (size_t)(r - source) * sizeof(C));
    int done = 0;
    const C *hit;
    while (flen != 0 && (count < 0 || done < count) && (hit = F::Find(r, from)) != nullptr) {
        size_t before = (size_t)(hit - r);
        // In place, the two ranges can overlap once a shorter replacement has opened a gap between
        // w and r, so this has to be memmove.
        memmove(w, r, before * sizeof(C));
        w += before;
        memcpy(w, to, tlen * sizeof(C));
        w += tlen;
        r = hit + flen;
        done++;
    }
    // The + 1 carries the NUL along, which ends target even when nothing was replaced.
    memmove(w, r, (F::Len(r) + 1) * sizeof(C));
    return done;
}

/* ---- Words ---- */

struct NarrowSpan {
    typedef char C;
    static size_t Spn(const char *s, const char *set) { return qmo_mbsspn(s, set); }
    static size_t Cspn(const char *s, const char *set) { return qmo_mbscspn(s, set); }
};

struct WideSpan {
    typedef char16_t C;
    static size_t Spn(const char16_t *s, const char16_t *set) { return wspn(s, set); }
    static size_t Cspn(const char16_t *s, const char16_t *set) { return wcspn(s, set); }
};

// Skips a run of separators, then measures a word; a length of 0 after the skip can only mean the
// end of the text. "a,,b" with "," gives 2, and a text made only of separators gives 0.
template <class S> int countWords(const typename S::C *text, const typename S::C *seps)
{
    if (!text || !seps)
        return 0;
    int n = 0;
    for (;;) {
        text += S::Spn(text, seps);
        size_t len = S::Cspn(text, seps);
        if (len == 0)
            return n;
        n++;
        text += len;
    }
}

template <class S>
void getWord(const typename S::C *text, int index, const typename S::C *seps, const typename S::C **start,
             const typename S::C **end, int abortLine)
{
    typedef typename S::C C;
    const C *p = text, *ws = nullptr;
    size_t len = 0;
    // The !ws condition forces one round even for a negative index, so that it reaches the range
    // check below instead of leaving the loop without a word. For index 1 in "a b" the rounds stop
    // at "a" and then at "b".
    for (int i = 0; i <= index || !ws; i++) {
        if (p && seps) {
            p += S::Spn(p, seps);
            len = S::Cspn(p, seps);
        }
        // A length of 0 means the text ran out before word index was reached. Null arguments end
        // here too, without being read.
        if (!p || !seps || len == 0 || index < 0) {
            qmoAbort("Word index is out of range", kSource, abortLine);
            /* The hook let us go on: report an empty word at the text's end. */
            if (start)
                *start = p;
            if (end)
                *end = p;
            return;
        }
        ws = p;
        p += len;
    }
    if (start)
        *start = ws;
    if (end)
        *end = ws + len;
}

// Returns the word without changing the text, so a caller walks through the words by passing the
// last *end as the next text. On false, *start and *end keep their old values.
template <class S>
bool nextWord(const typename S::C *text, const typename S::C *limit, const typename S::C *seps,
              const typename S::C **start, const typename S::C **end)
{
    typedef typename S::C C;
    if (!text || !seps)
        return false;
    // The spans look for separators or the NUL and know nothing of limit, so the text has to be
    // NUL-terminated even when a limit is given. The limit is applied to their results only.
    const C *p = text + S::Spn(text, seps);
    if (limit && p >= limit)
        return false;
    const C *e = p + S::Cspn(p, seps);
    // A word that crosses the limit is shortened, not dropped: "abcdef" with a limit 3 units in
    // gives "abc".
    if (limit && e > limit)
        e = limit;
    if (e == p)
        return false;
    if (start)
        *start = p;
    if (end)
        *end = e;
    return true;
}

/* ---- Tokens ---- */

struct NarrowTok {
    typedef char C;
    static size_t Spn(const char *s, const char *set) { return strspn(s, set); }
    static size_t Cspn(const char *s, const char *set) { return strcspn(s, set); }
};

// Cuts tokens out of text by writing a NUL behind each one, so text must be writable. For "a,b"
// the first call returns "a" and leaves *cursor at "b"; a call with a null text returns "b" and
// leaves *cursor at the NUL; the next one returns null.
template <class S> typename S::C *tok(typename S::C *text, const typename S::C *delims, typename S::C **cursor)
{
    typedef typename S::C C;
    if (!cursor || !delims)
        return nullptr;
    C *p;
    // Only a new text needs its leading delimiters skipped. The cursor of an earlier call already
    // stands on a token or on the NUL.
    if (text)
        p = text + S::Spn(text, delims);
    else if (!(p = *cursor))
        return nullptr;
    size_t len = S::Cspn(p, delims);
    if (len == 0) {
        *cursor = p;
        return nullptr;
    }
    C *next = p + len;
    // At the end of the text next stays on the NUL. Stepping over it would make the following call
    // read beyond the text.
    if (*next) {
        *next++ = 0;
        next += S::Spn(next, delims);
    }
    *cursor = next;
    return p;
}

} // namespace

/* ---- Parsing ---- */

bool qmoStrParseInt(const char *text, int *out)
try {
    return parseInt(text, out);
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoWcsParseInt(const char16_t *text, int *out)
try {
    if (!text)
        return false;
    // The string may throw std::bad_alloc. The function-try-block around the whole body takes it
    // to the handler that QMO_C_CATCH supplies.
    std::string image;
    asciiImage(text, image);
    return parseInt(image.c_str(), out);
}
QMO_C_CATCH(qmoNullConv)

bool qmoStrParseDouble(const char *text, double *out)
try {
    return parseDouble(text, out);
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoWcsParseDouble(const char16_t *text, double *out)
try {
    if (!text)
        return false;
    std::string image;
    asciiImage(text, image);
    return parseDouble(image.c_str(), out);
}
QMO_C_CATCH(qmoNullConv)

int qmoWcsAtoi(const char16_t *text)
try {
    return wideAtoi(text);
}
QMO_C_CATCH(qmoCrtConv)

int qmoWcsAtol(const char16_t *text)
try {
    return wideAtoi(text);
}
QMO_C_CATCH(qmoCrtConv)

double qmoWcsAtof(const char16_t *text)
try {
    if (!text || !*text)
        return 0.0;
    char *mb = toMultibyte(text, 1048576, 2);
    if (!mb)
        return 0.0;
    int saved = errno;
    // Takes a leading number and ignores what follows, unlike qmoWcsParseDouble, which rejects
    // such a text.
    double v = strtod(mb, nullptr);
    errno = saved;
    delete[] mb;
    return v;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- Words ---- */

int qmoStrCountWords(const char *text, const char *separators)
try {
    return countWords<NarrowSpan>(text, separators);
}
QMO_C_CATCH(qmoCrtConv)

int qmoWcsCountWords(const char16_t *text, const char16_t *separators)
try {
    return countWords<WideSpan>(text, separators);
}
QMO_C_CATCH(qmoCrtConv)

void qmoStrGetWord(const char *text, int index, const char *separators, const char **start, const char **end)
try {
    getWord<NarrowSpan>(text, index, separators, start, end, 245);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoWcsGetWord(const char16_t *text, int index, const char16_t *separators, const char16_t **start,
                   const char16_t **end)
try {
    getWord<WideSpan>(text, index, separators, start, end, 269);
}
QMO_C_CATCH_VOID(qmoCrtConv)

bool qmoStrNextWord(const char *text, const char *limit, const char *separators, const char **start, const char **end)
try {
    return nextWord<NarrowSpan>(text, limit, separators, start, end);
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoWcsNextWord(const char16_t *text, const char16_t *limit, const char16_t *separators, const char16_t **start,
                    const char16_t **end)
try {
    return nextWord<WideSpan>(text, limit, separators, start, end);
}
QMO_C_CATCH(qmoCrtZeroConv)

/* ---- Length ---- */

/* Aligned loads never cross a page, so reading the rest of the block that
** holds the NUL (and, with SSE2, the units before the text in its first
** block) is safe; the address and thread checkers cannot know that. */
__attribute__((no_sanitize("address"), no_sanitize("thread"))) size_t qmoWcsLen(const char16_t *text)
try {
    const char16_t *p = text;
#if defined(__SSE2__)
    // Whole units line up with the 16-bit lanes only at an even address; an odd one is left to the
    // plain loop below.
    if (((uintptr_t)p & 1) == 0) {
        const __m128i zero = _mm_setzero_si128();
        const char *block = reinterpret_cast<const char *>((uintptr_t)p & ~(uintptr_t)15);
        // Each zero unit sets two mask bits, and the shift removes units that lie in the block
        // before the text. With the text at byte 4 and the NUL at byte 10 of a block, the lowest
        // set bit is 10, and (10 - 4) / 2 gives 3 units.
        unsigned mask = (unsigned)_mm_movemask_epi8(
                            _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(block)), zero)) &
                        (0xFFFFu << ((uintptr_t)p & 15));
        while (!mask) {
            block += 16;
            mask = (unsigned)_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(block)), zero));
        }
        return (size_t)(block + __builtin_ctz(mask) - reinterpret_cast<const char *>(text)) / 2;
    }
#endif
    // Steps to an 8-byte boundary so that the reads below stay within one page. From an odd
    // address steps of 2 never get there, so this loop then runs to the NUL by itself.
    while (((uintptr_t)p & 7) != 0) {
        if (!*p)
            return (size_t)(p - text);
        p++;
    }
    const uint64_t ones = 0x0001000100010001ull, highs = 0x8000800080008000ull;
    for (;; p += 4) {
        uint64_t w;
        memcpy(&w, p, 8);
        // Nonzero exactly when one of the four units is zero. A borrow can also flag a unit above
        // the zero one, so the loop below looks for the exact place.
        if ((w - ones) & ~w & highs)
            break;
    }
    while (*p)
        p++;
    return (size_t)(p - text);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- Search, matching, substitution ---- */

int qmoStrPos(const char *text, const char *pattern)
try {
    if (!text || !pattern)
        return -1;
    const char *hit = qmo_mbsfind(text, pattern);
    // The hit is a byte offset, while the result counts characters: behind a single two-byte
    // character the offset is 2 and the position is 1.
    return hit ? (int)qmo_mbsnccnt(text, (size_t)(hit - text)) : -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoWcsPos(const char16_t *text, const char16_t *pattern)
try {
    if (!text || !pattern)
        return -1;
    // An empty pattern is found at position 0. The result counts units, so a surrogate pair in
    // front of the hit adds 2.
    const char16_t *hit = wstr(text, pattern);
    return hit ? (int)(hit - text) : -1;
}
QMO_C_CATCH(qmoCrtConv)

bool qmoStrMatch(const char *text, const char *pattern)
try {
    return text && pattern && match<NarrowChars>(text, pattern);
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoWcsMatch(const char16_t *text, const char16_t *pattern)
try {
    return text && pattern && match<qmostr::GlobUnits>(text, pattern);
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoStrMatchSimple(const char *text, const char *pattern)
try {
    return text && pattern && matchSimple(text, pattern);
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoWcsMatchSimple(const char16_t *text, const char16_t *pattern)
try {
    return text && pattern && matchSimple(text, pattern);
}
QMO_C_CATCH(qmoCrtZeroConv)

int qmoStrCountOccurrences(const char *text, const char *pattern, int first, int max, int *firstOffset)
try {
    return countOccurrences<NarrowFind>(text, pattern, first, max, firstOffset);
}
QMO_C_CATCH(qmoCrtConv)

int qmoWcsCountOccurrences(const char16_t *text, const char16_t *pattern, int first, int max, int *firstOffset)
try {
    return countOccurrences<WideFind>(text, pattern, first, max, firstOffset);
}
QMO_C_CATCH(qmoCrtConv)

int qmoStrSubstitute(char *target, const char *source, const char *from, const char *to, int first, int count)
try {
    return substitute<NarrowFind>(target, source, from, to, first, count, 614);
}
QMO_C_CATCH(qmoCrtConv)

int qmoWcsSubstitute(char16_t *target, const char16_t *source, const char16_t *from, const char16_t *to, int first,
                     int count)
try {
    return substitute<WideFind>(target, source, from, to, first, count, 685);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- Case, replacement, tokens ---- */

/* Each unit of a NUL-terminated text through map; null passes through. */
template <class C, class Map> static C *mapInPlace(C *text, Map map)
{
    if (text)
        for (C *p = text; *p; p++)
            *p = (C)map(*p);
    return text;
}

char *qmoStrLowerInPlace(char *text)
try {
    // The cast matters where char is signed: a byte from 0x80 would reach tolower as a negative
    // number, for which its behavior is undefined. Upper case needs the same.
    return mapInPlace(text, [](char c) { return tolower((unsigned char)c); });
}
QMO_C_CATCH(qmoCrtConv)

char *qmoStrUpperInPlace(char *text)
try {
    return mapInPlace(text, [](char c) { return toupper((unsigned char)c); });
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmoWcsLowerInPlace(char16_t *text)
try {
    return mapInPlace(text, [](char16_t c) { return qmo_towlower(c); });
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmoWcsUpperInPlace(char16_t *text)
try {
    return mapInPlace(text, [](char16_t c) { return qmo_towupper(c); });
}
QMO_C_CATCH(qmoCrtConv)

template <class C> static bool replaceUnit(C *text, C from, C to)
{
    // A NUL as from can never be met inside the text, and a NUL as to would cut the text short, so
    // both are refused with false.
    if (!text || !from || !to)
        return false;
    bool any = false;
    for (; *text; text++)
        if (*text == from) {
            *text = to;
            any = true;
        }
    return any;
}

bool qmoStrReplaceChar(char *text, char from, char to)
try {
    return replaceUnit(text, from, to);
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoWcsReplaceChar(char16_t *text, char16_t from, char16_t to)
try {
    return replaceUnit(text, from, to);
}
QMO_C_CATCH(qmoCrtZeroConv)

char *qmoStrTok(char *text, const char *delimiters, char **cursor)
try {
    return tok<NarrowTok>(text, delimiters, cursor);
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmoWcsTok(char16_t *text, const char16_t *delimiters, char16_t **cursor)
try {
    return tok<WideSpan>(text, delimiters, cursor);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- Message buffers ---- */

bool qmoStrPack(char **cursor, unsigned *remaining, const char *text)
try {
    if (!cursor || !*cursor || !remaining || !text)
        return false;
    // The NUL is packed too, because qmoStrUnpack finds the end of the text by it: "ab" takes 3
    // bytes. A text that does not fit changes neither the buffer nor *cursor nor *remaining.
    size_t n = strlen(text) + 1;
    if (*remaining < n)
        return false;
    // n is at most *remaining here, so the narrowing cast below loses nothing and the subtraction
    // cannot wrap.
    memcpy(*cursor, text, n);
    *cursor += n;
    *remaining -= (unsigned)n;
    return true;
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoStrUnpack(char **cursor, unsigned *remaining, const char **text)
try {
    if (!cursor || !*cursor || !remaining)
        return false;
    /* The buffer comes from a peer: look no further than its remaining bytes. */
    size_t len = strnlen(*cursor, *remaining);
    // No NUL was found within the remaining bytes. An empty rest ends here as well, since both
    // numbers are then 0.
    if (len == *remaining)
        return false;
    // The result points into the buffer and is not a copy, so it lives only as long as the buffer
    // does.
    if (text)
        *text = *cursor;
    *cursor += len + 1;
    *remaining -= (unsigned)(len + 1);
    return true;
}
QMO_C_CATCH(qmoCrtZeroConv)

int qmoStrSkip(char **cursor)
try {
    if (!cursor || !*cursor)
        return 0;
    // No remaining count limits the search, so the caller must already know that a NUL follows.
    // The result includes that NUL: "ab" gives 3, which leaves 0 to mean a null cursor.
    size_t n = strlen(*cursor) + 1;
    *cursor += n;
    return (int)n;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- New memory ---- */

char *qmoStrNewDup(const char *text)
try {
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    char *copy = new (std::nothrow) char[n];
    if (copy)
        memcpy(copy, text, n);
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmoWcsNewDup(const char16_t *text)
try {
    if (!text)
        return nullptr;
    size_t n = wlen(text) + 1;
    /* new[] refuses a count whose byte size overflows. */
    char16_t *copy = new (std::nothrow) char16_t[n];
    if (copy)
        memcpy(copy, text, n * sizeof(char16_t));
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

char *qmoWcsNewMbs(const char16_t *text)
try {
    if (!text)
        return nullptr;
    return toMultibyte(text, QMO_MBS_COUNT_LIMIT, 2);
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmoMbsNewWcs(const char *text)
try {
    if (!text)
        return nullptr;
    int count = qmo_mbscharlen(text);
    if (count < 0)
        return nullptr;
    char16_t *buf = new (std::nothrow) char16_t[(size_t)count + 1];
    if (!buf)
        return nullptr;
    if (count > 0)
        qmo_mbstowcs(buf, text, (size_t)count + 1);
    // Sets the end itself because the conversion is skipped for an empty text.
    buf[count] = 0;
    return buf;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- Character index ---- */

qmoMbsCharIndex::qmoMbsCharIndex(const char *text) : table(inlineTable), count(0)
{
    // Count() stays 0 and entry 0 is null, so an index of a null text can still be asked for its
    // end. The entries point into the caller's text, which must outlive the index and stay
    // unchanged.
    if (!text) {
        inlineTable[0] = nullptr;
        return;
    }
    int n = 0;
    for (const char *p = text; *p; p += charLen(p))
        n++;
    // One entry more than the characters is needed for the end. 256 characters fill the 257 inline
    // entries; 257 characters need 258 and go to the heap.
    if (n >= INLINE_ENTRIES) {
        table = new (std::nothrow) const char *[(size_t)n + 1];
        if (!table) {
            // table must point at the inline array again, as the destructor compares the two to
            // decide whether to free. Entry 0 is then the end of the text, which agrees with a
            // count of 0.
            table = inlineTable;
            inlineTable[0] = text + strlen(text);
            return; /* no room: an index of no characters */
        }
    }
    const char *p = text;
    for (int i = 0; i < n; i++) {
        table[i] = p;
        p += charLen(p);
    }
    // Both passes step with charLen, so after n steps p is on the NUL that stopped the first pass.
    table[n] = p;
    count = n;
}

qmoMbsCharIndex::~qmoMbsCharIndex()
{
    if (table != inlineTable)
        delete[] table;
}

// Walks both texts byte by byte and hands over to qmo_strncasecmp only when a case-blind
// comparison meets a byte it cannot fold itself. "Abc" against "abd" folds to equal letters twice
// and then gives -1 for 'c' before 'd'. With max 0 two texts that are not null compare equal.
int qmoStrOrder(const char *a, const char *b, bool caseBlind, size_t max)
{
    if (a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    /* Plain ASCII folds and orders the same under the full case-blind
    ** comparison, and nearly every name is plain ASCII; from any byte from
    ** 0x80 or an in-band escape (compared unfolded there) the whole text
    ** goes to the full comparison. */
    const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
    for (size_t i = 0; i < max; i++) {
        unsigned cx = x[i], cy = y[i];
        // NUL and 0x01 are kept out of this shortcut: an equal NUL must end the comparison below,
        // and 0x01 must reach the escape check.
        if (cx == cy && cx > 0x01 && cx < 0x80)
            continue; // the common equal prefix needs no folding
        if (caseBlind) {
            if (cx >= 0x80 || cy >= 0x80 || cx == 0x01 || cy == 0x01) {
                // Starts again from the beginning with the full max, not from byte i. The result
                // is reduced to its sign because callers are promised exactly -1, 0 or 1.
                int r = qmo_strncasecmp(a, b, max);
                return r < 0 ? -1 : r > 0;
            }
            cx = cx >= 'A' && cx <= 'Z' ? cx + ('a' - 'A') : cx;
            cy = cy >= 'A' && cy <= 'Z' ? cy + ('a' - 'A') : cy;
        }
        if (cx != cy)
            return cx < cy ? -1 : 1;
        // Both bytes are equal here, so a NUL in one is the end of both texts.
        if (!cx)
            return 0;
    }
    return 0;
}
