/*
** File-layer questions of the model lookup.
*/
#include "fileaccess/pfamodelfile.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfasplitpath.h"

extern "C" {

int pfa_exists(pfa_file *record, int reserved, int mode)
try {
    (void)reserved;
    return pfa_access(record, mode);
}
QMO_C_CATCH(qmoNullConv)

int pfa_instance_check(pfa_file *record, int type)
try {
    // This test comes first because the next step reads the record's type; the layer is asked to
    // fetch only once both checks have passed.
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (type != record->type)
        return PFA_E_INVALID_INPUT;
    return pfa_nd_fetch_all(record);
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_resolve_instance_file(pfa_file *record)
try {
    if (!pfaValid(record) || !(record->flags & PFA_FL_INSTANCE))
        return nullptr;
    pfa_file *holder = pfa_find_generic_of_instance(record);
    if (!holder)
        return nullptr;
    // The duplicate keeps the instance's own name, and only location and version come from the
    // holder. If either step fails the duplicate is freed; the holder is freed on both paths.
    pfa_file *inst = pfa_duplicate(record);
    if (inst && (pfa_copy_location(holder, inst) != 0 || pfa_put_version(inst, pfa_get_version(holder)) != 0))
        pfa_free_vyr_file(&inst);
    pfa_free_vyr_file(&holder);
    return inst;
}
QMO_C_CATCH(qmoNullConv)

int resolve_directory(const wchar16 *dir, wchar16 *out)
try {
    return resolve_dir_full_name(dir, out);
}
QMO_C_CATCH(qmoNullConv)

int normalize_file_name(const wchar16 *name, wchar16 *out, int literal)
try {
    if (!out)
        return 0;
    if (!name) {
        out[0] = 0;
        return 0;
    }
    char narrow[PFA_NAME_SIZE];
    wchar16 full[PFA_NAME_SIZE];
    pfa_file *record = nullptr;
    // The order matters: a record is allocated only after a non-empty name has been converted to
    // narrow text, and any failure ends the chain with ok false.
    bool ok = name[0] && vyr_wstr_to_str_buf(name, narrow, sizeof narrow) == 0 && pfa_alloc_vyr_file(&record) == 0;
    if (ok)
        ok = (literal ? pfa_put_full_name_literal(record, nullptr, narrow, PFA_DIR_ASK)
                      : pfa_put_full_name(record, narrow)) == 0 &&
             pfa_get_full_wname(record, full) == 0;
    pfa_free_vyr_file(&record);
    if (!ok) {
        // When out is the name buffer itself it already holds the wanted text, so copying is
        // skipped. Otherwise the copy is cut to leave the last element for the terminator.
        if (out != name)
            vyr_wstrncpy(out, name, PFA_NAME_SIZE - 1)[PFA_NAME_SIZE - 1] = 0;
        return 0;
    }
    // The result was built in full, so name had been read completely before out, possibly the same
    // buffer, is overwritten.
    vyr_wstrcpy(out, full);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
