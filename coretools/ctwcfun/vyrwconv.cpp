/*
** Narrow and wide conversion (see vyrwconv.h).
**
** Packed EUC code: the single-character form of Japanese EUC text in 16 bits.
** Code set 0 (ASCII) is the byte; code set 1 (two bytes with the high bit) is
** first << 8 | second, which carries 0x8080; code set 2 (0x8E and a byte) is
** that byte, which carries 0x80; code set 3 (0x8F and two bytes) is
** second << 8 | (third & 0x7F), which carries 0x8000 alone.
*/
#include "coretools/ctwcfun/vyrwconv.h"

#include <cstring>
#include <string>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmotranscode.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrlegacy.h"
#include "coretools/ctwcfun/vyrwstr.h"

namespace {

size_t wideLength(const wchar16 *s) { return (size_t)vyr_wstrlen(s); }

/* Narrow text into a buffer of at least strlen + 1 units: UTF-8 never takes
** fewer bytes than UTF-16 takes units, nor does its in-band escape. */
bool narrowToWide(wchar16 *dst, const char *src, size_t len)
{
    return qmoStrUtf8ToUtf16(dst, (int)len + 1, nullptr, src, (int)len) == E_OK;
}

/* Short text is converted here in line, without the kernel's set-up (length
** pass, sink, scan): up to SHORT_UNITS characters of the forms that need no
** decision (ASCII but the escape's 0x01, two-byte and non-surrogate
** three-byte forms, all in their shortest form). Anything else, and what
** follows the first SHORT_UNITS characters, goes to the kernel from that
** character on, which gives the very text and status a whole conversion
** would (the kernel converts character by character and stops on the same
** faults). Each step reads a following unit only after the one before it
** proved to belong to the character, so nothing past the NUL is read. */
enum { SHORT_UNITS = 32 };

/* The position after the directly converted characters; *out advanced. */
const unsigned char *shortNarrowToWide(wchar16 **out, const unsigned char *p)
{
    wchar16 *o = *out;
    for (int k = 0; k < SHORT_UNITS; ++k) {
        unsigned b = p[0];
        if (b >= 0x02 && b < 0x80) {
            *o++ = (wchar16)b;
            p += 1;
        } else if (b >= 0xC2 && b < 0xE0 && (p[1] & 0xC0) == 0x80) {
            *o++ = (wchar16)(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if ((b & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            unsigned c = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                break;
            *o++ = (wchar16)c;
            p += 3;
        } else {
            break;
        }
    }
    *out = o;
    return p;
}

const wchar16 *shortWideToNarrow(unsigned char **out, const wchar16 *p)
{
    unsigned char *o = *out;
    for (int k = 0; k < SHORT_UNITS; ++k) {
        unsigned c = p[k];
        if (c >= 0x02 && c < 0x80) {
            *o++ = (unsigned char)c;
        } else if (c >= 0x80 && c < 0x800) {
            o[0] = (unsigned char)(0xC0 | c >> 6);
            o[1] = (unsigned char)(0x80 | (c & 0x3F));
            o += 2;
        } else if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
            o[0] = (unsigned char)(0xE0 | c >> 12);
            o[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            o[2] = (unsigned char)(0x80 | (c & 0x3F));
            o += 3;
        } else {
            *out = o;
            return p + k;
        }
    }
    *out = o;
    return p + SHORT_UNITS;
}

} // namespace

extern "C" {

wchar16 *vyr_str_to_wstr(wchar16 *dst, const char *src)
{
    if (!dst || !src)
        return nullptr;
    if (!qmoUnicodeIsEnabled())
        return strtows(dst, src);
    wchar16 *o = dst;
    const char *rest = (const char *)shortNarrowToWide(&o, (const unsigned char *)src);
    if (!*rest) {
        *o = 0;
        return dst;
    }
    return narrowToWide(o, rest, strlen(rest)) ? dst : nullptr;
}

char *vyr_wstr_to_str(char *dst, const wchar16 *src)
{
    if (!dst || !src)
        return nullptr;
    if (!qmoUnicodeIsEnabled())
        return wstostr(dst, src, 0);
    unsigned char *o = (unsigned char *)dst;
    const wchar16 *rest = shortWideToNarrow(&o, src);
    if (!*rest) {
        *o = 0;
        return dst;
    }
    size_t n = wideLength(rest);
    return qmoStrUtf16ToUtf8((char *)o, (int)(4 * n + 1), nullptr, rest, (int)n) == E_OK ? dst : nullptr;
}

char *vyr_wstr_to_str_mode(char *dst, const wchar16 *src, int mode)
{
    if (!dst || !src)
        return nullptr;
    if (!qmoUnicodeIsEnabled())
        return wstostr(dst, src, mode);
    if (mode != 1)
        return vyr_wstr_to_str(dst, src);
    size_t n = wideLength(src);
    return qmoStrUtf16ToNative(dst, (int)(4 * n + 1), nullptr, src, (int)n, 0, nullptr) == E_OK ? dst : nullptr;
}

int vyr_wstr_to_str_buf(const wchar16 *src, char *dst, int size)
{
    if (!src || !dst || size <= 0)
        return VYR_CONV_BAD_ARG;
    dst[0] = 0;
    char local[4096];
    char *tmp = local;
    size_t n = wideLength(src);
    if (n >= 1024 && !(tmp = (char *)getmem_null(4 * n + 4)))
        return VYR_CONV_NO_MEMORY;
    int rc = VYR_CONV_FAILED;
    if (vyr_wstr_to_str(tmp, src)) {
        size_t len = strlen(tmp);
        rc = len < (size_t)size ? VYR_CONV_OK : VYR_CONV_NO_ROOM;
        if (rc == VYR_CONV_OK)
            memcpy(dst, tmp, len + 1);
    }
    if (tmp != local)
        rlsmem(tmp);
    return rc;
}

int vyr_wstr_to_str_n(const wchar16 *src, char *dst, int size)
{
    if (!src || !dst || size <= 0)
        return VYR_CONV_BAD_ARG;
    dst[0] = 0;
    if (!qmoUnicodeIsEnabled())
        return VYR_CONV_FAILED;
    /* The converter stops before the first character that does not fit. */
    QmoErrorT rc = qmoStrUtf16ToUtf8(dst, size, nullptr, src, -1);
    if (rc == E_OK || rc == E_BUFFER_OVERFLOW)
        return VYR_CONV_OK;
    dst[0] = 0;
    return VYR_CONV_FAILED;
}

int vyr_mbtowc_any(wchar16 *dst, const char *src, int size)
{
    if (!src || !qmoUnicodeIsEnabled())
        return -1;
    return qmo_u8tou16(dst, src, size < 0 ? strnlen(src, 4) : (size_t)size);
}

int vyr_euc_char_len(int byte)
{
    byte &= 0xFF;
    return byte == 0x8F ? 3 : (byte & 0x80) ? 2 : 1;
}

int vyr_mb_char_len(int byte)
{
    if (!qmoUnicodeIsEnabled())
        return vyr_euc_char_len(byte);
    byte &= 0xFF;
    return byte < 0x80 ? 1 : byte >= 0xE0 ? 3 : 2;
}

int vyr_mbtowc_euc(wchar16 *dst, const char *src, int size)
{
    if (!src)
        return 0;
    const unsigned char *s = (const unsigned char *)src;
    int len = vyr_euc_char_len(s[0]);
    if (size >= 0 && size < len)
        return 0;
    unsigned code;
    int used = len;
    if (len == 1) {
        code = s[0];
    } else if (s[1] == 0) {
        /* A lead or single-shift byte before the terminator stands alone. */
        code = s[0];
        used = 1;
    } else if (s[0] == 0x8E) {
        code = s[1];
    } else if (s[0] == 0x8F) {
        if (s[2] == 0) {
            code = s[1];
            used = 2;
        } else {
            code = (unsigned)s[1] << 8 | (s[2] & 0x7F);
        }
    } else {
        code = (unsigned)s[0] << 8 | s[1];
    }
    if (dst)
        *dst = (wchar16)code;
    return used;
}

int wc16_to_euc_bytes(char *dst, unsigned code)
{
    unsigned char hi = (code >> 8) & 0xFF, lo = code & 0xFF;
    bool b15 = code & 0x8000, b7 = code & 0x80;
    if (!b15 && !b7) {
        dst[0] = (char)(lo & 0x7F);
        return 1;
    }
    if (!b15) {
        dst[0] = (char)0x8E;
        dst[1] = (char)lo;
        return 2;
    }
    if (b7) {
        dst[0] = (char)hi;
        dst[1] = (char)lo;
        return 2;
    }
    dst[0] = (char)0x8F;
    dst[1] = (char)hi;
    dst[2] = (char)(lo | 0x80);
    return 3;
}

unsigned wc16_cs1(unsigned code) { return code >= 256 ? code | 0x8080 : code; }
unsigned wc16_cs3(unsigned code) { return code >= 256 ? code | 0x8000 : code; }
unsigned wc16_to_jis(unsigned code) { return code >= 256 ? code & 0x7F7F : code; }

int vyr_wchar_to_euc(wchar16 c)
{
    char bytes[8];
    int len = 0;
    if (qmoStrUtf16ToEuc(bytes, (int)sizeof bytes, &len, &c, 1, '?', nullptr) != E_OK)
        return -1;
    int value = 0;
    for (int i = 0; i < len; i++)
        value = value << 8 | (unsigned char)bytes[i];
    return value;
}

} // extern "C"

VyrWideArg::VyrWideArg(const char *narrow) : m_block(nullptr), m_text(nullptr)
{
    if (!narrow || !qmoUnicodeIsEnabled())
        return;
    size_t len = strlen(narrow);
    wchar16 *dst = m_inline;
    if (len >= INLINE && !(dst = m_block = (wchar16 *)getmem_null(2 * len + 2)))
        return;
    if (narrowToWide(dst, narrow, len))
        m_text = dst;
}

VyrWideArg::~VyrWideArg()
{
    if (m_block)
        rlsmem(m_block);
}
