/*
** Event wait sets and the event processor. See qmoevent.h.
**
** One pass of WaitForEvents looks at every kind in turn: a select over the
** sockets, a handle wait, the always events, the application polls. The
** pass wait is the slice divided by the number of kinds, so one pass over
** all kinds lasts about one slice; the first pass waits for nothing.
*/
#include "basictk/baselib/baselibsrc/qmoevent.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/baselib/baselibsrc/qmosync.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_sock.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "platform/platkobj.h"
#include "platform/platwin32x.h"

/* ---- Kind numbers ------------------------------------------------------- */

int32_t qmoEvent::CurrentKind = 0;

namespace {

// Constant-initialised to null, so NewKind may run before the load row has built the mutex; it
// then counts without a lock.
constinit thrMutex *registryMutex = nullptr;

void registryLoad() { registryMutex = new thrMutex(0); }

void registryExit()
{
    delete registryMutex;
    registryMutex = nullptr;
}

} // namespace

// Hands out process-wide kind numbers. The counter starts at 0 and is raised before use, so the
// first number is 1.
int32_t qmoEvent::NewKind()
{
    // The pointer is read once, so that Lock and Unlock act on the same mutex or are both skipped.
    thrMutex *m = registryMutex;
    if (m)
        m->Lock();
    int32_t kind = ++CurrentKind;
    if (m)
        m->Unlock();
    return kind;
}

/* ---- Base events ---------------------------------------------------------- */

qmoBaseEvent::~qmoBaseEvent() = default;

qmoEVENTEvent::qmoEVENTEvent(qmoThrEvent &event) : qmoMOEvent((HANDLE)event, QMO_HANDLE_WAITABLE, &event) {}

// Filed as a console handle whatever standard input really is; handleFires finds out at each
// signal whether it is a terminal.
qmoSTDINEvent::qmoSTDINEvent() : qmoMOEvent(GetStdHandle(STD_INPUT_HANDLE), QMO_HANDLE_CONSOLE, nullptr) {}

/* ---- Events and lists ----------------------------------------------------- */

qmoEvent::~qmoEvent() { delete m_base; }

void qmoEvent::SetBaseEvent(qmoBaseEvent *base)
{
    // The event owns its base event. Setting the same one again must not reach the delete, which
    // would leave the event holding freed memory.
    if (base == m_base)
        return;
    delete m_base;
    m_base = base;
}

void qmoEvent::SetFired(bool fired)
{
    if (m_base)
        m_base->fired = fired;
}

bool qmoEvent::Wait(const qmoTimeval &limit)
{
    // A list of one, waited on with a slice of 10000 microseconds, that is 10 ms.
    List list;
    list.push_back(this);
    return qmoEventProcessor::WaitForEvents(list, limit, qmoTimeval(0, 10000)) > 0;
}

bool qmoEvent::List::Remove(qmoEvent *event)
{
    // Takes out only the first match; the event itself is not deleted.
    auto it = std::find(begin(), end(), event);
    if (it == end())
        return false;
    erase(it);
    return true;
}

qmoTimeval qmoEventNow()
{
    struct timespec ts;
    // The monotonic clock is used so that setting the system time does not move running deadlines.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qmoTimeval((int32_t)ts.tv_sec, (int32_t)(ts.tv_nsec / 1000));
}

/* ---- The wait ------------------------------------------------------------- */

