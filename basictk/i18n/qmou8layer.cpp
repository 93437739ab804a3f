/*
** The UTF-8 layer's runtime calls: names of files and directories, the
** directory search, status and times, temporary names, the environment,
** processes and streams; and the filling of the replacement record.
** See qmou8layer.h.
**
** Each function checks its UTF-8 text and then continues at the default
** that the run-time core keeps in the slot (named here directly: calling
** the slot would come back into the layer).
**
** Invariants:
** - Nothing is allocated for a name: checking needs no copy.
** - The environment block only grows: an entry whose value changed is
**   retired, never freed, because a caller may still hold its value.
*/
#include "basictk/i18n/qmou8layer.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmomem.h"
#include "platform/platerror.h"
#include "platform/platown.h"
#include "platform/platsys.h"
#include "platform/platutf.h"

/* ---- Checking ------------------------------------------------------- */

bool qmoU8Valid(const char *s) { return !s || platUtf8Valid(s, strlen(s)); }

namespace {

/* EILSEQ for bad text; true when the call may go on. */
bool checked(const char *s)
{
    if (qmoU8Valid(s))
        return true;
    errno = EILSEQ;
    return false;
}

bool checkedArray(const char *const *a)
{
    if (a)
        for (; *a; a++)
            if (!checked(*a))
                return false;
    return true;
}

} // namespace

/* ---- Environment ------------------------------------------------------ */

namespace {

struct EnvBlock {
    std::mutex lock;
    char **entries = nullptr; /* qmoSysAlloc array, null-terminated */
    size_t count = 0;
    std::vector<char *> retired; /* superseded entries: callers may hold them */
};

EnvBlock &envBlock()
{
    static EnvBlock *block = new EnvBlock; /* lives as long as the process */
    return *block;
}

/* The value of a variable through the platform's serialised environment
** read; false when it is not set. May throw std::bad_alloc. */
bool readVariable(const char *name, std::string &value)
{
    DWORD need = GetEnvironmentVariableA(name, nullptr, 0);
    for (;;) {
        if (need == 0)
            return false;
        value.assign(need, '\0');
        SetLastError(ERROR_SUCCESS); /* an empty value also gives 0 */
        DWORD got = GetEnvironmentVariableA(name, value.data(), need);
        if (got == 0 && GetLastError() != ERROR_SUCCESS)
            return false; /* removed meanwhile */
        if (got < need) {
            value.resize(got);
            return true;
        }
        need = got; /* it grew meanwhile */
    }
}

} // namespace

char **qmoUtf8EnvBlockBuild(const char16_t *const *wide)
{
    size_t n = 0;
    while (wide && wide[n])
        n++;
    char **out = (char **)qmoSysAlloc((n + 1) * sizeof(char *));
    if (!out)
        return nullptr;
    size_t k = 0;
    try {
        std::string s;
        for (size_t i = 0; i < n; i++) {
            if (!platUtf16ToUtf8(wide[i], platU16Len(wide[i]), s))
                continue;
            char *e = (char *)qmoSysAlloc(s.size() + 1);
            if (!e)
                throw std::bad_alloc();
            memcpy(e, s.c_str(), s.size() + 1);
            out[k++] = e;
        }
    } catch (const std::bad_alloc &) {
        while (k > 0)
            qmoSysFree(out[--k]);
        qmoSysFree(out);
        return nullptr;
    }
    out[k] = nullptr;
    return out;
}

void qmoUtf8EnvBlockSet(char **block)
{
    EnvBlock &b = envBlock();
    std::lock_guard<std::mutex> g(b.lock);
    try {
        b.retired.reserve(b.retired.size() + b.count); /* the moves below cannot fail then */
    } catch (const std::bad_alloc &) {
        /* Keep the old block, whose strings callers may hold; nobody has
        ** seen the new one yet. */
        for (size_t i = 0; block && block[i]; i++)
            qmoSysFree(block[i]);
        if (block)
            qmoSysFree(block);
        return;
    }
    for (size_t i = 0; i < b.count; i++)
        b.retired.push_back(b.entries[i]);
    if (b.entries)
        qmoSysFree(b.entries); /* only the array: its strings live on */
    b.entries = block;
    b.count = 0;
    while (block && block[b.count])
        b.count++;
}

