/*
** Putting a full name into a record (see pfaparse.h). The parser always
** works on a copy of the text, so the caller's text is never changed, even
** for a while. An expansion that does not fit fails the whole operation
** before the record is touched: a name cut short names another file.
*/
#include "fileaccess/pfaparse.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrnames.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafsname.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"

namespace {

// Turns a text into the fields of a record in stages: expansion in local buffers, a parse that
// recycles the record, claims a location and splits the leaf, resolution against a directory, and
// a last pass that settles the type. putFullName drives these stages for the pfa_put_full_name
// entry points, while the leaf and directory-entry forms enter at the parse alone. The stages pass
// results on through the record, so their order matters: resolution needs the parsed location, and
// the type pass refuses a record whose type is not undetermined. Two process-wide switches alter
// how later parses read a text.
enum { LONG_NAME = 32 };

// Only hides the text from the first bar on while a location is claimed; parseLeaf splits at a bar
// whatever this says.
constinit int barVersion = 0;
// While 1, a leaf such as ".a.3" is stored whole and untyped, with neither extension nor version.
constinit int dotNames = 1;

/* instance<generic>: a non-empty instance before the first '<', the closing
** '>' last. */
bool isInstanceForm(const char *name, int n)
{
    const char *open = (const char *)memchr(name, '<', (size_t)n);
    // The last bound demands at least one character between the brackets: "v<i>" passes (1 < 2),
    // "v<>" does not (1 < 1).
    return n > 0 && name[n - 1] == '>' && open && open > name && open < name + n - 2;
}

bool hasUpper(const char *s, int n)
{
    for (int i = 0; i < n; i++)
        if (s[i] >= 'A' && s[i] <= 'Z')
            return true;
    return false;
}

/* The type the parsed name keeps, and whether it is an instance name. */
int keptType(int type, const char *name, int n, bool strict, bool *instance)
{
    *instance = false;
    if (type == OBJ_TYPE_NO_EXT || type == OBJ_TYPE_NONE || n == 0)
        return PFA_TYPE_UNTYPED;
    const obj_type *row = search_by_type(type);
    // A name under 32 characters fits every type; a longer one must stay below the type's own
    // limit.
    bool fits = n < LONG_NAME || n < row->max_name_len;
    // Tested before length and characters, so an instance name keeps its type even when it is long
    // or holds characters the later checks would reject.
    if ((row->flags & OBJ_TYPE_INSTANCES) && isInstanceForm(name, n)) {
        *instance = true;
        return type;
    }
    if (row->flags & OBJ_TYPE_ANY_CHARS)
        return fits ? type : PFA_TYPE_UNTYPED;
    // For a type that folds case, a strict parse takes a capital as a sign that the name is not of
    // that type.
    if (strict && (row->flags & OBJ_TYPE_FOLDS_CASE) && hasUpper(name, n))
        return PFA_TYPE_UNTYPED;
    std::string text(name, (size_t)n);
    return fits && !name_is_invalid_narrow(text.c_str()) ? type : PFA_TYPE_UNTYPED;
}

/* Splits the leaf and stores the fields and the type. */
int parseLeaf(pfa_file *f, const char *leaf, bool strict, bool whole)
{
    int n = (int)strlen(leaf);
    if (n == 0) {
        f->type = PFA_TYPE_DIR;
        return PFA_E_NO_ERROR;
    }
    if (whole || (dotNames && leaf[0] == '.')) {
        f->type = PFA_TYPE_UNTYPED;
        return pfa_put_field_len(f, PFA_FIELD_NAME, leaf, n, 0);
    }
    // Dots after a bar are not counted, so version text may contain them. The last two dots before
    // it are kept because the last one may introduce a version and the one before it the
    // extension.
    int bar = -1, dot = -1, dot2 = -1;
    for (int i = 0; i < n; i++) {
        if (leaf[i] == '|') {
            if (bar >= 0)
                dbg_err_crash("pfa_parse_PRIVATE_in_ctpfa", "not expecting two");
            bar = i;
        } else if (leaf[i] == '.' && bar < 0) {
            dot2 = dot;
            dot = i;
        }
    }
    int nameEnd = n, extDot = dot, version = 0;
    const char *iter = nullptr;
    // With "part.prt.12" the last dot (8) gives version 12, the name part ends at 8 and the
    // extension dot becomes 4, which leaves "part" and "prt". With "part.prt" the text after the
    // dot is no number, so that dot introduces the extension.
    if (bar >= 0 && bar + 1 < n) {
        iter = leaf + bar + 1;
        nameEnd = bar;
    } else if (dot >= 0 && (version = pfu_atoi_short(leaf + dot + 1)) != 0) {
        nameEnd = dot;
        extDot = dot2;
    } else {
        extDot = dot;
    }
    int type = OBJ_TYPE_NO_EXT, extLen = 0;
    char ext[PFA_NAME_SIZE] = "";
    // A dot with nothing after it is no extension: "part." keeps its dot in the name. The copy
    // fits because the parser has already limited the whole text to less than PFA_NAME_SIZE.
    if (extDot >= 0 && extDot + 1 < nameEnd) {
        extLen = nameEnd - extDot - 1;
        memcpy(ext, leaf + extDot + 1, (size_t)extLen);
        ext[extLen] = '\0';
        nameEnd = extDot;
        type = obj_type_from_ext(ext);
    }
    bool instance;
    // nameEnd now excludes extension and version, so the naming rules see the bare name only.
    type = keptType(type, leaf, nameEnd, strict, &instance);
    int r = pfa_put_field_len(f, PFA_FIELD_NAME, leaf, nameEnd, 0);
    if (!r && extLen)
        r = pfa_put_field_len(f, PFA_FIELD_EXT, ext, extLen, 0);
    if (!r && iter)
        r = pfa_put_field_len(f, PFA_FIELD_ITER, iter, (int)strlen(iter), 0);
    // Version, instance flag and type are set only once the texts are stored; after a failure they
    // stay as the recycled record had them.
    if (r)
        return r;
    // The cast loses nothing, as pfu_atoi_short returns 0 for a number outside 16 signed bits.
    f->version = (int16_t)version;
    if (instance)
        f->flags |= PFA_FL_INSTANCE;
    f->type = type;
    return PFA_E_NO_ERROR;
}

bool isLocalHost(pfa_file *f) { return pfa_host_is_local(f) == 1; }

int putFullName(pfa_file *f, pfa_file *dir, const char *text, int check, bool expand)
{
    if (!pfaValid(f))
        return PFA_E_NOT_VALID;
    // The length test also protects the strcpy of the literal form below.
    if (!text || strlen(text) >= PFA_NAME_SIZE || f == pfa_cur_dir_record())
        return PFA_E_INVALID_INPUT;
    char expanded[PFA_NAME_SIZE], name[PFA_NAME_SIZE];
    if (expand) {
        // Variables go first, so one whose value starts with "~" still gets its home directory:
        // "$D/x" with D set to "~" becomes "~/x" and then the home path.
        if (!pfa_expand_env(text, expanded, PFA_NAME_SIZE) || !pfa_expand_home(expanded, name, PFA_NAME_SIZE))
            return PFA_E_INVALID_INPUT;
    } else {
        strcpy(name, text);
    }
    /* A POSIX path has no device, so a rooted text gets none before it. */
    if (int r = pfa_parse_PRIVATE_in_ctpfa(f, -1, name, 1, 0, check == PFA_DIR_ALWAYS))
        return r;
    // Only a relative name is joined to dir, and only when dir has a location; an absolute or
    // drive-relative name ignores dir.
    if (pfaValid(dir) && pfa_has_location(dir, nullptr) && !pfa_is_absolute(f) && !pfafs_is_drive_relative(f)) {
        if (pfa_is_dir(dir)) {
            if (int r = pfa_resolve_against(dir, f))
                return r;
        } else {
            // When dir names something other than a directory, the name is resolved against a
            // record from pfa_dup_dir. That record is owned here and freed before the status is
            // tested, so both outcomes release it.
            pfa_file *d = pfa_dup_dir(dir);
            if (!d)
                return PFA_E_NO_SPACE;
            int r = pfa_resolve_against(d, f);
            pfa_free_vyr_file(&d);
            if (r)
                return r;
        }
    }
    // A directory without a leaf name has its final type already, so the location is not asked.
    if (f->type == PFA_TYPE_DIR && pfaFieldLen(f, PFA_FIELD_NAME) == 0)
        return PFA_E_NO_ERROR;
    // pfa_finish_type accepts only an undetermined type, so the parser's decision is set aside and
    // handed over as the earlier type, which then wins over a derived one.
    int earlier = f->type;
    f->type = PFA_TYPE_UNDETERMINED;
    return pfa_finish_type(f, check, earlier);
}

/* The environment expansion into a std::string; false when it reaches size
** (out then cut before the "$"). */
bool expandEnv(const char *text, std::string &out, size_t size)
{
    out = text;
    for (size_t at = 0; (at = out.find('$', at)) != std::string::npos;) {
        // A variable name runs to the next slash, backslash, dot or closing bracket, or to the end
        // of the text.
        size_t end = out.find_first_of("/\\.]", at + 1);
        bool last = end == std::string::npos;
        if (last)
            end = out.size();
        std::string var = out.substr(at + 1, end - at - 1);
        const char *value = var.empty() ? nullptr : qmo_getenv(var.c_str());
        if (!value) {
            if (last)
                break;
            // An unset or empty variable stays in the text as written, and the search goes on at
            // the character that ended it.
            at = end;
            continue;
        }
        // The new length drops the name and its "$": "$A/b" with A set to "xy" gives 4 + 2 - 1 - 1
        // = 4. The size includes the terminator, so a length equal to it already fails.
        size_t grown = out.size() + strlen(value) - var.size() - 1;
        if (grown >= size) {
            out.resize(at);
            return false;
        }
        out.replace(at, end - at, value);
        if (last)
            break;
        // Resuming behind the value means a "$" inside it is not expanded again; a variable that
        // mentions itself therefore cannot loop.
        at += strlen(value);
    }
    return true;
}

} // namespace

