/*
** Communication sources: the pollable base of connections, connectors,
** acceptors and channels, with its recorded error.
**
** A source has one state (values at or below 0 shared, positive ones the
** subclass's), an optional shared state lock, the first error's code, an
** expiry time that bounds every wait and a poll suspension count. The state
** lock is recursive per thread; notifications that must not run under it
** are queued with AtUnlock and run, in order, after the outermost release.
** A source without a lock does no locking and belongs to one thread.
*/
#pragma once

#include <cstdint>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

/* Notification mode; only 1 (asynchronous) is told apart. */
typedef int NtfModeT;
enum { QMO_NTF_ASYNC = 1 };

/* Log level of an error report; not kept. */
typedef int LogLevelT;

class qmoLogger;

/* The error a source keeps: only the code. */
class VYR_EXPORT qmoErrorInfo : public qmoObject {
public:
    qmoErrorInfo() = default;
    qmoErrorInfo(QmoErrorT code, LogLevelT level, const void *src, const char *format, ...);
    void SetInfo(QmoErrorT code, LogLevelT level, const void *src, const char *format, ...);
    void SetInfov(QmoErrorT code, LogLevelT level, const void *src, const char *format, va_list args);
    qmoObject *Clone() const override;
    QmoErrorT GetCode() const { return m_code; }
    const char *GetMessage() const;
    void Log() const {}
    void LogTo(qmoLogger *) const {}

private:
    QmoErrorT m_code = E_OK;
};

class VYR_EXPORT qmoCommSource : public virtual qmoObject {
public:
    enum {
        ST_NOT_STARTED = -3,
        ST_FINISHED = -2,
        ST_ERROR = -1,
        ST_EXPIRED = 0,
    };

    class VYR_EXPORT StateLock : public virtual qmoObject {
    public:
        class VYR_EXPORT AtUnlockCb {
        public:
            virtual ~AtUnlockCb() = default;
            virtual void Run() = 0;
        };

        StateLock() = default;
        ~StateLock() override;
        bool Lock();
        void Unlock();
        /* Takes ownership; null is ignored. */
        void AtUnlock(AtUnlockCb *cb);
        bool IsHeldByCaller() const;
        int GetLockCount() const { return m_count; }

    protected:
        virtual bool DoLock() { return true; }
        virtual void DoUnlock() {}
        /* Around a wait that gives the underlying mutex up: the holder's
        ** count leaves with it and comes back after. */
        int SuspendHolds();
        void ResumeHolds(int count);

    private:
        uint32_t m_owner = 0; /* read by other threads: atomic access */
        int32_t m_count = 0;
        std::vector<AtUnlockCb *> m_atUnlock;
    };

    /* A state lock over its own recursive thread-library mutex. */
    class MutexStateLock;

    virtual void SetStateLock(StateLock *lock);
    virtual QmoErrorT Wait(const qmoTimeval &timeout) = 0;
    virtual void AttachToPoller() {}
    virtual void DetachFromPoller() {}
    virtual void SuspendPolling(bool on);
    virtual bool CanBePolled();
    virtual bool LockState();
    virtual void UnlockState();
    virtual const char *GetStateDisplayName(int state) const;
    virtual const char *GetTypeName() const { return m_typeName.c_str(); }

    qmoObject *Clone() const override { return nullptr; }
    QmoErrorT SerializeTo(qmoOStream *) const override { return E_UNSUPPORTED; }

    qmoErrorInfo *GetErrorInfo() const { return m_errorInfo; }
    int GetTrailID() const { return m_trailId; }
    uint32_t GetOwnThreadID() const { return m_ownerThread; }
    bool IsCachable() const { return m_cachable; }
    void SetCachable(bool on) { m_cachable = on; }
    void *GetAuxPtr() const { return m_aux; }
    void SetAuxPtr(const void *p) { m_aux = const_cast<void *>(p); }
    bool SetTimeUntilExpired(const qmoTimeval &d);
    int GetState() const { return m_state; }
    const qmoTimeval &GetExpiryTime() const { return m_expiry; }
    NtfModeT GetNtfMode() const { return m_ownMode; }

