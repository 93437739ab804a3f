/*
** Legacy-mode string conversion (see vyrlegacy.h).
*/
#include "coretools/ctwcfun/vyrlegacy.h"

#include <cstring>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmotranscode.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrescape.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrjis.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrtrace.h"
#include "platform/wintypes.h"

namespace {

constexpr int kJapanese = 1;
constexpr int kEnglish = 0;
constexpr wchar16 kEuro = 0x20AC;
constexpr unsigned char kEuroByte = 128;
constexpr int kMaxBytes = 4;    /* of one wide unit */
constexpr int kMbtowcBytes = 3; /* the most one character may take */
constexpr char kDefaultChar = '?';

/* The languages whose text goes through their Windows code page whole. */
bool codePageLanguage(int code)
{
    // Japanese and English are absent because strtows and wstostr give them branches of their own;
    // any other code missing here is converted character by character, with escapes passed
    // through.
    switch (code) {
    case 4:
    case 6:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 20: return true;
    default: return false;
    }
}

// A language whose code page is 0 takes the native encoding; the rest are first mapped to a
// qmoLang id, which the encoding lookup needs.
EncodingT encodingOf(int code)
{
    return lang_code_page(code) == 0 ? (EncodingT)ENCODING_NATIVE : qmoLangNativeEncoding(qmoLangFromVyrLang(code));
}

/* A failed whole-string conversion, by the name Windows gives it. */
void reportFailure(const char *prefix, QmoErrorT status)
{
    switch (status) {
    case E_INVALID_ARG:
    case E_INVALID_POINTER: vyr_printf("%s:ERROR_INVALID_PARAMETER\n", prefix); break;
    case E_BUFFER_OVERFLOW:
    case E_INVALID_SIZE: vyr_printf("%s:ERROR_INSUFFICIENT_BUFFER\n", prefix); break;
    case E_INVALID_DATA:
    case E_INVALID_FORMAT:
    case E_INVALID_CHAR_SEQUENCE:
    case E_OOE_CHAR: vyr_printf("%s:ERROR_NO_UNICODE_TRANSLATION\n", prefix); break;
    default: vyr_printf("%s:Error - %d\n", prefix, (int)status); break;
    }
}

/* One character of the language's code page: 1 and its unit, else 0. */
bool codePageToUnit(int language, const char *bytes, int length, wchar16 *unit)
{
    // Room for more than one unit lets a longer result arrive and be turned down by n != 1, so a
    // character that needs a surrogate pair counts as a failure. *unit is written only on success.
    wchar16 out[4];
    int n = 0;
    if (qmoStrMultibyteToUtf16(out, 4, &n, bytes, length, encodingOf(language)) != E_OK || n != 1)
        return false;
    *unit = out[0];
    return true;
}

/* A lead byte is one that does not make a character alone but does with
** the byte after it. */
bool isLeadByte(int language, const char *src)
{
    wchar16 unit;
    // The test of src[1] keeps the terminator from being taken as a second byte, so a lone last
    // byte is never a lead byte.
    return !codePageToUnit(language, src, 1, &unit) && src[1] && codePageToUnit(language, src, 2, &unit);
}

int multibyteLanguage()
{
    // Asked once, at the first call, and kept: a later change of language does not alter the
    // answer.
    static const int multibyte = lang_is_multibyte(lang_get_language());
    return multibyte;
}

} // namespace

