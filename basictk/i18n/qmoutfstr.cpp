/*
** The UTF string library (see qmoutfstr.h).
**
** UTF-8 and UTF-16 share one set of templates over the unit type: a
** character search (one unit when the character fits one unit, else its
** encoded sequence at every position), and the span / break / token walk,
** which decodes the string with the kernel's per-character functions and
** tests each character against the set with the character search. UTF-32
** is one unit per character and uses plain unit loops.
**
** The conversions walk the source to its NUL, cutting it at valid in-band
** escapes; runs in between go through the kernels (qmoutfkern.h): the
** convert-safe form before an escape (a unit kept for the escape's room
** check), the plain form after the last, so a result may fill the output to
** its last unit, as the runtime's wcstombs does.
*/
#include "basictk/i18n/qmoutfstr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "basictk/i18n/qmoutf.h"
#include "basictk/i18n/qmoutfkern.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmochrxbuf.h"
#include "basictk/rtlcore/srcwrappers/qmoinbandesc.h"
#include "basictk/rtlcore/stringsrc/qmostrlib.h"

using namespace qmoutf;

namespace {

template <class U> size_t ulen(const U *s)
{
    // Null is not handled here, so callers test s before they ask for its length.
    const U *p = s;
    while (*p)
        p++;
    return (size_t)(p - s);
}
template <> size_t ulen(const char *s) { return strlen(s); }
template <> size_t ulen(const char16_t *s) { return qmoWcsLen(s); }

/* First position of the k-unit sequence seq (k >= 1) in s, or null. */
template <class U> U *seqFind(const U *s, const U *seq, size_t k)
{
    // The inner loop needs no end test of its own: seq holds no NUL in its k units, so a cut match
    // fails at the terminator of s at the latest.
    for (; *s; s++) {
        size_t i = 0;
        while (i < k && s[i] == seq[i])
            i++;
        if (i == k)
            return const_cast<U *>(s);
    }
    return nullptr;
}

// The last occurrence, or null. Each search restarts one unit after the previous hit, not k units,
// so overlapping matches count: in "aaa" the sequence "aa" is found at 0 and then at 1, and 1 is
// the result.
template <class U> U *seqFindLast(const U *s, const U *seq, size_t k)
{
    U *found = nullptr;
    for (U *p = seqFind(s, seq, k); p; p = seqFind(p + 1, seq, k))
        found = p;
    return found;
}

// The match is tested before the terminator, so u = 0 finds the terminating NUL as strchr does.
// Swapping the two tests would turn that result into null.
template <class U> U *unitFind(const U *s, U u)
{
    for (;; s++) {
        if (*s == u)
            return const_cast<U *>(s);
        if (!*s)
            return nullptr;
    }
}

// Keeps the latest hit while walking to the NUL. As in unitFind the match is tested first, so u =
// 0 gives the terminator itself.
template <class U> U *unitFindLast(const U *s, U u)
{
    const U *found = nullptr;
    for (;; s++) {
        if (*s == u)
            found = s;
        if (!*s)
            return const_cast<U *>(found);
    }
}

/* Character search in UTF-16: a character of one unit (a lone surrogate
** value included) as that unit, a supplementary one as its pair. */
char16_t *charFind(const char16_t *s, unsigned c, bool last)
{
    // A value beyond Unicode gives null without touching errno, unlike the UTF-8 overload, which
    // reports what it cannot encode.
    if (!s || c > 0x10FFFF)
        return nullptr;
    if (c < 0x10000)
        return last ? unitFindLast(s, (char16_t)c) : unitFind(s, (char16_t)c);
    // For example U+1F600 becomes the pair D83D DE00, and both units must match side by side.
    char16_t pair[2];
    put(c, pair);
    return last ? seqFindLast(s, pair, 2) : seqFind(s, pair, 2);
}

/* Character search in UTF-8: ASCII as a byte, others encoded. */
char *charFind(const char *s, unsigned c, bool last)
{
    if (!s)
        return nullptr;
    // A byte below 0x80 is never part of a longer UTF-8 sequence, so a plain byte search cannot
    // hit the middle of a character. c = 0 finds the terminator.
    if (c < 0x80)
        return last ? unitFindLast(s, (char)c) : unitFind(s, (char)c);
    char bytes[4];
    // The caller's value is unchecked, hence encode and not put. Four bytes hold the longest form,
    // so a negative result here means a surrogate or a value above 0x10FFFF, not lack of room.
    int n = encode(c, bytes, sizeof bytes);
    if (n < 0) {
        errno = EILSEQ;
        return nullptr;
    }
    if (!*s)
        return nullptr;
    return last ? seqFindLast(s, bytes, (size_t)n) : seqFind(s, bytes, (size_t)n);
}

// One name for both decoders, so that spanWalk can pick by unit type.
int charDecode(unsigned *c, const char *s) { return qmo_u8sctou32(c, s); }
int charDecode(unsigned *c, const char16_t *s) { return qmo_u16sctou32(c, s); }

enum SpanKind { BREAK, SPAN, CSPAN };

/* The break / span / complement-span walk; *pos receives the break
** position (null when none), the result is the span length. */
template <class U> size_t spanWalk(const U *s, const U *set, SpanKind kind, U **pos)
{
    *pos = nullptr;
    if (!s)
        return 0;
    // With no set there is nothing to stop at: the complement span is the whole string, the span
    // is 0 and the break position stays null.
    if (!set || !*set)
        return kind == CSPAN ? ulen(s) : 0;
    unsigned c;
    // A set of exactly one valid character is matched by its units, which saves decoding s. An
    // invalid first character (w not positive) falls through to the general walk.
    int w = charDecode(&c, set);
    if (w > 0 && !set[w]) {
        /* A set of one character. */
        if (kind == SPAN) {
            /* Unit by unit: a mismatch at s's terminator stops the look. */
            const U *p = s;
            // Only whole characters count. With the set C3 A9 and s = C3 A9 C3 A8, the first round
            // moves p by 2, the second stops at i = 1, and the result is 2, not 3.
            for (;;) {
                int i = 0;
                while (i < w && p[i] == set[i])
                    i++;
                if (i < w)
                    return (size_t)(p - s);
                p += w;
            }
        }
        U *hit = charFind(s, c, false);
        if (kind == BREAK) {
            *pos = hit;
            return 0;
        }
        // No member found means that the complement span reaches the terminator.
        return hit ? (size_t)(hit - s) : ulen(s);
    }
    const U *p = s;
    while (*p) {
        int n = charDecode(&c, p);
        // A character of s that does not decode ends the walk: a break reports no position, and
        // both spans report the full length of s, not the length reached so far.
        if (n <= 0)
            return kind == BREAK ? 0 : ulen(s); /* errno is EILSEQ */
        bool member = charFind(set, c, false) != nullptr;
        // One test for three walks. SPAN stops at the first character that is not a member (false
        // != true), BREAK and CSPAN at the first that is (true != false).
        if (member != (kind == SPAN)) {
            if (kind == BREAK)
                *pos = const_cast<U *>(p);
            return (size_t)(p - s);
        }
        p += n;
    }
    // The terminator was reached: either span is the whole string, and for BREAK *pos is still the
    // null set at the start.
    return (size_t)(p - s);
}

// The span length is of no use here; the answer comes back through pos.
template <class U> U *pbrk(const U *s, const U *set)
{
    U *pos;
    spanWalk(s, set, BREAK, &pos);
    return pos;
}

template <class U> size_t spn(const U *s, const U *set, SpanKind kind)
{
    // spanWalk writes through its last argument unconditionally, so it needs a target even though
    // the position is dropped.
    U *pos;
    return spanWalk(s, set, kind, &pos);
}

/* Length in units of the member starting at p (the set decides: an invalid
** member has no valid length). */
int memberLength(const char16_t *p)
{
    unsigned c;
    return qmo_u16sctou32(&c, p);
}
int memberLength(const char *p)
{
    unsigned c;
    return qmo_u8sctou32(&c, p);
}

// Splits s in place as strtok_r does, with the state in *save. For "a,,b" and the set "," the
// first call gives "a" and leaves *save at ",b"; the second skips that comma, gives "b" and sets
// *save to null; the third gives null.
template <class U> U *tok(U *s, const U *set, U **save)
{
    if (!save)
        return nullptr;
    if (!s)
        s = *save;
    // A null *save marks a finished string, so further calls keep returning null.
    if (!s)
        return nullptr;
    // Leading members are skipped as a run, which is why neighbouring separators give no empty
    // token.
    s += spn(s, set, SPAN);
    if (!*s) {
        *save = nullptr;
        return nullptr;
    }
    U *hit = pbrk(s, set);
    // The length must be taken before the NUL is written, as that write destroys the separator's
    // first unit. *save then starts behind all units of the separator, which may be up to four
    // bytes in UTF-8.
    int n = hit ? memberLength(hit) : 0;
    if (hit && n > 0) {
        *save = hit + n;
        *hit = 0;
    } else {
        *save = nullptr;
    }
    return s;
}

/* Code point order at the first differing pair of units. */
int cpoDiff(char16_t a, char16_t b)
{
    // Surrogates stand for characters from U+10000 up, yet their values lie below E000-FFFF.
    // Comparing U+10000 (D800 DC00) with U+FF5E by plain units would put the first one lower; here
    // sa is true and sb false, so the result is 1.
    bool sa = a >= 0xD800 && a <= 0xDFFF, sb = b >= 0xD800 && b <= 0xDFFF;
    if (sa != sb)
        return sa ? 1 : -1;
    return (int)a - (int)b;
}

int u32diff(unsigned a, unsigned b)
{
    /* The difference's sign: units above INT_MAX would overflow a - b. */
    return a < b ? -1 : a > b ? 1 : 0;
}

/* The first n units compared; Diff orders the first differing pair. */
template <class U, int (*Diff)(U, U)> int memCompare(const U *a, const U *b, size_t n)
{
    // With n = 0 neither pointer is read. A NUL is a unit like any other here and does not end the
    // comparison.
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return Diff(a[i], b[i]);
    return 0;
}

/* As memCompare, stopping after a NUL common to both. */
template <class U, int (*Diff)(U, U)> int strNCompare(const U *a, const U *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (a[i] != b[i])
            return Diff(a[i], b[i]);
        // The units are equal at this point, so testing a alone covers the end of both strings.
        if (!a[i])
            break;
    }
    return 0;
}

