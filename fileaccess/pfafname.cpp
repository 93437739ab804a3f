/*
 * Takes file names apart into location, base or instance and generic, extension and version, and
 * puts such parts together again. A name without structure characters is taken whole as the base;
 * others mostly go through parseFields, which lets a temporary pfa_file do the parsing. Some
 * helpers work on the text alone. The pointer-returning parsers keep their results in static
 * buffers, so a later call of the same parser overwrites them and threads must not share one.
 * Composed text leaves through deliver or deliverNarrow, which empty the output rather than cut a
 * name above 259 characters.
 */
#include "fileaccess/pfafname.h"

#include <climits>
#include <cstring>
#include <string>

#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"

namespace {

// Each character here must lie below 128, since it is used as an index into the 128-entry table. A
// character added here sends more names through the record parser.
constexpr char16_t STRUCTURE_CHARS[] = u".@;/[]\\$<>~!():";

/* STRUCTURE_CHARS as a table over ASCII: every name of a dependency list is
** tested, so one look-up per character. */
struct StructureTable {
    bool ascii[128] = {};
    constexpr StructureTable()
    {
        for (const char16_t *c = STRUCTURE_CHARS; *c; c++)
            ascii[*c] = true;
    }
};
constexpr StructureTable STRUCTURE_TABLE;

// Null becomes the empty string, so the composers treat an absent part and an empty one alike.
std::u16string text(const wchar16 *s) { return s ? std::u16string(s) : std::u16string(); }

// Needs a non-null out with room for 260 units. 259 characters fit with the terminator; 260 leave
// out empty and give FNAME_TOO_LONG.
int deliver(const std::u16string &composed, wchar16 *out)
{
    if (composed.size() >= PFA_NAME_SIZE) {
        out[0] = 0;
        return FNAME_TOO_LONG;
    }
    composed.copy(out, composed.size());
    out[composed.size()] = 0;
    return FNAME_OK;
}

// "bolt" and "screw" give "bolt<screw>". A generic that is empty or equal to the instance gives
// the instance alone, without brackets.
std::u16string instanceForm(const std::u16string &instance, const std::u16string &generic)
{
    if (instance.empty())
        return generic;
    if (generic.empty() || generic == instance)
        return instance;
    return std::u16string(instance).append(u"<").append(generic).append(u">");
}

} // namespace