namespace {

constexpr qmoTimeval kZero(0, 0);

/* Whether a signalled handle of the event's kind really fired. */
bool handleFires(const qmoMOEvent *e)
{
    switch (e->handleKind) {
    // Must not wait a second time: for an auto-reset event the wait that succeeded has already
    // consumed the signal.
    case QMO_HANDLE_WAITABLE: return true;
    case QMO_HANDLE_CONSOLE: {
        int fd = platHandleDescriptor(e->handle);
        // A terminal counts as fired only when a key is pending, so a signal without one does not
        // end the wait.
        if (fd >= 0 && isatty(fd))
            return qmoConsoleKeyPending(e->handle);
        break; /* standard input that is not a terminal is a pipe */
    }
    default: break;
    }
    /* A pipe fires with data waiting, and also once its writer has gone: the
    ** reader must get to see the end instead of waiting on. */
    return WaitForSingleObject(e->handle, 0) == WAIT_OBJECT_0;
}

struct timeval toTimeval(const qmoTimeval &t)
{
    // Works on the total in microseconds, so an uneven pair comes out in normal form: 1 s and
    // 1500000 us become 2 s and 500000 us. Negative times become 0. An infinite time has no such
    // form; selectStep passes a null pointer for it instead.
    int64_t us = (int64_t)t.tv_sec * 1000000 + t.tv_usec;
    if (us < 0)
        us = 0;
    struct timeval tv;
    tv.tv_sec = (time_t)(us / 1000000);
    tv.tv_usec = (suseconds_t)(us % 1000000);
    return tv;
}

DWORD toMilliseconds(const qmoTimeval &t)
{
    if (t.IsInfinite())
        return INFINITE;
    int32_t ms = t.msec();
    // A negative value must not be cast as it is: -1 would turn into INFINITE.
    return ms < 0 ? 0 : (DWORD)ms;
}

/* Sleeps for t when it is positive and finite. */
void sleepFor(const qmoTimeval &t)
{
    if (t.IsInfinite())
        return;
    int64_t us = (int64_t)t.tv_sec * 1000000 + t.tv_usec;
    if (us <= 0)
        return;
    struct timespec ts = {(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
    // An interrupted nanosleep leaves the unslept time in ts, so the loop goes on with the rest
    // and does not start over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/* The events of one wait, filed by kind. */
struct WaitSet {
    std::vector<qmoSelectEvent *> sockets;
    plat_fd_set sets[3];
    bool setUsed[3] = {false, false, false};
    std::vector<qmoMOEvent *> handles;
    std::vector<qmoAlwaysEvent *> always;
    std::vector<qmoAppEvent *> apps;

    // Files the base events by kind and keeps plain pointers to them, so no base event in the list
    // may be replaced or deleted until the wait is over. Null entries are passed over; Run uses
    // them for disabled events.
    void sort(qmoEvent::List &list)
    {
        for (auto &s : sets)
            qmo_fds_zero(&s);
        for (qmoEvent *ev : list) {
            if (!ev)
                continue;
            // Refresh comes before the base event is read, so a base event it sets is the one that
            // gets filed.
            ev->Refresh();
            qmoBaseEvent *b = ev->GetBaseEvent();
            if (!b)
                continue;
            // Clears what an earlier wait left behind, since the result of this wait is read from
            // the same flag.
            b->fired = false;
            if (qmoMOEvent *m = b->AsMOEvent()) {
                handles.push_back(m);
            } else if (qmoSelectEvent *s = b->AsSelectEvent()) {
                int kind = s->selectKind;
                // The kind indexes the three sets, 0 read, 1 write and 2 except, in the order
                // select takes them. An event of another kind is left out and does not fire.
                if (kind < 0 || kind > 2)
                    continue;
                qmo_fds_set(s->socket, &sets[kind]);
                setUsed[kind] = true;
                sockets.push_back(s);
            } else if (qmoAlwaysEvent *a = b->AsAlwaysEvent()) {
                always.push_back(a);
            } else if (qmoAppEvent *p = b->AsAppEvent()) {
                apps.push_back(p);
            }
        }
    }

    int selectStep(const qmoTimeval &wait)
    {
        plat_fd_set result[3];
        plat_fd_set *ptr[3];
        for (int i = 0; i < 3; i++) {
            // select overwrites the sets it is given, so each pass works on copies and the
            // originals serve the next one. Sets without a socket are passed as null.
            result[i] = sets[i];
            ptr[i] = setUsed[i] ? &result[i] : nullptr;
        }
        struct timeval tv = toTimeval(wait);
        // A time-out and a failure both count as no socket ready.
        if (qmo_select_fds(ptr[0], ptr[1], ptr[2], wait.IsInfinite() ? nullptr : &tv) <= 0)
            return 0;
        int count = 0;
        for (qmoSelectEvent *s : sockets)
            if (qmo_fd_isset(s->socket, &result[s->selectKind])) {
                s->fired = true;
                count++;
            }
        return count;
    }

    /* Handle arrays in list order; a handle that is signalled without
    ** firing moves to the end so the others get their turn. Only the first
    ** 64 take part: the system's handle wait takes no more. */
    int handleStep(std::vector<size_t> &order, std::vector<HANDLE> &array, const qmoTimeval &wait)
    {
        DWORD n = (DWORD)array.size();
        DWORD ms = toMilliseconds(wait);
        /* The sandbox records each wait's result with errno and the last
        ** error, and a replay takes them instead of waiting; the rest of the
        ** step passes it by. */
        qmoSbCallScope sandbox;
        // The system reports the lowest signalled index, so a handle signalled without firing
        // would hide those after it. If B in A, B, C does that, the order becomes A, C, B. At most
        // n rounds are made, and one pass reports at most one handle.
        for (DWORD round = 0; round < n; round++) {
            DWORD r = (DWORD)qmoSbRecordedWait(sandbox.sb, "WaitForMultipleObjects", true,
                                               [&] { return WaitForMultipleObjects(n, array.data(), FALSE, ms); });
            DWORD i;
            if (r < WAIT_OBJECT_0 + n)
                i = r - WAIT_OBJECT_0;
            else if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + n)
                i = r - WAIT_ABANDONED_0;
            else
                return 0; /* time-out or failure: the other kinds go on */
            // array[i] is the handle of handles[order[i]]; the two vectors must be changed
            // together for this to hold.
            qmoMOEvent *e = handles[order[i]];
            if (handleFires(e)) {
                e->fired = true;
                return 1;
            }
            // The caller owns both vectors, so the new order carries over to its later passes.
            size_t idx = order[i];
            HANDLE h = array[i];
            order.erase(order.begin() + i);
            array.erase(array.begin() + i);
            order.push_back(idx);
            array.push_back(h);
        }
        return 0;
    }
};

} // namespace

int qmoEventProcessor::WaitForEvents(qmoEvent::List &list, const qmoTimeval &limit, const qmoTimeval &slice)
{
    // With nothing to wait for, a finite limit is slept through, while an infinite one returns at
    // once.
    if (list.empty()) {
        if (!limit.IsInfinite())
            sleepFor(limit);
        return 0;
    }
    WaitSet set;
    set.sort(list);
    // Counts the separate waits in a pass: all sockets share one, all handles share one, and each
    // application event polls on its own. Three sockets, two handles and two application events
    // make 4, so a slice of 100 ms gives each wait 25 ms.
    int32_t kinds = (set.sockets.empty() ? 0 : 1) + (int32_t)set.apps.size() + (set.handles.empty() ? 0 : 1);
    std::vector<size_t> order;
    std::vector<HANDLE> array;
    for (size_t i = 0; i < set.handles.size() && i < MAXIMUM_WAIT_OBJECTS; i++) {
        order.push_back(i);
        array.push_back(set.handles[i]->handle);
    }

    qmoTimeval perPass;
    if (limit != 0) {
        // A zero slice means no slicing: the whole limit is divided among the waits.
        perPass = slice == 0 ? limit : slice;
        if (kinds > 0)
            perPass = perPass / kinds;
    }
    qmoTimeval now = qmoEventNow();
    qmoTimeval deadline = limit.IsInfinite() ? limit : now + limit;
    qmoTimeval wait; /* the first pass only polls */
    qmoTimeval passStart = now;
    for (;;) {
        int count = 0;
        if (!set.sockets.empty())
            count += set.selectStep(wait);
        if (!array.empty())
            count += set.handleStep(order, array, wait);
        // These fire on each pass, so with one in the list the first pass normally ends the wait.
        for (qmoAlwaysEvent *a : set.always) {
            a->fired = true;
            count++;
        }
        for (qmoAppEvent *p : set.apps)
            if (p->Poll(wait)) {
                p->fired = true;
                count++;
            }
        if (count > 0) {
            for (qmoEvent *ev : list) {
                qmoBaseEvent *b = ev ? ev->GetBaseEvent() : nullptr;
                // Each fired event may still decline through Confirm. It is then unmarked and
                // uncounted, and if none remain the wait goes on.
                if (b && b->fired && !ev->Confirm()) {
                    b->fired = false;
                    count--;
                }
            }
            if (count > 0)
                return count;
        }
        // A zero limit asks for a single look and gets no second pass.
        if (limit == 0)
            return 0;
        now = qmoEventNow();
        // With neither sockets nor handles no system wait has used up the time, so the rest of the
        // pass is slept here to keep the loop from spinning. If the polls took 3 ms of a 10 ms
        // pass, 7 ms remain; a rest of zero or less is not slept.
        if (set.sockets.empty() && array.empty() && !wait.IsInfinite()) {
            sleepFor(passStart + wait - now);
            now = qmoEventNow();
        }
        if (!deadline.IsInfinite() && !(deadline > now)) {
            // With several kinds, one looked at early may have become ready while a later one was
            // waiting, so a last pass without waiting follows. That pass leaves wait at 0, which
            // ends the loop here next time.
            if (wait == 0 || kinds < 2)
                return 0;
            wait = kZero; /* one last look at everything */
            passStart = now;
            continue;
        }
        wait = perPass;
        // Shortens the last wait so that it does not run past the deadline.
        if (!deadline.IsInfinite() && deadline - now < wait)
            wait = deadline - now;
        passStart = now;
    }
}

/* ---- The processor -------------------------------------------------------- */

qmoEventProcessor::Event::Event(qmoEvent *event, int32_t seconds, int32_t microseconds)
    : m_event(event), m_interval(seconds, microseconds)
{
    // The interval runs from construction until Enable, SetInterval or Run starts it again.
    m_deadline = qmoEventNow() + m_interval;
}

// The entry owns its event.
qmoEventProcessor::Event::~Event() { delete m_event; }

void qmoEventProcessor::Event::Enable()
{
    m_enabled = true;
    // Starts a full interval, so time spent disabled does not count towards the time-out.
    m_deadline = qmoEventNow() + m_interval;
}

void qmoEventProcessor::Event::SetInterval(int32_t seconds, int32_t microseconds)
{
    m_interval = qmoTimeval(seconds, microseconds);
    // A disabled entry gets its new deadline when Enable is called.
    if (m_enabled)
        m_deadline = qmoEventNow() + m_interval;
}

qmoEventProcessor::~qmoEventProcessor()
{
    // Entries still queued for removal are in m_events as well, so they are deleted here and need
    // no pass over m_remove.
    for (Event *e : m_events)
        delete e;
}

void qmoEventProcessor::Add(Event *event)
{
    // The processor owns an added entry from here on. Null and repeated entries are ignored; a
    // repeated one would be deleted twice.
    if (event && std::find(m_events.begin(), m_events.end(), event) == m_events.end())
        m_events.push_back(event);
}

void qmoEventProcessor::Remove(Event *event)
{
    if (!event || std::find(m_remove.begin(), m_remove.end(), event) != m_remove.end())
        return;
    // Deletion waits while Run is active, because Run works by index and the caller may be a
    // callback of this very entry. Otherwise the entry is deleted before Remove returns, and the
    // pointer must not be used again.
    m_remove.push_back(event);
    if (!m_running)
        FlushRemovals();
}

void qmoEventProcessor::FlushRemovals()
{
    std::vector<Event *> gone;
    // The queue is emptied first, so a Remove called from a destructor does not change the vector
    // being walked.
    gone.swap(m_remove);
    for (Event *e : gone) {
        // Only entries the processor holds are deleted; a stranger passed to Remove is dropped
        // from the queue and stays alive.
        auto it = std::find(m_events.begin(), m_events.end(), e);
        if (it != m_events.end()) {
            m_events.erase(it);
            delete e;
        }
    }
}

void qmoEventProcessor::Run(const qmoTimeval &duration, const qmoTimeval &slice)
{
    qmoTimeval end = duration.IsInfinite() ? duration : qmoEventNow() + duration;
    m_running = true;
    for (;;) {
        // Each round of the outer loop fixes the number of entries. An Add or Remove from a
        // callback ends the round, and the next one rebuilds the list and starts the interval of
        // each enabled entry afresh.
        size_t size = m_events.size();
        qmoEvent::List list;
        list.resize(size);
        qmoTimeval now = qmoEventNow();
        for (Event *e : m_events)
            if (e->m_enabled)
                e->m_deadline = now + e->m_interval;
        bool stop = false;
        do {
            now = qmoEventNow();
            // Clamped to zero once the end has passed. The inner loop runs at least once, so a
            // zero duration still gives one look without waiting.
            qmoTimeval remaining = end.IsInfinite() ? end : (end > now ? end - now : kZero);
            for (size_t i = 0; i < size; i++) {
                Event *e = m_events[i];
                // Slot i always belongs to entry i; a disabled entry leaves a null there to keep
                // the indexes aligned.
                list[i] = e->m_enabled ? e->m_event : nullptr;
                if (!e->m_enabled)
                    continue;
                // The wait ends at the nearest deadline: with 500 ms of the run left and entries
                // due in 200 and 800 ms, it lasts at most 200 ms.
                qmoTimeval left = e->m_deadline > now ? e->m_deadline - now : kZero;
                if (left < remaining)
                    remaining = left;
            }
            WaitForEvents(list, remaining, slice < remaining ? slice : remaining);
            now = qmoEventNow();
            // Callbacks may add entries during this loop, since new ones go to the end, past size,
            // and removals are only queued.
            for (size_t i = 0; i < size && !stop; i++) {
                Event *e = m_events[i];
                if (!e->m_enabled)
                    continue;
                if (e->m_event && e->m_event->IsFired()) {
                    // The deadline is renewed before the callback, so a SetInterval made in the
                    // callback has the last word. An event that fired is not also reported as
                    // timed out in the same pass.
                    e->m_deadline = now + e->m_interval;
                    // A callback that returns false ends Run, and the entries after it get no call
                    // in this pass.
                    stop = !e->OnEvent();
                } else if (!(e->m_deadline > now)) {
                    e->m_deadline = now + e->m_interval;
                    stop = !e->OnTimeout();
                }
            }
            if (stop)
                break;
        } while (m_remove.empty() && m_events.size() == size && (end.IsInfinite() || end > qmoEventNow()));
        // Removals queued before the stop are carried out before leaving, as no later round would
        // do it.
        if (stop) {
            FlushRemovals();
            break;
        }
        if (!m_remove.empty()) {
            FlushRemovals();
            continue;
        }
        if (m_events.size() != size)
            continue;
        break;
    }
    m_running = false;
}

/* ---- Pipe handles --------------------------------------------------------- */

void qmoPipeHandle::Close()
{
    // The handle is reset after closing, so a second Close does nothing and cannot close a handle
    // value the system has since reused.
    if (m_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
}

int qmoPipeHandle::Read(void *data, int count)
{
    int n = qmoReadFile(m_handle, data, count);
    // A read of 0 bytes means the writer has gone, so it is reported as -1 and a loop reading
    // until failure ends there.
    return n == 0 ? -1 : n;
}

int qmoPipeHandle::Write(const void *data, int count) { return qmoWriteFile(m_handle, data, count); }

/* ---- Descriptor sets ------------------------------------------------------ */

int qmo_fd_isset(SOCKET s, const plat_fd_set *set)
try {
    // A null set holds no socket, and the answer is brought to exactly 1 or 0.
    return set && qmo_fds_isset(s, set) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int qmo_select_fds(plat_fd_set *readfds, plat_fd_set *writefds, plat_fd_set *exceptfds, const struct timeval *timeout)
try {
    return qmo_select(64, readfds, writefds, exceptfds, timeout);
}
QMO_C_CATCH(qmoWinsockConv)

QMO_LOAD_ROW(qmoLoadRowEventRegistry, QMO_LOAD_EVENT_REGISTRY, registryLoad, registryExit);