template <class U> int beginsWith(const U *s, const U *prefix)
{
    if (!s || !prefix)
        return 0;
    // If s is shorter than the prefix, its NUL differs from the prefix unit and the loop returns
    // before reading further. An empty prefix matches any string.
    while (*prefix)
        if (*s++ != *prefix++)
            return 0;
    return 1;
}

template <class U> int endsWith(const U *s, const U *suffix)
{
    if (!s || !suffix)
        return 0;
    size_t n = ulen(s), k = ulen(suffix);
    // The length test has to come first: with k > n the address s + n - k would lie before the
    // string. An empty suffix compares zero bytes and matches.
    return k <= n && memcmp(s + n - k, suffix, k * sizeof(U)) == 0;
}

template <class U> U *sstr(const U *s, const U *pattern)
{
    if (!s)
        return nullptr;
    // A null or empty pattern is found at the start. Past this test pattern[0] is not NUL, so
    // reading pattern[1] below stays within the string.
    if (!pattern || !*pattern)
        return const_cast<U *>(s);
    if (!pattern[1])
        return unitFind(s, pattern[0]);
    return seqFind(s, pattern, ulen(pattern));
}

/* ---- conversions ---- */

qmoEscForm formOf(const char *) { return QMO_ESC_UTF8; }
qmoEscForm formOf(const char16_t *) { return QMO_ESC_UTF16; }
qmoEscForm formOf(const unsigned *) { return QMO_ESC_UTF32; }

