/*
** Event wait sets and the event processor.
**
** A qmoEvent is something a caller waits for; the qmoBaseEvent it owns
** says how the system watches it: a socket in a select set, a waitable
** handle, always ready, or an application poll. WaitForEvents waits on a
** list of them with a time limit and reports which fired; the processor
** adds timers and a dispatch loop for servers.
**
** Invariants:
** - A base event's fired byte is meaningful only between the end of one
**   WaitForEvents and the start of the next; the list must not change
**   while a wait runs. All state of a wait lives on its stack.
** - At most 64 sockets per select kind and 64 handles are watched at once:
**   further sockets are left out of the set, further handles out of the
**   handle wait.
** - Event kind numbers are handed out once each, under the event
**   registry's mutex.
*/
#pragma once

#include <cstdint>
#include <vector>

#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "platform/platsock.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class qmoSelectEvent;
class qmoMOEvent;
class qmoAlwaysEvent;
class qmoAppEvent;
class qmoThrEvent;

/* How the system can watch an event. */
class VYR_EXPORT qmoBaseEvent {
public:
    qmoBaseEvent() = default;
    qmoBaseEvent(const qmoBaseEvent &) = delete;
    qmoBaseEvent &operator=(const qmoBaseEvent &) = delete;

    /* Reserved for kinds outside the toolkit; null for every class here. */
    virtual qmoBaseEvent *AsForeignEvent() { return nullptr; }
    virtual qmoSelectEvent *AsSelectEvent() { return nullptr; }
    virtual qmoMOEvent *AsMOEvent() { return nullptr; }
    virtual qmoAlwaysEvent *AsAlwaysEvent() { return nullptr; }
    virtual qmoAppEvent *AsAppEvent() { return nullptr; }
    virtual ~qmoBaseEvent();

    bool fired = false;
};

/* Select kinds. */
enum { QMO_SELECT_READ = 0, QMO_SELECT_WRITE = 1, QMO_SELECT_EXCEPT = 2 };

class VYR_EXPORT qmoSelectEvent : public qmoBaseEvent {
public:
    qmoSelectEvent(SOCKET s, int32_t kind) : socket(s), selectKind(kind) {}
    qmoSelectEvent *AsSelectEvent() override { return this; }

    SOCKET socket;
    int32_t selectKind;
};

/* Handle kinds: what a signalled handle must also show to fire. */
enum {
    QMO_HANDLE_PIPE = 0,    /* data waiting, or the writer has gone */
    QMO_HANDLE_CONSOLE = 1, /* a terminal with input pending; else as a pipe */
    QMO_HANDLE_WAITABLE = 2 /* signalled is enough */
};

/* A waitable handle. */
class VYR_EXPORT qmoMOEvent : public qmoBaseEvent {
public:
    qmoMOEvent(HANDLE h, int32_t kind, void *src) : handle(h), handleKind(kind), source(src) {}
    qmoMOEvent *AsMOEvent() override { return this; }

    HANDLE handle;
    int32_t handleKind;
    void *source;
};

/* A toolkit event object. */
class VYR_EXPORT qmoEVENTEvent : public qmoMOEvent {
public:
    explicit qmoEVENTEvent(qmoThrEvent &event);
    /* A Win32 event handle, not owned. */
    explicit qmoEVENTEvent(HANDLE event) : qmoMOEvent(event, QMO_HANDLE_WAITABLE, nullptr) {}
};

class VYR_EXPORT qmoIOSTREAMEvent : public qmoMOEvent {
public:
    explicit qmoIOSTREAMEvent(HANDLE stream) : qmoMOEvent(stream, QMO_HANDLE_WAITABLE, stream) {}
};

class VYR_EXPORT qmoANOPIPEEvent : public qmoMOEvent {
public:
    explicit qmoANOPIPEEvent(HANDLE pipe) : qmoMOEvent(pipe, QMO_HANDLE_PIPE, pipe) {}
};

class VYR_EXPORT qmoPROCESSEvent : public qmoMOEvent {
public:
    explicit qmoPROCESSEvent(HANDLE process) : qmoMOEvent(process, QMO_HANDLE_WAITABLE, process) {}
};

/* The process's standard input. */
class VYR_EXPORT qmoSTDINEvent : public qmoMOEvent {
public:
    qmoSTDINEvent();
};

class VYR_EXPORT qmoAlwaysEvent : public qmoBaseEvent {
public:
    qmoAlwaysEvent *AsAlwaysEvent() override { return this; }
};

/* An event only the application can tell: polled once per pass. */
class VYR_EXPORT qmoAppEvent : public qmoBaseEvent {
public:
    qmoAppEvent *AsAppEvent() override { return this; }
    /* Whether the event is ready; may wait up to the given time. */
    virtual bool Poll(const qmoTimeval &wait) = 0;
};

class VYR_EXPORT qmoEvent {
public:
    /* Null entries are allowed and skipped. */
    class VYR_EXPORT List : public std::vector<qmoEvent *> {
    public:
        /* Removes the first entry equal to event; false when none is. */
        bool Remove(qmoEvent *event);
    };

