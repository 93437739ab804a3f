/*
** Character classes, case mapping, collation and case-insensitive
** comparison. See qmochclass.h.
**
** The comparison walks both strings unit by unit and folds lazily, only
** where the units differ, so equal text costs no folding and nothing is
** allocated. Each side has one level of nesting: while it reads the folding
** of one of its characters it reads from a small buffer in its own unit
** form, then returns to the string. Folding is ICU's full default folding
** of one code point (u_strFoldCase); it does not depend on the locale, so
** the current locale's case-mapping object adds nothing here and the
** comparison behaves the same before and after the character-set set-up.
*/
#include "basictk/i18n/qmochclass.h"

#include <cctype>
#include <clocale>
#include <cstring>
#include <type_traits>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "basictk/i18n/qmoutfkern.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "platform/platlocale.h"

namespace {

/* ---- classes ---- */

/* The C locale's classes and case for ASCII, whatever the host set. */
locale_t cLocale()
{
    /* glibc hands out its static C locale object here; this never fails. */
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

template <int (*Ascii)(int, locale_t), UBool (*Icu)(UChar32)> int classify(unsigned c)
{
    if (c < 0x80)
        return Ascii((int)c, cLocale()) != 0;
    return Icu((UChar32)c) != 0;
}

/* Class order of the handles: alnum, alpha, blank, cntrl, digit, graph,
** lower, print, punct, space, upper, xdigit. */
enum { kClassCount = 12 };
const char *const kClassNames[kClassCount] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                              "lower", "print", "punct", "space", "upper", "xdigit"};
int (*const kClassFns[kClassCount])(unsigned) = {
    qmo_u32isalnum, qmo_u32isalpha, qmo_u32isblank, qmo_u32iscntrl, qmo_u32isdigit, qmo_u32isgraph,
    qmo_u32islower, qmo_u32isprint, qmo_u32ispunct, qmo_u32isspace, qmo_u32isupper, qmo_u32isxdigit,
};

struct Handles {
    uint16_t classes[kClassCount];
    char16_t toUpper, toLower;
};

const Handles &handles()
{
    static const Handles h = [] {
        Handles r{};
        for (int i = 0; i < kClassCount; i++)
            r.classes[i] = platWctype(kClassNames[i]);
        r.toUpper = platWctrans("toupper");
        r.toLower = platWctrans("tolower");
        return r;
    }();
    return h;
}

int isCtype(unsigned c, uint16_t handle)
{
    if (handle == 0) /* an unknown name's handle selects nothing */
        return 0;
    const Handles &h = handles();
    for (int i = 0; i < kClassCount; i++)
        if (h.classes[i] == handle)
            return kClassFns[i](c);
    return 0;
}

/* ---- case folding ---- */

/* Room for the full folding of one code point in each form: at most 31
** UTF-16 units (ICU's bound; 3 in practice), as bytes at most 3 each. */
enum { kFoldUnits = 32 };
template <class T> constexpr int kFoldRoom = std::is_same_v<T, char> ? 3 * kFoldUnits : kFoldUnits;

/* The full default folding of cp in the unit form of out; -1 when cp has
** none or folds to itself. */
template <class T> int foldOf(unsigned cp, T *out)
{
    if (cp < 0x80) {
        if (cp < 'A' || cp > 'Z')
            return -1;
        out[0] = (T)(cp + ('a' - 'A'));
        return 1;
    }
    if (!qmoutf::isScalar(cp))
        return -1;
    UChar src[2], fold[kFoldUnits];
    int32_t srcLen = 0;
    U16_APPEND_UNSAFE(src, srcLen, (UChar32)cp);
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strFoldCase(fold, kFoldUnits, src, srcLen, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status) || len <= 0 || len > kFoldUnits)
        return -1;
    if (len == srcLen && memcmp(fold, src, (size_t)len * sizeof(UChar)) == 0)
        return -1;
    if constexpr (std::is_same_v<T, char16_t>) {
        memcpy(out, fold, (size_t)len * sizeof(UChar));
        return len;
    } else {
        int n = 0;
        for (const char16_t *p = fold, *end = fold + len; p < end;) {
            unsigned c;
            int w = qmoutf::decode(p, end, &c);
            if (w < 0) /* ICU's folding is well-formed; never taken */
                return -1;
            n += qmoutf::put(c, out + n);
            p += w;
        }
        return n;
    }
}

/* ---- the comparison ---- */

template <class T> int64_t unitOf(T u)
{
    if constexpr (std::is_same_v<T, char>)
        return (unsigned char)u;
    else
        return (int64_t)u;
}

