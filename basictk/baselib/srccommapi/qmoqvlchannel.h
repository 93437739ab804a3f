/*
** The QVL message channel: a message channel bound to one connection once
** the identification exchange is done. Each envelope goes out as one frame
** in one output transaction; each input transaction is read as one frame.
** Closing is in band: a control envelope with code 5 is pushed like a
** message, and the channel is closed when that transaction is reported
** sent or when such an envelope arrives.
**
**   open (2) --close sent / close received--> FINISHED (OnChannelClosed)
**   open (2) --connection lost, end of data--> FINISHED (OnChannelDropped)
**   open (2) --short or damaged frame-------> ERROR (OnChannelError),
**                                             connection cut
**
** The sent map (transaction id -> sequence) loses an entry once its
** transaction has been reported, so a long conversation does not grow it.
**
** Channel and connection share one condition state lock. The lock is a
** counted object of its own: a connection still referenced elsewhere when
** the channel goes keeps a lock that is alive.
*/
#pragma once

#include <map>

#include "basictk/baselib/srccommapi/qmoconnection.h"
#include "basictk/baselib/srccommapi/qmomsgchannel.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoQvlMsgChannel : public qmoMsgChannel, public qmoConnection::EventSink {
public:
    class VYR_EXPORT CondStateLock : public qmoCommSource::StateLock {
    public:
        void Broadcast() { m_cond.Broadcast(); }
        /* For the holder: gives the lock up until woken, then holds it as
        ** before. */
        void WaitForSignal();

    protected:
        bool DoLock() override
        {
            m_cond.Lock();
            return true;
        }
        void DoUnlock() override { m_cond.Unlock(); }

    private:
        thrCondition m_cond;
    };

    /* Takes over the caller's reference to the connection. */
    qmoQvlMsgChannel(unsigned trailId, qmoConnection *connection, qmoMsgPeer *peer);

    void AttachToPoller() override;
    void DetachFromPoller() override;
    void SuspendPolling(bool on) override;

    void OnPrepareInputStream(qmoConnection::IStream *stream) override;
    void OnInputDataAvailable(qmoConnection *connection) override;
    void OnDataSent(qmoConnection *connection, unsigned id) override;
    void OnConnectionLost(qmoConnection *connection) override;
    void OnConnectionError(qmoConnection *) override {}
    /* Cuts the channel from its connection. */
    void Detach() override;

protected:
    ~qmoQvlMsgChannel() override;

    QmoErrorT DoWait(const qmoTimeval &timeout) override;
    QmoErrorT FlushOutput() override;
    qmoMsgEnvelope *NewEnvelope() override;
    QmoErrorT SendMessage(qmoMsgEnvelope *envelope) override;
    QmoErrorT SendClose() override;
    bool IsOutputEmpty() override { return !HasPendingOutput(); }

private:
    QmoErrorT SignalOnPendingOutput() override;
    QmoErrorT SignalOnFinishedOutput() override;
    void CutConnection();
    /* Off the poller and off the connection: nothing more comes in. */
    void Stop();

    uint32_t m_closeSequence = 0;
    qmoConnection *m_connection;
    std::map<unsigned, unsigned> m_sent;
    CondStateLock *m_condLock;
};
