/*
 * Finds, names and opens files by wide-character name when the version or the letter case given
 * may not match what is on disk. versionSuffix takes the name text apart and recordOf makes the
 * record; exists and findVariant then change that record until it names a file that is there, so
 * callers read the result back from it. The newest version comes from vyr_get_highest_version_low,
 * which reports the unnumbered file as 1; for that reason exists and the vyr_tbq openers try the
 * plain name when version 1 fails.
 */
#include "fileaccess/pfaversname.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfasyscall.h"
#include "fileaccess/pfaverlist.h"
#include "fileaccess/pfaversion.h"

namespace {

using wstr = std::u16string;
using minusOneConv = qmoReturnedConv<-1, -1>;

enum { FS_LOCATION = 1 };

bool narrow(const wstr &text, char *out) { return vyr_wstr_to_str_buf(text.c_str(), out, PFA_NAME_SIZE) == 0; }

wstr widen(const char *text)
{
    wchar16 out[PFA_NAME_SIZE * 4] = {};
    vyr_str_to_wstr(out, text);
    return out;
}

void put(wchar16 *out, const wstr &text)
{
    size_t n = std::min(text.size(), (size_t)PFA_NAME_MAX);
    std::char_traits<char16_t>::copy(out, text.data(), n);
    out[n] = 0;
}

size_t fileStart(const wstr &name)
{
    size_t sep = name.find_last_of(u"\\/");
    return sep == wstr::npos ? 0 : sep + 1;
}

/* The numeric last suffix: its dot's position in *dot, its value returned;
** npos and 0 when the name has none. */
int versionSuffix(const wstr &name, size_t *dot)
{
    *dot = wstr::npos;
    size_t d = name.rfind(u'.');
    // A dot inside a directory name or at the very end starts no version.
    if (d == wstr::npos || d < fileStart(name) || d + 1 >= name.size())
        return 0;
    size_t i = d + 1;
    // A minus sign marks a relative version: 'a.prt.-1' gives -1 with the dot at 5.
    bool negative = name[i] == u'-';
    if (negative)
        ++i;
    if (i >= name.size())
        return 0;
    long value = 0;
    for (; i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return 0;
        // Capped so that a long run of digits can't overflow: 99999999 ends as 100000.
        value = std::min(value * 10 + (name[i] - u'0'), 100000L);
    }
    *dot = d;
    return (int)(negative ? -value : value);
}

wstr lowered(wstr text, size_t from = 0)
{
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] < 128)
            text[i] = (char16_t)tolower(text[i]);
    return text;
}

/* The record of a name; none for an empty one. */
pfa_file *recordOf(const wstr &name) { return name.empty() ? nullptr : pfa_from_wname(name.c_str()); }

bool passes(pfa_file *r, int mode) { return pfa_access_quiet(r, mode) != 0; }

/* Version 1 also stands for the unnumbered file. */
bool exists(pfa_file *r)
{
    if (passes(r, 0))
        return true;
    if (pfa_get_version(r) != 1)
        return false;
    // The version is changed in the record itself: 0 stays when the unnumbered file is there, so
    // the full name read later fits the file found; 1 comes back otherwise.
    pfa_put_version(r, 0);
    if (passes(r, 0))
        return true;
    pfa_put_version(r, 1);
    return false;
}

std::string caseOf(const std::string &text, int upper)
{
    std::string out = text;
    for (char &c : out)
        c = (char)(upper ? toupper((unsigned char)c) : tolower((unsigned char)c));
    return out;
}

/* Tries the name's case variants; the record keeps the one found, else its
** own name back. */
bool findVariant(pfa_file *r)
{
    if (exists(r))
        return true;
    int type = 0;
    pfa_has_location(r, &type);
    if (type != FS_LOCATION)
        return false;
    char name[PFA_NAME_SIZE], ext[PFA_NAME_SIZE];
    pfa_get_field_text(r, PFA_FIELD_NAME, name, sizeof name);
    pfa_get_field_text(r, PFA_FIELD_EXT, ext, sizeof ext);
    const int forms[][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}}; /* 0 lower, 1 upper: name, extension */
    for (const auto &f : forms) {
        // Each form starts from the saved texts, since the record may already hold an earlier
        // form. For 'Part.Prt' the tries are part.prt, PART.PRT, part.PRT and PART.prt.
        if (pfa_put_name(r, caseOf(name, f[0]).c_str()) || pfa_put_ext(r, caseOf(ext, f[1]).c_str()))
            continue;
        if (exists(r))
            return true;
    }
    pfa_put_name(r, name);
    pfa_put_ext(r, ext);
    return false;
}

FILE *openNarrow(const wstr &name, const char *mode)
{
    char text[PFA_NAME_SIZE];
    return narrow(name, text) ? pfa_announce_fopen(text, mode) : nullptr;
}

