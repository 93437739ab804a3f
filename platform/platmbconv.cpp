/*
** Multibyte-character conversions of the runtime library. See platmbconv.h.
**
** The restartable forms are platmbrestart.h's over the code set's codec,
** whose decoding keeps the bytes of a cut character in the state and decodes
** again from the start of the character once more bytes arrive, so the
** state never depends on how a code set's decoder holds partial input.
*/
#include "platform/platmbconv.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/platcodeset.h"
#include "platform/platmbrestart.h"
#include "platform/platutf.h"

namespace {

using platmb::kIncomplete;
using platmb::kInvalid;
constexpr uint16_t kWeof = 0xFFFF;

thread_local platMbState mbrtowcState, mbrlenState, wcrtombState, mbsrtowcsState, wcsrtombsState;

/* Whether b[0..k) starts a character of the code set that more bytes could
** complete. */
bool isPrefix(const platCodeSet *cs, const unsigned char *b, size_t k)
{
    if (k == 0)
        return true;
    if ((int)k >= cs->mbCurMax)
        return false;
    if (!cs->utf8) {
        platCsScope scope(cs);
        mbstate_t st;
        memset(&st, 0, sizeof st);
        return mbrtowc(nullptr, (const char *)b, k, &st) == kIncomplete;
    }
    /* Complete it with continuation bytes and let the codec judge; the second
    ** byte's range depends on the first, and one of the two fillers fits it. */
    static const unsigned char fillers[] = {0x80, 0xA0};
    for (unsigned char f : fillers) {
        unsigned char t[4];
        memcpy(t, b, k);
        for (size_t i = k; i < 4; i++)
            t[i] = (i == 1) ? f : 0x80;
        const unsigned char *q = t;
        char32_t cp;
        if (platUtf8DecodeOne(&q, t + 4, &cp) && (size_t)(q - t) > k)
            return true;
    }
    return false;
}

/* Decodes the character that the state's held bytes and s[0..n) form.
** Returns the bytes of s it takes (0 for the NUL character), kIncomplete
** (the bytes are now held in the state) or kInvalid (the state is reset).
** Reads s no further than its NUL. */
size_t decodeRestart(const platCodeSet *cs, platMbState *ps, const char *s, size_t n, char16_t out[2], int *units)
{
    unsigned char buf[8];
    size_t held = ps->byte;
    if (held > 3) { /* not a state we wrote */
        *ps = platMbState{};
        return kInvalid;
    }
    for (size_t i = 0; i < held; i++)
        buf[i] = (unsigned char)(ps->wchar >> (8 * i));
    size_t room = (size_t)cs->mbCurMax > held ? (size_t)cs->mbCurMax - held : 0;
    size_t want = n < room ? n : room;
    size_t take = strnlen(s, want);
    memcpy(buf + held, s, take);
    size_t total = held + take;
    if (held == 0 && take == 0 && want > 0) { /* the NUL character */
        out[0] = 0;
        *units = 1;
        return 0;
    }
    if (total > 0) {
        int r = platCsDecode(cs, (const char *)buf, (const char *)buf + total, out, units);
        if (r > 0 && (size_t)r > held) {
            *ps = platMbState{};
            return (size_t)r - held;
        }
    }
    /* No whole character: more bytes may complete it unless a NUL came first. */
    if (take == want && isPrefix(cs, buf, total)) {
        uint32_t v = 0;
        for (size_t i = 0; i < total; i++)
            v |= (uint32_t)buf[i] << (8 * i);
        ps->wchar = v;
        ps->byte = (uint16_t)total;
        return kIncomplete;
    }
    *ps = platMbState{};
    return kInvalid;
}

/* Encodes one character given as one or two units; -EILSEQ when it cannot. */
int encodeUnits(const platCodeSet *cs, const char16_t *u, int count, char *out)
{
    int taken;
    int r = platCsEncode(cs, u, u + count, out, &taken);
    return (r > 0 && taken == count) ? r : -EILSEQ;
}

/* The character at s, of at most n bytes, in the current code set: its
** length in bytes, or -1 with EILSEQ. */
int decodeCurrent(const char *s, size_t n, char16_t out[2], int *units)
{
    const platCodeSet *cs = platCodeSetCurrent();
    size_t avail = strnlen(s, n < (size_t)cs->mbCurMax ? n : (size_t)cs->mbCurMax);
    int r = platCsDecode(cs, s, s + avail, out, units);
    if (r < 0) {
        errno = EILSEQ;
        return -1;
    }
    return r;
}

} // namespace

