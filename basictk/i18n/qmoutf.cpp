/*
** The kernel's per-character functions and its named kernels. See qmoutf.h.
**
** Per-character functions return -1 with errno set to the negated inner
** result on failure; a null output, where allowed, decodes into a scratch of
** two units so the call only validates and measures.
*/
#include "basictk/i18n/qmoutf.h"

#include "basictk/i18n/qmoutfkern.h"
#include "basictk/rtlcore/qmocbarrier.h"

using namespace qmoutf;

namespace {

// Takes only a negative inner result: -EILSEQ leaves errno at EILSEQ and the caller gets -1.
int fail(int inner)
{
    errno = -inner;
    return -1;
}

// Counts, 0 included, pass through without touching errno, so errno tells something only after a
// -1.
int result(int inner) { return inner < 0 ? fail(inner) : inner; }

/* The bound of one character: no character takes more than four units, so
** n is clamped (no pointer arithmetic on a null p). */
template <class S> const S *bound(const S *p, size_t n) { return p ? p + (n < 4 ? n : 4) : p; }

/* The bound for NUL-terminated input: see qmoutfkern.h. */
template <class S> const S *unbounded(const S *p) { return bound(p, 4); }

// Returns the bytes taken from in, not the units written, so a caller can step through the source.
// The bytes E2 82 AC store the single unit 0x20AC and return 3; F0 9F 98 80 store a surrogate pair
// and return 4.
int u8ToU16(char16_t *out, size_t outCount, const char *in, const char *end)
{
    // The order matters: in == end must be tested before *in, since an empty range may have no
    // readable byte. A NUL also gives 0, and out is then left unwritten.
    if (!in || in == end || !*in)
        return 0;
    char16_t scratch[2];
    if (!out) {
        out = scratch;
        outCount = 2;
    }
    unsigned char b = (unsigned char)*in;
    if (b < 0x80) {
        *out = b;
        return 1;
    }
    // From here the character has at least two bytes; decode checks its form within [in, end), so
    // a character cut off by end fails.
    unsigned c;
    int w = decode(in, end, &c);
    if (w < 0)
        return fail(w);
    // n serves only to detect failure; the result is w, the source width.
    int n = encode(c, out, outCount);
    return n < 0 ? fail(n) : w;
}

/* One UTF-8 or UTF-16 character to its scalar value; the width taken. */
template <class S> int toU32(unsigned *out, const S *in, const S *end)
{
    // The same end conditions as u8ToU16: null, an empty range and a NUL all give 0 with *out
    // unchanged.
    if (!in || in == end || !*in)
        return 0;
    unsigned c;
    int w = decode(in, end, &c);
    if (w < 0)
        return fail(w);
    // Stored only after decode has succeeded, so a failed call leaves *out as it was.
    if (out)
        *out = c;
    return w;
}

// Returns the bytes written, the opposite of u8ToU16: the pair D83D DE00 takes two units and
// returns 4. It tests neither null nor an empty range, so callers must do that first.
int u16ToU8(char *out, size_t outLen, const char16_t *in, const char16_t *end)
{
    unsigned c;
    int w = decode(in, end, &c);
    if (w < 0)
        return fail(w);
    return result(encode(c, out, outLen));
}

// Decodes fully and drops the value, so an invalid character gives -1 rather than a guessed width.
// The width is in units of S: U+1F600 measures 4 in UTF-8, 2 in UTF-16 and 1 in UTF-32.
template <class S> int charLen(const S *s, const S *end)
{
    if (!s || s == end || !*s)
        return 0;
    unsigned c;
    return result(decode(s, end, &c));
}

// True for 0x80 to 0xBF: 0xA9 masks to 0x80, while the lead byte 0xC3 masks to 0xC0.
bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

extern "C" {

int qmo_u8tou16(char16_t *out, const char *in, size_t inLen)
try {
    /* One unit of room: a supplementary character gives E2BIG, as mbtowc
    ** into a single 16-bit unit must. */
    return u8ToU16(out, out ? 1 : 2, in, bound(in, inLen));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8tou16_s(char16_t *out, size_t outCount, const char *in, size_t inLen)
try {
    return u8ToU16(out, outCount, in, bound(in, inLen));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8sctou16_s(char16_t *out, size_t outCount, const char *in)
try {
    return u8ToU16(out, outCount, in, unbounded(in));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8tou32(unsigned *out, const char *in, size_t inLen)
try {
    return toU32(out, in, bound(in, inLen));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8sctou32(unsigned *out, const char *in)
try {
    return toU32(out, in, unbounded(in));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16tou8(char *out, char16_t c)
try {
    // Three bytes are enough for one UTF-16 unit, as U+FFFF is EF BF BF; out must have that much
    // room.
    return qmo_u16tou8n(out, c, 3);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16tou8n(char *out, char16_t c, size_t outLen)
try {
    // A null out gives 0 here, not a measured length as in the decoding functions.
    if (!out)
        return 0;
    return result(encode(c, out, outLen));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16tou8n_s(char *out, size_t outLen, const char16_t *in, size_t inCount)
try {
    // Only the count ends the input here. A first unit of 0 goes on to decode as a character,
    // whereas qmo_u16sctou8 returns 0 for it.
    if (!out || !in || inCount == 0)
        return 0;
    return u16ToU8(out, outLen, in, bound(in, inCount));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16sctou8(char *out, size_t outLen, const char16_t *in)
try {
    if (!out || !in || !*in)
        return 0;
    return u16ToU8(out, outLen, in, unbounded(in));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16tou32(unsigned *out, const char16_t *in, size_t inCount)
try {
    return toU32(out, in, bound(in, inCount));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16sctou32(unsigned *out, const char16_t *in)
try {
    return toU32(out, in, unbounded(in));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32tou8n(char *out, unsigned c, size_t outLen)
try {
    if (!out)
        return 0;
    return result(encode(c, out, outLen));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32tou8(char *out, unsigned c)
try {
    // Four bytes hold the largest scalar value, U+10FFFF, as F4 8F BF BF.
    return qmo_u32tou8n(out, c, 4);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32tou16(char16_t *out, unsigned c, size_t outCount)
try {
    if (!out)
        return 0;
    // The count is in units: 1 up to U+FFFF, 2 above, so U+1F600 with an outCount of 1 fails with
    // E2BIG.
    return result(encode(c, out, outCount));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32sctou32(unsigned *out, const unsigned *in)
try {
    unsigned scratch;
    if (!out)
        out = &scratch;
    // Unlike toU32, the end case stores 0 in *out before returning 0.
    if (!in || !*in) {
        *out = 0;
        return 0;
    }
    // Rejects surrogates such as 0xD800 and values above 0x10FFFF before *out is written.
    if (!isScalar(*in))
        return fail(kInvalid);
    *out = *in;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8clen(const char *s, size_t n)
try {
    return charLen(s, bound(s, n));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8sclen(const char *s)
try {
    return charLen(s, unbounded(s));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u8mbclen(const char *s)
try {
    /* Lenient: looks at a following byte only when the one before it is
    ** not ASCII, so it never reads past a terminating NUL. */
    const unsigned char *p = (const unsigned char *)s;
    // Only a null pointer gives 0; an empty string gives 1, because its NUL counts as ASCII below.
    if (!p)
        return 0;
    // Past this test p[0] and p[1] are both nonzero, which is what allows p[2] to be read below.
    if (p[0] < 0x80 || p[1] < 0x80)
        return 1;
    if ((p[0] & 0xE0) == 0xC0)
        return 2;
    // E2 82 AC gives 3, but E2 82 41 gives 2, leaving the 0x41 to be the next character.
    if ((p[0] & 0xF0) == 0xE0)
        return isCont(p[2]) ? 3 : 2;
    if ((p[0] & 0xF0) == 0xF0) {
        // p[3] is read only once p[2] is known to be a continuation byte and so not the NUL: F0 9F
        // 98 followed by NUL gives 3.
        if (!isCont(p[2]))
            return 2;
        return isCont(p[3]) ? 4 : 3;
    }
    /* A stray continuation byte first. */
    if ((p[1] & 0xC0) == 0xC0)
        return 1;
    // Both bytes are continuations here, so strays are grouped up to three: 80 80 80 gives 3, 80
    // 80 41 gives 2.
    return isCont(p[2]) ? 3 : 2;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16clen(const char16_t *s, size_t n)
try {
    return charLen(s, bound(s, n));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u16sclen(const char16_t *s)
try {
    return charLen(s, unbounded(s));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32clen(const unsigned *s, size_t n)
try {
    return charLen(s, bound(s, n));
}
QMO_C_CATCH(qmoCrtConv)

int qmo_u32sclen(const unsigned *s)
try {
    return charLen(s, unbounded(s));
}
QMO_C_CATCH(qmoCrtConv)

/* ---- named kernels ---- */

#define QMO_UTF_KERNELS(name, D, S)                                                                                    \
    int name##PreflightLow(unsigned *count, const S **src, const S *srcEnd)                                            \
    try {                                                                                                              \
        return preflight<D>(count, src, srcEnd);                                                                       \
    }                                                                                                                  \
    QMO_C_CATCH(qmoCrtConv)                                                                                            \
    int name##ConvertLow(D **dst, const D *dstEnd, const S **src, const S *srcEnd)                                     \
    try {                                                                                                              \
        return convert(dst, dstEnd, src, srcEnd, 0);                                                                   \
    }                                                                                                                  \
    QMO_C_CATCH(qmoCrtConv)                                                                                            \
    int name##ConvertSafeLow(D **dst, const D *dstEnd, const S **src, const S *srcEnd)                                 \
    try {                                                                                                              \
        return convert(dst, dstEnd, src, srcEnd, 1);                                                                   \
    }                                                                                                                  \
    QMO_C_CATCH(qmoCrtConv)

QMO_UTF_KERNELS(u16stou8s, char, char16_t)
QMO_UTF_KERNELS(u16stou32s, unsigned, char16_t)
QMO_UTF_KERNELS(u32stou8s, char, unsigned)
QMO_UTF_KERNELS(u32stou16s, char16_t, unsigned)
QMO_UTF_KERNELS(u8stou16s, char16_t, char)
QMO_UTF_KERNELS(u8stou32s, unsigned, char)

} // extern "C"

// Defined outside extern "C" to match the linkage of the header's declarations. There is no catch
// handler, so an exception from convertAlloc passes to the caller.
#define QMO_UTF_ALLOC_KERNEL(name, D, S)                                                                               \
    int name##AllocLow(qmoChrXBuf<D> *buf, D **dst, const D **dstEnd, const S **src, const S *srcEnd)                  \
    {                                                                                                                  \
        return convertAlloc(buf, dst, dstEnd, src, srcEnd);                                                            \
    }

// The arguments are name, destination type, source type. With C++ linkage, swapped types would
// define another overload and leave the declared function undefined.
QMO_UTF_ALLOC_KERNEL(u16stou8s, char, char16_t)
QMO_UTF_ALLOC_KERNEL(u16stou32s, unsigned, char16_t)
QMO_UTF_ALLOC_KERNEL(u32stou8s, char, unsigned)
QMO_UTF_ALLOC_KERNEL(u32stou16s, char16_t, unsigned)
QMO_UTF_ALLOC_KERNEL(u8stou16s, char16_t, char)
QMO_UTF_ALLOC_KERNEL(u8stou32s, unsigned, char)
