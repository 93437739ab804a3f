/*
** The scans the runtime-convention and transcoding-convention converters
** share, over a direction Dir that supplies one character at a time:
**
**   typedef S, D           source and target units (char / char16_t)
**   typedef Ctx            what a character step needs (a code set, a table)
**   static Ctx context()   the context of a call
**   scan(p, end, ctx, seq, stop)   the in-band escape recogniser of S
**   target(ctx)            the escape's form in D
**   one(ctx, p, end, out, taken)   one character: its units in out (room for
**                          PLAT_MB_MAX), *taken source units; or -42
**
** transcodeScan (transcoding convention): ASCII is written directly while no
** run is open (two free units needed), a unit >= 0x80 opens a run that takes
** everything up to the next in-band escape; runs convert whole characters,
** one unit kept free for the NUL. runtimeScan (runtime convention): runs
** between escapes, ASCII included; the last run keeps no unit free and is
** not converted at all when the output is already full.
**
** The output is a sink: counting only, a caller's buffer (a character goes
** whole or not at all), or the growable buffer (never out of room; a
** character may straddle two chunks). Steps return a count or a negated
** errno value: -7 no room, -42 invalid, -12 no memory.
*/
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/srcwrappers/qmochrxbuf.h"
#include "basictk/rtlcore/srcwrappers/qmoinbandesc.h"
#include "basictk/rtlcore/srcwrappers/qmotextunit.h"
#include "platform/platcodeset.h"

namespace qmocrtscan {

using qmotext::kInvalid;
using qmotext::kNoMemory;
using qmotext::kNoRoom;
using qmotext::unitOf;

inline size_t lengthOf(const char *s) { return strlen(s); }
inline size_t lengthOf(const char16_t *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}
inline size_t lengthOf(const char *s, size_t max) { return strnlen(s, max); }
inline size_t lengthOf(const char16_t *s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n])
        n++;
    return n;
}

/* Length only. */
template <class D> struct CountOut {
    size_t n = 0;
    int put(const D *, int count, int)
    {
        n += (size_t)count;
        return 0;
    }
    int escape(const qmoInbandSeq *seq, qmoEscForm target)
    {
        n += qmoInbandLength(seq, target);
        return 0;
    }
    bool full() const { return false; }
};

/* A caller's buffer [out, end). */
template <class D> struct FixedOut {
    D *out, *end;
    int put(const D *units, int count, int keep)
    {
        if (end - out < count + keep)
            return kNoRoom;
        memcpy(out, units, (size_t)count * sizeof(D));
        out += count;
        return 0;
    }
    int escape(const qmoInbandSeq *seq, qmoEscForm target)
    {
        return qmoInbandCopy(seq, target, &out, end) ? 0 : kNoRoom;
    }
    bool full() const { return out == end; }
};

/* The growable buffer, [out, end) being the rest of its current chunk. It
** grows only when a unit is to be written, so a result that ends exactly at
** a chunk's end allocates no further chunk. */
template <class D> struct GrowOut {
    qmoChrXBuf<D> *buf;
    D *out, *end;
    int put(const D *units, int count, int)
    {
        for (int i = 0; i < count; i++) {
            if (out == end) {
                D *chunk = buf->Grow();
                if (!chunk)
                    return kNoMemory;
                out = chunk;
                end = chunk + buf->capacity;
            }
            *out++ = units[i];
        }
        return 0;
    }
    int escape(const qmoInbandSeq *seq, qmoEscForm target)
    {
        D tmp[2 * QMO_INBAND_MAX_BODY + 8]; /* the longest form, and the NUL's unit the copy keeps */
        D *p = tmp;
        qmoInbandCopy(seq, target, &p, tmp + sizeof tmp / sizeof tmp[0]);
        return put(tmp, (int)(p - tmp), 0);
    }
    bool full() const { return false; }
};

/* Converts [*src, end) character by character into the sink; *src ends
** after the last character written. */
template <class Dir, class Out>
int convertRun(typename Dir::Ctx cs, Out &o, const typename Dir::S **src, const typename Dir::S *end, int keep)
{
    while (*src < end) {
        typename Dir::D buf[PLAT_MB_MAX];
        int taken;
        int n = Dir::one(cs, *src, end, buf, &taken);
        if (n < 0)
            return n;
        int status = o.put(buf, n, keep);
        if (status < 0)
            return status;
        *src += taken;
    }
    return 0;
}

/* At an escape's 0x01 (*p), for both scans: a valid escape converts the
** run [*r, *p) before it (one unit kept free), copies itself, and *r and *p
** go past it; anything else moves *p to where the look stopped, the units
** passed being text of the run. 0, or the negative status that ends the
** scan. */
template <class Dir, class Out>
int atEscape(typename Dir::Ctx cs, Out &o, const typename Dir::S **r, const typename Dir::S **p,
             const typename Dir::S *end)
{
    typedef typename Dir::S S;
    qmoInbandSeq seq;
    const S *stop;
    const S *after = Dir::scan(*p, end, cs, &seq, &stop);
    if (!after) {
        *p = stop;
        return 0;
    }
    int status;
    if (*r < *p && (status = convertRun<Dir>(cs, o, r, *p, 1)) < 0)
        return status;
    if ((status = o.escape(&seq, Dir::target(cs))) < 0)
        return status;
    *r = *p = after;
    return 0;
}

