/*
** Revision and version values: accessors, text forms and order.
*/
#include "modelfile/vizrev.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"

namespace {

// Tests fixed ASCII characters, so the locale has no say, and the bytes of a multi-byte UTF-8
// character count as part of a word.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

/* The first blank-delimited word of [p, end) as a name; false when there is
** none or it is longer than a name may be. *next receives the end of the word. */
bool scan_name(const char *p, const char *end, wchar16 *name, const char **next)
{
    while (p < end && is_blank(*p))
        p++;
    const char *start = p;
    while (p < end && !is_blank(*p))
        p++;
    size_t n = (size_t)(p - start);
    /* Four bytes per character at most: anything longer cannot fit. */
    if (n == 0 || n > 4 * VYR_REVVER_NAME_LEN)
        return false;
    char word[4 * VYR_REVVER_NAME_LEN + 1];
    memcpy(word, start, n);
    word[n] = '\0';
    wchar16 wide[2 * sizeof word + 2];
    // The limit is applied to the converted text, since only then is the length in wide characters
    // known: 31 pass, 32 are refused. The caller's name is not touched before this check succeeds.
    if (!vyr_str_to_wstr(wide, word) || vyr_wstrlen(wide) > VYR_REVVER_NAME_LEN)
        return false;
    vyr_wstrcpy(name, wide);
    *next = p;
    return true;
}

// Reads by the "%d" rules: leading blanks are skipped and whatever follows the digits is ignored,
// so " 12 x" gives 12. Without a number *out keeps its value.
bool scan_int(const char *text, int32_t *out)
{
    int v = 0;
    if (vyr_sscanf(text, "%d", &v) != 1)
        return false;
    *out = v;
    return true;
}

} // namespace

int revver_number(const VYR_REVVER *value) { return value->number; }

int revver_version(const VYR_REVVER *value) { return value->version; }

const wchar16 *revver_name(const VYR_REVVER *value) { return value->name; }

void revver_set_number(VYR_REVVER *value, int number) { value->number = number; }

void revver_set_version(VYR_REVVER *value, int version) { value->version = version; }

void revver_set_name(VYR_REVVER *value, const wchar16 *name)
{
    // The loop stops at index 31 at the latest, which is the array's last element, so the
    // terminator below always fits. A null name leaves n at 0 and empties the name.
    int n = 0;
    if (name)
        for (; n < VYR_REVVER_NAME_LEN && name[n]; n++)
            value->name[n] = name[n];
    value->name[n] = 0;
}

void revver_set_name_narrow(VYR_REVVER *value, const char *name)
{
    // Emptied first, so a null name, a failed allocation or a failed conversion all end with an
    // empty name rather than the old one.
    value->name[0] = 0;
    if (!name)
        return;
    /* Widened whole (two bytes per byte and two), then cut. */
    wchar16 local[256];
    // Counted in bytes: a name of 255 bytes needs 512 and still fits the local buffer, a longer
    // one goes to the heap.
    const size_t need = 2 * strlen(name) + 2;
    wchar16 *wide = need <= sizeof local ? local : static_cast<wchar16 *>(getmem_null(need));
    if (wide && vyr_str_to_wstr(wide, name))
        revver_set_name(value, wide);
    if (wide && wide != local)
        rlsmem(wide);
}

char *rev_to_text(const VYR_REVVER *value, char *out)
{
    if (value->name[0])
        vyr_sprintf(out, "%ws!%d", value->name, value->number);
    else
        vyr_sprintf(out, "%d", value->number);
    return out;
}

char *ver_to_text(int version, char *out)
{
    vyr_sprintf(out, "%d", version);
    return out;
}

char *revver_to_text(char *out, const VYR_REVVER *value)
{
    // The revision part needs a buffer of its own, because out is the target of the same print
    // call. Name "A", number 3 and version 2 give "A!3.2".
    char rev[VYR_REVVER_TEXT_SIZE];
    vyr_sprintf(out, "%s.%d", rev_to_text(value, rev), value->version);
    return out;
}

