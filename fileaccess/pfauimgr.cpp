/*
 * Serves a folder browser's questions about file records. Most calls check the record and
 * pointers, then pass a method id and the arguments to one location through a pfaloc_call
 * function, or to the registered locations in turn from the highest type down. Where an
 * application hook takes part it runs after the locations, so it can add to or change what they
 * produced. The hooks and the always switch are process-wide state, and a hook has to be
 * registered before a query for it to have any effect on that query. Lists handed out belong to
 * the caller, while names collected in scratch lists are turned into records and freed here.
 */
#include "fileaccess/pfauimgr.h"

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Each hook may be null by itself and is tested before its call. The registered flag is derived:
// it is true when at least one hook was given.
struct UiManager {
    pfa_ui_folders_fn folders;
    pfa_ui_top_parent_fn topParent;
    pfa_ui_info_fn info;
    pfa_ui_parent_fn parent;
    bool registered;
};

// Constant initialisation means the table is ready before any dynamic initialiser runs, so a
// registration made from one is not wiped out later.
constinit UiManager manager = {};
int infoAlways = 0;
// ICON_MAX leaves out the terminator, so 31 characters fill a 32-byte buffer; TEXT counts the
// terminator.
enum { ICON_MAX = 31, TEXT = 260, RUN_MODE_SAMPLE_CONTENTS = 58467, TYPE_IGES = 134, TYPE_STEP = 539 };

/* *list emptied, or made when null (pointer elements); false when it cannot
** be made. */
bool startEmpty(void *list)
{
    if (!*(void **)list) {
        *(void **)list = xar_alloc(0, sizeof(void *), 4);
        return *(void **)list != nullptr;
    }
    // Elements still in a list the caller passed are dropped without being freed, so the caller
    // must have dealt with them before.
    xar_resize(list, 0);
    return true;
}

/* Frees the getmem texts of an xar and empties it. */
template <class T> void dropTexts(T ***texts)
{
    for (int i = 0, n = xar_count(texts); i < n; ++i)
        rlsmem((*texts)[i]);
    xar_resize(texts, 0);
}

/* Turns the names a location left in *scratch into records at the end of
** *records (null where a name makes none) and empties the scratch. */
void recordsFromNames(char ***scratch, pfa_file ***records)
{
    for (int i = 0, n = xar_count(scratch); i < n; ++i) {
        pfa_file *record = (*scratch)[i] ? pfa_from_name((*scratch)[i]) : nullptr;
        // Once appended, the record belongs to the list. If the append fails nobody owns it, so it
        // is freed at once.
        if (!xar_append(records, 1, &record))
            pfa_free_vyr_file(&record);
    }
    // The names are ours to free after conversion, and the next location must start with an empty
    // scratch or its names would mix with these.
    dropTexts(scratch);
}

/* A new xar of getmem copies of the texts; null when memory is out. */
wchar16 **wideList(std::initializer_list<const char16_t *> texts)
{
    auto **list = (wchar16 **)xar_alloc(0, sizeof(wchar16 *), 4);
    for (const char16_t *text : texts) {
        // Room for the terminator is included: "STEP file" has 9 characters and takes 10 units.
        size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(wchar16);
        auto *copy = list ? (wchar16 *)getmem_null(bytes) : nullptr;
        if (!copy || !xar_append(&list, 1, &copy)) {
            // A copy that failed to enter the list would be missed by dropTexts, so it is released
            // separately.
            rlsmem(copy);
            dropTexts(&list);
            xar_free(&list);
            return nullptr;
        }
        memcpy(copy, text, bytes);
    }
    return list;
}

} // namespace

int pfaUiParent(pfa_file *record, pfa_file *target)
{
    return manager.parent ? manager.parent(record, target) : PFA_E_NOT_FOUND;
}

