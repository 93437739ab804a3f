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
    int w = 0;
    while (*src) {
        if (*src == VYR_ESCAPE_START) {
            w += vyrCopyEscape(dst + w, src);
            continue;
        }
        int n = convert(*src, dst + w);
        if (n <= 0) {
            trace_printf("%s:Error - %d\n", name, (int)ERROR_NO_UNICODE_TRANSLATION);
            dst[w] = ' ';
            n = 1;
        }
        w += n;
        src++;
    }
    dst[w] = 0;
    return w;
}

} // namespace

extern "C" {

void jis_to_sjis(unsigned char *b1, unsigned char *b2) { qmoJisToShiftJis(b1, b2); }

void sjis_to_jis(unsigned char *b1, unsigned char *b2) { qmoShiftJisToJis(b1, b2); }

int euc_str_to_unicode_str(wchar16 *dst, const char *src)
{
    const unsigned char *p = (const unsigned char *)src;
    int w = 0;
    while (*p) {
        if (*p == VYR_ESCAPE_START) {
            w += vyrCopyEscape(dst + w, p);
            continue;
        }
        wchar16 unit = 0;
        int used = 1;
        if (!qmoEucJpCharToUnit(p, &unit, &used))
            unit = 0;
        dst[w++] = unit;
        p += used;
    }
    dst[w] = 0;
    return w;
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
