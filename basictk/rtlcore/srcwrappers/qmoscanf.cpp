/*
** The scanf engine. See qmoscanf.h.
**
** Input is read one byte at a time: peek at the byte at current, take it by
** stepping over it; at end the stream is refilled, and a refill that brings
** nothing ends the input for the rest of the call. A field that must give
** bytes back steps current back over them; when current is at end the
** stream's unget takes them (a string source loses them there, as it has
** nothing to unget into); when a FILE's one-byte buffer still holds a byte
** that was not taken, they wait in a small stack in front of it and go back
** to the FILE, in order, at the end of the call.
**
** Each conversion reports assigned (1), not assigned (0), input failure (-1)
** or matching failure (-2); a negative report ends the scan.
*/
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/srcwrappers/qmofmtmb.h"
#include "basictk/rtlcore/srcwrappers/qmowprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

// These bits share one flags word with the SC_ bits below, so no two values may overlap. The SZ_
// bits must also agree with what qmoFmtReadModifier stores, because the engine ORs its size
// straight into ScanSpec::flags. For floats SZ_LONG selects a double and SZ_64 a long double.
enum : uint32_t {
    SZ_CHAR = 0x1,
    SZ_SHORT = 0x2,
    SZ_LONG = 0x4, /* 64 bits on this platform; wide for strings and characters */
    SZ_64 = 0x8,
    SC_SUPPRESS = 0x200,
    SC_AMP = 0x20000,
    SC_HEXPREFIX = 0x800,
    SC_NOSKIP = 0x40000,
};
// The kind picks the scanner once the specification is parsed. K_INT and K_POINTER both end in
// scanInteger, where K_POINTER forces a 64-bit store whatever the modifiers say. %n and %% carry
// kind 0 and are handled before the kind is looked at.
enum : uint32_t {
    K_STRING = 0x01,
    K_CHAR = 0x02,
    K_INT = 0x04,
    K_FLOAT = 0x08,
    K_POINTER = 0x20,
    K_SCANSET = 0x80,
};

enum { ASSIGNED = 1, NOT_ASSIGNED = 0, INPUT_FAILURE = -1, MATCH_FAILURE = -2 };

// The highest argument number a format may use. ArgTable grows by doubling from kInlineArgs, and
// 64 doubled five times is exactly 2048, so its capacity never passes this limit.
constexpr int kMaxArgs = 2048;
constexpr int kInlineArgs = 64;
// The most characters of a number that are collected. When the limit is reached the field ends
// there, and the remaining digits stay in the input for the next directive.
constexpr int kIntField = 31;
constexpr int kFloatField = 127;

/* The C locale's white space; the engine never depends on the host's locale. */
inline bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Guards the call of qmoFmtReadModifier. A modifier letter missing from this list would be taken
// as the conversion character itself and, in the engine's default case, read as a decimal integer.
inline bool isModifier(int c)
{
    switch (c) {
    case 'I':
    case 'L':
    case 'N':
    case 'P':
    case 'U':
    case 'h':
    case 'j':
    case 'l':
    case 't':
    case 'w':
    case 'z': return true;
    }
    return false;
}

// One parsed conversion. It is filled by scanEngine and read-only for the scanners. destination
// stays null when assignment is suppressed, so a scanner must test SC_SUPPRESS before it writes.
struct ScanSpec {
    int conversion;
    int width; /* 0: none */
    // The n of '%n$', or -1 when the specification has none. The engine uses it only when it is
    // above 0.
    int position;
    // 0 only for %i, where scanInteger picks the radix from the text: 10 reads as ten, 010 as
    // eight and 0x10 as sixteen.
    int radix;
    uint32_t flags;
    uint32_t kind;
    void *destination;
};

/* The input side of one call. */
class Input {
public:
    // Borrows the stream and its operations; both must outlive this object. The owner must call
    // Close when the scan ends, because the destructor does not hand back the bytes in m_back.
    Input(qmoCharStream *s, const qmoCharStreamOps *ops) : m_s(s), m_ops(ops) {}