    qmoEvent() = default;
    /* Takes ownership of base. */
    explicit qmoEvent(qmoBaseEvent *base) : m_base(base) {}
    qmoEvent(const qmoEvent &) = delete;
    qmoEvent &operator=(const qmoEvent &) = delete;

    /* After the system reported the event: whether it really fired. */
    virtual bool Confirm() { return true; }
    /* Before every wait: a subclass whose source changed replaces its base
    ** event here. */
    virtual void Refresh() {}
    virtual ~qmoEvent();
    virtual int32_t GetKind() const { return 0; }
    virtual void *Self() { return nullptr; }

    /* Deletes the previous base event. */
    void SetBaseEvent(qmoBaseEvent *base);
    qmoBaseEvent *GetBaseEvent() const { return m_base; }

    /* One event alone, polled every 0.01 s; true when it fired. */
    bool Wait(const qmoTimeval &limit);
    void SetFired(bool fired);
    /* False without a base event. */
    bool IsFired() const { return m_base && m_base->fired; }

    /* The last kind number handed out. */
    static int32_t CurrentKind;
    /* The next kind number (CurrentKind + 1), under the registry mutex. */
    static int32_t NewKind();

private:
    qmoBaseEvent *m_base = nullptr;
};

class VYR_EXPORT qmoEventProcessor {
public:
    /* A timer slot: OnEvent when its event fired, OnTimeout when its
    ** interval passed; false from either ends Run. */
    class VYR_EXPORT Event {
    public:
        /* Enabled, with the deadline one interval from now. The event
        ** (may be null) belongs to the slot from here on. */
        Event(qmoEvent *event, int32_t seconds, int32_t microseconds);
        Event(const Event &) = delete;
        Event &operator=(const Event &) = delete;
        virtual ~Event();
        virtual bool OnEvent() { return true; }
        virtual bool OnTimeout() { return true; }

        /* Enables and restarts the interval. */
        void Enable();
        void Disable() { m_enabled = false; }
        /* Restarts the interval with the new length while enabled. */
        void SetInterval(int32_t seconds, int32_t microseconds);
        qmoEvent *GetEvent() const { return m_event; }
        bool IsEnabled() const { return m_enabled; }
        const qmoTimeval &GetInterval() const { return m_interval; }
        const qmoTimeval &GetDeadline() const { return m_deadline; }

    private:
        friend class qmoEventProcessor;
        qmoEvent *m_event;
        bool m_enabled = true;
        qmoTimeval m_interval;
        qmoTimeval m_deadline;
    };

    qmoEventProcessor() = default;
    qmoEventProcessor(const qmoEventProcessor &) = delete;
    qmoEventProcessor &operator=(const qmoEventProcessor &) = delete;
    /* Deletes every slot still in the set. */
    virtual ~qmoEventProcessor();

    /* The set owns the slot; adding one twice does nothing. */
    void Add(Event *event);
    /* Queues the slot for removal; it is deleted after the current pass
    ** (at once when Run is not running). */
    void Remove(Event *event);
    size_t Size() const { return m_events.size(); }

    /* The number of events that fired and were confirmed; each has its
    ** fired byte set. Seconds INT_MAX in limit or slice mean no limit. */
    static int WaitForEvents(qmoEvent::List &list, const qmoTimeval &limit, const qmoTimeval &slice);

    /* Dispatches for duration: waits on the slots' events and calls their
    ** OnEvent or OnTimeout until one answers false or the time is up. */
    void Run(const qmoTimeval &duration, const qmoTimeval &slice);

private:
    void FlushRemovals();

    std::vector<Event *> m_events;
    std::vector<Event *> m_remove;
    bool m_running = false;
};

/* The current time of the clock every wait measures with (monotonic). */
VYR_EXPORT qmoTimeval qmoEventNow();

/* Holds one end of a pipe for the pipe streams and processes. */
class VYR_EXPORT qmoPipeHandle {
public:
    qmoPipeHandle() = default;
    explicit qmoPipeHandle(HANDLE h) : m_handle(h) {}
    qmoPipeHandle(const qmoPipeHandle &) = delete;
    qmoPipeHandle &operator=(const qmoPipeHandle &) = delete;

    /* Only when held; the holder is empty afterwards. */
    void Close();
    /* Bytes read; -1 for failure and for a read of nothing (the end). */
    int Read(void *data, int count);
    /* Bytes written, or -1. */
    int Write(const void *data, int count);
    HANDLE Get() const { return m_handle; }
    void Set(HANDLE h) { m_handle = h; }
    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

VYR_BEGIN_C
/* Nonzero when the socket is in the set. */
VYR_EXPORT int qmo_fd_isset(SOCKET s, const plat_fd_set *set);
/* qmo_select over the three sets (64 as the descriptor count). */
VYR_EXPORT int qmo_select_fds(plat_fd_set *readfds, plat_fd_set *writefds, plat_fd_set *exceptfds,
                              const struct timeval *timeout);
VYR_END_C
