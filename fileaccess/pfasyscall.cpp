/*
 * Runs file system calls and then makes the directory cache forget the paths they may have
 * changed. In one family of functions the names go straight to a runtime or system call. In the
 * other, wide first turns the name into a stack buffer, and a name it refuses fails without the
 * system call being made. Functions that create, move, copy or remove entries end in announce or
 * announced, which run after the call and put its errno or last error back, so callers see the
 * error of the call itself. The shared state is the announcing counter, which pfa_announce_fopen
 * reads.
 */
#include "fileaccess/pfasyscall.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfainternal.h"
#include "platform/platerror.h"
#include "platform/platfind.h"
#include "platform/platname.h"
#include "platform/platnotify.h"
#include "platform/platown.h"

namespace {

/* Announcements under way; an fopen of "std.out" meanwhile is the trace
** output of an announcement and is not announced again. Not locked. */
int announcing = 0;

void announce(const char *path)
{
    // Callers pass null to mean that there is nothing to announce, as announced does for a missing
    // second path.
    if (!path)
        return;
    // A counter and not a flag, so that an announcement started inside another one does not end
    // the marking of the outer one.
    announcing++;
    pfa_dir_cache_forget_file(path);
    announcing--;
}

// Translates PFA_O_ bits to the platform's. For example 0x301 (PFA_O_WRONLY, PFA_O_CREAT and
// PFA_O_TRUNC) becomes O_WRONLY with O_CREAT and O_TRUNC. PFA_O_TEXT and PFA_O_BINARY have no
// counterpart here and are dropped.
int crtFlags(int flags)
{
    // PFA_O_RDONLY is 0 and cannot be tested as a bit, so it is what remains when neither write
    // bit is set. PFA_O_RDWR wins when both are.
    int out = (flags & PFA_O_RDWR) ? O_RDWR : (flags & PFA_O_WRONLY) ? O_WRONLY : O_RDONLY;
    if (flags & PFA_O_APPEND)
        out |= O_APPEND;
    if (flags & PFA_O_CREAT)
        out |= O_CREAT;
    if (flags & PFA_O_TRUNC)
        out |= O_TRUNC;
    if (flags & PFA_O_EXCL)
        out |= O_EXCL;
    return out;
}

/* A name for the wide call: null (ERROR_FILENAME_EXCED_RANGE) when it does
** not fit 260 units or does not convert. */
const wchar16 *wide(const char *name, wchar16 *buffer)
{
    // The length is counted in bytes with room for the terminator: 259 bytes pass, 260 are refused
    // before the buffer is touched, even if the text would need fewer wide units. The buffer must
    // hold PFA_NAME_SIZE units.
    if (!name || strlen(name) >= PFA_NAME_SIZE || !vyr_str_to_wstr(buffer, name)) {
        // A null name gets its own error, ERROR_INVALID_PARAMETER, so callers need no null test
        // before calling.
        SetLastError(name ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return buffer;
}

/* The system calls keep their last error across the announcement. */
template <class R> R announced(R result, const char *first, const char *second = nullptr)
{
    // The system call was made while the arguments were evaluated, so the last error read here is
    // still the one it left.
    DWORD saved = GetLastError();
    announce(first);
    announce(second);
    SetLastError(saved);
    return result;
}

// "r+" counts as reading too, since it opens an existing file and adds no entry. A null mode does
// not, so such a call is announced.
bool startsWithR(const char *mode) { return mode && (mode[0] == 'r' || mode[0] == 'R'); }

} // namespace

extern "C" {

FILE *pfa_announce_fopen(const char *path, const char *mode)
try {
    FILE *f = qmo_fopen(path, mode);
    int saved = errno;
    // The comparison is with the bare name "std.out"; the same file name behind a directory is
    // announced as usual.
    if (!startsWithR(mode) && !(announcing > 0 && path && strcmp(path, "std.out") == 0))
        announce(path);
    // The announcement may make calls that change errno, and the caller must still find the one
    // from the open.
    errno = saved;
    return f;
}
QMO_C_CATCH(qmoNullConv)

int pfa_announce_open(const char *path, int flags, int permission)
try {
    // The permission is handed on only when a file may be created, as open reads its third
    // argument only then.
    int fd = (flags & PFA_O_CREAT) ? qmo_open(path, crtFlags(flags), permission) : qmo_open(path, crtFlags(flags));
    int saved = errno;
    // Without PFA_O_CREAT the open can only reach an entry that already exists, so the cached
    // listing stays right.
    if (flags & PFA_O_CREAT)
        announce(path);
    errno = saved;
    return fd;
}
QMO_C_CATCH(pfaCallConv)

int pfa_announce_rename(const char *from, const char *to)
try {
    int r = qmo_rename(from, to);
    int saved = errno;
    announce(from);
    announce(to);
    errno = saved;
    return r;
}
QMO_C_CATCH(pfaCallConv)

#define PFA_ANNOUNCE_ONE(name, call)                                                                                   \
    int name(const char *path)                                                                                         \
    try {                                                                                                              \
        int r = call(path);                                                                                            \
        int saved = errno;                                                                                             \
        announce(path);                                                                                                \
        errno = saved;                                                                                                 \
        return r;                                                                                                      \
    }                                                                                                                  \
    QMO_C_CATCH(pfaCallConv)

PFA_ANNOUNCE_ONE(pfa_announce_unlink, qmo_unlink)
PFA_ANNOUNCE_ONE(pfa_announce_mkdir, qmo_mkdir)
PFA_ANNOUNCE_ONE(pfa_announce_rmdir, qmo_rmdir)
#undef PFA_ANNOUNCE_ONE

BOOL pfa_announce_DeleteFileA(LPCSTR name)
try {
    return announced(win32DeleteFileA(name), name);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfa_announce_CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa)
try {
    return announced(win32CreateDirectoryA(name, sa), name);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfa_announce_RemoveDirectoryA(LPCSTR name)
try {
    return announced(win32RemoveDirectoryA(name), name);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE pfa_announce_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                                DWORD flags, HANDLE templateFile)
try {
    HANDLE h = win32CreateFileA(name, access, share, sa, disposition, flags, templateFile);
    // OPEN_EXISTING never adds an entry, so null is passed and nothing is forgotten. The other
    // dispositions are announced even if the open failed.
    return announced(h, disposition == OPEN_EXISTING ? nullptr : name);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfa_announce_CreateDirectoryExA(LPCSTR templateDirectory, LPCSTR newDirectory, LPSECURITY_ATTRIBUTES sa)
try {
    // The template directory is only read, so just the new one is announced.
    return announced(win32CreateDirectoryExA(templateDirectory, newDirectory, sa), newDirectory);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfa_announce_CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists)
try {
    return announced(win32CopyFileA(existing, newName, failIfExists), newName);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfa_announce_CopyFileExA(LPCSTR existing, LPCSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                              DWORD flags)
try {
    return announced(win32CopyFileExA(existing, newName, progress, data, cancel, flags), newName);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfa_announce_MoveFileA(LPCSTR existing, LPCSTR newName)
try {
    // A move takes an entry away under the old name and adds one under the new name, so both are
    // announced.
    return announced(win32MoveFileA(existing, newName), existing, newName);
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfa_announce_MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
try {
    return announced(win32MoveFileExA(existing, newName, flags), existing, newName);
}
QMO_C_CATCH(qmoWin32Conv)

/* ---- narrow-name calls ---- */

DWORD pfafs_get_attributes(const char *name)
try {
    wchar16 w[PFA_NAME_SIZE];
    return wide(name, w) ? win32GetFileAttributesW(w) : INVALID_FILE_ATTRIBUTES;
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfafs_set_attributes(const char *name, DWORD bits)
try {
    wchar16 w[PFA_NAME_SIZE];
    return wide(name, w) ? win32SetFileAttributesW(w, bits) : FALSE;
}
QMO_C_CATCH(qmoWin32Conv)

int pfafs_find_files(const char *pattern, void *lists, pfafs_find_fn callback)
try {
    wchar16 w[PFA_NAME_SIZE];
    // A result of 0 covers a refused name as well as a search that finds nothing; the last error
    // tells them apart.
    if (!wide(pattern, w))
        return 0;
    WIN32_FIND_DATAW data;
    HANDLE find = win32FindFirstFileW(w, &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        // Four bytes for each wide unit leave room for the longest cFileName in UTF-8, which needs
        // at most three.
        char name[4 * MAX_PATH];
        // An entry whose name does not convert is skipped here but still counted below, so the
        // count can exceed the number of callbacks; with a null callback the entries are only
        // counted. The size is the low 32 bits, so a file of 5 GiB is passed as 1 GiB. The name
        // and time live in buffers that the next round overwrites, so a callback must copy what it
        // keeps.
        if (callback && vyr_wstr_to_str_buf(data.cFileName, name, sizeof name) == VYR_CONV_OK)
            callback(lists, name, data.dwFileAttributes, data.nFileSizeLow, &data.ftLastWriteTime);
        count++;
    } while (win32FindNextFileW(find, &data));
    win32FindClose(find);
    return count;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_find_names(const char *pattern, void *lists, pfafs_find_fn callback)
try {
    /* An interceptor must see every listing; a legacy process encoding needs
    ** the wide round of the names. */
    if (qmoDispatch.win32FindFirstFileW != qmoDispatch.win32FindFirstFileW_nsb ||
        qmoDispatch.win32FindNextFileW != qmoDispatch.win32FindNextFileW_nsb || !qmoUnicodeIsEnabled())
        return pfafs_find_files(pattern, lists, callback);
    wchar16 w[PFA_NAME_SIZE];
    std::string path;
    if (!wide(pattern, w) || !platPathIn(w, path))
        return 0;
    platFindEntry entry;
    bool listed;
    // The owner closes the search on each way out, including an exception from the callback, so no
    // closing call follows the loop.
    platOwner<platFind *, platFindClose> find(
        platFindFirst(path.c_str(), PLAT_FIND_UTF8_ONLY | PLAT_FIND_NAMES_ONLY, &entry, &listed));
    if (!find) {
        // The listing reports through errno, while callers of this family look at the last error,
        // so the one is carried over to the other.
        platSetLastErrorForFind(errno, path, listed);
        return 0;
    }
    const FILETIME never = {0, 0};
    int count = 0;
    do {
        // An entry with no bits set is passed as FILE_ATTRIBUTE_NORMAL, which is how the system
        // itself says that no other attribute applies.
        if (callback)
            callback(lists, entry.name, entry.attributes ? entry.attributes : FILE_ATTRIBUTE_NORMAL, 0, &never);
        count++;
    } while (platFindNext(find.get(), &entry));
    return count;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_create_directory(const char *name, LPSECURITY_ATTRIBUTES security)
try {
    wchar16 w[PFA_NAME_SIZE];
    if (!wide(name, w))
        return 1;
    BOOL made = win32CreateDirectoryW(w, security);
    // Setting the attributes may replace the last error, so the one from the creation is kept, for
    // instance ERROR_ALREADY_EXISTS for a directory that was there before.
    DWORD saved = GetLastError();
    win32SetFileAttributesW(w, FILE_ATTRIBUTE_NORMAL);
    SetLastError(saved);
    // The answer is turned round from the system's BOOL: 0 is success. The same holds for
    // removing, moving, copying and deleting below.
    return announced(made ? 0 : 1, name);
}
QMO_C_CATCH(pfaConv)

int pfafs_remove_directory(const char *name)
try {
    wchar16 w[PFA_NAME_SIZE];
    // The conversion guards the removal, so a refused name gives 1 without a system call, though
    // the narrow name is still announced.
    return announced(wide(name, w) && win32RemoveDirectoryW(w) ? 0 : 1, name);
}
QMO_C_CATCH(pfaConv)

int pfafs_move(const char *source, const char *target, DWORD flags)
try {
    wchar16 ws[PFA_NAME_SIZE], wt[PFA_NAME_SIZE];
    // Both names must convert before anything moves. A null target therefore gives 1 with
    // ERROR_INVALID_PARAMETER, unlike pfa_announce_MoveFileExA, which hands a null on to the
    // system.
    bool ok = wide(source, ws) && wide(target, wt) && win32MoveFileExW(ws, wt, flags);
    return announced(ok ? 0 : 1, source, target);
}
QMO_C_CATCH(pfaConv)

int pfafs_copy(const char *source, const char *target, BOOL fail_if_exists)
try {
    wchar16 ws[PFA_NAME_SIZE], wt[PFA_NAME_SIZE];
    bool ok = wide(source, ws) && wide(target, wt) && win32CopyFileW(ws, wt, fail_if_exists);
    return announced(ok ? 0 : 1, target);
}
QMO_C_CATCH(pfaConv)

int pfafs_delete(const char *name)
try {
    wchar16 w[PFA_NAME_SIZE];
    return announced(wide(name, w) && win32DeleteFileW(w) ? 0 : 1, name);
}
QMO_C_CATCH(pfaConv)

UINT pfafs_drive_type(const char *root)
try {
    wchar16 w[PFA_NAME_SIZE];
    // The 0 for a refused name equals DRIVE_UNKNOWN, so callers need no separate case.
    return wide(root, w) ? win32GetDriveTypeW(w) : 0;
}
QMO_C_CATCH(qmoNullConv)

BOOL pfafs_get_security(const char *, DWORD, void **descriptor)
try {
    // The pointer is cleared so that a caller that ignores the FALSE does not go on with an old
    // value.
    if (descriptor)
        *descriptor = nullptr;
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfafs_set_security(const char *, DWORD, void *)
try {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE pfafs_create_file(const char *name, DWORD access, DWORD share, DWORD creation, DWORD flags)
try {
    wchar16 w[PFA_NAME_SIZE];
    HANDLE h =
        wide(name, w) ? win32CreateFileW(w, access, share, nullptr, creation, flags, nullptr) : INVALID_HANDLE_VALUE;
    return announced(h, creation == OPEN_EXISTING ? nullptr : name);
}
QMO_C_CATCH(qmoWin32Conv)

HANDLE pfafs_watch_directory(const char *name, BOOL subtree, DWORD filter)
try {
    wchar16 w[PFA_NAME_SIZE];
    return wide(name, w) ? FindFirstChangeNotificationW(w, subtree, filter) : INVALID_HANDLE_VALUE;
}
QMO_C_CATCH(qmoWin32Conv)

BOOL pfafs_set_current_directory(const char *name)
try {
    wchar16 w[PFA_NAME_SIZE];
    return wide(name, w) ? win32SetCurrentDirectoryW(w) : FALSE;
}
QMO_C_CATCH(qmoWin32Conv)

DWORD pfafs_get_current_directory(char *out)
try {
    wchar16 w[PFA_NAME_SIZE];
    DWORD n = win32GetCurrentDirectoryW(PFA_NAME_MAX, w);
    // The system answers with the needed size when the buffer is too small, so only a count below
    // PFA_NAME_MAX means that w holds a name. The count is in wide units and can be lower than the
    // byte length of out for names beyond ASCII.
    if (n > 0 && n < PFA_NAME_MAX && out && vyr_wstr_to_str_buf(w, out, PFA_NAME_SIZE) != VYR_CONV_OK)
        return 0;
    return n;
}
QMO_C_CATCH(qmoNullConv)

BOOL pfafs_volume_information(const char *root, char *volume_name, char *fs_name)
try {
    wchar16 w[PFA_NAME_SIZE], volume[PFA_NAME_SIZE], fs[32];
    if (!wide(root, w) || !win32GetVolumeInformationW(w, volume, PFA_NAME_MAX, nullptr, nullptr, nullptr, fs, 31))
        return FALSE;
    // Either output may be null and is then skipped. The volume name is converted first, and if
    // that fails fs_name is left unwritten.
    return (!volume_name || vyr_wstr_to_str_buf(volume, volume_name, PFA_NAME_SIZE) == VYR_CONV_OK) &&
           (!fs_name || vyr_wstr_to_str_buf(fs, fs_name, 32) == VYR_CONV_OK);
}
QMO_C_CATCH(qmoWin32Conv)

char *pfafs_temp_name(const char *directory, const char *prefix)
try {
    return qmo_tempnam(directory, prefix);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
