/*
 * Finds one file by trying the directories of a variable list one after another, either to hand
 * back its full name or to open it. Both entry points work on a single record: placeIn changes its
 * location for each directory while the name, extension and version stay, and the first directory
 * that answers ends the walk. The name look-up builds that record itself through searchRecord and
 * frees it, while the opener moves the caller's record, which therefore remains placed where the
 * last attempt put it.
 */
#include "fileaccess/pfalistsearch.h"

#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfasearchpath.h"
#include "fileaccess/pfasearchtext.h"
#include "fileaccess/searchcomp.h"

namespace {

using namespace searchtext;

enum { TRACE_MODE = 1958 };

bool tracing() { return run_mode_is_active(TRACE_MODE) != 0; }

// The size test keeps a wide text of PFA_NAME_SIZE units or more from being converted at all; the
// conversion is given the buffer size as well, since a unit may take several bytes.
bool toNarrow(const U16 &wide, char *out)
{
    return wide.size() < PFA_NAME_SIZE && vyr_wstr_to_str_buf(wide.c_str(), out, PFA_NAME_SIZE) == VYR_CONV_OK;
}

/* The record's location becomes the directory (and the relative directory
** below it), in the directory's own location type. */
bool placeIn(pfa_file *record, const U16 &dir, const U16 &relative)
{
    // The relative part is added to the temporary record d, so the caller's record changes in one
    // step, once the whole directory has been made.
    pfa_file *d = pfa_from_dir_wname(dir.c_str());
    bool ok = d != nullptr;
    if (ok && !relative.empty()) {
        char rel[PFA_NAME_SIZE];
        ok = toNarrow(relative, rel) && pfa_put_dir_path(d, d, rel) == 0;
    }
    ok = ok && pfa_copy_location(d, record) == 0;
    pfa_free_vyr_file(&d);
    return ok;
}

/* The record named for the search: its generic name and extension. */
pfa_file *searchRecord(const U16 &generic, const U16 &ext, const wchar16 *version, int lower)
{
    pfa_file *record = nullptr;
    if (pfa_alloc_vyr_file(&record) != 0)
        return nullptr;
    // With lower set, name and extension are both folded before they enter the record; the
    // caller's strings stay as they are.
    U16 name = lower ? lowered(generic) : generic;
    if (lower && name != generic && tracing())
        trace_printf("if %d lowercasing %ws\n", lower, generic.c_str());
    char text[PFA_NAME_SIZE];
    bool ok = toNarrow(name, text) && pfa_put_name(record, text) == 0;
    if (ok && !ext.empty()) {
        ok = toNarrow(lower ? lowered(ext) : ext, text) && pfa_put_ext(record, text) == 0;
        // The version is applied only together with an extension, and its result is ignored, so a
        // version that is refused does not lose the record.
        if (ok && version[0])
            pfa_put_version(record, versionNumber(version));
    } else if (ok) {
        record->type = PFA_TYPE_UNTYPED;
    }
    if (!ok)
        pfa_free_vyr_file(&record);
    return record;
}

bool separatorIn(const wchar16 *s)
{
    for (; *s; s++)
        if (*s == u'/' || *s == u'\\')
            return true;
    return false;
}

} // namespace

