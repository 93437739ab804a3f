/*
 * Decides whether a directory listing may be cached and whether a cached one still describes the
 * directory. cachingMode, shared by the whole process, picks the evidence. In mode 1
 * nt_cache_dir_eligible starts a watch at opening and leaves its handle with the caller,
 * nt_cache_dir_still_valid polls it later, and nt_directory_cache_invalidate closes it. In mode 2
 * the directory's last-write time is read again and compared with the one the caller passes in.
 * Apart from this, a table of server clock offsets is filled on demand under a mutex.
 */
#include "fileaccess/pfantcache.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfasyscall.h"
#include "platform/platnotify.h"

namespace {

int cachingMode = 2;

struct ServerClock {
    std::string server;
    // Zero means the offset may be used. A failure is stored too, so a server that did not answer
    // is not asked again.
    int32_t status;
    int64_t offset;
};

/* Sorted by server name, byte-wise; entries are never refreshed. Made at
** first use: the library runs no static constructors. */
std::vector<ServerClock> &serverTable()
{
    // Allocated and never deleted, so no destructor can take the table away from code that still
    // runs at process exit.
    static auto *table = new std::vector<ServerClock>;
    return *table;
}
thrMutex *cacheMutex = nullptr;
thrMutex *cacheLock() { return thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&cacheMutex) : nullptr; }

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
int64_t fileTimeValue(const FILETIME &t) { return (int64_t)(((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime); }

int64_t systemNow()
{
    FILETIME t;
    win32GetSystemTimeAsFileTime(&t);
    return fileTimeValue(t);
}

/* "nt_cache> path label m/d/y hh:mm:ss:mmm" in local time. */
void traceTime(const char *path, const char *label, int64_t fileTime)
{
    if (!pfa_dir_cache_tracing())
        return;
    // There are 10,000,000 ticks in a second: 15,000,000 ticks after the epoch split into 1 second
    // and 500 milliseconds.
    int64_t ticks = fileTime - NT_CACHE_EPOCH_1970;
    time_t seconds = (time_t)(ticks / 10000000);
    int ms = (int)((ticks % 10000000) / 10000);
    struct tm t {};
    localtime_r(&seconds, &t);
    vyr_printf("nt_cache> %s %s %d/%d/%d %02d:%02d:%02d:%03d\n", path, label, t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
               t.tm_hour, t.tm_min, t.tm_sec, ms);
}

void traceLine(const char *format, const char *path)
{
    if (pfa_dir_cache_tracing())
        vyr_printf(format, path);
}

// The cast keeps a byte above 127 from reaching the letter test as a negative number.
bool remotePath(const char *path) { return path[0] == '\\' || nt_cache_drive_is_remote((unsigned char)path[0]); }

void closeWatch(HANDLE *watch)
{
    FindCloseChangeNotification(*watch);
    *watch = INVALID_HANDLE_VALUE;
}

} // namespace

int ntCachePathEligible(const char *path)
{
    if (!path)
        return 0;
    if (path[0] == '/')
        return cachingMode == 1 ? 1 : 0;
    // No letter has a drive record, so this answers 0 for a path that does not start with a slash,
    // the empty path included.
    return nt_cache_drive_eligible((unsigned char)path[0]);
}

bool ntCacheDirWriteTime(const char *path, int64_t *out)
{
    // Zero access is enough to read times, and Windows semantics demand the backup flag for
    // opening a directory at all.
    HANDLE h = pfafs_create_file(path, 0, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILETIME written;
    BOOL ok = win32GetFileTime(h, nullptr, nullptr, &written);
    win32CloseFileHandle(h);
    // On failure *out keeps its old value, which is why the callers start theirs at 0.
    if (ok)
        *out = fileTimeValue(written);
    return ok != 0;
}

extern "C" {

void *nt_cache_drive(int)
try {
    return nullptr;
}
QMO_C_CATCH(qmoNullConv)

int nt_cache_drive_is_remote(int letter)
try {
    return nt_cache_drive(letter) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int nt_cache_drive_is_samba(int letter)
try {
    return nt_cache_drive(letter) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int nt_cache_drive_eligible(int letter)
try {
    if (cachingMode == 0 || !nt_cache_drive(letter))
        return 0;
    return 0; /* no drive record carries an eligibility flag here */
}
QMO_C_CATCH(qmoNullConv)

int set_nt_directory_caching(int mode)
try {
    // Listings cached under the old mode carry that mode's evidence, which the new mode does not
    // look at. The note is given even when the same non-zero mode is set again.
    if (mode != 0 && cachingMode != 0)
        dbg_info("set_nt_directory_caching", "existing dirs may act strange");
    cachingMode = mode;
    return mode;
}
QMO_C_CATCH(qmoNullConv)

int get_nt_directory_caching(void)
try {
    return cachingMode;
}
QMO_C_CATCH(qmoNullConv)

int nt_cache_dir_eligible(const char *path, int32_t *eligible, HANDLE *watch, int64_t *write_time)
try {
    if (cachingMode == 0 || !path)
        return 0;
    int result = ntCachePathEligible(path);
    if (eligible)
        *eligible = result;
    // This return leaves *watch and *write_time untouched, so the caller must have given them a
    // value before the call.
    if (!result)
        return 0;
    if (cachingMode == 1) {
        /* A watch with nowhere to keep it could prove nothing later. */
        HANDLE h = watch ? pfafs_watch_directory(path, FALSE, NT_CACHE_WATCH_FILTER) : INVALID_HANDLE_VALUE;
        if (watch)
            *watch = h;
        // Both an invalid and a null handle count as no watch. Without one the directory is not
        // eligible, since no later change could be noticed.
        result = h != INVALID_HANDLE_VALUE && h != nullptr;
    } else if (cachingMode == 2) {
        int64_t t = 0;
        result = ntCacheDirWriteTime(path, &t) && !nt_cache_too_recent(path, t);
        if (write_time)
            *write_time = t;
    }
    if (eligible)
        *eligible = result;
    return result;
}
QMO_C_CATCH(qmoNullConv)

int nt_cache_dir_still_valid(const char *path, int eligible, HANDLE *watch, int64_t write_time)
try {
    if (!path)
        return 0;
    if (cachingMode == 1) {
        /* Only a live watch that stayed quiet proves the listing; a watch
        ** that cannot be polled proves nothing. */
        if (watch && WaitForSingleObject(*watch, 0) == WAIT_TIMEOUT) {
            traceLine("nt_cache> %s OK\n", path);
            return 1;
        }
        // A watch that has reported is closed, not armed again, and its handle is marked invalid
        // so that it is not closed twice. Watching the directory again takes a new
        // nt_cache_dir_eligible call.
        if (eligible && watch && *watch != INVALID_HANDLE_VALUE)
            closeWatch(watch);
        traceLine("nt_cache> %s STALE\n", path);
        return 0;
    }
    if (cachingMode == 2) {
        int64_t now = 0;
        // Equality is tested, not order, so a write time set back to an earlier value also makes
        // the listing stale. A directory that cannot be read is stale as well.
        bool same = ntCacheDirWriteTime(path, &now) && now == write_time;
        traceTime(path, same ? "OK" : "STALE", now);
        return same ? 1 : 0;
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int nt_directory_cache_invalidate(HANDLE *watch)
try {
    if (cachingMode != 1 || !watch || *watch == INVALID_HANDLE_VALUE)
        return 0;
    // A null handle is replaced by the invalid one without a close, and the answer is 0 because no
    // watch was ended.
    if (*watch == nullptr) {
        dbg_info("nt_directory_cache_invalidate", "unexpected NULL");
        *watch = INVALID_HANDLE_VALUE;
        return 0;
    }
    closeWatch(watch);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int nt_cache_server_offset(const char *server, int64_t *offset)
try {
    if (!server)
        return 0;
    // Held over the search, the network request and the insertion. This keeps the found position
    // valid and stops two threads from asking the same server twice.
    thrMutexGuard lock(cacheLock());
    std::vector<ServerClock> &table = serverTable();
    auto at = table.begin();
    // Stops at the match or at the place where the name belongs. With "alpha" and "gamma" stored,
    // "beta" stops at "gamma" and is inserted before it. Case counts, so "SRV" and "srv" are two
    // entries.
    while (at != table.end() && strcmp(at->server.c_str(), server) < 0)
        ++at;
    if (at == table.end() || at->server != server) {
        std::string name = std::string("\\\\") + server;
        VyrWideArg wname(name.c_str());
        // The status starts as a failure, so a name that cannot be converted to wide text is
        // recorded as one.
        ServerClock entry{server, 1, 0};
        LPBYTE buffer = nullptr;
        if (wname.Text()) {
            entry.status = (int32_t)win32NetRemoteTOD(wname.Text(), &buffer);
            if (entry.status == 0 && buffer) {
                const TIME_OF_DAY_INFO *tod = (const TIME_OF_DAY_INFO *)buffer;
                // Seconds since 1970 become file-time units; the cast comes first because a 32-bit
                // product would wrap after 429 seconds. A server five seconds ahead gives an
                // offset of about 50,000,000.
                entry.offset = (int64_t)tod->tod_elapsedt * 10000000 + NT_CACHE_EPOCH_1970 - systemNow();
            }
            if (buffer)
                win32NetApiBufferFree(buffer);
        }
        // Inserting may move the entries, so the position has to be taken from the result.
        at = table.insert(at, entry);
    }
    if (at->status != 0)
        return 0;
    if (offset)
        *offset = at->offset;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int nt_cache_too_recent(const char *path, int64_t write_time)
try {
    if (!path)
        return 1;
    int64_t window = NT_CACHE_LOCAL_WINDOW, offset = 0;
    if (remotePath(path)) {
        /* The server is the drive record's; a name starting with a backslash
        ** has no drive, and no drive record exists here, so no offset. */
        traceLine("nt_cache> can't get remote system time for %s\n", path);
        return 1;
    }
    int64_t adjusted = systemNow() + offset;
    uint64_t age = (uint64_t)adjusted - (uint64_t)write_time;
    // The local window is 2 seconds, its limit included: a directory written 1.5 seconds ago has
    // an age of 15,000,000 and is too recent, one written 3 seconds ago is not.
    if (age > (uint64_t)window) {
        traceTime(path, "NOT TOO RECENT", write_time);
        return 0;
    }
    traceTime(path, "TOO RECENT", write_time);
    traceTime("", "(adjusted local time)", adjusted);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