/* One side: the current level's next unit, start and end. At the string's
** level end is null when the text ends at its NUL; a bounded text gets an
** end at its bound or first NUL, whichever comes first. */
template <class T> struct Side {
    const T *s, *start, *end;
    const T *savedS, *savedStart, *savedEnd;
    bool folding = false; /* reading the folding buffer */
    bool inEscape = false;
    T fold[kFoldRoom<T>];

    Side(const T *text, bool bounded, size_t n) : s(text), start(text), end(nullptr)
    {
        if (bounded) {
            size_t len = 0;
            while (len < n && text[len])
                len++;
            end = text + len;
        }
    }

    bool atEnd() const { return s == end || (!end && *s == 0); }

    /* The next unit, or -1 when the text has ended. */
    int64_t next()
    {
        if (atEnd()) {
            if (!folding)
                return -1;
            folding = false;
            s = savedS;
            start = savedStart;
            end = savedEnd;
            if (atEnd())
                return -1;
        }
        T u = *s++;
        if constexpr (std::is_same_v<T, char>) {
            /* Only the string's own bytes open and close an escape; a folding
            ** buffer holds neither byte. */
            if (u == 0x01)
                inEscape = true;
            else if (u == 0x02)
                inEscape = false;
        }
        return unitOf(u);
    }

    /* Continue with len units of fold in place of the string up to resume. */
    void pushFold(const T *resume, int len)
    {
        savedS = resume;
        savedStart = start;
        savedEnd = end;
        folding = true;
        s = start = fold;
        end = fold + len;
    }
};

/* The character around the unit just read (at s[-1]): its code point, the
** units of it read before that unit and the units still to come; false
** when it is not a whole valid character. */
struct Around {
    unsigned cp;
    int before, after;
};

bool around(const Side<unsigned> &, int64_t c, Around *a)
{
    *a = {(unsigned)c, 0, 0};
    return true;
}

bool around(const Side<char16_t> &x, int64_t c, Around *a)
{
    *a = {(unsigned)c, 0, 0};
    if (U16_IS_LEAD(c)) {
        if (!x.atEnd() && U16_IS_TRAIL(*x.s)) {
            a->cp = U16_GET_SUPPLEMENTARY(c, *x.s);
            a->after = 1;
        }
    } else if (U16_IS_TRAIL(c)) {
        if (x.s - x.start >= 2 && U16_IS_LEAD(x.s[-2])) {
            a->cp = U16_GET_SUPPLEMENTARY(x.s[-2], c);
            a->before = 1;
        }
    }
    return true;
}

bool around(const Side<char> &x, int64_t c, Around *a)
{
    const char *cur = x.s - 1;
    if (c < 0x80) {
        *a = {(unsigned)c, 0, 0};
        return true;
    }
    /* Back from a trail byte to its lead, within this level. */
    const char *lead = cur;
    while ((((unsigned char)*lead) & 0xC0) == 0x80) {
        if (lead == x.start || cur - lead == 3)
            return false;
        lead--;
    }
    /* Decode up to the side's end: no further than 4 bytes, never past the
    ** end of a bounded text; an unbounded one stops at its NUL. */
    const char *bound = lead + 4;
    if (x.end && x.end - lead < 4)
        bound = x.end;
    unsigned cp;
    int w = qmoutf::decode(lead, bound, &cp);
    if (w < 0 || lead + w <= cur)
        return false;
    *a = {cp, (int)(cur - lead), (int)(lead + w - x.s)};
    return true;
}

/* Side x folds its character around c, when it can; y is the other side,
** whose units matching the part of x's character already read are given
** back so that they meet the folding. */
template <class T> bool tryFold(Side<T> &x, Side<T> &y, int64_t c, int64_t *yc)
{
    if (x.folding)
        return false;
    Around a;
    if (!around(x, c, &a))
        return false;
    /* y read as many units as x before the difference, from its current
    ** level; refuse rather than step outside it. */
    if (a.before && y.s - y.start < a.before + 1)
        return false;
    int len = foldOf(a.cp, x.fold);
    if (len < 0)
        return false;
    x.pushFold(x.s + a.after, len);
    if (a.before) {
        y.s -= a.before;
        *yc = unitOf(y.s[-1]);
    }
    return true;
}

int clampDiff(int64_t d)
{
    if (d > INT32_MAX || d < INT32_MIN)
        return d > 0 ? 1 : -1;
    return (int)d;
}

/* In code point order a BMP unit at or above 0xE000, or a lone surrogate,
** sorts below every surrogate pair. */
int64_t cpoUnit(const Side<char16_t> &x, int64_t c)
{
    bool inPair = (U16_IS_LEAD(c) && !x.atEnd() && U16_IS_TRAIL(*x.s)) ||
                  (U16_IS_TRAIL(c) && x.s - x.start >= 2 && U16_IS_LEAD(x.s[-2]));
    return inPair ? c : c - 0x2800;
}

