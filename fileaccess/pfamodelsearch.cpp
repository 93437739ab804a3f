/*
 * Turns switch arrays into comma-separated component lists, walks those lists for the targets held
 * in a search record, and copies each target's first result to the caller. The multi-name searches
 * prepare a record, add targets, run search_components, copy the results and only then release the
 * record, because the results are read from it. Model searches work on a private copy of the
 * switches, so their changes stay out of the process-wide ones. The cached list and the mode
 * settings are plain process-wide state, without a lock here. The remaining functions maintain the
 * special directories and decide whether a file is a workspace copy of a model homed elsewhere.
 */
#include "fileaccess/pfamodelsearch.h"

#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfadirhooks.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfamodelref.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfasearchtext.h"
#include "fileaccess/searchcomp.h"
#include "fileaccess/searchswitch.h"

namespace {

using searchtext::pathBelow;
using U16 = std::u16string;

enum { TYPE_SKETCH = 11, TYPE_FORMAT = 33, ND_MASK_WORKSPACE_COPY = 4 };

/* The list text of each component, in component order. */
constexpr const char *COMPONENT_TEXTS[SEARCH_COMPONENTS] = {
    "USR_OBJECT_DIR,",
    "PDM_WORKSPACE,",
    "PDM_COMMONSPACE,",
    "TEMP_OVERRIDE_DIR,",
    "CURRENT_DIR,",
    "VYR_FORMAT_DIR,SYS_FORMAT_DIR,",
    "TRAIL_EXECUTION_DIR,TRAIN_FILE_PATH,SYS_TRAIN_DIR,",
    "VYR_PROJECT_DIR,",
    "VYR_DEF_SEARCH,",
    "VYR_LIBRARY_DIR,",
    "QVL_POSEFIG_LIBRARY_PATH,",
    "VYR_TEXTURE_LIBRARY,",
    "VYR_PIP_FITT_DIR,",
    "SYS_TEMPLATE_DIR,",
    "SYS_VIEW_SYM_DIR,",
};

/* The list is built whole: with every switch on it needs 298 characters,
** more than a path buffer. */
constexpr size_t listCapacity()
{
    // Starts at 1 to count the terminator.
    size_t n = 1;
    for (const char *text : COMPONENT_TEXTS)
        n += std::char_traits<char>::length(text);
    return n;
}
enum : size_t { LIST_SIZE = listCapacity() };
// A changed component text stops the build here until the number is brought up to date; the
// buffers themselves follow LIST_SIZE.
static_assert(LIST_SIZE == 299);

// The list of the process-wide switches, valid once cachedListBuilt is true.
char cachedList[LIST_SIZE];
bool cachedListBuilt;
// The list of a changed switch copy. The next such call on the same thread overwrites it, so a
// caller that needs the text longer must copy it.
thread_local char copyList[LIST_SIZE];

// Nonzero makes vyr_search_files hand each name separately to vyr_search_workspace_first.
int perNameMode;
// Starts at 1, so the common space is permitted until a caller withdraws it.
int commonspacePermission = 1;
int spareFlags[SEARCH_SPARE_FLAGS];

// Element 0 of a switch array marks a change, so component c has its switch at c + 1. With only
// elements 2 and 5 set the result is "PDM_WORKSPACE,CURRENT_DIR,", trailing comma included. out
// must hold LIST_SIZE characters.
void buildList(const int *switches, char *out)
{
    size_t at = 0;
    for (int c = 0; c < SEARCH_COMPONENTS; c++)
        if (switches[c + 1])
            for (const char *p = COMPONENT_TEXTS[c]; *p; p++)
                out[at++] = *p;
    out[at] = '\0';
}

/* The variable's path when it exists with one, else empty. */
U16 variablePath(const char16_t *name)
{
    // The text is copied, so a caller does not depend on the variable's own storage.
    const wchar16 *path = search_component_get(name);
    return path ? U16(path) : U16();
}

void clearOut(wchar16 *out)
{
    if (out)
        out[0] = 0;
}

/* The record a search runs on: the given one with its targets dropped, or a
** new owned one; null when memory is out. */
search_info *prepare(search_info *given)
{
    if (given)
        search_info_clear_targets(given);
    search_info *rec = given;
    vyr_search_setup(&rec, nullptr, 0, 0);
    return rec;
}

/* Gives the record a fresh copy of the process-wide switches. */
bool ownSwitches(search_info *rec)
{
    // A reused record may bring the switch copy of its last search. It is replaced, so that
    // switches changed for that search do not carry over into this one.
    if (rec->switches)
        rlsmem(rec->switches);
    rec->switches = search_switch_copy();
    return rec->switches != nullptr;
}

// Only a record made for the search is freed. A caller's record survives and keeps the switches
// and marks the search gave it.
void release(search_info *rec, const search_info *given)
{
    if (rec && rec != given)
        search_info_free(rec);
}

/* The first result of the target added last. */
int lastResult(search_info *rec, wchar16 *out)
{
    return rec->target_count > 0 && vyr_search_result_to_buff(rec, rec->target_count - 1, out, 0);
}

/* Adds a target per name; the index of each name's target, -1 for a name
** that makes none (its out then stays empty). */
std::vector<int> addTargets(search_info *rec, int count, const int *types, const wchar16 **names, int type)
{
    // Target indexes can differ from name indexes. On a record without targets, the names A, null,
    // B give 0, -1, 1 if A and B are both accepted.
    std::vector<int> target(count, -1);
    for (int i = 0; i < count; i++)
        if (names[i] && vyr_search_add_target(rec, names[i], types ? types[i] : type))
            target[i] = rec->target_count - 1;
    return target;
}

/* Each out emptied, then given its target's first result. */
void copyResults(search_info *rec, int found, wchar16 **outs, const std::vector<int> &target)
{
    // The buffers are emptied even when nothing was found, so an empty text tells the caller that
    // a name has no result. A null buffer is skipped.
    for (size_t i = 0; i < target.size(); i++) {
        if (!outs[i])
            continue;
        clearOut(outs[i]);
        if (found > 0 && target[i] >= 0)
            vyr_search_result_to_buff(rec, target[i], outs[i], 0);
    }
}

/* Walks one component alone; 1 when the target was found and copied. */
int walkOne(const char *component, search_info *rec, wchar16 *out)
{
    return vyr_perform_search_low(component, rec) > 0 && lastResult(rec, out);
}

// The signatures that the results of vyr_call are cast to; they must agree with the functions the
// host binds under those names.
typedef int (*list_by_type_fn)(int type);
typedef void *(*list_item_fn)(int list, const wchar16 *name);
typedef int (*list_home_fn)(int list, int id, int *home_type, wchar16 *out);

} // namespace

