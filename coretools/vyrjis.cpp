/*
** Japanese legacy text (see vyrjis.h). The toolkit owns the pair arithmetic
** and the code page 932 characters; this adds the escapes and the reports.
*/
#include "coretools/vyrjis.h"

#include <cstring>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmojis.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmotranscode.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrescape.h"
#include "coretools/ctwcfun/vyrlegacy.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrtrace.h"
#include "platform/wintypes.h"

namespace {

constexpr int kMaxBytes = 4; /* of one wide unit */
constexpr int kJapanese = 1;
constexpr int kSjisStatic = 520;
// Not a valid Unicode character, so the readers below can return it for the end of input without
// hiding real text.
constexpr wchar16 kEndOfInput = 0xFFFF;
// In EUC-JP this byte comes before a half-width kana, which so takes two bytes there against one
// in Shift-JIS.
constexpr unsigned char kSingleShift = 0x8E;

// Lead bytes are 0x81..0x9F and 0xE0..0xEF; the half-width kana fill 0xA1..0xDF between them, so a
// byte never passes both tests.
bool sjisLead(unsigned char b) { return (b >= 129 && b <= 159) || (b >= 224 && b <= 239); }
bool halfWidthKana(unsigned char b) { return b >= 161 && b <= 223; }

/* One UTF-8 sequence from the source: 1 and its unit, 0 when it does not
** convert (a character beyond the 16-bit range included), -1 at the end. */
int readUtf8(vyr_getbyte_fn getbyte, void *source, int first, wchar16 *unit)
{
    char bytes[8] = {(char)first};
    int n = (first & 0xFF) >= 0xF0 ? 4 : vyr_mb_char_len(first);
    // An impossible length falls back to the first byte alone, so nothing more is taken from the
    // source and the conversion judges that byte.
    if (n < 1 || n > 4)
        n = 1;
    for (int i = 1; i < n; i++) {
        int b = getbyte(source);
        if (b < 0)
            return -1;
        bytes[i] = (char)b;
    }
    wchar16 out[2] = {};
    /* The bytes it took; a character beyond 16 bits does not fit one unit. */
    if (qmo_u8tou16(out, bytes, (size_t)n) < 0)
        return 0;
    *unit = out[0];
    return 1;
}

int streamGet(void *source) { return qmo_fgetc((FILE *)source); }
int streamPut(int byte, void *target) { return qmo_fputc(byte, (FILE *)target); }

/* A unit in the current language's code page: 0 is the process code set. */
int unitToCodePage(wchar16 c, char *out)
{
    int language = lang_get_language();
    if (lang_code_page(language) == 0) {
        char buf[16];
        // The conversion goes through a local buffer and the length is checked before copying, as
        // put_unicode_wc passes an array of only kMaxBytes.
        int n = qmo_wctomb(buf, c);
        if (n <= 0 || n > kMaxBytes)
            return 0;
        for (int i = 0; i < n; i++)
            out[i] = buf[i];
        return n;
    }
    EncodingT encoding = qmoLangNativeEncoding(qmoLangFromVyrLang(language));
    char buf[kMaxBytes + 1];
    int n = 0;
    if (qmoStrUtf16ToMultibyte(buf, sizeof buf, &n, encoding, &c, 1, 0, nullptr) != E_OK || n <= 0 || n > kMaxBytes)
        return 0;
    for (int i = 0; i < n; i++)
        out[i] = buf[i];
    return n;
}

/* The EUC bytes of one unit for Japanese, else the code page's bytes. */
int unitToLanguageBytes(wchar16 c, char *out)
{
    if (lang_get_language() == kJapanese)
        return qmoUnitToEucJp(c, (unsigned char *)out);
    return unitToCodePage(c, out);
}

// Shared loop of the two string converters. The source pointer moves on before the result is
// known, so a unit that does not convert is consumed too: it is traced under the given name and
// becomes one space.
template <class Convert> int unicodeToBytes(char *dst, const wchar16 *src, const char *name, Convert convert)
{
    return vyrConvertEscaped(dst, src, [&](char *out, const wchar16 *&p) {
        int n = convert(*p++, out);
        if (n > 0)
            return n;
        trace_printf("%s:Error - %d\n", name, (int)ERROR_NO_UNICODE_TRANSLATION);
        *out = ' ';
        return 1;
    });
}

} // namespace

extern "C" {

void jis_to_sjis(unsigned char *b1, unsigned char *b2) { qmoJisToShiftJis(b1, b2); }

void sjis_to_jis(unsigned char *b1, unsigned char *b2) { qmoShiftJisToJis(b1, b2); }

int euc_str_to_unicode_str(wchar16 *dst, const char *src)
{
    return vyrConvertEscaped(dst, (const unsigned char *)src, [](wchar16 *out, const unsigned char *&p) {
        // Starting at 1 keeps the loop moving even if a failed conversion leaves the count alone.
        int used = 1;
        if (!qmoEucJpCharToUnit(p, out, &used))
            *out = 0;
        p += used;
        return 1;
    });
}

int unicode_str_to_euc_str(char *dst, const wchar16 *src)
{
    return unicodeToBytes(dst, src, "unicode_str_to_euc_str",
                          [](wchar16 c, char *out) { return qmoUnitToEucJp(c, (unsigned char *)out); });
}

int unicode_str_to_multibyte_str(char *dst, const wchar16 *src)
{
    return unicodeToBytes(dst, src, "unicode_str_to_multibyte_str", unitToCodePage);
}

} // extern "C"

