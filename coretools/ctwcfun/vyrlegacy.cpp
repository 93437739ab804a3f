/*
** Legacy-mode string conversion (see vyrlegacy.h).
*/
#include "coretools/ctwcfun/vyrlegacy.h"

#include <cstring>

#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmotranscode.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrescape.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrjis.h"
#include "coretools/vyrlang.h"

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

} // namespace

extern "C" {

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
        QmoErrorT st = qmoStrMultibyteToUtf16(dst, (int)length + 1, &n, src, (int)length, encodingOf(language));
        if (st != E_OK) {
            reportFailure("strtows", st);
            n = 0;
        }
        dst[n] = 0;
    } else if (language == kEnglish) {
        size_t i = 0;
        for (; i < length; i++) {
            unsigned char byte = (unsigned char)src[i];
            dst[i] = byte == kEuroByte ? kEuro : byte;
        }
        dst[i] = 0;
    } else {
        const char *p = src;
        int w = 0;
        while (*p) {
            if (*p == VYR_ESCAPE_START) {
                w += vyrCopyEscape(dst + w, p);
                continue;
            }
            wchar16 unit = 0;
            int used = qmo_mbtowc(&unit, p, kMbtowcBytes);
            if (used <= 0)
                break;
            dst[w++] = unit;
            p += used;
        }
        dst[w] = 0;
    }
    return dst;
}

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
        for (; i < length; i++)
            dst[i] = src[i] == kEuro ? (char)kEuroByte : (char)(src[i] & 0xFF);
        dst[i] = 0;
    } else {
        const wchar16 *p = src;
        int w = 0;
        while (*p) {
            if (*p == VYR_ESCAPE_START) {
                w += vyrCopyEscape(dst + w, p);
                continue;
            }
            char bytes[16];
            int n = qmo_wctomb(bytes, *p);
            if (n <= 0 || n > kMaxBytes)
                break;
            memcpy(dst + w, bytes, (size_t)n);
            w += n;
            p++;
        }
        dst[w] = 0;
    }
    return dst;
}

} // extern "C"
