/*
** Change notifications. See platnotify.h.
**
** Every handle counts the changes meant for it. A wait reads the whole
** queue, hands each event to the handles of its watch (all of them for an
** overflow) and answers signalled while the count is above the mark that
** the last re-arm left; the count a signalled wait saw is what the next
** re-arm consumes. The table of watches, the counts and the reading of the
** queue share one lock; a wait sleeps on the descriptor outside it, a few
** milliseconds at a time.
*/
#include "platform/platnotify.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platerror.h"
#include "platform/platname.h"
#include "platform/platvol.h"

namespace {

constexpr DWORD kAllFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                              FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                              FILE_NOTIFY_CHANGE_LAST_ACCESS | FILE_NOTIFY_CHANGE_CREATION |
                              FILE_NOTIFY_CHANGE_SECURITY;
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr int kRecheckMs = 5;
/* Events about the directory itself: its listing is gone whatever the filter. */
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

/* The filter bits an event answers to. An attribute event may be a mode,
** owner or time change, which inotify does not tell apart. */
DWORD filterOfEvent(uint32_t mask)
{
    if (mask & kSelfEvents)
        return kAllFilters;
    DWORD bits = 0;
    if (mask & kNameEvents)
        bits |= (mask & IN_ISDIR) ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
    if (mask & IN_MODIFY)
        bits |= FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
    if (mask & IN_ATTRIB)
        bits |= FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
    if (mask & IN_ACCESS)
        bits |= FILE_NOTIFY_CHANGE_LAST_ACCESS;
    return bits;
}

/* The kernel events that can answer to a filter. */
uint32_t eventsOfFilter(DWORD filter)
{
    uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF;
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME))
        mask |= kNameEvents;
    if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))
        mask |= IN_MODIFY;
    if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                  FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY))
        mask |= IN_ATTRIB;
    if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS)
        mask |= IN_ACCESS;
    return mask;
}

class ChangeObject;

struct Watches {
    std::mutex lock;
    int fd = -1;                                        /* made at the first watch, kept for the process */
    std::map<int, std::vector<ChangeObject *>> byWatch; /* kernel watch -> its handles */
};

Watches &watches()
{
    static Watches *w = new Watches; /* reachable for the life of the process */
    return *w;
}

class ChangeObject : public platKernelObject {
public:
    explicit ChangeObject(DWORD f) : platKernelObject(PLAT_HANDLE_CHANGE), filter(f) {}
    ~ChangeObject() override;
    /* Another thread's wait may read the event meant for this handle while
    ** this one sleeps on the descriptor, so a sleeping wait looks again
    ** every few milliseconds, and a wait over several handles steps the
    ** same way (no descriptor of its own). */
    DWORD wait(DWORD milliseconds) override;

    const DWORD filter;
    /* Under the lock of watches(). */
    int wd = -1;          /* -1 once the kernel dropped the watch */
    bool gone = false;    /* the directory was deleted, moved or unmounted */
    uint64_t changes = 0; /* changes meant for this handle */
    uint64_t seen = 0;    /* the count the last signalled wait saw */
    uint64_t armed = 0;   /* the count the last re-arm consumed */

    bool signalled() const { return gone || changes > armed; }
};

/* Reads every queued event and counts it for the handles it concerns.
** Caller holds the lock. */
void drain(Watches &w)
{
    if (w.fd < 0)
        return;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(w.fd, buffer, sizeof buffer);
        if (n <= 0)
            return; /* EAGAIN: the queue is empty */
        for (ssize_t at = 0; at + (ssize_t)sizeof(struct inotify_event) <= n;) {
            const auto *e = (const struct inotify_event *)(buffer + at);
            at += (ssize_t)sizeof(struct inotify_event) + (ssize_t)e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                for (auto &watch : w.byWatch)
                    for (ChangeObject *o : watch.second)
                        o->changes++;
                continue;
            }
            auto it = w.byWatch.find(e->wd);
            if (it == w.byWatch.end())
                continue; /* a watch removed since: its handles are closed */
            DWORD bits = filterOfEvent(e->mask);
            for (ChangeObject *o : it->second) {
                if (bits & o->filter)
                    o->changes++;
                if (e->mask & kSelfEvents)
                    o->gone = true;
                if (e->mask & IN_IGNORED)
                    o->wd = -1;
            }
            if (e->mask & IN_IGNORED)
                w.byWatch.erase(it);
        }
    }
}

