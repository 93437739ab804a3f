/*
** Versioned file lists (see pfaverfiles.h). Listings come from
** list_dir_entries, whose records stay valid until the next listing: every
** result that outlives a listing is copied out first.
*/
#include "fileaccess/pfaverfiles.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "basictk/sandbox/qmosandbox.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrglob.h"
#include "coretools/vyrnames.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfanameops.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaverlist.h"
#include "fileaccess/pfaversion.h"

namespace {

// The run mode in which comp_d_name prints the outcome of each comparison.
enum { TRACE_MODE = 253 };

inline bool isSep(wchar16 c) { return c == u'/' || c == u'\\'; }

// A text that cannot be widened comes back empty, so callers test for emptiness and not for null.
std::u16string widen(const char *s)
{
    VyrWideArg arg(s);
    return arg.Text() ? std::u16string(arg.Text()) : std::u16string();
}

std::u16string nameOf(const vyr_dirent *e)
{
    // The name is cut by its stored length, not by looking for a terminator.
    std::string narrow(e->name, e->length);
    return widen(narrow.c_str());
}

/* The version after a last '.' followed by a digit (0: none) and the
** length of the text before it. */
int trailingVersion(const std::u16string &name, size_t *stem)
{
    *stem = name.size();
    size_t dot = name.rfind(u'.');
    // Only the first character after the dot is tested for being a digit. "bracket.prt.12" gives
    // version 12 and a stem of 11; "bracket.prt" gives 0 and the full length.
    if (dot == std::u16string::npos || dot + 1 >= name.size() || name[dot + 1] < u'0' || name[dot + 1] > u'9')
        return 0;
    int v = vyr_wtoi(name.c_str() + dot + 1);
    // A number of 0 counts as no version, so the stem then keeps the whole name, suffix included.
    if (v != 0)
        *stem = dot;
    return v;
}

/* Storage the next call replaces. */
version_name **typedNames = nullptr; /* har */
// Handed out by find_dir_entries, which empties and refills it on each call; callers must not free
// it.
int *foundIndices = nullptr;         /* xar */
// Filled by expand_wild_component. Since resolve_wild_path calls that once per component, it
// overwrites matches a caller still holds.
version_name *wildMatches = nullptr; /* xar */
wchar16 newestName[VERSION_NAME_SIZE];
wchar16 nextName[VERSION_NAME_SIZE];

bool copyOut(wchar16 *out, const std::u16string &text)
{
    // The size leaves out the terminator, so a text of exactly VERSION_NAME_SIZE units is refused.
    // The output is untouched then.
    if (text.size() >= VERSION_NAME_SIZE)
        return false;
    memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar16));
    return true;
}

// Location and dir are run together as they are; a '/' is added only before the name. "/home/"
// with "parts" and "a.prt" gives "/home/parts/a.prt", while a name with neither stays bare.
std::u16string joined(const wchar16 *location, const wchar16 *dir, const std::u16string &name)
{
    std::u16string full = location ? location : u"";
    full += dir ? dir : u"";
    if (!full.empty() && !isSep(full.back()))
        full += u'/';
    return full + name;
}

bool isDirectory(const std::u16string &path) { return pfa_wname_kind(path.c_str()) == 1; }

/* The file the path names, with the extension replaced (lower-cased). */
pfa_file *recordFor(const wchar16 *path, const wchar16 *ext)
{
    if (!ext)
        return pfa_from_wname_with_ext(path, nullptr);
    wchar16 lower[VERSION_NAME_SIZE];
    vyr_wstrn_tolower(ext, lower, VERSION_NAME_SIZE);
    return pfa_from_wname_with_ext(path, lower);
}

} // namespace