// Gives walk a single name for all source forms. For char this plain overload wins over the
// template below, because the byte scanner takes its form as an argument.
const char *escScan(const char *p, const char *end, qmoInbandSeq *seq, const char **stop)
{
    return qmoInbandScan(p, end, QMO_ESC_UTF8, seq, stop);
}
template <class W> const W *escScan(const W *p, const W *end, qmoInbandSeq *seq, const W **stop)
{
    return qmoInbandScan(p, end, seq, stop);
}

// The same pairing for output: the form is passed for bytes and follows from the unit type
// otherwise.
bool escCopy(const qmoInbandSeq *seq, char **out, char *end) { return qmoInbandCopy(seq, QMO_ESC_UTF8, out, end); }
template <class W> bool escCopy(const qmoInbandSeq *seq, W **out, W *end) { return qmoInbandCopy(seq, out, end); }

/* The next unit 0x01 (an escape's lead) in [p, end), or end; UTF-8 and
** UTF-16 look at a word at a time, as a run is mostly plain text. */
template <class S> const S *nextEscapeLead(const S *p, const S *end)
{
    // Unit by unit; of the three source forms this general version serves UTF-32.
    while (p < end && *p != 0x01)
        p++;
    return p;
}
template <> const char *nextEscapeLead(const char *p, const char *end)
{
    // When p equals end the length is 0, memchr finds nothing and end is returned.
    const void *hit = memchr(p, 0x01, (size_t)(end - p));
    return hit ? static_cast<const char *>(hit) : end;
}
template <> const char16_t *nextEscapeLead(const char16_t *p, const char16_t *end)
{
    const uint64_t ones = 0x0001000100010001ull, highs = 0x8000800080008000ull;
    // The loop condition guarantees the eight bytes read; memcpy allows any alignment.
    for (; end - p >= 4; p += 4) {
        uint64_t w;
        memcpy(&w, p, 8);
        w ^= ones; /* a unit 0x01 becomes a zero lane */
        // Nonzero when some lane is zero. A unit 0001 is 0000 after the xor, and subtracting 1
        // borrows into its top bit; 0041 becomes 0040, then 003F, with the top bit clear. A borrow
        // may also mark a higher lane, but only when a lower one really is zero, so the test never
        // stops without cause.
        if ((w - ones) & ~w & highs)
            break;
    }
    // Finds the exact unit within the four that stopped the loop, and covers a tail of fewer than
    // four.
    while (p < end && *p != 0x01)
        p++;
    return p;
}

