/*
 * Answers what a file record may be used for and what its status is, and changes its mode or
 * owners. The two register functions at the end of the methods enter them in the method table,
 * once for the file system and once for UNC; the methods turn the record into a system name and
 * then ask the platform. Access questions meet in Win32_pfa_access_work, which picks between a
 * rights check, opening the directory and writing a probe file. State kept between calls is the
 * choice of how the check runs, one scratch record per thread and the probe answers in the
 * directory cache.
 */
#include "fileaccess/pfafsaccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_files.h"
#include "basictk/sandbox/qmosandbox.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrhostos.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafsname.h"
#include "fileaccess/pfafsreg.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfantcache.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfasyscall.h"
#include "platform/platvol.h"
#include "platform/platwin32x.h"

namespace {

enum { SEL_NO_HOST = PFA_SEL_DEVICE | PFA_SEL_PATH | PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION };

/* How the access check runs, chosen by its first call. */
int checkChoice = -1;

// The switch separates the two locations: 1 leaves the host out of the name, 0 keeps the full name
// that UNC needs. The FS template argument of the methods below is passed here.
int systemName(pfa_file *f, int filesystem, char *out)
{
    return filesystem ? pfa_get_file_name(f, SEL_NO_HOST, out) : pfa_get_full_name(f, out);
}

/* The name without a closing separator, except a root or one after a colon. */
void dropDelimiter(char *name)
{
    size_t n = strlen(name);
    // "/tmp/" becomes "/tmp", while "/" and "C:\" stay as they are, since without the separator
    // they would name something else or nothing. One separator at most is removed.
    if (n > 1 && (name[n - 1] == '/' || name[n - 1] == '\\') && name[n - 2] != ':')
        name[n - 1] = '\0';
}

bool isDrives(pfa_file *f)
{
    char name[PFA_NAME_SIZE];
    return pfa_get_file_name(f, SEL_NO_HOST, name) == 0 && strcmp(name, "pfafs:drives") == 0;
}

/* The platform's execute test, with the effective ids. */
bool executable(const char *name) { return faccessat(AT_FDCWD, name, X_OK, AT_EACCESS) == 0; }

/* The directory the write and read tests ask about: the record's own,
** else the current directory. */
void testDirectory(pfa_file *f, int filesystem, char *out)
{
    // Emptied first, so that a look-up that fails or finds no directory leads to the current
    // directory. If that fails too, the text stays empty and driveType takes "." for it.
    out[0] = '\0';
    pfa_get_file_name(f, filesystem ? PFA_SEL_DEVICE | PFA_SEL_PATH : PFA_SEL_LOCATION, out);
    if (!out[0]) {
        int type;
        if (pfa_get_location_string(pfa_cur_dir_record(), out, &type) != 0)
            out[0] = '\0';
    }
}

UINT driveType(const char *directory)
{
    VyrWideArg w(directory[0] ? directory : ".");
    // A name that can't be converted counts as unknown, which the access check treats like any
    // drive that is not fixed.
    return w.Text() ? win32GetDriveTypeW(w.Text()) : DRIVE_UNKNOWN;
}

/* Whether a directory counts as read-only for modes: the platform never
** marks directories, so their write bits decide. */
bool dirReadOnly(const char *name)
{
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

/* ---- the per-thread scratch record of the probe ---- */

thrLocalObject *scratchCell = nullptr;

// Runs when a thread ends, either from the thread library's exit list or from ForeignScratch. The
// cell is cleared only while it still holds this record; after the free, the pointer is compared
// by value and not followed.
void releaseScratch(void *data)
{
    pfa_file *r = (pfa_file *)data;
    pfa_free_vyr_file(&r);
    thrLocalObject *cell = __atomic_load_n(&scratchCell, __ATOMIC_ACQUIRE);
    if (cell && cell->Get() == data)
        cell->Set(nullptr);
}

/* Threads the thread library did not start have no on-exit list. */
struct ForeignScratch {
    pfa_file *record = nullptr;
    // As a thread_local object it is destroyed when its thread ends, which stands in for the exit
    // list. The record stays null on threads that have such a list.
    ~ForeignScratch()
    {
        if (record)
            releaseScratch(record);
    }
};
thread_local ForeignScratch foreignScratch;

// Gives the calling thread its own record, made on first use and handed out again on later calls.
// It belongs to the thread, so callers must not free it. Null means that the cell or the record
// could not be made.
pfa_file *scratchRecord()
{
    thrLocalObject *cell = lazy_local_object(&scratchCell);
    if (!cell)
        return nullptr;
    if (pfa_file *r = (pfa_file *)cell->Get())
        return r;
    pfa_file *r = nullptr;
    if (pfa_alloc_vyr_file(&r) != 0)
        return nullptr;
    // Without a place in the cell the record could not be found again and would leak, so it is
    // freed at once.
    if (!cell->Set(r)) {
        pfa_free_vyr_file(&r);
        return nullptr;
    }
    // A refused registration means nothing would free the record at thread end, so the
    // thread_local object takes that duty.
    if (!thrThread_AddOnExit(releaseScratch, r))
        foreignScratch.record = r;
    return r;
}

/* ---- owners ---- */

/* The account name a getpw*_r or getgr*_r look-up finds, when it fits. */
template <class Entry, class Lookup> bool accountName(Lookup lookup, char *Entry::*field, char *out)
{
    // The entry's strings point into buffer, which ends with this call, so the name is copied to
    // out before returning.
    Entry entry, *found = nullptr;
    std::vector<char> buffer(4096);
    int e = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (e != 0 || !found || strlen(found->*field) >= PFA_OWNER_SIZE) {
        // Callers log errno, but the look-up returns its error as a value. A look-up error is
        // passed on, a name of PFA_OWNER_SIZE characters or more gives ERANGE, and no entry gives
        // ENOENT.
        errno = e ? e : found ? ERANGE : ENOENT;
        return false;
    }
    strcpy(out, found->*field);
    return true;
}

bool userName(uid_t uid, char *out)
{
    auto byId = [uid](passwd *e, char *b, size_t n, passwd **f) { return getpwuid_r(uid, e, b, n, f); };
    return accountName<passwd>(byId, &passwd::pw_name, out);
}

bool groupName(gid_t gid, char *out)
{
    auto byId = [gid](group *e, char *b, size_t n, group **f) { return getgrgid_r(gid, e, b, n, f); };
    return accountName<group>(byId, &group::gr_name, out);
}

// Each output may be null; owner and owner2 receive the same user name. The group is written
// first, so it may already be filled in when the owner look-up fails and 1 is returned.
int getOwners(const char *path, char *owner, char *group, char *owner2)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        dbg_info("pfa_get_owners", "GetFileSecurity failed: %d", errno);
        return 1;
    }
    if (group && !groupName(st.st_gid, group)) {
        dbg_info("pfa_get_owners", "LookupAccountSid for group failed: %d", errno);
        return 1;
    }
    // A caller that wants just the group is spared the user look-up and its possible failure.
    if (!owner && !owner2)
        return 0;
    char name[PFA_OWNER_SIZE];
    if (!userName(st.st_uid, name)) {
        dbg_info("pfa_get_owners", "LookupAccountSid for owner failed: %d", errno);
        return 1;
    }
    if (owner)
        strcpy(owner, name);
    if (owner2)
        strcpy(owner2, name);
    return 0;
}