wstr withVersion(const wstr &name, int v) { return name + u"." + widen(std::to_string(v).c_str()); }

wstr withoutVersion(const wstr &name)
{
    size_t dot;
    versionSuffix(name, &dot);
    return dot == wstr::npos ? name : name.substr(0, dot);
}

/* Name and extension lower-cased, the rest as given. */
wstr lowerNameExt(const wstr &name) { return lowered(name, fileStart(name)); }

} // namespace

// Without dir, name is resolved as a full record; with dir, it is taken as a name inside that
// directory. 0 stands for no file or a failed lookup, so a file found unnumbered is reported as 1.
int vyr_get_highest_version_low(const wchar16 *name, pfa_file *dir, int type)
try {
    if (!name || !name[0])
        return 0;
    int v = 0;
    if (!dir) {
        pfaOwner rec(recordOf(name));
        if (!rec.get() || pfa_resolve_version(rec.get(), 1, &v))
            return 0;
    } else {
        char base[PFA_NAME_SIZE];
        (void)type;
        if (!narrow(name, base) || pfa_scan_versions(dir, base, 1, &v, 1))
            return 0;
    }
    return v > 0 ? v : 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_get_highest_version(const wchar16 *name)
try {
    return vyr_get_highest_version_low(name, nullptr, -2);
}
QMO_C_CATCH(qmoNullConv)

int vyr_get_all_versions(const wchar16 *name, int16_t **out)
try {
    if (!out)
        return 0;
    *out = nullptr;
    pfaOwner rec(recordOf(name ? name : u""));
    if (!rec.get())
        return 0;
    int *found = nullptr;
    int n = pfa_get_versions(rec.get(), &found);
    if (n > 0) {
        // pfa_get_versions gives listing order; add_version_suffix counts back from the end and
        // needs them ascending.
        std::sort(found, found + n);
        auto *list = (int16_t *)xar_alloc(n, sizeof(int16_t), 16);
        // The unnumbered file's 0 becomes 1, so a directory with both a plain file and version 1
        // lists 1 twice.
        for (int i = 0; i < n; ++i)
            list[i] = (int16_t)(found[i] == 0 ? 1 : found[i]);
        *out = list;
    }
    if (found)
        xar_free(&found);
    return n > 0 ? n : 0;
}
QMO_C_CATCH(qmoNullConv)

int type_of_dotted_name(const wchar16 *name)
try {
    if (!name)
        return -2;
    wstr text(name);
    size_t dot = text.find(u'.');
    // Exactly one dot with text on both sides is accepted: bracket.prt goes on, while
    // bracket.prt.1, .prt and a name ending in its dot give -2.
    if (dot == wstr::npos || dot == 0 || text.find(u'.', dot + 1) != wstr::npos || dot + 1 >= text.size())
        return -2;
    char base[PFA_NAME_SIZE], ext[PFA_NAME_SIZE];
    if (!narrow(text.substr(0, dot), base) || has_invalid_file_chars(base) || !narrow(text.substr(dot + 1), ext))
        return -2;
    return obj_type_from_ext(ext);
}
QMO_C_CATCH(qmoNullConv)

int add_version_suffix(const wchar16 *name, wchar16 *out, int force, pfa_file *dir, const wchar16 *type_name)
try {
    if (!name || !name[0] || !out)
        return -1;
    wstr text(name);
    size_t dot;
    int number = versionSuffix(text, &dot);
    if (dot != wstr::npos)
        text.resize(dot);
    // out holds the bare name from here on, so it is what a caller finds there when no version
    // fits and the result is -1.
    put(out, text);
    int v = -1;
    // force drops the suffix given and takes the newest; so does a name with no suffix or with .0.
    if (force || number == 0) {
        wstr typed = type_name ? wstr(type_name) : text;
        int type = type_of_dotted_name(typed.c_str());
        int highest = type == -1 || type == -2 ? vyr_get_highest_version(text.c_str())
                                               : vyr_get_highest_version_low(typed.c_str(), dir, type);
        if (highest > 0)
            v = highest;
    } else if (number < 0) {
        int16_t *list = nullptr;
        int count = vyr_get_all_versions(text.c_str(), &list);
        // For versions 1, 2 and 5 a suffix of -1 takes list[3 - 1 - 1] = 2, the one before the
        // newest; -3 makes the sum 0 and finds nothing.
        if (count + number > 0)
            v = list[count + number - 1];
        if (list)
            xar_free(&list);
    } else {
        pfaOwner rec(recordOf(withVersion(text, number)));
        // The version counts when a file is found under another letter case or, for 1, without a
        // number; the name put out keeps the caller's case.
        if (rec.get() && findVariant(rec.get()))
            v = number;
    }
    if (v <= 0)
        return -1;
    wstr versioned = withVersion(text, v);
    if (versioned.size() >= PFA_NAME_SIZE)
        return -1;
    put(out, versioned);
    return v;
}
QMO_C_CATCH(minusOneConv)

int name_with_version(const wchar16 *name, wchar16 *out, int force)
try {
    return add_version_suffix(name, out, force, nullptr, nullptr);
}
QMO_C_CATCH(minusOneConv)

int full_name_case_variant(const wchar16 *name, wchar16 *out)
try {
    if (!out)
        return 0;
    out[0] = 0;
    pfaOwner rec(recordOf(name ? name : u""));
    if (!rec.get())
        return 0;
    // On failure the record has its original name, so out still gets the full name and only the
    // result tells the difference.
    bool found = findVariant(rec.get());
    pfa_get_full_wname(rec.get(), out);
    return found ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int file_exists_case_variant(const wchar16 *name, int mode)
try {
    if (!name || !name[0])
        return -1;
    char text[PFA_NAME_SIZE];
    struct stat st {};
    // A plain stat answers the question of existence without building a record; the search runs
    // when it fails or a mode has to be checked.
    if (mode == 0 && narrow(name, text) && stat(text, &st) == 0)
        return 0;
    pfaOwner rec(recordOf(name));
    if (!rec.get() || !findVariant(rec.get()))
        return -1;
    return mode == 0 || passes(rec.get(), mode) ? 0 : -1;
}
QMO_C_CATCH(minusOneConv)

int versioned_full_name(const wchar16 *name, wchar16 *out)
try {
    if (!name || !out)
        return 0;
    wchar16 versioned[PFA_NAME_SIZE];
    // The forced call replaces a suffix in name by the newest version. If none is found, name is
    // tried as given, and last comes its absolute form, for a file that needn't exist.
    if (name_with_version(name, versioned, 1) > 0)
        return full_name_case_variant(versioned, out);
    if (full_name_case_variant(name, out))
        return 1;
    pfaOwner rec(recordOf(name));
    if (!rec.get())
        return 0;
    if (!pfa_is_absolute(rec.get()))
        pfa_make_absolute(rec.get());
    return pfa_get_full_wname(rec.get(), out);
}
QMO_C_CATCH(qmoNullConv)

int pfu_strip_version_suffix(const char *name, char *out)
try {
    if (!name || !out)
        return 0;
    size_t n = strlen(name);
    if (n >= PFA_NAME_SIZE)
        n = PFA_NAME_MAX;
    // memmove lets out be the same buffer as name.
    memmove(out, name, n);
    out[n] = 0;
    char *dot = strrchr(out, '.');
    const char *sep = strrchr(out, '/');
    const char *back = strrchr(out, '\\');
    if (back && (!sep || back > sep))
        sep = back;
    if (!dot || (sep && dot < sep) || !dot[1])
        return 0;
    // Digits only: unlike in versionSuffix, a relative suffix such as .-1 stays on the name.
    for (const char *p = dot + 1; *p; ++p)
        if (!isdigit((unsigned char)*p))
            return 0;
    *dot = 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

FILE *vyr_tbq_fopen(const wchar16 *name, int version, const char *mode)
try {
    if (!name || !name[0] || !mode)
        return nullptr;
    wstr text(name);
    size_t dot;
    versionSuffix(text, &dot);
    // A negative version opens the name as it stands, suffix included; from 0 up the version is
    // added here, so a suffix in the name would be a second one.
    if (version >= 0 && dot != wstr::npos) {
        dbg_info("vyr_tbq_fopen", "wrong in_version, file not open\n");
        return nullptr;
    }
    text = lowerNameExt(text);
    int v = version;
    if (version == 0) {
        int highest = vyr_get_highest_version(text.c_str());
        // Writing goes to a fresh version: with 4 as the highest, 'w' opens 5 while 'r' and append
        // open 4. With no version at all, 'w' and append start at 1 and 'r' gives up.
        if (mode[0] == 'w')
            v = highest > 0 ? highest + 1 : 1;
        else if (mode[0] == 'r') {
            if (highest <= 0)
                return nullptr;
            v = highest;
        } else
            v = highest > 0 ? highest : 1;
    }
    wstr opened = version >= 0 ? withVersion(text, v) : text;
    FILE *file = openNarrow(opened, mode);
    if (!file && version == 0)
        v = vyr_get_highest_version(text.c_str());
    // Version 1 may lie on disk without its number, so the plain name is tried too.
    if (!file && v == 1)
        file = openNarrow(withoutVersion(opened), mode);
    if (!file) {
        wstr lower = lowered(opened);
        file = openNarrow(lower, mode);
        if (!file && v == 1)
            file = openNarrow(withoutVersion(lower), mode);
    }
    return file;
}
QMO_C_CATCH(qmoNullConv)

FILE *vyr_tbq_try_rol_fopen(const wchar16 *name, wchar16 *opened, int *version)
try {
    if (!name || !name[0])
        return nullptr;
    wstr text(name);
    size_t dot;
    versionSuffix(text, &dot);
    if (dot != wstr::npos) {
        dbg_info("vyr_tbq_try_rol_fopen", "file has version, file not open\n");
        return nullptr;
    }
    text = lowerNameExt(text);
    int v = vyr_get_highest_version(text.c_str());
    if (v <= 0)
        return nullptr;
    // The order matters: even entries carry the version, odd ones are the plain name and count
    // only when the newest version is 1; the second pair lowers the directories too.
    wstr tries[4] = {withVersion(text, v), text, lowered(withVersion(text, v)), lowered(text)};
    for (int i = 0; i < 4; ++i) {
        if (i % 2 == 1 && v != 1)
            continue;
        if (FILE *file = openNarrow(tries[i], "r")) {
            if (opened)
                put(opened, tries[i]);
            if (version)
                *version = v;
            return file;
        }
    }
    return nullptr;
}
QMO_C_CATCH(qmoNullConv)

FILE *os_fopen_case_variant(const wchar16 *name, const char *mode)
try {
    if (!name || !mode)
        return nullptr;
    // Reading looks for an existing case variant; any other mode string, even 'rb', uses the
    // lower-cased name and extension.
    if (!strcmp(mode, "r")) {
        wchar16 found[PFA_NAME_SIZE];
        if (!full_name_case_variant(name, found))
            return nullptr;
        return openNarrow(found, mode);
    }
    return openNarrow(lowerNameExt(name), mode);
}
QMO_C_CATCH(qmoNullConv)

int os_open_case_variant(const wchar16 *name, int flags, int permission)
try {
    if (!name)
        return -1;
    char text[PFA_NAME_SIZE];
    // Flags of 0 mean plain reading, where an existing variant is looked up; other flags may
    // create the file and use the lower-cased name.
    if (flags == 0) {
        wchar16 found[PFA_NAME_SIZE];
        if (!full_name_case_variant(name, found) || !narrow(found, text))
            return -1;
    } else if (!narrow(lowerNameExt(name), text))
        return -1;
    return pfa_announce_open(text, flags | PFA_O_BINARY, permission);
}
QMO_C_CATCH(minusOneConv)

pfa_file *pfa_fopen_case_variant(const wchar16 *name, const char *mode)
try {
    if (!name || !mode)
        return nullptr;
    wchar16 found[PFA_NAME_SIZE];
    // Here an r anywhere in the mode counts as reading, unlike in os_fopen_case_variant, which
    // wants exactly 'r'.
    if (strchr(mode, 'r')) {
        if (!full_name_case_variant(name, found))
            return nullptr;
        return pfa_fopen_by_wname_ver(found, mode, 0);
    }
    wchar16 location[PFA_NAME_SIZE], base[PFA_NAME_SIZE], ext[PFA_NAME_SIZE];
    int type = 0, version = 0;
    if (pfa_split_wname(name, location, &type, base, ext, &version) != 0)
        return nullptr;
    // The location keeps its case; name, extension and a version above 0 are put together again
    // behind it.
    wstr rebuilt = wstr(location) + lowered(base);
    if (ext[0]) {
        rebuilt += u'.';
        rebuilt += lowered(ext);
    }
    if (version > 0) {
        rebuilt += u'.';
        rebuilt += widen(std::to_string(version).c_str());
    }
    if (rebuilt.size() > PFA_NAME_MAX)
        return nullptr;
    return pfa_fopen_by_wname_ver(rebuilt.c_str(), mode, 0);
}
QMO_C_CATCH(qmoNullConv)

int full_wname_of_path(const wchar16 *name, wchar16 *out)
try {
    if (!name || !out)
        return 0;
    out[0] = 0;
    // An empty name is a success with an empty result, not a failed lookup.
    if (!name[0])
        return 1;
    pfaOwner rec(recordOf(name));
    if (!rec.get())
        return 0;
    pfa_get_full_wname(rec.get(), out);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

namespace {

bool statName(const wchar16 *name, struct stat *st)
{
    char text[PFA_NAME_SIZE];
    return name && narrow(name, text) && stat(text, st) == 0;
}

} // namespace

int file_mtime(const wchar16 *name, int64_t *out)
try {
    struct stat st {};
    if (!statName(name, &st))
        return 0;
    // out may be null when only the file's presence matters.
    if (out)
        *out = (int64_t)st.st_mtime;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int file_size(const wchar16 *name, int32_t *out)
try {
    struct stat st {};
    if (!statName(name, &st))
        return 0;
    if (out)
        *out = (int32_t)st.st_size;
    return 1;
}
QMO_C_CATCH(qmoNullConv)