extern "C" {

int name_needs_parsing(const wchar16 *name)
try {
    if (!name)
        return 0;
    // Units of 128 and above are tested first because the table has no entry for them. "bolt"
    // gives 0; "bolt.prt" gives 1 at the dot.
    for (; *name; name++)
        if (*name < 128 && STRUCTURE_TABLE.ascii[*name])
            return 1;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int build_inst_name(const wchar16 *instance, const wchar16 *generic, wchar16 *out)
try {
    return compose_model_file_name(nullptr, instance, generic, nullptr, nullptr, out);
}
QMO_C_CATCH(pfaCallConv)

int build_inst_file_name(const wchar16 *instance, const wchar16 *generic, int type, wchar16 *out)
try {
    std::u16string ext;
    if (type != -1) {
        char lower[OBJ_TYPE_TEXT_MAX];
        vyr_str_tolower(obj_type_get_ext(type), lower);
        // The cast to unsigned char keeps a byte above 127 from being sign-extended into a wrong
        // 16-bit unit.
        for (const char *p = lower; *p; p++)
            ext.push_back((char16_t)(unsigned char)*p);
    }
    return compose_model_file_name(nullptr, instance, generic, ext.c_str(), nullptr, out);
}
QMO_C_CATCH(pfaCallConv)

int compose_model_file_name(const wchar16 *dir, const wchar16 *instance, const wchar16 *generic, const wchar16 *ext,
                            const wchar16 *version, wchar16 *out)
try {
    if (!out)
        return FNAME_NO_ARG;
    // Directory "/work", instance "bolt", generic "screw", extension "prt" and version "3" compose
    // to "/work/bolt<screw>.prt.3". The separator is added only to a non-empty directory that
    // lacks one, so an empty directory does not turn the name into a root path.
    std::u16string composed = text(dir);
    if (!composed.empty() && composed.back() != u'/' && composed.back() != u'\\')
        composed += u'/';
    composed += instanceForm(text(instance), text(generic));
    if (ext && *ext)
        composed.append(u".").append(ext);
    if (version && *version)
        composed.append(u".").append(version);
    return deliver(composed, out);
}
QMO_C_CATCH(pfaCallConv)

int has_family_name(const wchar16 *name)
try {
    std::u16string s = text(name);
    size_t slash = s.find_last_of(u"/\\");
    // The search starts behind the last separator, so brackets in a directory name do not count:
    // "/a<b>/c" gives 0.
    size_t open = s.find(u'<', slash == std::u16string::npos ? 0 : slash + 1);
    return open != std::u16string::npos && s.find(u'>', open) != std::u16string::npos ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int split_at_last_dot(const wchar16 *textIn, wchar16 *head, wchar16 *tail)
try {
    if (!textIn)
        return FNAME_NO_ARG;
    std::u16string s = textIn;
    // "part.prt.3" gives "part.prt" and "3"; without a dot the whole text is the head and the tail
    // is empty.
    size_t dot = s.rfind(u'.');
    std::u16string h = dot == std::u16string::npos ? s : s.substr(0, dot);
    std::u16string t = dot == std::u16string::npos ? std::u16string() : s.substr(dot + 1);
    if (head)
        deliver(h, head);
    if (tail)
        deliver(t, tail);
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

} // extern "C"

namespace {

using U16 = std::u16string;

// Applied by parseFields to the parsed base, brackets included. A plain name returns before that
// check.
const size_t BASE_NAME_MAX = 65;
// Bounds the text between the brackets in splitFamily, and the generic or plain name in
// parse_model_name.
const size_t GENERIC_MAX = 31;
const size_t EXT_MAX = 3;

template <class C> bool isSep(C c) { return c == C('/') || c == C('\\'); }

// The index where the last path component begins: 3 for "/a/b", 0 without a separator, and the
// full length when the text ends in one, which makes the component empty.
template <class S> size_t afterLastSep(const S &s)
{
    for (size_t i = s.size(); i > 0; i--)
        if (isSep(s[i - 1]))
            return i;
    return 0;
}

void clear(wchar16 *out)
{
    if (out)
        out[0] = 0;
}

// For outputs the caller may leave out. A value that does not fit leaves the output empty, and the
// status is dropped.
void put(const U16 &value, wchar16 *out)
{
    if (out)
        deliver(value, out);
}

U16 widen(const char *narrow)
{
    /* Converted on the stack: the result is sized to the text, not the room. */
    char16_t w[2 * PFA_NAME_SIZE + 2];
    w[0] = 0;
    if (!vyr_str_to_wstr(w, narrow))
        return U16();
    return U16(w);
}

struct Fields {
    U16 location, base, ext;
    // 0 stands for no version; versionText turns it into empty text.
    int version = 0;
    bool plain = false; /* no structure character: the parser was not asked */
};

/* The name through the record parser into a temporary record, literally:
** these names come from files and callers' own composition. */
bool parseRecord(const wchar16 *name, pfa_file *record)
{
    char narrow[PFA_NAME_SIZE];
    // The length test alone is not enough: a non-ASCII character may need several bytes in narrow
    // form, so the conversion gets the buffer size and its failure refuses the name.
    if (std::char_traits<char16_t>::length(name) >= PFA_NAME_SIZE ||
        vyr_wstr_to_str_buf(name, narrow, PFA_NAME_SIZE) != 0)
        return false;
    return pfa_put_full_name_literal(record, nullptr, narrow, PFA_DIR_NEVER) == 0;
}

/* 0, or 100 after the report under who. */
int parseFields(const wchar16 *name, const char *who, Fields &f)
{
    // The short way: no record is allocated, and location, extension and version keep their empty
    // defaults.
    if (!name_needs_parsing(name)) {
        f.base = name;
        f.plain = true;
        return FNAME_OK;
    }
    pfa_file *record = nullptr;
    bool ok = pfa_alloc_vyr_file(&record) == 0 && parseRecord(name, record);
    char buffer[PFA_NAME_SIZE];
    int type = 0;
    if (ok) {
        // The buffer is emptied before each getter, so one that writes nothing yields an empty
        // field and not the text of the field before.
        buffer[0] = 0;
        pfa_get_location_string(record, buffer, &type);
        f.location = widen(buffer);
        buffer[0] = 0;
        pfa_get_base_name(record, buffer);
        f.base = widen(buffer);
        buffer[0] = 0;
        // A directory record is not asked for an extension; its field stays empty.
        if (pfa_get_obj_type(record) != PFA_TYPE_DIR)
            pfa_get_ext(record, buffer);
        f.ext = widen(buffer);
        f.version = pfa_get_version(record);
    }
    // Runs on success and failure alike. When the allocation failed the variable is null, which
    // pfa_free_vyr_file answers with a status only.
    pfa_free_vyr_file(&record);
    if (!ok) {
        dbg_err_crash(who, "couldn't parse");
        return FNAME_BROKEN;
    }
    // f.base is already filled when this check fails. parse_model_name relies on that to tell a
    // name that is too long from one the parser refused.
    if (f.base.size() > BASE_NAME_MAX) {
        dbg_info(who, "name too long");
        return FNAME_BROKEN;
    }
    return FNAME_OK;
}

/* A name without structure characters into out, as put would deliver it
** (emptied when it does not fit), without the temporary strings. */
void putPlain(const wchar16 *name, wchar16 *out)
{
    if (!out)
        return;
    const size_t n = std::char_traits<char16_t>::length(name);
    if (n >= PFA_NAME_SIZE) {
        out[0] = 0;
        return;
    }
    std::char_traits<char16_t>::move(out, name, n + 1);
}

U16 versionText(int version) { return version ? widen(std::to_string(version).c_str()) : U16(); }

/* instance<generic> with '>' last and at most 32 characters after '<'. */
bool splitFamily(const U16 &base, U16 &instance, U16 &generic)
{
    // For "bolt<screw>", 11 characters with '<' at 4, the instance is the first 4 and the generic
    // the 11 - 4 - 2 = 5 between the brackets. The length test counts the closing '>', so the
    // generic itself may have 31 characters. The first '>' must be the last character. On false
    // both outputs are untouched.
    size_t open = base.find(u'<');
    if (open == U16::npos || base.size() < 2 || base.back() != u'>' || base.size() - 1 - open > GENERIC_MAX + 1 ||
        base.find(u'>') != base.size() - 1)
        return false;
    instance = base.substr(0, open);
    generic = base.substr(open + 1, base.size() - open - 2);
    return true;
}

// When the base has no proper family form, the whole base becomes the generic and the instance
// stays empty. A plain name skips the split because it cannot hold a bracket.
int genericParse(const wchar16 *name, const char *who, Fields &f, U16 &instance, U16 &generic)
{
    int rc = parseFields(name, who, f);
    if (rc == FNAME_OK && (f.plain || !splitFamily(f.base, instance, generic)))
        generic = f.base;
    return rc;
}

/* The static buffers of the pointer-returning parsers. */
struct StaticFields {
    wchar16 field[5][PFA_NAME_SIZE];
    // The text is copied into row i, but the caller's pointer is set only for a non-empty value;
    // an absent field keeps the null that refuseStatic put there.
    void point(int i, const U16 &value, const wchar16 **out)
    {
        deliver(value, field[i]);
        if (out && !value.empty())
            *out = field[i];
    }
};

/* Clears the pointers; true (11 to give) for a null name or one above 260. */
bool refuseStatic(const wchar16 *name, const char *who, std::initializer_list<const wchar16 **> outs)
{
    // Done before the name is checked, so a refused call also leaves the caller with null pointers
    // and not with results of an earlier call.
    for (const wchar16 **p : outs)
        if (p)
            *p = nullptr;
    if (!name)
        return true;
    if (std::char_traits<char16_t>::length(name) <= PFA_NAME_SIZE)
        return false;
    dbg_info(who, "Filename too long");
    return true;
}

// One leading sign is allowed: "12" and "-12" pass, while "-" and empty text do not.
bool allDigits(const U16 &s, size_t from)
{
    if (from < s.size() && (s[from] == u'-' || s[from] == u'+'))
        from++;
    if (from >= s.size())
        return false;
    for (size_t i = from; i < s.size(); i++)
        if (s[i] < u'0' || s[i] > u'9')
            return false;
    return true;
}

/* Shared by the narrow and wide delimiter helpers. */
template <class C> int addDelim(C *path, int capacity, int delim, int allowEmpty)
{
    if (!path)
        return 0;
    size_t n = std::char_traits<C>::length(path);
    // Empty text gets a delimiter only with allowEmpty, as it would turn into a root path. A path
    // already ending in either separator is left alone, whichever delim is asked for.
    if ((n == 0 && !allowEmpty) || (n > 0 && isSep(path[n - 1])))
        return 0;
    // Room is needed for the delimiter and the terminator: a capacity of 10 takes a path of at
    // most 8 characters. A capacity of -1 turns the check off, and the caller answers for the
    // room.
    if (capacity != -1 && (long)n >= (long)capacity - 1) {
        dbg_info("add_dir_delim", "max len of %d exceeded", capacity);
        return 0;
    }
    path[n] = (C)delim;
    path[n + 1] = 0;
    return 1;
}

template <class C> int removeDelim(C *path, int keepRoot)
{
    size_t n = path ? std::char_traits<C>::length(path) : 0;
    // With keepRoot a single separator is the root and stays. This test must come before the next
    // one, which reads path[n - 2] and needs two characters.
    if (n == 0 || (n == 1 && keepRoot) || !isSep(path[n - 1]))
        return 0;
    // With keepRoot a path ending in two separators is left as it is.
    if (keepRoot && isSep(path[n - 2]))
        return 0;
    path[n - 1] = 0;
    return 1;
}

template <class C> int findFilePart(const C *path, const C **out, int colonCounts, int pastDelim)
{
    if (!path)
        return 0;
    const C *found = nullptr;
    for (const C *p = path; *p; p++)
        if (isSep(*p) || (colonCounts && *p == C(':')))
            found = p;
    // For "/a/b" the result points at "b" with pastDelim and at "/b" without. When nothing is
    // found, out gets the start of the path and the answer is 0, so the pointer is usable in both
    // cases.
    if (out)
        *out = found ? found + (pastDelim ? 1 : 0) : path;
    return found ? 1 : 0;
}

template <class C> int stripExtension(const C *name, C *out)
{
    if (!name || !out)
        return FNAME_NO_ARG;
    // Working on a copy lets out be the same buffer as name.
    std::basic_string<C> s = name;
    // The first dot of the last component counts, so version and extension go together:
    // "/a.b/part.prt.3" gives "/a.b/part".
    size_t dot = s.find(C('.'), afterLastSep(s));
    if (dot != std::basic_string<C>::npos)
        s.resize(dot);
    // Unlike deliver, a result that is too long is cut to 259 characters and still answered with
    // FNAME_OK.
    if (s.size() >= PFA_NAME_SIZE)
        s.resize(PFA_NAME_SIZE - 1);
    std::char_traits<C>::copy(out, s.c_str(), s.size() + 1);
    return FNAME_OK;
}

// Answers 1 when the text fits and 0 when it does not, the opposite sense to the FNAME_ status of
// deliver; some callers return it directly.
int deliverNarrow(const std::string &composed, char *out)
{
    if (composed.size() >= PFA_NAME_SIZE) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, composed.c_str(), composed.size() + 1);
    return 1;
}

/* A directory made absolute against the current-directory record. */
U16 absoluteDir(const U16 &dir)
{
    if (!dir.empty() && isSep(dir[0]))
        return dir;
    char cur[PFA_NAME_SIZE] = "";
    pfa_file *record = pfa_get_cur_dir();
    if (record)
        pfa_get_full_name(record, cur);
    U16 base = widen(cur);
    // With the current directory "/home", "work" gives "/home/work" and an empty dir gives "/home"
    // with no separator added. Without a current-directory record, base is empty and dir comes
    // back unchanged.
    if (!base.empty() && !isSep(base.back()) && !dir.empty())
        base += u'/';
    return base + dir;
}

// "part.prt" with version 3 gives "part.prt.3"; version 0 adds nothing.
U16 withVersion(const wchar16 *file, int version)
{
    U16 s = text(file);
    if (version)
        s.append(u".").append(widen(std::to_string(version).c_str()));
    return s;
}

/* The rest parsed; with a family part (bracket or generic text) the parsed
** name is the instance and that text the name. */
int parseVariant(StaticFields &s, const U16 &rest, const U16 &family, const wchar16 **location,
                 const wchar16 **instance, const wchar16 **base, const wchar16 **ext, const wchar16 **version)
{
    const wchar16 *loc = nullptr, *nm = nullptr, *ex = nullptr, *ver = nullptr;
    // The four pointers lead into parse_filename's own static buffers. The point calls below copy
    // the text into s, so the caller's results outlast the next parse_filename call.
    int rc = parse_filename(rest.c_str(), &loc, &nm, &ex, &ver);
    if (rc != FNAME_OK)
        return rc;
    U16 parsed = text(nm);
    s.point(0, text(loc), location);
    // With rest "bolt.prt" and family "screw" the instance is "bolt" and the base "screw". Without
    // a family the parsed name is the base and the instance pointer stays null.
    s.point(1, family.empty() ? U16() : parsed, instance);
    s.point(2, family.empty() ? parsed : family, base);
    s.point(3, text(ex), ext);
    s.point(4, text(ver), version);
    return FNAME_OK;
}

} // namespace

extern "C" {

int parse_filename_buffer(const wchar16 *name, wchar16 *location, wchar16 *base, wchar16 *ext, wchar16 *version)
try {
    // Emptied before anything can fail, so a caller that ignores the status reads empty fields. An
    // output may therefore not share its buffer with name.
    for (wchar16 *out : {location, base, ext, version})
        clear(out);
    if (!name)
        return FNAME_BROKEN;
    if (!name_needs_parsing(name)) {
        /* The whole name is the base, as parseFields would hand it back. */
        putPlain(name, base);
        return FNAME_OK;
    }
    Fields f;
    int rc = parseFields(name, "parse_filename_buffer", f);
    if (rc != FNAME_OK)
        return rc;
    put(f.location, location);
    put(f.base, base);
    put(f.ext, ext);
    put(versionText(f.version), version);
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

int generic_parse_filename_buffer(const wchar16 *name, wchar16 *location, wchar16 *instance, wchar16 *generic,
                                  wchar16 *ext, wchar16 *version)
try {
    for (wchar16 *out : {location, instance, generic, ext, version})
        clear(out);
    if (!name)
        return FNAME_BROKEN;
    if (!name_needs_parsing(name)) {
        // A plain name counts as the generic, as genericParse would decide, and the instance stays
        // empty.
        putPlain(name, generic);
        return FNAME_OK;
    }
    Fields f;
    U16 inst, gen;
    int rc = genericParse(name, "generic_parse_filename_buffer", f, inst, gen);
    if (rc != FNAME_OK)
        return rc;
    put(f.location, location);
    put(inst, instance);
    put(gen, generic);
    put(f.ext, ext);
    put(versionText(f.version), version);
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

int parse_model_name(const wchar16 *name, wchar16 *location, wchar16 *instance, wchar16 *generic, wchar16 *ext,
                     int *version)
try {
    for (wchar16 *out : {location, instance, generic, ext})
        clear(out);
    if (version)
        *version = 0;
    if (!name)
        return FNAME_NO_ARG;
    const char *who = "parse_model_name";
    Fields f;
    int rc = parseFields(name, who, f);
    // A base above the limit means that parsing worked and only the length was refused; an empty
    // one means that the record could not be made or filled.
    if (rc != FNAME_OK)
        return rc == FNAME_BROKEN && f.base.size() > BASE_NAME_MAX ? (int)FNAME_TOO_LONG : (int)FNAME_UNPARSABLE;
    if (f.plain) {
        // Plain names skip the base-length check in parseFields, so the limit of 31 is applied
        // here.
        if (f.base.size() > GENERIC_MAX)
            return FNAME_TOO_LONG;
        put(f.base, generic);
        return FNAME_OK;
    }
    // A long extension is an error only for a caller that asked for the extension; otherwise it is
    // reported and parsing goes on.
    if (f.ext.size() > EXT_MAX) {
        dbg_info(who, "ext too long");
        if (ext)
            return FNAME_TOO_LONG;
    }
    U16 inst, gen = f.base;
    if (f.base.find(u'<') != U16::npos) {
        // Brackets are accepted for types 1 and 2 alone. A name without an extension counts as
        // type 1, so "bolt<screw>" passes.
        int type = f.ext.empty() ? 1 : obj_type_from_wext(f.ext.c_str());
        if (type != 1 && type != 2) {
            dbg_err_crash(who, "type can't have family name");
            return FNAME_BROKEN;
        }
        // Brackets in another shape are not refused here: the whole base, brackets included, is
        // kept as the generic and must then meet the limit of 31.
        if (!splitFamily(f.base, inst, gen)) {
            inst.clear();
            gen = f.base;
        }
    }
    if (gen.size() > GENERIC_MAX)
        return FNAME_TOO_LONG;
    // Outputs are written only after all checks, so a refused name leaves the texts empty and the
    // version 0.
    put(inst, instance);
    put(gen, generic);
    put(f.location, location);
    put(f.ext, ext);
    if (version)
        *version = f.version;
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

int parse_filename(const wchar16 *name, const wchar16 **location, const wchar16 **base, const wchar16 **ext,
                   const wchar16 **version)
try {
    // The buffers are also overwritten by parse_instance_variant and parse_instance_variant2,
    // which call this function through parseVariant. Copy a result that must outlast such a call.
    static StaticFields s;
    if (refuseStatic(name, "parse_filename", {location, base, ext, version}))
        return FNAME_UNPARSABLE;
    int rc = parse_filename_buffer(name, s.field[0], s.field[1], s.field[2], s.field[3]);
    if (rc != FNAME_OK)
        return rc;
    const wchar16 **outs[] = {location, base, ext, version};
    // An empty field is reported by a null pointer, not by a pointer to empty text.
    for (int i = 0; i < 4; i++)
        if (outs[i] && s.field[i][0])
            *outs[i] = s.field[i];
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

int parse_os_filename(const wchar16 *name, const wchar16 **dir, const wchar16 **base, const wchar16 **ext,
                      const wchar16 **version)
try {
    static StaticFields s;
    if (refuseStatic(name, "parse_os_filename", {dir, base, ext, version}))
        return FNAME_UNPARSABLE;
    U16 all = name;
    // Works on the text alone, without the record parser. The directory part keeps its closing
    // separator.
    size_t start = afterLastSep(all);
    U16 leaf = all.substr(start), nm = leaf, ex, ver;
    // A dot at the start of the component belongs to the name: ".profile" has no extension.
    size_t dot = leaf.find(u'.', leaf.empty() || leaf[0] != u'.' ? 0 : 1);
    if (dot != U16::npos) {
        nm = leaf.substr(0, dot);
        // The extension ends at the next dot or, when there is none, at a semicolon: "part.prt.3"
        // and "part.prt;3" both give "prt" and "3".
        size_t end = leaf.find(u'.', dot + 1);
        if (end == U16::npos)
            end = leaf.find(u';', dot + 1);
        ex = leaf.substr(dot + 1, end == U16::npos ? U16::npos : end - dot - 1);
        ver = end == U16::npos ? U16() : leaf.substr(end + 1);
        // When the third part is not a number the dots are taken as part of the name: "a.b.c"
        // gives the name "a.b.c" with no extension and no version.
        if (!ver.empty() && !allDigits(ver, 0)) {
            nm = leaf;
            ex.clear();
            ver.clear();
        }
    }
    s.point(0, all.substr(0, start), dir);
    s.point(1, nm, base);
    s.point(2, ex, ext);
    s.point(3, ver, version);
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

int model_name_of_path(const wchar16 *name, wchar16 *out)
try {
    if (!out)
        return FNAME_NO_ARG;
    wchar16 instance[PFA_NAME_SIZE];
    // out receives the generic first and is overwritten when there is an instance:
    // "bolt<screw>.prt" gives "bolt", "part.prt" gives "part". The call empties instance at its
    // start, so it can be read below.
    int rc = generic_parse_filename_buffer(name, nullptr, instance, out, nullptr, nullptr);
    if (rc == FNAME_OK && instance[0])
        deliver(instance, out);
    return rc;
}
QMO_C_CATCH(pfaCallConv)

int parse_filename_quiet(const wchar16 *name, wchar16 *location, wchar16 *base, wchar16 *ext, wchar16 *version)
try {
    // The status is dropped, so a caller can tell a failed parse only by the emptied outputs.
    parse_filename_buffer(name, location, base, ext, version);
    return 1;
}
QMO_C_CATCH(pfaCallConv)

int name_is_on_local_host(const wchar16 *name)
try {
    if (!name)
        return 0;
    pfa_file *record = nullptr;
    // 0 also stands for a name that could not be parsed or for which no record could be made.
    int local = pfa_alloc_vyr_file(&record) == 0 && parseRecord(name, record) ? pfa_host_is_local(record) : 0;
    pfa_free_vyr_file(&record);
    return local;
}
QMO_C_CATCH(pfaCallConv)

int split_angle_part(const wchar16 *name, wchar16 *rest, wchar16 *bracket)
try {
    wchar16 scratch[PFA_NAME_SIZE];
    // A caller without interest in the bracket text gets a local buffer, so the code below can
    // write to it without a test.
    if (!bracket)
        bracket = scratch;
    clear(rest);
    bracket[0] = 0;
    if (!name)
        return FNAME_NO_ARG;
    U16 s = name;
    size_t open = s.find(u'<', afterLastSep(s));
    if (open == U16::npos) {
        put(s, rest);
        return FNAME_OK;
    }
    size_t close = s.find(u'>', open);
    if (close == U16::npos)
        return FNAME_UNPARSABLE;
    // "bolt<screw>.prt" gives the rest "bolt.prt" and the bracket text "screw". A further '>' left
    // in the rest makes the name unparsable, and both outputs stay empty.
    U16 remainder = s.substr(0, open) + s.substr(close + 1);
    if (remainder.find(u'>') != U16::npos)
        return FNAME_UNPARSABLE;
    put(remainder, rest);
    deliver(s.substr(open + 1, close - open - 1), bracket);
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

int parse_instance_variant(const wchar16 *name, const wchar16 **location, const wchar16 **instance,
                           const wchar16 **base, const wchar16 **ext, const wchar16 **version)
try {
    static StaticFields s;
    if (refuseStatic(name, "parse_instance_variant", {location, instance, base, ext, version}))
        return FNAME_UNPARSABLE;
    wchar16 rest[PFA_NAME_SIZE], bracket[PFA_NAME_SIZE];
    int rc = split_angle_part(name, rest, bracket);
    return rc == FNAME_OK ? parseVariant(s, rest, bracket, location, instance, base, ext, version) : rc;
}
QMO_C_CATCH(pfaCallConv)

int parse_instance_variant2(const wchar16 *name, const wchar16 **location, const wchar16 **instance,
                            const wchar16 **generic, const wchar16 **ext, const wchar16 **version)
try {
    static StaticFields s;
    if (refuseStatic(name, "parse_instance_variant2", {location, instance, generic, ext, version}))
        return FNAME_UNPARSABLE;
    U16 all = name;
    size_t open = all.find(u'<', afterLastSep(all));
    // Without a bracket the empty family makes parseVariant report the parsed name as the generic.
    if (open == U16::npos)
        return parseVariant(s, all, U16(), location, instance, generic, ext, version);
    size_t close = all.find(u'>', open);
    // Stricter than split_angle_part: only the end of the name or a dot may follow '>'.
    // "bolt<screw>.prt" passes, "bolt<screw>x" is refused.
    if (close == U16::npos || (close + 1 < all.size() && all[close + 1] != u'.'))
        return FNAME_UNPARSABLE;
    return parseVariant(s, all.substr(0, open) + all.substr(close + 1), all.substr(open + 1, close - open - 1),
                        location, instance, generic, ext, version);
}
QMO_C_CATCH(pfaCallConv)

int split_inst_name(const char *name, char *generic, char *instance)
try {
    if (!name || !generic || !instance)
        return FNAME_NO_ARG;
    std::string s = name, gen = s, inst;
    // The last '<' divides, so "a<b<c>" gives the instance "a<b" and the generic "c". Without a
    // closing '>' at the end the whole name is the generic and the instance is empty.
    size_t open = s.rfind('<');
    if (open != std::string::npos && s.size() >= 2 && s.back() == '>') {
        inst = s.substr(0, open);
        gen = s.substr(open + 1, s.size() - open - 2);
    }
    if (!deliverNarrow(gen, generic) || !deliverNarrow(inst, instance))
        return FNAME_TOO_LONG;
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

int add_dir_delim(char *path, int capacity, int delim, int allow_empty)
try {
    return addDelim(path, capacity, delim, allow_empty);
}
QMO_C_CATCH(qmoNullConv)

int add_dir_wdelim(wchar16 *path, int capacity, int delim, int allow_empty)
try {
    return addDelim(path, capacity, delim, allow_empty);
}
QMO_C_CATCH(qmoNullConv)

int remove_dir_delim(char *path, int keep_root)
try {
    return removeDelim(path, keep_root);
}
QMO_C_CATCH(qmoNullConv)

int remove_dir_wdelim(wchar16 *path, int keep_root)
try {
    return removeDelim(path, keep_root);
}
QMO_C_CATCH(qmoNullConv)

int find_file_part(const char *path, const char **out, int colon_counts, int past_delim)
try {
    return findFilePart(path, out, colon_counts, past_delim);
}
QMO_C_CATCH(qmoNullConv)

int find_wfile_part(const wchar16 *path, const wchar16 **out, int colon_counts, int past_delim)
try {
    return findFilePart(path, out, colon_counts, past_delim);
}
QMO_C_CATCH(qmoNullConv)

int has_invalid_file_chars(const char *name)
try {
    // Both separators and the colon are in the set, so this is a test for a single name and not
    // for a path. Null gives 0.
    return name && std::strpbrk(name, "\\/:*?\"<>|") ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int split_dir_name_ext(const wchar16 *path, wchar16 *dir, wchar16 *name, wchar16 *ext)
try {
    for (wchar16 *out : {dir, name, ext})
        clear(out);
    if (!path)
        return FNAME_NO_ARG;
    U16 s = path;
    // lead lies behind the dots that open the last component. A last dot before it, whether in the
    // directory or among those opening dots, starts no extension, so ".profile" and ".." are all
    // name.
    size_t start = afterLastSep(s), lead = start;
    while (lead < s.size() && s[lead] == u'.')
        lead++;
    size_t dot = s.rfind(u'.');
    if (dot == U16::npos || dot < lead)
        dot = s.size();
    // The three parts put back together give the path again: the directory keeps its separator and
    // the extension its dot. "/a/part.prt.3" gives "/a/", "part.prt" and ".3".
    put(s.substr(0, start), dir);
    put(s.substr(start, dot - start), name);
    put(s.substr(dot), ext);
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

int strip_version(const wchar16 *name, wchar16 *out)
try {
    if (!name || !out)
        return FNAME_NO_ARG;
    U16 s = name;
    size_t start = afterLastSep(s);
    size_t dot = s.find(u'.', start + (start < s.size() && s[start] == u'.' ? 1 : 0));
    // The second dot of the component starts the part cut off, be it digits or not: "part.prt.3"
    // gives "part.prt". A leading dot is not counted, and with fewer dots the name is copied
    // unchanged.
    if (dot != U16::npos && (dot = s.find(u'.', dot + 1)) != U16::npos)
        s.resize(dot);
    deliver(s, out);
    return FNAME_OK;
}
QMO_C_CATCH(pfaCallConv)

int strip_extension(const char *name, char *out)
try {
    return stripExtension(name, out);
}
QMO_C_CATCH(pfaCallConv)

int strip_wextension(const wchar16 *name, wchar16 *out)
try {
    return stripExtension(name, out);
}
QMO_C_CATCH(pfaCallConv)

int split_numeric_suffix(const char *name, char *out)
try {
    if (!name || !out)
        return 0;
    std::string s = name;
    // A path ending in a separator names a directory and has no suffix; it only loses that
    // separator.
    if (!s.empty() && isSep(s.back())) {
        s.pop_back();
        deliverNarrow(s, out);
        return 0;
    }
    size_t start = afterLastSep(s), dot = s.rfind('.');
    long value = 0;
    // The dot must lie in the last component with text behind it. Without a dot digits is false,
    // so the loop below does not run although dot + 1 wraps to 0.
    bool digits = dot != std::string::npos && dot >= start && dot + 1 < s.size();
    for (size_t i = dot + 1; digits && i < s.size(); i++) {
        digits = s[i] >= '0' && s[i] <= '9';
        value = value * 10 + (s[i] - '0');
        // A value above INT_MAX ends the scan, and the name is then kept whole with the answer 0.
        digits = digits && value <= INT_MAX;
    }
    if (digits)
        s.resize(dot);
    deliverNarrow(s, out);
    // "part.prt.12" gives "part.prt" and 12. A suffix of ".0" is cut too and also answers 0, so
    // the number alone does not tell whether there was one.
    return digits ? (int)value : 0;
}
QMO_C_CATCH(qmoNullConv)

int path_under_root(const char *root, const char *path, char *remainder)
try {
    if (!root || !path || !*path)
        return 0;
    std::string r = root, p = path;
    size_t at = 0;
    if (!r.empty()) {
        // The prefix must end at a component border: the root "/work" holds "/work/a" but not
        // "/workshop". A root that itself ends in a separator needs no further one.
        if (p.compare(0, r.size(), r) != 0 || (p.size() > r.size() && !isSep(p[r.size()]) && !isSep(r.back())))
            return 0;
        at = r.size();
        while (at < p.size() && isSep(p[at]))
            at++;
    }
    // "/work" and "/work//a" leave "a", and an empty root leaves the whole path. With a remainder
    // buffer, 0 can also mean that the rest did not fit.
    return remainder ? deliverNarrow(p.substr(at), remainder) : 1;
}
QMO_C_CATCH(qmoNullConv)

int join_paths(const char *first, const char *second, char *out)
try {
    if (!out)
        return 0;
    // Takes the first word: blanks in front are skipped and the text ends at the next blank, so "
    // /a b" gives "/a". Null and blank text give an empty word.
    auto word = [](const char *s) {
        std::string w = s ? s : "";
        size_t b = w.find_first_not_of(' ');
        w = b == std::string::npos ? std::string() : w.substr(b);
        return w.substr(0, w.find(' '));
    };
    std::string a = word(first), b = word(second);
    // One separator is dropped from each side of the joint and one is put in: "/a/" and "/b" give
    // "/a/b". When one word is empty the other is taken unchanged.
    if (!a.empty() && !b.empty()) {
        if (isSep(a.back()))
            a.pop_back();
        if (isSep(b.front()))
            b.erase(0, 1);
        a.append("/").append(b);
    } else if (a.empty()) {
        a = b;
    }
    return deliverNarrow(a, out);
}
QMO_C_CATCH(qmoNullConv)

int join_path_name(const char *dir, const char *name, char *out)
try {
    if (!dir || !name || !out)
        return 0;
    std::string s = dir;
    // An empty directory gets no separator, so the name stays relative.
    if (!s.empty() && !isSep(s.back()))
        s += '/';
    return deliverNarrow(s + name, out);
}
QMO_C_CATCH(qmoNullConv)

int vyr_cat_full_path_name(const wchar16 *host, const wchar16 *device, const wchar16 *dir, const wchar16 *file,
                           int version, wchar16 *out)
try {
    U16 h = text(host), d = text(device), path = text(dir);
    if (!host && !device)
        return cat_path_name(dir, -1, file, nullptr, version, out);
    if (!out)
        return 0;
    dbg_order_debug("vyr_cat_full_path_name", "called with non-NULL device or host");
    out[0] = 0;
    // An early refusal on the given parts alone. The separators, the version and the current
    // directory come on top, so deliver checks the final length again.
    if (h.size() + d.size() + path.size() + text(file).size() >= PFA_NAME_SIZE)
        return 0;
    U16 composed;
    if (!h.empty() || !d.empty() || !path.empty()) {
        path = absoluteDir(path);
        // Device "d", directory "/a", file "f" and version 2 give "d:/a\f.2"; with host "h" the
        // front becomes "\\h\d$/a\". The directory is made absolute first because both forms need
        // a path from the root.
        composed = h.empty() ? d + u":" + path : u"\\\\" + h + u"\\" + d + u"$" + path;
        if (composed.empty() || !isSep(composed.back()))
            composed += u'\\';
    }
    composed += withVersion(file, version);
    return deliver(composed, out) == FNAME_OK ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int cat_full_path_name_ext(const wchar16 *host, const wchar16 *device, const wchar16 *dir, const wchar16 *name,
                           const wchar16 *ext, int version, wchar16 *out)
try {
    if (!host && !device)
        return cat_path_name(dir, -1, name, ext, version, out);
    // The extension is joined to the name here because vyr_cat_full_path_name takes only a whole
    // file name; it adds the version behind it.
    U16 file = text(name);
    if (ext && *ext)
        file.append(u".").append(ext);
    return vyr_cat_full_path_name(host, device, dir, file.c_str(), version, out);
}
QMO_C_CATCH(qmoNullConv)

int cat_path_name(const wchar16 *dir, int location, const wchar16 *name, const wchar16 *ext, int version, wchar16 *out)
try {
    if (!out)
        return 0;
    U16 d = text(dir), file = text(name), e = text(ext);
    out[0] = 0;
    if (d.size() + file.size() + e.size() + 1 >= PFA_NAME_SIZE)
        return 0;
    // A directory that already ends in a separator is used as it stands. Otherwise it goes through
    // a temporary record, and the location text read back from that record replaces it.
    if (!d.empty() && !isSep(d.back())) {
        char narrow[PFA_NAME_SIZE], loc[PFA_NAME_SIZE] = "";
        pfa_file *record = nullptr;
        int type = 0;
        /* A location claims text up to its last separator: the directory is whole. */
        d += u'/';
        bool ok = vyr_wstr_to_str_buf(d.c_str(), narrow, PFA_NAME_SIZE) == 0 && pfa_alloc_vyr_file(&record) == 0 &&
                  pfa_put_location_string(record, narrow, location) == 0 &&
                  pfa_get_location_string(record, loc, &type) == 0;
        pfa_free_vyr_file(&record);
        if (!ok)
            return 0;
        d = widen(loc);
    }
    if (!e.empty())
        file.append(u".").append(e);
    return deliver(d + withVersion(file.c_str(), version), out) == FNAME_OK ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int canonical_file_name(const wchar16 *name, wchar16 *out)
try {
    if (!out)
        return 0;
    wchar16 dir[PFA_NAME_SIZE], generic[PFA_NAME_SIZE], ext[PFA_NAME_SIZE], version[PFA_NAME_SIZE];
    out[0] = 0;
    // The instance is not asked for and so drops out: "bolt<screw>.prt.3" is put together again as
    // "screw.prt.3".
    if (generic_parse_filename_buffer(name, dir, nullptr, generic, ext, version) != FNAME_OK)
        return 0;
    char narrow[PFA_NAME_SIZE];
    // An absent version is empty text, which atoi turns into 0, and 0 adds no version to the
    // composed name.
    int number = vyr_wstr_to_str_buf(version, narrow, PFA_NAME_SIZE) == 0 ? std::atoi(narrow) : 0;
    cat_full_path_name_ext(nullptr, nullptr, dir, generic, ext, number, out);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