/* The transcoding convention's scan over [src, end). */
template <class Dir, class Out>
int transcodeScan(typename Dir::Ctx cs, Out &o, const typename Dir::S *src, const typename Dir::S *end)
{
    typedef typename Dir::S S;
    const S *r = src, *p = src;
    int status = 0;
    while (p < end) {
        unsigned u = unitOf(*p);
        if (u == 0x01) {
            if ((status = atEscape<Dir>(cs, o, &r, &p, end)) < 0)
                break;
        } else if (u >= 0x80 || r < p) {
            p++;
        } else {
            typename Dir::D unit = (typename Dir::D)u;
            if ((status = o.put(&unit, 1, 1)) < 0)
                break;
            r = ++p;
        }
    }
    if (status >= 0 && r < p)
        status = convertRun<Dir>(cs, o, &r, p, 1);
    return status;
}

template <class S> const S *sourceEnd(const S *src, int srcLen)
{
    return src + (srcLen < 0 ? lengthOf(src) : lengthOf(src, (size_t)srcLen));
}

template <class Dir>
QmoErrorT transcode(typename Dir::D *dst, int dstSize, int *outLen, const typename Dir::S *src, int srcLen)
{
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
    typename Dir::Ctx cs = Dir::context();
    const typename Dir::S *end = sourceEnd(src, srcLen);

    if (!dst) {
        CountOut<D> o;
        int status = transcodeScan<Dir>(cs, o, src, end);
        if (o.n > INT_MAX) { /* the length cannot be reported */
            *outLen = 0;
            return E_OVERFLOW;
        }
        *outLen = (int)o.n;
        return qmotext::statusResult(status);
    }
    FixedOut<D> o{dst, dst + dstSize};
    int status = transcodeScan<Dir>(cs, o, src, end);
    *o.out = 0;
    *outLen = (int)(o.out - dst);
    return qmotext::statusResult(status);
}

/* The allocating form: a null result pointer asks for the length only. */
template <class Dir>
QmoErrorT transcodeAlloc(typename Dir::D **result, int *outLen, const typename Dir::S *src, int srcLen)
{
    typedef typename Dir::D D;
    if (!result)
        return transcode<Dir>(nullptr, 0, outLen, src, srcLen);
    int localLen;
    if (!outLen)
        outLen = &localLen;
    *outLen = 0;
    if (!src) {
        *result = nullptr;
        return E_OK;
    }
    if (srcLen == 0 || src[0] == 0) {
        *result = qmoChrXBuf<D>::AllocEmpty();
        return *result ? E_OK : E_NO_MEMORY;
    }
    typename Dir::Ctx cs = Dir::context();
    qmoChrXBuf<D> buf;
    buf.Init();
    GrowOut<D> o{&buf, buf.inlineChunk, buf.inlineChunk + buf.capacity};
    int status = transcodeScan<Dir>(cs, o, src, sourceEnd(src, srcLen));
    bool failed;
    *result = buf.Finish(outLen, o.out, o.end, &failed);
    buf.Release();
    return failed ? E_NO_MEMORY : qmotext::statusResult(status);
}

/* The runtime convention's walk: runs between escapes go whole to the step,
** ASCII included; the last one without keeping a unit free, and not at all
** when the output is already full. */
template <class Dir, class Out>
int runtimeScan(typename Dir::Ctx cs, Out &o, const typename Dir::S *src, const typename Dir::S *end)
{
    typedef typename Dir::S S;
    const S *r = src, *p = src;
    int status = 0;
    while (p < end) {
        if (unitOf(*p) != 0x01)
            p++;
        else if ((status = atEscape<Dir>(cs, o, &r, &p, end)) < 0)
            break;
    }
    if (status >= 0 && r < p && !o.full())
        status = convertRun<Dir>(cs, o, &r, p, 0);
    return status;
}

template <class Dir> size_t runtimeConvert(typename Dir::D *dst, const typename Dir::S *src, size_t n)
{
    typedef typename Dir::D D;
    if (!src || !*src) {
        if (dst && n)
            dst[0] = 0;
        return 0;
    }
    if (dst && n == 0)
        return 0;
    typename Dir::Ctx cs = Dir::context();
    const typename Dir::S *end = src + lengthOf(src);

    if (!dst) {
        CountOut<D> o;
        int status = runtimeScan<Dir>(cs, o, src, end);
        if (status < 0) {
            errno = -status;
            return (size_t)-1;
        }
        return o.n;
    }

    /* A caller's "no limit" must not carry the end past the address space. */
    size_t room = n, maxRoom = (UINTPTR_MAX - (uintptr_t)dst) / sizeof(D);
    if (room > maxRoom)
        room = maxRoom;
    FixedOut<D> o{dst, dst + room};
    int status = runtimeScan<Dir>(cs, o, src, end);
    bool full = o.full();
    if (!full)
        *o.out = 0;
    if (status == kNoRoom || full)
        return n;
    if (status < 0) {
        errno = -status;
        return (size_t)-1;
    }
    return (size_t)(o.out - dst);
}

/* The runtime convention's allocating form: the finished string, the text
** before an invalid character included; errno ENOMEM (with an empty string),
** EILSEQ, or 0. */
template <class Dir> typename Dir::D *runtimeAlloc(const typename Dir::S *src)
{
    typedef typename Dir::D D;
    if (!src) {
        errno = 0;
        return nullptr;
    }
    if (!*src) {
        D *empty = qmoChrXBuf<D>::AllocEmpty();
        errno = empty ? 0 : ENOMEM;
        return empty;
    }
    typename Dir::Ctx cs = Dir::context();
    qmoChrXBuf<D> buf;
    buf.Init();
    GrowOut<D> o{&buf, buf.inlineChunk, buf.inlineChunk + buf.capacity};
    int status = runtimeScan<Dir>(cs, o, src, src + lengthOf(src));
    bool failed;
    int len;
    D *result = buf.Finish(&len, o.out, o.end, &failed);
    buf.Release();
    errno = failed ? ENOMEM : status < 0 ? -status : 0;
    return result;
}

} // namespace qmocrtscan
