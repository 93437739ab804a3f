/*
** The sandbox mutex. See qmosbmutex.h.
*/
#include "basictk/sandbox/qmosbmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"

#include "basictk/baselib/baselibsrc/qmosync.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "basictk/sandbox/qmosbinternal.h"

namespace {

int mutexCounter = 0; /* the last id given out */

} // namespace

qmoSbThrMutexImpl::qmoSbThrMutexImpl()
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb) {
        MutexID = __atomic_add_fetch(&mutexCounter, 1, __ATOMIC_RELAXED);
        return;
    }
    qmoSbBypassScope bypass;
    MutexID = qmoSbReplayCall<int>(
        sb, [&] { return qmoSbReadIVEvent(sb, "MutexID"); },
        [] { return __atomic_add_fetch(&mutexCounter, 1, __ATOMIC_RELAXED); },
        [&](int id) { qmoSbWriteIVEvent(sb, "MutexID", id); });
}

void qmoSbThrMutexImpl::OnDrop(bool) { delete this; }

void qmoSbThrMutexImpl::WaitForSerial(qmoSbController *sb, int serial)
{
    while (serial != m_count) {
        /* The count only grows: a serial it has passed never comes, so the
        ** replay is out of step with its recording. */
        if (serial < m_count)
            qmoSbStop();
        Waiter node = {m_waiters, serial, sb->WakeUpEvent()};
        m_waiters = &node;
        SysUnlock();
        sb->WaitOnEvent();
        SysLock();
    }
}

void qmoSbThrMutexImpl::Lock()
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb) {
        SysLock();
        return;
    }
    qmoSbBypassScope bypass;
    /* A replay that records nothing took its sequence number in the read. */
    qmoSbReplayCall<int>(
        sb,
        [&] {
            int serial;
            sb->ReadMutexLock(MutexID, &serial);
            SysLock();
            WaitForSerial(sb, serial);
            m_count++;
            return serial;
        },
        [&] {
            SysLock();
            return m_count++;
        },
        [&](int serial) { sb->WriteMutexLock(MutexID, serial); });
}

void qmoSbThrMutexImpl::Unlock()
{
    if (qmoSbModeNow() & QMO_SB_MODE_PLAYBACK) {
        /* The next serial, and any a duplicated serial has overtaken: those
        ** wake to stop the replay instead of waiting for ever. */
        for (Waiter **p = &m_waiters; *p;) {
            Waiter *w = *p;
            if (w->serial <= m_count) {
                *p = w->next;
                w->wakeUp->Set();
            } else {
                p = &w->next;
            }
        }
    }
    SysUnlock();
}

bool qmoSbThrMutexImpl::TryLock()
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return SysTryLock();
    qmoSbBypassScope bypass;
    int serial = qmoSbReplayCall<int>(
        sb,
        [&] {
            int got = -1;
            sb->ReadMutexLock(MutexID, &got);
            if (got != -1) {
                SysLock();
                WaitForSerial(sb, got);
                m_count++;
            }
            return got;
        },
        [&] { return SysTryLock() ? m_count++ : -1; }, [&](int got) { sb->WriteMutexLock(MutexID, got); });
    return serial != -1;
}

qmoLockIntf *qmoSbNewThrMutexImpl(void)
try {
    return qmoSbModeNow() ? new qmoSbThrMutexImpl : nullptr;
}
QMO_C_CATCH(qmoNullConv)
