/*
** Drives and volumes. See platvol.h.
*/
#include "platform/platvol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include "platform/platerror.h"
#include "platform/platname.h"
#include "platform/platown.h"

namespace {

/* Magic numbers of statfs f_type (linux/magic.h and the file systems'
** own headers). */
UINT driveTypeOf(unsigned long type)
{
    switch (type) {
    case 0x6969:     /* NFS */
    case 0x517B:     /* SMB */
    case 0xFF534D42: /* CIFS */
    case 0xFE534D42: /* SMB2 */
    case 0x73757245: /* Coda */
    case 0x5346414F: /* AFS */
    case 0x6B414653: /* kAFS */
    case 0x00C36400: /* Ceph */
    case 0x01021997: /* 9P */ return DRIVE_REMOTE;
    case 0x01021994: /* tmpfs */
    case 0x858458F6: /* ramfs */ return DRIVE_RAMDISK;
    case 0x9660: /* ISO 9660 */
    case 0x15013346: /* UDF */ return DRIVE_CDROM;
    // A type not listed above counts as a local disk. DRIVE_REMOVABLE and DRIVE_UNKNOWN are not
    // returned.
    default: return DRIVE_FIXED;
    }
}

// Produces the path that the callers hand to stat. Null and empty both end up as the current
// directory; on false the last error is whatever platPathIn left.
template <class C> bool rootPath(const C *root, std::string &path)
{
    if (!root) {
        path.assign(1, '.'); /* not = ".": GCC 12 warns falsely (-Wrestrict) */
        return true;
    }
    if (!platPathIn(root, path))
        return false;
    if (path.empty())
        path.assign(1, '.');
    return true;
}

template <class C> UINT getDriveTypeT(const C *root)
{
    std::string path;
    if (!rootPath(root, path))
        return DRIVE_NO_ROOT_DIR;
    struct stat st;
    struct statfs fs;
    // statfs succeeds on a plain file too, so the directory test has to come from stat.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || statfs(path.c_str(), &fs) != 0)
        return DRIVE_NO_ROOT_DIR;
    return driveTypeOf((unsigned long)fs.f_type);
}

/* The file-system type of the mount whose device is dev, from the mount
** table ("ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE ..."). */
std::string fileSystemType(dev_t dev)
{
    platFileStream f(fopen("/proc/self/mountinfo", "re"));
    if (!f)
        return std::string();
    char want[32];
    // Written in the table's own MAJOR:MINOR form so that a string compare finds the mount: major
    // 8, minor 1 gives "8:1".
    snprintf(want, sizeof want, "%u:%u", major(dev), minor(dev));
    std::string type;
    char *line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f.get()) > 0) {
        char id[32];
        // Skips the mount id and the parent id and reads the third field.
        if (sscanf(line, "%*s %*s %31s", id) != 1 || strcmp(id, want) != 0)
            continue;
        // The number of tags varies from line to line, so the type is found from the separator and
        // not by counting fields. The kernel writes a space inside a path as an octal escape, so a
        // mount point cannot imitate the separator.
        const char *sep = strstr(line, " - ");
        char t[64];
        if (sep && sscanf(sep + 3, "%63s", t) == 1) {
            type = t;
            break;
        }
    }
    // getline allocates line and grows it as needed, so one free after the loop covers every pass.
    // A device that matched no line leaves type empty.
    free(line);
    return type;
}

// size counts 16-bit units including the NUL, so "ext4" needs 5. A null buffer means the caller
// does not want the name; a short one is left unwritten.
bool putName(const std::string &name8, LPWSTR buffer, DWORD size)
{
    if (!buffer)
        return true;
    std::u16string name;
    if (!platTextOut(name8, name))
        return false;
    if (name.size() + 1 > size) {
        SetLastError(ERROR_BAD_LENGTH);
        return false;
    }
    memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return true;
}

// The arguments are converted first, so text that cannot be converted fails with the error of its
// conversion and not with ERROR_NOT_SUPPORTED. Whether the path exists is not checked.
template <class C> BOOL setVolumeLabelT(const C *root, const C *label)
{
    std::string path, text;
    if (!rootPath(root, path) || !platTextIn(label, text))
        return FALSE;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

} // namespace

UINT GetDriveTypeA(LPCSTR root) { return getDriveTypeT(root); }

UINT GetDriveTypeW(LPCWSTR root) { return getDriveTypeT(root); }

DWORD GetLogicalDrives()
{
    SetLastError(ERROR_SUCCESS);
    return 0;
}

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, DWORD *serialNumber,
                           DWORD *maximumComponentLength, DWORD *fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize)
{
    std::string path;
    if (!rootPath(root, path))
        return FALSE;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // The root has to be a directory, so a missing one is reported as a missing path rather
        // than a missing file.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : platWin32ErrorFromErrno(errno));
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    struct statfs fs;
    struct statvfs vfs;
    // Both calls are needed as the code stands: statfs supplies the id and the name length,
    // statvfs the read-only flag.
    if (statfs(path.c_str(), &fs) != 0 || statvfs(path.c_str(), &vfs) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    // The names come before the numbers, so a short name buffer fails with the numeric outputs
    // untouched. volumeName may already be written when fileSystemName fails.
    if (!putName("", volumeName, volumeNameSize) ||
        !putName(fileSystemType(st.st_dev), fileSystemName, fileSystemNameSize))
        return FALSE;
    if (serialNumber) {
        int v[2];
        memcpy(v, &fs.f_fsid, sizeof v);
        // Folds the two halves of the id into 32 bits: 0x12345678 and 0x0000FFFF give 0x1234A987.
        // A result of 0, as from an all-zero id, is replaced by the device number.
        DWORD serial = (DWORD)v[0] ^ (DWORD)v[1];
        *serialNumber = serial ? serial : (DWORD)st.st_dev;
    }
    if (maximumComponentLength)
        *maximumComponentLength = (DWORD)fs.f_namelen;
    if (fileSystemFlags)
        *fileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES |
                           ((vfs.f_flag & ST_RDONLY) ? (DWORD)FILE_READ_ONLY_VOLUME : 0u);
    return TRUE;
}

BOOL SetVolumeLabelA(LPCSTR root, LPCSTR volumeName) { return setVolumeLabelT(root, volumeName); }

BOOL SetVolumeLabelW(LPCWSTR root, LPCWSTR volumeName) { return setVolumeLabelT(root, volumeName); }