wchar16 *revver_to_wtext(wchar16 *out, const VYR_REVVER *value)
{
    // Unlike the narrow form, a name replaces the number here: name "A", number 3 and version 2
    // give "A.2", from which the number cannot be recovered.
    if (value->name[0])
        vyr_swprintf(out, "%ws.%d", value->name, value->version);
    else
        vyr_swprintf(out, "%d.%d", value->number, value->version);
    return out;
}

const wchar16 *revver_version_wtext(const VYR_REVVER *value)
{
    static thread_local wchar16 text[16];
    vyr_swprintf(text, "%d", value->version);
    return text;
}

const wchar16 *revver_rev_wtext(const VYR_REVVER *value)
{
    static thread_local wchar16 text[VYR_REVVER_NAME_LEN + 1];
    if (value->name[0])
        vyr_wstrcpy(text, value->name);
    else
        vyr_swprintf(text, "%d", value->number);
    return text;
}

int rev_from_text(VYR_REVVER *value, const char *text)
{
    if (!value || !text)
        return 0;
    // Works on a copy that starts from the old value, so parts the text does not mention survive:
    // the version always, and the number when the text is only a name.
    VYR_REVVER v = *value;
    const char *end = text + strlen(text);
    const char *bang = strrchr(text, '!');
    const char *next = nullptr;
    if (bang) {
        /* The last "!" stands for a blank: a name word before it, a number after. */
        if (!scan_name(text, bang, v.name, &next) || next != bang)
            return 0;
        if (!scan_int(bang + 1, &v.number))
            return 0;
    } else if (scan_int(text, &v.number)) {
        v.name[0] = 0;
    } else if (!scan_name(text, end, v.name, &next)) {
        return 0;
    }
    *value = v;
    return 1;
}

int revver_from_text(const char *text, VYR_REVVER *value)
{
    if (!value || !text)
        return 0;
    // Splits at the last dot, so a name may contain dots itself: "A.B!3.2" becomes "A.B!3" and
    // version 2.
    const char *dot = strrchr(text, '.');
    if (!dot)
        return 0;
    size_t n = (size_t)(dot - text);
    if (n >= 1024)
        return 0;
    char left[1024];
    memcpy(left, text, n);
    left[n] = '\0';
    VYR_REVVER v = *value;
    if (!rev_from_text(&v, left) || !scan_int(dot + 1, &v.version))
        return 0;
    *value = v;
    return 1;
}

void revver_zero(VYR_REVVER *value)
{
    value->number = 0;
    value->name[0] = 0;
    value->version = 0;
}

void revver_copy(VYR_REVVER *target, const VYR_REVVER *source)
{
    if (target != source)
        *target = *source;
}

int revver_compare(const VYR_REVVER *a, const VYR_REVVER *b)
{
    // Equal, non-empty names make the numbers irrelevant, so "A!5.1" is earlier than "A!3.2". In
    // all other cases the number decides first and the version breaks ties, so two values with
    // different names can still compare as 0.
    bool namesDiffer = !a->name[0] || !b->name[0] || vyr_wstrcmp(a->name, b->name) != 0;
    if (namesDiffer && a->number != b->number)
        return a->number > b->number ? 1 : -1;
    if (a->version != b->version)
        return a->version > b->version ? 1 : -1;
    return 0;
}

int revver_is_negative(const VYR_REVVER *value) { return value->number < 0; }

int revver_is_positive(const VYR_REVVER *value) { return value->number > 0; }

int revver_is_empty(const VYR_REVVER *value) { return value->number == 0 && value->version == 0 && !value->name[0]; }

void revver_make_negative(VYR_REVVER *value)
{
    // Only a positive number is flipped, so a repeated call changes nothing and 0 stays 0.
    if (value->number > 0)
        value->number = -value->number;
}

void revver_make_positive(VYR_REVVER *value)
{
    /* The most negative number has no positive twin and stays as it is. */
    if (value->number < 0 && value->number != INT32_MIN)
        value->number = -value->number;
}

int count_one(int32_t *counter)
{
    if (counter)
        (*counter)++;
    return 0;
}