extern "C" {

hash_table *version_table_create(void)
try {
    // The size passed leaves out the key array of version_slot, whose length is given as its own
    // argument.
    return hash_table_create((int)(sizeof(version_slot) - VERSION_SLOT_KEY * sizeof(wchar16)), 32, HASH_KEY_WSTR,
                             nullptr, VERSION_SLOT_KEY, 1);
}
QMO_C_CATCH(qmoNullConv)

hash_table *collect_dir_pattern_files(const wchar16 *dir, const char *pattern, hash_table *table)
try {
    if (!dir || !pattern)
        return nullptr;
    std::u16string listed = dir;
    if (listed.empty() || !isSep(listed.back()))
        listed += u'/';
    vyr_dirent **entries = nullptr;
    int n = list_dir_entries(listed.c_str(), &entries, nullptr, nullptr, nullptr, nullptr);
    if (n < 0)
        return nullptr;
    std::string upper = pattern, lower = pattern;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    hash_table *made = nullptr;
    // Remembers that the table was made here. Only such a table is freed when nothing was added; a
    // caller's table is returned even if this directory gave nothing.
    if (!table && !(table = made = version_table_create()))
        return nullptr;
    int added = 0;
    for (int i = 0; i < n; ++i) {
        std::string name(entries[i]->name, entries[i]->length);
        if (!vyr_glob_match(upper.c_str(), name.c_str(), 0) && !vyr_glob_match(lower.c_str(), name.c_str(), 0))
            continue;
        // The split writes through a raw pointer, so the buffer gets the full name length plus a
        // terminator and is then cut to what was written.
        std::string base(name.size() + 1, '\0');
        int version = split_numeric_suffix(name.c_str(), base.data());
        base.resize(strlen(base.c_str()));
        std::u16string key = widen(base.c_str());
        // A base name that would not fit the slot's key is skipped, since cutting it could merge
        // two different files.
        if (key.empty() || key.size() > VERSION_SLOT_KEY_MAX)
            continue;
        auto *slot = (version_slot *)hash_table_access(table, key.c_str(), HASH_KEY_WSTR, HASH_FIND);
        if (!slot) {
            slot = (version_slot *)hash_table_access(table, key.c_str(), HASH_KEY_WSTR, HASH_ADD);
            if (!slot)
                continue;
            copyOut(slot->name, key);
            slot->dir = dir;
            // Version 0 marks a file seen without a usable number; any number from 1 up then
            // replaces it.
            slot->version = 0;
            ++added;
        }
        // Strictly greater, so on a tie the directory collected first wins. With shaft.prt.3 in
        // one directory and shaft.prt.5 in a later one, the slot ends at 5 and the later
        // directory. Numbers that do not fit the 16-bit field are ignored.
        if (version > 0 && version <= INT16_MAX && version > slot->version) {
            /* Names differing in letter case share the slot: the name as
            ** found here is the one that lives in this directory. */
            copyOut(slot->name, key);
            slot->dir = dir;
            slot->version = (int16_t)version;
        }
    }
    if (made && added == 0) {
        hash_table_free(made);
        return nullptr;
    }
    return table;
}
QMO_C_CATCH(qmoNullConv)

int comp_d_name(const vyr_dirent *a, const vyr_dirent *b)
try {
    // Orders entries by stem and then by rising version, which puts all versions of a file side by
    // side. filter_versions depends on that grouping.
    std::u16string na = nameOf(a), nb = nameOf(b);
    size_t sa, sb;
    int va = trailingVersion(na, &sa), vb = trailingVersion(nb, &sb);
    int r;
    if (va == 0 && vb == 0) {
        r = vyr_wstrcmp(na.c_str(), nb.c_str());
    } else {
        // One versioned name is enough to compare stems: "a.prt" and "a.prt.2" share the stem
        // "a.prt", and version 0 sorts before 2.
        r = vyr_wstrcmp(na.substr(0, sa).c_str(), nb.substr(0, sb).c_str());
        if (r == 0)
            r = va < vb ? -1 : va > vb ? 1 : 0;
    }
    if (get_run_mode() == TRACE_MODE) {
        std::string an(a->name, a->length), bn(b->name, b->length);
        vyr_printf("comp_d_name:%s %s %s.\n", an.c_str(),
                   r < 0   ? "is before"
                   : r > 0 ? "is after"
                           : "equals",
                   bn.c_str());
    }
    return r;
}
QMO_C_CATCH(qmoNullConv)

int version_pattern_match(const wchar16 * /*ignored*/, const wchar16 *name, const wchar16 *pattern, const int *filter)
try {
    if (!name || !pattern)
        return 0;
    std::u16string text = name;
    if (text == u"." || text == u"..")
        return 0;
    // A lone star accepts the name before any version or validity test.
    if (std::u16string(pattern) == u"*")
        return 1;
    size_t stem;
    int version = trailingVersion(text, &stem);
    int wanted = filter ? *filter : -1;
    // A name without a version takes the wanted one and so passes the next test. When a specific
    // version is wanted, filter_versions later drops such a name.
    if (version == 0)
        version = wanted;
    // Both -1 and 0 let every version through here; reducing to the newest for 0 needs the whole
    // list and is done by filter_versions.
    if (wanted != -1 && wanted != 0 && version != wanted)
        return 0;
    std::u16string unversioned = text.substr(0, stem);
    std::u16string bare = unversioned;
    // This writes a terminator inside the string without changing its size, so bare must be read
    // through c_str.
    cut_at_first_dot(bare.data());
    if (name_is_invalid(bare.c_str()))
        return 0;
    std::u16string lower(unversioned.size() + 1, u'\0');
    vyr_wstr_tolower(unversioned.c_str(), lower.data());
    std::u16string lowPattern(vyr_wstrlen(pattern) + 1, u'\0');
    vyr_wstr_tolower(pattern, lowPattern.data());
    // The name is matched in lower case without its version, against the pattern as given and then
    // lower-cased. "BRACKET.PRT.3" thus meets "*.prt*" as "bracket.prt".
    return vyr_wglob_match(pattern, lower.c_str(), 1) || vyr_wglob_match(lowPattern.c_str(), lower.c_str(), 1) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int version_list_filter(const wchar16 *dir, const wchar16 *name, void *patterns, void *filter)
try {
    if (!name)
        return 0;
    std::u16string text = name;
    if (text == u"." || text == u"..")
        return 0;
    if ((dir ? vyr_wstrlen(dir) : 0) + (int)text.size() >= VERSION_NAME_SIZE)
        return 0;
    // Directories pass whatever the patterns say, so a caller that wants files has to remove them
    // afterwards.
    if (isDirectory(joined(nullptr, dir, text)))
        return 1;
    std::u16string list = patterns ? (const wchar16 *)patterns : u"";
    size_t from = 0;
    // Tries the comma-separated patterns from left to right and stops at the first match. A null
    // list acts as one empty pattern.
    for (;;) {
        size_t comma = list.find(u',', from);
        std::u16string one = list.substr(from, comma == std::u16string::npos ? std::u16string::npos : comma - from);
        if (version_pattern_match(nullptr, name, one.c_str(), (const int *)filter))
            return 1;
        if (comma == std::u16string::npos)
            return 0;
        from = comma + 1;
    }
}
QMO_C_CATCH(qmoNullConv)

int remove_entries(vyr_dirent **entries, int count, const int *indices, int n)
try {
    if (!entries || !indices)
        return count;
    // Marking first and compacting afterwards lets the indices come in any order and repeat. For 4
    // entries and indices 1, 1 and 9, entry 1 goes, 9 is ignored, and entries 0, 2 and 3 move up
    // for a result of 3.
    for (int i = 0; i < n; ++i)
        if (indices[i] >= 0 && indices[i] < count)
            entries[indices[i]] = nullptr;
    int kept = 0;
    // Slots that were null on entry are squeezed out too.
    for (int i = 0; i < count; ++i)
        if (entries[i])
            entries[kept++] = entries[i];
    // The freed tail is nulled so that no entry appears twice in the array.
    for (int i = kept; i < count; ++i)
        entries[i] = nullptr;
    return kept;
}
QMO_C_CATCH(qmoNullConv)

int *find_dir_entries(vyr_dirent **entries, int count, int start, const wchar16 *location, const wchar16 *dir,
                      int *found)
try {
    if (found)
        *found = 0;
    if (!foundIndices && !(foundIndices = (int *)xar_alloc(0, sizeof(int), 16)))
        return nullptr;
    // The same array serves each call, so indices from an earlier call are gone from here on.
    xar_resize(&foundIndices, 0);
    // A negative start counts as 0, and a null entry array simply finds nothing.
    for (int i = start < 0 ? 0 : start; entries && i < count; ++i)
        if (entries[i] && isDirectory(joined(location, dir, nameOf(entries[i]))))
            xar_append(&foundIndices, 1, &i);
    if (found)
        *found = xar_count(&foundIndices);
    return foundIndices;
}
QMO_C_CATCH(qmoNullConv)

int drop_dir_entries(vyr_dirent **entries, int count, int start, const wchar16 *location, const wchar16 *dir)
try {
    int n = 0;
    int *indices = find_dir_entries(entries, count, start, location, dir, &n);
    // If the search failed, n is still 0 and the list is reported unchanged.
    return n > 0 ? remove_entries(entries, count, indices, n) : count;
}
QMO_C_CATCH(qmoNullConv)

int filter_versions(void * /*ignored*/, vyr_dirent **entries, const int *filter, int count)
try {
    // A filter of -1, or none, keeps all entries; a positive one keeps that exact version; other
    // values keep the newest of each file. The entries must not be null, since each name is read.
    int wanted = filter ? *filter : -1;
    if (wanted == -1 || count <= 0 || !entries)
        return count;
    std::vector<int> drop;
    if (wanted > 0) {
        for (int i = 0; i < count; ++i) {
            size_t stem;
            if (trailingVersion(nameOf(entries[i]), &stem) != wanted)
                drop.push_back(i);
        }
    } else {
        std::u16string base;
        int current = -1, version = 0;
        for (int i = 0; i < count; ++i) {
            std::u16string name = nameOf(entries[i]);
            size_t stem;
            int v = trailingVersion(name, &stem);
            name.resize(stem);
            // A different stem starts a new group. Only neighbours are compared, so an unsorted
            // list could keep several versions of one file.
            if (current < 0 || name != base) {
                base = name;
                current = i;
                version = v;
            } else if (v < version) {
                drop.push_back(i);
            } else {
                // The later entry wins, on equal versions too. For a.prt.1, a.prt.3 and b.prt.2,
                // index 0 is dropped and a.prt.3 and b.prt.2 stay.
                drop.push_back(current);
                current = i;
                version = v;
            }
        }
    }
    return remove_entries(entries, count, drop.data(), (int)drop.size());
}
QMO_C_CATCH(qmoNullConv)

int cut_at_first_dot(wchar16 *name)
try {
    if (!name)
        return 0;
    // Returns the length left: "bracket.prt.3" becomes "bracket" and gives 7. A name without a dot
    // is unchanged and gives its full length.
    int i = 0;
    for (; name[i]; ++i)
        if (name[i] == u'.') {
            name[i] = 0;
            return i;
        }
    return i;
}
QMO_C_CATCH(qmoNullConv)

int list_typed_dir_files(const wchar16 *dir, const int *types, int type_count, int filter, version_name ***out)
try {
    if (out)
        *out = nullptr;
    if (!dir || !types || type_count <= 0)
        return 0;
    std::u16string patterns;
    for (int i = 0; i < type_count; ++i) {
        const wchar16 *ext = obj_type_get_wext(types[i]);
        // Each type adds "*.ext*,". The trailing star leaves room for whatever follows the
        // extension, and a type without an extension adds "*.*,".
        patterns += u"*.";
        patterns += ext ? ext : u"";
        patterns += u"*,";
    }
    // Removes the last comma, which would otherwise leave an empty pattern at the end. The list
    // cannot be empty here, as type_count is at least 1.
    patterns.pop_back();
    std::u16string lower(patterns.size() + 1, u'\0');
    vyr_wstr_tolower(patterns.c_str(), lower.data());
    lower.resize(patterns.size());
    vyr_dirent **entries = nullptr;
    int n = list_dir_entries(dir, &entries, version_list_filter, comp_d_name, (void *)lower.c_str(), &filter);
    // Relies on the comp_d_name order requested in the listing just above.
    if (n > 0)
        n = filter_versions(nullptr, entries, &filter, n);
    // A list beyond the maximum is answered like an empty one, with 0 and a null *out, and is not
    // cut short.
    if (n <= 0 || n > VERSION_LIST_MAX)
        return 0;
    if (!typedNames && !(typedNames = (version_name **)har_alloc(sizeof(version_name), 3)))
        return 0;
    har_resize(&typedNames, 0);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        std::u16string full = joined(nullptr, dir, nameOf(entries[i]));
        // version_list_filter let the directories through; they are dropped here, along with paths
        // too long for an element.
        if (full.size() >= VERSION_NAME_SIZE || isDirectory(full))
            continue;
        version_name element;
        copyOut(element, full);
        // Here 0 means success, unlike xar_append. On failure the names gathered so far are still
        // returned.
        if (har_append(&typedNames, 1, element) != 0)
            break;
        ++kept;
    }
    // Set after the loop, because appending may move the storage.
    if (out)
        *out = typedNames;
    return kept;
}
QMO_C_CATCH(qmoNullConv)

int wild_dir_matches(const wchar16 *dir, const wchar16 *name, void *pattern, void * /*ignored*/)
try {
    if (!name || !pattern)
        return 0;
    std::u16string text = name;
    if (text == u"." || text == u"..")
        return 0;
    const wchar16 *p = (const wchar16 *)pattern;
    bool match = vyr_wglob_match(p, name, 1) != 0;
    if (!match) {
        std::u16string lp(vyr_wstrlen(p) + 1, u'\0'), ln(text.size() + 1, u'\0');
        vyr_wstr_tolower(p, lp.data());
        vyr_wstr_tolower(name, ln.data());
        match = vyr_wglob_match(lp.c_str(), ln.c_str(), 1) != 0;
    }
    // The directory test needs the path looked up, so it is made only for names that already
    // match.
    return match && isDirectory(joined(nullptr, dir, text)) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int expand_wild_component(const wchar16 *dir, const wchar16 *component, version_name **out)
try {
    if (out)
        *out = nullptr;
    if (!dir || !component)
        return 0;
    if (!wildMatches && !(wildMatches = (version_name *)xar_alloc(0, sizeof(version_name), 10)))
        return 0;
    xar_resize(&wildMatches, 0);
    // Set early so that the returns of 0 below hand out an empty list and not a null pointer.
    if (out)
        *out = wildMatches;
    std::u16string comp = component;
    // Without a wildcard the directory is tested directly, with no listing, and the component
    // keeps its spelling.
    if (comp.find_first_of(u"*?") == std::u16string::npos) {
        std::u16string full = joined(nullptr, dir, comp);
        if (!isDirectory(full))
            return 0;
        version_name element;
        if (!copyOut(element, comp))
            return 0;
        xar_append(&wildMatches, 1, element);
    } else {
        vyr_dirent **entries = nullptr;
        int n = list_dir_entries(dir, &entries, wild_dir_matches, nullptr, (void *)component, nullptr);
        for (int i = 0; i < n; ++i) {
            version_name element;
            // Copied at once, because the listing's records last only until the next listing.
            // Names that do not fit are left out of the count.
            if (copyOut(element, nameOf(entries[i])))
                xar_append(&wildMatches, 1, element);
        }
    }
    if (out)
        *out = wildMatches;
    return xar_count(&wildMatches);
}
QMO_C_CATCH(qmoNullConv)

int resolve_wild_path(wchar16 *path)
try {
    if (!path)
        return 0;
    std::u16string in = path, result;
    if (!in.empty() && isSep(in[0])) {
        // An absolute path starts at the root, any other at the working directory. "/home/par*"
        // with the single match "parts" becomes "/home/parts/".
        result = u"/";
    } else {
        wchar16 cwd[VERSION_NAME_SIZE];
        if (!qmo_wgetcwd(cwd, VERSION_NAME_SIZE))
            return 0;
        result = cwd;
    }
    size_t from = 0;
    // Equality allows one more pass after a trailing separator; it yields an empty component,
    // which is skipped.
    while (from <= in.size()) {
        size_t end = from;
        while (end < in.size() && !isSep(in[end]))
            ++end;
        std::u16string comp = in.substr(from, end - from);
        from = end + 1;
        if (comp.empty() || comp == u".")
            continue;
        // Goes up one level: "/home/parts" becomes "/home", and "/home" becomes "/" because a cut
        // at 0 keeps the root's separator. Going above the root fails.
        if (comp == u"..") {
            while (result.size() > 1 && isSep(result.back()))
                result.pop_back();
            if (result == u"/" || result.empty())
                return 0;
            size_t cut = result.find_last_of(u"/\\");
            result.resize(cut == 0 ? 1 : cut);
            continue;
        }
        version_name *matches = nullptr;
        int n = expand_wild_component(result.c_str(), comp.c_str(), &matches);
        if (n == 0)
            return 0;
        // An ambiguous component ends the work: the number of matches is returned and path stays
        // as it was.
        if (n > 1)
            return n;
        if (!isSep(result.back()))
            result += u'/';
        // matches points into the shared list, so it is used up before the next component refills
        // it.
        result += matches[0];
    }
    if (result.empty() || !isSep(result.back()))
        result += u'/';
    // The length is checked before writing, so path is untouched on failure. The caller's buffer
    // must hold VERSION_NAME_SIZE units, as the result can be longer than the input.
    if (result.size() >= VERSION_NAME_SIZE)
        return 0;
    copyOut(path, result);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int version_suffix_pos(const wchar16 *name)
try {
    if (!name)
        return 0;
    int length = vyr_wstrlen(name), i = length;
    // Walks back over the closing digits. "a.prt.12" gives 5, the place of the dot; "a12" and
    // "a.prt." have no suffix and give their full length.
    while (i > 0 && name[i - 1] >= u'0' && name[i - 1] <= u'9')
        --i;
    return i < length && i > 0 && name[i - 1] == u'.' ? i - 1 : length;
}
QMO_C_CATCH(qmoNullConv)

int versioned_name(const wchar16 *name, int version, wchar16 *out)
try {
    if (!name || !out)
        return 0;
    std::u16string text = name;
    text += u'.';
    // A version of 0 or less is written as 1.
    text += widen(std::to_string(version > 0 ? version : 1).c_str());
    if (!copyOut(out, text)) {
        out[0] = 0;
        return 0;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int next_version_name(wchar16 *name)
try {
    if (!name)
        return 0;
    int cut = version_suffix_pos(name);
    std::u16string base(name, (size_t)cut);
    // Stays 0 when there is no record or no version, which makes the first name end in ".1". With
    // versions 1 and 4 the next is 5; gaps are not filled.
    int highest = 0;
    if (pfa_file *record = pfa_from_wname(base.c_str())) {
        int *versions = nullptr;
        int n = pfa_get_versions(record, &versions);
        for (int i = 0; i < n; ++i)
            if (versions[i] > highest)
                highest = versions[i];
        xar_free(&versions);
        pfa_free_vyr_file(&record);
    }
    wchar16 out[VERSION_NAME_SIZE];
    if (!versioned_name(base.c_str(), highest + 1, out))
        return 0;
    // The new name can be longer than the old, as when ".9" becomes ".10", so name needs room for
    // VERSION_NAME_SIZE units.
    vyr_wstrcpy(name, out);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *newest_version_full_name(const wchar16 *path, const wchar16 *ext)
try {
    // Failure here gives an empty text and not null, unlike next_version_full_name.
    newestName[0] = 0;
    if (!path)
        return newestName;
    pfa_file *record = recordFor(path, ext);
    if (!record)
        return newestName;
    // If no version can be chosen, the record falls back to version 0 and a name is still
    // produced.
    if (pfa_set_version_by_choice(record, 1, nullptr) != 0)
        pfa_put_version(record, 0);
    if (pfa_get_full_wname(record, newestName) != 0)
        newestName[0] = 0;
    pfa_free_vyr_file(&record);
    return newestName;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *next_version_full_name(const wchar16 *path, const wchar16 *ext)
try {
    nextName[0] = 0;
    if (!path)
        return nullptr;
    pfa_file *record = recordFor(path, ext);
    if (!record)
        return nullptr;
    if (record->location == PfaStdFilesystem && pfa_field_len(record, PFA_FIELD_LOC1) > 0) {
        /* A named host: its versions are not listed from here. */
        if (vyr_wstrlen(path) < VERSION_NAME_SIZE)
            vyr_wstrcpy(nextName, path);
    } else if (pfa_set_next_version(record) != 0 || pfa_get_full_wname(record, nextName) != 0) {
        // Clears whatever a failed call may have left, so the last test returns null.
        nextName[0] = 0;
    }
    pfa_free_vyr_file(&record);
    return nextName[0] ? nextName : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int purge_old_versions(const wchar16 *path, const wchar16 *ext)
try {
    pfa_file *record = path ? recordFor(path, ext) : nullptr;
    if (!record)
        return 0;
    int *versions = nullptr;
    int n = pfa_get_versions(record, &versions);
    // With one version or none there is nothing to purge, which counts as success.
    if (n <= 1) {
        xar_free(&versions);
        pfa_free_vyr_file(&record);
        return 1;
    }
    // The highest number is searched for, so the order of the version list does not matter.
    int newest = versions[0];
    for (int i = 1; i < n; ++i)
        if (versions[i] > newest)
            newest = versions[i];
    char name[PFA_NAME_SIZE];
    // Saved before the rename, since it is needed to give the kept version its name back.
    pfa_get_field_text(record, PFA_FIELD_NAME, name, sizeof name);
    // Duplicated before record is changed, so that other still carries the original name when the
    // old versions are deleted through it.
    pfa_file *other = pfa_duplicate(record);
    int ok = other ? 1 : 0;
    pfa_put_version(record, newest);
    // The process id keeps two processes from choosing the same temporary name.
    std::string aside = "tmp" + std::to_string(qmo_getpid_sb());
    // The newest version is moved aside before any deletion, and if that fails nothing is deleted.
    // With versions 1, 4 and 2, version 4 is set aside, 1 and 2 are deleted, and 4 gets its name
    // back.
    if (!other || pfa_rename_file(record, aside.c_str(), 0) != 0) {
        ok = 0;
    } else {
        for (int i = 0; i < n; ++i) {
            if (versions[i] == newest)
                continue;
            pfa_put_version(other, versions[i]);
            // A failed deletion makes the result 0 but does not stop the loop, and the rename back
            // below still takes place.
            if (pfa_delete_file(other, 0) != 0)
                ok = 0;
        }
        if (pfa_rename_file(record, name, 0) != 0)
            ok = 0;
    }
    pfa_free_vyr_file(&other);
    xar_free(&versions);
    pfa_free_vyr_file(&record);
    return ok;
}
QMO_C_CATCH(qmoNullConv)

int delete_all_versions(const wchar16 *path, const wchar16 *ext)
try {
    pfa_file *record = path ? recordFor(path, ext) : nullptr;
    if (!record)
        return 0;
    int r = pfa_delete_file(record, 3);
    pfa_free_vyr_file(&record);
    // Turns the error code round: 0 from the deletion becomes 1 here, and any other code becomes
    // 0.
    return r == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