void qmoUtf8EnvBlockVisit(void (*f)(const char *entry, void *ctx), void *ctx)
{
    EnvBlock &b = envBlock();
    std::lock_guard<std::mutex> g(b.lock);
    for (size_t i = 0; i < b.count; i++)
        f(b.entries[i], ctx);
}

char *qmoU8_getenv(const char *name)
{
    if (!name || !*name || !checked(name))
        return nullptr;
    /* Reached through qmo_getenv only, whose barrier reports an allocation
    ** failure. */
    std::string value;
    if (!readVariable(name, value))
        return nullptr;
    if (!platUtf8Valid(value.data(), value.size())) {
        errno = EILSEQ;
        return nullptr;
    }
    size_t nameLen = strlen(name);
    EnvBlock &b = envBlock();
    std::lock_guard<std::mutex> g(b.lock);
    size_t at = b.count;
    for (size_t i = 0; i < b.count; i++) {
        if (strcmp(b.entries[i], name) == 0) {
            char *old = b.entries[i] + nameLen + 1;
            if (value == old)
                return old; /* unchanged: the same block again */
            at = i;
            break;
        }
    }
    bool replacing = at < b.count;
    if (replacing)
        b.retired.push_back(b.entries[at]); /* first: nothing may throw once the entry exists */
    char *entry = (char *)qmoSysAlloc(nameLen + 1 + value.size() + 1);
    if (!entry) {
        if (replacing)
            b.retired.pop_back();
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(entry, name, nameLen + 1);
    memcpy(entry + nameLen + 1, value.c_str(), value.size() + 1);
    if (replacing) {
        b.entries[at] = entry;
    } else {
        char **grown = (char **)qmoSysAlloc((b.count + 2) * sizeof(char *));
        if (!grown) {
            qmoSysFree(entry);
            errno = ENOMEM;
            return nullptr;
        }
        if (b.count)
            memcpy(grown, b.entries, b.count * sizeof(char *));
        grown[b.count] = entry;
        grown[b.count + 1] = nullptr;
        if (b.entries)
            qmoSysFree(b.entries); /* only the array: its strings live on */
        b.entries = grown;
        b.count++;
    }
    return entry + nameLen + 1;
}

int qmoU8_putenv(const char *assignment)
{
    if (assignment && !strchr(assignment, '=')) {
        errno = EINVAL;
        return -1;
    }
    return checked(assignment) ? rtl_putenv(assignment) : -1;
}

/* ---- Files and directories by name ----------------------------------- */

int qmoU8_access(const char *path, int mode) { return checked(path) ? access(path, mode) : -1; }

int qmoU8_chmod(const char *path, int mode) { return checked(path) ? rtl_chmod(path, mode) : -1; }

int qmoU8_mkdir(const char *path) { return checked(path) ? rtl_mkdir(path) : -1; }

int qmoU8_rmdir(const char *path) { return checked(path) ? rmdir(path) : -1; }

int qmoU8_chdir(const char *path) { return checked(path) ? chdir(path) : -1; }

namespace {

/* getcwd and getdcwd: the runtime's own block of the path, which must be
** UTF-8 and shorter than size. */
char *giveDirectory(char *cwd, char *buffer, int size)
{
    if (!cwd) {
        int err = errno;
        if (buffer && size > 0)
            *buffer = 0;
        errno = err;
        return nullptr;
    }
    size_t len = strlen(cwd);
    if (!platUtf8Valid(cwd, len)) {
        free(cwd);
        if (buffer && size > 0)
            *buffer = 0;
        errno = EILSEQ;
        return nullptr;
    }
    if (size <= 0 || len >= (size_t)size) {
        free(cwd);
        if (buffer && size > 0)
            *buffer = 0;
        errno = ERANGE;
        return nullptr;
    }
    if (!buffer)
        return cwd; /* exactly length + 1 bytes, from malloc */
    memcpy(buffer, cwd, len + 1);
    free(cwd);
    return buffer;
}

} // namespace

char *qmoU8_getcwd(char *buffer, int size) { return giveDirectory(rtl_getcwd(nullptr, 0), buffer, size); }

char *qmoU8_getdcwd(int drive, char *buffer, int size)
{
    return giveDirectory(rtl_getdcwd(drive, nullptr, 0), buffer, size);
}

int qmoU8_creat(const char *path, int mode) { return checked(path) ? rtl_creat(path, mode) : -1; }

int qmoU8_open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = rtlOpenModeArg(flags, ap);
    va_end(ap);
    return checked(path) ? rtl_open(path, flags, mode) : -1;
}

