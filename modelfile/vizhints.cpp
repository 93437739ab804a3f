/*
 * Collects a model file's name, open mode, kind and, when writing, product and release, then hands
 * them to the file layer in a single call whose status is returned.
 */
#include "modelfile/vizhints.h"

#include <cstring>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrelease.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfaname.h"
#include "modeldata/dbmsop.h"

namespace {

constexpr char kProductName[] = "VYRE";
enum { kHintProduct = 1, kHintRelease = 2 };

} // namespace

extern "C" int viz_set_pfa_context(VIZ_FILE *f, pfa_file *pfa, int reading)
{
    if (!viz_is_valid(f))
        return VIZ_INVALID;
    const DbmsOp_Info *op = f->dbmsop;
    // Stays 0 for writing; only a retrieve has a mode and a lock to report.
    int open_flags = 0;
    if (reading) {
        open_flags = dbmsop_retr_get_retrmode(op);
        if (dbmsop_retr_get_locked_flag(op))
            open_flags += VIZ_HINT_LOCKED;
    }
    int hint_flags = 0;
    const wchar16 *model = nullptr;
    if (!dbmsop_info_get_content_hints(op, &hint_flags, &model))
        hint_flags = 1;
    // Declared outside the block because model may point into it until the final call.
    wchar16 own_name[PFA_NAME_SIZE];
    if (!model || !model[0]) {
        char narrow[PFA_NAME_SIZE] = "";
        own_name[0] = 0;
        if (pfa_get_file_name(pfa, PFA_SEL_NAME | PFA_SEL_EXT, narrow) == 0 && narrow[0])
            vyr_str_to_wstr(own_name, narrow);
        model = own_name;
    }
    // The amounts are added, not ORed: a default of 1 becomes 11 for a graphics handle, and 19 if
    // the next test also holds.
    if ((f->flags & VIZ_FL_EXTERNAL_FILE) || f->is_graphics)
        hint_flags += VIZ_HINT_GRAPHICS;
    if (f->flags & VIZ_FL_TAG_EXTERNAL) {
        dbg_info("viz_set_pfa_context", "How did I get here?");
        hint_flags += VIZ_HINT_APART;
    }
    pfa_content_prop props[2];
    int count = 0;
    if (!reading) {
        props[0] = {kHintProduct, const_cast<char *>(kProductName)};
        const char *release = vyr_release_name(VYR_RELEASE_ROWS - 1);
        props[1] = {kHintRelease, const_cast<char *>(release ? release : "")};
        count = 2;
    }
    // model is non-null by now, but still empty if the file name lookup failed; that case is
    // passed as null.
    return pfa_set_content_hints(pfa, model[0] ? model : nullptr, hint_flags, open_flags, nullptr, count,
                                 count ? props : nullptr);
}
