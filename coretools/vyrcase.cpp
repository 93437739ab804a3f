/*
** Case conversion in both encodings (see vyrcase.h). On the UTF-16 road a
** failed conversion leaves an unchanged copy of the source.
*/
#include "coretools/vyrcase.h"

#include <cctype>
#include <cstring>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmomem.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"

namespace {

// Converts and tests the case of narrow strings. The string functions first ask wideRoad: on yes
// the text is widened, handled by a wide function and, for conversions, brought back by
// throughUtf16; on no a loop handles it byte by byte, with vyr_char_toupper and vyr_char_tolower
// deciding the Latin-1 letters. Source and destination may be one buffer because throughUtf16
// finishes its result in temporary storage before writing, and the byte loops write a position
// only after reading it.
bool latin1Switch() { return vyr_latin1_switch() != 0; }

/* src through UTF-16, the wide function, and back into dst; false (dst not
** written) when a conversion fails. Case maps keep every UTF-8 length, so
** the result fits where the source did. */
bool throughUtf16(const char *src, char *dst, int (*wide)(const wchar16 *, wchar16 *))
{
    char16_t *in = nullptr;
    int len = 0;
    if (qmoStrUtf8ToUtf16Alloc(&in, &len, src, -1) != E_OK || !in) {
        if (in)
            qmoStrFree(in);
        return false;
    }
    // Two bytes for each UTF-16 unit plus two for the terminator; the wide function must not
    // lengthen the text.
    wchar16 *out = (wchar16 *)getmem(2 * (size_t)len + 2);
    wide(in, out);
    // A UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair four for its two
    // units, so four per unit is ample.
    char *tmp = (char *)getmem(4 * (size_t)len + 1);
    // The caller promises only as much room as the source took, so a longer result counts as a
    // failure and dst stays untouched.
    bool ok = qmoStrUtf16ToUtf8(tmp, 4 * len + 1, nullptr, out, -1) == E_OK && strlen(tmp) <= strlen(src);
    if (ok)
        strcpy(dst, tmp);
    rlsmem(tmp);
    rlsmem(out);
    qmoStrFree(in);
    return ok;
}

bool wideRoad(const char *s) { return qmoUnicodeIsEnabled() && vyr_str_has_8bit(s); }

void copySource(const char *src, char *dst)
{
    if (dst != src)
        strcpy(dst, src);
}

} // namespace

extern "C" {

int vyr_char_toupper(int c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    // 0xF7 is the division sign and 0xFF has no capital in Latin-1, so both stay out; 0xE9 becomes
    // 0xC9.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7 && latin1Switch())
        return c - 0x20;
    return c;
}

int vyr_char_tolower(int c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    // 0xD7 is the multiplication sign and 0xDF has no capital 0x20 below it, so neither is mapped.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7 && latin1Switch())
        return c + 0x20;
    return c;
}

void ConvertCase_BothEncodings(const char *src, char *dst, int mode)
{
    if (wideRoad(src)) {
        if (!throughUtf16(src, dst, mode == 1 ? vyr_wstr_toupper : vyr_wstr_tolower)) {
            copySource(src, dst);
            dbg_err_crash("ConvertCase_BothEncodings", "conversion failed");
        }
        return;
    }
    /* ASCII maps here; the byte functions decide the rest. */
    int (*map)(int) = mode == 1 ? vyr_char_toupper : vyr_char_tolower;
    const unsigned from = mode == 1 ? 'a' : 'A';
    const int shift = mode == 1 ? -32 : 32;
    const unsigned char *s = (const unsigned char *)src;
    for (; *s; s++, dst++) {
        // The unsigned subtraction makes one comparison test both ends of the letter range: going
        // to upper case, 'b' gives 1 and is shifted, while 'A' wraps to a huge number and is kept.
        unsigned c = *s;
        *dst = (char)(c >= 0x80 ? map((int)c) : c - from < 26 ? (int)c + shift : (int)c);
    }
    *dst = 0;
}

void vyr_str_toupper(const char *src, char *dst) { ConvertCase_BothEncodings(src, dst, 1); }
void vyr_str_tolower(const char *src, char *dst) { ConvertCase_BothEncodings(src, dst, 0); }

void vyr_cnvrt_to_title(const char *src, char *dst)
{
    if (wideRoad(src)) {
        if (!throughUtf16(src, dst, vyr_wstr_to_title)) {
            copySource(src, dst);
            dbg_err_crash("vyr_cnvrt_to_title", "conversion failed");
        }
        return;
    }
    bool start = true;
    const unsigned char *s = (const unsigned char *)src;
    for (; *s; s++, dst++) {
        // Any other byte ends a word, so the apostrophe in "don't" makes the result "Don'T".
        if (isalnum(*s)) {
            *dst = (char)(start ? vyr_char_toupper(*s) : vyr_char_tolower(*s));
            start = false;
        } else {
            *dst = (char)*s;
            start = true;
        }
    }
    *dst = 0;
}

int vyr_str_has_8bit(const char *s)
{
    for (const unsigned char *p = (const unsigned char *)s; *p; p++)
        if (*p >= 0x80)
            return 1;
    return 0;
}

int vyr_str_has_upper(const char *s)
{
    if (!wideRoad(s)) {
        for (const unsigned char *p = (const unsigned char *)s; *p; p++)
            if (vyr_char_tolower(*p) != *p)
                return 1;
        return 0;
    }
    char16_t *w = nullptr;
    int len = 0;
    // Stays 0 when the conversion fails, so unconvertible text is reported as having no capitals.
    int upper = 0;
    if (qmoStrUtf8ToUtf16Alloc(&w, &len, s, -1) == E_OK && w) {
        wchar16 *low = (wchar16 *)getmem(2 * (size_t)len + 2);
        vyr_wstr_tolower(w, low);
        upper = vyr_wstrcmp(w, low) != 0;
        rlsmem(low);
    }
    if (w)
        qmoStrFree(w);
    return upper;
}

} // extern "C"