    // Returns the next byte as 0 to 255, or -1 at the end. The unsigned casts matter: a plain char
    // 0xFF would look like the end, and scanSet uses the result as an array index. Repeated calls
    // return the same byte until Take.
    int Peek()
    {
        // Returned bytes come before whatever the stream window holds, so they are served first,
        // the last one pushed at the front.
        if (m_nback)
            return m_back[m_nback - 1];
        if (m_s->current < m_s->end)
            return (unsigned char)*m_s->current;
        // The end is sticky: once a refill fails, later calls do not ask the source again, so a
        // terminal is not read a second time within one call. The last test covers a refill that
        // reports bytes but leaves the window empty.
        if (m_ended || !m_ops->refill || m_ops->refill(m_s) <= 0 || m_s->current >= m_s->end) {
            m_ended = true;
            return -1;
        }
        return (unsigned char)*m_s->current;
    }
    /* Takes the byte Peek returned. */
    void Take()
    {
        // Must mirror the choice Peek made, stack before window. Calling this without a successful
        // Peek would step current past end.
        if (m_nback)
            m_nback--;
        else
            m_s->current++;
        m_consumed++;
    }
    /* Gives back the byte taken last (fields call it in reverse order). */
    void GiveBack(int c)
    {
        // Two cases need the stack: it already holds bytes, which the new one must precede, or the
        // window still has an untaken byte at its very start, so there is no room to step back.
        if (m_nback || (m_s->current == m_s->start && m_s->current < m_s->end)) {
            // No scanner gives back more than the four bytes of one wide white-space character, so
            // eight places are enough. A new scanner that returns more would lose the excess.
            if (m_nback < (int)sizeof m_back) {
                m_back[m_nback++] = (unsigned char)c;
                m_consumed--;
            }
        } else if (m_s->current == m_s->end) {
            // The byte counts as returned only if unget took it. On success the end mark is
            // cleared as well, since the source has something to deliver again.
            if (m_ops->unget && m_ops->unget(c, m_s) >= 0) {
                m_ended = false;
                m_consumed--;
            }
        } else {
            m_s->current--;
            m_consumed--;
        }
    }
    /* The stack goes back to the source, after the byte held in front of it. */
    void Close()
    {
        if (!m_nback)
            return;
        // Bytes must go back in the reverse of reading order. With "1e+x" the window holds x and
        // the stack holds '+', then 'e': ungetting x, '+', 'e' makes the source deliver "e+x"
        // again. Setting current to end keeps scanFile from returning x a second time.
        if (m_s->current < m_s->end && m_ops->unget) {
            m_ops->unget((unsigned char)*m_s->current, m_s);
            m_s->current = m_s->end;
        }
        for (int i = 0; i < m_nback; i++)
            if (m_ops->unget)
                m_ops->unget(m_back[i], m_s);
        m_nback = 0;
    }
    int64_t Consumed() const { return m_consumed; }

private:
    qmoCharStream *m_s;
    const qmoCharStreamOps *m_ops;
    unsigned char m_back[8];
    int m_nback = 0;
    bool m_ended = false;
    int64_t m_consumed = 0;
};

/* The pointer arguments taken so far, in order. */
class ArgTable {
public:
    // Works on a copy of the list, so the caller's va_list is not advanced and the caller still
    // ends its own. The destructor ends the copy.
    explicit ArgTable(va_list args) : m_data(m_inline), m_cap(kInlineArgs) { va_copy(m_ap, args); }
    ~ArgTable()
    {
        va_end(m_ap);
        if (m_data != m_inline)
            qmoFmtFree(m_data);
    }
    // A copy would end the same list and free the same heap block twice.
    ArgTable(const ArgTable &) = delete;
    ArgTable &operator=(const ArgTable &) = delete;
    /* The n-th pointer argument (1-based); false beyond the limit. */
    bool Get(int n, void **out)
    {
        // Arguments can only be read from a va_list in order, so a request for number n first
        // pulls in everything up to n. That works without knowing the types in between because
        // scanf arguments are all pointers.
        if (n < 1 || n > kMaxArgs)
            return false;
        if (n > m_cap) {
            int cap = m_cap;
            // Doubles until n fits: a first request for argument 100 takes the capacity from 64 to
            // 128. The old block is released only after its pointers are copied, and on a failed
            // allocation the table stays as it was.
            while (cap < n)
                cap *= 2;
            void **block = (void **)qmoFmtAlloc(sizeof(void *) * (size_t)cap);
            if (!block)
                return false;
            memcpy(block, m_data, sizeof(void *) * (size_t)m_have);
            if (m_data != m_inline)
                qmoFmtFree(m_data);
            m_data = block;
            m_cap = cap;
        }
        while (m_have < n)
            m_data[m_have++] = va_arg(m_ap, void *);
        *out = m_data[n - 1];
        return true;
    }

private:
    va_list m_ap;
    void *m_inline[kInlineArgs];
    void **m_data;
    int m_cap;
    int m_have = 0;
};

/* Windows' 32-bit strtol: clamps to the 32-bit range. */
int32_t strtol32(const char *text, int radix)
{
    // strtoll already clamps to 64 bits, so longer text still lands on the right side of the two
    // tests: 3000000000 gives 2147483647.
    long long v = strtoll(text, nullptr, radix);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (int32_t)v;
}

/* Windows' 32-bit strtoul: a magnitude beyond 32 bits gives all bits set,
** a minus sign negates modulo 2^32. */
uint32_t strtoul32(const char *text, int radix)
{
    const char *p = text;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    // The sign is stripped by hand, and strtoull would accept another one, so a second sign has to
    // be refused here.
    if (*p == '+' || *p == '-')
        return 0; /* a second sign: no number */
    errno = 0;
    unsigned long long mag = strtoull(p, nullptr, radix);
    // The overflow test comes before the sign is applied: both 5000000000 and -5000000000 give
    // 0xFFFFFFFF, while -1 has magnitude 1 and becomes 0xFFFFFFFF by the negation below. errno is
    // cleared first because strtoull sets it only on error.
    if (errno == ERANGE || mag > UINT32_MAX)
        return UINT32_MAX;
    uint32_t v = (uint32_t)mag;
    return neg ? 0u - v : v;
}

