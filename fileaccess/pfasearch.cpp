/*
 * Looks for named files along a comma-separated list of search variables and collects the paths
 * found. vyr_search_setup turns names into targets on a shared search_info; stop flags are then
 * set before the walk. The walk hands the active targets to directories, path lists, nested lists,
 * catalogues or libraries, and hits come back through vyr_search_record_match, which names,
 * versions and counts them. A name with its own directory is normally settled during set-up and
 * takes no part in the walk. Gathering files by type is separate: it fills a table from the
 * expanded directories and turns its slots into results.
 */
#include "fileaccess/pfasearch.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrglob.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pathlist.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfacatalog.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirops.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfascandir.h"
#include "fileaccess/pfasearchpath.h"
#include "fileaccess/pfasearchtext.h"
#include "fileaccess/pfaverfiles.h"
#include "fileaccess/pfaverlist.h"
#include "fileaccess/pfaversion.h"
#include "fileaccess/pfaversname.h"
#include "fileaccess/searchcomp.h"

namespace {

using namespace searchtext;

// The METHOD_ values are asked of pfaloc_supports_method and choose between ways of searching a
// location; the GROWTH values go to the xar calls for targets and results.
enum {
    TRACE_MODE = 1958,
    TARGET_GROWTH = 4,
    RESULT_GROWTH = 4,
    TYPE_ASSEMBLY = 1,
    TYPE_PART = 2,
    METHOD_DIR_READ_NEXT = 32,
    METHOD_LIBRARY_SEARCH = 66,
    METHOD_FILE_VERSION = 69,
    LIBRARY_INSTANCE_SIZE = 32,
    RESOLVED_NARROW_MAX = 127,
};

const char FAMILY_HOOK[] = "find_file_fam_name";

// Without stop_when_all_found a first hit is enough; with it and three targets, the walk goes on
// until found_count is 3. With stop_at_first at 0 the walk runs to the end of the list.
bool stopNow(const search_info *rec)
{
    return rec->stop_at_first && (!rec->stop_when_all_found || rec->found_count >= rec->target_count);
}

// A null b goes with a format that names only one text, which leaves it unread.
void traceLine(const search_info *rec, const char *format, const wchar16 *a, const wchar16 *b = nullptr)
{
    if (rec && rec->trace)
        trace_printf(format, a, b);
}

/* The family hook once it is bound; looked up again while it is not. */
search_family_fn familyHook(int *bound)
{
    // Kept across searches once found, so later set-ups skip the look-up. While nothing is bound
    // the caller gets the stub instead of null, and bound, being 0, keeps considerFamily from
    // marking a target for the hook.
    static search_family_fn hook;
    if (!hook && vyr_is_bound(FAMILY_HOOK))
        hook = (search_family_fn)vyr_call(FAMILY_HOOK);
    *bound = hook ? 1 : 0;
    return hook ? hook : (search_family_fn)vyr_get_unbound_stub();
}

void freeTarget(search_target *target)
{
    if (!target)
        return;
    // The target owns its results, so they are released before it; takeResults nulls the pointer
    // when a caller keeps them.
    xar_free(&target->results);
    rlsmem(target);
}

// The memory is cleared by bytes and no constructor runs, so T must be a plain structure for which
// all zero is a valid start. It is given back with rlsmem.
template <class T> T *zeroed()
{
    T *p = (T *)getmem_null(sizeof(T));
    if (p)
        memset((void *)p, 0, sizeof(T));
    return p;
}

/* The type's extension, lower-cased. */
U16 typeExt(int type)
{
    wchar16 ext[PFA_NAME_SIZE] = {0};
    // Only a return other than 1 together with an empty buffer counts as having no extension.
    if (obj_type_copy_wext(type, ext) != 1 && !ext[0])
        return U16();
    return lowered(ext);
}

/* The path recorded for the direct lookup of a name that carries its
** directory; true when something exists there. */
bool directLookup(search_info *rec, search_target *t, const U16 &full, bool hadExt, bool hadVersion)
{
    pfa_file *record = pfa_from_wname(full.c_str());
    if (!record) {
        deliver(full, t->name);
        return false;
    }
    bool found = false;
    // The newest version is looked for only when the name gave none and the location has one of
    // the two methods; otherwise the name is recorded as given, without an access test.
    if (!hadVersion && (pfaloc_supports_method(record, METHOD_DIR_READ_NEXT) != 0 ||
                        pfaloc_supports_method(record, METHOD_FILE_VERSION) != 0)) {
        // Without an extension in the name, the record takes the target's type before a version is
        // looked for.
        if (!hadExt)
            pfa_put_obj_type(record, t->type);
        int newest = 0;
        if (pfa_set_newest_version(record, &newest) == 0) {
            t->versioned = 1;
            found = true;
        } else if (pfa_access(record, PFA_ACCESS_EXISTS) == 1) {
            // A file that exists but yields no newest version still counts, under the name the
            // record holds.
            t->versioned = 1;
            found = true;
            if (run_mode_is_active(TRACE_MODE))
                dbg_info("vyr_search_set_target", "exists with no highest version");
        }
        wchar16 name[PFA_NAME_SIZE];
        if (pfa_get_full_wname(record, name) == 0)
            deliver(name, t->name);
        else
            deliver(full, t->name);
        // The record goes along only for an instance that is to be resolved.
        // vyr_search_record_match may then rename it, so t->name has to be filled from it first.
        if (found)
            vyr_search_record_match(t->name, t->instance[0] && rec->resolve ? record : nullptr, t);
    } else {
        deliver(full, t->name);
        found = true;
        vyr_search_record_match(t->name, nullptr, t);
    }
    pfa_free_vyr_file(&record);
    return found;
}

/* ---- per-directory search ---- */

/* Directory listing matched against a lower-cased pattern. */
bool listingMatches(const wchar16 *dirText, pfa_file *dir, const U16 &name, search_target *t)
{
    // A directory left open by an earlier target is rewound, since that target may have read it to
    // its end. It stays open on return; search_dir_targets closes it after the last target.
    int rc = pfa_is_open(dir) ? pfa_dir_rewind(dir) : pfa_dir_open(dir);
    if (rc != 0)
        return false;
    // Both sides of the match are lower-cased, so BOLT.PRT.2 answers to bolt.*, while the recorded
    // path is joined from the name as listed and keeps its capitals.
    U16 pattern = lowered(name);
    pfa_file *entry = nullptr;
    if (pfa_alloc_vyr_file(&entry) != 0)
        return false;
    bool hit = false;
    char narrow[PFA_NAME_SIZE];
    wchar16 file[PFA_NAME_SIZE], path[PFA_NAME_SIZE];
    while (pfa_dir_read_next(dir, entry) == 0) {
        /* The entry's own letters: the joined path must name the file. */
        narrow[0] = 0;
        pfa_get_file_name_mixed_case(entry, PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION | PFA_SEL_ITER, narrow, 0);
        file[0] = 0;
        if (narrow[0] && vyr_str_to_wstr(file, narrow) && file[0] &&
            vyr_wglob_match(pattern.c_str(), lowered(file).c_str(), 0) &&
            vyr_cat_full_path_name(nullptr, nullptr, dirText, file, 0, path) &&
            vyr_search_record_match(path, nullptr, t)) {
            hit = true;
            // Without stop_at_first the loop reads on and gathers further matches as results of
            // the same target.
            if (t->owner->stop_at_first)
                break;
        }
        pfa_recycle_vyr_file(&entry);
    }
    pfa_free_vyr_file(&entry);
    return hit;
}

// A pattern reads the directory, a plain name is tested by a single access. True means that a path
// was recorded on the target, not merely that a file exists: the accept hook can still turn it
// down.
bool search_pattern_in_dir(const wchar16 *dirText, const U16 &name, pfa_file *dir, search_target *t)
{
    if (name.empty())
        return false;
    if (vyr_whas_glob_chars(name.c_str()))
        return listingMatches(dirText, dir, name, t);
    /* A target names a file: no directory test of the name. */
    pfa_file *record = nullptr;
    char narrow[PFA_NAME_SIZE];
    if (vyr_wstr_to_str_buf(name.c_str(), narrow, sizeof narrow) != VYR_CONV_OK || pfa_alloc_vyr_file(&record) != 0)
        return false;
    // The test of record below relies on this free to null the pointer.
    if (pfa_put_full_name_low(record, dir, narrow, PFA_DIR_NEVER) != 0)
        pfa_free_vyr_file(&record);
    bool hit = false;
    wchar16 path[PFA_NAME_SIZE];
    // The version is resolved before the access test, so the path recorded is that of the file
    // tested.
    if (record && pfa_resolve_relative_version(record) == 0 && pfa_access(record, PFA_ACCESS_EXISTS) == 1 &&
        pfa_get_full_wname(record, path) == 0)
        hit = vyr_search_record_match(path, nullptr, t) == 1;
    pfa_free_vyr_file(&record);
    return hit;
}

/* The family member and extension of a target the family hook may resolve. */
void considerFamily(search_target *t)
{
    // Marked before the checks, so a target is examined once however many directories follow. It
    // passes only if its name has an extension but no directory and no instance, its type is
    // assembly or part, and both texts are short enough for their fields.
    t->family_checked = 1;
    if (!t->owner->family_bound)
        return;
    wchar16 dir[PFA_NAME_SIZE], inst[PFA_NAME_SIZE], gen[PFA_NAME_SIZE], ext[PFA_NAME_SIZE], ver[PFA_NAME_SIZE];
    if (generic_parse_filename_buffer(t->name, dir, inst, gen, ext, ver) != 0 || dir[0] || inst[0] || !ext[0])
        return;
    int type = obj_type_from_wext(ext);
    if ((type != TYPE_ASSEMBLY && type != TYPE_PART) || std::char_traits<char16_t>::length(gen) >= 32 ||
        std::char_traits<char16_t>::length(ext) >= SEARCH_FAMILY_EXT_SIZE)
        return;
    deliver(gen, t->family_member, SEARCH_FAMILY_MEMBER_SIZE);
    deliver(ext, t->family_ext, SEARCH_FAMILY_EXT_SIZE);
    t->family_resolved = 1;
}

// Looks for the target's own file first, then asks the family hook for a generic in this directory
// that holds the member. A hit on the generic's file is recorded in the usual way, and its path is
// then rewritten to name the member.
bool search_target_in_dir(const wchar16 *dirText, pfa_file *dir, search_target *t)
{
    if (search_pattern_in_dir(dirText, t->name, dir, t))
        return true;
    if (!t->family_checked)
        considerFamily(t);
    if (!t->family_resolved || !dirText || !dirText[0])
        return false;
    wchar16 generic[PFA_NAME_SIZE] = {0};
    if (t->owner->family_hook(dirText, t->family_member, generic, t->type) != 0 || !generic[0])
        return false;
    // Forces a terminator into the last unit before lowered reads the buffer as a string.
    generic[PFA_NAME_SIZE - 1] = 0;
    U16 gen = lowered(generic);
    U16 file = gen + u"." + t->family_ext;
    // The code below takes the last result to be the generic's file, which holds only if this
    // search added one.
    int before = t->result_count;
    if (!search_pattern_in_dir(dirText, file, dir, t) || t->result_count <= before)
        return false;
    /* The member is named after its generic's file, in the generic's directory. */
    search_result &found = t->results[t->result_count - 1];
    wchar16 inst[PFA_NAME_SIZE], fdir[PFA_NAME_SIZE], fname[PFA_NAME_SIZE], fext[PFA_NAME_SIZE];
    if (build_inst_name(t->family_member, gen.c_str(), inst) == 0 &&
        split_dir_name_ext(found.path, fdir, fname, fext) == 0) {
        // For member m8 of generic bolt, a version answer of 3 gives the instance name built from
        // both, the family extension and version 3; an answer below 1 is passed on as 0. If a step
        // fails, the generic's path stays in the result.
        int version = vyr_get_highest_version(found.path);
        wchar16 renamed[PFA_NAME_SIZE];
        if (cat_full_path_name_ext(nullptr, nullptr, fdir, inst, t->family_ext, version > 0 ? version : 0, renamed))
            deliver(renamed, found.path);
    }
    return true;
}

// Counts the targets hit in this one directory. A record passed in stays the caller's and is
// closed but not freed; without one, a record is made from dirText and freed here.
int search_dir_targets(const wchar16 *dirText, pfa_file *given, search_info *rec)
{
    pfa_file *dir = given ? given : pfa_from_dir_wname(dirText);
    if (!dir)
        return 0;
    int hits = 0;
    for (int i = 0; i < rec->target_count; i++) {
        search_target *t = rec->targets[i];
        // An inactive target was refused when it was set, or is already settled.
        if (!t->active || !search_target_in_dir(dirText, dir, t))
            continue;
        hits++;
        if (stopNow(rec))
            break;
    }
    if (pfa_is_open(dir))
        pfa_close(dir);
    if (!given)
        pfa_free_vyr_file(&dir);
    return hits;
}

// One call to the location covers the whole batch of active targets. flags starts at 1 and a 0
// marks a hit; the found file's name is then read from the same buffer that carried the request.
int libraryTargets(pfa_file *dir, search_info *rec)
{
    std::vector<search_target *> active;
    for (int i = 0; i < rec->target_count; i++)
        if (rec->targets[i]->active)
            active.push_back(rec->targets[i]);
    if (active.empty())
        return 0;
    // Sized once and not grown afterwards, because namePtrs and instPtrs point into these buffers;
    // a reallocation would leave them dangling.
    std::vector<std::array<char, PFA_NAME_SIZE>> names(active.size());
    std::vector<std::array<char, LIBRARY_INSTANCE_SIZE>> insts(active.size());
    std::vector<char *> namePtrs, instPtrs;
    std::vector<int> flags(active.size(), 1);
    for (size_t i = 0; i < active.size(); i++) {
        names[i][0] = insts[i][0] = 0;
        vyr_wstr_to_str_buf(active[i]->name, names[i].data(), PFA_NAME_SIZE);
        vyr_wstr_to_str_buf(active[i]->instance, insts[i].data(), LIBRARY_INSTANCE_SIZE);
        namePtrs.push_back(names[i].data());
        instPtrs.push_back(insts[i].data());
    }
    if (pfa_library_search_low(dir, (int)active.size(), namePtrs.data(), instPtrs.data(), flags.data()) != 0)
        return 0;
    int hits = 0;
    for (size_t i = 0; i < active.size(); i++) {
        if (flags[i] != 0 || !names[i][0])
            continue;
        pfa_file *record = pfa_from_name(names[i].data());
        wchar16 full[PFA_NAME_SIZE];
        if (record) {
            pfa_mark_instance_name(record);
            if (pfa_get_full_wname(record, full) == 0 && vyr_search_record_match(full, nullptr, active[i]))
                hits++;
        }
        pfa_free_vyr_file(&record);
        if (hits && stopNow(rec))
            break;
    }
    return hits;
}

/* A failed look-up ends the component for every target left. */
int catalogueTargets(pfa_file *dir, search_info *rec)
{
    int hits = 0;
    for (int i = 0; i < rec->target_count; i++) {
        search_target *t = rec->targets[i];
        if (!t->active)
            continue;
        /* The look-up re-points the directory record at its catalogue. */
        pfa_file *catalogue = pfa_duplicate(dir);
        pfa_file *target = pfa_from_wname(t->name);
        int found = 0;
        // A copy or target record that could not be made counts as a failed look-up too.
        bool ok = catalogue && target && catalogue_lookup(catalogue, target, &found) == 0;
        wchar16 full[PFA_NAME_SIZE];
        if (ok && pfa_get_full_wname(target, full) == 0 && vyr_search_record_match(full, nullptr, t))
            hits++;
        pfa_free_vyr_file(&catalogue);
        pfa_free_vyr_file(&target);
        if (!ok)
            break;
        if (hits && stopNow(rec))
            break;
    }
    return hits;
}

void listTrace(const search_info *rec, const char *format, const wchar16 *text = nullptr)
{
    if (rec->trace)
        dbg_info("vyr_search_array_list_search", format, text);
}

// Searches the directories of a path list, whose records run parallel to its entries. An entry
// without a record is skipped or, while path_list_retrying_invalid answers true, tried again, and
// a record that proves good is kept in the list for later searches.
int vyr_search_array_list_search(search_component *comp, path_match **scratch, search_info *rec)
{
    path_list *list = (path_list *)comp->list;
    if (!list || list->count <= 0)
        return 0;
    int hits = 0;
    for (int i = 0; i < list->count; i++) {
        wchar16 *entry = list->entries[i].text;
        if (!list->records[i]) {
            listTrace(rec, "NULL pfa");
            if (!path_list_retrying_invalid() || !entry[0])
                continue;
            listTrace(rec, "path is %ws", entry);
            pfa_file *record = pfa_from_dir_wname(entry);
            if (!record || !pfa_is_dir(record) || pfa_access(record, PFA_ACCESS_EXISTS) != 1) {
                pfa_free_vyr_file(&record);
                // An emptied text fails the test above, so this entry is not tried again.
                entry[0] = 0;
                listTrace(rec, "still bad, erasing");
                continue;
            }
            list->records[i] = record;
            listTrace(rec, "OK now");
        }
        // A true answer skips the entry. scratch is shared by the whole walk, nested lists
        // included; walk sets it up and clears it.
        if (add_check_path_match(entry, 0, 0, scratch))
            continue;
        hits += search_dir_targets(entry, list->records[i], rec);
        if (hits && stopNow(rec))
            break;
    }
    return hits;
}

/* Catalogue and library locations: the location's own batch search where it
** has one. */
int search_location_targets(search_component *comp, search_info *rec)
{
    pfa_file *dir = pfa_from_dir_wname(comp->path);
    if (!dir)
        return 0;
    // The hints are set before the search starts, as both branches work from this record.
    if (rec->content_hints)
        pfa_set_content_hints(dir, nullptr, 0, rec->content_hints, nullptr, 0, nullptr);
    int hits = 0;
    if (pfaloc_supports_method(dir, METHOD_LIBRARY_SEARCH) != 0)
        hits = libraryTargets(dir, rec);
    else
        hits = catalogueTargets(dir, rec);
    pfa_free_vyr_file(&dir);
    return hits;
}

/* Walks a comma-separated list of variables; true when the walk must stop. */
bool walkList(const U16 &list, search_info *rec, path_match **scratch)
{
    // nextComponent moves this position along the list text and fills name and comp for the next
    // variable.
    size_t at = 0;
    U16 name;
    search_component *comp = nullptr;
    while (nextComponent(list, &at, name, &comp)) {
        if (add_check_path_match(comp->path, comp->kind, 1, scratch))
            continue;
        // Both tests are needed: unless stop_when_all_found is set, stopNow looks only at the
        // flags and would end the walk after a component without a hit.
        if (vyr_search_component_matches(name.c_str(), comp, rec, scratch) && stopNow(rec))
            return true;
    }
    return false;
}

// scratch lives for one walk, set up with 1 and cleared with 0. The answer is the record's total,
// so targets found by direct lookup during set-up count as well.
int walk(const U16 &list, search_info *rec)
{
    path_match *scratch = nullptr;
    init_or_clear_path_match_info(&scratch, 1);
    walkList(list, rec, &scratch);
    init_or_clear_path_match_info(&scratch, 0);
    return rec->found_count;
}

} // namespace

