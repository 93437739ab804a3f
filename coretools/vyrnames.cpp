/*
** Name checks and the special-character set (see vyrnames.h).
*/
#include "coretools/vyrnames.h"

#include <cctype>
#include <iterator>
#include <string>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrwstr.h"

namespace {

// Holds the set and its terminator. Membership is decided by this text alone; the switch below
// only governs the angle-bracket suffix.
wchar16 g_special[NAME_SPECIAL_CHARS_MAX + 1];
int g_specialActive;
int g_checkMode;

// Plain ASCII ranges, so name_valid_length stops at an accented letter, while checkName lets
// characters outside ASCII pass.
bool asciiNameChar(wchar16 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

int setSpecial(const wchar16 *set)
{
    int previous = g_specialActive;
    int n = 0;
    // A null or empty set leaves no special characters but still turns the switch on, which admits
    // the angle-bracket suffix.
    for (; set && set[n] && n < NAME_SPECIAL_CHARS_MAX; n++)
        g_special[n] = set[n];
    g_special[n] = 0;
    g_specialActive = 1;
    return previous;
}

/* The three checks: first '-' is bad; from `from` on, every character must
** be a letter, a digit, '_', '-', outside ASCII, or allowed by `extra`. */
template <class Extra> int checkName(const wchar16 *name, int from, Extra extra)
{
    if (!name || !*name)
        return 0;
    if (name[0] == '-')
        return 1;
    // name is not empty here, so a start of 1 is at worst the terminator.
    for (const wchar16 *p = name + from; *p; p++) {
        wchar16 c = *p;
        if (!qmo_iswalpha(c) && !qmo_iswdigit(c) && c != '_' && c != '-' && qmo_iswascii(c) && !extra(c))
            return 1;
    }
    return 0;
}

} // namespace

extern "C" {

int name_special_chars_default(void) { return setSpecial(u"*?$"); }

int name_special_chars_set(const wchar16 *set, wchar16 *old)
{
    // The old set is copied out before setSpecial overwrites it. To restore, a caller needs the
    // returned switch as well, since setting any set, even an empty one, turns the switch on.
    if (old)
        vyr_wstrcpy(old, g_special);
    return setSpecial(set);
}

int name_special_chars_clear(void)
{
    // The text must be emptied along with the switch, because name_is_special_char looks only at
    // the text.
    g_special[0] = 0;
    g_specialActive = 0;
    return 0;
}

// Zero is never special, so a terminator cannot pass for a name character.
int name_is_special_char(wchar16 c) { return c && vyr_wstrchr(g_special, c) ? 1 : 0; }

int name_valid_length(const wchar16 *name)
{
    if (!name || !*name || name[0] == '-')
        return 0;
    // When '<' is in the set it is an ordinary allowed character and the suffix rule is off.
    bool brackets = g_specialActive && !name_is_special_char('<');
    bool inside = false;
    int i = 0;
    for (; name[i]; i++) {
        wchar16 c = name[i];
        // A suffix needs at least one character before it, so a leading '<' is not taken as an
        // opening bracket.
        if (brackets && i > 0) {
            if (!inside && c == '<') {
                inside = true;
                continue;
            }
            if (inside && c == '>') {
                // The closing bracket must be the last character; in "inst<gen>x" the scan breaks
                // here with the suffix still counted as open.
                if (name[i + 1])
                    break;
                inside = false;
                continue;
            }
        }
        if (!asciiNameChar(c) && !name_is_special_char(c))
            break;
    }
    // An open suffix gives one less than the stopping index, so the result falls short of the text
    // even when the scan reached its end: "inst<gen" has 8 characters and gives 7, which
    // name_is_invalid reports. "inst<generic>" gives its full 13.
    return inside ? i - 1 : i;
}

int name_is_invalid(const wchar16 *name) { return name && name_valid_length(name) < vyr_wstrlen(name) ? 1 : 0; }

int name_is_invalid_narrow(const char *name)
{
    if (!name)
        return 0;
    /* Short plain ASCII (but the converter's escape byte 0x01) widens unit
    ** for unit: records check every name they parse, so no converter here. */
    if (qmoUnicodeIsEnabled()) {
        wchar16 units[64];
        size_t i = 0;
        for (; i + 1 < std::size(units) && (unsigned char)name[i] > 0x01 && (unsigned char)name[i] < 0x80; i++)
            units[i] = (wchar16)name[i];
        // Reaching the terminator means the whole name was copied, which works for up to 63
        // characters; otherwise the converter below starts again from the beginning.
        if (!name[i]) {
            units[i] = 0;
            return name_is_invalid(units);
        }
    }
    VyrWideArg wide(name);
    return wide.Text() ? name_is_invalid(wide.Text()) : 1;
}

int name_char_is_valid(int byte)
{
    // The mask brings a negative char into the range isalnum accepts. The special set plays no
    // part here.
    byte &= 0xFF;
    return isalnum(byte) || byte == '_' || byte == '-' ? 1 : 0;
}

int name_check_basic(const wchar16 *name)
{
    return checkName(name, 0, [](wchar16) { return false; });
}

int name_check_dotted(const wchar16 *name)
{
    // Checking starts at the second character, so the first may be anything but '-'.
    return checkName(name, 1, [](wchar16 c) { return c == '"' || c == '.'; });
}

int name_check_spaced(const wchar16 *name)
{
    return checkName(name, 0, [](wchar16 c) { return qmo_iswspace(c) != 0; });
}

int is_quote_char(wchar16 c) { return c == '"' || c == '\'' ? 1 : 0; }

wchar16 *strip_quotes(const wchar16 *text, wchar16 *dst)
{
    if (!text || !*text)
        return nullptr;
    const wchar16 *b = text + (is_quote_char(text[0]) ? 1 : 0);
    const wchar16 *e = text + vyr_wstrlen(text);
    // Trailing blanks are dropped only when a quote stands before them: "ab" in quotes followed by
    // blanks gives ab, while unquoted ab keeps its blanks. The two quotes need not be of the same
    // kind. For a lone quote p lies before b, e stays equal to b and the result is empty.
    const wchar16 *p = e - 1;
    while (p > b && (*p == ' ' || *p == '\t'))
        p--;
    if (p >= b && is_quote_char(*p))
        e = p;
    /* The stretch never starts before dst when dst is the text. */
    size_t n = e > b ? (size_t)(e - b) : 0;
    std::char_traits<wchar16>::move(dst, b, n);
    dst[n] = 0;
    return dst;
}

wchar16 *symbol_font_translate(wchar16 *text)
{
    // Each call starts outside a region, and a region left open runs to the end of the text. The
    // marks themselves stay in the text.
    bool region = false;
    for (; *text; text++) {
        wchar16 c = *text;
        if (c == 0x01)
            region = true;
        else if (c == 0x02)
            region = false;
        else if (region)
            *text = c == 't' ? u'"' : c == 'u' ? u'!' : c == ' ' ? u'~' : c == 'b' ? u'l' : c;
    }
    return text;
}

int name_check_mode_set(int mode)
{
    int previous = g_checkMode;
    g_checkMode = mode;
    return previous;
}

int name_check_mode_get(void) { return g_checkMode; }

} // extern "C"
