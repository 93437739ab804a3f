/*
** The printf engines. See qmoprintf.h.
**
** One template serves the narrow bounded engine, the narrow stream engine
** and the wide bounded engine; they differ in the unit type and the sink.
**
** A call walks the format once. Literal text is skipped until a '%'; each
** specification is read by the automaton below into a directive, whose
** argument is taken from the argument list at once unless its position lies
** ahead of the arguments taken so far. Directives are printed in format
** order as soon as every argument they name has been taken, each preceded
** by the literal text since the previous one; at the end of the format the
** arguments still declared are taken with their declared types and the rest
** is printed. Without positions every directive prints as soon as it is
** read.
**
** The specification automaton (states down, character classes across;
** '-' is an invalid specification; see kAutomaton for the actions):
**
**              zero    digit   $       mod     conv    .       *       flag
**   after-%    flags   digits  -       mod     done    point   star    flags
**   flags      flags   fwidth  -       mod     done    point   star    flags
**   digits     -       -       pos     mod     done    point   -       -
**   star-width -       -       -       mod     done    point   -       -
**   modifier   -       -       -       -       done    -       -       -
**   point      prec    prec    -       mod     done    -       pstar   prec
**   star       -       sdigits -       swidth  swidth  point   -       -
**   pstar      -       psdigit -       prec    prec    -       -       -
**   precision  -       -       -       mod     done    -       -       -
**   sdigits    -       -       swidth  -       -       -       -       -
**   psdigits   -       -       prec    -       -       -       -       -
**   pos        flags   fwidth  -       mod     done    point   star    flags
**   fwidth     -       -       -       mod     done    point   -       -
*/
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmodtoa.h"
#include "basictk/rtlcore/srcwrappers/qmofmtmb.h"

/* ---- Flags word and argument classes ---- */

enum : uint32_t {
    FMT_CHAR = 0x1,
    FMT_SHORT = 0x2,
    FMT_LONG = 0x4, /* 64 bits on this platform; wide for strings and characters */
    FMT_64 = 0x8,
    FMT_N = 0x10,
    FMT_P = 0x20,
    FMT_U8 = 0x40,
    FMT_U16 = 0x80,
    FMT_U32 = 0x100,
    FMT_LEFT = 0x200,
    FMT_ZERO = 0x400,
    FMT_PREFIX = 0x800,
    FMT_ALT = 0x1000,
    FMT_SIGNED = 0x2000,
    FMT_PATH = 0x4000, /* %pf/%pd: rewritten when printed */
};
enum : uint32_t {
    CLS_STRING = 0x01,
    CLS_CHAR = 0x02,
    CLS_INT = 0x04,
    CLS_FLOAT = 0x08,
    CLS_PERCENT = 0x10,
    CLS_COUNT = 0x40,
};
static inline uint32_t classOf(uint32_t flags) { return flags >> 24; }
static inline uint32_t withClass(uint32_t flags, uint32_t cls) { return (flags & 0x00FFFFFF) | (cls << 24); }
static const uint32_t kPlainInt = CLS_INT << 24;

