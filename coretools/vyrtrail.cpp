/*
** The variable table is an xar of fixed records searched with the core's
** binary search; expansion and substitution build in growing strings and
** copy back only what fits.
*/
#include "coretools/vyrtrail.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrbisect.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"

namespace {

// A listing entry needs the name, one blank, the value and a terminator, two units beyond the
// maxima; the third is spare.
enum { TABLE_GROWTH = 10, LISTING_UNITS = TRL_NAME_MAX + TRL_VALUE_MAX + 3 };

struct TrailVariable {
    wchar16 name[TRL_NAME_MAX + 1];
    wchar16 value[TRL_VALUE_MAX + 1];
};

// Kept sorted by name, which the binary search relies on, and created by the first
// trl_set_variable.
constinit TrailVariable *table = nullptr;
constinit wchar16 **listing = nullptr;

int tableCount() { return table ? xar_count(&table) : 0; }

void releaseBlock(void *p) { rlsmem(p); }

bool isNameUnit(wchar16 c) { return c == '_' || qmo_iswalnum(c); }

// Replaces $NAME by the environment's value in one pass, so a "$" inside an inserted value is not
// expanded again. With HOME set to "/u", "a$HOME/x" becomes "a/u/x"; an unset name vanishes.
std::u16string expandEnv(const wchar16 *s)
{
    std::u16string out;
    while (*s) {
        if (*s != '$') {
            out += *s++;
            continue;
        }
        const wchar16 *name = ++s;
        while (*s && isNameUnit(*s))
            ++s;
        // No name follows, so only the "$" is dropped: "${X}" comes out as "{X}".
        if (s == name)
            continue;
        std::u16string wide(name, s);
        char *narrow = vyr_wstr_to_new_str(wide.c_str());
        const char *set = narrow ? getenv(narrow) : nullptr;
        if (wchar16 *w = set ? vyr_str_to_new_wstr(set) : nullptr) {
            out += w;
            rlsmem(w);
        }
        rlsmem(narrow);
    }
    return out;
}

} // namespace

const wchar16 *trl_next_variable_ref(const wchar16 *s, const wchar16 **name, int *length)
try {
    for (; s && *s; ++s) {
        if (s[0] != '$' || s[1] != '{')
            continue;
        // The first "}" closes the reference, so "${a${b}" has the name "a${b". Without one, no
        // later reference can be complete either, and the search ends.
        const wchar16 *close = vyr_wstrchr(s + 2, '}');
        if (!close)
            return nullptr;
        *name = s + 2;
        *length = (int)(close - (s + 2));
        return s;
    }
    return nullptr;
}
QMO_C_CATCH(qmoCrtConv)

