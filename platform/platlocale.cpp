/*
** Locale-dependent character functions. See platlocale.h.
*/
#include "platform/platlocale.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "platform/platcodeset.h"
#include "platform/platutf.h"

namespace {

// Classifies, maps, collates and formats text through glibc functions that take an explicit
// locale, looked up again from the current code set at each use. Wide text is widened from 16-bit
// units to wchar_t for collation; narrow text is collated as bytes, through a copy when a length
// limit or case folding applies. Case-insensitive wide comparison does not collate but compares
// lower-cased units. Class names give handles that the class test switches on, so the name table
// and that switch must stay in step.
locale_t loc() { return platCodeSetCurrent()->locale; }

/* A scratch copy on the stack, or on the heap when it is long. */
template <class T> class Scratch {
public:
    // Up to 256 elements need no allocation. Beyond that malloc may fail and leave a null pointer,
    // so callers must test get() before writing. Heap elements are never constructed, which limits
    // T to plain types.
    explicit Scratch(size_t n) : p_(n <= kInline ? inline_ : (T *)malloc(n * sizeof(T))) {}
    ~Scratch()
    {
        if (p_ != inline_)
            free(p_);
    }
    // A copy would point into the other object's inline array or free the same heap block twice.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    T *get() { return p_; }

private:
    static constexpr size_t kInline = 256;
    T inline_[kInline];
    T *p_;
};

size_t u16len(const char16_t *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

/* UTF-16 to the wchar_t code points glibc collates; a lone surrogate keeps
** its value. out has room for n + 1. */
void toCodePoints(const char16_t *s, size_t n, wchar_t *out)
{
    size_t o = 0;
    for (const char16_t *p = s, *end = s + n; p < end;) {
        char32_t c;
        // A surrogate pair becomes one element, so the output never outgrows the input: D83D DE00
        // is stored as the single value 1F600.
        if (!platUtf16DecodeOne(&p, end, &c))
            c = *p++;
        out[o++] = (wchar_t)c;
    }
    out[o] = 0;
}

bool isSurrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

/* Maps the single-byte characters of s[0..n) with the locale's toupper or
** tolower; longer characters keep their bytes. */
void mapChars(char *s, size_t n, bool upper)
{
    const platCodeSet *cs = platCodeSetCurrent();
    size_t i = 0;
    while (i < n) {
        unsigned char b = (unsigned char)s[i];
        // The length lets the loop step over a longer character whole. In Shift JIS the pair 83 41
        // is one character, and lower-casing its second byte as the letter A would turn it into
        // another. A NUL counts as one byte, so the loop always moves on.
        size_t len = b ? platCsCharLen(cs, (const unsigned char *)s + i) : 1;
        if (len == 1 && b)
            s[i] = (char)(upper ? toupper_l(b, cs->locale) : tolower_l(b, cs->locale));
        i += len;
    }
}

} // namespace

int platStrcollBytes(const char *a, size_t na, const char *b, size_t nb, bool fold)
{
    // The limits count bytes, not characters, and a limit of (size_t)-1 means up to the NUL. The
    // copies give strcoll_l the terminator it needs and keep folding away from the caller's text.
    size_t la = strnlen(a, na), lb = strnlen(b, nb);
    Scratch<char> ca(la + 1), cb(lb + 1);
    if (!ca.get() || !cb.get()) {
        errno = ENOMEM;
        return PLAT_NLSCMPERROR;
    }
    memcpy(ca.get(), a, la);
    ca.get()[la] = 0;
    memcpy(cb.get(), b, lb);
    cb.get()[lb] = 0;
    if (fold) {
        mapChars(ca.get(), la, false);
        mapChars(cb.get(), lb, false);
    }
    return strcoll_l(ca.get(), cb.get(), loc());
}

namespace {

struct ClassName {
    const char *name;
    uint16_t handle;
};
const ClassName classNames[] = {
    {"alnum", PLAT_CT_ALPHA | PLAT_CT_DIGIT},
    {"alpha", PLAT_CT_ALPHA},
    {"blank", PLAT_CT_BLANK},
    {"cntrl", PLAT_CT_CONTROL},
    {"digit", PLAT_CT_DIGIT},
    {"graph", PLAT_CT_PUNCT | PLAT_CT_ALPHA | PLAT_CT_DIGIT},
    {"lower", PLAT_CT_LOWER},
    {"print", PLAT_CT_BLANK | PLAT_CT_PUNCT | PLAT_CT_ALPHA | PLAT_CT_DIGIT},
    {"punct", PLAT_CT_PUNCT},
    {"space", PLAT_CT_SPACE},
    {"upper", PLAT_CT_UPPER},
    {"xdigit", PLAT_CT_HEX},
};

} // namespace

int platIswalpha(uint16_t c) { return iswalpha_l(c, loc()) != 0; }
int platIswupper(uint16_t c) { return iswupper_l(c, loc()) != 0; }
int platIswlower(uint16_t c) { return iswlower_l(c, loc()) != 0; }
int platIswdigit(uint16_t c) { return iswdigit_l(c, loc()) != 0; }
int platIswxdigit(uint16_t c) { return iswxdigit_l(c, loc()) != 0; }
int platIswspace(uint16_t c) { return iswspace_l(c, loc()) != 0; }
int platIswpunct(uint16_t c) { return iswpunct_l(c, loc()) != 0; }
int platIswalnum(uint16_t c) { return iswalnum_l(c, loc()) != 0; }
int platIswprint(uint16_t c) { return iswprint_l(c, loc()) != 0; }
int platIswgraph(uint16_t c) { return iswgraph_l(c, loc()) != 0; }
int platIswcntrl(uint16_t c) { return iswcntrl_l(c, loc()) != 0; }

uint16_t platTowupper(uint16_t c)
{
    // Surrogates are returned before glibc sees them, since half a pair has no case of its own.
    if (isSurrogate(c))
        return c;
    wint_t r = towupper_l(c, loc());
    return r <= 0xFFFF ? (uint16_t)r : c; /* a mapping beyond one unit is none */
}

uint16_t platTowlower(uint16_t c)
{
    if (isSurrogate(c))
        return c;
    wint_t r = towlower_l(c, loc());
    return r <= 0xFFFF ? (uint16_t)r : c;
}

uint16_t platWctype(const char *name)
{
    if (!name)
        return 0;
    for (const ClassName &cn : classNames)
        if (strcmp(cn.name, name) == 0)
            return cn.handle;
    // The 0 for an unknown name matches no character in platIswctype, because no bit survives its
    // final mask.
    return 0;
}

char16_t platWctrans(const char *name)
{
    if (!name)
        return 0;
    if (strcmp(name, "toupper") == 0)
        return PLAT_TRANS_TOUPPER;
    if (strcmp(name, "tolower") == 0)
        return PLAT_TRANS_TOLOWER;
    return 0;
}

int platIswctype(uint16_t c, uint16_t handle)
{
    locale_t l = loc();
    /* A handle of a class name is exactly that class. */
    switch (handle) {
    case PLAT_CT_ALPHA | PLAT_CT_DIGIT: return iswalnum_l(c, l) != 0;
    case PLAT_CT_ALPHA: return iswalpha_l(c, l) != 0;
    case PLAT_CT_BLANK: return iswblank_l(c, l) != 0;
    case PLAT_CT_CONTROL: return iswcntrl_l(c, l) != 0;
    case PLAT_CT_DIGIT: return iswdigit_l(c, l) != 0;
    case PLAT_CT_PUNCT | PLAT_CT_ALPHA | PLAT_CT_DIGIT: return iswgraph_l(c, l) != 0;
    case PLAT_CT_LOWER: return iswlower_l(c, l) != 0;
    // This handle is 0x157. The bit test further down would accept a tab through its blank bit,
    // while iswprint_l rejects it; hence the exact cases come first.
    case PLAT_CT_BLANK | PLAT_CT_PUNCT | PLAT_CT_ALPHA | PLAT_CT_DIGIT: return iswprint_l(c, l) != 0;
    case PLAT_CT_PUNCT: return iswpunct_l(c, l) != 0;
    case PLAT_CT_SPACE: return iswspace_l(c, l) != 0;
    case PLAT_CT_UPPER: return iswupper_l(c, l) != 0;
    case PLAT_CT_HEX: return iswxdigit_l(c, l) != 0;
    }
    /* Any other mask: the character has one of its bits. */
    int bits = 0;
    if (iswupper_l(c, l))
        bits |= PLAT_CT_UPPER;
    if (iswlower_l(c, l))
        bits |= PLAT_CT_LOWER;
    if (iswdigit_l(c, l))
        bits |= PLAT_CT_DIGIT;
    if (iswspace_l(c, l))
        bits |= PLAT_CT_SPACE;
    if (iswpunct_l(c, l))
        bits |= PLAT_CT_PUNCT;
    if (iswcntrl_l(c, l))
        bits |= PLAT_CT_CONTROL;
    if (iswblank_l(c, l))
        bits |= PLAT_CT_BLANK;
    if (iswxdigit_l(c, l))
        bits |= PLAT_CT_HEX;
    // Only the 0x100 bit is added, as the case bits were set above from the real case. For the
    // mask 0x5 (upper or digit), "a" has bits 0x182 and gives 0; adding all of PLAT_CT_ALPHA would
    // make it 0x183 and match.
    if (iswalpha_l(c, l))
        bits |= PLAT_CT_ALPHA & ~(PLAT_CT_UPPER | PLAT_CT_LOWER);
    return bits & handle;
}

uint16_t platTowctrans(uint16_t c, char16_t handle)
{
    if (handle == PLAT_TRANS_TOUPPER)
        return platTowupper(c);
    if (handle == PLAT_TRANS_TOLOWER)
        return platTowlower(c);
    return c;
}

int platWcscoll(const char16_t *a, const char16_t *b)
{
    size_t la = u16len(a), lb = u16len(b);
    Scratch<wchar_t> wa(la + 1), wb(lb + 1);
    if (!wa.get() || !wb.get()) {
        errno = ENOMEM;
        return PLAT_NLSCMPERROR;
    }
    toCodePoints(a, la, wa.get());
    toCodePoints(b, lb, wb.get());
    return wcscoll_l(wa.get(), wb.get(), loc());
}

int platWcsnicmp(const char16_t *a, const char16_t *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        // A text that ends first compares its NUL with the other's unit: "ab" against "abc" gives
        // 0 - 99 = -99. The loop thus never runs past the shorter text, even when platWcsicmp
        // passes the largest n.
        int ca = platTowlower(a[i]), cb = platTowlower(b[i]);
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            break;
    }
    return 0;
}