int qmoU8_sopen(const char *path, int flags, int share, ...)
{
    va_list ap;
    va_start(ap, share);
    int mode = rtlOpenModeArg(flags, ap);
    va_end(ap);
    return checked(path) ? rtl_sopen(path, flags, share, mode) : -1;
}

int qmoU8_unlink(const char *path) { return checked(path) ? unlink(path) : -1; }

int qmoU8_remove(const char *path) { return checked(path) ? remove(path) : -1; }

int qmoU8_rename(const char *from, const char *to) { return checked(from) && checked(to) ? rtl_rename(from, to) : -1; }

/* ---- Directory search -------------------------------------------------
** The runtime's search reports every name the directory holds; a name that
** is not UTF-8 could not be named back through the layer, so it is passed
** over, as the wide search passes over it. */

namespace {

template <class Rec>
intptr_t findFirstUtf8(const char *pattern, Rec *data, intptr_t (*first)(const char *, Rec *),
                       int (*next)(intptr_t, Rec *))
{
    if (!checked(pattern))
        return -1;
    platOwner<intptr_t, rtl_findclose, (intptr_t)-1> search(first(pattern, data));
    if (!search)
        return -1;
    while (!qmoU8Valid(data->name))
        if (next(search.get(), data) != 0)
            return -1;
    return search.release();
}

template <class Rec> int findNextUtf8(intptr_t handle, Rec *data, int (*next)(intptr_t, Rec *))
{
    int r;
    do
        r = next(handle, data);
    while (r == 0 && !qmoU8Valid(data->name));
    return r;
}

} // namespace

intptr_t qmoU8_findfirst(const char *pattern, qmo_finddata64i32_t *data)
{
    return findFirstUtf8(pattern, data, rtl_findfirst64i32, rtl_findnext64i32);
}

intptr_t qmoU8_findfirst64(const char *pattern, qmo_finddata64_t *data)
{
    return findFirstUtf8(pattern, data, rtl_findfirst64, rtl_findnext64);
}

int qmoU8_findnext(intptr_t handle, qmo_finddata64i32_t *data) { return findNextUtf8(handle, data, rtl_findnext64i32); }

int qmoU8_findnext64(intptr_t handle, qmo_finddata64_t *data) { return findNextUtf8(handle, data, rtl_findnext64); }

/* ---- Status and times -------------------------------------------------- */

int qmoU8_stat(const char *path, qmo_stat64i32_t *st) { return checked(path) ? rtl_stat64i32(path, st) : -1; }

int qmoU8_stat64(const char *path, qmo_stat64_t *st) { return checked(path) ? rtl_stat64(path, st) : -1; }

int qmoU8_utime64(const char *path, qmo_utimbuf64_t *times) { return checked(path) ? rtl_utime64(path, times) : -1; }

/* ---- Temporary names ----------------------------------------------------
** The runtime's names are reserved files; one that cannot be handed out as
** UTF-8 is removed again. Without a caller buffer tmpnam's result is the
** runtime's per-thread buffer: valid until this thread asks again. */

char *qmoU8_tmpnam(char *buffer)
{
    char *name = rtl_tmpnam(buffer);
    if (name && !qmoU8Valid(name)) {
        unlink(name);
        *name = 0;
        errno = EILSEQ;
        return nullptr;
    }
    return name;
}

