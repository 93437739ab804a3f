/*
** Types and default implementations of the environment, file, directory,
** directory-search, status, temporary-name, process and clock slots, and
** the fixed and own-code names of the same areas.
**
** The records are the Windows runtime's, laid out as it lays them out:
** 64-bit times everywhere, sizes of 32 or 64 bits as the name says. The
** defaults give the Windows runtime's behaviour over POSIX where the two
** differ in a way a caller sees; the rest of the slots hold glibc's own
** function. Wide (`w`) forms take and give UTF-16 text; a name that is not
** valid UTF-16 (or, going back, not valid UTF-8) fails the call with
** EILSEQ and nothing is done.
*/
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>   /* remove: a default */
#include <cstdlib>  /* getenv: a default */
#include <ctime>    /* time: a default */
#include <unistd.h> /* access, rmdir, chdir, close, unlink: defaults */

#include "platform/vyrexport.h"

/* _finddata64i32_t and its kin: attributes, creation, access and write
** times, size, name. A creation time of -1 means the file system keeps
** none. */
struct qmo_finddata64i32_t {
    uint32_t attrib;
    int64_t time_create;
    int64_t time_access;
    int64_t time_write;
    uint32_t size;
    char name[260];
};
struct qmo_finddata64_t {
    uint32_t attrib;
    int64_t time_create;
    int64_t time_access;
    int64_t time_write;
    int64_t size;
    char name[260];
};
struct qmo_wfinddata64i32_t {
    uint32_t attrib;
    int64_t time_create;
    int64_t time_access;
    int64_t time_write;
    uint32_t size;
    char16_t name[260];
};
struct qmo_wfinddata64_t {
    uint32_t attrib;
    int64_t time_create;
    int64_t time_access;
    int64_t time_write;
    int64_t size;
    char16_t name[260];
};

/* Attribute bits of the find records. */
enum : uint32_t {
    QMO_A_NORMAL = 0x00,
    QMO_A_RDONLY = 0x01,
    QMO_A_HIDDEN = 0x02,
    QMO_A_SYSTEM = 0x04,
    QMO_A_SUBDIR = 0x10,
    QMO_A_ARCH = 0x20,
};

/* _stat64i32 and _stat64. st_mode holds the POSIX mode, whose type and
** owner bits are the Windows ones (0x4000 directory, 0x8000 regular,
** 0x100 read, 0x80 write, 0x40 execute); st_ino, st_nlink, st_uid and
** st_gid are cut to 16 bits. The time fields carry a suffix of their own:
** glibc defines st_atime and its sisters as macros. */
struct qmo_stat64i32_t {
    uint32_t st_dev;
    uint16_t st_ino;
    uint16_t st_mode;
    int16_t st_nlink;
    int16_t st_uid;
    int16_t st_gid;
    uint32_t st_rdev;
    int32_t st_size;
    int64_t st_atime64;
    int64_t st_mtime64;
    int64_t st_ctime64;
};
struct qmo_stat64_t {
    uint32_t st_dev;
    uint16_t st_ino;
    uint16_t st_mode;
    int16_t st_nlink;
    int16_t st_uid;
    int16_t st_gid;
    uint32_t st_rdev;
    int64_t st_size;
    int64_t st_atime64;
    int64_t st_mtime64;
    int64_t st_ctime64;
};

/* __utimbuf64: access and modification time. */
struct qmo_utimbuf64_t {
    int64_t actime;
    int64_t modtime;
};

/* __timeb64: seconds, milliseconds, minutes west of UTC (standard time),
** whether daylight saving time is in effect. */
struct qmo_timeb_t {
    int64_t time;
    uint16_t millitm;
    int16_t timezone;
    int16_t dstflag;
};

/* Spawn modes. */
enum {
    QMO_P_WAIT = 0,    /* run and wait; the result is the exit code */
    QMO_P_NOWAIT = 1,  /* run beside the caller; the result is the process id */
    QMO_P_OVERLAY = 2, /* replace the calling process */
    QMO_P_NOWAITO = 3, /* as QMO_P_NOWAIT */
    QMO_P_DETACH = 4,  /* as QMO_P_NOWAIT, without the caller's terminal */
};

/* Caller buffers of the tmpnam forms must hold this many units. */
enum { QMO_L_TMPNAM = 260 };

/* The permission argument of an open-family call: read from its variable
** arguments ap only when the flags may create a file (the runtime's own
** rule, tested on the Linux flags callers pass), else 0. For every variadic
** open form, the defaults' and the UTF-8 layer's. */
int rtlOpenModeArg(int flags, va_list ap);

VYR_BEGIN_C

