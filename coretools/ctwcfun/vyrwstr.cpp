/*
** The wide-string library (see vyrwstr.h).
*/
#include "coretools/ctwcfun/vyrwstr.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/stringsrc/qmostrlib.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrlang.h"

namespace {

typedef std::char_traits<wchar16> Traits;

/* The terminator's index. Aligned 16-byte loads never cross a page, so the
** vector loop may look past the terminator within its block; that look is
** why the address and thread checkers are told to leave the function alone. */
__attribute__((no_sanitize("address"), no_sanitize("thread"))) size_t wlen(const wchar16 *s)
{
#ifdef __SSE2__
    const wchar16 *p = s;
    // Single units are tested until p reaches a 16-byte boundary, because _mm_load_si128 needs an
    // aligned address.
    for (; (uintptr_t)p & 15; p++)
        if (!*p)
            return (size_t)(p - s);
    const __m128i zero = _mm_setzero_si128();
    for (;; p += 8) {
        // The mask holds two bits per unit, hence the halving: a zero in unit 3 sets bits 6 and 7,
        // ctz gives 6 and the offset is 3.
        unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128((const __m128i *)p), zero));
        if (m)
            return (size_t)(p - s) + __builtin_ctz(m) / 2;
    }
#else
    return Traits::length(s);
#endif
}

/* The leading ASCII of a wide text as narrow text, for the narrow number
** parsers: they consume nothing beyond ASCII, so the parse of the prefix is
** the parse of the whole text, and a narrow offset is a wide one. */
class AsciiPrefix {
public:
    explicit AsciiPrefix(const wchar16 *s) : m_block(nullptr), m_text(m_inline)
    {
        size_t n = 0;
        while (s[n] && s[n] < 0x80)
            n++;
        // 263 characters and the terminator still fit in m_inline. When the block for a longer
        // text cannot be had, the text becomes empty, so the parsers return 0 and stop at its
        // start.
        if (n >= sizeof m_inline && !(m_text = m_block = (char *)getmem_null(n + 1))) {
            m_text = m_inline;
            n = 0;
        }
        for (size_t i = 0; i < n; i++)
            m_text[i] = (char)s[i];
        m_text[n] = 0;
    }
    ~AsciiPrefix()
    {
        if (m_block)
            rlsmem(m_block);
    }
    // m_text may point into the object's own m_inline and the destructor releases m_block, so a
    // memberwise copy would share a buffer or release the block twice.
    AsciiPrefix(const AsciiPrefix &) = delete;
    AsciiPrefix &operator=(const AsciiPrefix &) = delete;
    const char *Text() const { return m_text; }

private:
    char m_inline[264];
    char *m_block;
    char *m_text;
};

/* strtol in the Windows long: 32 bits, saturated with ERANGE. */
int32_t parseLong(const wchar16 *s, wchar16 **end, int base)
{
    AsciiPrefix text(s);
    char *stop;
    long v = strtol(text.Text(), &stop, base);
    // A 64-bit long holds values beyond the 32-bit range, so they are clamped here: "3000000000"
    // gives 2147483647 and ERANGE.
    if (v > INT32_MAX || v < INT32_MIN) {
        v = v > 0 ? INT32_MAX : INT32_MIN;
        errno = ERANGE;
    }
    // Each wide unit became exactly one byte, so the byte offset applies to s as it is: "12abc"
    // stops at s + 2.
    if (end)
        *end = const_cast<wchar16 *>(s) + (stop - text.Text());
    return (int32_t)v;
}

double parseDouble(const wchar16 *s, wchar16 **end)
{
    AsciiPrefix text(s);
    char *stop;
    double v = strtod(text.Text(), &stop);
    if (end)
        *end = const_cast<wchar16 *>(s) + (stop - text.Text());
    return v;
}

// The loop ends on the mapped unit, so map must turn zero into zero or the copy would run past the
// end of s. Each unit is read before its index is written, so s and d may be the same buffer.
template <class Map> void mapCopy(const wchar16 *s, wchar16 *d, Map map)
{
    while ((*d++ = map(*s++)))
        ;
}

// n counts the terminator: "hello" with n = 4 gives "hel".
template <class Map> void mapCopyN(const wchar16 *s, wchar16 *d, int n, Map map)
{
    if (n < 1)
        return;
    for (int i = 0; i < n - 1 && *s; i++)
        *d++ = map(*s++);
    *d = 0;
}

