/*
** The exit sequence and the delete-at-exit lists (see vyrexit.h).
*/
#include "coretools/vyrexit.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrexitfn.h"
#include "coretools/vyrlogger.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "platform/platerror.h"
#include "platform/platfile.h"

namespace {

// Ends the process in a fixed order and deletes the files and directories registered for that
// moment. vyr_exit adjusts the status, then either hands over to the hook or runs the exit
// functions, which lead on to vyr_exit_cleanup and the deletions. Registration sorts each path
// into one of two process-wide lists that own their text blocks. One mutex guards the hook; the
// other guards the lists and the flag that lets the clean-up run once.
std::mutex hookMutex;
vyr_exit_hook_fn exitHook;

std::mutex listsMutex;
bool cleanupRan;

/* In order of registration. Never destroyed: the library's unload deletes
** what they name, whatever the order of its static destructors. */
std::vector<wchar16 *> &filesToDelete()
{
    static auto *list = new std::vector<wchar16 *>;
    return *list;
}
std::vector<wchar16 *> &dirsToDelete()
{
    static auto *list = new std::vector<wchar16 *>;
    return *list;
}

/* The list a path belongs to now. */
std::vector<wchar16 *> &listFor(const wchar16 *path)
{
    // Asks the file system at each call, and a path that does not exist counts as a file. The
    // result refers to a shared list, so listsMutex must be held while it is used.
    return vyr_is_directory_w(path) ? dirsToDelete() : filesToDelete();
}

/* Registers a fresh getmem copy, or frees it. */
int takeCopy(wchar16 *copy)
{
    if (!copy)
        return 0;
    if (vyr_delete_at_exit_take(copy))
        return 1;
    // The block was not taken over, so it is still owned here.
    relmem((void **)&copy);
    return 0;
}

int exitTypeOf(int status) { return status == 0 ? VYR_EXIT_NORMAL : status == 3 ? VYR_EXIT_STATUS3 : VYR_EXIT_OTHER; }

} // namespace

void vyr_exit(int status)
try {
    if (const char *text = qmo_getenv("VYR_EXPECTED_EXIT_STATUS"); text && *text) {
        errno = 0;
        int expected = atoi(text);
        if (errno == 0) {
            // With 3 expected, an actual 3 is printed and turned into 0, so the process reports
            // success; an actual 1 is printed and stays 1. Only an expected and actual 0 passes
            // silently.
            if (status != expected || status != 0)
                vyr_printf("Status - expected: %d, actual: %d\n", expected, status);
            if (status == expected)
                status = 0;
        }
    }
    vyr_exit_hook_fn hook;
    {
        // The hook is copied under the lock and called outside it, so it may itself call
        // set_qvl_exit_func; the mutex is not recursive.
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = exitHook;
    }
    if (hook) {
        hook(status);
        return;
    }
    // Run before exit so that the functions see the type of the real status. The unload's later
    // run passes VYR_EXIT_NORMAL and finds both phases done.
    vyr_run_exit_functions(exitTypeOf(status));
    exit(status);
}
QMO_C_CATCH_VOID(qmoNullConv)

void set_qvl_exit_func(vyr_exit_hook_fn hook)
try {
    std::lock_guard<std::mutex> lock(hookMutex);
    if (exitHook && !run_mode_is_off())
        err_info("set_qvl_exit_func", "qvl_exit_func already set!");
    exitHook = hook;
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_exit_cleanup(int type)
try {
    {
        // The inner scope drops the lock before vyr_delete_registered_files takes the same mutex
        // again.
        std::lock_guard<std::mutex> lock(listsMutex);
        if (cleanupRan)
            return;
        cleanupRan = true;
    }
    // The session logger's end code follows the exit type; nothing happens
    // while no logger was initialised.
    int code = type == 1 ? 1 : type == 3 ? 3 : 2;
    // Types 1 and 3 pass through; 2 and 4 both become 2.
    vyr_logger_set_status(code);
    vyr_delete_registered_files();
    qvl_exit_run_logger(code);
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_exit_abnormal(void)
try {
    // Deletes nothing and leaves cleanupRan alone, so a later clean-up can still run.
    vyr_logger_set_status(3);
    qvl_exit_run_logger(3);
}
QMO_C_CATCH_VOID(qmoNullConv)

int vyr_delete_at_exit_take(wchar16 *path)
try {
    if (!path)
        return 0;
    std::lock_guard<std::mutex> lock(listsMutex);
    listFor(path).push_back(path);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_delete_at_exit_w(const wchar16 *path)
try {
    return path && *path ? takeCopy(vyr_wstrdup(path)) : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_delete_at_exit(const char *path)
try {
    return path && *path ? takeCopy(vyr_str_to_new_wstr(path)) : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_keep_at_exit_low(const wchar16 *path)
try {
    if (!path || !*path)
        return 0;
    wchar16 *found = nullptr;
    {
        std::lock_guard<std::mutex> lock(listsMutex);
        std::vector<wchar16 *> &list = listFor(path);
        // Removes the first match only; a path registered twice needs two calls.
        auto it = std::find_if(list.begin(), list.end(), [path](const wchar16 *p) { return !vyr_wstrcmp(p, path); });
        if (it == list.end())
            return 0;
        found = *it;
        list.erase(it);
    }
    // Every entry is a getmem block; a withdrawn one is no longer reachable.
    relmem((void **)&found);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_keep_at_exit_w(const wchar16 *path)
try {
    return vyr_keep_at_exit_low(path);
}
QMO_C_CATCH(qmoNullConv)

int vyr_keep_at_exit(const char *path)
try {
    if (!path || !*path)
        return 0;
    wchar16 *wide = vyr_str_to_new_wstr(path);
    if (!wide)
        return 0;
    int kept = vyr_keep_at_exit_low(wide);
    relmem((void **)&wide);
    return kept;
}
QMO_C_CATCH(qmoNullConv)

void vyr_delete_registered_files(void)
try {
    std::vector<wchar16 *> files, dirs;
    {
        std::lock_guard<std::mutex> lock(listsMutex);
        // Copies the pointers, not the texts, which stay with the lists. The deletions then run
        // without the lock.
        files = filesToDelete();
        dirs = dirsToDelete();
    }
    // Files go first, since a directory can only be removed once it is empty.
    for (const wchar16 *f : files)
        vyr_delete_file_forced(f);
    // Inner directories registered after their parents go first.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
        SysRemoveDirAsyncSafe(*it);
}
QMO_C_CATCH_VOID(qmoNullConv)

int SysRemoveDirAsyncSafe(const wchar16 *path)
try {
    if (win32RemoveDirectoryW(path))
        return 1;
    if (GetLastError() == ERROR_DIR_NOT_EMPTY)
        dbg_err_crash("SysRemoveDirAsyncSafe", "dir %ws is not empty", path);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_delete_file_forced(const wchar16 *path)
try {
    if (win32DeleteFileW(path))
        return 1;
    DWORD attributes = win32GetFileAttributesW(path);
    // Only the read-only attribute is worth a second try; for a missing file or another cause the
    // first failure stands.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return 0;
    win32SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    return win32DeleteFileW(path) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_is_directory_w(const wchar16 *path)
try {
    if (!path)
        return 0;
    DWORD attributes = win32GetFileAttributesW(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
QMO_C_CATCH(qmoNullConv)