int changeOwners(const char *path, const char *owner, const char *group)
{
    // Both names are required; there is no way here to change one and leave the other.
    if (!owner || !group) {
        dbg_info("pfa_chown", "LookupAccountName failed: %d", EINVAL);
        return 1;
    }
    std::vector<char> buffer(4096);
    struct passwd pw, *user = nullptr;
    int e = getpwnam_r(owner, &pw, buffer.data(), buffer.size(), &user);
    if (e != 0 || !user) {
        dbg_info("pfa_chown", "LookupAccountName failed: %d", e ? e : ENOENT);
        return 1;
    }
    // Only the number is kept, because the group look-up reuses the buffer that the strings of pw
    // point into.
    uid_t uid = user->pw_uid;
    struct group gr, *grp = nullptr;
    e = getgrnam_r(group, &gr, buffer.data(), buffer.size(), &grp);
    if (e != 0 || !grp) {
        dbg_info("pfa_chown", "LookupAccountName failed: %d", e ? e : ENOENT);
        return 1;
    }
    // Reached after both names are resolved, so an unknown user or group leaves the file
    // untouched.
    if (chown(path, uid, grp->gr_gid) != 0) {
        dbg_info("pfa_chown", "SetFileSecurity failed: %d", errno);
        return 1;
    }
    return 0;
}

