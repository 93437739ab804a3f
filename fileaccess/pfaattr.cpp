#include "fileaccess/pfaattr.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaverlist.h"
#include "fileaccess/pfaversion.h"
#include "platform/platerror.h"
#include "platform/platwin32x.h"

namespace {

const char FAKE[] = "Fake Pfa used for input.\n";
enum { RUN_MODE_TAG_HINTS = 2000, MASK_NAME_EXT_VERSION = PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION };

bool isFileSystem(pfa_file *f) { return f->location == PfaStdFilesystem || f->location == PfaUNC; }

} // namespace

extern "C" {

int pfa_access(pfa_file *record, int mode)
try {
    // Returns 0 and not PFA_E_NOT_VALID, because callers read a non-zero answer as yes.
    if (!pfaValid(record))
        return 0;
    // Case folding is requested only until the record's version has been found; after that the
    // location gets 0.
    int fold = pfa_name_folds_case(record) && !(record->flags & PFA_FL_VERSION_FOUND);
    return pfaloc_call_FII(record, PFAM_PfaAccess, mode, fold);
}
QMO_C_CATCH(qmoNullConv)

int pfa_access_quiet(pfa_file *record, int mode)
try {
    // Keeps Windows from showing a critical-error box, for example for a drive without a medium.
    // The mode is process-wide, so the previous value is put back right after the test.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    int r = pfa_access(record, mode);
    SetErrorMode(previous);
    return r;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_file_time(pfa_file *record, ptime *access, ptime *modified, ptime *changed)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    return pfaloc_call_FPPP(record, PFAM_PfaGetFileTime, access, modified, changed);
}
QMO_C_CATCH(pfaConv)

int pfa_get_mode(pfa_file *record, int *mode)
try {
    if (!pfaValid(record) || !mode)
        return PFA_E_NOT_VALID;
    return pfaloc_call_FP(record, PFAM_PfaGetMode, mode);
}
QMO_C_CATCH(pfaConv)

int pfa_get_file_size(pfa_file *record, int64_t *size)
try {
    if (!pfaValid(record) || !size)
        return PFA_E_NOT_VALID;
    return pfaloc_call_FP(record, PFAM_PfaGetFileSize, size);
}
QMO_C_CATCH(pfaConv)

int pfa_get_owners(pfa_file *record, char *owner, char *group, char *owner2)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    return pfaloc_call_FPPP(record, PFAM_PfaGetOwners, owner, group, owner2);
}
QMO_C_CATCH(pfaConv)

int pfa_chmod(pfa_file *record, int mode)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    return pfaloc_call_FI(record, PFAM_PfaChmod, mode);
}
QMO_C_CATCH(pfaConv)

int pfa_chown(pfa_file *record, const char *owner, const char *group)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    return pfaloc_call_FPP(record, PFAM_PfaChown, (void *)owner, (void *)group);
}
QMO_C_CATCH(pfaConv)

int pfa_get_avail_blocks(pfa_file *record, uint32_t *blocks, uint32_t *block_size)
try {
    if (!pfaValid(record)) {
        dbg_err_crash("pfa_get_avail_blocks", FAKE);
        return PFA_E_NOT_VALID;
    }
    return pfaloc_call_FPP(record, PFAM_PfaGetAvailBlocks, blocks, block_size);
}
QMO_C_CATCH(pfaConv)

