/*
 * Takes scope strings and word:number pairs apart at their first colon. The scope kinds come from
 * one parser: get_record_scope_kind copies the record's name out, get_scope_kind passes it on
 * without buffers, and parse_scope_location decides. The tagged-word scanners likewise rest on
 * split_tagged_word, which cuts the word and reads the number.
 */
#include "fileaccess/pfascope.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"

namespace {

// Writes one unit beyond the text for the terminator, so out must hold text.size() + 1 units.
void copyOut(std::u16string_view text, wchar16 *out)
{
    text.copy(out, text.size());
    out[text.size()] = 0;
}

} // namespace

extern "C" {

int parse_scope_location(const wchar16 *scope, wchar16 *name, wchar16 *location)
try {
    if (name)
        name[0] = 0;
    if (location)
        location[0] = 0;
    if (!scope || !scope[0])
        return SCOPE_NONE;
    std::u16string_view text = scope;
    size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos) {
        if (name)
            copyOut(text, name);
        return text == u"Linquor" ? SCOPE_OLDER_PDM : SCOPE_PLAIN;
    }
    // "vault:gear" gives the name gear and the location vault; a second colon would stay in the
    // name.
    if (name)
        copyOut(text.substr(colon + 1), name);
    if (location)
        copyOut(text.substr(0, colon), location);
    return SCOPE_LOCATED;
}
QMO_C_CATCH(qmoNullConv)

int get_scope_kind(const wchar16 *scope)
try {
    return parse_scope_location(scope, nullptr, nullptr);
}
QMO_C_CATCH(qmoNullConv)

int get_record_scope_kind(const p_obj_scope *record)
try {
    if (!record)
        return SCOPE_NONE;
    /* The field may fill its 32 units without a terminator. */
    wchar16 name[33];
    int n = 0;
    for (; n < 32 && record->name[n]; n++)
        name[n] = record->name[n];
    name[n] = 0;
    return get_scope_kind(name);
}
QMO_C_CATCH(qmoNullConv)

int scan_tagged_word(const char *text, char *word, int *number)
try {
    if (number)
        *number = 0;
    if (!text || !word)
        return 0;
    const char *start = text + strspn(text, " \t\n\r\f\v");
    size_t n = strcspn(start, " \t\n\r\f\v");
    if (n == 0)
        return 0;
    // For "  part:12 rest" this copies part:12; the split then leaves part in word and returns 12.
    memcpy(word, start, n);
    word[n] = '\0';
    int value = split_tagged_word(word);
    if (number)
        *number = value;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int scan_tagged_word_only(const char *text, char *word)
try {
    return scan_tagged_word(text, word, nullptr);
}
QMO_C_CATCH(qmoNullConv)

int split_tagged_word(char *word)
try {
    char *colon = word ? strchr(word, ':') : nullptr;
    if (!colon)
        return 0;
    *colon = '\0';
    return atoi(colon + 1);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