/* Runs of characters of a class: the first upper case, the rest lower. */
template <class InRun> void caseRuns(const wchar16 *s, wchar16 *d, InRun inRun)
{
    bool start = true;
    for (; *s; s++, d++) {
        if (inRun(*s)) {
            *d = start ? vyr_towupper(*s) : vyr_towlower(*s);
            start = false;
        } else {
            *d = *s;
            start = true;
        }
    }
    *d = 0;
}

/* Case-insensitive comparison of at most n units (n < 0: no limit). */
int caseCompare(const wchar16 *s, const wchar16 *t, long n)
{
    for (; n != 0; n--, s++, t++) {
        unsigned a = *s, b = *t;
        if (a != b) {
            a = vyr_towupper((wchar16)a);
            b = vyr_towupper((wchar16)b);
            // Folding to upper case decides how other characters sort against letters: '_' (95)
            // against 'a' (97, folded to 65) gives 30, so '_' comes later.
            if (a != b)
                return (int)a - (int)b;
        }
        if (!a)
            break;
    }
    return 0;
}

bool printableAscii(unsigned c) { return c >= 32 && c <= 126; }

/* The narrow-wide walk behind vyr_wstrcasecmp_str: printable ASCII pairs are
** compared here, the rest of the text after anything else in wide form. */
int caseCompareNarrow(const wchar16 *s, const char *narrow, long n)
{
    const unsigned char *b = (const unsigned char *)(narrow ? narrow : "");
    for (; n != 0; n--, s++, b++) {
        unsigned w = *s, c = *b;
        if (!printableAscii(w) || !printableAscii(c)) {
            if (w == 0 && c == 0)
                return 0;
            // What came before was printable ASCII, one byte to one unit, so s and b stand at the
            // same character and the remaining n carries over unchanged. The end of just one of
            // the texts also leads here.
            VyrWideArg rest((const char *)b);
            const wchar16 *r = rest.Text() ? rest.Text() : u"";
            return caseCompare(s, r, n);
        }
        if (w != c) {
            int d = (int)vyr_towupper((wchar16)w) - vyr_char_toupper((int)c);
            if (d)
                return d;
        }
    }
    return 0;
}

/* The Latin rules, decided together on first use and kept: Unicode mode
** folds the Latin-1 ranges of wide text; legacy mode folds them, in wide
** text and in bytes, for the Western languages only, whose legacy text is
** Latin-1 (their bounds are the same code points in every Western code set,
** so they are not converted). -1 not yet decided. */
int g_latinCase = -1;
int g_latin1Switch = -1;

bool westernLanguage(int code) { return code == 2 || code == 3 || code == 5 || code == 7 || code == 19; }

void decideLatinRules()
{
    // g_latinCase is set last and marks both values as decided, so a later change of language has
    // no effect.
    if (g_latinCase >= 0)
        return;
    bool unicode = qmoUnicodeIsEnabled() != 0;
    // Unicode mode gives switch 0 and case 1, legacy mode with a Western language 1 and 1, legacy
    // mode with any other language 0 and 0.
    g_latin1Switch = !unicode && westernLanguage(lang_get_language()) ? 1 : 0;
    g_latinCase = unicode || g_latin1Switch ? 1 : 0;
}

// Points into the caller's text, which must stay in place until the walk ends; starting a second
// text abandons the first.
wchar16 *g_tokNext;

struct TempBuffers {
    wchar16 *buf[4] = {};
    // Counted in wide characters, not bytes.
    size_t size[4] = {};
    int last = -1;
};
constinit TempBuffers g_temp;

} // namespace