int platWcsicmp(const char16_t *a, const char16_t *b) { return platWcsnicmp(a, b, (size_t)-1); }

int platStrcoll(const char *a, const char *b) { return strcoll_l(a, b, loc()); }

int platStrncoll(const char *a, const char *b, size_t n) { return platStrcollBytes(a, n, b, n, false); }

int platStricoll(const char *a, const char *b) { return platStrcollBytes(a, (size_t)-1, b, (size_t)-1, true); }

int platStrnicoll(const char *a, const char *b, size_t n) { return platStrcollBytes(a, n, b, n, true); }

char *platStrlwr(char *s)
{
    if (s)
        mapChars(s, strlen(s), false);
    return s;
}

char *platStrupr(char *s)
{
    if (s)
        mapChars(s, strlen(s), true);
    return s;
}

size_t platStrftime(char *buf, size_t size, const char *format, const struct tm *time)
{
    if (!buf || size == 0)
        return 0;
    // Cleared before the arguments are checked, so that the EINVAL return also leaves an empty
    // text.
    buf[0] = 0;
    if (!format || !time) {
        errno = EINVAL;
        return 0;
    }
    // A result of 0 can also mean that the format produced no text, so it does not by itself prove
    // that the buffer was too small.
    size_t n = strftime_l(buf, size, format, time, loc());
    if (n == 0)
        buf[0] = 0; /* glibc leaves the buffer undefined when it does not fit */
    return n;
}