extern "C" {

/* ---- search records ---- */

int vyr_search_setup(search_info **record, const wchar16 **names, int count, int type)
try {
    // Fills in the caller's record when *record is set, else makes one and marks it owned. The
    // answer is the number of names accepted. If names were given and none was accepted, the
    // targets are freed; an owned record goes with them and *record becomes null.
    if (!record) {
        dbg_order_debug("vyr_search_setup", "invalid input arguments");
        return 0;
    }
    if (!*record) {
        *record = zeroed<search_info>();
        if (!*record)
            return 0;
        (*record)->owned = 1;
    }
    search_info *rec = *record;
    int bound = 0;
    rec->family_hook = familyHook(&bound);
    rec->family_bound = bound;
    rec->trace = run_mode_is_active(TRACE_MODE) ? 1 : 0;
    rec->current_component = u"";
    int added = 0;
    for (int i = 0; names && i < count; i++)
        if (names[i] && vyr_search_add_target(rec, names[i], type))
            added++;
    if (names && count > 0 && added == 0) {
        // Read before the free, which releases the record itself when it is owned.
        bool owned = rec->owned;
        search_info_free(rec);
        if (owned)
            *record = nullptr;
    }
    return added;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_add_target(search_info *rec, const wchar16 *name, int type)
try {
    if (!rec || !name || !name[0]) {
        dbg_order_debug("vyr_search_add_target", "invalid input arguments");
        return 0;
    }
    search_target *t = zeroed<search_target>();
    // The array holds pointers, hence sizeof t: growing it moves the pointers, while the targets
    // stay where they are.
    if (!t || !xar_alloc_or_append(&rec->targets, 1, sizeof t, TARGET_GROWTH, &t)) {
        freeTarget(t);
        dbg_err_crash("vyr_search_add_target", "target xar full ?!");
        return 0;
    }
    // Counted before the name is examined: a refused name keeps its slot as an inactive target, so
    // the indices of later ones do not shift. Null and empty names get no slot.
    rec->target_count++;
    return vyr_search_set_target(rec, t, name, type, 0, 0);
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_set_target(search_info *rec, search_target *t, const wchar16 *name, int type, int reset, int exact)
try {
    if (!rec || !t || !name) {
        dbg_order_debug("vyr_search_set_target", "invalid input arguments");
        return 0;
    }
    if (reset) {
        // found_count counts targets that have results, so a target being reset takes back its one
        // before its results go.
        if (t->result_count > 0 && rec->found_count > 0)
            rec->found_count--;
        xar_free(&t->results);
        memset((void *)t, 0, sizeof *t);
    }
    t->owner = rec;
    t->active = 1;
    wchar16 dir[PFA_NAME_SIZE], inst[PFA_NAME_SIZE], gen[PFA_NAME_SIZE], ext[PFA_NAME_SIZE], ver[PFA_NAME_SIZE];
    if (generic_parse_filename_buffer(name, dir, inst, gen, ext, ver) != 0) {
        dbg_info("vyr_search_set_target", "invalid input %ws", name);
        t->active = 0;
        return 0;
    }
    // Without exact, the name's extension decides the type and the given type serves a name that
    // has none. With exact the given type wins, and only 0 falls back to the extension. For -1
    // without exact or extension, tt stays 0.
    int tt = exact ? type : 0;
    if (tt == 0 && ext[0])
        tt = obj_type_from_wext(ext);
    else if (type != -1)
        tt = type;
    t->type = tt;
    U16 generic = gen;
    // A name as long as the type's maximum is already refused; it must be shorter.
    if ((int)generic.size() >= obj_type_get_max_name_len(tt)) {
        dbg_info("vyr_search_set_target", "invalid input %ws", name);
        t->active = 0;
        return 0;
    }
    if (!obj_type_keeps_case(tt))
        generic = lowered(generic);
    deliver(generic, t->generic);
    deliver(inst, t->instance);
    if (rec->model_search && (tt == TYPE_ASSEMBLY || tt == TYPE_PART) && inst[0] && gen[0]) {
        // The text itself is not used further; it only shows that the generic's file name can be
        // built.
        wchar16 composed[PFA_NAME_SIZE];
        if (compose_model_file_name(dir, nullptr, generic.c_str(), ext, ver, composed) == 0 && composed[0])
            t->generic_built = 1;
    }
    // The target is settled here. It becomes inactive, so no walk looks for it, and 1 comes back
    // whether or not the file was found; result_count tells which. For an instance it is the
    // generic's file that is looked up.
    if (dir[0] && !rec->no_direct_lookup) {
        wchar16 full[PFA_NAME_SIZE];
        if (inst[0])
            cat_full_path_name_ext(nullptr, nullptr, dir, generic.c_str(), ext, 0, full);
        else
            compose_model_file_name(dir, nullptr, generic.c_str(), ext, nullptr, full);
        U16 composed = full;
        // The version is appended only if the dot, the version and a terminator still fit:
        // bolt.prt with version 3 becomes bolt.prt.3.
        if (ver[0] && composed.size() + 1 + std::char_traits<char16_t>::length(ver) < PFA_NAME_SIZE)
            composed += u"." + U16(ver);
        if (!composed.empty())
            directLookup(rec, t, composed, ext[0] != 0, ver[0] != 0);
        t->active = 0;
        return 1;
    }
    U16 extension = ext;
    // The name's extension belongs to another type than the one asked for. With exact it gives way
    // to the asked type's own; otherwise the target is refused while vyr_run_mode_current is
    // nonzero, and keeps its extension when that is 0.
    if (ext[0] && type != -1 && type != 0 && obj_type_from_wext(ext) != type) {
        if (exact) {
            extension.clear();
        } else if (vyr_run_mode_current != 0) {
            dbg_info("vyr_search_set_target", "extension mismatch.\n");
            t->active = 0;
            return 0;
        }
    }
    U16 version = ver;
    if (extension.empty() && tt != -1)
        extension = typeExt(tt);
    // A version is kept only behind an extension.
    if (extension.empty())
        version.clear();
    wchar16 composed[PFA_NAME_SIZE];
    if (compose_model_file_name(dir, nullptr, generic.c_str(), extension.c_str(), version.c_str(), composed) != 0 ||
        !composed[0]) {
        t->active = 0;
        return 0;
    }
    deliver(composed, t->name);
    traceLine(rec, "vyr_search_set_target:  searching for %ws\n", t->name);
    // Reached only by targets left for the walk; a direct lookup has returned above with the
    // instance still in its own letters.
    deliver(lowered(t->instance), t->instance);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_record_match(const wchar16 *pathIn, pfa_file *file, search_target *t)
try {
    if (!pathIn || !t || !t->owner)
        return 0;
    search_info *rec = t->owner;
    // The hook sees the path as found, before an instance name or version is applied. When it
    // answers 0, the target stays uncounted and as active as before.
    if (rec->accept && !rec->accept(pathIn, rec->user_data))
        return 0;
    U16 path = pathIn;
    bool renamed = false;
    if (rec->model_search && t->instance[0]) {
        int newest = 0;
        // The record can supply the name only if its location's versioning has the
        // instance-of-generic bit, and for a versioned target only once the newest version has
        // been set on it. The caller's record is changed on the way.
        bool useRecord = file && rec->resolve && (pfa_loc_versioning(file) & PFA_VERSIONING_INSTANCE_OF_GENERIC) &&
                         (!t->versioned || pfa_set_newest_version(file, &newest) == 0);
        if (useRecord) {
            dbg_info("vyr_search_record_match", "set based on gen_pfa");
            wchar16 full[PFA_NAME_SIZE];
            if (pfa_make_instance_wname(file, t->instance) != 0 || pfa_get_full_wname(file, full) != 0) {
                dbg_info("vyr_search_record_match", "failed to record from gen_pfa");
                return 0;
            }
            path = full;
            traceLine(rec, "made %ws from gen_pfa\n", full);
        } else {
            // Otherwise the name is put together as text: directory, extension and version come
            // from the path, the base from instance and generic, lower-cased. If that fails, the
            // path stays as found.
            wchar16 loc[PFA_NAME_SIZE], base[PFA_NAME_SIZE], ext[PFA_NAME_SIZE], ver[PFA_NAME_SIZE];
            wchar16 inst[PFA_NAME_SIZE], out[PFA_NAME_SIZE];
            parse_filename_buffer(pathIn, loc, base, ext, ver);
            int version = versionNumber(ver);
            if (build_inst_name(t->instance, t->generic, inst) == 0 &&
                cat_full_path_name_ext(nullptr, nullptr, loc, lowered(inst).c_str(), ext, version, out))
                path = out;
        }
        renamed = true;
    }
    // Completes a path that lacks its version. If the record cannot be completed, or its name is
    // longer than 127 bytes, the path is left as it was.
    if (!renamed && rec->resolve) {
        pfa_file *record = pfa_from_wname(path.c_str());
        char narrow[PFA_NAME_SIZE];
        if (record && pfa_set_version_if_missing(record) == 0 && pfa_get_full_name(record, narrow) == 0 &&
            strlen(narrow) <= RESOLVED_NARROW_MAX)
            path = widen(narrow);
        pfa_free_vyr_file(&record);
    }
    search_result result;
    if (!deliver(path, result.path))
        return 0;
    if (!xar_alloc_or_append(&t->results, 1, sizeof result, RESULT_GROWTH, &result)) {
        dbg_info("vyr_search_record_match", "xarray failed");
        return 0;
    }
    traceLine(rec, "vyr_search_record_match:\n  FOUND %ws\n  IN %ws\n", result.path,
              rec->current_component ? rec->current_component : u"");
    // Three paths for one target give result_count 3 but add only 1 to found_count. With
    // stop_at_first the target also leaves the walk, so later components no longer look for it.
    if (++t->result_count == 1) {
        rec->found_count++;
        if (rec->stop_at_first)
            t->active = 0;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void search_info_clear_targets(search_info *rec)
try {
    if (!rec)
        return;
    for (int i = 0; i < xar_count(&rec->targets); i++)
        freeTarget(rec->targets[i]);
    xar_free(&rec->targets);
    rec->target_count = 0;
    rec->found_count = 0;
}
QMO_C_CATCH_VOID(qmoNullConv)

void search_info_free(search_info *rec)
try {
    if (!rec)
        return;
    search_info_clear_targets(rec);
    if (rec->switches)
        rlsmem(rec->switches);
    // A record that is not owned outlives this call and must not keep a pointer to released
    // switches.
    rec->switches = nullptr;
    if (rec->owned)
        rlsmem(rec);
}
QMO_C_CATCH_VOID(qmoNullConv)

int vyr_search_result_to_buff(search_info *rec, int index, wchar16 *out, int free_record)
try {
    if (!rec || !out || index < 0 || index >= rec->target_count) {
        dbg_order_debug("vyr_search_result_to_buff", "invalid input arguments");
        return 0;
    }
    search_target *t = rec->targets[index];
    // Only the first result is handed out, copied before free_record can release it.
    int ok = t->result_count > 0 && deliver(t->results[0].path, out) ? 1 : 0;
    if (free_record)
        search_info_free(rec);
    return ok;
}
QMO_C_CATCH(qmoNullConv)

/* ---- walks ---- */

int vyr_search_component_matches(const wchar16 *name, search_component *comp, search_info *rec, path_match **scratch)
try {
    // A composite or path list may come without a path of its own, so one of the two is enough.
    if (!comp || !rec || (!comp->path[0] && !comp->list))
        return 0;
    // Saved because a composite comes back here through walkList for its own parts. The trace of a
    // match then names the innermost component, and the outer name is restored afterwards.
    const wchar16 *previous = rec->current_component;
    rec->current_component = name;
    int hits = 0;
    switch (comp->kind) {
    case SC_DIRECTORY:
    case SC_CURRENT_DIR: hits = comp->path[0] ? search_dir_targets(comp->path, nullptr, rec) : 0; break;
    case SC_COMPOSITE: {
        // Here list is text to be walked, while SC_PATH_LIST keeps a path_list in the same field.
        // The hits are the growth of found_count, so a target that already had a result does not
        // count again.
        int before = rec->found_count;
        if (comp->list)
            walkList((const wchar16 *)comp->list, rec, scratch);
        hits = rec->found_count - before;
        break;
    }
    case SC_PATH_LIST: hits = vyr_search_array_list_search(comp, scratch, rec); break;
    case SC_CATALOGUE:
    case SC_LIBRARY: hits = search_location_targets(comp, rec); break;
    default: dbg_info("vyr_search_component_matches", "bad component flag."); break;
    }
    rec->current_component = previous;
    return hits > 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_find_match(const wchar16 *list, search_info *rec)
try {
    if (!list || !list[0] || !rec) {
        dbg_order_debug("vyr_search_find_match", "invalid input arguments");
        return 0;
    }
    // Stays set on the record after the search.
    rec->stop_at_first = 1;
    return walk(list, rec);
}
QMO_C_CATCH(qmoNullConv)

int vyr_perform_search_low(const char *list, search_info *rec)
try {
    if (!list || !list[0] || !rec) {
        dbg_order_debug("vyr_perform_search_low", "invalid input arguments");
        return 0;
    }
    // Direct lookups during set-up may already have found every target, and then no walk is
    // needed.
    if (rec->stop_when_all_found && rec->target_count > 0 && rec->found_count >= rec->target_count)
        return rec->found_count;
    U16 wide = widen(list);
    if (wide.empty()) {
        dbg_order_debug("vyr_perform_search_low", "invalid input arguments");
        return 0;
    }
    return walk(wide, rec);
}
QMO_C_CATCH(qmoNullConv)

/* ---- convenience searches ---- */

int search_ext_in_list(const wchar16 *name, const char *ext, const char *list, wchar16 *out)
try {
    if (!name || !list || !out)
        return 0;
    out[0] = 0;
    int type = -1;
    if (ext && ext[0]) {
        // A leading dot is dropped, so .prt and prt ask for the same type; without an extension
        // the type stays open as -1.
        U16 e = widen(ext[0] == '.' ? ext + 1 : ext);
        type = e.empty() ? -1 : obj_type_from_wext(e.c_str());
    }
    search_info *rec = nullptr;
    if (!vyr_search_setup(&rec, &name, 1, type))
        return 0;
    rec->stop_at_first = 1;
    vyr_perform_search_low(list, rec);
    return vyr_search_result_to_buff(rec, 0, out, 1);
}
QMO_C_CATCH(qmoNullConv)

int search_names_first(const wchar16 **names, int count, const char *list, wchar16 *out)
try {
    if (!names || count <= 0 || !list || !out)
        return 0;
    out[0] = 0;
    search_info *rec = nullptr;
    if (!vyr_search_setup(&rec, names, count, -1))
        return 0;
    rec->stop_at_first = 1;
    int found = 0;
    // For names without a directory, list order goes before name order: if the first directory
    // holds only the second name, that file is the answer even when a later directory holds the
    // first name. Among targets with results, the earliest name wins.
    if (vyr_perform_search_low(list, rec) > 0)
        for (int i = 0; i < rec->target_count && !found; i++)
            found = vyr_search_result_to_buff(rec, i, out, 0);
    search_info_free(rec);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int search_first_in_list(const wchar16 *list, const wchar16 *name, wchar16 *out)
try {
    if (!list || !name || !out)
        return 0;
    out[0] = 0;
    // Made here rather than by vyr_search_setup, because no_direct_lookup must be set before the
    // target is added; a name with a directory then stays in the walk. owned lets the set-up free
    // the record if the name is refused.
    search_info *rec = zeroed<search_info>();
    if (!rec)
        return 0;
    rec->owned = 1;
    rec->no_direct_lookup = 1;
    if (!vyr_search_setup(&rec, &name, 1, -1))
        return 0;
    vyr_search_find_match(list, rec);
    return vyr_search_result_to_buff(rec, 0, out, 1);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

namespace {

/* The results of the one target, handed to the caller. */
search_result *takeResults(search_info *rec, int *count)
{
    search_result *results = nullptr;
    if (rec && rec->target_count > 0) {
        search_target *t = rec->targets[0];
        results = t->results;
        *count = t->result_count;
        // The array now belongs to the caller, who releases it with xar_free; left in the target,
        // it would be freed with the record.
        t->results = nullptr;
        t->result_count = 0;
    }
    search_info_free(rec);
    if (!results)
        *count = 0;
    return results;
}

} // namespace

extern "C" {

search_result *search_dir_for_name(const wchar16 *dir, const wchar16 *name, int *count, int stop_at_first)
try {
    if (!count)
        return nullptr;
    *count = 0;
    search_info *rec = nullptr;
    if (!dir || !dir[0] || !name || !vyr_search_setup(&rec, &name, 1, -1))
        return nullptr;
    rec->stop_at_first = stop_at_first ? 1 : 0;
    // A name with its own directory was settled during set-up and is inactive, so only its direct
    // result, if there is one, is returned.
    if (rec->targets[0]->active)
        search_dir_targets(dir, nullptr, rec);
    return takeResults(rec, count);
}
QMO_C_CATCH(qmoNullConv)

search_result *search_component_list_for_name(const wchar16 *list, const wchar16 *name, int *count, int stop_at_first)
try {
    if (!count)
        return nullptr;
    *count = 0;
    search_info *rec = nullptr;
    if (!list || !list[0] || !name || !vyr_search_setup(&rec, &name, 1, -1))
        return nullptr;
    // With 0 the walk covers the whole list, and a file present in two of its directories gives
    // two results.
    rec->stop_at_first = stop_at_first ? 1 : 0;
    walk(list, rec);
    return takeResults(rec, count);
}
QMO_C_CATCH(qmoNullConv)

search_result *collect_typed_files(const int *types, int type_count, const char *list, int *count)
try {
    if (!count)
        return nullptr;
    *count = 0;
    if (!types || type_count <= 0 || !list)
        return nullptr;
    const std::string pattern = obj_type_pattern(types, type_count);
    /* The slots point at these texts until the table is read. */
    const std::vector<U16> dirs = expandedDirs(list);
    hash_table *table = nullptr;
    // table starts as null; the first directory that can be listed creates it and the later ones
    // add to it.
    for (const U16 &dir : dirs)
        /* A directory that cannot be listed answers null, not the table. */
        if (hash_table *grown = collect_dir_pattern_files(dir.c_str(), pattern.c_str(), table))
            table = grown;
    if (!table)
        return nullptr;
    search_result *results = (search_result *)xar_alloc(0, sizeof(search_result), RESULT_GROWTH);
    hash_table_first(table);
    // Ends after the last slot, or when a failed append has freed the array and left results null.
    // A path that cannot be joined is passed over.
    while (results) {
        const auto *slot = (const version_slot *)hash_table_next(table);
        if (!slot)
            break;
        search_result one;
        if (vyr_cat_full_path_name(nullptr, nullptr, slot->dir, slot->name, slot->version, one.path) &&
            !xar_append(&results, 1, &one))
            xar_free(&results);
    }
    hash_table_free(table);
    *count = xar_count(&results);
    // The caller gets null rather than an empty array, together with a count of 0.
    if (*count == 0)
        xar_free(&results);
    return results;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