int trl_expand_env(wchar16 *text, int size)
try {
    if (!text || !*text)
        return 0;
    std::u16string out = expandEnv(text);
    // Equal sizes fail too, as the terminator needs a unit: a size of 10 holds 9. On failure the
    // text is left unchanged.
    if ((int)out.size() >= size)
        return TRL_INVALID;
    memcpy(text, out.c_str(), (out.size() + 1) * sizeof(wchar16));
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int trl_find_variable(const wchar16 *name, const wchar16 **value, int *index)
try {
    int pos = 0;
    int found = name && vyrBisect(
                            tableCount(), [&](int i) { return vyr_wstrcmp(name, table[i].name); }, &pos);
    // Set for a missing name as well; trl_set_variable inserts at this position.
    if (index)
        *index = pos;
    if (!found)
        return TRL_NOT_FOUND;
    // Points into the table, so a later trl_set_variable may overwrite or move what it refers to.
    if (value)
        *value = table[pos].value;
    return TRL_FOUND;
}
QMO_C_CATCH(qmoCrtConv)

int trl_set_variable(const wchar16 *name, const wchar16 *value)
try {
    if (!name || !value || vyr_wstrlen(name) > TRL_NAME_MAX || vyr_wstrlen(value) > TRL_VALUE_MAX)
        return TRL_INVALID;
    // The length is checked again after this, since expansion can make an accepted value too long
    // for its record.
    std::u16string expanded = expandEnv(value);
    if ((int)expanded.size() > TRL_VALUE_MAX)
        return TRL_INVALID;
    if (!table)
        table = (TrailVariable *)xar_alloc(0, sizeof(TrailVariable), TABLE_GROWTH);
    int index;
    if (trl_find_variable(name, nullptr, &index) == TRL_FOUND) {
        vyr_wstrcpy(table[index].value, expanded.c_str());
        return TRL_FOUND;
    }
    TrailVariable v = {};
    vyr_wstrcpy(v.name, name);
    vyr_wstrcpy(v.value, expanded.c_str());
    // Inserting at the position the search gave keeps the table in order.
    xar_insert(&table, index, 1, &v);
    return TRL_DONE;
}
QMO_C_CATCH(qmoCrtConv)

wchar16 **trl_list_variables(void)
try {
    // The strings handed out by the previous call are freed here, so a caller must not keep them
    // across calls.
    if (listing)
        release_pointer_xar(&listing, releaseBlock);
    listing = (wchar16 **)xar_alloc(0, sizeof(wchar16 *), TABLE_GROWTH);
    for (int i = 0, n = tableCount(); i < n; ++i) {
        wchar16 *text = (wchar16 *)getmem(LISTING_UNITS * sizeof(wchar16));
        vyr_swprintf(text, "%ws %ws", table[i].name, table[i].value);
        xar_append(&listing, 1, &text);
    }
    return listing;
}
QMO_C_CATCH(qmoCrtConv)

int trl_parse_variable_line(void *, const wchar16 *line)
try {
    if (!line)
        return TRL_INVALID;
    if (!*line)
        return TRL_EMPTY_LINE;
    std::u16string copy(line);
    // Starting at 1 makes the first unit part of the name whatever it is. In "home /u" the name
    // ends at 4 and the value starts at 5; a name alone gets an empty value.
    size_t end = 1;
    while (end < copy.size() && !qmo_iswspace(copy[end]) && copy[end] != '}')
        ++end;
    // Substitution ends a name at the first "}", so a name with one further in could never be
    // referred to.
    if (end < copy.size() && copy[end] == '}')
        return TRL_INVALID;
    size_t value = end;
    while (value < copy.size() && qmo_iswspace(copy[value]))
        ++value;
    std::u16string name = copy.substr(0, end);
    int r = trl_set_variable(name.c_str(), copy.c_str() + value);
    return r == TRL_FOUND ? TRL_DONE : r;
}
QMO_C_CATCH(qmoCrtConv)

void trl_substitute_variables(wchar16 *line, int line_number)
try {
    if (!line)
        return;
    /* Measuring pass: the result's length, and whether anything changes. */
    size_t total = 0;
    int substitutions = 0;
    const wchar16 *at = line, *name, *ref;
    int length;
    while ((ref = trl_next_variable_ref(at, &name, &length))) {
        std::u16string key(name, (size_t)length);
        const wchar16 *value;
        total += (size_t)(ref - at);
        if (length > 0 && trl_find_variable(key.c_str(), &value, nullptr) == TRL_FOUND) {
            total += (size_t)vyr_wstrlen(value);
            // An unknown or empty reference stays as written: its name plus the three units of
            // "${" and "}".
            ++substitutions;
        } else
            total += (size_t)length + 3;
        // Goes on behind the "}" in the original line, so references inside inserted values are
        // not followed.
        at = name + length + 1;
    }
    if (substitutions == 0)
        return;
    total += (size_t)vyr_wstrlen(at);
    // The limit includes the terminator. With x as "12", "a${x}b" measures 1 + 2 and a tail of 1,
    // so 4 units.
    if (total >= TRL_LINE_SIZE) {
        dbg_err_crash("trl_substitute_variables", "overflow in line %d, '%ws'", line_number, line);
        return;
    }
    /* Building pass. */
    std::u16string out;
    at = line;
    while ((ref = trl_next_variable_ref(at, &name, &length))) {
        std::u16string key(name, (size_t)length);
        const wchar16 *value;
        out.append(at, ref);
        // Must make the same choice as the measuring pass, or the length checked above would not
        // be the length copied back.
        if (length > 0 && trl_find_variable(key.c_str(), &value, nullptr) == TRL_FOUND)
            out += value;
        else
            out.append(ref, name + length + 1);
        at = name + length + 1;
    }
    out += at;
    memcpy(line, out.c_str(), (out.size() + 1) * sizeof(wchar16));
}
QMO_C_CATCH_VOID(qmoCrtConv)