extern "C" {

// Returns dst even when the conversion fails: the code page branch then leaves an empty string,
// and the escape-aware branch keeps what came before the bad character. Only a null argument gives
// null.
wchar16 *strtows(wchar16 *dst, const char *src)
{
    if (!dst || !src) {
        vyr_printf("STRTOWS :Illegal NULL pointer !!!");
        return nullptr;
    }
    int language = lang_get_language();
    size_t length = strlen(src);
    if (language == kJapanese) {
        euc_str_to_unicode_str(dst, src);
    } else if (codePageLanguage(language)) {
        int n = 0;
        // The capacity counts the terminator, which is stored below at dst[n]; setting n to 0 on
        // failure is what empties the string.
        QmoErrorT st = qmoStrMultibyteToUtf16(dst, (int)length + 1, &n, src, (int)length, encodingOf(language));
        if (st != E_OK) {
            reportFailure("strtows", st);
            n = 0;
        }
        dst[n] = 0;
    } else if (language == kEnglish) {
        size_t i = 0;
        for (; i < length; i++) {
            // Unsigned, so that byte 0xE9 becomes unit 0x00E9 and is not sign-extended. Only 128
            // changes value: bytes 128, 53 give 0x20AC, 0x35.
            unsigned char byte = (unsigned char)src[i];
            dst[i] = byte == kEuroByte ? kEuro : byte;
        }
        dst[i] = 0;
    } else {
        vyrConvertEscaped(dst, src, [](wchar16 *out, const char *&p) {
            // Returns 1 however many bytes were used, since the count is of units written; p moves
            // by the bytes. Zero must end the text too, or the loop would never advance.
            int used = qmo_mbtowc(out, p, kMbtowcBytes);
            if (used <= 0)
                return -1;
            p += used;
            return 1;
        });
    }
    return dst;
}

// dst may need four bytes per unit and a terminator, 13 bytes for 3 units. mode matters for
// Japanese only.
char *wstostr(char *dst, const wchar16 *src, int mode)
{
    if (!dst || !src) {
        vyr_printf("WSTOSTR :  Illegal NULL pointer !!!");
        return nullptr;
    }
    int language = lang_get_language();
    int length = vyr_wstrlen(src);
    if (language == kJapanese) {
        if (mode == 1)
            unicode_str_to_multibyte_str(dst, src);
        else
            unicode_str_to_euc_str(dst, src);
    } else if (codePageLanguage(language)) {
        int n = 0;
        QmoErrorT st = qmoStrUtf16ToMultibyte(dst, kMaxBytes * length + 1, &n, encodingOf(language), src, length,
                                              kDefaultChar, nullptr);
        if (st != E_OK) {
            reportFailure("wstostr", st);
            n = 0;
        }
        dst[n] = 0;
    } else if (language == kEnglish) {
        int i = 0;
        // The euro is tested before the mask because its low byte alone would be 0xAC; 0x20AC
        // becomes 128, the reverse of strtows.
        for (; i < length; i++)
            dst[i] = src[i] == kEuro ? (char)kEuroByte : (char)(src[i] & 0xFF);
        dst[i] = 0;
    } else {
        vyrConvertEscaped(dst, src, [](char *out, const wchar16 *&p) {
            // Converted aside first, so that a result longer than kMaxBytes never reaches dst; the
            // text then ends before that character.
            char bytes[16];
            int n = qmo_wctomb(bytes, *p);
            if (n <= 0 || n > kMaxBytes)
                return -1;
            memcpy(out, bytes, (size_t)n);
            p++;
            return n;
        });
    }
    return dst;
}

// Returns the bytes used, or -1. With a null dst it only measures, by the EUC rule for the first
// byte whatever the language.
int vyr_mbtowc(wchar16 *dst, const char *src, int size)
{
    if (!src)
        return -1;
    if (!dst)
        return vyr_euc_char_len((unsigned char)src[0]);
    int language = lang_get_language();
    if (language == kJapanese) {
        int used = vyr_mbtowc_euc(dst, src, size);
        // A count of 0 becomes -1, so a caller stepping by the result never stands still.
        return used == 0 ? -1 : used;
    }
    int length = isLeadByte(language, src) ? 2 : 1;
    if (size < length && size != -1)
        dbg_order_debug("vyr_mbtowc", "input spec says convert <=%d bytes; local rule says convert more (%d)", size,
                        length);
    if (!codePageToUnit(language, src, length, dst)) {
        trace_printf("vyr_mbtowc:Error - %d\n", (int)ERROR_NO_UNICODE_TRANSLATION);
        return -1;
    }
    return length;
}

// Unicode mode outranks the language, and Japanese outranks the code page route. No terminator is
// added here.
int vyr_wctomb(char *dst, wchar16 c)
{
    if (!dst)
        return -1;
    if (qmoUnicodeIsEnabled())
        return qmo_u16tou8(dst, c);
    if (lang_is_japanese)
        return wc16_to_euc_bytes(dst, c);
    int n = 0;
    char bytes[kMaxBytes + 1];
    // The bytes reach dst only once the count is known to be 1 to 4, so a failure on this route
    // leaves dst as it was.
    if (qmoStrUtf16ToMultibyte(bytes, sizeof bytes, &n, encodingOf(lang_get_language()), &c, 1, 0, nullptr) != E_OK ||
        n <= 0 || n > kMaxBytes) {
        trace_printf("vyr_wctomb:Error - %d\n", (int)ERROR_NO_UNICODE_TRANSLATION);
        return -1;
    }
    memcpy(dst, bytes, (size_t)n);
    return n;
}

int vyr_lang_lead_byte(int language, int byte)
{
    const char one = (char)byte;
    wchar16 unit;
    // Judges the byte alone, unlike isLeadByte: whatever does not convert by itself counts, except
    // 0, which is ruled out first.
    return byte && !codePageToUnit(language, &one, 1, &unit);
}

int vyr_lang_bytes_to_unit(int language, const char *bytes, int length, wchar16 *unit)
{
    return bytes && unit && length > 0 && codePageToUnit(language, bytes, length, unit);
}

// Outside Unicode mode every language goes through qmo_wctomb, without the separate routes of
// vyr_wctomb.
int vyr_wctomb_char(char *dst, wchar16 c)
{
    if (!dst)
        return -1;
    return qmoUnicodeIsEnabled() ? qmo_u16tou8(dst, c) : qmo_wctomb(dst, c);
}

int wc16towc32(wchar16 *code)
{
    if (!multibyteLanguage())
        return 1;
    // Zero-filled so that up to three EUC bytes are already terminated for strtows, which reads
    // them in the current language; only the first resulting unit is kept.
    char bytes[4] = {};
    wc16_to_euc_bytes(bytes, *code);
    wchar16 wide[4];
    strtows(wide, bytes);
    *code = wide[0];
    return 1;
}

int wc32towc16(wchar16 *code, wchar16 c)
{
    if (!multibyteLanguage()) {
        *code = c;
        return 1;
    }
    // Zero-filled, so a byte the conversion did not write reads as 0 in the packing below. On
    // failure *code keeps its old value.
    unsigned char b[16] = {};
    if (qmo_wctomb((char *)b, c) <= 0)
        return -1;
    // Packs an EUC sequence into one unit. 0x8E 0xB1 gives 0x00B1 and 0xB0 0xA1 gives 0xB0A1. 0x8F
    // 0xB0 0xA1 drops its prefix and gives 0xB021: the cleared high bit of the last byte tells it
    // from the two-byte form.
    if (b[0] == 0x8E)
        *code = b[1];
    else if (b[0] == 0x8F)
        *code = (wchar16)(b[1] << 8 | (b[2] & 0x7F));
    else if (b[0] & 0x80)
        *code = (wchar16)(b[0] << 8 | b[1]);
    else
        *code = b[0];
    return 1;
}

} // extern "C"