char *qmoU8_tempnam(const char *dir, const char *prefix)
{
    if (!checked(dir) || !checked(prefix))
        return nullptr;
    char *name = rtl_tempnam(dir, prefix);
    if (name && !qmoU8Valid(name)) {
        unlink(name);
        free(name);
        errno = EILSEQ;
        return nullptr;
    }
    return name;
}

/* ---- Processes ----------------------------------------------------------
** One library context per process and no pointers in the environment, so
** the exec forms have no context variable to neutralise for the new
** image. */

int qmoU8_system(const char *command) { return checked(command) ? rtl_system(command) : -1; }

namespace {

bool checkedCall(const char *path, const char *const *argv, const char *const *envp)
{
    return checked(path) && checkedArray(argv) && checkedArray(envp);
}

} // namespace

intptr_t qmoU8_execv(const char *path, const char *const *argv)
{
    return checkedCall(path, argv, nullptr) ? rtl_execv(path, argv) : -1;
}

intptr_t qmoU8_execve(const char *path, const char *const *argv, const char *const *envp)
{
    return checkedCall(path, argv, envp) ? rtl_execve(path, argv, envp) : -1;
}

intptr_t qmoU8_execvp(const char *path, const char *const *argv)
{
    return checkedCall(path, argv, nullptr) ? rtl_execvp(path, argv) : -1;
}

intptr_t qmoU8_execvpe(const char *path, const char *const *argv, const char *const *envp)
{
    return checkedCall(path, argv, envp) ? rtl_execvpe(path, argv, envp) : -1;
}

intptr_t qmoU8_spawnv(int mode, const char *path, const char *const *argv)
{
    return checkedCall(path, argv, nullptr) ? rtl_spawnv(mode, path, argv) : -1;
}

intptr_t qmoU8_spawnve(int mode, const char *path, const char *const *argv, const char *const *envp)
{
    return checkedCall(path, argv, envp) ? rtl_spawnve(mode, path, argv, envp) : -1;
}

intptr_t qmoU8_spawnvp(int mode, const char *path, const char *const *argv)
{
    return checkedCall(path, argv, nullptr) ? rtl_spawnvp(mode, path, argv) : -1;
}

intptr_t qmoU8_spawnvpe(int mode, const char *path, const char *const *argv, const char *const *envp)
{
    return checkedCall(path, argv, envp) ? rtl_spawnvpe(mode, path, argv, envp) : -1;
}

/* ---- Streams ------------------------------------------------------------
** A descriptor number is used again once its stream is closed, so both ends
** of a stream's life put the descriptor's record back to the default: a
** replacement record installed for an earlier stream never serves a later
** one. */

void qmoU8StreamRecordReset(FILE *stream)
{
    if (!stream)
        return;
    qmoStreamOps *record = qmoStreamOpsFor(fileno(stream));
    const qmoStreamOps *dflt = qmoStreamDefaultOps();
    if (record != dflt)
        *record = *dflt;
}

namespace {

FILE *opened(FILE *stream)
{
    if (stream) {
        int err = errno;
        qmoU8StreamRecordReset(stream);
        errno = err;
    }
    return stream;
}

} // namespace

FILE *qmoU8_fopen(const char *path, const char *mode)
{
    return checked(path) && checked(mode) ? opened(platFopen(path, mode)) : nullptr;
}

FILE *qmoU8_fsopen(const char *path, const char *mode, int share)
{
    return checked(path) && checked(mode) ? opened(platFsopen(path, mode, share)) : nullptr;
}

FILE *qmoU8_popen(const char *command, const char *mode)
{
    return checked(command) && checked(mode) ? opened(platPopen(command, mode)) : nullptr;
}

FILE *qmoU8_freopen(const char *path, const char *mode, FILE *stream)
{
    if (!checked(path) || !checked(mode))
        return nullptr;
    qmoU8StreamRecordReset(stream);
    return opened(platFreopen(path, mode, stream));
}