/* Cuts [in, end) into runs and valid escapes, handing each to the sink;
** stops at the first negative sink result and returns it (else the last). */
template <class S, class Sink> int walk(Sink &sink, const S *in, const S *end)
{
    const S *r = in, *p = in;
    while (p < end) {
        if (*p != 0x01) {
            p = nextEscapeLead(p + 1, end);
            continue;
        }
        qmoInbandSeq seq;
        // Preset so that the walk moves on by at least one unit if the scan leaves stop as it is.
        const S *stop = p + 1;
        const S *after = escScan(p, end, &seq, &stop);
        // Not a valid escape: r stays where it is, so these units remain in the pending run and
        // are converted as ordinary text.
        if (!after) {
            p = stop;
            continue;
        }
        int status;
        // Neighbouring escapes, or one at the very start, leave an empty run, which is not handed
        // over.
        if (r < p && (status = sink.run(&r, p, false)) < 0)
            return status;
        if ((status = sink.escape(&seq)) < 0)
            return status;
        r = p = after;
    }
    // Text that ends in an escape has no last run and gives 0; callers need only the sign of the
    // result.
    return r < p ? sink.run(&r, p, true) : 0;
}

// Measures without writing. preflight adds to n rather than setting it, so the count builds up
// over all runs and escapes, in units of D.
template <class D> struct CountSink {
    unsigned n = 0;
    template <class S> int run(const S **r, const S *p, bool) { return preflight<D>(&n, r, p); }
    int escape(const qmoInbandSeq *seq)
    {
        // The null pointer is never read; its type selects the form. The escape is measured in the
        // target form, since its length there can differ from the one in the source.
        n += (unsigned)qmoInbandLength(seq, formOf((const D *)nullptr));
        return 0;
    }
};

// Writes into a fixed buffer; o moves forward through runs and escapes and shows toString where
// the output ended.
template <class D> struct BufferSink {
    D *o;
    D *end;
    // With three units free and three ASCII characters before an escape, keep = 1 stops after the
    // second (1 + 1 > 1) with kNoRoom. As the last run, the same three characters fill the buffer.
    template <class S> int run(const S **r, const S *p, bool last) { return convert(&o, end, r, p, last ? 0 : 1); }
    int escape(const qmoInbandSeq *seq) { return escCopy(seq, &o, end) ? 0 : kNoRoom; }
};

