#include "fileaccess/pfauimgr.h"

#include "coretools/vyrdebug.h"
#include "fileaccess/pfainternal.h"

namespace {

struct UiManager {
    pfa_ui_folders_fn folders;
    pfa_ui_top_parent_fn topParent;
    pfa_ui_info_fn info;
    pfa_ui_parent_fn parent;
    bool registered;
};

constinit UiManager manager = {};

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

} // extern "C"
