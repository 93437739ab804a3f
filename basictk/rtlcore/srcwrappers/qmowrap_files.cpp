/*
** Defaults of the environment, file, directory, search, status, temporary
** name, process and clock slots; the hand-written wrappers of the open
** family; the `l` forms of exec and spawn; the fixed path functions.
**
** Invariants:
** - A wide form converts its text to UTF-8 before any system call and
**   fails with EILSEQ when a text does not convert; it never acts on a
**   name cut short.
** - A block returned by qmo_wgetenv is never freed: the value of a
**   variable gets a new block when it changes, and the old one stays for
**   callers that still hold it. The cache is guarded by its own mutex.
** - Find handles are small numbers looked up in a table, so a stale or
**   made-up handle is refused (EINVAL, or ENOENT for findclose) instead of
**   being followed.
** - No exception leaves these C functions (qmocbarrier.h): std::bad_alloc
**   becomes ENOMEM.
*/
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platcrt_files.h"
#include "platform/platerror.h"
#include "platform/platfind.h"
#include "platform/platown.h"
#include "platform/platspawn.h"
#include "platform/platsys.h"
#include "platform/platutf.h"

static_assert(std::is_same_v<time_t, int64_t>, "qmo_time's default is the runtime's time()");
static_assert(offsetof(qmo_finddata64i32_t, name) == 36 && offsetof(qmo_finddata64_t, name) == 40);
static_assert(offsetof(qmo_wfinddata64i32_t, name) == 36 && offsetof(qmo_wfinddata64_t, name) == 40);
static_assert(sizeof(qmo_stat64i32_t) == 48 && sizeof(qmo_stat64_t) == 56);
static_assert(sizeof(qmo_timeb_t) == 16);

namespace {

/* UTF-8 form of a wide argument: EINVAL for null, EILSEQ for text that is
** not valid UTF-16. */
bool toUtf8(const char16_t *w, std::string &out)
{
    if (!w) {
        errno = EINVAL;
        return false;
    }
    if (!platUtf16ToUtf8(w, platU16Len(w), out)) {
        errno = EILSEQ;
        return false;
    }
    return true;
}

bool toUtf16(const std::string &s, std::u16string &out)
{
    if (!platUtf8ToUtf16(s.data(), s.size(), out)) {
        errno = EILSEQ;
        return false;
    }
    return true;
}

/* A null-terminated array of wide strings in UTF-8; a null array stays
** null. */
struct Utf8Array {
    std::vector<std::string> text;
    std::vector<const char *> ptrs;
    bool isNull = true;

    bool convert(const char16_t *const *w)
    {
        if (!w)
            return true;
        isNull = false;
        size_t n = 0;
        while (w[n])
            n++;
        text.resize(n);
        for (size_t i = 0; i < n; i++)
            if (!toUtf8(w[i], text[i]))
                return false;
        for (const std::string &s : text)
            ptrs.push_back(s.c_str());
        ptrs.push_back(nullptr);
        return true;
    }
    const char *const *get() const { return isNull ? nullptr : ptrs.data(); }
};

} // namespace

/* ---- Environment ---------------------------------------------------- */

namespace {

/* The value block handed out last for a name. (A type of this file as the
** mapped type keeps the container's code out of the library's exports.) */
struct WideValue {
    char16_t *block;
};

struct WideEnvCache {
    std::mutex lock;
    std::unordered_map<std::string, WideValue> current;
    std::vector<char16_t *> retired; /* kept: earlier callers may hold them */
};

WideEnvCache &wideEnv()
{
    static WideEnvCache *cache = new WideEnvCache; /* lives as long as the process */
    return *cache;
}

int putenvUtf8(const char *assignment)
{
    const char *eq = assignment ? strchr(assignment, '=') : nullptr;
    if (!eq || eq == assignment) {
        errno = EINVAL;
        return -1;
    }
    return qmoCBarrier<qmoCrtConv>([&] {
        std::string name(assignment, (size_t)(eq - assignment));
        /* "NAME=" removes the variable, as on Windows. */
        if (SetEnvironmentVariableA(name.c_str(), eq[1] ? eq + 1 : nullptr))
            return 0;
        errno = GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? ENOMEM : EINVAL;
        return -1;
    });
}

} // namespace

VYR_BEGIN_C