extern "C" {

/* ---- component lists and settings ---- */

int *search_switch_copy(void)
try {
    // The copy includes element 0, the change mark, so a copy taken while the process-wide
    // switches are marked counts as changed too. The caller owns the memory; null means none was
    // available.
    int *copy = (int *)getmem_null(SEARCH_SWITCHES * sizeof(int));
    if (copy)
        std::memcpy(copy, search_switches(), SEARCH_SWITCHES * sizeof(int));
    return copy;
}
QMO_C_CATCH(qmoNullConv)

const char *search_component_list(int *switches)
try {
    int *global = search_switches();
    if (!switches)
        switches = global;
    bool own = switches != global;
    /* A copy that never changed equals the process-wide switches it was
    ** taken from, and so the cached list. */
    if (switches[0] || !cachedListBuilt) {
        // Only a marked private copy goes to the thread's buffer. Process-wide switches, and an
        // unmarked copy when nothing is cached yet, fill the cache.
        char *out = own && switches[0] ? copyList : cachedList;
        buildList(switches, out);
        switches[0] = 0;
        if (out == cachedList)
            cachedListBuilt = true;
        return out;
    }
    return cachedList;
}
QMO_C_CATCH(qmoNullConv)

int search_per_name_mode_set(int on)
try {
    // The previous mode is returned so that a caller can put it back after a temporary change.
    int previous = perNameMode;
    perNameMode = on;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int search_per_name_mode(void)
try {
    return perNameMode;
}
QMO_C_CATCH(qmoNullConv)

int commonspace_permission_set(int on)
try {
    int previous = commonspacePermission;
    commonspacePermission = on;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int commonspace_allowed(void)
try {
    // Permission alone is not enough: the common space component must also be switched on
    // process-wide.
    return commonspacePermission && search_switch_get(SEARCH_COMP_COMMONSPACE) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int search_spare_flag_set(int which, int value)
try {
    // An index out of range stores nothing and returns 0, which looks the same as a previous value
    // of 0.
    if (which < 0 || which >= SEARCH_SPARE_FLAGS)
        return 0;
    int previous = spareFlags[which];
    spareFlags[which] = value;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int search_spare_flag(int which)
try {
    return which < 0 || which >= SEARCH_SPARE_FLAGS ? 0 : spareFlags[which];
}
QMO_C_CATCH(qmoNullConv)

/* ---- workspace, common space and special directories ---- */

int pdm_workspace_is_set(void)
try {
    return variablePath(u"PDM_WORKSPACE").empty() ? 0 : 1;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pdm_workspace_pfa(void)
try {
    // The caller owns the record and must free it; null when the variable is unset or empty.
    U16 path = variablePath(u"PDM_WORKSPACE");
    return path.empty() ? nullptr : pfa_from_dir_wname(path.c_str());
}
QMO_C_CATCH(qmoNullConv)

int pdm_workspace_is_server(void)
try {
    pfa_file *workspace = pdm_workspace_pfa();
    if (!workspace)
        return 0;
    int server = pfa_loc_property_5(workspace);
    pfa_free_vyr_file(&workspace);
    return server;
}
QMO_C_CATCH(qmoNullConv)

int pdm_workspace_is_read_only(void)
try {
    pfa_file *workspace = pdm_workspace_pfa();
    if (!workspace)
        return 0;
    // Any answer other than 1 counts as denied, which includes the -1 of a location that has no
    // access test.
    int denied = pfa_access(workspace, PFA_ACCESS_WRITE) != 1;
    pfa_free_vyr_file(&workspace);
    // A denied write on a server workspace does not count as read-only. The server question builds
    // its own record, so this one can be freed first.
    return denied && !pdm_workspace_is_server() ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pdm_commonspace_is_set(void)
try {
    return variablePath(u"PDM_COMMONSPACE").empty() ? 0 : 1;
}
QMO_C_CATCH(qmoNullConv)

int set_temp_override_dir(const wchar16 *path)
try {
    // Path and switch change together: a null or empty path also switches the component off, which
    // takes it out of lists built from the process-wide switches.
    search_component_set_dir(u"TEMP_OVERRIDE_DIR", path);
    search_switch_set(SEARCH_COMP_TEMP_OVERRIDE, path && path[0] ? 1 : 0);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int set_user_object_dir(const wchar16 *saved, int refresh)
try {
    if (!saved || !saved[0])
        return 0;
    // Only a directory that is already set gets replaced; without one the call changes nothing and
    // returns 0.
    U16 current = variablePath(u"USR_OBJECT_DIR");
    if (current.empty())
        return 0;
    if (refresh) {
        pfa_file *dir = pfa_from_dir_wname(current.c_str());
        int type = 0;
        // The refresh concerns the directory about to be left, so it has to run before the
        // variable receives the saved path. Only a PfaZip location is refreshed.
        if (dir && pfa_has_location(dir, &type) && type == PfaZip)
            dir_ui_refresh_dir(dir);
        pfa_free_vyr_file(&dir);
    }
    search_component_set_dir(u"USR_OBJECT_DIR", saved);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int clear_user_object_dir(void)
try {
    search_component_set_dir(u"USR_OBJECT_DIR", u"");
    return 0;
}
QMO_C_CATCH(qmoNullConv)

/* ---- searches ---- */

int search_components(search_info *rec)
try {
    if (!rec)
        return 0;
    // The text is copied because search_component_list returns a shared buffer that a later call
    // may rewrite, and a second walk may need the same list.
    const std::string list = search_component_list(rec->switches);
    if (list.empty())
        return 0;
    int found = vyr_perform_search_low(list.c_str(), rec);
    if (found >= rec->target_count)
        return found;
    /* A format may exist only as a sketch of the same name. Targets with a
    ** result keep it: without stop at first they are still active. */
    bool turned = false;
    // Only a format target that is still active and has no result is turned into a sketch target;
    // the others stay as they are.
    for (int i = 0; i < rec->target_count; i++) {
        search_target *t = rec->targets[i];
        if (!t->active || t->result_count > 0 || t->type != TYPE_FORMAT)
            continue;
        // Copied first, since the target being reset is the one that holds this name.
        U16 name = t->name;
        vyr_search_set_target(rec, t, name.c_str(), TYPE_SKETCH, 1, 1);
        turned = true;
    }
    // The second walk uses the same list, and its return value replaces the first one.
    if (turned)
        found = vyr_perform_search_low(list.c_str(), rec);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_file(int type, const wchar16 *name, wchar16 *out, search_info *rec)
try {
    // Runs as a list of one, so the per-name mode applies here too.
    return vyr_search_files(1, &type, &name, &out, rec) > 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_files(int count, const int *types, const wchar16 **names, wchar16 **outs, search_info *given)
try {
    if (!outs || !names || count <= 0)
        return 0;
    // Each name gets its own search and adds 0 or 1 to the total; missing types count as 0.
    if (perNameMode) {
        int found = 0;
        for (int i = 0; i < count; i++)
            found += vyr_search_workspace_first(types ? types[i] : 0, names[i], outs[i], given);
        return found;
    }
    search_info *rec = prepare(given);
    if (!rec)
        return 0;
    rec->model_search = 1;
    rec->stop_when_all_found = 1;
    if (!ownSwitches(rec)) {
        release(rec, given);
        return 0;
    }
    std::vector<int> target = addTargets(rec, count, types, names, 0);
    // One format among the types switches the format directories on for the whole search, so the
    // other names are looked up there as well.
    for (int i = 0; types && i < count; i++)
        if (types[i] == TYPE_FORMAT)
            search_switch_copy_set(rec->switches, SEARCH_COMP_FORMATS, 1);
    int *sw = rec->switches;
    // When both components are on and a common space is set, the object directory is left out if
    // it is unset or pathBelow places it under the common space; otherwise it stays on.
    if (sw[SEARCH_COMP_OBJECT_DIR + 1] && sw[SEARCH_COMP_COMMONSPACE + 1] && pdm_commonspace_is_set()) {
        U16 objects = variablePath(u"USR_OBJECT_DIR");
        bool inside = objects.empty() || pathBelow(objects, variablePath(u"PDM_COMMONSPACE"));
        search_switch_copy_set(sw, SEARCH_COMP_OBJECT_DIR, inside ? 0 : 1);
    }
    int found = search_components(rec);
    // Must come before the release, which may free the record the results are read from.
    copyResults(rec, found, outs, target);
    release(rec, given);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_workspace_first(int type, const wchar16 *name, wchar16 *out, search_info *given)
try {
    if (!out)
        return 0;
    clearOut(out);
    if (!name || !name[0])
        return 0;
    search_info *rec = prepare(given);
    if (!rec)
        return 0;
    rec->model_search = 1;
    if (!ownSwitches(rec) || !vyr_search_add_target(rec, name, type)) {
        release(rec, given);
        return 0;
    }
    int *sw = rec->switches;
    // Read before the switches are cleared further down; the value for the current directory is
    // put back for the sketch retry.
    const int objects = sw[SEARCH_COMP_OBJECT_DIR + 1], workspace = sw[SEARCH_COMP_WORKSPACE + 1],
              current = sw[SEARCH_COMP_CURRENT_DIR + 1];
    if (type == TYPE_FORMAT)
        search_switch_copy_set(sw, SEARCH_COMP_FORMATS, 1);
    int found = 0;
    // Workspace, current directory and object directory are walked one at a time in this order,
    // which differs from the component list, where the object directory leads. The first hit ends
    // the search, so a workspace file wins over one of the same name in the current directory.
    if (workspace && pdm_workspace_is_set())
        found = walkOne("PDM_WORKSPACE", rec, out);
    if (!found && current)
        found = walkOne("CURRENT_DIR", rec, out);
    if (!found && objects)
        found = walkOne("USR_OBJECT_DIR", rec, out);
    // The fallback covers the remaining components. The three places handled above are switched
    // off along with the common space, and the old target is cleared because vyr_search_list adds
    // its own to the given record.
    if (!found) {
        for (int c : {SEARCH_COMP_CURRENT_DIR, SEARCH_COMP_WORKSPACE, SEARCH_COMP_OBJECT_DIR, SEARCH_COMP_COMMONSPACE})
            search_switch_copy_set(sw, c, 0);
        search_info_clear_targets(rec);
        found = vyr_search_list(type, name, out, rec);
    }
    // Any sketch retry inside search_components ran with the current directory off. This one
    // restores that directory's switch, so a sketch lying there can stand in for the format.
    if (!found && type == TYPE_FORMAT) {
        search_switch_copy_set(sw, SEARCH_COMP_CURRENT_DIR, current);
        search_info_clear_targets(rec);
        found = vyr_search_list(TYPE_SKETCH, name, out, rec);
    }
    release(rec, given);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_files_to_pfa(int count, const wchar16 **names, pfa_file ***out)
try {
    if (!names || !out || count <= 0)
        return 0;
    // Zero-filled buffers that outlive the search; outs only points into them, so buffers must not
    // be resized while outs is in use.
    std::vector<std::vector<wchar16>> buffers(count, std::vector<wchar16>(PFA_NAME_SIZE, 0));
    std::vector<wchar16 *> outs(count);
    for (int i = 0; i < count; i++)
        outs[i] = buffers[i].data();
    int found = vyr_search_files(count, nullptr, names, outs.data(), nullptr);
    pfa_file **records = (pfa_file **)xar_alloc_or_resize(out, count, sizeof(pfa_file *), 1);
    if (!records)
        return found;
    // The records stay parallel to the names, with null where no file was found, so the caller
    // must test each entry before using it.
    for (int i = 0; i < count; i++) {
        records[i] = nullptr;
        if (!outs[i][0])
            continue;
        records[i] = pfa_from_wname(outs[i]);
        if (records[i])
            pfa_mark_instance_name(records[i]);
    }
    return found;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_names(int count, const wchar16 **names, wchar16 **outs, int hints)
try {
    if (!names || !outs || count <= 0)
        return 0;
    // Unlike vyr_search_files, this leaves model_search and the switches as the set-up made them,
    // and gives every target the type -1.
    search_info *rec = prepare(nullptr);
    if (!rec)
        return 0;
    if (hints)
        rec->content_hints = 1;
    std::vector<int> target = addTargets(rec, count, nullptr, names, -1);
    int found = rec->target_count > 0 ? search_components(rec) : 0;
    copyResults(rec, found, outs, target);
    search_info_free(rec);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_typed_name(int type, const wchar16 *name, wchar16 *out)
try {
    if (!name || !out)
        return 0;
    U16 typed = name;
    wchar16 dir[PFA_NAME_SIZE], base[PFA_NAME_SIZE], ext[PFA_NAME_SIZE];
    // The type's extension is added in lower case only when the name has none: for a type with
    // extension "PRT", "bracket" becomes "bracket.prt", while "bracket.asm" is searched as it
    // stands.
    if (split_dir_name_ext(name, dir, base, ext) == 0 && !ext[0]) {
        wchar16 typeExt[PFA_NAME_SIZE] = {0}, lowered[PFA_NAME_SIZE] = {0};
        if (obj_type_copy_wext(type, typeExt) == 1 && typeExt[0]) {
            vyr_wstr_tolower(typeExt, lowered);
            typed += u"." + U16(lowered);
        }
    }
    // A name of PFA_NAME_SIZE units or more would leave no room for the terminator in a path
    // buffer.
    if (typed.size() >= PFA_NAME_SIZE)
        return 0;
    const wchar16 *one = typed.c_str();
    return vyr_search_names(1, &one, &out, 0);
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_list(int type, const wchar16 *name, wchar16 *out, search_info *given)
try {
    if (!out)
        return 0;
    clearOut(out);
    /* A record made here is freed by the set-up itself when the name makes
    ** no target; a given one only loses the target. */
    search_info *rec = given;
    if (!name || !(given ? vyr_search_add_target(given, name, type) : vyr_search_setup(&rec, &name, 1, type)))
        return 0;
    // A given record may hold other targets, so a positive count does not prove that this name was
    // found; lastResult asks for the target just added.
    int found = search_components(rec) > 0 && lastResult(rec, out);
    release(rec, given);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_temporary(int type, const wchar16 *name, wchar16 *out, int flag)
try {
    search_info *rec = prepare(nullptr);
    if (!rec)
        return 0;
    rec->content_hints = 1;
    // A flag of 0 turns model_search on. The value holds because vyr_search_list does not set it
    // again.
    rec->model_search = flag == 0 ? 1 : 0;
    int found = vyr_search_list(type, name, out, rec);
    search_info_free(rec);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_file_hinted(int type, const wchar16 *name, wchar16 *out)
try {
    if (!name || !out)
        return 0;
    search_info *rec = prepare(nullptr);
    if (!rec)
        return 0;
    rec->content_hints = 1;
    // Goes through vyr_search_files, so the per-name mode applies and model_search is set, unlike
    // in vyr_search_temporary.
    int found = vyr_search_file(type, name, out, rec);
    // The search treats the record as the caller's and does not free it, so it is freed here.
    search_info_free(rec);
    return found;
}
QMO_C_CATCH(qmoNullConv)

/* ---- workspace copies ---- */

int pdm_workspace_model_copy(pfa_file *file)
try {
    bool atHome = false, inWorkspace = false;
    // Both flags are meaningful only when pdm_list_home_place succeeds. A 0 therefore also covers
    // the case where no home could be determined, such as an unset workspace.
    if (!pfa_is_valid(file) || recorded_model_ref() || !pdm_list_home_place(file, &atHome, &inWorkspace))
        return 0;
    return !atHome && inWorkspace ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pdm_workspace_copy_nd_propagate(pfa_file *file)
try {
    // The fetch runs on a duplicate rather than on the caller's record. Data is propagated only
    // after a successful fetch, and the duplicate is freed either way.
    pfa_file *copy = pfa_duplicate(file);
    if (!copy)
        return PFA_E_NOT_VALID;
    int status = pfa_nd_fetch(copy, ND_MASK_WORKSPACE_COPY);
    if (status == PFA_E_NO_ERROR)
        pfa_nd_propagate_record(copy);
    pfa_free_vyr_file(&copy);
    return status;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

bool pdm_list_home_place(pfa_file *file, bool *at_home, bool *in_workspace)
{
    // Without a workspace or any one of the three host functions there is no answer; false leaves
    // both outputs untouched.
    const U16 workspace = variablePath(u"PDM_WORKSPACE");
    if (!pfa_is_valid(file) || workspace.empty() || !vyr_is_bound("get_list_name_by_type") ||
        !vyr_is_bound("get_name_list_ptr_by_name") || !vyr_is_bound("get_name_list_home"))
        return false;
    int list = ((list_by_type_fn)vyr_call("get_list_name_by_type"))(pfa_get_obj_type(file));
    if (list <= 0)
        return false;
    wchar16 base[PFA_NAME_SIZE], location[PFA_NAME_SIZE], home[PFA_NAME_SIZE] = {0};
    if (pfa_get_base_wname(file, base) != 0 || pfa_get_file_wname(file, PFA_SEL_LOCATION, location) != 0)
        return false;
    // The item is read only through its first int, which serves as the id for the home query.
    void *item = ((list_item_fn)vyr_call("get_name_list_ptr_by_name"))(list, base);
    if (!item)
        return false;
    int homeType = 0;
    if (!((list_home_fn)vyr_call("get_name_list_home"))(list, *(const int *)item, &homeType, home))
        return false;
    // Ends the text even if the host filled the whole buffer. The home comparison below is exact,
    // so a different spelling of the same directory counts as away from home. With workspace /ws
    // and home /lib, a file located in /ws/a is not at home but in the workspace.
    home[PFA_NAME_SIZE - 1] = 0;
    *at_home = U16(home) == U16(location);
    *in_workspace = pathBelow(location, workspace);
    return true;
}
