/*
** Japanese legacy text (see vyrjis.h). The toolkit owns the pair arithmetic
** and the code page 932 characters; this adds the escapes and the reports.
*/
#include "coretools/vyrjis.h"

#include "basictk/i18n/qmojis.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmotranscode.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrescape.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrtrace.h"
#include "platform/wintypes.h"

namespace {

constexpr int kMaxBytes = 4; /* of one wide unit */

/* A unit in the current language's code page: 0 is the process code set. */
int unitToCodePage(wchar16 c, char *out)
{
    int language = lang_get_language();
    if (lang_code_page(language) == 0) {
        char buf[16];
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