char16_t *rtl_wgetenv(const char16_t *name)
{
    return qmoCBarrier<qmoCrtConv>([&]() -> char16_t * {
        std::string key;
        if (!toUtf8(name, key))
            return nullptr;
        std::u16string value;
        if (!platEnvironmentValue(name, value)) { /* not set, or not valid UTF-8 */
            if (GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
                errno = EILSEQ;
            return nullptr;
        }
        WideEnvCache &cache = wideEnv();
        std::lock_guard<std::mutex> g(cache.lock);
        auto it = cache.current.find(key);
        if (it != cache.current.end() && value == it->second.block)
            return it->second.block;
        char16_t *block = (char16_t *)malloc((value.size() + 1) * sizeof(char16_t));
        if (!block) {
            errno = ENOMEM;
            return nullptr;
        }
        memcpy(block, value.c_str(), (value.size() + 1) * sizeof(char16_t));
        try {
            if (it == cache.current.end()) {
                cache.current.emplace(key, WideValue{block});
            } else {
                cache.retired.push_back(it->second.block);
                it->second.block = block;
            }
        } catch (...) {
            free(block);
            throw;
        }
        return block;
    });
}

int rtl_putenv(const char *assignment)
try {
    return putenvUtf8(assignment);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wputenv(const char16_t *assignment)
{
    return qmoCBarrier<qmoCrtConv>([&] {
        std::string a;
        return toUtf8(assignment, a) ? putenvUtf8(a.c_str()) : -1;
    });
}

VYR_END_C

/* ---- Files and directories by name ---------------------------------- */

namespace {

/* Runs f on the UTF-8 form of a wide path; -1 when it does not convert. */
template <class F> int withPath(const char16_t *path, F &&f)
{
    return qmoCBarrier<qmoCrtConv>([&] {
        std::string p;
        return toUtf8(path, p) ? f(p.c_str()) : -1;
    });
}

/* Whether an open needs its permission argument: it may create a file.
** Tested on the Linux flags callers pass. */
bool openNeedsMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

} // namespace

int rtlOpenModeArg(int flags, va_list ap) { return openNeedsMode(flags) ? va_arg(ap, int) : 0; }

namespace {

/* Windows share modes; Linux has no mandatory share locks, so a valid one
** is accepted and the file opened as if shared. */
bool validShare(int share) { return share == 0x10 || share == 0x20 || share == 0x30 || share == 0x40; }

int openWithMode(const char *path, int flags, int mode)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    return open(path, flags, (mode_t)mode);
}

/* Both arms of the Windows rename: the target must not exist. */
int renameNoReplace(const char *from, const char *to)
{
    if (!from || !to) {
        errno = EINVAL;
        return -1;
    }
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) {
        if (errno == EEXIST)
            errno = EACCES; /* what Windows reports for an existing target */
        return -1;
    }
    /* A file system without no-replace renames: check, then rename. */
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EACCES;
        return -1;
    }
    return rename(from, to);
}

} // namespace

VYR_BEGIN_C

