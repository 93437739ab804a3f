/*
** The runtime multibyte converters. See qmocrtconv.h.
**
** One scan serves both directions. It keeps a run start r (the first source
** unit not yet written) and a scan position p:
**
**   unit >= 0x80      joins the run (opening one at p when none is open)
**   0x01              escape check: valid -> convert the run, copy the escape,
**                     r = p = after it; not valid -> p moves to where the
**                     look stopped, the units passed join the run
**   other ASCII       no run open: written directly (two free units needed);
**                     a run open: joins it
**
** Steps return a count or a negated errno value: -7 no room, -42 invalid.
** "Safe" conversion keeps one unit free for the NUL.
*/
#include "basictk/rtlcore/srcwrappers/qmocrtconv.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "basictk/rtlcore/srcwrappers/qmoinbandesc.h"
#include "platform/platcodeset.h"

namespace {

constexpr int kNoRoom = -E2BIG;
constexpr int kInvalid = -EILSEQ;

unsigned unitOf(char c)
{
    return (unsigned char)c;
}
unsigned unitOf(char16_t c)
{
    return c;
}

size_t lengthOf(const char *s)
{
    return strlen(s);
}
size_t lengthOf(const char16_t *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}
size_t lengthOf(const char *s, size_t max)
{
    return strnlen(s, max);
}
size_t lengthOf(const char16_t *s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n])
        n++;
    return n;
}

qmoEscForm narrowForm(const platCodeSet *cs)
{
    return cs->utf8 ? QMO_ESC_UTF8 : QMO_ESC_BYTE;
}

/* Narrow bytes to UTF-16. */
struct BytesToWide {
    typedef char S;
    typedef char16_t D;

    static const S *scan(const S *p, const S *end, const platCodeSet *cs, qmoInbandSeq *seq, const S **stop)
    {
        return qmoInbandScan(p, end, narrowForm(cs), seq, stop);
    }
    static qmoEscForm target(const platCodeSet *) { return QMO_ESC_UTF16; }
    static bool copy(const qmoInbandSeq *seq, const platCodeSet *, D **out, D *outEnd)
    {
        return qmoInbandCopy(seq, out, outEnd);
    }
    static int count(const platCodeSet *cs, const S *p, const S *end, size_t *n)
    {
        while (p < end) {
            char16_t u[2];
            int units;
            int r = platCsDecode(cs, p, end, u, &units);
            if (r < 0)
                return kInvalid;
            *n += (size_t)units;
            p += r;
        }
        return 0;
    }
    /* Until the run or the output ends; no room for the next character: -7. */
    static int convert(const platCodeSet *cs, D **dst, D *dstEnd, const S **src, const S *end)
    {
        while (*src < end) {
            char16_t u[2];
            int units;
            int r = platCsDecode(cs, *src, end, u, &units);
            if (r < 0)
                return kInvalid;
            if (dstEnd - *dst < units)
                return kNoRoom;
            for (int i = 0; i < units; i++)
                *(*dst)++ = u[i];
            *src += r;
        }
        return 0;
    }
};

/* UTF-16 to narrow bytes. */
struct WideToBytes {
    typedef char16_t S;
    typedef char D;

    static const S *scan(const S *p, const S *end, const platCodeSet *, qmoInbandSeq *seq, const S **stop)
    {
        return qmoInbandScan(p, end, seq, stop);
    }
    static qmoEscForm target(const platCodeSet *cs) { return narrowForm(cs); }
    static bool copy(const qmoInbandSeq *seq, const platCodeSet *cs, D **out, D *outEnd)
    {
        return qmoInbandCopy(seq, narrowForm(cs), out, outEnd);
    }
    static int count(const platCodeSet *cs, const S *p, const S *end, size_t *n)
    {
        while (p < end) {
            char buf[PLAT_MB_MAX];
            int taken;
            int r = platCsEncode(cs, p, end, buf, &taken);
            if (r < 0)
                return kInvalid;
            *n += (size_t)r;
            p += taken;
        }
        return 0;
    }
    /* Each character goes through a scratch and is copied only when it fits. */
    static int convert(const platCodeSet *cs, D **dst, D *dstEnd, const S **src, const S *end)
    {
        while (*src < end) {
            char buf[PLAT_MB_MAX];
            int taken;
            int r = platCsEncode(cs, *src, end, buf, &taken);
            if (r < 0)
                return kInvalid;
            if (dstEnd - *dst < r)
                return kNoRoom;
            memcpy(*dst, buf, (size_t)r);
            *dst += r;
            *src += taken;
        }
        return 0;
    }
};

/* Converts keeping one unit free: a character that would fill the output is
** not written. */
template <class Dir>
int convertSafe(const platCodeSet *cs, typename Dir::D **dst, typename Dir::D *dstEnd, const typename Dir::S **src,
                const typename Dir::S *end)
{
    if (dstEnd - *dst < 1)
        return kNoRoom;
    return Dir::convert(cs, dst, dstEnd - 1, src, end);
}

QmoErrorT mapStatus(int status)
{
    if (status >= 0)
        return E_OK;
    return status == kNoRoom ? E_BUFFER_OVERFLOW : E_INVALID_CHAR_SEQUENCE;
}