    /* The next trail id of the process (the sandbox's when it is on). */
    static int NextTrailID();

protected:
    qmoCommSource(const char *name, NtfModeT mode);
    qmoCommSource(unsigned trailId, const char *name, NtfModeT mode);
    ~qmoCommSource() override;

    virtual QmoErrorT DoWait(const qmoTimeval &timeout) = 0;
    virtual void OnFinished() = 0;
    virtual void OnExpired() = 0;
    virtual void OnError() = 0;

    QmoErrorT SignalAndWait(const qmoTimeval &timeout);
    void ReportFinished();
    void ReportExpired();
    void ReportError(QmoErrorT code, LogLevelT level, void *src, const char *format, ...);
    bool UseAsyncNtfMode() const { return m_ownMode == 1 && m_sinkMode == 1; }
    void WriteEventToTrail(const char *name, int64_t value, const char *data);
    bool PeekEventFromTrail(const char *name, int64_t *value, qmoString *data);
    bool ShouldWriteWaitStateToTrail(bool completed);
    StateLock *GetStateLock() const { return m_lock; }
    /* The usual test before an operation: FINISHED E_NOT_CONNECTED, ERROR or
    ** NOT_STARTED E_ERROR, EXPIRED E_TIMEDOUT, an open state E_OK. */
    QmoErrorT CheckState() const;
    void SetOwnThreadID(uint32_t id) { m_ownerThread = id; }
    /* Puts sink in slot under the state lock and tells it what came before
    ** it: replay reports a pending state and answers whether it did; if not,
    ** an error or expiry is reported again. */
    template <class Sink, class Replay> QmoErrorT SetNtfSink(Sink *&slot, Sink *sink, NtfModeT mode, Replay replay);
    template <class Sink> QmoErrorT ClearNtfSink(Sink *&slot);

    int m_state = ST_NOT_STARTED;
    NtfModeT m_sinkMode = 0;

private:
    NtfModeT m_ownMode;
    uint32_t m_ownerThread;
    StateLock *m_lock = nullptr;
    int32_t m_pollSuspend = 0;
    bool m_cachable = false;
    qmoErrorInfo *m_errorInfo = nullptr;
    qmoTimeval m_expiry;
    void *m_aux = nullptr;
    qmoString m_typeName;
    int m_trailId;
    int m_lastWait = -1;

    qmoCommSource(const qmoCommSource &) = delete;
    qmoCommSource &operator=(const qmoCommSource &) = delete;
};

class VYR_EXPORT qmoCommSource::MutexStateLock : public qmoCommSource::StateLock {
public:
    MutexStateLock() : m_mutex(1) {}

protected:
    bool DoLock() override
    {
        m_mutex.Lock();
        return true;
    }
    void DoUnlock() override { m_mutex.Unlock(); }

private:
    thrMutex m_mutex;
};

/* A result slot: what it holds loses the caller's reference, then null. */
template <class T> inline void qmoCommClearSlot(T **slot)
{
    if (*slot) {
        (*slot)->Release();
        *slot = nullptr;
    }
}

/* Holds a reference to a source for a scope. */
class qmoCommRefGuard {
public:
    explicit qmoCommRefGuard(qmoObject *o) : m_o(o) { m_o->AddRef(); }
    ~qmoCommRefGuard() { m_o->Release(); }

private:
    qmoObject *m_o;
};

template <class Sink, class Replay>
QmoErrorT qmoCommSource::SetNtfSink(Sink *&slot, Sink *sink, NtfModeT mode, Replay replay)
{
    if (!sink)
        return E_INVALID_ARG;
    qmoCommRefGuard ref(this);
    if (!LockState())
        return E_LOCK_FAILED;
    if (m_state == ST_FINISHED) {
        UnlockState();
        return E_FINISHED;
    }
    slot = sink;
    m_sinkMode = mode;
    if (!replay()) {
        if (m_state == ST_ERROR)
            OnError();
        else if (m_state == ST_EXPIRED)
            OnExpired();
    }
    UnlockState();
    return E_OK;
}

template <class Sink> QmoErrorT qmoCommSource::ClearNtfSink(Sink *&slot)
{
    if (!LockState())
        return E_LOCK_FAILED;
    slot = nullptr;
    m_sinkMode = 0;
    UnlockState();
    return E_OK;
}
