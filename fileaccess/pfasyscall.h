/*
** The file system's system calls, in two families. The announcing calls make
** a runtime or system call that creates, changes or removes a directory
** entry and then tell the directory cache which paths changed, whatever the
** call answered. The narrow-name calls convert a narrow name to wide text
** and call the wide system function. Every call but the directory watch
** goes through its dispatch slot, so the sandbox may record or replay it;
** the dispatch table has no slot for change notifications.
**
** Open flags are this layer's own values (PFA_O_), translated to the
** platform's at the call.
*/
#pragma once

#include <cstdio>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/vyrexport.h"

enum {
    PFA_O_RDONLY = 0x0,
    PFA_O_WRONLY = 0x1,
    PFA_O_RDWR = 0x2,
    PFA_O_APPEND = 0x8,
    PFA_O_CREAT = 0x100,
    PFA_O_TRUNC = 0x200,
    PFA_O_EXCL = 0x400,
    PFA_O_TEXT = 0x4000,
    PFA_O_BINARY = 0x8000,
};

VYR_BEGIN_C

/* ---- announcing calls: the call's own answer ---- */

VYR_EXPORT FILE *pfa_announce_fopen(const char *path, const char *mode);
/* flags are PFA_O_ values; the permission counts only with PFA_O_CREAT. */
VYR_EXPORT int pfa_announce_open(const char *path, int flags, int permission);
VYR_EXPORT int pfa_announce_rename(const char *from, const char *to);
VYR_EXPORT int pfa_announce_unlink(const char *path);
VYR_EXPORT int pfa_announce_mkdir(const char *path);
VYR_EXPORT int pfa_announce_rmdir(const char *path);
VYR_EXPORT BOOL pfa_announce_DeleteFileA(LPCSTR name);
VYR_EXPORT BOOL pfa_announce_CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES sa);
VYR_EXPORT BOOL pfa_announce_RemoveDirectoryA(LPCSTR name);
VYR_EXPORT HANDLE pfa_announce_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                           DWORD disposition, DWORD flags, HANDLE templateFile);
VYR_EXPORT BOOL pfa_announce_CreateDirectoryExA(LPCSTR templateDirectory, LPCSTR newDirectory,
                                                LPSECURITY_ATTRIBUTES sa);
VYR_EXPORT BOOL pfa_announce_CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists);
VYR_EXPORT BOOL pfa_announce_CopyFileExA(LPCSTR existing, LPCSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data,
                                         LPBOOL cancel, DWORD flags);
/* A null target announces the source alone. */
VYR_EXPORT BOOL pfa_announce_MoveFileA(LPCSTR existing, LPCSTR newName);
VYR_EXPORT BOOL pfa_announce_MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);

/* ---- narrow-name calls ---- */

/* The attribute bits, or INVALID_FILE_ATTRIBUTES. */
VYR_EXPORT DWORD pfafs_get_attributes(const char *name);
VYR_EXPORT BOOL pfafs_set_attributes(const char *name, DWORD bits);
typedef void (*pfafs_find_fn)(void *lists, const char *name, DWORD attributes, DWORD size_low,
                              const FILETIME *write_time);
/* Calls back once per entry the pattern finds; the count of entries. */
VYR_EXPORT int pfafs_find_files(const char *pattern, void *lists, pfafs_find_fn callback);
/* The same for a caller that reads names and the directory and hidden bits
** alone: size and time are 0. Without an interceptor in the find slots (and
** with UTF-8 names) it lists without a status per entry. */
VYR_EXPORT int pfafs_find_names(const char *pattern, void *lists, pfafs_find_fn callback);
/* 0 created, else 1; the attributes go back to normal in either case. */
VYR_EXPORT int pfafs_create_directory(const char *name, LPSECURITY_ATTRIBUTES security);
VYR_EXPORT int pfafs_remove_directory(const char *name);
VYR_EXPORT int pfafs_move(const char *source, const char *target, DWORD flags);
VYR_EXPORT int pfafs_copy(const char *source, const char *target, BOOL fail_if_exists);
VYR_EXPORT int pfafs_delete(const char *name);
VYR_EXPORT UINT pfafs_drive_type(const char *root);
/* The platform keeps no security descriptors: FALSE with
** ERROR_CALL_NOT_IMPLEMENTED. */
VYR_EXPORT BOOL pfafs_get_security(const char *name, DWORD parts, void **descriptor);
VYR_EXPORT BOOL pfafs_set_security(const char *name, DWORD parts, void *descriptor);
/* The system handle or INVALID_HANDLE_VALUE; announced unless the rule is
** OPEN_EXISTING. */
VYR_EXPORT HANDLE pfafs_create_file(const char *name, DWORD access, DWORD share, DWORD creation, DWORD flags);
/* A change-notification handle (platform/platnotify.h), closed with
** FindCloseChangeNotification; INVALID_HANDLE_VALUE with the last error. */
VYR_EXPORT HANDLE pfafs_watch_directory(const char *name, BOOL subtree, DWORD filter);
VYR_EXPORT BOOL pfafs_set_current_directory(const char *name);
/* The length; out (260 bytes) holds the name when it is above 0. */
VYR_EXPORT DWORD pfafs_get_current_directory(char *out);
/* volume_name of 260 bytes and fs_name of 32. */
VYR_EXPORT BOOL pfafs_volume_information(const char *root, char *volume_name, char *fs_name);
/* A new name (freed with free), or null. */
VYR_EXPORT char *pfafs_temp_name(const char *directory, const char *prefix);

VYR_END_C
