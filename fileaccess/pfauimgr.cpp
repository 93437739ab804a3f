#include "fileaccess/pfauimgr.h"

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"

#include <cstring>

namespace {

struct UiManager {
    pfa_ui_folders_fn folders;
    pfa_ui_top_parent_fn topParent;
    pfa_ui_info_fn info;
    pfa_ui_parent_fn parent;
    bool registered;
};

constinit UiManager manager = {};
int infoAlways = 0;
enum { ICON_MAX = 31, TEXT = 260 };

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
    manager = {folders, top_parent, info, parent, any};
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_get_ui_info(pfa_file *record, pfa_file *other, char *location, wchar16 *label, char *icon, wchar16 *full_name)
try {
    char scratchLocation[TEXT], scratchIcon[TEXT];
    wchar16 scratchLabel[TEXT], scratchFull[TEXT];
    location = location ? location : scratchLocation;
    icon = icon ? icon : scratchIcon;
    label = label ? label : scratchLabel;
    full_name = full_name ? full_name : scratchFull;
    location[0] = icon[0] = '\0';
    label[0] = full_name[0] = 0;
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    int r = pfaloc_call_FFPPPP(record, PFAM_PfaGetUIInfo, other, location, label, icon, full_name);
    if (manager.info && (other == record || infoAlways))
        r = manager.info(record, other, location, label, icon, full_name);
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
    if (!*list && !(*list = (pfa_file **)xar_alloc(0, sizeof(pfa_file *), 4)))
        return PFA_E_OUT_OF_MEMORY;
    xar_resize(list, 0);
    for (int type = PFA_LOC_TYPES - 1; type >= 1; --type)
        if (pfa_loc_is_registered(type))
            pfaloc_call_PP(type, PFAM_PfaTopLevelFolders, list, argument);
    if (manager.folders)
        manager.folders(list, argument);
    if (xar_count(list) == 0) {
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
    if (manager.topParent)
        manager.topParent(record, nullptr, out);
    return r;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
