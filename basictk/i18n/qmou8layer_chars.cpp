/*
** The UTF-8 layer's multibyte functions, time formatting and
** right-to-left test. See qmou8layer.h.
**
** Narrow text is UTF-8 here whatever the process code set; a wide
** character is one UTF-16 unit.
**
** The restartable functions are the runtime library's (platmbrestart.h)
** over a codec that encodes as the UTF-8 code set does and decodes with the
** layer's own decoder. That decoder keeps a cut character in its state as
** the value gathered so far, the bytes still to come and the character's
** length:
**
**     initial --lead byte, n ends--> partial --continuation--> ... --last byte--> initial
**                                       \--not a continuation: EILSEQ, state as it was
**
** Three-byte forms of surrogates decode as they are. A one-unit result
** cannot hold a four-byte character: storing one fails with EILSEQ at its
** first continuation byte, measuring one (no target) gives its length, and
** the string forms carry it as a surrogate pair. Five- and six-byte forms
** never decode.
*/
#include <cerrno>
#include <cstring>
#include <string>

#include "basictk/i18n/qmou8layer.h"
#include "basictk/i18n/qmoutf.h"
#include "platform/platcodeset.h"
#include "platform/platlocale.h"
#include "platform/platmbrestart.h"
#include "platform/platutf.h"

namespace {

using platmb::isHigh;
using platmb::isLow;
using platmb::kIncomplete;
using platmb::kInvalid;

thread_local qmo_mbstate_t mbrtowcState, mbrlenState, wcrtombState, mbsrtowcsState, wcsrtombsState;

/* One step of the decoder over s[0..n). Returns the bytes taken with the
** whole character in *cp, kIncomplete (the state now holds the part), or
** kInvalid with EILSEQ (the state is left as it was). wide: four-byte
** characters are wanted whole. */
size_t decodeStep(qmo_mbstate_t *ps, const char *s, size_t n, bool wide, char32_t *cp)
{
    const unsigned char *p = (const unsigned char *)s;
    uint32_t value;
    unsigned len, toCome;
    size_t i = 0;
    if (ps->byte == 0) {
        unsigned b = p[i++];
        if (b < 0x80) {
            *cp = b;
            return b ? 1 : 0;
        }
        if (b < 0xC2 || b > 0xFD) {
            errno = EILSEQ;
            return kInvalid;
        }
        if (b <= 0xDF) {
            value = (b & 0x1Fu) << 6;
            len = 2;
        } else if (b <= 0xEF) {
            value = (b & 0x0Fu) << 12;
            len = 3;
        } else if (b <= 0xF7) {
            value = (b & 0x07u) << 18;
            len = 4;
        } else {
            value = 0;
            len = b <= 0xFB ? 5 : 6;
        }
        toCome = len - 1;
    } else {
        value = ps->wchar;
        toCome = ps->byte;
        len = ps->state;
        if (len < 2 || len > 6 || toCome >= len) { /* not a state we wrote */
            errno = EILSEQ;
            return kInvalid;
        }
    }
    while (toCome > 0) {
        if (i == n) {
            ps->wchar = value;
            ps->byte = (uint16_t)toCome;
            ps->state = (uint16_t)len;
            return kIncomplete;
        }
        unsigned b = p[i];
        if ((b & 0xC0) != 0x80) {
            errno = EILSEQ;
            return kInvalid;
        }
        bool first = toCome == len - 1;
        toCome--;
        value |= (b & 0x3Fu) << (6 * toCome);
        i++;
        if (first) {
            bool bad =
                (len == 3 && value < 0x800) || len > 4 || (len == 4 && (!wide || value < 0x10000 || value > 0x10FFFF));
            if (bad) {
                errno = EILSEQ;
                return kInvalid;
            }
        }
    }
    *ps = qmo_mbstate_t{};
    *cp = value;
    return i;
}

/* The layer's codec: the UTF-8 code set's encoding, its own decoding. */
struct LayerCodec : platmb::CodeSetCodec {
    LayerCodec() : CodeSetCodec{platCodeSetUtf8()} {}

    size_t Decode(qmo_mbstate_t *ps, const char *s, size_t n, bool pair, char16_t out[2], int *units) const
    {
        char32_t cp;
        size_t r = decodeStep(ps, s, n, pair, &cp);
        if (r == kIncomplete || r == kInvalid)
            return r;
        if (cp >= 0x10000) {
            out[0] = (char16_t)(0xD7C0 + (cp >> 10));
            out[1] = (char16_t)(0xDC00 | (cp & 0x3FF));
            *units = 2;
        } else {
            out[0] = (char16_t)cp; /* surrogate forms included */
            *units = 1;
        }
        return r;
    }
};

} // namespace

size_t qmoU8_mbrtowc(char16_t *out, const char *s, size_t n, qmo_mbstate_t *ps)
{
    return platmb::mbrtowc(LayerCodec(), out, s, n, ps ? ps : &mbrtowcState);
}

size_t qmoU8_mbrlen(const char *s, size_t n, qmo_mbstate_t *ps)
{
    return qmoU8_mbrtowc(nullptr, s, n, ps ? ps : &mbrlenState);
}

size_t qmoU8_wcrtomb(char *s, char16_t wc, qmo_mbstate_t *ps)
{
    return platmb::wcrtomb(LayerCodec(), s, wc, ps ? ps : &wcrtombState);
}

size_t qmoU8_mbsrtowcs(char16_t *dst, const char **src, size_t len, qmo_mbstate_t *ps)
{
    return platmb::mbsrtowcs(LayerCodec(), dst, src, len, ps ? ps : &mbsrtowcsState);
}

