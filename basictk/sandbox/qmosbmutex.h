/*
** The sandbox mutex: what the thread library's mutexes lock through while
** the sandbox is on.
**
** Each mutex gets an identity that a recording and its playback agree on
** (the creating thread records it as "MutexID" and reads it back), and each
** acquisition a serial number per mutex, recorded as "mutex_lock". In
** playback a thread whose recorded serial has not come yet waits for it, so
** every mutex is acquired in the recorded order; a serial the count has
** already passed can never come, and stops the replay.
**
** The acquisition count and the waiter list change only while the critical
** section is held; a waiter is queued before the section is left for the
** wait, and the unlocking thread wakes the next serial before it leaves.
*/
#pragma once

#include "basictk/rtlcore/qmothrmutex.h"
#include "platform/vyrexport.h"

class qmoSbController;
class qmoThrEvent;

class VYR_EXPORT qmoSbThrMutexImpl : public qmoThrMutex::Intf {
public:
    qmoSbThrMutexImpl();
    virtual ~qmoSbThrMutexImpl() = default;

    void Lock() override;
    void Unlock() override;
    bool TryLock() override;
    void OnAttach(CRITICAL_SECTION *section) override { m_section = section; }
    /* Frees the implementation. */
    void OnDrop(bool lockIsDestroyed) override;

    int MutexID = 0;

private:
    struct Waiter {
        Waiter *next;
        int serial;
        qmoThrEvent *wakeUp;
    };

    void SysLock() { EnterCriticalSection(m_section); }
    void SysUnlock() { LeaveCriticalSection(m_section); }
    bool SysTryLock() { return TryEnterCriticalSection(m_section) != 0; }
    /* Playback, with the section held: returns when serial is the next. */
    void WaitForSerial(qmoSbController *sb, int serial);

    int m_count = 0; /* the serial of the next acquisition */
    CRITICAL_SECTION *m_section = nullptr;
    Waiter *m_waiters = nullptr;
};

VYR_BEGIN_C
/* A new sandbox mutex for the thread library to attach (null when the
** sandbox is off). */
VYR_EXPORT qmoLockIntf *qmoSbNewThrMutexImpl(void);
VYR_END_C