size_t platmb::CodeSetCodec::Decode(platMbState *ps, const char *s, size_t n, bool pair, char16_t out[2],
                                    int *units) const
{
    size_t r = decodeRestart(cs, ps, s, n, out, units);
    if (r != kIncomplete && r != kInvalid && *units == 2 && !pair) { /* one unit cannot hold it */
        *ps = platMbState{};
        return kInvalid;
    }
    return r;
}

int platmb::CodeSetCodec::Encode(const char16_t *units, int count, char *out) const
{
    return encodeUnits(cs, units, count, out);
}

int platMblen(const char *s, size_t n)
{
    if (!s || n == 0 || *s == 0)
        return 0;
    char16_t out[2];
    int units;
    return decodeCurrent(s, n, out, &units);
}

int platMbtowc(char16_t *pwc, const char *s, size_t n)
{
    if (!s || n == 0)
        return 0;
    if (*s == 0) {
        if (pwc)
            *pwc = 0;
        return 0;
    }
    char16_t out[2];
    int units;
    int r = decodeCurrent(s, n, out, &units);
    if (r < 0)
        return -1;
    if (units == 2 && pwc) { /* one unit cannot hold it */
        errno = E2BIG;
        return -1;
    }
    if (pwc)
        *pwc = out[0];
    return r;
}

int platWctomb(char *s, char16_t wc)
{
    if (!s)
        return 0;
    char buf[PLAT_MB_MAX];
    int r = encodeUnits(platCodeSetCurrent(), &wc, 1, buf);
    if (r < 0) {
        errno = EILSEQ;
        return -1;
    }
    memcpy(s, buf, (size_t)r);
    return r;
}

uint16_t platBtowc(int c)
{
    if (c == EOF || c < 0 || c > 0xFF)
        return kWeof;
    if (c < 0x80)
        return (uint16_t)c;
    const platCodeSet *cs = platCodeSetCurrent();
    if (cs->utf8)
        return kWeof; /* a byte from 0x80 on is never a whole UTF-8 character */
    platCsScope scope(cs);
    wint_t w = btowc(c);
    return (w == WEOF || w > 0xFFFF || (w >= 0xD800 && w <= 0xDFFF)) ? kWeof : (uint16_t)w;
}

int platWctob(uint16_t c)
{
    if (c < 0x80)
        return c;
    const platCodeSet *cs = platCodeSetCurrent();
    if (cs->utf8 || (c >= 0xD800 && c <= 0xDFFF))
        return EOF;
    platCsScope scope(cs);
    return wctob((wint_t)c);
}

size_t platMbrtowc(char16_t *pwc, const char *s, size_t n, platMbState *ps)
{
    return platmb::mbrtowc(platmb::CodeSetCodec{platCodeSetCurrent()}, pwc, s, n, ps ? ps : &mbrtowcState);
}

size_t platMbrlen(const char *s, size_t n, platMbState *ps)
{
    return platMbrtowc(nullptr, s, n, ps ? ps : &mbrlenState);
}

size_t platWcrtomb(char *s, char16_t wc, platMbState *ps)
{
    return platmb::wcrtomb(platmb::CodeSetCodec{platCodeSetCurrent()}, s, wc, ps ? ps : &wcrtombState);
}

size_t platMbsrtowcs(char16_t *dst, const char **src, size_t len, platMbState *ps)
{
    return platmb::mbsrtowcs(platmb::CodeSetCodec{platCodeSetCurrent()}, dst, src, len, ps ? ps : &mbsrtowcsState);
}

size_t platWcsrtombs(char *dst, const char16_t **src, size_t len, platMbState *ps)
{
    return platmb::wcsrtombs(platmb::CodeSetCodec{platCodeSetCurrent()}, dst, src, len, ps ? ps : &wcsrtombsState);
}