size_t qmoU8_wcsrtombs(char *dst, const char16_t **src, size_t len, qmo_mbstate_t *ps)
{
    return platmb::wcsrtombs(LayerCodec(), dst, src, len, ps ? ps : &wcsrtombsState);
}

qmo_wint_t qmoU8_btowc(int c) { return c >= 0 && c < 0x80 ? (qmo_wint_t)c : QMO_WEOF; }

int qmoU8_wctob(qmo_wint_t c)
{
    if (c < 0x80)
        return c;
    if (c >= 0xFF00 && c <= 0xFF5F) /* full-width forms of ASCII */
        return c - 0xFEE0;
    return EOF;
}

namespace {

/* Case of the one-byte characters only (the C locale's tolower and
** toupper): the bytes of longer characters are never touched. */
char *mapCase(char *s, bool upper)
{
    if (!s) {
        errno = EINVAL;
        return nullptr;
    }
    for (char *p = s; *p;) {
        int len = qmo_u8mbclen(p);
        if (len == 1) {
            if (upper && *p >= 'a' && *p <= 'z')
                *p = (char)(*p - 'a' + 'A');
            else if (!upper && *p >= 'A' && *p <= 'Z')
                *p = (char)(*p - 'A' + 'a');
        }
        p += len;
    }
    return s;
}

} // namespace

char *qmoU8_mbslwr(char *s) { return mapCase(s, false); }

char *qmoU8_mbsupr(char *s) { return mapCase(s, true); }

size_t qmoU8_mbsnbcnt(const char *s, size_t count)
{
    if (!s) {
        errno = EINVAL;
        return 0;
    }
    size_t bytes = 0;
    for (size_t k = 0; k < count && s[bytes]; k++)
        bytes += (size_t)qmo_u8mbclen(s + bytes);
    return bytes;
}

size_t qmoU8_mbsnccnt(const char *s, size_t count)
{
    if (!s) {
        errno = EINVAL;
        return 0;
    }
    size_t pos = 0, chars = 0;
    while (pos < count && s[pos]) {
        size_t len = (size_t)qmo_u8mbclen(s + pos);
        if (pos + len > count)
            break;
        pos += len;
        chars++;
    }
    return chars;
}

int qmoU8_iswrtol(qmo_wint_t c) { return c >= 0x05D0 && c <= 0x05EA; }

/* ---- strftime ------------------------------------------------------------
** A UTF-8 process code set formats in UTF-8 already. A legacy one formats
** each conversion on its own, and its text is decoded from the code set;
** the caller's own text stays the UTF-8 it is. */

namespace {

/* The legacy-text result of one conversion in UTF-8; false with EILSEQ. */
bool legacyToUtf8(const platCodeSet *cs, const char *p, size_t n, std::string &out)
{
    const char *end = p + n;
    while (p < end) {
        char16_t units[2];
        int count;
        int r = platCsDecode(cs, p, end, units, &count);
        char32_t c = units[0];
        if (r > 0 && count == 2 && isHigh(units[0]) && isLow(units[1]))
            c = 0x10000 + ((char32_t)(units[0] - 0xD800) << 10) + (units[1] - 0xDC00);
        char buf[4];
        size_t len = r > 0 ? platUtf8EncodeOne(c, buf) : 0;
        if (len == 0) {
            errno = EILSEQ;
            return false;
        }
        out.append(buf, len);
        p += r;
    }
    return true;
}

size_t strftimeLegacy(const platCodeSet *cs, char *buffer, size_t size, const char *format, const struct tm *time)
{
    std::string out, spec, piece;
    for (const char *f = format; *f;) {
        if (*f != '%') {
            const char *next = strchr(f, '%');
            size_t n = next ? (size_t)(next - f) : strlen(f);
            out.append(f, n);
            f += n;
            continue;
        }
        /* '%', flags, width, an E or O modifier, the conversion. */
        const char *start = f++;
        while (*f && strchr("_-0^#", *f))
            f++;
        size_t width = 0;
        while (*f >= '0' && *f <= '9') {
            width = width < 100000 ? width * 10 + (size_t)(*f - '0') : width;
            f++;
        }
        if (*f == 'E' || *f == 'O')
            f++;
        if (*f)
            f++;
        spec.assign(start, (size_t)(f - start));
        piece.assign(256 + width, '\0');
        size_t n = platStrftime(piece.data(), piece.size(), spec.c_str(), time);
        if (!legacyToUtf8(cs, piece.data(), n, out))
            return 0;
    }
    if (out.size() >= size) {
        errno = ERANGE;
        return 0;
    }
    memcpy(buffer, out.c_str(), out.size() + 1);
    return out.size();
}

} // namespace

size_t qmoU8_strftime(char *buffer, size_t size, const char *format, const struct tm *time)
{
    if (!buffer || size == 0)
        return 0;
    *buffer = 0;
    if (!format || !time) {
        errno = EINVAL;
        return 0;
    }
    if (!qmoU8Valid(format)) {
        errno = EILSEQ;
        return 0;
    }
    const platCodeSet *cs = platCodeSetCurrent();
    if (cs->utf8)
        return platStrftime(buffer, size, format, time);
    /* Reached through qmo_strftime only, whose barrier reports an allocation
    ** failure; the buffer is written last, so it stays empty then. */
    size_t n = strftimeLegacy(cs, buffer, size, format, time);
    if (n == 0)
        *buffer = 0;
    return n;
}