// Collects the number as text in buf, then converts it with the strto functions. used counts input
// bytes against the width, n counts the characters kept; they differ because repeated leading
// zeros are taken but not stored, so long zero padding does not use up the 31 places.
int scanInteger(Input &in, const ScanSpec &s)
{
    char buf[kIntField + 1];
    int n = 0, used = 0;
    const int limit = s.width > 0 ? s.width : INT_MAX;
    int radix = s.radix;
    bool prefixOk = s.flags & SC_HEXPREFIX;
    // zeroStage lasts until the first digit that is not a leading zero. zeroCollected says one
    // zero of the current run is already in buf. digit says the text so far is a complete number.
    bool zeroStage = true, zeroCollected = false, digit = false;
    while (used < limit && n < kIntField) {
        int c = in.Peek();
        if (c < 0)
            break;
        if ((c == '+' || c == '-') && used == 0) {
            buf[n++] = (char)c;
        } else if (c == '0' && zeroStage) {
            if (!zeroCollected) {
                buf[n++] = '0';
                zeroCollected = true;
                // For %i a leading zero means octal unless an x follows, so the prefix is allowed
                // from here: "017" gives 15, "0x1F" goes on to radix 16 and gives 31.
                if (radix == 0) {
                    radix = 8;
                    prefixOk = true;
                }
            } else {
                prefixOk = false; /* further zeros are consumed, not collected */
            }
            // A lone zero is already a valid number, so "0" followed by a space is assigned.
            digit = true;
        } else if ((c == 'x' || c == 'X') && prefixOk && n == 1) {
            buf[n++] = (char)c;
            radix = 16;
            prefixOk = false;
            // After the x at least one more digit is needed, so the zero before it no longer
            // counts. Clearing zeroCollected lets one zero after the prefix be stored: "0x00F" is
            // kept as "0x0F".
            digit = false;
            zeroCollected = false;
        } else if ((c >= '1' && c <= '7') || (c == '0' && !zeroStage) || ((c == '8' || c == '9') && radix != 8) ||
                   (radix == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) {
            // For %i, a first digit other than zero settles on decimal. It must happen before the
            // next round, where 8 and 9 are tested against the radix.
            if (radix == 0)
                radix = 10;
            buf[n++] = (char)c;
            digit = true;
            zeroStage = false;
            prefixOk = false;
        } else {
            break;
        }
        in.Take();
        used++;
    }
    if (!digit) {
        // Only the last character goes back. For "0xg" the x returns to the input and the zero
        // stays consumed.
        if (n > 0)
            in.GiveBack((unsigned char)buf[n - 1]);
        return MATCH_FAILURE;
    }
    if (s.flags & SC_SUPPRESS)
        return NOT_ASSIGNED;
    buf[n] = 0;
    if (radix == 0)
        radix = 10;
    const int cv = s.conversion;
    const bool isUnsigned = cv == 'u' || cv == 'o' || cv == 'O' || cv == 'x' || cv == 'X' || cv == 'p';
    // 64-bit store. Out-of-range text takes the limits of strtoull and strtoll, while the 32-bit
    // path below clamps to 32 bits.
    if ((s.flags & (SZ_LONG | SZ_64)) || s.kind == K_POINTER) {
        if (isUnsigned)
            *(unsigned long long *)s.destination = strtoull(buf, nullptr, radix);
        else
            *(long long *)s.destination = strtoll(buf, nullptr, radix);
        return ASSIGNED;
    }
    uint32_t v = isUnsigned ? strtoul32(buf, radix) : (uint32_t)strtol32(buf, radix);
    // The value is clamped to 32 bits first and then cut to the target's width: with SZ_CHAR, 300
    // (0x12C) is stored as 0x2C, which is 44.
    if (s.flags & SZ_CHAR)
        *(unsigned char *)s.destination = (unsigned char)v;
    else if (s.flags & SZ_SHORT)
        *(unsigned short *)s.destination = (unsigned short)v;
    else
        *(uint32_t *)s.destination = v;
    return ASSIGNED;
}

// Writes through the type the modifiers chose, so the flags must match what the caller passed.
// With infinity set, text is not read at all.
void storeFloat(const ScanSpec &s, const char *text, bool infinity)
{
    if (s.flags & SZ_64) {
        *(long double *)s.destination = infinity ? HUGE_VALL : strtold(text, nullptr);
        return;
    }
    double v = infinity ? HUGE_VAL : strtod(text, nullptr);
    if (s.flags & SZ_LONG)
        *(double *)s.destination = v;
    else
        *(float *)s.destination = std::isnan(v) ? HUGE_VALF : (float)v;
}

// Gathers mantissa and exponent separately, normalises them into one decimal text and leaves the
// conversion to strtod or strtold. Both buffers have two places beyond the field limit, for an
// added '0' and the NUL.
int scanFloat(Input &in, const ScanSpec &s)
{
    const int limit = s.width > 0 ? s.width : INT_MAX;
    int used = 0;
    /* "nan" (no sign before it) reads as +infinity. */
    int c = in.Peek();
    if (c == 'n' || c == 'N') {
        static const char word[] = "nan";
        char got[3];
        int k = 0;
        while (k < 3 && used < limit) {
            c = in.Peek();
            // Setting bit 0x20 folds ASCII capitals to lower case, so any mix such as "NaN"
            // matches.
            if (c < 0 || (c | 0x20) != word[k])
                break;
            got[k++] = (char)c;
            in.Take();
            used++;
        }
        // A partial word, or a width below 3, is no match: the letters go back last first, so the
        // input reads as before.
        if (k < 3) {
            while (k)
                in.GiveBack((unsigned char)got[--k]);
            return MATCH_FAILURE;
        }
        if (s.flags & SC_SUPPRESS)
            return NOT_ASSIGNED;
        storeFloat(s, "", true);
        return ASSIGNED;
    }

    char mant[kFloatField + 2];
    char exp[kFloatField + 2];
    int mn = 0, en = 0, collected = 0;
    // mantDigit means some digit was seen, even an uncollected zero; nonzero means collecting of
    // digits has begun. Only the first decides whether there is a number at all.
    bool mantDigit = false, nonzero = false, point = false;
    bool inExp = false, expDigit = false, expNonzero = false;
    char expMark = 0, expSign = 0;
    int64_t skippedAfterPoint = 0;
    while (used < limit && collected < kFloatField) {
        c = in.Peek();
        if (c < 0)
            break;
        if (!inExp) {
            if ((c == '+' || c == '-') && used == 0) {
                mant[mn++] = (char)c;
                collected++;
            } else if (c == '0' && !nonzero) {
                mantDigit = true; /* leading zero: consumed, not collected */
                // Such a zero shifts the value although it is not stored, so it is counted and
                // later subtracted from the exponent.
                if (point)
                    skippedAfterPoint++;
            } else if (c >= '0' && c <= '9') {
                mant[mn++] = (char)c;
                collected++;
                mantDigit = nonzero = true;
            } else if (c == '.' && !point) {
                mant[mn++] = '.';
                collected++;
                // An exponent mark is accepted only after a mantissa digit, so ".e5" stops at the
                // e and fails as a whole.
                point = true;
            } else if ((c == 'e' || c == 'E') && mantDigit) {
                expMark = (char)c;
                collected++;
                inExp = true;
            } else {
                break;
            }
        } else {
            if ((c == '+' || c == '-') && !expSign && !expDigit) {
                expSign = (char)c;
                collected++;
            } else if (c == '0' && !expNonzero) {
                // Leading exponent zeros are not stored, so "1e007" leaves "7" in exp. "1e0"
                // leaves it empty, which strtol below reads as 0.
                expDigit = true;
            } else if (c >= '0' && c <= '9') {
                exp[en++] = (char)c;
                collected++;
                expDigit = expNonzero = true;
            } else {
                break;
            }
        }
        in.Take();
        used++;
    }
    if (!mantDigit) {
        /* Only a sign and a point were taken: all of it goes back. */
        while (mn)
            in.GiveBack((unsigned char)mant[--mn]);
        return MATCH_FAILURE;
    }
    // An exponent without digits is not part of the number: for "1e+x" the '+' and then the 'e' go
    // back, and the value is 1.
    if (inExp && !expDigit) {
        if (expSign)
            in.GiveBack((unsigned char)expSign);
        in.GiveBack((unsigned char)expMark);
        inExp = false;
    }
    if (s.flags & SC_SUPPRESS)
        return NOT_ASSIGNED;

    // All digits were zeros and none was stored, so mant may be empty or hold just a sign or
    // point. The added zero gives strtod a digit to read.
    if (!nonzero)
        mant[mn++] = '0';
    mant[mn] = 0;
    long e = 0;
    if (inExp) {
        exp[en] = 0;
        // More than six significant digits are far outside the range of every target type, so a
        // fixed large value stands in for them and strtol cannot overflow.
        e = en > 6 ? 9999999 : strtol(exp, nullptr, 10);
        if (expSign == '-')
            e = -e;
    }
    /* Zeros skipped after the point move into the exponent; the mantissa
    ** then holds only digits after the point, and its tail beyond 105
    ** characters is dropped to make room. */
    char text[kFloatField + 40];
    int at = mn;
    // For "-0.0025" mant is "-.25" and two zeros were skipped, so e becomes -2 and the text
    // "-.25e-2". Zeros are counted only before the first stored digit, so here the mantissa has no
    // integer digits and cutting its tail loses precision, not magnitude.
    if (skippedAfterPoint) {
        e -= (long)(skippedAfterPoint > 9999999 ? 9999999 : skippedAfterPoint);
        if (at > 105)
            at = 105;
    }
    memcpy(text, mant, (size_t)at);
    /* "e%ld" */
    char *x = text + at;
    *x++ = 'e';
    if (e < 0) {
        *x++ = '-';
        e = -e;
    }
    char digits[24];
    int nd = 0;
    // Writes the digits lowest first and then copies them in reverse. The do loop makes e = 0
    // produce one digit, so the text always has a complete exponent.
    do {
        digits[nd++] = (char)('0' + e % 10);
        e /= 10;
    } while (e);
    while (nd)
        *x++ = digits[--nd];
    *x = 0;
    storeFloat(s, text, false);
    return ASSIGNED;
}

// The engine has already skipped white space. The destination needs room for the terminator on top
// of the width. With SZ_LONG the input bytes are decoded into 16-bit units, and the width then
// counts characters, so a surrogate pair uses one of the width but two units of the buffer.
int scanString(Input &in, const ScanSpec &s)
{
    const int limit = s.width > 0 ? s.width : INT_MAX;
    const bool store = !(s.flags & SC_SUPPRESS);
    int used = 0;
    if (!(s.flags & SZ_LONG)) {
        char *d = (char *)s.destination;
        int c;
        while (used < limit && (c = in.Peek()) >= 0 && !isSpace(c)) {
            if (store)
                *d++ = (char)c;
            in.Take();
            used++;
        }
        if (!store)
            return NOT_ASSIGNED;
        *d = 0;
        return ASSIGNED;
    }
    char16_t *d = (char16_t *)s.destination;
    while (used < limit) {
        int c = in.Peek();
        if (c < 0 || isSpace(c))
            break;
        char bytes[4];
        char16_t units[2];
        int nb = 0, nu = 0, r;
        // Feeds the decoder one more byte at a time; -2 means the character is still incomplete.
        // Reading ahead is avoided because every extra byte might have to be given back. Input
        // that ends inside a character is an input failure.
        for (;;) {
            bytes[nb++] = (char)in.Peek();
            in.Take();
            r = qmoFmtMbDecode(bytes, (size_t)nb, units, &nu);
            if (r != -2 || nb == 4)
                break;
            if (in.Peek() < 0)
                return INPUT_FAILURE;
        }
        if (r < 0)
            return INPUT_FAILURE;
        // Joins a surrogate pair for the white-space test: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        char32_t cp = nu == 2 ? 0x10000 + ((char32_t)(units[0] - 0xD800) << 10) + (units[1] - 0xDC00) : units[0];
        // isSpace above sees only single-byte white space. A multibyte one is known only after
        // decoding, so its bytes go back, last first, and it ends the field unconsumed.
        if (qmoFmtIswSpace(cp)) {
            while (nb)
                in.GiveBack((unsigned char)bytes[--nb]);
            break;
        }
        if (store)
            for (int i = 0; i < nu; i++)
                *d++ = units[i];
        used++;
    }
    if (!store)
        return NOT_ASSIGNED;
    *d = 0;
    return ASSIGNED;
}

// Reads exactly width characters, white space included, and adds no terminator. If the input ends
// after the first one, the shorter field still counts as assigned; only an end before it is a
// failure. With SZ_LONG the width counts decoded characters, as in scanString.
int scanChars(Input &in, const ScanSpec &s)
{
    const int width = s.width > 0 ? s.width : 1;
    const bool store = !(s.flags & SC_SUPPRESS);
    if (in.Peek() < 0)
        return INPUT_FAILURE;
    if (!(s.flags & SZ_LONG)) {
        char *d = (char *)s.destination;
        int c;
        for (int i = 0; i < width && (c = in.Peek()) >= 0; i++) {
            if (store)
                d[i] = (char)c;
            in.Take();
        }
        return store ? ASSIGNED : NOT_ASSIGNED;
    }
    char16_t *d = (char16_t *)s.destination;
    for (int i = 0; i < width && in.Peek() >= 0; i++) {
        char bytes[4];
        char16_t units[2];
        int nb = 0, nu = 0, r;
        for (;;) {
            bytes[nb++] = (char)in.Peek();
            in.Take();
            r = qmoFmtMbDecode(bytes, (size_t)nb, units, &nu);
            if (r != -2 || nb == 4)
                break;
            if (in.Peek() < 0)
                return INPUT_FAILURE;
        }
        if (r < 0)
            return INPUT_FAILURE;
        if (store)
            for (int k = 0; k < nu; k++)
                *d++ = units[k];
    }
    return store ? ASSIGNED : NOT_ASSIGNED;
}

/* Reads the set after '[' at p; returns the first character after it. */
const unsigned char *readScanSet(const unsigned char *p, bool set[256])
{
    // A leading '^' is only noted here and applied after the whole set is read, so the ranges are
    // built the same way in both cases.
    bool invert = false;
    memset(set, 0, 256);
    if (*p == '^') {
        invert = true;
        p++;
    }
    int prev = -1;
    if (*p) {
        set[*p] = true; /* the first character belongs to the set, even ']' */
        prev = *p++;
    }
    while (*p && *p != ']') {
        // A '-' forms a range only between two characters in ascending order. In "a-z" it spans 26
        // letters; in "z-a", or just before ']', it is an ordinary member. Since prev becomes the
        // range's end, "a-c-e" continues from c to e.
        if (*p == '-' && p[1] && p[1] != ']' && prev >= 0 && p[1] >= prev) {
            for (int c = prev; c <= p[1]; c++)
                set[c] = true;
            prev = p[1];
            p += 2;
        } else {
            set[*p] = true;
            prev = *p++;
        }
    }
    // A set that the format's end cuts short is accepted as it stands, and p stays on the NUL so
    // the engine's loop stops there.
    if (*p == ']')
        p++;
    if (invert)
        for (int c = 0; c < 256; c++)
            set[c] = !set[c];
    return p;
}

// Unlike %s, an empty field is a matching failure, and nothing is written to the destination in
// that case, not even a NUL. The engine skips no white space before it, so a leading blank must be
// in the set to match.
int scanSet(Input &in, const ScanSpec &s, const bool set[256])
{
    const int limit = s.width > 0 ? s.width : INT_MAX;
    const bool store = !(s.flags & SC_SUPPRESS);
    char *d = (char *)s.destination;
    int used = 0, c;
    while (used < limit && (c = in.Peek()) >= 0 && set[c]) {
        if (store)
            *d++ = (char)c;
        in.Take();
        used++;
    }
    if (!used)
        return MATCH_FAILURE;
    if (!store)
        return NOT_ASSIGNED;
    *d = 0;
    return ASSIGNED;
}

/* Matches literal bytes; no white-space skip. */
int matchBytes(Input &in, const unsigned char *p, int n)
{
    // Bytes matched before a mismatch stay consumed; only the differing byte is left for the
    // caller. Success is reported as NOT_ASSIGNED so that it does not raise the count.
    for (int i = 0; i < n; i++) {
        int c = in.Peek();
        if (c < 0)
            return INPUT_FAILURE;
        if (c != p[i])
            return MATCH_FAILURE;
        in.Take();
    }
    return NOT_ASSIGNED;
}

// Walks the format once. White space matches any run of it, including none, other text must match
// byte for byte, and a '%' is parsed into a ScanSpec, given its destination and passed to the
// scanner for its kind. Every way out of the loop passes through Close, so returned bytes reach
// the source also after a failure.
int scanEngine(qmoCharStream *stream, const qmoCharStreamOps *ops, const char *format, va_list args,
               size_t *consumedOut)
{
    Input in(stream, ops);
    ArgTable table(args);
    const unsigned char *f = (const unsigned char *)format;
    // assigned is the result. counted is the number of unsuppressed conversions met, %n included,
    // and numbers the arguments of those without a position.
    int assigned = 0, counted = 0;
    bool inputFailure = false, formatCut = false;
    bool set[256];

    while (*f) {
        if (*f >= 0x80) {
            // A multibyte character of the format is compared as one unit. If its length cannot be
            // told, the scan ends with the count so far.
            int len = qmoFmtMbCharLen((const char *)f, 4);
            if (len <= 0)
                break;
            int r = matchBytes(in, f, len);
            if (r < 0) {
                inputFailure = r == INPUT_FAILURE;
                break;
            }
            f += len;
            continue;
        }
        if (isSpace(*f)) {
            int c;
            while ((c = in.Peek()) >= 0 && isSpace(c))
                in.Take();
            f++;
            continue;
        }
        if (*f != '%') {
            int r = matchBytes(in, f, 1);
            if (r < 0) {
                inputFailure = r == INPUT_FAILURE;
                break;
            }
            f++;
            continue;
        }

        /* A specification. */
        const unsigned char *specText = f + 1;
        const unsigned char *p = specText;
        ScanSpec s = {0, 0, -1, 10, 0, K_INT, nullptr};
        bool badPosition = false;
        if (*p >= '0' && *p <= '9') {
            const unsigned char *q = p;
            uint32_t n = 0;
            while (*q >= '0' && *q <= '9')
                n = n * 10 + (uint32_t)(*q++ - '0');
            // Digits may be a position or a width, and only the '$' tells. Without it p has not
            // moved, and the same digits are read again as the width below.
            if (*q == '$') {
                int16_t pos = (int16_t)(uint16_t)n;
                if (pos < 1 || pos > kMaxArgs || n > 0xFFFF)
                    badPosition = true;
                s.position = pos;
                p = q + 1;
            }
        }
        if (*p == '*') {
            s.flags |= SC_SUPPRESS;
            p++;
        }
        if (*p == '&') {
            s.flags |= SC_AMP;
            p++;
        }
        if (*p >= '0' && *p <= '9') {
            uint64_t w = 0;
            while (*p >= '0' && *p <= '9') {
                // Stops accumulating once the value reaches INT_MAX, so a long run of digits
                // cannot wrap the 64-bit sum; the result is then clamped. A width of 0 means none,
                // so %0d reads like %d.
                if (w < INT_MAX)
                    w = w * 10 + (uint64_t)(*p - '0');
                p++;
            }
            s.width = w > INT_MAX ? INT_MAX : (int)w;
        }
        if (isModifier(*p)) {
            uint32_t size, allowed;
            p += qmoFmtReadModifier((const char *)p, &size, &allowed);
            s.flags |= size;
        }
        // The format ended inside a specification. This makes the whole call return -1, even when
        // earlier conversions were assigned.
        if (!*p) {
            formatCut = true;
            break;
        }
        s.conversion = *p++;
        switch (s.conversion) {
        case 'd': break;
        case 'D': s.flags |= SZ_LONG; break;
        case 'i': s.radix = 0; break;
        case 'u': break;
        case 'O': s.flags |= SZ_LONG; [[fallthrough]];
        case 'o': s.radix = 8; break;
        case 'x':
        case 'X':
            s.radix = 16;
            s.flags |= SC_HEXPREFIX;
            break;
        case 'p':
            s.radix = 16;
            s.flags |= SC_HEXPREFIX;
            s.kind = K_POINTER;
            break;
        case 'e':
        case 'f':
        case 'g':
        case 'E':
        case 'F':
        case 'G': s.kind = K_FLOAT; break;
        case 'S': s.flags |= SZ_LONG; [[fallthrough]];
        case 's': s.kind = K_STRING; break;
        case 'C': s.flags |= SZ_LONG; [[fallthrough]];
        case 'c':
            s.kind = K_CHAR;
            s.flags |= SC_NOSKIP;
            break;
        case '[':
            s.kind = K_SCANSET;
            s.flags |= SC_NOSKIP;
            p = readScanSet(p, set);
            break;
        case 'n':
        case '%': s.kind = 0; break;
        // An unknown letter reads a decimal integer, 64 bits wide if it is a capital, so the
        // caller's argument must fit that.
        default:
            if (s.conversion >= 'A' && s.conversion <= 'Z')
                s.flags |= SZ_LONG; /* as %D */
            s.conversion = 'd';
            break;
        }
        f = p;

        if (s.conversion != '%' && !(s.flags & SC_SUPPRESS)) {
            counted++;
            // A conversion without a position takes the argument at its own ordinal, not the one
            // after the last position: in "%2$d %d" both store through argument 2.
            int index = s.position > 0 ? s.position : counted;
            if (badPosition || counted > kMaxArgs || !table.Get(index, &s.destination))
                break; /* matching failure */
        } else if (badPosition) {
            break;
        }

        int r;
        // Handled before the end-of-input test, so %n works after the last byte was read. It takes
        // an argument but does not raise the assigned count, and bytes that were given back are
        // not in the number it stores.
        if (s.conversion == 'n') {
            if (!(s.flags & SC_SUPPRESS)) {
                int64_t n = in.Consumed();
                if (s.flags & (SZ_LONG | SZ_64))
                    *(int64_t *)s.destination = n;
                else if (s.flags & SZ_SHORT)
                    *(short *)s.destination = (short)n;
                else if (s.flags & SZ_CHAR)
                    *(signed char *)s.destination = (signed char)n;
                else
                    *(int *)s.destination = (int)n;
            }
            continue;
        }
        if (s.conversion == '%') {
            /* The specification's text after the '%' ("%" for %%). */
            r = matchBytes(in, specText, (int)(f - specText));
        } else {
            // Nothing left to read is an input failure, for %c and sets too. Blanks skipped below
            // may reach the end as well, hence the second test.
            if (in.Peek() < 0) {
                inputFailure = true;
                break;
            }
            if (!(s.flags & SC_NOSKIP)) {
                int c;
                while ((c = in.Peek()) >= 0 && isSpace(c))
                    in.Take();
                if (c < 0) {
                    inputFailure = true;
                    break;
                }
            }
            switch (s.kind) {
            case K_FLOAT: r = scanFloat(in, s); break;
            case K_STRING: r = scanString(in, s); break;
            case K_CHAR: r = scanChars(in, s); break;
            case K_SCANSET: r = scanSet(in, s, set); break;
            default: r = scanInteger(in, s); break;
            }
        }
        if (r == ASSIGNED)
            assigned++;
        if (r < 0) {
            inputFailure = r == INPUT_FAILURE;
            break;
        }
    }
    in.Close();
    if (consumedOut)
        *consumedOut = (size_t)in.Consumed();
    // An input failure gives -1 only when nothing was assigned. With "%d %d", the input "12"
    // returns 1, empty input returns -1, and "abc" returns 0 because that is a matching failure.
    if (formatCut || (inputFailure && assigned == 0))
        return -1;
    return assigned;
}

/* ---- String source ---- */

int stringWrite(qmoCharStream *s, const char *data, int count)
{
    // Stores what fits before end and returns that count, so a caller sees a short write from a
    // smaller result. No NUL is added.
    int room = (int)(s->end - s->current);
    if (count > room)
        count = room;
    if (count > 0) {
        memcpy(s->current, data, (size_t)count);
        s->current += count;
    }
    return count < 0 ? 0 : count;
}
int stringFinish(qmoCharStream *) { return 0; }
int stringUnget(int, qmoCharStream *) { return -1; }
// The window spans the whole text from the start, so reaching its end is the end of the input.
int stringRefill(qmoCharStream *) { return -1; }
const qmoCharStreamOps kStringOps = {stringWrite, stringFinish, stringUnget, stringRefill};

int scanText(const char *input, const char *format, va_list args)
{
    // The cast is needed because the stream's pointers are not const; the scan only moves current
    // and does not write through it. The window stops before the NUL, so the terminator is not
    // seen as input.
    char *text = (char *)input;
    qmoCharStream s = {nullptr, text, text, text + strlen(input)};
    return scanEngine(&s, &kStringOps, format, args, nullptr);
}

int scanFile(FILE *file, const char *format, va_list args)
{
    if (!file) {
        errno = EINVAL;
        return -1;
    }
    char byte;
    // The window starts out empty, with current at end, so the first Peek asks the FILE for a
    // byte. Holding one byte at a time keeps the FILE at most one byte ahead of the scan.
    qmoCharStream s = {file, &byte, &byte + 1, &byte + 1};
    int r = scanEngine(&s, qmoCharStreamFileOps(), format, args, nullptr);
    // A byte that was looked at but not taken goes back, so the next read of the FILE starts with
    // it. If Close had to empty its stack it already returned this byte and set current to end.
    if (s.current < s.end)
        ungetc((unsigned char)*s.current, file);
    return r;
}

int scanFileWide(FILE *file, const char16_t *format, va_list args)
{
    char stack[1024];
    void *block;
    // Only the format is converted; the input is still read as bytes by the narrow engine. The
    // converted text is in use until the scan is over, so block is released after it.
    const char *narrow = qmoFmtWideToNarrowLocal(format, stack, sizeof stack, &block);
    int r = scanFile(file, narrow, args);
    qmoFmtFree(block);
    return r;
}

} // namespace