extern "C" {

int sjis_str_to_euc(const char *src, int room, char *dst, int *chars)
{
    int count = 0, out = 0, cut = 0;
    // Nothing is written here, not even a terminator; the result is 1 only when there was source
    // text that got lost.
    if (!src || !dst || room <= 0) {
        if (chars)
            *chars = 0;
        return src && *src ? 1 : 0;
    }
    const unsigned char *p = (const unsigned char *)src;
    while (*p) {
        unsigned char bytes[2];
        int n = 1;
        // A lead byte at the very end has no partner: the conversion stops before it, and this
        // does not count as a cut.
        if (sjisLead(p[0])) {
            if (!p[1])
                break;
            bytes[0] = p[0], bytes[1] = p[1];
            sjis_to_jis(&bytes[0], &bytes[1]);
            // EUC is the JIS pair with both high bits set: 0x30 0x21 becomes 0xB0 0xA1.
            bytes[0] |= 0x80, bytes[1] |= 0x80;
            n = 2;
        } else if (halfWidthKana(p[0])) {
            bytes[0] = kSingleShift, bytes[1] = p[0];
            n = 2;
        } else {
            bytes[0] = p[0];
        }
        // One byte stays reserved for the terminator, and a character goes in whole or not at all.
        // With room 4, two kanji need 4 bytes against 3 usable, so the second is dropped and the
        // result is 1.
        if (out + n > room - 1) {
            cut = 1;
            break;
        }
        memcpy(dst + out, bytes, (size_t)n);
        out += n;
        // The step follows the source, not n: a half-width kana writes two bytes but takes up one.
        p += sjisLead(p[0]) ? 2 : 1;
        count++;
    }
    dst[out] = 0;
    if (chars)
        *chars = count;
    return cut;
}

char *sjis_str_to_euc_alloc(const char *src)
{
    if (!src)
        return nullptr;
    // No source byte grows to more than two (half-width kana), so this room always suffices and
    // the cut result can be ignored.
    size_t room = 3 * strlen(src) + 1;
    char *block = (char *)getmem(room);
    if (!block)
        return nullptr;
    sjis_str_to_euc(src, (int)room, block, nullptr);
    char *shrunk = (char *)relocmem(block, strlen(block) + 1);
    // When shrinking fails the full-size block is returned instead; either way the caller receives
    // the block.
    return shrunk ? shrunk : block;
}

// For Japanese the result is the static buffer, overwritten by the next call and holding at most
// 519 bytes; for other languages it is the caller's own text, uncopied. The character count is
// then simply the byte count.
int lang_sjis_text_to_euc(const char *text, const char **out, int *chars, int *bytes)
{
    static char buffer[kSjisStatic];
    int n = 0, cut = 0;
    const char *result = text;
    if (text && lang_get_language() == kJapanese) {
        cut = sjis_str_to_euc(text, kSjisStatic, buffer, &n);
        result = buffer;
    } else {
        n = text ? (int)strlen(text) : 0;
    }
    if (out)
        *out = result;
    if (chars)
        *chars = n;
    if (bytes)
        *bytes = result ? (int)strlen(result) : 0;
    return cut;
}

wchar16 fget_unicode_wc(vyr_getbyte_fn getbyte, void *source)
{
    if (!getbyte)
        return kEndOfInput;
    int b = getbyte(source);
    if (b < 0)
        return kEndOfInput;
    wchar16 unit = 0;
    // Unicode mode reads UTF-8 whatever the language is. A sequence that does not convert and one
    // broken off by the end both return 0xFFFF.
    if (qmoUnicodeIsEnabled()) {
        int r = readUtf8(getbyte, source, b, &unit);
        return r == 1 ? unit : kEndOfInput;
    }
    int language = lang_get_language();
    unsigned char bytes[3] = {(unsigned char)b, 0, 0};
    if (language == kJapanese) {
        // Only 0xA1..0xFE and the single shift take a second byte; reading one after ASCII would
        // swallow the next character.
        if ((b >= 161 && b <= 254) || b == kSingleShift) {
            int b2 = getbyte(source);
            if (b2 < 0)
                return kEndOfInput;
            bytes[1] = (unsigned char)b2;
        }
        int used = 1;
        // A failed Japanese conversion gives 0 without a trace line, where the other languages
        // trace and return 0xFFFF.
        return qmoEucJpCharToUnit(bytes, &unit, &used) ? unit : 0;
    }
    int length = 1;
    if (vyr_lang_lead_byte(language, b)) {
        int b2 = getbyte(source);
        if (b2 < 0)
            return kEndOfInput;
        bytes[1] = (unsigned char)b2;
        length = 2;
    }
    if (vyr_lang_bytes_to_unit(language, (const char *)bytes, length, &unit))
        return unit;
    trace_printf("fget_unicode_wc:Error - %d\n", (int)ERROR_NO_UNICODE_TRANSLATION);
    return kEndOfInput;
}

wchar16 fget_unicode_wc_stream(FILE *stream) { return stream ? fget_unicode_wc(streamGet, stream) : kEndOfInput; }

// Returns c in every case, so the result does not tell whether the unit converted; one that did
// not is traced and written as a space.
wchar16 put_unicode_wc(wchar16 c, vyr_putbyte_fn putbyte, void *target)
{
    if (!putbyte)
        return c;
    char bytes[kMaxBytes];
    int n = unitToLanguageBytes(c, bytes);
    if (n <= 0) {
        trace_printf("put_unicode_wc:Error - %d\n", (int)ERROR_NO_UNICODE_TRANSLATION);
        bytes[0] = ' ';
        n = 1;
    }
    // The cast keeps bytes above 127 positive for the callback: 0xB0 arrives as 176, not as a
    // negative number.
    for (int i = 0; i < n; i++)
        putbyte((unsigned char)bytes[i], target);
    return c;
}

wchar16 put_unicode_wc_stream(wchar16 c, FILE *stream) { return stream ? put_unicode_wc(c, streamPut, stream) : c; }

// The language selects the form: packed EUC for Japanese, the wc32towc16 result for four numbered
// languages, a single narrow byte for Hebrew, and the unit itself otherwise. On failure Japanese
// and Hebrew give 0, while the numbered languages give back c.
wchar16 unicode_to_wchar(wchar16 c)
{
    int language = lang_get_language();
    if (language == kJapanese) {
        char bytes[kMaxBytes + 1] = {};
        int n = qmoUnitToEucJp(c, (unsigned char *)bytes);
        wchar16 packed = 0;
        if (n <= 0 || vyr_mbtowc_euc(&packed, bytes, n) <= 0) {
            trace_printf("unicode_to_wchar:Error - %d\n", (int)ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        return packed;
    }
    if (language == 6 || language == 8 || language == 9 || language == 10) {
        wchar16 code = c;
        return wc32towc16(&code, c) == 1 ? code : c;
    }
    if (lang_is_hebrew(language)) {
        const wchar16 one[2] = {c, 0};
        char narrow[kMaxBytes + 1] = {};
        // Without the cast a byte above 127 could widen as a negative number and fill the upper
        // half of the unit.
        return wstostr(narrow, one, 0) ? (unsigned char)narrow[0] : 0;
    }
    return c;
}

int jis_hex_to_wchar(wchar16 *out, const char *hex)
{
    if (!out)
        return 0;
    *out = 0;
    if (!hex || lang_get_language() != kJapanese)
        return 0;
    unsigned hi = 0, lo = 0;
    // One pair of digits is enough; the low byte then stays 0.
    if (sscanf(hex, "%2x%2x", &hi, &lo) < 1)
        return 0;
    unsigned code = 0;
    // Adding 128 turns each JIS byte into its EUC byte: "3021" gives 0x30 + 0x80 = 0xB0 and 0x21 +
    // 0x80 = 0xA1, so code is 0xB0A1. A zero byte is skipped, so that it stays 0 instead of
    // becoming 0x80.
    if (hi > 0)
        code = ((hi + 128) & 0xFF) << 8;
    if (lo > 0)
        code |= (lo + 128) & 0xFF;
    wchar16 packed = (wchar16)code;
    wc16towc32(&packed);
    /* In Unicode mode the wide form is UTF-16 already: one unit. */
    *out = packed;
    return 1;
}

int wchar_to_jis_hex(char *buf, const wchar16 *c)
{
    if (!buf)
        return 0;
    // Preset so that a failure still leaves a readable code; buf must hold 5 bytes.
    strcpy(buf, "0000");
    if (!c || lang_get_language() != kJapanese)
        return 0;
    /* In Unicode mode the wide form is UTF-16 already. */
    unsigned code = unicode_to_wchar(*c);
    unsigned hi = code >> 8, lo = code & 0xFF;
    // Undoes the offset of jis_hex_to_wchar: 0xB0A1 gives "3021". A value with a high byte of 128
    // or less is printed unchanged, so 0x0041 gives "0041".
    if (hi > 128) {
        hi -= 128;
        if (lo >= 128)
            lo -= 128;
    }
    snprintf(buf, 5, "%02x%02x", hi & 0xFF, lo & 0xFF);
    return 1;
}

wchar16 *vyr_itow_static(int n)
{
    // Shared by all calls, so a result lasts only until the next one. The longest 32-bit value,
    // -2147483648, takes 11 units and the terminator.
    static wchar16 buffer[16];
    char digits[16];
    snprintf(digits, sizeof digits, "%d", n);
    int i = 0;
    for (; digits[i]; i++)
        buffer[i] = (wchar16)digits[i];
    buffer[i] = 0;
    return buffer;
}

} // extern "C"
