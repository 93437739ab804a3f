/*
 * Ends the use of an open record. A record with a substitute stream closes and frees the donor
 * kept in its stream handle, a directory goes to its location or gives a borrowed listing back to
 * the cache, and other records go to their location's close. The open flags are then cleared and
 * the stream released, even when that close reported an error. A directory whose listing is lent
 * out is refused and stays open.
 */
#include "fileaccess/pfaclose.h"

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaopen.h"

namespace {

/* A borrower gives its listing back to the cache's record. */
void giveBack(pfa_file *record)
{
    record->flags &= ~PFA_FL_DIR_BORROWED;
    // The handle is the donor's, so the borrower lets go of it before pfa_close releases its
    // stream.
    record->stream->handle = nullptr;
    char path[PFA_NAME_SIZE];
    int type;
    pfa_file *donor = nullptr;
    // The lock covers both the search and the flag change.
    thrMutexGuard lock(pfaDirCacheLock());
    if (pfa_get_location_string(record, path, &type) == 0)
        pfa_dir_from_cache(path, &donor, nullptr, 1, nullptr, 0);
    if (donor)
        donor->flags &= ~PFA_FL_DIR_LENT;
    else
        dbg_err_crash("pfa_close", "can't find donor of borrowed stream for %s", record->name);
}

} // namespace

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
        if ((record->flags & PFA_FL_DIR_BORROWED) && record->stream)
            giveBack(record);
        else
            pfaloc_call_FL(record, PFAM_PfaDirClose);
        result = PFA_E_NO_ERROR;
    } else {
        result = pfaloc_call_FL(record, PFAM_PfaCloseFile);
    }
    record->flags &= ~(PFA_FL_OPEN | PFA_FL_DIR_BORROWED);
    pfa_update_remote_count(record, 0);
    pfaStreamRelease(record);
    return result;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