int rtl_waccess(const char16_t *path, int mode)
try {
    return withPath(path, [&](const char *p) { return access(p, mode); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_chmod(const char *path, int mode)
try {
    return chmod(path, (mode_t)mode);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wchmod(const char16_t *path, int mode)
try {
    return withPath(path, [&](const char *p) { return chmod(p, (mode_t)mode); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_mkdir(const char *path)
try {
    return mkdir(path, 0777); /* the umask decides, as for every new file */
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wmkdir(const char16_t *path)
try {
    return withPath(path, [](const char *p) { return rtl_mkdir(p); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wrmdir(const char16_t *path)
try {
    return withPath(path, [](const char *p) { return rmdir(p); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wchdir(const char16_t *path)
try {
    return withPath(path, [](const char *p) { return chdir(p); });
}
QMO_C_CATCH(qmoCrtConv)

char *rtl_getcwd(char *buffer, int size)
try {
    if (size < 0) {
        errno = EINVAL;
        return nullptr;
    }
    if (buffer) {
        if (size == 0) {
            errno = ERANGE;
            return nullptr;
        }
        return getcwd(buffer, (size_t)size);
    }
    /* A new block of at least size bytes, more only when the path needs it. */
    char *cwd = getcwd(nullptr, 0);
    if (cwd && (size_t)size > strlen(cwd) + 1) {
        char *bigger = (char *)realloc(cwd, (size_t)size);
        if (!bigger) {
            free(cwd);
            errno = ENOMEM;
            return nullptr;
        }
        cwd = bigger;
    }
    return cwd;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *rtl_wgetcwd(char16_t *buffer, int size)
try {
    if (size < 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::unique_ptr<char, void (*)(void *)> cwd(getcwd(nullptr, 0), free);
    if (!cwd)
        return nullptr;
    std::string narrow(cwd.get());
    cwd.reset();
    std::u16string wide;
    if (!toUtf16(narrow, wide))
        return nullptr;
    size_t units = wide.size() + 1;
    if (buffer) {
        if ((size_t)size < units) {
            errno = ERANGE;
            return nullptr;
        }
    } else {
        buffer = (char16_t *)malloc((units > (size_t)size ? units : (size_t)size) * sizeof(char16_t));
        if (!buffer) {
            errno = ENOMEM;
            return nullptr;
        }
    }
    memcpy(buffer, wide.c_str(), units * sizeof(char16_t));
    return buffer;
}
QMO_C_CATCH(qmoCrtConv)

/* Drive 0 is the current directory; Linux has no drive letters, so no
** other drive exists (EACCES, as Windows reports a missing drive). */
char *rtl_getdcwd(int drive, char *buffer, int size)
try {
    if (drive != 0) {
        errno = EACCES;
        return nullptr;
    }
    return rtl_getcwd(buffer, size);
}
QMO_C_CATCH(qmoCrtConv)

char16_t *rtl_wgetdcwd(int drive, char16_t *buffer, int size)
try {
    if (drive != 0) {
        errno = EACCES;
        return nullptr;
    }
    return rtl_wgetcwd(buffer, size);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_creat(const char *path, int mode)
try {
    return creat(path, (mode_t)mode);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wcreat(const char16_t *path, int mode)
try {
    return withPath(path, [&](const char *p) { return creat(p, (mode_t)mode); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_open(const char *path, int flags, ...)
try {
    va_list ap;
    va_start(ap, flags);
    int mode = rtlOpenModeArg(flags, ap);
    va_end(ap);
    return openWithMode(path, flags, mode);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wopen(const char16_t *path, int flags, ...)
try {
    va_list ap;
    va_start(ap, flags);
    int mode = rtlOpenModeArg(flags, ap);
    va_end(ap);
    return withPath(path, [&](const char *p) { return openWithMode(p, flags, mode); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_sopen(const char *path, int flags, int share, ...)
try {
    va_list ap;
    va_start(ap, share);
    int mode = rtlOpenModeArg(flags, ap);
    va_end(ap);
    if (!validShare(share)) {
        errno = EINVAL;
        return -1;
    }
    return openWithMode(path, flags, mode);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wsopen(const char16_t *path, int flags, int share, ...)
try {
    va_list ap;
    va_start(ap, share);
    int mode = rtlOpenModeArg(flags, ap);
    va_end(ap);
    if (!validShare(share)) {
        errno = EINVAL;
        return -1;
    }
    return withPath(path, [&](const char *p) { return openWithMode(p, flags, mode); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wunlink(const char16_t *path)
try {
    return withPath(path, [](const char *p) { return unlink(p); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wremove(const char16_t *path)
try {
    return withPath(path, [](const char *p) { return remove(p); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_rename(const char *from, const char *to)
try {
    return renameNoReplace(from, to);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wrename(const char16_t *from, const char16_t *to)
{
    return qmoCBarrier<qmoCrtConv>([&] {
        std::string f, t;
        if (!toUtf8(from, f) || !toUtf8(to, t))
            return -1;
        return renameNoReplace(f.c_str(), t.c_str());
    });
}

/* The open family: the permission argument is read only when the flags
** may create a file, and passed on only then. */
#define QMO_OPEN_FORMS(name, CharT, entry, slot)                                                                       \
    int entry(const CharT *path, int flags, ...)                                                                       \
    try {                                                                                                              \
        QMO_OPEN_SETUP                                                                                                 \
        if (openNeedsMode(flags)) {                                                                                    \
            va_list ap;                                                                                                \
            va_start(ap, flags);                                                                                       \
            int mode = va_arg(ap, int);                                                                                \
            va_end(ap);                                                                                                \
            return qmoDispatch.slot(path, flags, mode);                                                                \
        }                                                                                                              \
        return qmoDispatch.slot(path, flags);                                                                          \
    }                                                                                                                  \
    QMO_C_CATCH(qmoCrtConv)
#define QMO_SOPEN_FORMS(name, CharT, entry, slot)                                                                      \
    int entry(const CharT *path, int flags, int share, ...)                                                            \
    try {                                                                                                              \
        QMO_OPEN_SETUP                                                                                                 \
        if (openNeedsMode(flags)) {                                                                                    \
            va_list ap;                                                                                                \
            va_start(ap, share);                                                                                       \
            int mode = va_arg(ap, int);                                                                                \
            va_end(ap);                                                                                                \
            return qmoDispatch.slot(path, flags, share, mode);                                                         \
        }                                                                                                              \
        return qmoDispatch.slot(path, flags, share);                                                                   \
    }                                                                                                                  \
    QMO_C_CATCH(qmoCrtConv)

/* The wrapped names and their bypass twins. */
#define QMO_OPEN_SETUP
QMO_OPEN_FORMS(open, char, qmo_open, qmo_open)
QMO_OPEN_FORMS(open, char, qmo_open_nsb, qmo_open_nsb)
QMO_OPEN_FORMS(wopen, char16_t, qmo_wopen, qmo_wopen)
QMO_OPEN_FORMS(wopen, char16_t, qmo_wopen_nsb, qmo_wopen_nsb)
QMO_SOPEN_FORMS(sopen, char, qmo_sopen, qmo_sopen)
QMO_SOPEN_FORMS(sopen, char, qmo_sopen_nsb, qmo_sopen_nsb)
QMO_SOPEN_FORMS(wsopen, char16_t, qmo_wsopen, qmo_wsopen)
QMO_SOPEN_FORMS(wsopen, char16_t, qmo_wsopen_nsb, qmo_wsopen_nsb)
#undef QMO_OPEN_SETUP

/* Their first-use entries: set the core up, then the same. */
#define QMO_OPEN_SETUP qmoRtlCoreAutoSetup();
QMO_OPEN_FORMS(open, char, qmoFU_qmo_open, qmo_open)
QMO_OPEN_FORMS(open, char, qmoFU_qmo_open_nsb, qmo_open_nsb)
QMO_OPEN_FORMS(wopen, char16_t, qmoFU_qmo_wopen, qmo_wopen)
QMO_OPEN_FORMS(wopen, char16_t, qmoFU_qmo_wopen_nsb, qmo_wopen_nsb)
QMO_SOPEN_FORMS(sopen, char, qmoFU_qmo_sopen, qmo_sopen)
QMO_SOPEN_FORMS(sopen, char, qmoFU_qmo_sopen_nsb, qmo_sopen_nsb)
QMO_SOPEN_FORMS(wsopen, char16_t, qmoFU_qmo_wsopen, qmo_wsopen)
QMO_SOPEN_FORMS(wsopen, char16_t, qmoFU_qmo_wsopen_nsb, qmo_wsopen_nsb)
#undef QMO_OPEN_SETUP
#undef QMO_OPEN_FORMS
#undef QMO_SOPEN_FORMS

VYR_END_C

/* ---- Directory search ----------------------------------------------- */

namespace {

struct FindTable {
    std::mutex lock;
    std::unordered_map<intptr_t, platFind *> open;
    intptr_t next = 1;
};

FindTable &finds()
{
    static FindTable *table = new FindTable; /* lives as long as the process */
    return *table;
}

template <class Rec> bool fillSize(Rec *d, uint64_t size)
{
    if constexpr (std::is_same_v<decltype(d->size), uint32_t>) {
        if (size > UINT32_MAX) {
            errno = EOVERFLOW; /* the 64-bit forms report it */
            return false;
        }
        d->size = (uint32_t)size;
    } else {
        d->size = (int64_t)size;
    }
    return true;
}

/* Fills a find record from an entry; false with errno when it cannot hold
** the entry. */
template <class Rec> bool fillRecord(const platFindEntry &e, Rec *d)
{
    if (!fillSize(d, e.size))
        return false;
    d->attrib = e.attributes;
    d->time_create = e.created.sec;
    d->time_access = e.accessed.sec;
    d->time_write = e.written.sec;
    size_t len = strlen(e.name);
    if constexpr (std::is_same_v<std::remove_extent_t<decltype(d->name)>, char>) {
        memcpy(d->name, e.name, len + 1); /* at most 255 bytes */
    } else {
        std::u16string w;
        if (!platUtf8ToUtf16(e.name, len, w) || w.size() >= sizeof d->name / sizeof d->name[0]) {
            errno = EILSEQ;
            return false;
        }
        memcpy(d->name, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    }
    return true;
}

template <class Rec> intptr_t findFirstIn(const char *pattern, unsigned options, Rec *data)
{
    if (!pattern || !data) {
        errno = EINVAL;
        return -1;
    }
    platFindEntry e;
    platFind *f = platFindFirst(pattern, options, &e);
    if (!f)
        return -1;
    try {
        if (!fillRecord(e, data)) {
            int err = errno;
            platFindClose(f);
            errno = err;
            return -1;
        }
        FindTable &t = finds();
        std::lock_guard<std::mutex> g(t.lock);
        intptr_t handle = t.next++;
        t.open.emplace(handle, f);
        return handle;
    } catch (...) {
        platFindClose(f); /* not handed out: the caller's barrier reports the failure */
        throw;
    }
}

/* The bodies of the narrow and wide exported forms: each is an entry, so
** each keeps exceptions in. */
template <class Rec> intptr_t findFirst(const char *pattern, unsigned options, Rec *data)
{
    return qmoCBarrier<qmoCrtConv>([&] { return findFirstIn(pattern, options, data); });
}

template <class Rec> int findNextIn(intptr_t handle, Rec *data)
{
    if (!data) {
        errno = EINVAL;
        return -1;
    }
    FindTable &t = finds();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.open.find(handle);
    if (it == t.open.end()) {
        errno = EINVAL;
        return -1;
    }
    platFindEntry e;
    if (!platFindNext(it->second, &e) || !fillRecord(e, data))
        return -1;
    return 0;
}

template <class Rec> int findNext(intptr_t handle, Rec *data)
{
    return qmoCBarrier<qmoCrtConv>([&] { return findNextIn(handle, data); });
}

template <class Rec> intptr_t wfindFirst(const char16_t *pattern, Rec *data)
{
    return qmoCBarrier<qmoCrtConv>([&]() -> intptr_t {
        std::string s;
        if (!toUtf8(pattern, s))
            return -1;
        return findFirstIn(s.c_str(), PLAT_FIND_UTF8_ONLY, data);
    });
}

} // namespace

VYR_BEGIN_C

intptr_t rtl_findfirst64i32(const char *pattern, qmo_finddata64i32_t *data)
try {
    return findFirst(pattern, 0, data);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wfindfirst64i32(const char16_t *pattern, qmo_wfinddata64i32_t *data)
try {
    return wfindFirst(pattern, data);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_findfirst64(const char *pattern, qmo_finddata64_t *data)
try {
    return findFirst(pattern, 0, data);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wfindfirst64(const char16_t *pattern, qmo_wfinddata64_t *data)
try {
    return wfindFirst(pattern, data);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_findnext64i32(intptr_t handle, qmo_finddata64i32_t *data)
try {
    return findNext(handle, data);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wfindnext64i32(intptr_t handle, qmo_wfinddata64i32_t *data)
try {
    return findNext(handle, data);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_findnext64(intptr_t handle, qmo_finddata64_t *data)
try {
    return findNext(handle, data);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wfindnext64(intptr_t handle, qmo_wfinddata64_t *data)
try {
    return findNext(handle, data);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_findclose(intptr_t handle)
try {
    FindTable &t = finds();
    platFind *f;
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.open.find(handle);
        if (it == t.open.end()) {
            errno = ENOENT;
            return -1;
        }
        f = it->second;
        t.open.erase(it);
    }
    platFindClose(f);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

VYR_END_C

/* ---- File status and times ------------------------------------------ */

namespace {

template <class Rec> int statInto(const char *path, Rec *out)
{
    if (!path || !out) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    if (std::is_same_v<decltype(out->st_size), int32_t> && st.st_size > INT32_MAX) {
        errno = EOVERFLOW; /* never a size cut short; the 64-bit forms hold it */
        return -1;
    }
    memset(out, 0, sizeof *out);
    out->st_dev = (uint32_t)st.st_dev;
    out->st_ino = (uint16_t)st.st_ino;
    out->st_mode = (uint16_t)st.st_mode;
    out->st_nlink = (int16_t)st.st_nlink;
    out->st_uid = (int16_t)st.st_uid;
    out->st_gid = (int16_t)st.st_gid;
    out->st_rdev = (uint32_t)st.st_rdev;
    out->st_size = (decltype(out->st_size))st.st_size;
    out->st_atime64 = st.st_atim.tv_sec;
    out->st_mtime64 = st.st_mtim.tv_sec;
    out->st_ctime64 = st.st_ctim.tv_sec;
    return 0;
}

int utimeUtf8(const char *path, const qmo_utimbuf64_t *times)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    if (!times)
        return utimensat(AT_FDCWD, path, nullptr, 0);
    struct timespec ts[2] = {{(time_t)times->actime, 0}, {(time_t)times->modtime, 0}};
    return utimensat(AT_FDCWD, path, ts, 0);
}

} // namespace

VYR_BEGIN_C

int rtl_stat64i32(const char *path, qmo_stat64i32_t *st)
try {
    return statInto(path, st);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wstat64i32(const char16_t *path, qmo_stat64i32_t *st)
try {
    return withPath(path, [&](const char *p) { return statInto(p, st); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_stat64(const char *path, qmo_stat64_t *st)
try {
    return statInto(path, st);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wstat64(const char16_t *path, qmo_stat64_t *st)
try {
    return withPath(path, [&](const char *p) { return statInto(p, st); });
}
QMO_C_CATCH(qmoCrtConv)

int rtl_utime64(const char *path, qmo_utimbuf64_t *times)
try {
    return utimeUtf8(path, times);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wutime64(const char16_t *path, qmo_utimbuf64_t *times)
try {
    return withPath(path, [&](const char *p) { return utimeUtf8(p, times); });
}
QMO_C_CATCH(qmoCrtConv)

VYR_END_C

/* ---- Temporary names -------------------------------------------------
** Every name handed out already exists: it was created exclusively and
** empty, so no other process can claim it before the caller opens it.
** A caller that opens it with exclusive create (or makes a directory of
** it) must remove it first. */

namespace {

/* Reserves a name in the temporary directory; false with errno. The file
** goes again unless the caller commits it, i.e. hands the name out. */
bool reserveName(const char *callerDir, const char *prefix, platUncommittedFile &reserved)
{
    std::string name;
    int err = platTempReserve(platTempDir(callerDir), prefix ? prefix : "", name);
    if (err != 0) {
        errno = err;
        return false;
    }
    reserved = platUncommittedFile(std::move(name));
    return true;
}

thread_local char tmpnamBuffer[QMO_L_TMPNAM];
thread_local char16_t wtmpnamBuffer[QMO_L_TMPNAM];

char *tempnamUtf8(const char *dir, const char *prefix)
{
    platUncommittedFile reserved;
    if (!reserveName(dir, prefix, reserved))
        return nullptr;
    const std::string &name = reserved.path();
    char *block = (char *)malloc(name.size() + 1);
    if (!block) {
        errno = ENOMEM;
        return nullptr;
    }
    memcpy(block, name.c_str(), name.size() + 1);
    reserved.commit();
    return block;
}

} // namespace

VYR_BEGIN_C

char *rtl_tmpnam(char *buffer)
{
    return qmoCBarrier<qmoCrtConv>([&]() -> char * {
        platUncommittedFile reserved;
        if (!reserveName(nullptr, "vyr", reserved))
            return nullptr;
        const std::string &name = reserved.path();
        if (name.size() >= QMO_L_TMPNAM) {
            errno = ERANGE;
            return nullptr;
        }
        char *out = buffer ? buffer : tmpnamBuffer;
        memcpy(out, name.c_str(), name.size() + 1);
        reserved.commit();
        return out;
    });
}

char16_t *rtl_wtmpnam(char16_t *buffer)
{
    return qmoCBarrier<qmoCrtConv>([&]() -> char16_t * {
        platUncommittedFile reserved;
        if (!reserveName(nullptr, "vyr", reserved))
            return nullptr;
        std::u16string w;
        if (!toUtf16(reserved.path(), w) || w.size() >= QMO_L_TMPNAM) {
            errno = w.size() >= QMO_L_TMPNAM ? ERANGE : EILSEQ;
            return nullptr;
        }
        char16_t *out = buffer ? buffer : wtmpnamBuffer;
        memcpy(out, w.c_str(), (w.size() + 1) * sizeof(char16_t));
        reserved.commit();
        return out;
    });
}

char *rtl_tempnam(const char *dir, const char *prefix)
{
    return qmoCBarrier<qmoCrtConv>([&] { return tempnamUtf8(dir, prefix); });
}

char16_t *rtl_wtempnam(const char16_t *dir, const char16_t *prefix)
{
    return qmoCBarrier<qmoCrtConv>([&]() -> char16_t * {
        std::string d, p;
        if ((dir && !toUtf8(dir, d)) || (prefix && !toUtf8(prefix, p)))
            return nullptr;
        platUncommittedFile reserved;
        if (!reserveName(dir ? d.c_str() : nullptr, p.c_str(), reserved))
            return nullptr;
        std::u16string w;
        if (!toUtf16(reserved.path(), w))
            return nullptr;
        char16_t *block = (char16_t *)malloc((w.size() + 1) * sizeof(char16_t));
        if (!block) {
            errno = ENOMEM;
            return nullptr;
        }
        memcpy(block, w.c_str(), (w.size() + 1) * sizeof(char16_t));
        reserved.commit();
        return block;
    });
}

char *rtl_mktemp(char *templ)
try {
    int err = platTempReserveTemplate(templ);
    if (err != 0) {
        errno = err;
        return nullptr;
    }
    return templ;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *rtl_wmktemp(char16_t *templ)
{
    return qmoCBarrier<qmoCrtConv>([&]() -> char16_t * {
        std::string t;
        if (!toUtf8(templ, t))
            return nullptr;
        int err = platTempReserveTemplate(t.data());
        if (err != 0) {
            errno = err;
            return nullptr;
        }
        /* Only the six trailing 'X' changed, each into one ASCII character. */
        size_t units = platU16Len(templ);
        for (size_t i = 0; i < 6; i++)
            templ[units - 6 + i] = (char16_t)(unsigned char)t[t.size() - 6 + i];
        return templ;
    });
}

VYR_END_C

/* ---- Processes ------------------------------------------------------ */

namespace {

intptr_t wideExec(const char16_t *path, const char16_t *const *argv, const char16_t *const *envp, bool withEnv,
                  bool search)
{
    return qmoCBarrier<qmoCrtConv>([&]() -> intptr_t {
        std::string p;
        Utf8Array a, e;
        if (!toUtf8(path, p) || !a.convert(argv) || (withEnv && !e.convert(envp)))
            return -1;
        return platExec(p.c_str(), a.get(), e.get(), search);
    });
}

intptr_t wideSpawn(int mode, const char16_t *path, const char16_t *const *argv, const char16_t *const *envp,
                   bool withEnv, bool search)
{
    return qmoCBarrier<qmoCrtConv>([&]() -> intptr_t {
        std::string p;
        Utf8Array a, e;
        if (!toUtf8(path, p) || !a.convert(argv) || (withEnv && !e.convert(envp)))
            return -1;
        return platSpawn(mode, p.c_str(), a.get(), e.get(), search);
    });
}

/* The narrow forms need no conversion, but a spawn beside the caller
** gathers its candidate paths. */
intptr_t narrowSpawn(int mode, const char *path, const char *const *argv, const char *const *envp, bool search)
{
    return qmoCBarrier<qmoCrtConv>([&] { return platSpawn(mode, path, argv, envp, search); });
}

} // namespace

VYR_BEGIN_C

intptr_t rtl_execv(const char *path, const char *const *argv)
try {
    return platExec(path, argv, nullptr, false);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wexecv(const char16_t *path, const char16_t *const *argv)
try {
    return wideExec(path, argv, nullptr, false, false);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_execve(const char *path, const char *const *argv, const char *const *envp)
try {
    return platExec(path, argv, envp, false);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wexecve(const char16_t *path, const char16_t *const *argv, const char16_t *const *envp)
try {
    return wideExec(path, argv, envp, true, false);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_execvp(const char *path, const char *const *argv)
try {
    return platExec(path, argv, nullptr, true);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wexecvp(const char16_t *path, const char16_t *const *argv)
try {
    return wideExec(path, argv, nullptr, false, true);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_execvpe(const char *path, const char *const *argv, const char *const *envp)
try {
    return platExec(path, argv, envp, true);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wexecvpe(const char16_t *path, const char16_t *const *argv, const char16_t *const *envp)
try {
    return wideExec(path, argv, envp, true, true);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_spawnv(int mode, const char *path, const char *const *argv)
try {
    return narrowSpawn(mode, path, argv, nullptr, false);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wspawnv(int mode, const char16_t *path, const char16_t *const *argv)
try {
    return wideSpawn(mode, path, argv, nullptr, false, false);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_spawnve(int mode, const char *path, const char *const *argv, const char *const *envp)
try {
    return narrowSpawn(mode, path, argv, envp, false);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wspawnve(int mode, const char16_t *path, const char16_t *const *argv, const char16_t *const *envp)
try {
    return wideSpawn(mode, path, argv, envp, true, false);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_spawnvp(int mode, const char *path, const char *const *argv)
try {
    return narrowSpawn(mode, path, argv, nullptr, true);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wspawnvp(int mode, const char16_t *path, const char16_t *const *argv)
try {
    return wideSpawn(mode, path, argv, nullptr, false, true);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_spawnvpe(int mode, const char *path, const char *const *argv, const char *const *envp)
try {
    return narrowSpawn(mode, path, argv, envp, true);
}
QMO_C_CATCH(qmoCrtConv)

intptr_t rtl_wspawnvpe(int mode, const char16_t *path, const char16_t *const *argv, const char16_t *const *envp)
try {
    return wideSpawn(mode, path, argv, envp, true, true);
}
QMO_C_CATCH(qmoCrtConv)

/* The command interpreter's exit code, as Windows gives it (glibc gives a
** wait status); with a null command, whether there is an interpreter. */
int rtl_system(const char *command)
try {
    int status = system(command);
    if (!command || status == -1)
        return status;
    return platExitCode(status);
}
QMO_C_CATCH(qmoCrtConv)

int rtl_wsystem(const char16_t *command)
try {
    if (!command)
        return rtl_system(nullptr);
    std::string c;
    return toUtf8(command, c) ? rtl_system(c.c_str()) : -1;
}
QMO_C_CATCH(qmoCrtConv)

VYR_END_C

/* ---- The `l` forms -------------------------------------------------- */

namespace {

/* The strings from arg0 up to the null pointer as a new array ending in
** null; for the environment forms the array after that pointer goes to
** *envp. Null with ENOMEM when the array cannot be had. */
template <class CharT> const CharT **gatherList(const CharT *arg0, va_list ap, const CharT *const **envp)
{
    va_list counting;
    va_copy(counting, ap);
    size_t n = 0;
    for (const CharT *a = arg0; a; a = va_arg(counting, const CharT *))
        n++;
    va_end(counting);
    const CharT **argv = (const CharT **)malloc((n + 1) * sizeof *argv);
    if (!argv) {
        errno = ENOMEM;
        return nullptr;
    }
    size_t i = 0;
    if (arg0) {
        argv[i++] = arg0;
        while (i < n)
            argv[i++] = va_arg(ap, const CharT *);
        (void)va_arg(ap, const CharT *); /* the null pointer */
    }
    argv[i] = nullptr;
    if (envp)
        *envp = va_arg(ap, const CharT *const *);
    return argv;
}

/* The slot call runs inside the barrier, so the list is released whatever
** the slot does. */
template <class Call> intptr_t callAndRelease(void *argv, Call &&call)
{
    intptr_t result = qmoCBarrier<qmoCrtConv>(call);
    int err = errno;
    free(argv);
    errno = err;
    return result;
}

/* Gathers the list after arg0 (and for the environment forms the array
** after its null) and hands both to call. */
template <class CharT, class Call> intptr_t callWithList(const CharT *arg0, va_list ap, bool withEnv, Call &&call)
{
    const CharT *const *envp = nullptr;
    const CharT **argv = gatherList<CharT>(arg0, ap, withEnv ? &envp : nullptr);
    if (!argv)
        return -1;
    return callAndRelease(argv, [&] { return call(argv, envp); });
}

} // namespace

/* An `l` form: `lead` is the parenthesised parameters before the path
** (each with its comma), `...` the call of the vector slot over path, argv
** and, for the environment forms, envp. */
#define QMO_LEAD(...) __VA_ARGS__
#define QMO_LIST_FORM(name, CharT, withEnv, lead, ...)                                                                 \
    intptr_t name(QMO_LEAD lead const CharT *path, const CharT *arg0, ...)                                             \
    try {                                                                                                              \
        va_list ap;                                                                                                    \
        va_start(ap, arg0);                                                                                            \
        intptr_t result = callWithList<CharT>(                                                                         \
            arg0, ap, withEnv,                                                                                         \
            [&](const CharT *const *argv, [[maybe_unused]] const CharT *const *envp) { return __VA_ARGS__; });         \
        va_end(ap);                                                                                                    \
        return result;                                                                                                 \
    }                                                                                                                  \
    QMO_C_CATCH(qmoCrtConv)
#define QMO_EXEC_L(name, CharT, slot) QMO_LIST_FORM(name, CharT, false, (), qmoDispatch.slot(path, argv))
#define QMO_EXEC_LE(name, CharT, slot) QMO_LIST_FORM(name, CharT, true, (), qmoDispatch.slot(path, argv, envp))
#define QMO_SPAWN_L(name, CharT, slot)                                                                                 \
    QMO_LIST_FORM(name, CharT, false, (int mode, ), qmoDispatch.slot(mode, path, argv))
#define QMO_SPAWN_LE(name, CharT, slot)                                                                                \
    QMO_LIST_FORM(name, CharT, true, (int mode, ), qmoDispatch.slot(mode, path, argv, envp))

VYR_BEGIN_C
QMO_EXEC_L(qmo_execl, char, qmo_execv)
QMO_EXEC_L(qmo_wexecl, char16_t, qmo_wexecv)
QMO_EXEC_LE(qmo_execle, char, qmo_execve)
QMO_EXEC_LE(qmo_wexecle, char16_t, qmo_wexecve)
QMO_EXEC_L(qmo_execlp, char, qmo_execvp)
QMO_EXEC_L(qmo_wexeclp, char16_t, qmo_wexecvp)
QMO_EXEC_LE(qmo_execlpe, char, qmo_execvpe)
QMO_EXEC_LE(qmo_wexeclpe, char16_t, qmo_wexecvpe)
QMO_SPAWN_L(qmo_spawnl, char, qmo_spawnv)
QMO_SPAWN_L(qmo_wspawnl, char16_t, qmo_wspawnv)
QMO_SPAWN_LE(qmo_spawnle, char, qmo_spawnve)
QMO_SPAWN_LE(qmo_wspawnle, char16_t, qmo_wspawnve)
QMO_SPAWN_L(qmo_spawnlp, char, qmo_spawnvp)
QMO_SPAWN_L(qmo_wspawnlp, char16_t, qmo_wspawnvp)
QMO_SPAWN_LE(qmo_spawnlpe, char, qmo_spawnvpe)
QMO_SPAWN_LE(qmo_wspawnlpe, char16_t, qmo_wspawnvpe)
VYR_END_C
#undef QMO_EXEC_L
#undef QMO_EXEC_LE
#undef QMO_SPAWN_L
#undef QMO_SPAWN_LE
#undef QMO_LIST_FORM
#undef QMO_LEAD

/* ---- Clock and fixed path functions --------------------------------- */

VYR_BEGIN_C

int rtl_ftime(qmo_timeb_t *tb)
try {
    if (!tb)
        return 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tzset();
    struct tm local;
    time_t t = now.tv_sec;
    localtime_r(&t, &local);
    tb->time = now.tv_sec;
    tb->millitm = (uint16_t)(now.tv_nsec / 1000000);
    tb->timezone = (int16_t)(timezone / 60); /* glibc's: seconds west, standard time */
    tb->dstflag = local.tm_isdst > 0 ? 1 : 0;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void qmo_searchenv(const char *filename, const char *varname, char *pathname)
{
    qmoCBarrier<qmoCrtConv>([&] { platSearchEnv(filename, varname, pathname); });
}

char *qmo_fullpath(char *absPath, const char *relPath, size_t maxLength)
{
    return qmoCBarrier<qmoCrtConv>([&] { return platFullPath(absPath, relPath, maxLength); });
}

void qmo_makepath(char *path, const char *drive, const char *dir, const char *fname, const char *ext)
try {
    platMakePath(path, drive, dir, fname, ext);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmo_splitpath(const char *path, char *drive, char *dir, char *fname, char *ext)
try {
    platSplitPath(path, drive, dir, fname, ext);
}
QMO_C_CATCH_VOID(qmoCrtConv)

VYR_END_C