ChangeObject::~ChangeObject()
{
    Watches &w = watches();
    std::lock_guard<std::mutex> g(w.lock);
    if (wd < 0)
        return;
    auto it = w.byWatch.find(wd);
    if (it == w.byWatch.end())
        return;
    std::vector<ChangeObject *> &list = it->second;
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == this) {
            list.erase(list.begin() + (ptrdiff_t)i);
            break;
        }
    if (list.empty()) {
        inotify_rm_watch(w.fd, wd);
        w.byWatch.erase(it);
    }
}

DWORD ChangeObject::wait(DWORD milliseconds)
{
    using Clock = std::chrono::steady_clock;
    Watches &w = watches();
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(w.lock);
            drain(w);
            if (signalled()) {
                seen = changes;
                return WAIT_OBJECT_0;
            }
        }
        int timeout = kRecheckMs;
        if (milliseconds != INFINITE) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return WAIT_TIMEOUT;
            if (left < timeout)
                timeout = (int)left;
        }
        struct pollfd p = {w.fd, POLLIN, 0};
        if (poll(&p, 1, timeout) < 0 && errno != EINTR) {
            platSetLastErrorFromErrno(errno);
            return WAIT_FAILED;
        }
    }
}

HANDLE fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

} // namespace

HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL watchSubtree, DWORD filter)
{
    std::string name;
    if (!platPathIn(path, name))
        return INVALID_HANDLE_VALUE;
    if (filter == 0 || (filter & ~kAllFilters) != 0)
        return fail(ERROR_INVALID_PARAMETER);
    if (watchSubtree)
        return fail(ERROR_NOT_SUPPORTED);
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : platWin32ErrorFromErrno(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(ERROR_DIRECTORY);
    if (GetDriveTypeA(name.c_str()) == DRIVE_REMOTE)
        return fail(ERROR_NOT_SUPPORTED);
    platRef<ChangeObject> object = platRef<ChangeObject>::adopt(new ChangeObject(filter));
    {
        Watches &w = watches();
        std::lock_guard<std::mutex> g(w.lock);
        if (w.fd < 0 && (w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0)
            return fail(platWin32ErrorFromErrno(errno));
        /* Events already queued came before this handle. */
        drain(w);
        int wd = inotify_add_watch(w.fd, name.c_str(), eventsOfFilter(filter) | IN_ONLYDIR | IN_MASK_ADD);
        if (wd < 0)
            return fail(errno == ENOTDIR ? ERROR_DIRECTORY : platWin32ErrorFromErrno(errno));
        object->wd = wd;
        w.byWatch[wd].push_back(object.get());
    }
    HANDLE h = platHandleOpen(object);
    return h ? h : INVALID_HANDLE_VALUE;
}

BOOL FindNextChangeNotification(HANDLE handle)
{
    platRef<ChangeObject> object = platHandleRefAs<ChangeObject>(handle, PLAT_HANDLE_CHANGE);
    if (!object)
        return FALSE;
    Watches &w = watches();
    std::lock_guard<std::mutex> g(w.lock);
    drain(w);
    object->armed = object->seen;
    return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE handle)
{
    if (!platHandleRef(handle, PLAT_HANDLE_CHANGE))
        return FALSE;
    return CloseHandle(handle);
}

int platChangeNotifyDescriptor()
{
    Watches &w = watches();
    std::lock_guard<std::mutex> g(w.lock);
    return w.fd;
}