extern "C" {

void pfa_register_ui_mgr(pfa_ui_folders_fn folders, pfa_ui_top_parent_fn top_parent, pfa_ui_info_fn info,
                         pfa_ui_parent_fn parent)
try {
    bool any = folders || top_parent || info || parent;
    if (manager.registered && any) {
        dbg_err_crash("pfa_register_ui_mgr", "tried to register multiple ui mgrs");
        return;
    }
    // The whole set is replaced, so a hook not passed becomes null. Four nulls also store a false
    // flag, which lets the next registration through.
    manager = {folders, top_parent, info, parent, any};
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_get_ui_info(pfa_file *record, pfa_file *other, char *location, wchar16 *label, char *icon, wchar16 *full_name)
try {
    char scratchLocation[TEXT], scratchIcon[TEXT];
    wchar16 scratchLabel[TEXT], scratchFull[TEXT];
    // Substituting scratch buffers lets the location and the hook write every output without
    // testing for null.
    location = location ? location : scratchLocation;
    icon = icon ? icon : scratchIcon;
    label = label ? label : scratchLabel;
    full_name = full_name ? full_name : scratchFull;
    // The outputs are emptied before the record is checked, so a caller sees empty texts and not
    // leftovers even for an invalid record.
    location[0] = icon[0] = '\0';
    label[0] = full_name[0] = 0;
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    int r = pfaloc_call_FFPPPP(record, PFAM_PfaGetUIInfo, other, location, label, icon, full_name);
    // This compares pointers: two separate records for the same object do not count as equal. The
    // hook's return value is ignored and r stays the location's answer.
    if (manager.info && (other == record || infoAlways))
        manager.info(record, other, location, label, icon, full_name);
    // Checked after the hook, so a name from either source is covered. Emptying it leaves the
    // result at 0.
    if (r == 0 && strlen(icon) > ICON_MAX) {
        icon[0] = '\0';
        dbg_err_crash("pfa_get_ui_info", "icon name too long");
    }
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_set_ui_info_always(int on)
try {
    int previous = infoAlways;
    infoAlways = on;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int pfa_top_level_folders(pfa_file ***list, void *argument)
try {
    if (!list)
        return PFA_E_INVALID_INPUT;
    if (!startEmpty(list))
        return PFA_E_OUT_OF_MEMORY;
    // Type 0 is not asked. The answers are ignored; success is judged below by whether the list
    // holds anything.
    for (int type = PFA_LOC_TYPES - 1; type >= 1; --type)
        if (pfa_loc_is_registered(type))
            pfaloc_call_PP(type, PFAM_PfaTopLevelFolders, list, argument);
    if (manager.folders)
        manager.folders(list, argument);
    if (xar_count(list) == 0) {
        // The list is freed even when the caller supplied it, so it must not be used after a
        // not-found answer.
        xar_free(list);
        return PFA_E_NOT_FOUND;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_free_record_list(pfa_file ***list)
try {
    if (!list || !*list)
        return 0;
    for (int i = 0, n = xar_count(list); i < n; ++i)
        if ((*list)[i])
            pfa_dispose(&(*list)[i]);
    xar_free(list);
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_top_parent_name(pfa_file *record, char *out)
try {
    if (!pfaValid(record) || !out)
        return PFA_E_NOT_VALID;
    out[0] = '\0';
    int r = pfaloc_call_FP(record, PFAM_PfaTopParentName, out);
    // The hook runs even when the location failed, and through r it can turn that failure into a
    // success or the reverse.
    if (manager.topParent)
        manager.topParent(record, out, &r);
    return r;
}
QMO_C_CATCH(pfaConv)

/* ---- browser queries ---- */

int pfa_dir_has_detail_configs(pfa_file *record, void *a, void *b)
try {
    return pfaValid(record) && pfaloc_call_FPP(record, PFAM_PfaDirHasDetailConfigs, a, b) == 1 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_get_detail_configs(pfa_file *record, void ***first, void ***second, void *a, void *b)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (!first || !second)
        return PFA_E_INVALID_INPUT;
    *first = (void **)xar_alloc(0, sizeof(void *), 4);
    *second = (void **)xar_alloc(0, sizeof(void *), 4);
    if (!*first || !*second) {
        xar_free(first);
        xar_free(second);
        return PFA_E_OUT_OF_MEMORY;
    }
    // The two lists stay with the caller whatever the location answers, so they need freeing after
    // a failure as well.
    return pfaloc_call_FPPPP(record, PFAM_PfaDirGetDetailConfigs, first, second, a, b);
}
QMO_C_CATCH(pfaConv)

int pfa_dir_set_detail_config(pfa_file *record, void *a, void *b)
try {
    return pfaValid(record) ? pfaloc_call_FPP(record, PFAM_PfaDirSetDetailConfig, a, b) : PFA_E_NOT_VALID;
}
QMO_C_CATCH(pfaConv)

int pfa_dir_free_detail_config_data(void *data[PFA_LOC_TYPES])
try {
    if (!data)
        return PFA_E_INVALID_INPUT;
    // Unlike the listing loops this one includes type 0, because the index itself is the location
    // type. The entries are not reset, so passing the same array twice hands the same pointers on
    // twice.
    for (int type = 0; type < PFA_LOC_TYPES; ++type)
        if (data[type])
            pfaloc_call_P(type, PFAM_PfaDirFreeDetailConfigData, data[type]);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_dir_allowed_disp_modes(pfa_file *record, void *a, void *b)
try {
    return pfaValid(record) ? pfaloc_call_FPP(record, PFAM_PfaDirAllowedDispModes, a, b) : 1;
}
QMO_C_CATCH(pfaConv)

int pfa_dir_num_detail_columns(pfa_file *record, void *a)
try {
    return pfaValid(record) ? pfaloc_call_FP(record, PFAM_PfaDirNumDetailColumns, a) : -1;
}
QMO_C_CATCH(pfaCallConv)

int pfa_dir_get_column_info(pfa_file *record, void *a, int b, void *c, void *d, void *e, void *f)
try {
    return pfaValid(record) ? pfaloc_call_FPIPPPP(record, PFAM_PfaDirGetColumnInfo, a, b, c, d, e, f) : PFA_E_NOT_VALID;
}
QMO_C_CATCH(pfaConv)

int pfa_dir_get_entry_info(pfa_file *record, pfa_file *entry, void *a, int b, int c, int d, void *e, int64_t *f)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    int64_t scratch = 0;
    return pfaloc_call_FLFIIIPPP(record, PFAM_PfaDirGetEntryInfo, entry, b, c, d, a, e, f ? f : &scratch);
}
QMO_C_CATCH(pfaConv)

int pfa_dir_rls_entry_info(pfa_file *record, void *info)
try {
    return pfaValid(record) ? pfaloc_call_FP(record, PFAM_PfaDirRlsEntryInfo, info) : PFA_E_NOT_VALID;
}
QMO_C_CATCH(pfaConv)

int pfa_get_browser_config_vals(void *a, void *b, void *c)
try {
    for (int type = PFA_LOC_TYPES - 1; type >= 1; --type)
        if (pfa_loc_is_registered(type))
            pfaloc_call_PPP(type, PFAM_PfaGetBrowserConfigVals, a, b, c);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_get_browser_shortcuts(void *argument, pfa_file ***records, char ***names, char ***paths, const int *types)
try {
    if (!records || !names || !paths)
        return PFA_E_INVALID_INPUT;
    char **scratch = nullptr;
    // The scratch is made last, so a failure here leaves no scratch to free. Lists already made
    // remain with the caller.
    if (!startEmpty(records) || !startEmpty(names) || !startEmpty(paths) || !startEmpty(&scratch))
        return PFA_E_OUT_OF_MEMORY;
    enum { LISTED = PFA_LOC_TYPES - 1 };
    for (int i = 0; i < LISTED; ++i) {
        // Without types, i from 0 to 13 gives types 14 down to 1. A given array must hold all 14
        // entries, and its types are called without the registration test.
        int type = types ? types[i] : LISTED - i;
        if (!types && !pfa_loc_is_registered(type))
            continue;
        pfaloc_call_PPPPP(type, PFAM_PfaGetBrowserShortcuts, argument, records, names, paths, &scratch);
        // Converting after each location keeps its named records directly behind those it added
        // itself, ahead of the next location's.
        recordsFromNames(&scratch, records);
    }
    xar_free(&scratch);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_dir_get_categories_for_type(pfa_file *record, int a, int type, int b, wchar16 ***categories, int *index)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (!categories || !index)
        return PFA_E_INVALID_INPUT;
    // In this run mode the two types get fixed lists and the location is not asked. Index 1
    // selects "IGES Output"; index 0 selects the single STEP entry.
    if (run_mode_is_active(RUN_MODE_SAMPLE_CONTENTS) && (type == TYPE_IGES || type == TYPE_STEP)) {
        *categories = type == TYPE_IGES ? wideList({u"IGES Input", u"IGES Output"}) : wideList({u"STEP file"});
        *index = type == TYPE_IGES ? 1 : 0;
        return *categories ? PFA_E_NO_ERROR : PFA_E_OUT_OF_MEMORY;
    }
    return pfaloc_call_FIIIPP(record, PFAM_PfaDirGetCategoriesForType, a, type, b, categories, index);
}
QMO_C_CATCH(pfaConv)

} // extern "C"