/* Defaults of our own (the slot names in the comments). */
VYR_EXPORT char16_t *rtl_wgetenv(const char16_t *name);                     /* qmo_wgetenv */
VYR_EXPORT int rtl_putenv(const char *assignment);                          /* qmo_putenv */
VYR_EXPORT int rtl_wputenv(const char16_t *assignment);                     /* qmo_wputenv */
VYR_EXPORT int rtl_waccess(const char16_t *path, int mode);                 /* qmo_waccess */
VYR_EXPORT int rtl_chmod(const char *path, int mode);                       /* qmo_chmod */
VYR_EXPORT int rtl_wchmod(const char16_t *path, int mode);                  /* qmo_wchmod */
VYR_EXPORT int rtl_mkdir(const char *path);                                 /* qmo_mkdir */
VYR_EXPORT int rtl_wmkdir(const char16_t *path);                            /* qmo_wmkdir */
VYR_EXPORT int rtl_wrmdir(const char16_t *path);                            /* qmo_wrmdir */
VYR_EXPORT int rtl_wchdir(const char16_t *path);                            /* qmo_wchdir */
VYR_EXPORT char *rtl_getcwd(char *buffer, int size);                        /* qmo_getcwd */
VYR_EXPORT char16_t *rtl_wgetcwd(char16_t *buffer, int size);               /* qmo_wgetcwd */
VYR_EXPORT char *rtl_getdcwd(int drive, char *buffer, int size);            /* qmo_getdcwd */
VYR_EXPORT char16_t *rtl_wgetdcwd(int drive, char16_t *buffer, int size);   /* qmo_wgetdcwd */
VYR_EXPORT int rtl_creat(const char *path, int mode);                       /* qmo_creat */
VYR_EXPORT int rtl_wcreat(const char16_t *path, int mode);                  /* qmo_wcreat */
VYR_EXPORT int rtl_open(const char *path, int flags, ...);                  /* qmo_open */
VYR_EXPORT int rtl_wopen(const char16_t *path, int flags, ...);             /* qmo_wopen */
VYR_EXPORT int rtl_sopen(const char *path, int flags, int share, ...);      /* qmo_sopen */
VYR_EXPORT int rtl_wsopen(const char16_t *path, int flags, int share, ...); /* qmo_wsopen */
VYR_EXPORT int rtl_wunlink(const char16_t *path);                           /* qmo_wunlink */
VYR_EXPORT int rtl_wremove(const char16_t *path);                           /* qmo_wremove */
VYR_EXPORT int rtl_rename(const char *from, const char *to);                /* qmo_rename */
VYR_EXPORT int rtl_wrename(const char16_t *from, const char16_t *to);       /* qmo_wrename */

VYR_EXPORT intptr_t rtl_findfirst64i32(const char *pattern, qmo_finddata64i32_t *data);
VYR_EXPORT intptr_t rtl_wfindfirst64i32(const char16_t *pattern, qmo_wfinddata64i32_t *data);
VYR_EXPORT intptr_t rtl_findfirst64(const char *pattern, qmo_finddata64_t *data);
VYR_EXPORT intptr_t rtl_wfindfirst64(const char16_t *pattern, qmo_wfinddata64_t *data);
VYR_EXPORT int rtl_findnext64i32(intptr_t handle, qmo_finddata64i32_t *data);
VYR_EXPORT int rtl_wfindnext64i32(intptr_t handle, qmo_wfinddata64i32_t *data);
VYR_EXPORT int rtl_findnext64(intptr_t handle, qmo_finddata64_t *data);
VYR_EXPORT int rtl_wfindnext64(intptr_t handle, qmo_wfinddata64_t *data);
VYR_EXPORT int rtl_findclose(intptr_t handle);

VYR_EXPORT int rtl_stat64i32(const char *path, qmo_stat64i32_t *st);
VYR_EXPORT int rtl_wstat64i32(const char16_t *path, qmo_stat64i32_t *st);
VYR_EXPORT int rtl_stat64(const char *path, qmo_stat64_t *st);
VYR_EXPORT int rtl_wstat64(const char16_t *path, qmo_stat64_t *st);
VYR_EXPORT int rtl_utime64(const char *path, qmo_utimbuf64_t *times);
VYR_EXPORT int rtl_wutime64(const char16_t *path, qmo_utimbuf64_t *times);

VYR_EXPORT intptr_t rtl_execv(const char *path, const char *const *argv);
VYR_EXPORT intptr_t rtl_wexecv(const char16_t *path, const char16_t *const *argv);
VYR_EXPORT intptr_t rtl_execve(const char *path, const char *const *argv, const char *const *envp);
VYR_EXPORT intptr_t rtl_wexecve(const char16_t *path, const char16_t *const *argv, const char16_t *const *envp);
VYR_EXPORT intptr_t rtl_execvp(const char *path, const char *const *argv);
VYR_EXPORT intptr_t rtl_wexecvp(const char16_t *path, const char16_t *const *argv);
VYR_EXPORT intptr_t rtl_execvpe(const char *path, const char *const *argv, const char *const *envp);
VYR_EXPORT intptr_t rtl_wexecvpe(const char16_t *path, const char16_t *const *argv, const char16_t *const *envp);
VYR_EXPORT intptr_t rtl_spawnv(int mode, const char *path, const char *const *argv);
VYR_EXPORT intptr_t rtl_wspawnv(int mode, const char16_t *path, const char16_t *const *argv);
VYR_EXPORT intptr_t rtl_spawnve(int mode, const char *path, const char *const *argv, const char *const *envp);
VYR_EXPORT intptr_t rtl_wspawnve(int mode, const char16_t *path, const char16_t *const *argv,
                                 const char16_t *const *envp);