const qmoCharStreamOps *qmoCharStreamStringOps() { return &kStringOps; }

// The entry points differ in where the bytes come from and in the width of the format. String
// input goes through scanText, FILE input through scanFile, and wide formats are first converted
// to narrow ones. The variadic forms own their va_list and end it after the scan.
VYR_BEGIN_C

int qmo_scanf_stream_low(qmoCharStream *stream, const qmoCharStreamOps *ops, const char *format, va_list args,
                         size_t *consumed)
try {
    return scanEngine(stream, ops, format, args, consumed);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vsscanf(const char *input, const char *format, va_list args)
try {
    return scanText(input, format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_sscanf(const char *input, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int r = scanText(input, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vswscanf(const char16_t *input, const char16_t *format, va_list args)
try {
    char text[512];
    // Wide input is scanned from this narrow copy, so text beyond its 511 bytes is not seen by any
    // conversion.
    qmoFmtWcsToMbs(text, input, sizeof text); /* at most 511 bytes, always terminated */
    char stack[1024];
    void *block;
    const char *narrow = qmoFmtWideToNarrowLocal(format, stack, sizeof stack, &block);
    int r = scanText(text, narrow, args);
    qmoFmtFree(block);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_swscanf(const char16_t *input, const char16_t *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int r = qmo_vswscanf(input, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vfscanf(FILE *file, const char *format, va_list args)
try {
    return scanFile(file, format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fscanf(FILE *file, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int r = scanFile(file, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vscanf(const char *format, va_list args)
try {
    return scanFile(qmo_get_stdin(), format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_scanf(const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int r = scanFile(qmo_get_stdin(), format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vfwscanf(FILE *file, const char16_t *format, va_list args)
try {
    return scanFileWide(file, format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fwscanf(FILE *file, const char16_t *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int r = scanFileWide(file, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vwscanf(const char16_t *format, va_list args)
try {
    return scanFileWide(qmo_get_stdin(), format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_wscanf(const char16_t *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int r = scanFileWide(qmo_get_stdin(), format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_snscanf(const char *, size_t, const char *, ...)
try {
    qmoAbort("NOT IMPLEMENTED", "qmoscanf", 1462);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_snwscanf(const char16_t *, size_t, const char16_t *, ...)
try {
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

VYR_END_C

int qmo_vsnscanf(const char *, size_t, const char *, va_list)
{
    qmoAbort("NOT IMPLEMENTED", "qmoscanf", 1562);
    return 0;
}

int qmo_vsnwscanf(const char16_t *, size_t, const char16_t *, va_list)
{
    qmoAbort("NOT IMPLEMENTED", "qmoscanf", 1574);
    return 0;
}