extern "C" {

int vyr_perform_search_no_ver(const wchar16 *name, const char *ext, const char *list, int lower, wchar16 *out)
try {
    if (!name || !name[0] || (ext && ext[0] != '.') || !list || !list[0] || !out) {
        dbg_info("vyr_perform_search_no_ver", "invalid input arguments\n");
        return 0;
    }
    wchar16 dir[PFA_NAME_SIZE], inst[PFA_NAME_SIZE], gen[PFA_NAME_SIZE], nameExt[PFA_NAME_SIZE], ver[PFA_NAME_SIZE];
    if (generic_parse_filename_buffer(name, dir, inst, gen, nameExt, ver) != 0)
        return 0;
    U16 given = ext ? widen(ext + 1) : U16();
    if (dir[0] && pfa_wname_is_absolute(dir)) {
        // An absolute name is answered without testing that the file exists. The given extension
        // is added only when the name has none: "/a/b" with ".txt" gives "/a/b.txt", while
        // "/a/b.dat" stays unchanged.
        U16 whole = name;
        if (!nameExt[0] && ext)
            whole += u"." + given;
        return deliver(whole, out) ? 1 : 0;
    }
    U16 extension = nameExt;
    // Extensions are compared ignoring case. After a mismatch, run mode 0 searches on with the
    // name's own extension; other run modes give up.
    if (nameExt[0] && ext && lowered(extension) != lowered(given)) {
        dbg_info("vyr_perform_search_no_ver", "extension mismatch.\n");
        if (vyr_run_mode_current != 0)
            return 0;
    } else if (!nameExt[0]) {
        extension = given;
    }
    pfa_file *record = searchRecord(gen, extension, ver, lower);
    if (!record)
        return 0;
    wchar16 full[PFA_NAME_SIZE] = {0};
    if (tracing()) {
        char narrowFull[PFA_NAME_SIZE] = "";
        pfa_get_full_name(record, narrowFull);
        trace_printf("vyr_perform_search_no_ver:  searching for %ws%s\n", dir, narrowFull);
        trace_printf("    in %s\n\n", list);
    }
    U16 relative = dir;
    U16 names = widen(list);
    path_match *scratch = nullptr;
    init_or_clear_path_match_info(&scratch, 1);
    int found = 0;
    size_t at = 0;
    U16 var;
    search_component *c = nullptr;
    while (!found && nextComponent(names, &at, var, &c)) {
        // An empty path is skipped, as is one for which add_check_path_match answers nonzero;
        // scratch carries its state from one component to the next.
        if (!c->path[0] || add_check_path_match(c->path, c->kind, 1, &scratch))
            continue;
        if (!placeIn(record, c->path, relative))
            continue;
        if (tracing()) {
            char narrowVar[PFA_NAME_SIZE] = "";
            toNarrow(var, narrowVar);
            pfa_get_full_wname(record, full);
            trace_printf("\tsearching %s\n", narrowVar);
            trace_printf("\t\tkey %ws)\n\n", full);
        }
        // A file that exists but whose full name cannot be built or delivered does not count as
        // found, and the walk goes on.
        if (pfa_access(record, PFA_ACCESS_EXISTS) == 1 && pfa_get_full_wname(record, full) == 0)
            found = deliver(full, out) ? 1 : 0;
    }
    init_or_clear_path_match_info(&scratch, 0);
    pfa_free_vyr_file(&record);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int pfa_search_fopen(pfa_file *record, const wchar16 *list, const char *mode, int version)
try {
    if (!pfa_is_valid(record) || !mode)
        return 1;
    wchar16 full[PFA_NAME_SIZE] = {0};
    pfa_get_full_wname(record, full);
    // Decided before the version is put and before any directory is tried, because placeIn gives
    // the record a location of its own.
    bool placed = pfa_has_location(record, nullptr) && separatorIn(full);
    if (version > 0)
        pfa_put_version(record, version);
    // The choice is 0 only when reading a stated version: "rb" with version 3 gives 0, "rb" with 0
    // and "w" with 3 both give 1.
    int choice = mode[0] == 'r' && version > 0 ? 0 : 1;
    auto attempt = [&]() {
        if (pfa_fopen(record, choice, mode) != 0)
            return false;
        if (tracing() && pfa_get_full_wname(record, full) == 0)
            trace_printf(mode[0] == 'w' ? "pfa_search_fopen 1 : opening %ws\n" : "pfa_search_fopen 2 : opening %ws\n",
                         full);
        return true;
    };
    if (placed)
        return attempt() ? 0 : 1;
    if (!list)
        return 1;
    // Four bytes for each wide unit and one for the terminator: a list of 10 units gets 41 bytes.
    std::string narrowList(4 * std::char_traits<char16_t>::length(list) + 1, '\0');
    if (vyr_wstr_to_str_buf(list, narrowList.data(), (int)narrowList.size()) != VYR_CONV_OK)
        return 1;
    for (const U16 &dir : expandedDirs(narrowList.c_str()))
        if (placeIn(record, dir, U16()) && attempt())
            return 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