template <class T> int caseCompare(const T *a, const T *b, bool bounded, size_t n)
{
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    Side<T> x(a, bounded, n), y(b, bounded, n);
    int64_t c1 = -1, c2 = -1;
    for (;;) {
        if (c1 < 0)
            c1 = x.next();
        if (c2 < 0)
            c2 = y.next();
        if (c1 == c2) {
            if (c1 < 0)
                return 0;
            c1 = c2 = -1;
            continue;
        }
        if (c1 < 0)
            return -1;
        if (c2 < 0)
            return 1;
        if constexpr (std::is_same_v<T, char>) {
            if (x.inEscape || y.inEscape)
                return (int)(c1 - c2);
        }
        if (tryFold(x, y, c1, &c2)) {
            c1 = -1;
            continue;
        }
        if (tryFold(y, x, c2, &c1)) {
            c2 = -1;
            continue;
        }
        if constexpr (std::is_same_v<T, char16_t>) {
            if (c1 >= 0xD800 && c2 >= 0xD800) {
                c1 = cpoUnit(x, c1);
                c2 = cpoUnit(y, c2);
            }
        }
        return clampDiff(c1 - c2);
    }
}

} // namespace

extern "C" {

void qmoCharClassesInit() { (void)handles(); }

/* ---- classes ---- */

int qmo_u32isalpha(unsigned c)
try {
    return classify<isalpha_l, u_isalpha>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isupper(unsigned c)
try {
    return classify<isupper_l, u_isupper>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32islower(unsigned c)
try {
    return classify<islower_l, u_islower>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isdigit(unsigned c)
try {
    return classify<isdigit_l, u_isdigit>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isxdigit(unsigned c)
try {
    return classify<isxdigit_l, u_isxdigit>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isspace(unsigned c)
try {
    return classify<isspace_l, u_isspace>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32ispunct(unsigned c)
try {
    return classify<ispunct_l, u_ispunct>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isalnum(unsigned c)
try {
    return classify<isalnum_l, u_isalnum>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isprint(unsigned c)
try {
    return classify<isprint_l, u_isprint>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isgraph(unsigned c)
try {
    return classify<isgraph_l, u_isgraph>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32iscntrl(unsigned c)
try {
    return classify<iscntrl_l, u_iscntrl>(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isblank(unsigned c)
try {
    return u_isblank((UChar32)c) != 0;
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isascii(unsigned c)
try {
    return c < 0x80;
}
QMO_C_CATCH(qmoCrtZeroConv)

int qmo_u16isalpha(uint16_t c)
try {
    return qmo_u32isalpha(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16isupper(uint16_t c)
try {
    return qmo_u32isupper(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16islower(uint16_t c)
try {
    return qmo_u32islower(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16isdigit(uint16_t c)
try {
    return qmo_u32isdigit(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16isxdigit(uint16_t c)
try {
    return qmo_u32isxdigit(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16isspace(uint16_t c)
try {
    return qmo_u32isspace(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16ispunct(uint16_t c)
try {
    return qmo_u32ispunct(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16isalnum(uint16_t c)
try {
    return qmo_u32isalnum(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16isprint(uint16_t c)
try {
    return qmo_u32isprint(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16isgraph(uint16_t c)
try {
    return qmo_u32isgraph(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16iscntrl(uint16_t c)
try {
    return qmo_u32iscntrl(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16isblank(uint16_t c)
try {
    return qmo_u32isblank(c);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u16isascii(uint16_t c)
try {
    return c < 0x80;
}
QMO_C_CATCH(qmoCrtZeroConv)

/* ---- case ---- */

unsigned qmo_u32toupper(unsigned c)
try {
    return c < 0x80 ? (unsigned)toupper_l((int)c, cLocale()) : (unsigned)u_toupper((UChar32)c);
}
QMO_C_CATCH(qmoCrtConv)
unsigned qmo_u32tolower(unsigned c)
try {
    return c < 0x80 ? (unsigned)tolower_l((int)c, cLocale()) : (unsigned)u_tolower((UChar32)c);
}
QMO_C_CATCH(qmoCrtConv)
uint16_t qmo_u16toupper(uint16_t c)
try {
    return (uint16_t)qmo_u32toupper(c);
}
QMO_C_CATCH(qmoCrtConv)
uint16_t qmo_u16tolower(uint16_t c)
try {
    return (uint16_t)qmo_u32tolower(c);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- by handle ---- */

int qmo_u16isctype(uint16_t c, uint16_t handle)
try {
    return isCtype(c, handle);
}
QMO_C_CATCH(qmoCrtZeroConv)
int qmo_u32isctype(unsigned c, unsigned handle)
try {
    return isCtype(c, (uint16_t)handle);
}
QMO_C_CATCH(qmoCrtZeroConv)

unsigned qmo_u32toctrans(unsigned c, unsigned handle)
try {
    const Handles &h = handles();
    char16_t m = (char16_t)handle;
    if (m != 0 && m == h.toUpper)
        return qmo_u32toupper(c);
    if (m != 0 && m == h.toLower)
        return qmo_u32tolower(c);
    return c;
}
QMO_C_CATCH(qmoCrtConv)
uint16_t qmo_u16toctrans(uint16_t c, char16_t handle)
try {
    return (uint16_t)qmo_u32toctrans(c, handle);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- collation ---- */

int qmo_u8scoll(const char *a, const char *b)
try {
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    while (*p && *p == *q) {
        p++;
        q++;
    }
    return (*p > *q) - (*p < *q);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8sncoll(const char *a, const char *b, size_t n)
try {
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    return strncmp(a, b, n);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- case-insensitive comparison ---- */

int qmo_u16scasecmp(const char16_t *a, const char16_t *b)
try {
    return caseCompare(a, b, false, 0);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_u16sncasecmp(const char16_t *a, const char16_t *b, size_t n)
try {
    return caseCompare(a, b, true, n);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_u16scasecoll(const char16_t *a, const char16_t *b)
try {
    return caseCompare(a, b, false, 0);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_u16sncasecoll(const char16_t *a, const char16_t *b, size_t n)
try {
    return caseCompare(a, b, true, n);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32scasecmp(const unsigned *a, const unsigned *b)
try {
    return caseCompare(a, b, false, 0);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_u32sncasecmp(const unsigned *a, const unsigned *b, size_t n)
try {
    return caseCompare(a, b, true, n);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_u32scasecoll(const unsigned *a, const unsigned *b)
try {
    return caseCompare(a, b, false, 0);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_u32sncasecoll(const unsigned *a, const unsigned *b, size_t n)
try {
    return caseCompare(a, b, true, n);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8scasecmp(const char *a, const char *b)
try {
    return caseCompare(a, b, false, 0);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_u8sncasecmp(const char *a, const char *b, size_t n)
try {
    return caseCompare(a, b, true, n);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_u8scasecoll(const char *a, const char *b)
try {
    return caseCompare(a, b, false, 0);
}
QMO_C_CATCH(qmoCrtConv)
int qmo_u8sncasecoll(const char *a, const char *b, size_t n)
try {
    return caseCompare(a, b, true, n);
}
QMO_C_CATCH(qmoCrtConv)

} // extern "C"

/* The set-up installs these into the dispatch slots: each must have the
** slot's exact type. */
#define QMO_CHECK_SLOT(slot, fn)                                                                                       \
    static_assert(std::is_same_v<decltype(qmoDispatchOps::slot), decltype(&fn)>, #fn " does not fit " #slot)
QMO_CHECK_SLOT(qmo_iswalpha, qmo_u16isalpha);
QMO_CHECK_SLOT(qmo_iswupper, qmo_u16isupper);
QMO_CHECK_SLOT(qmo_iswlower, qmo_u16islower);
QMO_CHECK_SLOT(qmo_iswdigit, qmo_u16isdigit);
QMO_CHECK_SLOT(qmo_iswxdigit, qmo_u16isxdigit);
QMO_CHECK_SLOT(qmo_iswspace, qmo_u16isspace);
QMO_CHECK_SLOT(qmo_iswpunct, qmo_u16ispunct);
QMO_CHECK_SLOT(qmo_iswalnum, qmo_u16isalnum);
QMO_CHECK_SLOT(qmo_iswprint, qmo_u16isprint);
QMO_CHECK_SLOT(qmo_iswgraph, qmo_u16isgraph);
QMO_CHECK_SLOT(qmo_iswcntrl, qmo_u16iscntrl);
QMO_CHECK_SLOT(qmo_iswascii, qmo_u16isascii);
QMO_CHECK_SLOT(qmo_towupper, qmo_u16toupper);
QMO_CHECK_SLOT(qmo_towlower, qmo_u16tolower);
QMO_CHECK_SLOT(qmo_iswctype, qmo_u16isctype);
QMO_CHECK_SLOT(qmo_towctrans, qmo_u16toctrans);
QMO_CHECK_SLOT(qmo_wcscasecmp, qmo_u16scasecmp);
QMO_CHECK_SLOT(qmo_wcsncasecmp, qmo_u16sncasecmp);
QMO_CHECK_SLOT(qmo_strcoll, qmo_u8scoll);
QMO_CHECK_SLOT(qmo_strncoll, qmo_u8sncoll);
QMO_CHECK_SLOT(qmo_strcasecoll, qmo_u8scasecoll);
QMO_CHECK_SLOT(qmo_strncasecoll, qmo_u8sncasecoll);
QMO_CHECK_SLOT(qmo_strcasecmp, qmo_u8scasecmp);
QMO_CHECK_SLOT(qmo_strncasecmp, qmo_u8sncasecmp);
#undef QMO_CHECK_SLOT