// Writes into chunks that grow on demand. o and end describe the current chunk and are replaced
// when append takes the next one, so no pointer into the output may be kept across calls.
template <class D> struct GrowSink {
    qmoChrXBuf<D> *buf;
    D *o;
    const D *end;
    template <class S> int run(const S **r, const S *p, bool) { return convertAlloc(buf, &o, &end, r, p); }
    int escape(const qmoInbandSeq *seq)
    {
        // The characters of the escape are put out unit by unit through append, so an escape may
        // lie across two chunks.
        for (int i = 0; i < seq->count; i++) {
            unsigned units[2];
            int n = qmoInbandCharUnits(seq->chars[i], formOf((const D *)nullptr), units);
            for (int k = 0; k < n; k++)
                if (!append(buf, &o, &end, (D)units[k]))
                    return kNoMemory;
        }
        return 0;
    }
};

// Follows wcstombs: count is in units of D, the result excludes the NUL, and (size_t)-1 with
// EILSEQ reports invalid text.
template <class D, class S> size_t toString(D *out, const S *in, size_t count)
{
    if (!in || !*in) {
        if (out && count > 0)
            out[0] = 0;
        return 0;
    }
    // There is no room even for a NUL, so the source is not examined and invalid text goes
    // unreported.
    if (out && count == 0)
        return 0;
    const S *end = in + ulen(in);
    // Length only: count is ignored, and the whole source must be valid.
    if (!out) {
        CountSink<D> sink;
        if (walk(sink, in, end) < 0) {
            errno = EILSEQ;
            return (size_t)-1;
        }
        return sink.n;
    }
    BufferSink<D> sink{out, out + count};
    int status = walk(sink, in, end);
    // The NUL is written whenever a unit is left, after a failure too, so a partly converted
    // output is still terminated.
    bool full = sink.o == sink.end;
    if (!full)
        *sink.o = 0;
    // Running out of room ranks above invalid text. For count = 2 and "ab" followed by a bad byte,
    // both units are written, the buffer is full and the result is 2. When a pair meets one free
    // unit, that unit gets the NUL and the result is still count.
    if (status == kNoRoom || full)
        return count;
    if (status >= 0)
        return (size_t)(sink.o - out);
    errno = EILSEQ;
    return (size_t)-1;
}

template <class D, class S> D *toAlloc(const S *in)
{
    if (!in)
        return nullptr;
    if (!*in)
        return qmoChrXBuf<D>::AllocEmpty();
    qmoChrXBuf<D> buf;
    buf.Init();
    // Output starts in the chunk inside buf itself, so buf must outlive the sink.
    GrowSink<D> sink{&buf, buf.inlineChunk, buf.inlineChunk + buf.INLINE_UNITS};
    int status = walk(sink, in, in + ulen(in));
    bool failed;
    // Finish runs whatever status walk gave, and its result is returned in each case. A caller
    // therefore has to look at errno to tell a complete conversion from one that stopped early.
    D *result = buf.Finish(nullptr, sink.o, const_cast<D *>(sink.end), &failed);
    buf.Release();
    // Lack of memory is reported ahead of invalid text. Success clears errno, so a stale value
    // cannot be mistaken for a failure; the null source above leaves it alone.
    if (failed || status == kNoMemory)
        errno = ENOMEM;
    else if (status < 0)
        errno = EILSEQ;
    else
        errno = 0;
    return result;
}

} // namespace