VYR_EXPORT intptr_t rtl_spawnvp(int mode, const char *path, const char *const *argv);
VYR_EXPORT intptr_t rtl_wspawnvp(int mode, const char16_t *path, const char16_t *const *argv);
VYR_EXPORT intptr_t rtl_spawnvpe(int mode, const char *path, const char *const *argv, const char *const *envp);
VYR_EXPORT intptr_t rtl_wspawnvpe(int mode, const char16_t *path, const char16_t *const *argv,
                                  const char16_t *const *envp);
VYR_EXPORT int rtl_system(const char *command);
VYR_EXPORT int rtl_wsystem(const char16_t *command);

VYR_EXPORT char *rtl_tmpnam(char *buffer);
VYR_EXPORT char16_t *rtl_wtmpnam(char16_t *buffer);
VYR_EXPORT char *rtl_tempnam(const char *dir, const char *prefix);
VYR_EXPORT char16_t *rtl_wtempnam(const char16_t *dir, const char16_t *prefix);
VYR_EXPORT char *rtl_mktemp(char *templ);
VYR_EXPORT char16_t *rtl_wmktemp(char16_t *templ);

VYR_EXPORT int rtl_ftime(qmo_timeb_t *tb);

/* Fixed names: never replaced, no `_nsb` twin. */
VYR_EXPORT void qmo_searchenv(const char *filename, const char *varname, char *pathname);
VYR_EXPORT char *qmo_fullpath(char *absPath, const char *relPath, size_t maxLength);
VYR_EXPORT void qmo_makepath(char *path, const char *drive, const char *dir, const char *fname, const char *ext);
VYR_EXPORT void qmo_splitpath(const char *path, char *drive, char *dir, char *fname, char *ext);

/* The `l` forms: the strings up to a null pointer (then, for `le` and
** `lpe`, the environment array) continue at the normal slot of the
** matching `v` form. */
VYR_EXPORT intptr_t qmo_execl(const char *path, const char *arg0, ...);
VYR_EXPORT intptr_t qmo_wexecl(const char16_t *path, const char16_t *arg0, ...);
VYR_EXPORT intptr_t qmo_execle(const char *path, const char *arg0, ...);
VYR_EXPORT intptr_t qmo_wexecle(const char16_t *path, const char16_t *arg0, ...);
VYR_EXPORT intptr_t qmo_execlp(const char *path, const char *arg0, ...);
VYR_EXPORT intptr_t qmo_wexeclp(const char16_t *path, const char16_t *arg0, ...);
VYR_EXPORT intptr_t qmo_execlpe(const char *path, const char *arg0, ...);
VYR_EXPORT intptr_t qmo_wexeclpe(const char16_t *path, const char16_t *arg0, ...);
VYR_EXPORT intptr_t qmo_spawnl(int mode, const char *path, const char *arg0, ...);
VYR_EXPORT intptr_t qmo_wspawnl(int mode, const char16_t *path, const char16_t *arg0, ...);
VYR_EXPORT intptr_t qmo_spawnle(int mode, const char *path, const char *arg0, ...);
VYR_EXPORT intptr_t qmo_wspawnle(int mode, const char16_t *path, const char16_t *arg0, ...);
VYR_EXPORT intptr_t qmo_spawnlp(int mode, const char *path, const char *arg0, ...);
VYR_EXPORT intptr_t qmo_wspawnlp(int mode, const char16_t *path, const char16_t *arg0, ...);
VYR_EXPORT intptr_t qmo_spawnlpe(int mode, const char *path, const char *arg0, ...);
VYR_EXPORT intptr_t qmo_wspawnlpe(int mode, const char16_t *path, const char16_t *arg0, ...);

/* First-use entries of the open family (variable arguments: written by
** hand, with the create-bit rule of their wrappers). */
int qmoFU_qmo_open(const char *path, int flags, ...);
int qmoFU_qmo_open_nsb(const char *path, int flags, ...);
int qmoFU_qmo_wopen(const char16_t *path, int flags, ...);
int qmoFU_qmo_wopen_nsb(const char16_t *path, int flags, ...);
int qmoFU_qmo_sopen(const char *path, int flags, int share, ...);
int qmoFU_qmo_sopen_nsb(const char *path, int flags, int share, ...);
int qmoFU_qmo_wsopen(const char16_t *path, int flags, int share, ...);
int qmoFU_qmo_wsopen_nsb(const char16_t *path, int flags, int share, ...);

VYR_END_C