extern "C" {

int pfa_put_full_name(pfa_file *record, const char *text)
try {
    return putFullName(record, nullptr, text, PFA_DIR_ASK, true);
}
QMO_C_CATCH(pfaConv)

int pfa_put_full_name_in_dir(pfa_file *record, pfa_file *dir, const char *text)
try {
    return putFullName(record, dir, text, PFA_DIR_ASK, true);
}
QMO_C_CATCH(pfaConv)

int pfa_put_full_name_low(pfa_file *record, pfa_file *dir, const char *text, int dir_check)
try {
    return putFullName(record, dir, text, dir_check, true);
}
QMO_C_CATCH(pfaConv)

int pfa_put_full_name_literal(pfa_file *record, pfa_file *dir, const char *text, int dir_check)
try {
    return putFullName(record, dir, text, dir_check, false);
}
QMO_C_CATCH(pfaConv)

int pfa_parse_PRIVATE_in_ctpfa(pfa_file *record, int location, char *text, int /*copy*/, int strict, int whole_name)
try {
    if (!text)
        return PFA_E_INVALID_INPUT;
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    /* Re-parsing an open record would lose its stream. */
    if (record->flags & PFA_FL_OPEN)
        return PFA_E_NOT_ALLOWED;
    if (strlen(text) >= PFA_NAME_SIZE)
        return PFA_E_INVALID_INPUT;
    char work[PFA_NAME_SIZE];
    strcpy(work, text);
    // Recycling resets the record, so these two are carried across it. With location choice 0
    // nothing is claimed and the kept location is the one the name is parsed under.
    int keepLocation = record->location, keepEncoding = record->encoding;
    pfa_recycle_vyr_file(&record);
    record->location = keepLocation;
    record->encoding = keepEncoding;
    int leaf = 0;
    if (location != 0) {
        // The bar is overwritten in place rather than the text cut, so the leaf offset still holds
        // once it is put back, and parseLeaf can find the version text.
        char *bar = barVersion ? strchr(work, '|') : nullptr;
        if (bar)
            *bar = '\0';
        int r = pfa_claim_location(record, work, &leaf, location);
        if (bar)
            *bar = '|';
        if (r)
            return r;
    }
    return parseLeaf(record, work + leaf, strict != 0, whole_name == 1);
}
QMO_C_CATCH(pfaConv)

int pfa_parse_leaf(pfa_file *record, int location, const char *text)
try {
    char copy[PFA_NAME_SIZE];
    if (!text || strlen(text) >= PFA_NAME_SIZE)
        return PFA_E_INVALID_INPUT;
    strcpy(copy, text);
    return pfa_parse_PRIVATE_in_ctpfa(record, location, copy, 1, 0, 0);
}
QMO_C_CATCH(pfaConv)

int pfa_parse_dir_entry(pfa_file *record, int location, const char *text, int whole_name, int strict)
try {
    char copy[PFA_NAME_SIZE];
    if (!text || strlen(text) >= PFA_NAME_SIZE)
        return PFA_E_INVALID_INPUT;
    strcpy(copy, text);
    return pfa_parse_PRIVATE_in_ctpfa(record, location, copy, 1, strict, whole_name);
}
QMO_C_CATCH(pfaConv)

int pfa_claim_location(pfa_file *record, const char *text, int *position, int location)
try {
    int consumed = 0;
    int r = pfaClaimLocationText(record, text, location, &consumed);
    // A failed claim reports 0, so the caller never uses a stale offset.
    if (position)
        *position = r == PFA_E_NO_ERROR ? consumed : 0;
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_finish_type(pfa_file *record, int dir_check, int earlier_type)
try {
    if (!pfaValid(record) || record->type != PFA_TYPE_UNDETERMINED)
        return PFA_E_NOT_VALID;
    std::string name(pfaFieldText(record, PFA_FIELD_NAME), (size_t)pfaFieldLen(record, PFA_FIELD_NAME));
    bool odd = (!name.empty() && name[0] == '.') || name_is_invalid_narrow(name.c_str());
    pfa_derive_type(record, (int)name.size(), odd);
    // The derived type stands only if the parser had none to offer or agreed with it.
    if (earlier_type != PFA_TYPE_UNDETERMINED && earlier_type != record->type)
        record->type = earlier_type;
    // A record on another host never becomes a directory here, not even with PFA_DIR_ALWAYS. For a
    // local one, PFA_DIR_ALWAYS decides without a query and only PFA_DIR_ASK calls the location.
    if (isLocalHost(record) && (dir_check == PFA_DIR_ALWAYS ||
                                (dir_check == PFA_DIR_ASK && pfaloc_call_F(record, PFAM_PfaIsFolder) == PFA_E_EXIST)))
        return pfa_put_obj_type(record, PFA_TYPE_DIR);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_determine_type(pfa_file *record)
try {
    return pfa_finish_type(record, PFA_DIR_ASK, PFA_TYPE_UNDETERMINED);
}
QMO_C_CATCH(pfaConv)

int pfa_expand_env(const char *text, char *out, int size)
try {
    if (!text || !out || size < 1)
        return 0;
    std::string result;
    bool ok = expandEnv(text, result, (size_t)size);
    if (result.size() >= (size_t)size)
        result.resize((size_t)size - 1);
    memcpy(out, result.c_str(), result.size() + 1);
    return ok ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_expand_home(const char *text, char *out, int size)
try {
    if (!text || !out || size < 1)
        return 0;
    size_t n = strlen(text);
    // Only "~" alone or before a separator means the home directory; "~name/x" is copied
    // unchanged.
    if (text[0] != '~' || (text[1] && text[1] != '/' && text[1] != '\\')) {
        if (n >= (size_t)size)
            return 0;
        memcpy(out, text, n + 1);
        return 1;
    }
    pfa_file *home = nullptr;
    char dir[PFA_NAME_SIZE];
    // The steps stop at the first failure, and the record is released before the outcome is
    // tested.
    bool ok = pfa_alloc_vyr_file(&home) == 0 && pfa_get_home_dir(home) == 0 && pfa_get_full_name(home, dir) == 0;
    pfa_free_vyr_file(&home);
    if (!ok)
        return 0;
    std::string result = std::string(dir) + (text[1] ? text + 2 : "");
    if (result.size() >= (size_t)size)
        return 0;
    memcpy(out, result.c_str(), result.size() + 1);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_expand_wname(const wchar16 *text, wchar16 *out, int size)
try {
    if (!text || !out || size < 1)
        return 0;
    /* Buffers of the call's own: nothing is shared between threads. */
    std::u16string input;
    for (const wchar16 *p = text; *p; p++)
        input.push_back(*p);
    // Every failure after this point leaves the unexpanded input in out, cut to size - 1 units and
    // terminated, so a caller that ignores the 0 still has a usable text.
    auto unchanged = [&] {
        size_t n = input.size() < (size_t)size ? input.size() : (size_t)size - 1;
        memcpy(out, input.data(), n * sizeof(wchar16));
        out[n] = 0;
        return 0;
    };
    std::string narrow(input.size() * 3 + 1, '\0');
    if (vyr_wstr_to_str_buf(text, narrow.data(), (int)narrow.size()) != VYR_CONV_OK)
        return unchanged();
    std::string env;
    if (!expandEnv(narrow.c_str(), env, (size_t)size * 3 + 1))
        return unchanged();
    std::string home(env.size() + PFA_NAME_SIZE + 1, '\0');
    if (!pfa_expand_home(env.c_str(), home.data(), (int)home.size()))
        return unchanged();
    std::u16string wide(strlen(home.c_str()) + 1, u'\0');
    if (!vyr_str_to_wstr(wide.data(), home.c_str()))
        return unchanged();
    size_t n = 0;
    while (wide[n])
        n++;
    // An expansion that is too long is dropped in favour of the input, not cut.
    if (n >= (size_t)size)
        return unchanged();
    memcpy(out, wide.data(), (n + 1) * sizeof(wchar16));
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_bar_version(int on)
try {
    // The old value is returned so that a caller can restore it after a temporary change.
    int previous = barVersion;
    barVersion = on ? 1 : 0;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int pfa_bar_version(void)
try {
    return barVersion;
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_dot_names(int on)
try {
    int previous = dotNames;
    dotNames = on ? 1 : 0;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int pfa_dot_names(void)
try {
    return dotNames;
}
QMO_C_CATCH(qmoNullConv)

int pfu_atoi_short(const char *text)
try {
    if (!text)
        return 0;
    const char *p = text + (text[0] == '-');
    // The first digit must be 1 to 9, so "0" and "007" give 0, which parseLeaf reads as no
    // version.
    if (*p < '1' || *p > '9')
        return 0;
    int32_t value = 0;
    for (; *p; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        // Stopping here keeps the sum far from overflow. 32768 itself may pass because "-32768" is
        // valid; the last line turns the positive form into 0.
        if (value > 32768)
            return 0;
    }
    value = text[0] == '-' ? -value : value;
    return value >= -32768 && value <= 32767 ? (int)value : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