extern "C" {

int vyr_wstrlen(const wchar16 *s) { return (int)wlen(s); }

wchar16 *vyr_wstrcpy(wchar16 *d, const wchar16 *s)
{
    // Traits::copy requires ranges that do not overlap, so this function cannot shift text within
    // its own buffer.
    Traits::copy(d, s, wlen(s) + 1);
    return d;
}

wchar16 *vyr_wstrncpy(wchar16 *d, const wchar16 *s, int n)
{
    // A negative n would become a huge size_t; for n <= 0 the destination is left untouched.
    if (n > 0)
        qmo_wcpncpy(d, s, (size_t)n);
    return d;
}

wchar16 *vyr_wstrcat(wchar16 *d, const wchar16 *s)
{
    vyr_wstrcpy(d + wlen(d), s);
    return d;
}

wchar16 *vyr_wstrncat(wchar16 *d, const wchar16 *s, int n)
{
    if (n <= 0)
        return d;
    // The buffer must hold the present text, up to n more units and the terminator.
    wchar16 *e = d + wlen(d);
    size_t k = qmo_wcsnlen(s, (size_t)n);
    Traits::copy(e, s, k);
    e[k] = 0;
    return d;
}

int vyr_wstrcmp(const wchar16 *s, const wchar16 *t)
{
    while (*s == *t && *s) {
        s++;
        t++;
    }
    // Units are compared, not code points: U+1F600 starts with the surrogate 0xD83D and so sorts
    // before U+FF01.
    return (int)*s - (int)*t;
}

int vyr_wstrncmp(const wchar16 *s, const wchar16 *t, int n)
{
    for (; n > 0; n--, s++, t++) {
        if (*s != *t)
            return (int)*s - (int)*t;
        if (!*s)
            break;
    }
    return 0;
}

int vyr_wstrcmp_null(const wchar16 *s, const wchar16 *t)
{
    if (!s || !t)
        return s ? 1 : t ? -1 : 0;
    return vyr_wstrcmp(s, t);
}

wchar16 *vyr_wstrchr(const wchar16 *s, wchar16 c)
{
    for (;; s++) {
        if (*s == c)
            return const_cast<wchar16 *>(s);
        if (!*s)
            return nullptr;
    }
}

wchar16 *vyr_wstrrchr(const wchar16 *s, wchar16 c)
{
    const wchar16 *hit = nullptr;
    for (;; s++) {
        if (*s == c)
            hit = s;
        if (!*s)
            return const_cast<wchar16 *>(hit);
    }
}

wchar16 *vyr_wstrpbrk2(const wchar16 *s, wchar16 a, wchar16 b)
{
    if (!s)
        return nullptr;
    while (*s && *s != a && *s != b)
        s++;
    return const_cast<wchar16 *>(s);
}

int vyr_wstrstr_index(const wchar16 *s, const wchar16 *t)
{
    // The replacing functions depend on this: an empty pattern is found at the end of the text, so
    // they append rep there.
    if (s && t && !*t)
        return (int)wlen(s);
    return qmoWcsPos(s, t);
}

wchar16 *vyr_wstr_replace_char_copy(const wchar16 *s, wchar16 *d, wchar16 a, wchar16 b)
{
    if (!d)
        return nullptr;
    if (!s) {
        d[0] = 0;
        return nullptr;
    }
    // The test of c keeps the terminator when a is 0; replacing it would let mapCopy run on. When
    // b is 0 the result ends at the first a.
    mapCopy(s, d, [a, b](wchar16 c) { return c == a && c ? b : c; });
    return d;
}

wchar16 *vyr_wstrtok(wchar16 *s, const wchar16 *delims)
{
    if (s)
        g_tokNext = s;
    wchar16 *field = g_tokNext;
    // "a,,b" yields "a", "" and "b", but "a," yields only "a", since a walk standing on the
    // terminator ends. The position is dropped, so further calls with a null s return null too.
    if (!field || !*field || !delims) {
        g_tokNext = nullptr;
        return nullptr;
    }
    wchar16 *p = field;
    while (*p && !vyr_wstrchr(delims, *p))
        p++;
    if (*p) {
        *p = 0;
        g_tokNext = p + 1;
    } else {
        g_tokNext = p;
    }
    return field;
}

wchar16 *vyr_wstr_replace_all(wchar16 *out, const wchar16 *s, const wchar16 *pat, const wchar16 *rep)
{
    if (!out || !s || !pat || !rep)
        return nullptr;
    size_t len = wlen(s), lp = wlen(pat), lr = wlen(rep);
    if (len >= VYR_REPLACE_LIMIT)
        return nullptr;
    wchar16 work[VYR_REPLACE_LIMIT];
    // The matches are read from this copy, since writing out would destroy s when both are one
    // buffer. pat and rep are still read while out is written, so they must not lie in it.
    Traits::copy(work, s, len + 1);
    /* The whole result must fit; otherwise the input goes out unchanged. */
    size_t hits = 0;
    // Searching for an empty pattern would never move past the end, so its single match is counted
    // without the loop.
    if (!lp)
        hits = 1;
    else
        for (size_t pos = 0, at; (at = (size_t)vyr_wstrstr_index(work + pos, pat)) != (size_t)-1; pos += at + lp)
            hits++;
    // Subtracting first cannot wrap, as the matches lie within len without overlapping. For
    // example, 500 characters with 10 matches of length 1 and a rep of length 4 would give 530,
    // which is too long.
    if (len - hits * lp + hits * lr >= VYR_REPLACE_LIMIT) {
        Traits::copy(out, work, len + 1);
        return out;
    }
    wchar16 *o = out;
    const wchar16 *p = work;
    for (int at; (at = vyr_wstrstr_index(p, pat)) >= 0;) {
        Traits::copy(o, p, (size_t)at);
        o += at;
        Traits::copy(o, rep, lr);
        o += lr;
        // The search resumes behind the match in work, not in the output, so a rep that contains
        // pat is not replaced again.
        p += at + lp;
        if (!lp)
            break; /* the empty pattern is found once, at the end */
    }
    Traits::copy(o, p, wlen(p) + 1);
    return out;
}

wchar16 *vyr_wstr_replace_first(wchar16 *out, const wchar16 *s, const wchar16 *pat, const wchar16 *rep)
{
    if (!out || !s || !pat || !rep)
        return nullptr;
    size_t len = wlen(s), lp = wlen(pat), lr = wlen(rep);
    if (len >= VYR_REPLACE_LIMIT)
        return nullptr;
    int at = vyr_wstrstr_index(s, pat);
    // Here out stays untouched when nothing is replaced, whereas vyr_wstr_replace_all writes the
    // unchanged text to it.
    if (at < 0 || len - lp + lr >= VYR_REPLACE_LIMIT)
        return nullptr;
    wchar16 work[VYR_REPLACE_LIMIT];
    Traits::copy(work, s, len + 1);
    Traits::copy(out, work, (size_t)at);
    Traits::copy(out + at, rep, lr);
    // The tail includes the terminator: for "abXcd" with "X" replaced by "12", at is 2 and 5 - 2 -
    // 1 + 1 = 3 units go from work + 3 to out + 4.
    Traits::copy(out + at + lr, work + at + lp, len - at - lp + 1);
    return out + at;
}

int vyr_wstrcasecmp(const wchar16 *s, const wchar16 *t) { return caseCompare(s, t, -1); }

int vyr_wstrcasecmp_null(const wchar16 *s, const wchar16 *t)
{
    if (!s || !t)
        return s ? 1 : t ? -1 : 0;
    return vyr_wstrcasecmp(s, t);
}

// A negative n must not reach caseCompare, where it means no limit; 0 or less compares as equal.
int vyr_wstrncasecmp(const wchar16 *s, const wchar16 *t, int n) { return n > 0 ? caseCompare(s, t, n) : 0; }

int vyr_wstrcmp_str(const wchar16 *s, const char *narrow)
{
    VyrWideArg w(narrow);
    return vyr_wstrcmp(s, w.Text() ? w.Text() : u"");
}

int vyr_wstrncmp_str(const wchar16 *s, const char *narrow, int n)
{
    VyrWideArg w(narrow);
    return vyr_wstrncmp(s, w.Text() ? w.Text() : u"", n);
}

int vyr_wstrcasecmp_str(const wchar16 *s, const char *narrow) { return caseCompareNarrow(s, narrow, -1); }

int vyr_wstrncasecmp_str(const wchar16 *s, const char *narrow, int n)
{
    return n > 0 ? caseCompareNarrow(s, narrow, n) : 0;
}

wchar16 *vyr_wstrcat_str(wchar16 *d, const char *narrow)
{
    VyrWideArg w(narrow);
    return vyr_wstrcat(d, w.Text() ? w.Text() : u"");
}

wchar16 *vyr_wstrncat_str(wchar16 *d, const char *narrow, int n)
{
    VyrWideArg w(narrow);
    return vyr_wstrncat(d, w.Text() ? w.Text() : u"", n);
}

wchar16 *vyr_str_to_wstr_temp(const char *narrow)
{
    if (!narrow)
        return nullptr;
    // The turn advances before the conversion, so a text that fails to convert still uses up a
    // buffer.
    int i = g_temp.last = (g_temp.last + 1) % 4;
    // One wide character per narrow byte plus the terminator meets the sizing rule of vyrwconv.h.
    // The floor of 260 lets a buffer serve later short texts without a new block.
    size_t need = strlen(narrow) + 1;
    if (need < 260)
        need = 260;
    if (g_temp.size[i] < need) {
        /* Kept for the life of the process, reachable from g_temp. */
        if (g_temp.buf[i])
            rlsmem(g_temp.buf[i]);
        g_temp.buf[i] = (wchar16 *)getmem(need * sizeof(wchar16));
        g_temp.size[i] = need;
    }
    return vyr_str_to_wstr(g_temp.buf[i], narrow);
}

double vyr_wstrtod(const wchar16 *s) { return parseDouble(s, nullptr); }
int32_t vyr_wstrtol(const wchar16 *s) { return parseLong(s, nullptr, 10); }
int vyr_wtoi(const wchar16 *s) { return parseLong(s, nullptr, 10); }
int32_t vyr_wcstol(const wchar16 *s, wchar16 **end, int base) { return parseLong(s, end, base); }
double vyr_wcstod(const wchar16 *s, wchar16 **end) { return parseDouble(s, end); }

// Only values below 128 reach isprint, so c must not be negative unless it is EOF.
int vyr_iswprint(int c) { return c >= 128 || isprint(c); }
int vyr_iswgraph(int c) { return c >= 128 || isgraph(c); }

int vyr_latin1_switch(void)
{
    decideLatinRules();
    return g_latin1Switch;
}

int vyr_latin_case_enabled(void)
{
    decideLatinRules();
    return g_latinCase > 0;
}

wchar16 vyr_towupper(wchar16 c)
{
    if (c >= 'a' && c <= 'z')
        return (wchar16)(c - 32);
    // The two cases lie 32 apart, so 233 becomes 201; 247 is the division sign, and the capital of
    // 255 lies outside Latin-1. The rule is asked last, so ASCII letters never trigger its
    // decision.
    if (c >= 224 && c <= 254 && c != 247 && vyr_latin_case_enabled())
        return (wchar16)(c - 32);
    return c;
}

wchar16 vyr_towlower(wchar16 c)
{
    if (c >= 'A' && c <= 'Z')
        return (wchar16)(c + 32);
    // 215 is the multiplication sign, and 223, the sharp s, has no capital or small partner at a
    // distance of 32.
    if (c >= 192 && c <= 222 && c != 215 && vyr_latin_case_enabled())
        return (wchar16)(c + 32);
    return c;
}

int vyr_wstr_toupper(const wchar16 *s, wchar16 *d)
{
    mapCopy(s, d, vyr_towupper);
    return 1;
}

int vyr_wstr_tolower(const wchar16 *s, wchar16 *d)
{
    mapCopy(s, d, vyr_towlower);
    return 1;
}

int vyr_wstrn_toupper(const wchar16 *s, wchar16 *d, int n)
{
    mapCopyN(s, d, n, vyr_towupper);
    return 1;
}

int vyr_wstrn_tolower(const wchar16 *s, wchar16 *d, int n)
{
    mapCopyN(s, d, n, vyr_towlower);
    return 1;
}

int vyr_wstr_capitalize(const wchar16 *s, wchar16 *d)
{
    // A digit ends the run here but not in vyr_wstr_to_title: "2nd" becomes "2Nd" here and "2nd"
    // there.
    caseRuns(s, d, [](wchar16 c) { return qmo_iswalpha(c) != 0; });
    return 1;
}

int vyr_wstr_to_title(const wchar16 *s, wchar16 *d)
{
    caseRuns(s, d, [](wchar16 c) { return qmo_iswalnum(c) != 0; });
    return 0;
}

// Raises the first character of each word and lowers nothing, so text in capitals stays as it is;
// "new york/usa" becomes "New York/Usa".
wchar16 *vyr_wstr_capitalize_words(wchar16 *s)
{
    bool start = true;
    for (wchar16 *p = s; *p; p++) {
        if (start)
            *p = vyr_towupper(*p);
        start = *p == ' ' || *p == '/';
    }
    return s;
}

void vyr_wstr_case_scan(const wchar16 *s, int *has_upper, int *has_lower)
{
    int up = 0, low = 0;
    for (; *s && !(up && low); s++) {
        if (vyr_towlower(*s) != *s)
            up = 1;
        else if (vyr_towupper(*s) != *s)
            low = 1;
    }
    if (has_upper)
        *has_upper = up;
    if (has_lower)
        *has_lower = low;
}

wchar16 *vyr_wstr_normalize_case_alloc(const wchar16 *s)
{
    if (!s)
        return nullptr;
    int up, low;
    vyr_wstr_case_scan(s, &up, &low);
    // Both flags set means mixed case, both clear means nothing that folds; neither kind of text
    // is changed.
    if (up == low)
        return nullptr;
    wchar16 *copy = (wchar16 *)getmem((wlen(s) + 1) * sizeof(wchar16));
    // Capitals are lowered first because vyr_wstr_capitalize_words only raises: "NEW YORK" goes
    // through "new york" to "New York".
    if (up)
        vyr_wstr_tolower(s, copy);
    else
        vyr_wstrcpy(copy, s);
    return vyr_wstr_capitalize_words(copy);
}

void vyr_wstr_normalize_case(wchar16 *s)
{
    wchar16 *n = vyr_wstr_normalize_case_alloc(s);
    if (n) {
        // Folding works unit for unit, so the result has the length of s and fits back into its
        // buffer.
        vyr_wstrcpy(s, n);
        rlsmem(n);
    }
}

} // extern "C"