/* ---- methods ---- */

int fsAccess(pfa_file *f, int mode, int) { return Win32_pfa_access_work(f, mode, 1); }

// A record with a share goes through the usual path check. One without a share has no file to
// test: existence and reading depend on whether its location can be enumerated, and other modes
// are refused.
int uncAccess(pfa_file *f, int mode, int)
{
    char share[PFA_NAME_SIZE];
    if (pfa_get_file_name(f, PFA_SEL_DEVICE, share) == 0 && share[0])
        return Win32_pfa_access_work(f, mode, 0);
    if (mode != 0 && mode != 4)
        return 0;
    char location[PFA_NAME_SIZE];
    int type;
    return pfa_get_location_string(f, location, &type) == 0 ? pfafs_network_can_enumerate(location) : 0;
}

template <int FS> int getFileTime(pfa_file *f, void *a, void *m, void *c)
{
    char name[PFA_NAME_SIZE];
    if (systemName(f, FS, name) != 0)
        return PFA_E_NOT_VALID;
    // The status is asked for without the closing separator, so a directory record and its plain
    // name give the same question.
    dropDelimiter(name);
    qmo_stat64_t st;
    if (qmo_stat64(name, &st) != 0)
        return PFA_E_ERROR;
    if (a)
        ptime_from_time((ptime *)a, st.st_atime64);
    if (m)
        ptime_from_time((ptime *)m, st.st_mtime64);
    if (c)
        ptime_from_time((ptime *)c, st.st_ctime64);
    return PFA_E_NO_ERROR;
}

// Builds a Unix mode from platform attributes, equal for user, group and others. A writable plain
// file gives 0100666, with execute permission 0100777; a directory gives 040666, or 040444 when
// read-only.
template <int FS> int getMode(pfa_file *f, void *out)
{
    char name[PFA_NAME_SIZE];
    if (systemName(f, FS, name) != 0)
        return PFA_E_NOT_VALID;
    dropDelimiter(name);
    DWORD attributes = pfafs_get_attributes(name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PFA_E_NO_ACCESS;
    bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    int mode = dir ? 040444 : 0444;
    bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) || (dir && dirReadOnly(name));
    if (!readOnly)
        mode |= 0222;
    // Execute bits are set for files alone; a directory's mode leaves them out even if it can be
    // searched.
    if (!dir && executable(name))
        mode |= 0111;
    // The regular-file bit is withheld from names that carry the system attribute.
    if (!dir && !(attributes & FILE_ATTRIBUTE_SYSTEM))
        mode |= 0100000;
    *(int *)out = mode;
    return PFA_E_NO_ERROR;
}

template <int FS> int getFileSize(pfa_file *f, void *out)
{
    char name[PFA_NAME_SIZE];
    if (systemName(f, FS, name) != 0)
        return PFA_E_NOT_VALID;
    dropDelimiter(name);
    qmo_stat64_t st;
    if (qmo_stat64(name, &st) != 0)
        return PFA_E_NO_ACCESS;
    *(int64_t *)out = st.st_size;
    return PFA_E_NO_ERROR;
}

template <int FS> int getOwnersMethod(pfa_file *f, void *owner, void *group, void *owner2)
{
    char name[PFA_NAME_SIZE];
    if (systemName(f, FS, name) != 0)
        return PFA_E_NOT_VALID;
    return getOwners(name, (char *)owner, (char *)group, (char *)owner2);
}