FILE *qmoU8_fdopen(int fd, const char *mode) { return opened(platFdopen(fd, mode)); }

FILE *qmoU8_tmpfile(void) { return opened(platTmpfile()); }

FILE *qmoU8_wfopen(const char16_t *path, const char16_t *mode) { return opened(platWfopen(path, mode)); }

FILE *qmoU8_wfsopen(const char16_t *path, const char16_t *mode, int share)
{
    return opened(platWfsopen(path, mode, share));
}

FILE *qmoU8_wfreopen(const char16_t *path, const char16_t *mode, FILE *stream)
{
    qmoU8StreamRecordReset(stream);
    return opened(platWfreopen(path, mode, stream));
}

FILE *qmoU8_wfdopen(int fd, const char16_t *mode) { return opened(platWfdopen(fd, mode)); }

FILE *qmoU8_wpopen(const char16_t *command, const char16_t *mode) { return opened(platWpopen(command, mode)); }

int qmoU8_fclose(FILE *stream)
{
    qmoU8StreamRecordReset(stream);
    return platFclose(stream);
}

int qmoU8_pclose(FILE *stream)
{
    qmoU8StreamRecordReset(stream);
    return platPclose(stream);
}

/* ---- The replacement record -------------------------------------------- */

void qmoUtf8LayerFillOps(qmoDispatchOps *ops)
{
    ops->qmo_getenv = qmoU8_getenv;
    ops->qmo_putenv = qmoU8_putenv;
    ops->qmo_access = qmoU8_access;
    ops->qmo_chmod = qmoU8_chmod;
    ops->qmo_mkdir = qmoU8_mkdir;
    ops->qmo_rmdir = qmoU8_rmdir;
    ops->qmo_chdir = qmoU8_chdir;
    ops->qmo_getcwd = qmoU8_getcwd;
    ops->qmo_getdcwd = qmoU8_getdcwd;
    ops->qmo_creat = qmoU8_creat;
    ops->qmo_open = qmoU8_open;
    ops->qmo_sopen = qmoU8_sopen;
    ops->qmo_unlink = qmoU8_unlink;
    ops->qmo_remove = qmoU8_remove;
    ops->qmo_rename = qmoU8_rename;
    ops->qmo_findfirst = qmoU8_findfirst;
    ops->qmo_findfirst64 = qmoU8_findfirst64;
    ops->qmo_findfirsti64 = qmoU8_findfirst64;
    ops->qmo_findnext = qmoU8_findnext;
    ops->qmo_findnext64 = qmoU8_findnext64;
    ops->qmo_findnexti64 = qmoU8_findnext64;
    ops->qmo_stat = qmoU8_stat;
    ops->qmo_stat64 = qmoU8_stat64;
    ops->qmo_stati64 = qmoU8_stat64;
    ops->qmo_utime = qmoU8_utime64;
    ops->qmo_utime64 = qmoU8_utime64;
    ops->qmo_tmpnam = qmoU8_tmpnam;
    ops->qmo_tempnam = qmoU8_tempnam;
    ops->qmo_system = qmoU8_system;
    ops->qmo_execv = qmoU8_execv;
    ops->qmo_execve = qmoU8_execve;
    ops->qmo_execvp = qmoU8_execvp;
    ops->qmo_execvpe = qmoU8_execvpe;
    ops->qmo_spawnv = qmoU8_spawnv;
    ops->qmo_spawnve = qmoU8_spawnve;
    ops->qmo_spawnvp = qmoU8_spawnvp;
    ops->qmo_spawnvpe = qmoU8_spawnvpe;

    ops->qmo_fopen = qmoU8_fopen;
    ops->qmo_freopen = qmoU8_freopen;
    ops->qmo_fdopen = qmoU8_fdopen;
    ops->qmo_popen = qmoU8_popen;
    ops->qmo_pclose = qmoU8_pclose;
    ops->qmo_fclose = qmoU8_fclose;
    ops->qmo_tmpfile = qmoU8_tmpfile;
    ops->qmo_wfopen = qmoU8_wfopen;
    ops->qmo_fsopen = qmoU8_fsopen;
    ops->qmo_wfsopen = qmoU8_wfsopen;
    ops->qmo_wfreopen = qmoU8_wfreopen;
    ops->qmo_wfdopen = qmoU8_wfdopen;
    ops->qmo_wpopen = qmoU8_wpopen;

    ops->qmo_mbrlen = qmoU8_mbrlen;
    ops->qmo_mbrtowc = qmoU8_mbrtowc;
    ops->qmo_wcrtomb = qmoU8_wcrtomb;
    ops->qmo_btowc = qmoU8_btowc;
    ops->qmo_wctob = qmoU8_wctob;
    ops->qmo_mbsrtowcs = qmoU8_mbsrtowcs;
    ops->qmo_wcsrtombs = qmoU8_wcsrtombs;
    ops->qmo_mbslwr = qmoU8_mbslwr;
    ops->qmo_mbsupr = qmoU8_mbsupr;
    ops->qmo_mbsnbcnt = qmoU8_mbsnbcnt;
    ops->qmo_mbsnccnt = qmoU8_mbsnccnt;
    ops->qmo_strftime = qmoU8_strftime;
    ops->qmo_iswrtol = qmoU8_iswrtol;

    ops->win32CopyFileA = qmoU8_CopyFileA;
    ops->win32CopyFileExA = qmoU8_CopyFileExA;
    ops->win32CreateDirectoryA = qmoU8_CreateDirectoryA;
    ops->win32CreateDirectoryExA = qmoU8_CreateDirectoryExA;
    ops->win32CreateFileA = qmoU8_CreateFileA;
    ops->win32CreateProcessA = qmoU8_CreateProcessA;
    ops->win32DeleteFileA = qmoU8_DeleteFileA;
    ops->win32ExpandEnvironmentStringsA = qmoU8_ExpandEnvironmentStringsA;
    ops->win32FindFirstFileA = qmoU8_FindFirstFileA;
    ops->win32FindNextFileA = qmoU8_FindNextFileA;
    ops->win32GetComputerNameA = qmoU8_GetComputerNameA;
    ops->win32GetCurrentDirectoryA = qmoU8_GetCurrentDirectoryA;
    ops->win32GetFileAttributesA = qmoU8_GetFileAttributesA;
    ops->win32GetFullPathNameA = qmoU8_GetFullPathNameA;
    ops->win32GetTempFileNameA = qmoU8_GetTempFileNameA;
    ops->win32MoveFileA = qmoU8_MoveFileA;
    ops->win32MoveFileExA = qmoU8_MoveFileExA;
    ops->win32RegConnectRegistryA = qmoU8_RegConnectRegistryA;
    ops->win32RegCreateKeyExA = qmoU8_RegCreateKeyExA;
    ops->win32RegDeleteKeyA = qmoU8_RegDeleteKeyA;
    ops->win32RegDeleteValueA = qmoU8_RegDeleteValueA;
    ops->win32RegEnumKeyExA = qmoU8_RegEnumKeyExA;
    ops->win32RegEnumValueA = qmoU8_RegEnumValueA;
    ops->win32RegOpenKeyA = qmoU8_RegOpenKeyA;
    ops->win32RegOpenKeyExA = qmoU8_RegOpenKeyExA;
    ops->win32RegQueryInfoKeyA = qmoU8_RegQueryInfoKeyA;
    ops->win32RegQueryValueExA = qmoU8_RegQueryValueExA;
    ops->win32RegSetValueExA = qmoU8_RegSetValueExA;
    ops->win32RemoveDirectoryA = qmoU8_RemoveDirectoryA;
    ops->win32SetCurrentDirectoryA = qmoU8_SetCurrentDirectoryA;
    ops->win32SetFileAttributesA = qmoU8_SetFileAttributesA;
    ops->win32SetVolumeLabelA = qmoU8_SetVolumeLabelA;
}