int pfa_get_avail_bytes(pfa_file *record, double *bytes)
try {
    // Set before anything can fail, so a caller can tell no answer (-1) from a full disk (0).
    if (bytes)
        *bytes = -1;
    uint32_t blocks = 0, size = 0;
    if (int r = pfa_get_avail_blocks(record, &blocks, &size))
        return r;
    // A null bytes asks only for the status. The factors below become doubles before the product:
    // 2,000,000 blocks of 4096 bytes make 8,192,000,000, more than 32 bits hold.
    if (!bytes)
        return PFA_E_NO_ERROR;
    *bytes = (double)blocks * (double)size;
    /* Cluster counts are cut to 32 bits; the file system's byte count is
    ** exact. */
    char dir[PFA_NAME_SIZE];
    ULONGLONG avail = 0;
    if (isFileSystem(record) && pfa_get_file_name(record, PFA_SEL_DEVICE | PFA_SEL_PATH, dir) == 0) {
        // An empty directory part stands for the current directory. If the system call fails, the
        // product above remains the answer.
        VyrWideArg w(dir[0] ? dir : ".");
        if (w.Text() && GetDiskFreeSpaceExW(w.Text(), &avail, nullptr, nullptr))
            *bytes = (double)avail;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_make_file_hidden(pfa_file *record)
try {
    if (!pfaValid(record)) {
        dbg_err_crash("pfa_make_file_hidden", FAKE);
        return PFA_E_NOT_VALID;
    }
    char name[PFA_NAME_SIZE];
    // Device and path are left out, so the first character belongs to the file's own name and not
    // to a directory.
    if (pfa_get_file_name(record, MASK_NAME_EXT_VERSION, name) != 0)
        return PFA_E_INVALID_INPUT;
    if (name[0] != '.')
        return PFA_E_ERROR; /* only dot names can be hidden */
    return pfaloc_call_F(record, PFAM_PfaMakeHidden);
}
QMO_C_CATCH(pfaConv)

int pfa_make_file_read_only(pfa_file *record, int writable)
try {
    if (!pfaValid(record)) {
        dbg_err_crash("pfa_make_file_read_only", FAKE);
        return PFA_E_NOT_VALID;
    }
    int mode;
    if (int r = pfa_get_mode(record, &mode))
        return r;
    // The write bits are octal 0222: clearing them turns 0644 into 0444, and setting them then
    // gives 0666, not the 0644 it started from.
    mode = writable ? mode | PFA_MODE_WRITE_BITS : mode & ~PFA_MODE_WRITE_BITS;
    return pfa_chmod(record, mode);
}
QMO_C_CATCH(pfaConv)

int pfa_get_properties_url(pfa_file *record, char *url)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    int r = pfaloc_call_FP(record, PFAM_PfaGetPropertiesURL, url);
    if (r == 0 && url && run_mode_is_active(PFA_TRACE_MODE)) {
        char full[PFA_NAME_SIZE];
        if (pfa_get_full_name(record, full) == 0)
            vyr_printf("%s for %s\n", url, full);
    }
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_loc_uses_inst_index(pfa_file *record)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    return pfaloc_call_F(record, PFAM_PfaLocUsesInstIndex);
}
QMO_C_CATCH(pfaConv)

int pfaloc_supports_viz_tag_hint(pfa_file *record)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    return pfaloc_supports_method(record, PFAM_PfaLocVizTagHint);
}
QMO_C_CATCH(pfaConv)

int pfaloc_put_viz_tag_hints(pfa_file *record, int count, const wchar16 **tags)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (count < 0 || !tags)
        return PFA_E_INVALID_INPUT;
    if (run_mode_is_active(RUN_MODE_TAG_HINTS)) {
        vyr_printf("Asking for %d tags\n", count);
        for (int i = 0; i < count; i++) {
            char narrow[PFA_NAME_SIZE * 4];
            // A null or unconvertible tag is missing from the trace only; the location still gets
            // the whole list.
            if (tags[i] && vyr_wstr_to_str_buf(tags[i], narrow, sizeof narrow) == VYR_CONV_OK)
                vyr_printf("Asking for %s\n", narrow);
        }
    }
    // The location's result is ignored, so 0 means only that the arguments were accepted.
    pfaloc_call_FIP(record, PFAM_PfaLocVizTagHint, count, (void *)tags);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_delete_file(pfa_file *record, int mode)
try {
    if (!pfaValid(record) || record->type == PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    if ((record->flags & PFA_FL_OPEN) || !pfa_host_is_local(record))
        return PFA_E_NOT_ALLOWED;
    int r;
    if (mode == 0) {
        r = pfaloc_call_F(record, PFAM_PfaDeleteFile);
    } else if (mode == 1) {
        int newest;
        if ((r = pfa_resolve_version(record, 1, &newest)) != 0)
            return r;
        // The location deletes the version the record carries. The newest is put in for the call,
        // and the caller's number goes back whether or not the deletion worked.
        int kept = record->version;
        pfa_put_version(record, newest);
        r = pfaloc_call_F(record, PFAM_PfaDeleteFile);
        pfa_put_version(record, kept);
    } else if (mode == 3) {
        int *versions = nullptr;
        int count = pfa_get_versions(record, &versions);
        if (count < 0)
            return PFA_E_NO_ACCESS;
        int kept = record->version;
        r = PFA_E_NO_ERROR;
        for (int i = 0; i < count; i++) {
            pfa_put_version(record, versions[i]);
            int d = pfaloc_call_F(record, PFAM_PfaDeleteFile);
            // Keeps the first failure but goes on: if version 2 of 1, 2 and 3 fails, 3 is still
            // tried and the error of 2 is returned. An empty list gives 0.
            if (r == 0)
                r = d;
        }
        pfa_put_version(record, kept);
        xar_free(&versions);
    } else {
        return PFA_E_INVALID_INPUT;
    }
    // The cached directory is dropped only after a success, and PfaUNC is among the locations
    // concerned.
    if (r == 0 && record->location != PfaStdFilesystem)
        pfa_dir_cache_forget_dir(record, 0);
    return r;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