extern "C" {

/* ---- UTF-16 ---- */

int qmo_u16mcmp(const char16_t *a, const char16_t *b, size_t n)
try {
    return memCompare<char16_t, cpoDiff>(a, b, n);
}
// The functions of this C interface are function try blocks, and this macro supplies the handler;
// a new one needs both halves.
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_u16mset(char16_t *p, unsigned c, size_t n)
try {
    // Tested before the value, so an invalid c with n = 0 is no error.
    if (n == 0)
        return p;
    // Each element is a single unit, so a character that needs a pair is refused just as a
    // surrogate is.
    if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        errno = EILSEQ;
        return nullptr;
    }
    for (size_t i = 0; i < n; i++)
        p[i] = (char16_t)c;
    return p;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_u16mchr(const char16_t *p, unsigned c, size_t n)
try {
    if (!p || c > 0x10FFFF)
        return nullptr;
    if (c < 0x10000) {
        for (size_t i = 0; i < n; i++)
            if (p[i] == c)
                return const_cast<char16_t *>(p + i);
        return nullptr;
    }
    char16_t pair[2];
    put(c, pair);
    // Written as i + 1 < n, not i < n - 1, which would wrap for n = 0. The pair must lie wholly
    // within the n units.
    for (size_t i = 0; i + 1 < n; i++)
        if (p[i] == pair[0] && p[i + 1] == pair[1])
            return const_cast<char16_t *>(p + i);
    return nullptr;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_u16schr(const char16_t *s, unsigned c)
try {
    return charFind(s, c, false);
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_u16srchr(const char16_t *s, unsigned c)
try {
    return charFind(s, c, true);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16scmp(const char16_t *a, const char16_t *b)
try {
    // If b ends first, its NUL differs from *a and cpoDiff gives a positive result; b is not read
    // beyond its end.
    for (; *a; a++, b++)
        if (*a != *b)
            return cpoDiff(*a, *b);
    return *b ? -1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16scoll(const char16_t *a, const char16_t *b)
try {
    // Collation is plain code point order; no locale takes part.
    return qmo_u16scmp(a, b);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16sncmp(const char16_t *a, const char16_t *b, size_t n)
try {
    return strNCompare<char16_t, cpoDiff>(a, b, n);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16sncoll(const char16_t *a, const char16_t *b, size_t n)
try {
    return qmo_u16sncmp(a, b, n);
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_u16sstr(const char16_t *s, const char16_t *pattern)
try {
    return sstr(s, pattern);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16sBeginsWith(const char16_t *s, const char16_t *prefix)
try {
    return beginsWith(s, prefix);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16sEndsWith(const char16_t *s, const char16_t *suffix)
try {
    return endsWith(s, suffix);
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_u16spbrk(const char16_t *s, const char16_t *set)
try {
    return pbrk(s, set);
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_u16sspn(const char16_t *s, const char16_t *set)
try {
    return spn(s, set, SPAN);
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_u16scspn(const char16_t *s, const char16_t *set)
try {
    return spn(s, set, CSPAN);
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_u16stok(char16_t *s, const char16_t *set, char16_t **save)
try {
    return tok(s, set, save);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- UTF-32 ---- */

int qmo_u32mcmp(const unsigned *a, const unsigned *b, size_t n)
try {
    return memCompare<unsigned, u32diff>(a, b, n);
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32mcpy(unsigned *dst, const unsigned *src, size_t n)
try {
    // memcpy requires valid pointers even for a size of 0, so the guard lets callers pass null
    // with n = 0.
    if (n)
        memcpy(dst, src, n * sizeof(unsigned));
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32mmove(unsigned *dst, const unsigned *src, size_t n)
try {
    if (n)
        memmove(dst, src, n * sizeof(unsigned));
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32mset(unsigned *p, unsigned c, size_t n)
try {
    if (n == 0)
        return p;
    if (!isScalar(c)) {
        errno = EILSEQ;
        return nullptr;
    }
    for (size_t i = 0; i < n; i++)
        p[i] = c;
    return p;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32mchr(const unsigned *p, unsigned c, size_t n)
try {
    // The value is not checked: any 32-bit unit can be searched for, and a NUL does not stop the
    // search.
    for (size_t i = 0; i < n; i++)
        if (p[i] == c)
            return const_cast<unsigned *>(p + i);
    return nullptr;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32schr(const unsigned *s, unsigned c)
try {
    return s ? unitFind(s, c) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32srchr(const unsigned *s, unsigned c)
try {
    return s ? unitFindLast(s, c) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32scmp(const unsigned *a, const unsigned *b)
try {
    // Stops at the first difference or at the common end, where both units are 0 and u32diff gives
    // 0.
    for (; *a && *a == *b; a++, b++) {
    }
    return u32diff(*a, *b);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32scoll(const unsigned *a, const unsigned *b)
try {
    return qmo_u32scmp(a, b);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32sncmp(const unsigned *a, const unsigned *b, size_t n)
try {
    return strNCompare<unsigned, u32diff>(a, b, n);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32sncoll(const unsigned *a, const unsigned *b, size_t n)
try {
    return qmo_u32sncmp(a, b, n);
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32scpy(unsigned *dst, const unsigned *src)
try {
    qmo_u32spcpy(dst, src);
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32sncpy(unsigned *dst, const unsigned *src, size_t n)
try {
    // Inherits the rule of strncpy: a short source is padded with NULs up to n, and one of n units
    // or more leaves dst without a terminator.
    qmo_u32spncpy(dst, src, n);
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32scat(unsigned *dst, const unsigned *src)
try {
    qmo_u32spcpy(dst + ulen(dst), src);
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32sncat(unsigned *dst, const unsigned *src, size_t n)
try {
    unsigned *p = dst + ulen(dst);
    size_t i = 0;
    for (; i < n && src[i]; i++)
        p[i] = src[i];
    // Unlike the bounded copy this always terminates, so dst needs room for up to n + 1 units
    // after its text: n = 2 with "abc" writes a, b and the NUL.
    p[i] = 0;
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32spcpy(unsigned *dst, const unsigned *src)
try {
    // The NUL is copied before the test ends the loop, which leaves dst on it, ready for the next
    // append.
    while ((*dst = *src++) != 0)
        dst++;
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32spncpy(unsigned *dst, const unsigned *src, size_t n)
try {
    size_t i = 0;
    for (; i < n && src[i]; i++)
        dst[i] = src[i];
    // The first NUL written, or dst + n when none was. For n = 4 and "ab", units 2 and 3 become 0
    // and the result is dst + 2.
    unsigned *end = dst + i;
    for (; i < n; i++)
        dst[i] = 0;
    return end;
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_u32slen(const unsigned *s)
try {
    return ulen(s);
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_u32snlen(const unsigned *s, size_t n)
try {
    size_t i = 0;
    // The bound is tested first, so s[n] is not read and s need not be terminated.
    while (i < n && s[i])
        i++;
    return i;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32spbrk(const unsigned *s, const unsigned *set)
try {
    if (!s || !set || !*set)
        return nullptr;
    for (; *s; s++)
        if (unitFind(set, *s))
            return const_cast<unsigned *>(s);
    return nullptr;
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_u32sspn(const unsigned *s, const unsigned *set)
try {
    if (!s || !set || !*set)
        return 0;
    const unsigned *p = s;
    // *p must be tested first: unitFind(set, 0) finds the set's own terminator, so without this
    // test the walk would run past the end of s.
    while (*p && unitFind(set, *p))
        p++;
    return (size_t)(p - s);
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_u32scspn(const unsigned *s, const unsigned *set)
try {
    if (!s)
        return 0;
    if (!set || !*set)
        return ulen(s);
    const unsigned *p = s;
    while (*p && !unitFind(set, *p))
        p++;
    return (size_t)(p - s);
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32sstr(const unsigned *s, const unsigned *pattern)
try {
    return sstr(s, pattern);
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32stok(unsigned *s, const unsigned *set, unsigned **save)
try {
    if (!save)
        return nullptr;
    if (!s)
        s = *save;
    if (!s)
        return nullptr;
    // The same steps as tok, but a separator is always one unit, so *save is simply hit + 1. A
    // null or empty set skips nothing and finds nothing, which makes the rest of the string one
    // token.
    s += qmo_u32sspn(s, set);
    if (!*s) {
        *save = nullptr;
        return nullptr;
    }
    unsigned *hit = qmo_u32spbrk(s, set);
    if (hit) {
        *save = hit + 1;
        *hit = 0;
    } else {
        *save = nullptr;
    }
    return s;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32sdup(const unsigned *s)
try {
    if (!s)
        return nullptr;
    // The + 1 takes the NUL along in the single memcpy. The copy comes from malloc and belongs to
    // the caller.
    size_t n = ulen(s) + 1;
    unsigned *d = (unsigned *)malloc(n * sizeof(unsigned));
    if (d)
        memcpy(d, s, n * sizeof(unsigned));
    return d;
}
QMO_C_CATCH(qmoCrtConv)

unsigned *qmo_u32sndup(const unsigned *s, size_t n)
try {
    if (!s)
        return nullptr;
    // At most n units of s are looked at, so a source without a NUL in that range is fine; the
    // terminator is added below.
    size_t k = qmo_u32snlen(s, n);
    unsigned *d = (unsigned *)qmoStrAlloc((k + 1) * sizeof(unsigned));
    if (d) {
        memcpy(d, s, k * sizeof(unsigned));
        d[k] = 0;
    }
    return d;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32sBeginsWith(const unsigned *s, const unsigned *prefix)
try {
    return beginsWith(s, prefix);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32sEndsWith(const unsigned *s, const unsigned *suffix)
try {
    return endsWith(s, suffix);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- UTF-8 ---- */

char *qmo_u8schr(const char *s, unsigned c)
try {
    return charFind(s, c, false);
}
QMO_C_CATCH(qmoCrtConv)

char *qmo_u8srchr(const char *s, unsigned c)
try {
    return charFind(s, c, true);
}
QMO_C_CATCH(qmoCrtConv)

char *qmo_u8sstr(const char *s, const char *pattern)
try {
    /* Bytes throughout: a one-byte pattern is that byte, even above 0x7F. */
    return sstr(s, pattern);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8sBeginsWith(const char *s, const char *prefix)
try {
    return beginsWith(s, prefix);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8sEndsWith(const char *s, const char *suffix)
try {
    // Bytes are compared without regard to character boundaries, so a suffix that starts with a
    // continuation byte can match inside a character.
    return endsWith(s, suffix);
}
QMO_C_CATCH(qmoCrtConv)

char *qmo_u8spbrk(const char *s, const char *set)
try {
    return pbrk(s, set);
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_u8sspn(const char *s, const char *set)
try {
    return spn(s, set, SPAN);
}
QMO_C_CATCH(qmoCrtConv)

size_t qmo_u8scspn(const char *s, const char *set)
try {
    return spn(s, set, CSPAN);
}
QMO_C_CATCH(qmoCrtConv)

char *qmo_u8stok(char *s, const char *set, char **save)
try {
    return tok(s, set, save);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- conversions ---- */

size_t qmo_u8stou16s(char16_t *out, const char *in, size_t count)
try {
    // Both unit types follow from the arguments, so these wrappers differ only in their
    // signatures.
    return toString(out, in, count);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_u8stou32s(unsigned *out, const char *in, size_t count)
try {
    return toString(out, in, count);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_u16stou8s(char *out, const char16_t *in, size_t count)
try {
    return toString(out, in, count);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_u16stou32s(unsigned *out, const char16_t *in, size_t count)
try {
    return toString(out, in, count);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_u32stou8s(char *out, const unsigned *in, size_t count)
try {
    return toString(out, in, count);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_u32stou16s(char16_t *out, const unsigned *in, size_t count)
try {
    return toString(out, in, count);
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_u8stou16s_alloc(const char *in)
try {
    // The target type cannot be deduced from the argument and has to be named.
    return toAlloc<char16_t>(in);
}
QMO_C_CATCH(qmoCrtConv)
unsigned *qmo_u8stou32s_alloc(const char *in)
try {
    return toAlloc<unsigned>(in);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_u16stou8s_alloc(const char16_t *in)
try {
    return toAlloc<char>(in);
}
QMO_C_CATCH(qmoCrtConv)
unsigned *qmo_u16stou32s_alloc(const char16_t *in)
try {
    return toAlloc<unsigned>(in);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_u32stou8s_alloc(const unsigned *in)
try {
    return toAlloc<char>(in);
}
QMO_C_CATCH(qmoCrtConv)
char16_t *qmo_u32stou16s_alloc(const unsigned *in)
try {
    return toAlloc<char16_t>(in);
}
QMO_C_CATCH(qmoCrtConv)

} // extern "C"