template <int FS> int chmodMethod(pfa_file *f, int mode)
{
    char name[PFA_NAME_SIZE];
    if (systemName(f, FS, name) != 0)
        return PFA_E_NOT_VALID;
    // Only the write bits of mode count, and one of them is enough: 0644 makes the file normal,
    // 0555 makes it read-only. Read and execute bits are ignored.
    DWORD bits = (mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    return pfafs_set_attributes(name, bits) ? 0 : 1;
}

template <int FS> int chownMethod(pfa_file *f, void *owner, void *group)
{
    char name[PFA_NAME_SIZE];
    if (systemName(f, FS, name) != 0)
        return PFA_E_NOT_VALID;
    return changeOwners(name, (const char *)owner, (const char *)group);
}

// Reports free space as a count of clusters and the bytes in one cluster; the free bytes are their
// product. With 8 sectors of 512 bytes the cluster size is 4096. Either output may be null.
int fsGetAvailBlocks(pfa_file *f, void *clusters, void *clusterSize)
{
    if (!pfa_host_is_local(f))
        return PFA_E_NOT_ALLOWED;
    char dir[PFA_NAME_SIZE];
    testDirectory(f, 1, dir);
    VyrWideArg w(dir[0] ? dir : ".");
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    if (!w.Text() || !GetDiskFreeSpaceW(w.Text(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return PFA_E_ERROR;
    if (clusters)
        *(uint32_t *)clusters = freeClusters;
    if (clusterSize)
        *(uint32_t *)clusterSize = bytesPerSector * sectorsPerCluster;
    return PFA_E_NO_ERROR;
}

int fsMakeHidden(pfa_file *f)
{
    if (!pfa_host_is_local(f))
        return PFA_E_NOT_ALLOWED;
    char name[PFA_NAME_SIZE];
    if (systemName(f, 1, name) != 0)
        return PFA_E_INVALID_INPUT;
    DWORD attributes = pfafs_get_attributes(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        dbg_info("pfa_make_file_hidden", "Could not find attributes, %d", (int)GetLastError());
        return 1;
    }
    /* Hidden is the name here: a dot name is hidden already, and no other
    ** name can become hidden. */
    return (attributes & FILE_ATTRIBUTE_HIDDEN) ? 0 : 1;
}

} // namespace

// The call code describes a method's parameters after the record: FII fits fsAccess with its two
// ints, FPPP fits getFileTime with three pointers. Code and signature must be changed together.
void pfafs_register_access(void)
{
    const int T = PfaStdFilesystem;
    pfa_fs_register_method(T, PFAM_PfaAccess, PLM_CALL_FII, fsAccess);
    pfa_fs_register_method(T, PFAM_PfaGetFileTime, PLM_CALL_FPPP, getFileTime<1>);
    pfa_fs_register_method(T, PFAM_PfaGetMode, PLM_CALL_FP, getMode<1>);
    pfa_fs_register_method(T, PFAM_PfaGetFileSize, PLM_CALL_FP, getFileSize<1>);
    pfa_fs_register_method(T, PFAM_PfaGetOwners, PLM_CALL_FPPP, getOwnersMethod<1>);
    pfa_fs_register_method(T, PFAM_PfaChmod, PLM_CALL_FI, chmodMethod<1>);
    pfa_fs_register_method(T, PFAM_PfaChown, PLM_CALL_FPP, chownMethod<1>);
    pfa_fs_register_method(T, PFAM_PfaGetAvailBlocks, PLM_CALL_FPP, fsGetAvailBlocks);
    pfa_fs_register_method(T, PFAM_PfaMakeHidden, PLM_CALL_F, fsMakeHidden);
}

// Same methods with the switch at 0, except for access, which needs its own handling of names
// without a share. Free space and hiding are not registered for UNC here.
void pfaunc_register_access(void)
{
    const int T = PfaUNC;
    pfa_fs_register_method(T, PFAM_PfaAccess, PLM_CALL_FII, uncAccess);
    pfa_fs_register_method(T, PFAM_PfaGetFileTime, PLM_CALL_FPPP, getFileTime<0>);
    pfa_fs_register_method(T, PFAM_PfaGetMode, PLM_CALL_FP, getMode<0>);
    pfa_fs_register_method(T, PFAM_PfaGetFileSize, PLM_CALL_FP, getFileSize<0>);
    pfa_fs_register_method(T, PFAM_PfaGetOwners, PLM_CALL_FPPP, getOwnersMethod<0>);
    pfa_fs_register_method(T, PFAM_PfaChmod, PLM_CALL_FI, chmodMethod<0>);
    pfa_fs_register_method(T, PFAM_PfaChown, PLM_CALL_FPP, chownMethod<0>);
}

namespace {

/* The check itself: the process's effective rights on the path. */
int checkAccess(const char *path, int desired)
{
    int how = 0;
    if (desired & 0x2)
        how |= W_OK;
    if (desired & 0x1)
        how |= R_OK;
    return faccessat(AT_FDCWD, path, how ? how : F_OK, AT_EACCESS) == 0 ? 1 : 0;
}

} // namespace

extern "C" {

// Mode 0 asks for existence, 1 for execution, 2 for writing and 4 for reading. The drives list has
// no file behind it, so it is answered first: it exists and can be read, nothing more.
int Win32_pfa_access_work(pfa_file *record, int mode, int filesystem)
try {
    if (isDrives(record))
        return mode == 0 || mode == 4 ? 1 : 0;
    char name[PFA_NAME_SIZE];
    if (systemName(record, filesystem, name) != 0)
        return 0;
    // Comes before the switch, so a name without attributes is refused in every mode, and mode 0
    // needs no further test.
    DWORD attributes = pfafs_get_attributes(name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    char dir[PFA_NAME_SIZE];
    switch (mode) {
    case 0: return 1;
    case 1:
        /* By permission here, not by the extension. */
        return executable(name) ? 1 : 0;
    case 2: {
        // Directories pass over the read-only attribute; the tests below decide for them.
        if (record->type != PFA_TYPE_DIR && (attributes & FILE_ATTRIBUTE_READONLY))
            return 0;
        testDirectory(record, filesystem, dir);
        // A fixed drive is asked about the name itself. Elsewhere the directory is tested, first
        // by opening it and then, if that is refused, by really writing a file.
        if (driveType(dir) == DRIVE_FIXED)
            return vyr_is_win9x() ? 1 : pfafs_check_ntfs_access(name, PFAFS_WRITE_RIGHTS);
        if (!pfafs_can_write_dir(dir))
            return pfafs_write_probe(dir);
        return 1;
    }
    case 4:
        // Reading is granted on existence alone for UNC and, below, for drives that are not fixed;
        // the rights check is kept for fixed drives.
        if (vyr_is_win9x() || !filesystem)
            return 1;
        testDirectory(record, filesystem, dir);
        if (driveType(dir) != DRIVE_FIXED)
            return 1;
        return pfafs_check_ntfs_access(name, PFAFS_READ_RIGHTS);
    default: dbg_info("Win32_pfa_access_work", "bad mode %d", mode); return 0;
    }
}
QMO_C_CATCH(qmoNullConv)

int pfafs_check_ntfs_access(const char *path, uint32_t desired)
try {
    if (!path)
        return 0;
    // Decided once for the process, so a sandbox mode set after the first check has no effect on
    // this choice.
    if (checkChoice < 0)
        checkChoice = qmoSbGetMode() != 0 ? 1 : 0;
    /* While the sandbox records or replays, the answer is a recorded call. */
    if (checkChoice == 1)
        return qmoSbCallISI("CheckNTFSAccess", checkAccess, path, (int)desired);
    return checkAccess(path, (int)desired);
}
QMO_C_CATCH(qmoNullConv)

int pfafs_can_write_dir(const char *directory)
try {
    if (!directory)
        return 0;
    // The Win32 open call accepts a directory only with the backup-semantics flag. OPEN_EXISTING
    // keeps the test from creating anything.
    HANDLE h = pfafs_create_file(directory, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    win32CloseFileHandle(h);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_write_probe(const char *directory)
try {
    if (!directory || strlen(directory) >= PFA_NAME_SIZE)
        return 0;
    char dir[PFA_NAME_SIZE];
    strcpy(dir, directory);
    dropDelimiter(dir);
    qmo_stat64_t st;
    // A directory without a status is refused before the cache is consulted, and that answer is
    // not stored.
    if (qmo_stat64(dir, &st) != 0)
        return 0;
    // The value -1 means no answer is known yet; 0 and 1 are earlier results, so a directory is
    // not written to again while its answer is cached.
    int cached = pfa_dir_cache_location_word(directory);
    if (cached != -1)
        return cached;
    // Creating and deleting the probe changes the directory's own times, so they are saved here
    // and put back after the probe.
    qmo_utimbuf64_t times{st.st_atime64, st.st_mtime64};
    pfa_file *probe = scratchRecord();
    int answer = 0;
    if (probe && pfa_put_full_name(probe, directory) == 0 && pfa_put_name(probe, "write") == 0 &&
        pfa_put_ext(probe, "acc") == 0) {
        // If "write.acc" is already there, the probe takes another version, so that the existing
        // file is neither overwritten nor deleted.
        if (pfa_access(probe, 0) == 1)
            pfa_put_version(probe, PFAFS_PROBE_VERSION);
        if (pfa_fopen(probe, 0, "w") == 0) {
            pfa_close(probe);
            pfa_delete_file(probe, 0);
            qmo_utime64(dir, &times);
            answer = 1;
        }
    }
    pfa_dir_cache_set_location_word(directory, answer);
    return answer;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