namespace {

constexpr int kWork = 512;      /* work buffer, in units */
constexpr int kInline = 16;     /* directives and arguments kept in the frame */
constexpr int kMaxArgs = 4096;  /* highest argument position; more directives pending fail the same way */
constexpr int kSmallPrec = 100; /* float precisions served by the frame's digit buffer */
constexpr int kDigitCap = 1100; /* digits asked of the generator; beyond, every digit is 0 */

/* One variable argument: the type word of the directive that took or
** declared it (0: untyped), and its value. */
struct FmtArg {
    uint32_t type;
    union {
        int64_t i;
        double d;
        const void *p;
    } v;
};

/* One directive. */
template <class C> struct FmtSpec {
    const C *start; /* its '%' */
    const C *end;   /* the unit after it */
    int conversion;
    int sign;     /* 0, ' ', '+', '-' */
    int argIndex; /* 0-based, -1 for none */
    int highest;  /* highest 1-based position it names, 0 for none */
    int width;
    int precision; /* -1 when absent */
    int widthPos;  /* width from this argument position when > 0 */
    int precPos;   /* precision from this argument position when > 0 */
    int radix;
    uint32_t flags;
};

/* A list that lives in the frame for its first kInline entries. */
template <class T> class SmallList {
public:
    SmallList() : m_data(m_inline), m_cap(kInline) {}
    ~SmallList()
    {
        if (m_data != m_inline)
            qmoFmtFree(m_data);
    }
    SmallList(const SmallList &) = delete;
    SmallList &operator=(const SmallList &) = delete;
    /* Makes room for n entries; false when that is not possible. */
    bool Reserve(int n)
    {
        if (n <= m_cap)
            return true;
        if (n > kMaxArgs)
            return false;
        int cap = m_cap;
        while (cap < n)
            cap *= 2;
        T *block = (T *)qmoFmtAlloc(sizeof(T) * (size_t)cap);
        if (!block)
            return false;
        memcpy((void *)block, (const void *)m_data, sizeof(T) * (size_t)m_cap);
        if (m_data != m_inline)
            qmoFmtFree(m_data);
        m_data = block;
        m_cap = cap;
        return true;
    }
    T &operator[](int i) { return m_data[i]; }
    int Capacity() const { return m_cap; }

private:
    T m_inline[kInline];
    T *m_data;
    int m_cap;
};

/* ---- Character classes and the automaton ---- */

enum CharClass : uint8_t { K_ZERO, K_DIGIT, K_DOLLAR, K_MOD, K_CONV, K_POINT, K_STAR, K_FLAG, K_OTHER };

struct ClassTable {
    uint8_t c[128];
    constexpr ClassTable() : c()
    {
        for (int i = 0; i < 128; i++)
            c[i] = K_OTHER;
        c['0'] = K_ZERO;
        for (int i = '1'; i <= '9'; i++)
            c[i] = K_DIGIT;
        c['$'] = K_DOLLAR;
        for (const char *m = "ILNPUhjltwz"; *m; m++)
            c[(int)*m] = K_MOD;
        for (const char *m = "CDEFGOSXcdefginopsux"; *m; m++)
            c[(int)*m] = K_CONV;
        c['.'] = K_POINT;
        c['*'] = K_STAR;
        c[' '] = c['#'] = c['+'] = c['-'] = K_FLAG;
    }
};
constexpr ClassTable kClass;

template <class C> static inline int charClass(C c)
{
    unsigned u = (unsigned)(std::make_unsigned_t<C>)c;
    return u < 128 ? (int)kClass.c[u] : (int)K_OTHER;
}

enum State : uint8_t {
    S_AFTER,
    S_FLAGS,
    S_DIGITS,
    S_STARW,
    S_MOD,
    S_POINT,
    S_STAR,
    S_PSTAR,
    S_PREC,
    S_SDIGITS,
    S_PSDIGITS,
    S_POS,
    S_FWIDTH,
    S_DONE,
    S_BAD
};
enum Action : uint8_t {
    A_NONE,
    A_NEXT,
    A_NUMBER,
    A_FLAG,
    A_WIDTH_MOD,
    A_WIDTH_CONV,
    A_WIDTH_POINT,
    A_WIDTH_ARG,
    A_POINT_WIDTH_ARG,
    A_PREC_ARG,
    A_POSITION,
    A_WIDTH_POS,
    A_PREC_POS,
    A_PREC_DIGITS,
    A_MODIFIER,
    A_CONVERT
};
struct Step {
    uint8_t action, next;
};
// clang-format off
#define X {A_NONE, S_BAD}
constexpr Step kAutomaton[13][8] = {
    /* after-% */ {{A_FLAG, S_FLAGS}, {A_NUMBER, S_DIGITS}, X, {A_MODIFIER, S_MOD}, {A_CONVERT, S_DONE},
                   {A_NEXT, S_POINT}, {A_NEXT, S_STAR}, {A_FLAG, S_FLAGS}},
    /* flags */   {{A_FLAG, S_FLAGS}, {A_NUMBER, S_FWIDTH}, X, {A_MODIFIER, S_MOD}, {A_CONVERT, S_DONE},
                   {A_NEXT, S_POINT}, {A_NEXT, S_STAR}, {A_FLAG, S_FLAGS}},
    /* digits */  {X, X, {A_POSITION, S_POS}, {A_WIDTH_MOD, S_MOD}, {A_WIDTH_CONV, S_DONE},
                   {A_WIDTH_POINT, S_POINT}, X, X},
    /* star-w */  {X, X, X, {A_MODIFIER, S_MOD}, {A_CONVERT, S_DONE}, {A_NEXT, S_POINT}, X, X},
    /* mod */     {X, X, X, X, {A_CONVERT, S_DONE}, X, X, X},
    /* point */   {{A_PREC_DIGITS, S_PREC}, {A_PREC_DIGITS, S_PREC}, X, {A_MODIFIER, S_MOD},
                   {A_CONVERT, S_DONE}, X, {A_NEXT, S_PSTAR}, {A_PREC_DIGITS, S_PREC}},
    /* star */    {X, {A_NUMBER, S_SDIGITS}, X, {A_WIDTH_ARG, S_STARW}, {A_WIDTH_ARG, S_STARW},
                   {A_POINT_WIDTH_ARG, S_POINT}, X, X},
    /* pstar */   {X, {A_NUMBER, S_PSDIGITS}, X, {A_PREC_ARG, S_PREC}, {A_PREC_ARG, S_PREC}, X, X, X},
    /* prec */    {X, X, X, {A_MODIFIER, S_MOD}, {A_CONVERT, S_DONE}, X, X, X},
    /* sdigits */ {X, X, {A_WIDTH_POS, S_STARW}, X, X, X, X, X},
    /* psdigits */{X, X, {A_PREC_POS, S_PREC}, X, X, X, X, X},
    /* pos */     {{A_FLAG, S_FLAGS}, {A_NUMBER, S_FWIDTH}, X, {A_MODIFIER, S_MOD}, {A_CONVERT, S_DONE},
                   {A_NEXT, S_POINT}, {A_NEXT, S_STAR}, {A_FLAG, S_FLAGS}},
    /* fwidth */  {X, X, X, {A_WIDTH_MOD, S_MOD}, {A_WIDTH_CONV, S_DONE}, {A_WIDTH_POINT, S_POINT}, X, X},
};
// clang-format on
#undef X

/* ---- Messages ---- */

enum FmtError { ERR_MBCS, ERR_SPEC, ERR_STAR_TYPE, ERR_REDEF, ERR_MODIFIER, ERR_OVERLAP };

struct EngineNames {
    const char *text[6];
};
const EngineNames kNarrowBounded = {{
    "qmo_vsnprintf: invalid multibyte character sequence",
    "qmo_vsnprintf: invalid format specification",
    "qmo_vsnprintf: incorrect type of argument for variable width or precision",
    "qmo_vsnprintf: redefinition of specifier",
    "qmo_vsnprintf: invalid modifier and specifier combination",
    "qmo_vsnprintf: I/O buffers overlapping is not allowed",
}};
const EngineNames kNarrowStream = {{
    "qmo_printf_stream_low: invalid multibyte character sequence",
    "qmo_printf_stream_low: invalid format specification",
    "qmo_printf_stream_low: incorrect type of argument for variable width or precision",
    "qmo_printf_stream_low: redefinition of specifier",
    "qmo_printf_stream_low: invalid modifier and specifier combination",
    nullptr,
}};
const EngineNames kWideBounded = {{
    nullptr,
    "qmo_vswprintf: invalid format specification",
    "qmo_vswprintf: incorrect type of argument for variable width or precision",
    "qmo_vswprintf: redefinition of specifier",
    "qmo_vswprintf: invalid modifier and specifier combination",
    "qmo_vswprintf: I/O buffers overlapping is not allowed",
}};

/* ---- Sinks ---- */

/* Bounded output: room counts the units that may still be stored before the
** NUL's place; size 0 stores nothing at all. */
template <class C> class BoundedSink {
public:
    static constexpr bool kBounded = true;
    BoundedSink(C *buffer, size_t size) : m_buffer(buffer), m_pos(buffer), m_room(size ? size - 1 : 0), m_size(size) {}
    void Put(const C *s, size_t n)
    {
        m_count += n;
        size_t k = n < m_room ? n : m_room;
        if (k) {
            memmove(m_pos, s, k * sizeof(C));
            m_pos += k;
            m_room -= k;
        }
    }
    void Fill(C c, size_t n)
    {
        m_count += n;
        size_t k = n < m_room ? n : m_room;
        for (size_t i = 0; i < k; i++)
            m_pos[i] = c;
        m_pos += k;
        m_room -= k;
    }
    void Unit(C c)
    {
        m_count++;
        if (m_room) {
            *m_pos++ = c;
            m_room--;
        }
    }
    void Prefix(C x)
    {
        Unit('0');
        Unit(x);
    }
    void Finish()
    {
        if (m_size)
            *m_pos = 0;
    }
    /* For the overlap rule: the caller's buffer, and whether anything has
    ** been stored in it. */
    const C *Buffer() const { return m_buffer; }
    bool Written() const { return m_pos > m_buffer; }
    void TerminateHere()
    {
        if (m_size)
            *m_pos = 0;
    }
    int64_t m_count = 0;

private:
    C *m_buffer;
    C *m_pos;
    size_t m_room;
    size_t m_size;
};

/* Stream output through an operation record. Fill goes out in writes of at
** most 16 units taken from constant runs. */
class StreamSink {
public:
    static constexpr bool kBounded = false;
    StreamSink(qmoCharStream *stream, const qmoCharStreamOps *ops) : m_stream(stream), m_ops(ops) {}
    void Put(const char *s, size_t n)
    {
        m_count += n;
        while (__builtin_expect(n > INT_MAX, 0)) {
            m_ops->write(m_stream, s, INT_MAX);
            s += INT_MAX;
            n -= INT_MAX;
        }
        m_ops->write(m_stream, s, (int)n);
    }
    void Fill(char c, size_t n)
    {
        static const char spaces[17] = "                ";
        static const char zeros[17] = "0000000000000000";
        const char *run = c == '0' ? zeros : spaces;
        m_count += n;
        while (n) {
            int k = n < 16 ? (int)n : 16;
            m_ops->write(m_stream, run, k);
            n -= k;
        }
    }
    void Unit(char c)
    {
        m_count++;
        m_ops->write(m_stream, &c, 1);
    }
    void Prefix(char x)
    {
        char p[2] = {'0', x};
        m_count += 2;
        m_ops->write(m_stream, p, 2);
    }
    void Finish() { m_ops->finish(m_stream); }
    const char *Buffer() const { return nullptr; }
    bool Written() const { return false; }
    void TerminateHere() {}
    int64_t m_count = 0;

private:
    qmoCharStream *m_stream;
    const qmoCharStreamOps *m_ops;
};

/* ---- Bodies ---- */

/* The text of one conversion: pieces copied in order (text null: `n`
** copies of `fill`). Most bodies are one piece. */
template <class C> struct Body {
    struct Piece {
        const C *text;
        int64_t n;
        C fill;
    };
    Piece piece[8];
    int count = 0;
    int64_t len = 0;
    void *block = nullptr; /* allocated for this body, released after printing */

    void Set(const C *text, int64_t n)
    {
        piece[0] = {text, n, 0};
        count = 1;
        len = n;
    }
    void Add(const C *text, int64_t n)
    {
        if (n <= 0)
            return;
        piece[count++] = {text, n, 0};
        len += n;
    }
    void AddFill(C c, int64_t n)
    {
        if (n <= 0)
            return;
        piece[count++] = {nullptr, n, c};
        len += n;
    }
};

template <class C> static inline size_t unitLen(const C *s)
{
    if constexpr (sizeof(C) == 1)
        return strlen((const char *)s);
    const C *p = s;
    while (*p)
        p++;
    return (size_t)(p - s);
}

template <class C> static inline size_t unitLenMax(const C *s, size_t max)
{
    if constexpr (sizeof(C) == 1)
        return strnlen((const char *)s, max);
    size_t n = 0;
    while (n < max && s[n])
        n++;
    return n;
}

template <class C> static const C *nullText()
{
    static const C text[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    return text;
}

/* ---- Floating point ---- */

template <class C> static inline int genDigits(C *buf, C **digits, double v, int count, int *neg, int mode);
template <> inline int genDigits<char>(char *buf, char **digits, double v, int count, int *neg, int mode)
{
    return qmoDtoaDigits(buf, digits, v, count, neg, mode);
}
template <> inline int genDigits<char16_t>(char16_t *buf, char16_t **digits, double v, int count, int *neg, int mode)
{
    return qmoDtoaDigitsW(buf, digits, v, count, neg, mode);
}

/* Significant digits of a finite nonzero value through the C++ library's
** shortest-path printer, which rounds the exact binary value to nearest with
** ties to even, as the generator does, and is several times faster on the
** counts the system uses most ("%.17g"). Same contract as genDigits in mode
** 'e'; false when it cannot serve. */
template <class C> static bool fastSignificant(double v, int count, C *buf, C **digits, int *k)
{
    char tmp[96];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, std::fabs(v), std::chars_format::scientific, count - 1);
    if (r.ec != std::errc())
        return false;
    C *d = buf + 1;
    int n = 0;
    const char *p = tmp;
    d[n++] = (C)*p++;
    if (*p == '.')
        for (p++; *p != 'e'; p++)
            d[n++] = (C)*p;
    p++;
    const bool negExp = *p++ == '-';
    int e = 0;
    while (p < r.ptr)
        e = e * 10 + (*p++ - '0');
    d[n] = 0;
    *digits = d;
    *k = negExp ? -e : e;
    return true;
}

constexpr int kFastCount = 40;

/* Lays out the digits of a finite value into body pieces. digitBuf holds
** `digitCap` units; work holds kWork units for the small pieces, or the
** whole body when it fits. */
template <class C>
static void floatBody(double v, int conv, int precision, uint32_t flags, int *sign, C *digitBuf, C *work, Body<C> &body)
{
    const bool alt = flags & FMT_ALT;
    const int lower = conv | 0x20;
    const bool upper = conv != lower;
    int count, mode;
    int64_t extra = 0; /* zeros beyond the generator's digits */
    if (lower == 'f') {
        mode = 'f';
        count = precision;
    } else {
        mode = 'e';
        count = lower == 'e' ? precision + 1 : precision;
    }
    if (count > kDigitCap) {
        extra = count - kDigitCap;
        count = kDigitCap;
    }
    if (std::fabs(v) < 1e-30)
        v = 0.0; /* documented: tiny values and -0.0 print as +0 */
    int neg;
    C *d;
    int k;
    if (mode == 'e' && v != 0 && count >= 1 && count <= kFastCount && fastSignificant<C>(v, count, digitBuf, &d, &k))
        neg = std::signbit(v);
    else
        k = genDigits<C>(digitBuf, &d, v, count, &neg, mode);
    if (neg)
        *sign = '-';
    int64_t n = (int64_t)unitLen(d);
    int64_t point = (int64_t)k + 1; /* value = 0.d1d2... x 10^point */
    if (mode == 'f' && d[0] == '0' && d[1] == 0 && v != 0)
        point = 1 - count; /* rounds to nothing: all decimals are zeros */

    bool expStyle = lower == 'e';
    if (lower == 'g') {
        if (!alt) {
            while (n > 1 && d[n - 1] == '0')
                n--;
            extra = 0;
        }
        expStyle = point <= -4 || point > precision;
    }

    /* Small pieces live at the end of the work buffer. */
    C *small = work + kWork - 16;
    static const C zeroPoint[2] = {'0', '.'};
    Body<C> parts;
    if (expStyle) {
        parts.Add(d, 1);
        if (n > 1 || alt) {
            parts.Add(zeroPoint + 1, 1);
            parts.Add(d + 1, n - 1);
            parts.AddFill('0', extra);
        }
        int64_t e = point - 1;
        C *x = small;
        *x++ = upper ? 'E' : 'e';
        *x++ = e < 0 ? '-' : '+';
        uint64_t mag = e < 0 ? (uint64_t)-e : (uint64_t)e;
        C tmp[8];
        int t = 0;
        do {
            tmp[t++] = (C)('0' + mag % 10);
            mag /= 10;
        } while (mag);
        if (t < 2)
            tmp[t++] = '0';
        while (t)
            *x++ = tmp[--t];
        parts.Add(small, x - small);
    } else if (point <= 0) {
        parts.Add(zeroPoint, 1);
        if (!(point == 0 && n == 0)) {
            parts.Add(zeroPoint + 1, 1);
            parts.AddFill('0', -point);
            parts.Add(d, n);
            parts.AddFill('0', extra);
        }
    } else if (point >= n) {
        parts.Add(d, n);
        parts.AddFill('0', point - n);
        if (alt)
            parts.Add(zeroPoint + 1, 1);
        else
            extra = 0;
        parts.AddFill('0', extra);
    } else {
        parts.Add(d, point);
        parts.Add(zeroPoint + 1, 1);
        parts.Add(d + point, n - point);
        parts.AddFill('0', extra);
    }

    if (parts.len <= kWork - 16) {
        /* The usual case: one piece in the work buffer. */
        C *w = work;
        for (int i = 0; i < parts.count; i++) {
            const auto &p = parts.piece[i];
            if (p.text)
                memcpy(w, p.text, (size_t)p.n * sizeof(C));
            else
                for (int64_t j = 0; j < p.n; j++)
                    w[j] = p.fill;
            w += p.n;
        }
        body.Set(work, w - work);
    } else {
        body = parts;
    }
}

template <class C>
__attribute__((noinline)) static void floatBodyLarge(double v, int conv, int precision, uint32_t flags, int *sign,
                                                     C *work, Body<C> &body, C *large)
{
    floatBody<C>(v, conv, precision, flags, sign, large, work, body);
}

/* ---- The engine ---- */

template <class C, class Sink> class Engine {
public:
    /* The argument list is the caller's: taking arguments advances it. */
    Engine(Sink &sink, const EngineNames &names, va_list *args) : m_out(sink), m_names(names), m_ap(*args) {}
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    void Run(const C *format);

private:
    Sink &m_out;
    const EngineNames &m_names;
    va_list &m_ap;
    SmallList<FmtSpec<C>> m_specs;
    SmallList<FmtArg> m_args;
    int m_first = 0;              /* oldest directive not printed */
    int m_pending = 0;            /* directives parsed */
    int m_taken = 0;              /* arguments taken from the list */
    int m_declared = 0;           /* highest position declared */
    const C *m_literal = nullptr; /* literal text not yet printed starts here */
    C m_work[kWork];
    C m_digits[kWork]; /* digits of floating-point conversions up to kSmallPrec */
    char m_path[kWork];

    void Report(FmtError e, bool forced = false)
    {
        if (m_names.text[e])
            qmoPrintfReportError(m_names.text[e], forced);
    }
    bool Parse(FmtSpec<C> &s, const C *p);
    bool Declare(int pos, uint32_t type);
    int64_t ReadArg(uint32_t type, FmtArg &a);
    bool TakeNext(uint32_t type);
    __attribute__((noinline)) bool TakeDeclared(uint32_t type);
    int StarArg();
    void Flush(bool all);
    void Print(FmtSpec<C> &s);
    void Convert(FmtSpec<C> &s, const FmtArg *a, Body<C> &body, int *sign);
    void ConvertString(FmtSpec<C> &s, const FmtArg *a, Body<C> &body);
    void Assemble(const FmtSpec<C> &s, const Body<C> &body, int sign);
    void EmitBody(const Body<C> &body);
    void LiteralScan(const C *&p);
    bool PrintPlain(const C *p);
};

/* Reads a value of the given type from the argument list. */
template <class C, class Sink> int64_t Engine<C, Sink>::ReadArg(uint32_t type, FmtArg &a)
{
    a.type = type;
    switch (classOf(type)) {
    case CLS_INT:
        if (type & (FMT_LONG | FMT_64))
            a.v.i = va_arg(m_ap, int64_t);
        else
            a.v.i = va_arg(m_ap, int);
        break;
    case CLS_FLOAT:
        if (type & FMT_64)
            a.v.d = (double)va_arg(m_ap, long double); /* no long-double path: printed through double */
        else
            a.v.d = va_arg(m_ap, double);
        break;
    case CLS_STRING:
    case CLS_COUNT: a.v.p = va_arg(m_ap, const void *); break;
    default: /* characters, and positions no directive typed */ a.v.i = va_arg(m_ap, int); break;
    }
    return a.v.i;
}

/* Makes position pos known; false when it is beyond the limit. */
template <class C, class Sink> bool Engine<C, Sink>::Declare(int pos, uint32_t type)
{
    if (pos < 1 || pos > kMaxArgs || !m_args.Reserve(pos))
        return false;
    for (int i = m_declared; i < pos; i++)
        m_args[i].type = 0;
    if (pos > m_declared)
        m_declared = pos;
    if (type && pos > m_taken)
        m_args[pos - 1].type = type;
    return true;
}

/* Takes the next argument in sequence with the type given, or the one
** declared for its position when the type is 0. */
template <class C, class Sink> inline bool Engine<C, Sink>::TakeNext(uint32_t type)
{
    if (type && m_taken == m_declared && m_taken < m_args.Capacity()) {
        /* Nothing declared ahead: the next position is new and untyped. */
        ReadArg(type, m_args[m_taken]);
        m_declared = ++m_taken;
        return true;
    }
    return TakeDeclared(type);
}

template <class C, class Sink> bool Engine<C, Sink>::TakeDeclared(uint32_t type)
{
    int pos = m_taken + 1;
    if (!Declare(pos, 0))
        return false;
    FmtArg &a = m_args[pos - 1];
    if (!type) {
        type = a.type;
    } else if (a.type && classOf(a.type) != classOf(type)) {
        Report(ERR_REDEF);
    }
    ReadArg(type, a);
    m_taken = pos;
    return true;
}

/* '*': the next argument as an int. Returns its value. */
template <class C, class Sink> int Engine<C, Sink>::StarArg()
{
    int pos = m_taken + 1;
    if (pos <= m_declared && m_args[pos - 1].type && m_args[pos - 1].type != kPlainInt)
        Report(ERR_STAR_TYPE);
    if (!TakeNext(kPlainInt))
        return 0;
    return (int)m_args[pos - 1].v.i;
}

/* "00" to "99": decimal digits two at a time. */
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

static inline int16_t low16(uint32_t v) { return (int16_t)(uint16_t)v; }

static inline void setWidth(int *width, uint32_t *flags, int32_t v)
{
    uint32_t mag = (uint32_t)v;
    if (v < 0) {
        *flags |= FMT_LEFT;
        mag = 0u - mag;
    }
    *width = low16(mag);
}

static inline int precisionOf(int32_t v) { return v < 0 ? -1 : low16((uint32_t)v); }

/* Reads one length modifier at p; returns the units read. */
template <class C> static int readModifier(const C *p, uint32_t *size, uint32_t *allowed)
{
    const uint32_t S = CLS_STRING, CH = CLS_CHAR, I = CLS_INT, F = CLS_FLOAT, N = CLS_COUNT;
    switch (p[0]) {
    case 'h':
        if (p[1] == 'h') {
            *size = FMT_CHAR, *allowed = I;
            return 2;
        }
        *size = FMT_SHORT, *allowed = I;
        return 1;
    case 'l':
        if (p[1] == 'l') {
            *size = FMT_64, *allowed = I | F | N;
            return 2;
        }
        *size = FMT_LONG, *allowed = S | CH | I | F | N;
        return 1;
    case 'L': *size = FMT_64, *allowed = I | F | N; return 1;
    case 'j': *size = FMT_64, *allowed = I; return 1;
    case 't':
    case 'z': *size = FMT_LONG, *allowed = I; return 1;
    case 'w': *size = FMT_LONG, *allowed = S | CH; return 1;
    case 'I':
        *allowed = I;
        *size = 0;
        if ((p[1] == '6' && p[2] == '4') || (p[1] == '3' && p[2] == '2') || (p[1] == '1' && p[2] == '6')) {
            *size = p[1] == '6' ? (uint32_t)FMT_64 : p[1] == '1' ? (uint32_t)FMT_SHORT : 0u;
            return 3;
        }
        if (p[1] == '8') {
            *size = FMT_CHAR;
            return 2;
        }
        if (p[1] == '1' || p[1] == '3' || p[1] == '6')
            return 2; /* a size left unfinished */
        return 1;
    case 'N':
    case 'P': {
        uint32_t mark = p[0] == 'N' ? FMT_N : FMT_P;
        *allowed = S;
        if (p[1] == 'l' || p[1] == 'w') {
            *size = FMT_LONG | mark;
            return 2;
        }
        *size = mark;
        return 1;
    }
    case 'U':
        if (p[1] == '8') {
            *size = FMT_U8, *allowed = S;
            return 2;
        }
        if (p[1] == 'l' || p[1] == 'w') {
            *size = FMT_U16, *allowed = S | CH;
            return 2;
        }
        if (p[1] == '1' || p[1] == '3') {
            bool ok = (p[1] == '1' && p[2] == '6') || (p[1] == '3' && p[2] == '2');
            if (ok) {
                *size = p[1] == '1' ? FMT_U16 : FMT_U32, *allowed = S | CH;
                return 3;
            }
            *size = 0, *allowed = I;
            return 2;
        }
        *size = FMT_U8, *allowed = S;
        return 1;
    }
    *size = 0, *allowed = 0;
    return 1;
}

/* Reads a run of decimal digits (no overflow check: the register wraps). */
template <class C> static inline uint32_t readNumber(const C *&p)
{
    uint32_t n = 0;
    while (*p >= '0' && *p <= '9')
        n = n * 10 + (uint32_t)(*p++ - '0');
    return n;
}

/* Parses the specification after the '%' at p into s (start already set).
** Returns false for an invalid specification or an argument position beyond
** what the engine can hold. */
template <class C, class Sink> bool Engine<C, Sink>::Parse(FmtSpec<C> &s, const C *p)
{
    int state = S_AFTER;
    uint32_t number = 0;
    uint32_t allowed = 0;
    bool modifier = false;
    int position = 0;
    /* The finished flags word, kept apart from s: reading it back at once
    ** after the class byte's store stalls the load. */
    uint32_t type = 0;
    while (state != S_DONE) {
        int cls = charClass(*p);
        if (cls == K_OTHER)
            return false;
        Step st = kAutomaton[state][cls];
        if (st.next == S_BAD)
            return false;
        switch (st.action) {
        case A_NEXT: p++; break;
        case A_NUMBER: number = readNumber(p); break;
        case A_FLAG:
            switch (*p++) {
            case ' ':
                if (!s.sign)
                    s.sign = ' ';
                break;
            case '+': s.sign = '+'; break;
            case '-': s.flags |= FMT_LEFT; break;
            case '#': s.flags |= FMT_ALT; break;
            case '0': s.flags |= FMT_ZERO; break;
            }
            break;
        case A_WIDTH_MOD:
        case A_WIDTH_CONV:
        case A_WIDTH_POINT:
            setWidth(&s.width, &s.flags, (int32_t)number);
            if (st.action == A_WIDTH_POINT)
                p++;
            else if (st.action == A_WIDTH_MOD)
                goto modifierAction;
            else
                goto convertAction;
            break;
        case A_POINT_WIDTH_ARG: p++; [[fallthrough]];
        case A_WIDTH_ARG: setWidth(&s.width, &s.flags, StarArg()); break;
        case A_PREC_ARG: s.precision = precisionOf(StarArg()); break;
        case A_POSITION:
            if (number < 1 || number > (uint32_t)kMaxArgs)
                return false;
            position = (int)number;
            p++;
            break;
        case A_WIDTH_POS:
        case A_PREC_POS: {
            if (number < 1 || number > (uint32_t)kMaxArgs)
                return false;
            int n = (int)number;
            p++;
            if (n <= m_taken) {
                if (m_args[n - 1].type != kPlainInt)
                    Report(ERR_STAR_TYPE);
                int32_t v = (int32_t)m_args[n - 1].v.i;
                if (st.action == A_WIDTH_POS)
                    setWidth(&s.width, &s.flags, v);
                else
                    s.precision = precisionOf(v);
            } else {
                if (n <= m_declared && m_args[n - 1].type && m_args[n - 1].type != kPlainInt)
                    Report(ERR_STAR_TYPE);
                if (!Declare(n, kPlainInt))
                    return false;
                if (st.action == A_WIDTH_POS)
                    s.widthPos = n;
                else
                    s.precPos = n;
                if (n > s.highest)
                    s.highest = n;
            }
            break;
        }
        case A_PREC_DIGITS:
            if (*p >= '0' && *p <= '9') {
                s.precision = precisionOf((int32_t)readNumber(p));
            } else if (*p == '-') {
                p++;
                if (*p >= '0' && *p <= '9') {
                    s.flags |= FMT_LEFT;
                    s.precision = precisionOf((int32_t)readNumber(p));
                }
            } else if (*p == '+') {
                p++;
                readNumber(p);
            }
            break;
        case A_MODIFIER:
        modifierAction : {
            uint32_t size;
            p += readModifier(p, &size, &allowed);
            s.flags |= size;
            modifier = true;
            break;
        }
        case A_CONVERT:
        convertAction : {
            int c = *p++;
            uint32_t cls2 = 0;
            s.conversion = c;
            switch (c) {
            case 'd':
            case 'i': cls2 = CLS_INT, s.flags |= FMT_SIGNED, s.radix = 10; break;
            case 'D': cls2 = CLS_INT, s.flags |= FMT_SIGNED | FMT_LONG, s.radix = 10, s.conversion = 'd'; break;
            case 'u': cls2 = CLS_INT, s.radix = 10, s.sign = 0; break;
            case 'o': cls2 = CLS_INT, s.radix = 8, s.sign = 0; break;
            case 'O': cls2 = CLS_INT, s.radix = 8, s.sign = 0, s.flags |= FMT_LONG, s.conversion = 'o'; break;
            case 'x':
            case 'X': cls2 = CLS_INT, s.radix = 16, s.sign = 0; break;
            case 'p':
                if (*p == 'f' || *p == 'd') {
                    p++;
                    cls2 = CLS_STRING, s.flags |= FMT_PATH, s.conversion = 's';
                } else {
                    cls2 = CLS_INT, s.radix = 16, s.sign = 0, s.flags |= FMT_LONG | FMT_PREFIX, s.conversion = 'x';
                }
                break;
            case 'c': cls2 = CLS_CHAR; break;
            case 'C': cls2 = CLS_CHAR, s.flags |= FMT_LONG; break;
            case 's': cls2 = CLS_STRING; break;
            case 'S': cls2 = CLS_STRING, s.flags |= FMT_LONG; break;
            case 'n': cls2 = CLS_COUNT; break;
            default: /* e E f F g G */ cls2 = CLS_FLOAT; break;
            }
            if (modifier && !(allowed & cls2))
                Report(ERR_MODIFIER);
            type = withClass(s.flags, cls2);
            s.flags = type;
            state = S_DONE;
            continue;
        }
        }
        state = st.next;
    }
    s.end = p;

    /* The conversion's own argument. */
    if (position > s.highest)
        s.highest = position;
    if (!position || position == m_taken + 1) {
        s.argIndex = m_taken;
        if (!TakeNext(type))
            return false;
    } else if (position > m_taken + 1) {
        if (!Declare(position, 0))
            return false;
        m_args[position - 1].type = type;
        s.argIndex = position - 1;
    } else {
        s.argIndex = position - 1;
        if (classOf(m_args[position - 1].type) != classOf(type))
            Report(ERR_REDEF);
    }
    return true;
}

/* Prints the literal text up to the directive, then the directive. */
template <class C, class Sink> void Engine<C, Sink>::Print(FmtSpec<C> &s)
{
    if (s.start > m_literal)
        m_out.Put(m_literal, (size_t)(s.start - m_literal));
    m_literal = s.end;
    if (s.widthPos) {
        s.width = 0;
        setWidth(&s.width, &s.flags, (int32_t)m_args[s.widthPos - 1].v.i);
    }
    if (s.precPos)
        s.precision = precisionOf((int32_t)m_args[s.precPos - 1].v.i);

    Body<C> body;
    int sign = s.sign;
    if (classOf(s.flags) == CLS_PERCENT) {
        static const C percent = '%';
        body.Set(&percent, 1);
    } else {
        const FmtArg *a = &m_args[s.argIndex];
        if (classOf(a->type) != classOf(s.flags)) {
            /* The value was taken for another class: never read it as this one. */
            body.Set(m_work, 0);
            sign = 0;
        } else if (classOf(s.flags) == CLS_COUNT) {
            void *target = (void *)a->v.p;
            int64_t n = m_out.m_count;
            if (target) {
                if (s.flags & (FMT_LONG | FMT_64))
                    *(int64_t *)target = n;
                else if (s.flags & FMT_SHORT)
                    *(short *)target = (short)n;
                else if (s.flags & FMT_CHAR)
                    *(signed char *)target = (signed char)n;
                else
                    *(int *)target = (int)n;
            }
            return; /* no fill */
        } else {
            Convert(s, a, body, &sign);
        }
    }
    Assemble(s, body, sign);
    if (body.block)
        qmoFmtFree(body.block);
}

template <class C, class Sink> void Engine<C, Sink>::EmitBody(const Body<C> &body)
{
    if (body.count == 0) {
        m_out.Put(m_work, 0);
        return;
    }
    for (int i = 0; i < body.count; i++) {
        const auto &p = body.piece[i];
        if (p.text)
            m_out.Put(p.text, (size_t)p.n);
        else
            m_out.Fill(p.fill, (size_t)p.n);
    }
}

template <class C, class Sink> void Engine<C, Sink>::Assemble(const FmtSpec<C> &s, const Body<C> &body, int sign)
{
    const int64_t L = body.len;
    int64_t M = 0;
    if (classOf(s.flags) == CLS_INT)
        M = s.precision; /* -1 when absent */
    int64_t T = (M > L ? M : L) + (sign ? 1 : (s.flags & FMT_PREFIX) ? 2 : 0);
    const int64_t W = s.width;
    const bool left = s.flags & FMT_LEFT;
    const bool zero = (s.flags & FMT_ZERO) && !left;
    if (!left && !zero && W > T)
        m_out.Fill(' ', (size_t)(W - T));
    if (sign)
        m_out.Unit((C)sign);
    else if (s.flags & FMT_PREFIX)
        m_out.Prefix((C)s.conversion);
    if (zero && W > T)
        m_out.Fill('0', (size_t)(W - T));
    if (M > L)
        m_out.Fill('0', (size_t)(M - L));
    EmitBody(body);
    if (left && W > T)
        m_out.Fill(' ', (size_t)(W - T));
}

/* Narrow strings for the narrow engine, wide strings for the wide one, are
** printed in place; the other width is converted. */
template <class C, class Sink> void Engine<C, Sink>::ConvertString(FmtSpec<C> &s, const FmtArg *a, Body<C> &body)
{
    const void *arg = a->v.p;
    const int prec = s.precision;
    const bool wide = (s.flags & FMT_LONG) && !(s.flags & FMT_PATH);
    if (s.flags & FMT_PATH) {
        qmoPrintfNativePath(m_path, (const char *)arg); /* a null path gives "" */
        arg = m_path;
    }
    if (!arg) {
        body.Set(nullText<C>(), 6);
        return;
    }
    if constexpr (Sink::kBounded) {
        if (arg == (const void *)m_out.Buffer() && m_out.Written()) {
            Report(ERR_OVERLAP, true);
            m_out.TerminateHere(); /* the abort hook let us go on: the argument ends here */
        }
    }
    if constexpr (sizeof(C) == 1) {
        if (!wide) {
            const char *t = (const char *)arg;
            body.Set((const C *)t, (int64_t)(prec >= 0 ? unitLenMax(t, (size_t)prec) : unitLen(t)));
            return;
        }
        /* Wide text to multibyte. */
        const char16_t *w = (const char16_t *)arg;
        char *dst = (char *)m_work;
        int cap = kWork;
        if (prec >= 0 && prec < kWork) {
            cap = prec + 1;
        } else if (prec >= kWork) {
            dst = (char *)qmoFmtAlloc((size_t)prec + 1);
            if (!dst) {
                body.Set(m_work, 0);
                return;
            }
            body.block = dst;
            cap = prec + 1;
        }
        int out = 0;
        QmoErrorT st = qmoFmtWideToMb(dst, cap, &out, w, -1);
        if (st == E_BUFFER_OVERFLOW && prec < 0) {
            char *big = nullptr;
            if (qmoFmtWideToMbAlloc(&big, &out, w) == E_NO_MEMORY || !big) {
                if (big)
                    qmoFmtFree(big);
                body.Set(m_work, 0);
                return;
            }
            body.block = big;
            dst = big;
        }
        body.Set((const C *)dst, out);
    } else {
        if (wide) {
            const char16_t *t = (const char16_t *)arg;
            body.Set((const C *)t, (int64_t)(prec >= 0 ? unitLenMax(t, (size_t)prec) : unitLen(t)));
            return;
        }
        /* Multibyte text to wide: measure, then convert. */
        const char *t = (const char *)arg;
        int64_t units = 0;
        size_t bytes = 0;
        if (prec < 0) {
            long u = qmoFmtMbsUnits(t);
            if (u < 0) {
                body.Set(m_work, 0);
                return;
            }
            units = u;
            bytes = strlen(t);
        } else {
            while (units < prec && t[bytes]) {
                int len = qmoFmtMbCharLen(t + bytes, 4);
                if (len <= 0) {
                    body.Set(m_work, 0);
                    return;
                }
                int u = len == 4 ? 2 : 1; /* four-byte characters take a surrogate pair */
                if (units + u > prec)
                    break;
                units += u;
                bytes += (size_t)len;
            }
        }
        char16_t *dst = (char16_t *)m_work;
        if (units > kWork) {
            dst = (char16_t *)qmoFmtAlloc((size_t)(units + 1) * sizeof(char16_t));
            if (!dst) {
                body.Set(m_work, 0);
                return;
            }
            body.block = dst;
        }
        qmoFmtMbsToWcs(dst, t, bytes);
        body.Set((const C *)dst, units);
    }
}

template <class C, class Sink> void Engine<C, Sink>::Convert(FmtSpec<C> &s, const FmtArg *a, Body<C> &body, int *sign)
{
    switch (classOf(s.flags)) {
    case CLS_INT: {
        const uint32_t f = s.flags;
        const bool isSigned = f & FMT_SIGNED;
        int64_t raw = a->v.i;
        uint64_t mag;
        if (f & (FMT_LONG | FMT_64))
            mag = (uint64_t)raw;
        else if (f & FMT_SHORT)
            mag = isSigned ? (uint64_t)(int64_t)(int16_t)raw : (uint64_t)(uint16_t)raw;
        else if (f & FMT_CHAR)
            mag = isSigned ? (uint64_t)(int64_t)(int8_t)raw : (uint64_t)(uint8_t)raw;
        else
            mag = isSigned ? (uint64_t)(int64_t)(int32_t)raw : (uint64_t)(uint32_t)raw;
        if (isSigned && (int64_t)mag < 0) {
            *sign = '-';
            mag = 0 - mag;
        }
        if (s.precision >= 0)
            s.flags &= ~FMT_ZERO;
        C *end = m_work + kWork;
        C *p = end;
        if (mag == 0 && s.precision == 0) {
            if (s.radix == 8 && (f & FMT_ALT))
                *--p = '0';
        } else if (s.radix == 10) {
            while (mag >= 100) {
                const char *two = kDigitPairs + 2 * (mag % 100);
                mag /= 100;
                *--p = (C)two[1];
                *--p = (C)two[0];
            }
            if (mag >= 10) {
                const char *two = kDigitPairs + 2 * mag;
                *--p = (C)two[1];
                *--p = (C)two[0];
            } else {
                *--p = (C)('0' + mag);
            }
        } else if (s.radix == 8) {
            do {
                *--p = (C)('0' + (mag & 7));
                mag >>= 3;
            } while (mag);
            if ((f & FMT_ALT) && *p != '0')
                *--p = '0';
        } else {
            const char *digits = s.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            if ((f & FMT_ALT) && mag)
                s.flags |= FMT_PREFIX;
            do {
                *--p = (C)digits[mag & 15];
                mag >>= 4;
            } while (mag);
        }
        body.Set(p, end - p);
        break;
    }
    case CLS_CHAR:
        *sign = 0;
        if constexpr (sizeof(C) == 1) {
            if (s.flags & FMT_LONG) {
                int n = qmoFmtWcToMb((char *)m_work, (char16_t)a->v.i);
                body.Set(m_work, n < 0 ? 0 : n);
            } else {
                m_work[0] = (C)a->v.i;
                body.Set(m_work, 1);
            }
        } else {
            m_work[0] = (s.flags & FMT_LONG) ? (C)a->v.i : (C)qmoFmtBtoWc((unsigned char)a->v.i);
            body.Set(m_work, 1);
        }
        break;
    case CLS_STRING:
        *sign = 0;
        ConvertString(s, a, body);
        break;
    case CLS_FLOAT: {
        double v = a->v.d;
        const int c = s.conversion;
        const bool upper = c == 'E' || c == 'F' || c == 'G';
        if (!std::isfinite(v)) {
            static const C texts[4][3] = {{'i', 'n', 'f'}, {'I', 'N', 'F'}, {'n', 'a', 'n'}, {'N', 'A', 'N'}};
            if (std::isinf(v) && v < 0)
                *sign = '-';
            body.Set(texts[(std::isnan(v) ? 2 : 0) + upper], 3);
            break;
        }
        int prec = s.precision;
        if ((c | 0x20) == 'g') {
            if (prec == 0)
                prec = 1;
            else if (prec < 0)
                prec = 6;
        } else if (prec < 0) {
            prec = 6;
        }
        if (prec <= kSmallPrec) {
            floatBody<C>(v, c, prec, s.flags, sign, m_digits, m_work, body);
        } else {
            C *large = (C *)qmoFmtAlloc(sizeof(C) * (kDigitCap + 320));
            if (!large) {
                body.Set(m_work, 0);
                break;
            }
            floatBodyLarge<C>(v, c, prec, s.flags, sign, m_work, body, large);
            body.block = large; /* pieces may point into it */
        }
        break;
    }
    }
}

/* Prints parsed directives in order while their arguments are there; with
** all, everything parsed. */
template <class C, class Sink> void Engine<C, Sink>::Flush(bool all)
{
    while (m_first < m_pending) {
        FmtSpec<C> &s = m_specs[m_first];
        if (!all && s.highest > m_taken)
            break;
        Print(s);
        m_first++;
    }
    if (m_first == m_pending)
        m_first = m_pending = 0;
}

/* A directive that is only %s, %d or %i while nothing waits to be printed:
** read as Parse reads it and printed at once. False for any other. */
template <class C, class Sink> bool Engine<C, Sink>::PrintPlain(const C *p)
{
    uint32_t type;
    int radix = 0;
    switch (p[1]) {
    case 's': type = withClass(0, CLS_STRING); break;
    case 'd':
    case 'i':
        type = withClass(FMT_SIGNED, CLS_INT);
        radix = 10;
        break;
    default: return false;
    }
    FmtSpec<C> s{p, p + 2, (int)p[1], 0, m_taken, 0, 0, -1, 0, 0, radix, type};
    if (!TakeNext(type))
        return false;
    Print(s);
    return true;
}

/* Steps over literal text: units other than '%' (narrow: whole multibyte
** characters, reporting invalid ones). */
template <class C, class Sink> void Engine<C, Sink>::LiteralScan(const C *&p)
{
    if constexpr (sizeof(C) == 1) {
        for (;;) {
            unsigned char c = (unsigned char)*p;
            if (c == 0 || c == '%')
                return;
            if (c < 0x80) {
                p++;
                continue;
            }
            int len = qmoFmtMbCharLen((const char *)p, 4);
            if (len <= 0) {
                Report(ERR_MBCS);
                len = 1;
            }
            p += len;
        }
    } else {
        while (*p && *p != '%')
            p++;
    }
}

template <class C, class Sink> void Engine<C, Sink>::Run(const C *format)
{
    const C *p = format;
    m_literal = format;
    bool invalid = false;
    for (;;) {
        LiteralScan(p);
        if (!*p)
            break;
        if (!m_specs.Reserve(m_pending + 1)) {
            Report(ERR_SPEC);
            invalid = true;
            break;
        }
        if (m_first == m_pending && PrintPlain(p)) {
            p += 2;
            continue;
        }
        FmtSpec<C> &s = m_specs[m_pending];
        s = FmtSpec<C>{p, nullptr, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0};
        if (p[1] == '%') {
            s.conversion = '%';
            s.flags = withClass(0, CLS_PERCENT);
            s.end = p + 2;
        } else if (!Parse(s, p + 1)) {
            Report(ERR_SPEC);
            invalid = true;
            break;
        }
        p = s.end;
        m_pending++;
        if (m_specs[m_first].highest <= m_taken)
            Flush(false);
    }
    if (invalid) {
        /* Print what the arguments allow; nothing after the last directive printed. */
        Flush(false);
    } else {
        while (m_taken < m_declared)
            if (!TakeNext(0))
                break;
        Flush(true);
        if (p > m_literal)
            m_out.Put(m_literal, (size_t)(p - m_literal));
    }
    m_out.Finish();
}

/* ---- FILE character-stream operations ---- */

qmoStreamOps *recordOf(FILE *f) { return qmoStreamOpsFor(fileno(f)); }

int fileWrite(qmoCharStream *s, const char *data, int count)
{
    if (count <= 0)
        return 0;
    if (count > s->end - s->current) {
        if (s->current > s->start) {
            qmoStreamOps *ops = recordOf(s->file);
            ops->fwrite(s->start, 1, (size_t)(s->current - s->start), s->file, ops);
            s->current = s->start;
        }
        if (count > s->end - s->current) {
            qmoStreamOps *ops = recordOf(s->file);
            size_t n = ops->fwrite(data, 1, (size_t)count, s->file, ops);
            return n == (size_t)-1 ? 0 : (int)n;
        }
    }
    memcpy(s->current, data, (size_t)count);
    s->current += count;
    return count;
}

int fileFinish(qmoCharStream *s)
{
    if (!s->file) {
        fflush(nullptr);
        return 0;
    }
    qmoStreamOps *ops = recordOf(s->file);
    if (s->current > s->start) {
        ops->fwrite(s->start, 1, (size_t)(s->current - s->start), s->file, ops);
        s->current = s->start;
    }
    ops->fflush(s->file, ops);
    return 0;
}

int fileUnget(int c, qmoCharStream *s) { return ungetc(c, s->file); }

int fileRefill(qmoCharStream *s)
{
    char *at = s->current == s->end ? s->start : s->current;
    qmoStreamOps *ops = recordOf(s->file);
    size_t n = ops->fread(at, 1, (size_t)(s->end - at), s->file, ops);
    if (n == 0) {
        /* Nothing buffered: current stays at end. */
        if (feof(s->file) || ferror(s->file))
            return -1;
        return 0;
    }
    s->current = at;
    s->end = s->current + n;
    return (int)n;
}

const qmoCharStreamOps kFileOps = {fileWrite, fileFinish, fileUnget, fileRefill};

std::atomic<int> strictState{0}; /* 0 not read yet, 1 off, 2 on */

int finishCount(int64_t n)
{
    if (n > INT_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return (int)n;
}

} // namespace

const qmoCharStreamOps *qmoCharStreamFileOps() { return &kFileOps; }

bool qmoPrintfStrict()
{
    int st = strictState.load(std::memory_order_relaxed);
    if (!st) {
        st = getenv("QMO_USE_STRICT_PRINTF") ? 2 : 1;
        strictState.store(st, std::memory_order_relaxed);
    }
    return st == 2;
}

void qmoPrintfReportError(const char *message, bool forced)
{
    if (forced || qmoPrintfStrict())
        qmoAbort(message, "qmoprintf", 1818);
}

void qmoPrintfNativePath(char out[512], const char *path)
{
    size_t n = 0;
    if (path) {
        while (*path) {
            int len = (unsigned char)*path < 0x80 ? 1 : qmoFmtMbCharLen(path, 4);
            if (len <= 0)
                len = 1;
            if (n + (size_t)len > 511)
                break;
            if (len == 1) {
                char c = *path;
                out[n++] = (c == '\\' || c == '|') ? '/' : c;
            } else {
                memcpy(out + n, path, (size_t)len);
                n += (size_t)len;
            }
            path += len;
        }
    }
    out[n] = 0;
}

int qmoFmtReadModifier(const char *p, uint32_t *size, uint32_t *allowed) { return readModifier(p, size, allowed); }

template <class C> static int boundedRun(C *buffer, size_t size, const C *format, va_list *ap, const EngineNames &names)
{
    BoundedSink<C> sink(buffer, size);
    Engine<C, BoundedSink<C>> engine(sink, names, ap);
    engine.Run(format);
    return finishCount(sink.m_count);
}

/* The same over a caller's list, which is left as it was. */
template <class C>
static int boundedRunCopy(C *buffer, size_t size, const C *format, va_list args, const EngineNames &names)
{
    va_list ap;
    va_copy(ap, args);
    int n = boundedRun(buffer, size, format, &ap, names);
    va_end(ap);
    return n;
}

int qmoFmtBoundedWide(char16_t *buffer, size_t size, const char16_t *format, va_list args)
{
    return boundedRunCopy(buffer, size, format, args, kWideBounded);
}

VYR_BEGIN_C

int qmo_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
try {
    return boundedRunCopy(buffer, size, format, args, kNarrowBounded);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_snprintf(char *buffer, size_t size, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int n = boundedRun(buffer, size, format, &ap, kNarrowBounded);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vsprintf(char *buffer, const char *format, va_list args)
try {
    return qmo_vsnprintf(buffer, (size_t)-1, format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_sprintf(char *buffer, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int n = boundedRun(buffer, (size_t)-1, format, &ap, kNarrowBounded);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_printf_stream_low(qmoCharStream *stream, const qmoCharStreamOps *ops, const char *format, va_list args)
try {
    va_list ap;
    va_copy(ap, args);
    StreamSink sink(stream, ops);
    {
        Engine<char, StreamSink> engine(sink, kNarrowStream, &ap);
        engine.Run(format);
    }
    va_end(ap);
    return finishCount(sink.m_count);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vfprintf(FILE *file, const char *format, va_list args)
try {
    if (!file) {
        errno = EINVAL;
        return -1;
    }
    qmoCharStream stream = {file, nullptr, nullptr, nullptr};
    return qmo_printf_stream_low(&stream, &kFileOps, format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fprintf(FILE *file, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int n = qmo_vfprintf(file, format, ap);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vprintf(const char *format, va_list args)
try {
    return qmo_vfprintf(qmo_get_stdout(), format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_printf(const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int n = qmo_vprintf(format, ap);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vscprintf(const char *, va_list)
try {
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_scprintf(const char *, ...)
try {
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vscwprintf(const char16_t *, va_list)
try {
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_scwprintf(const char16_t *, ...)
try {
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

VYR_END_C