template <class Dir>
QmoErrorT transcode(typename Dir::D *dst, int dstSize, int *outLen, const typename Dir::S *src, int srcLen)
{
    typedef typename Dir::S S;
    typedef typename Dir::D D;
    int localLen;
    if (!outLen)
        outLen = &localLen;
    if (dst && dstSize < 0) { /* no capacity to write even the NUL into */
        *outLen = 0;
        return E_INVALID_ARG;
    }
    if (!src || srcLen == 0 || src[0] == 0) {
        if (dst && dstSize > 0)
            dst[0] = 0;
        *outLen = 0;
        return E_OK;
    }
    if (dst && dstSize == 0) {
        *outLen = 0;
        return E_INVALID_ARG;
    }
    const platCodeSet *cs = platCodeSetCurrent();
    const S *end = src + (srcLen < 0 ? lengthOf(src) : lengthOf(src, (size_t)srcLen));
    const S *r = src, *p = src;
    int status = 0;

    if (!dst) {
        size_t n = 0;
        while (p < end) {
            unsigned u = unitOf(*p);
            if (u == 0x01) {
                qmoInbandSeq seq;
                const S *stop;
                const S *after = Dir::scan(p, end, cs, &seq, &stop);
                if (!after) {
                    p = stop;
                    continue;
                }
                if (r < p && (status = Dir::count(cs, r, p, &n)) < 0)
                    break;
                n += qmoInbandLength(&seq, Dir::target(cs));
                r = p = after;
            } else if (u >= 0x80 || r < p) {
                p++;
            } else {
                n++;
                r = ++p;
            }
        }
        if (status >= 0 && r < p)
            status = Dir::count(cs, r, p, &n);
        if (n > INT_MAX) { /* the length cannot be reported */
            *outLen = 0;
            return E_OVERFLOW;
        }
        *outLen = (int)n;
        return mapStatus(status);
    }

    D *out = dst, *outEnd = dst + dstSize;
    while (p < end) {
        unsigned u = unitOf(*p);
        if (u == 0x01) {
            qmoInbandSeq seq;
            const S *stop;
            const S *after = Dir::scan(p, end, cs, &seq, &stop);
            if (!after) {
                p = stop;
                continue;
            }
            if (r < p && (status = convertSafe<Dir>(cs, &out, outEnd, &r, p)) < 0)
                break;
            if (!Dir::copy(&seq, cs, &out, outEnd)) {
                status = kNoRoom;
                break;
            }
            r = p = after;
        } else if (u >= 0x80 || r < p) {
            p++;
        } else {
            if (outEnd - out < 2) {
                status = kNoRoom;
                break;
            }
            *out++ = (D)u;
            r = ++p;
        }
    }
    if (status >= 0 && r < p)
        status = convertSafe<Dir>(cs, &out, outEnd, &r, p);
    *out = 0;
    *outLen = (int)(out - dst);
    return mapStatus(status);
}

template <class Dir> size_t runtimeConvert(typename Dir::D *dst, const typename Dir::S *src, size_t n)
{
    typedef typename Dir::S S;
    typedef typename Dir::D D;
    if (!src || !*src) {
        if (dst && n)
            dst[0] = 0;
        return 0;
    }
    if (dst && n == 0)
        return 0;
    const platCodeSet *cs = platCodeSetCurrent();
    const S *end = src + lengthOf(src);
    const S *r = src, *p = src;
    int status = 0;

    if (!dst) {
        size_t count = 0;
        while (p < end) {
            if (unitOf(*p) != 0x01) {
                p++;
                continue;
            }
            qmoInbandSeq seq;
            const S *stop;
            const S *after = Dir::scan(p, end, cs, &seq, &stop);
            if (!after) {
                p = stop;
                continue;
            }
            if (r < p && (status = Dir::count(cs, r, p, &count)) < 0)
                break;
            count += qmoInbandLength(&seq, Dir::target(cs));
            r = p = after;
        }
        if (status >= 0 && r < p)
            status = Dir::count(cs, r, p, &count);
        if (status < 0) {
            errno = -status;
            return (size_t)-1;
        }
        return count;
    }

    /* A caller's "no limit" must not carry the end past the address space. */
    size_t room = n, maxRoom = (UINTPTR_MAX - (uintptr_t)dst) / sizeof(D);
    if (room > maxRoom)
        room = maxRoom;
    D *out = dst, *outEnd = dst + room;
    while (p < end) {
        if (unitOf(*p) != 0x01) {
            p++;
            continue;
        }
        qmoInbandSeq seq;
        const S *stop;
        const S *after = Dir::scan(p, end, cs, &seq, &stop);
        if (!after) {
            p = stop;
            continue;
        }
        if (r < p && (status = convertSafe<Dir>(cs, &out, outEnd, &r, p)) < 0)
            break;
        if (!Dir::copy(&seq, cs, &out, outEnd)) {
            status = kNoRoom;
            break;
        }
        r = p = after;
    }
    if (status >= 0 && r < p && out < outEnd)
        status = Dir::convert(cs, &out, outEnd, &r, p);
    bool full = out == outEnd;
    if (!full)
        *out = 0;
    if (status == kNoRoom || full)
        return n;
    if (status < 0) {
        errno = -status;
        return (size_t)-1;
    }
    return (size_t)(out - dst);
}

} // namespace

QmoErrorT qmoCrtWideToBytes(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
{
    return transcode<WideToBytes>(dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoCrtBytesToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen)
{
    return transcode<BytesToWide>(dst, dstSize, outLen, src, srcLen);
}

size_t qmoCrtMbsToWcs(char16_t *dst, const char *src, size_t n)
{
    return runtimeConvert<BytesToWide>(dst, src, n);
}

size_t qmoCrtWcsToMbs(char *dst, const char16_t *src, size_t n)
{
    return runtimeConvert<WideToBytes>(dst, src, n);
}
