#include "fileaccess/pfaclose.h"

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"

extern "C" {

int pfa_close(pfa_file *record)
try {
    if (!pfa_is_valid(record))
        return PFA_E_NOT_VALID;
    if (!(record->flags & PFA_FL_OPEN))
        return PFA_E_INACTIVE;
    int result;
    if (record->flags & PFA_FL_SUBSTITUTE) {
        record->flags &= ~PFA_FL_SUBSTITUTE;
        pfa_file *donor = record->stream ? (pfa_file *)record->stream->handle : nullptr;
        result = pfa_close(donor);
        pfa_free_vyr_file(&donor);
    } else if (record->type == PFA_TYPE_DIR) {
        if (record->flags & PFA_FL_DIR_LENT) {
            dbg_err_crash("pfa_close", "can't close %s with borrowed stream", record->name);
            return PFA_E_NO_ACCESS;
        }
        if (record->flags & PFA_FL_DIR_BORROWED) {
            record->flags &= ~PFA_FL_DIR_BORROWED;
            if (record->stream)
                record->stream->handle = nullptr;
        } else {
            pfaloc_call_FL(record, PFAM_PfaDirClose);
        }
        result = PFA_E_NO_ERROR;
    } else {
        result = pfaloc_call_FL(record, PFAM_PfaCloseFile);
    }
    record->flags &= ~(PFA_FL_OPEN | PFA_FL_REMOTE_COUNTED);
    rlsmem(record->stream);
    record->stream = nullptr;
    return result;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
