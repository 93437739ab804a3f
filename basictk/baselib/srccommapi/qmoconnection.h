/*
** Connections and the instantiators that make them (connectors, acceptors).
**
** Abstract: a transport supplies the Do* operations; the state machines,
** locking, sink protocol and trail events are fixed here. Every public
** operation but GetEndPoint works under the state lock (E_LOCK_FAILED when
** it cannot be had) and those that can call out hold a reference to the
** object, so a sink may drop the last outside reference from a
** notification. Sinks are not counted: they must outlive their
** registration or drop it.
**
** Connection states: 1 IDLE, 2 DATA_PENDING. Instantiator states: -3 at
** rest, 1 SUCCEEDED, 2 IN_PROGRESS, 3 CONN_PENDING.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/srccommapi/qmocommsrc.h"
#include "basictk/baselib/srccommapi/qmotransport.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "platform/vyrexport.h"

class qmoFileStream;

class VYR_EXPORT qmoConnection : public qmoCommSource {
public:
    /* The numbers belong to this class: 1 is ST_IDLE here but ST_SUCCEEDED in an instantiator, so
       a bare state value can be read only together with its class. GetStateDisplayName is
       overridden in both for that reason. */
    enum { ST_IDLE = 1, ST_DATA_PENDING = 2 };

    /* Virtual inheritance lets a class that also reaches qmoIStream virtually by another path hold
       a single qmoIStream part. The price is that static_cast cannot turn a qmoIStream pointer
       into an IStream pointer; that direction needs dynamic_cast. OStream below follows the same
       rule. */
    class VYR_EXPORT IStream : public virtual qmoIStream {
    public:
        ~IStream() override = default;
    };
    class VYR_EXPORT OStream : public virtual qmoOStream {
    public:
        ~OStream() override = default;
    };

    /* The notifications have empty bodies, so a sink overrides just those it wants. A method with
       a misspelt name or another argument type would compile as a new one and not be called from
       here, so mark each one override. */
    class VYR_EXPORT EventSink {
    public:
        virtual ~EventSink() = default;
        virtual void OnPrepareInputStream(IStream *) {}
        virtual void OnInputDataAvailable(qmoConnection *) {}
        virtual void OnDataSent(qmoConnection *, unsigned) {}
        virtual void OnConnectionLost(qmoConnection *) {}
        virtual void OnConnectionDispose(qmoConnection *) {}
        virtual void OnConnectionError(qmoConnection *) {}
    };

    /* Counts exactly as qmoObject's AddRef does and only narrows the return type, so that a caller
       can add a reference and store the qmoConnection pointer in one expression without a cast. */
    qmoConnection *AddRef() override
    {
        qmoObject::AddRef();
        return this;
    }

    QmoErrorT Wait(const qmoTimeval &timeout) override;
    const char *GetStateDisplayName(int state) const override;

    virtual QmoErrorT GetPeer(qmoConnectionPoint **result);
    virtual QmoErrorT CreateOutputStream(OStream **result, unsigned *id);
    virtual QmoErrorT QueueForOutput(qmoIStream *stream, unsigned *id);
    virtual QmoErrorT OpenInputStream(IStream **result);
    virtual QmoErrorT Close();
    virtual QmoErrorT MarkEndOfTransaction();
    virtual QmoErrorT SetTransactionSize(int count);

    QmoErrorT RegisterNtfSink(EventSink *sink, NtfModeT mode);
    QmoErrorT DropNtfSink();
    EventSink *GetNtfSink() const { return m_sink; }
    int GetTransactionCounter() const { return m_transaction; }
    /* Atomic so that it can be read while a stream on another thread ends and adds its count.
       Relaxed order keeps the total itself exact but promises nothing about other fields, and
       bytes of streams still open are not yet included. */
    uint64_t GetInputByteCount() const { return __atomic_load_n(&m_inputBytes, __ATOMIC_RELAXED); }
    /* Record side: what the trail's streams read, added when each ends. */
    void AddInputBytes(uint64_t n) { __atomic_add_fetch(&m_inputBytes, n, __ATOMIC_RELAXED); }

protected:
    explicit qmoConnection(NtfModeT mode);
    qmoConnection(unsigned trailId, NtfModeT mode);
    ~qmoConnection() override;

    void OnFinished() override;
    void OnExpired() override;
    void OnError() override;

    virtual QmoErrorT DoCreateOutputStream(OStream **result, unsigned *id) = 0;
    virtual QmoErrorT DoQueueForOutput(qmoIStream *stream, unsigned *id) = 0;
    virtual QmoErrorT DoOpenInputStream(IStream **result) = 0;
    virtual QmoErrorT DoClose() = 0;
    virtual void OnIncomingData();
    /* Accepts by default: a transport with no work at a transaction boundary leaves it alone, and
       one that has some overrides it and returns its own code. */
    virtual QmoErrorT OnTransactionBoundary() { return E_OK; }

    void SetPeer(qmoConnectionPoint *peer);
    /* Lends the pointer without adding a reference. A caller that keeps it longer than the
       connection holds this peer needs an AddRef of its own. */
    qmoConnectionPoint *PeekPeer() const { return m_peer; }
    void ReportIncomingData();
    void ReportSentData(unsigned id);
    void ReportLostConnection();
    /* The output sub-streams' release: OnDataSent under the lock. */
    void NotifyDataSent(unsigned id);

private:
    void InitTrailDump();
    QmoErrorT CloseSteps();

    EventSink *m_sink = nullptr;
    int32_t m_transaction = 0;
    qmoConnectionPoint *m_peer = nullptr;
    uint64_t m_inputBytes = 0;
    qmoOStream *m_dump = nullptr;
    qmoFileStream *m_dumpOwner = nullptr;
};

class VYR_EXPORT qmoConnectionInstantiator : public qmoCommSource {
public:
    /* The at-rest value -3 has no enumerator here, so a switch over these three names does not
       cover it and needs a default. */
    enum { ST_SUCCEEDED = 1, ST_IN_PROGRESS = 2, ST_CONN_PENDING = 3 };

    class VYR_EXPORT EventSink {
    public:
        virtual ~EventSink() = default;
        virtual void OnNewConnection(qmoConnectionInstantiator *) {}
        virtual void OnInstantiatorSucceeded(qmoConnectionInstantiator *) {}
        virtual void OnInstantiatorExpired(qmoConnectionInstantiator *) {}
        virtual void OnInstantiatorError(qmoConnectionInstantiator *) {}
    };

    qmoConnectionInstantiator *AddRef() override
    {
        qmoObject::AddRef();
        return this;
    }

    QmoErrorT Wait(const qmoTimeval &timeout) override;
    const char *GetStateDisplayName(int state) const override;

    QmoErrorT RegisterNtfSink(EventSink *sink, NtfModeT mode);
    QmoErrorT DropNtfSink();
    QmoErrorT GetEndPoint(qmoConnectionPoint **result);
    QmoErrorT Instantiate(const qmoTimeval &timeout);
    QmoErrorT Begin(const qmoTimeval &timeout);
    QmoErrorT End();
    QmoErrorT GetConnection(qmoConnection **result, NtfModeT mode);
    bool IsBegun() const { return m_begun; }

protected:
    qmoConnectionInstantiator(const char *name, NtfModeT mode);
    qmoConnectionInstantiator(unsigned trailId, const char *name, NtfModeT mode);
    ~qmoConnectionInstantiator() override;

    void OnFinished() override {}
    void OnExpired() override;
    void OnError() override;
    virtual QmoErrorT DoStart(const qmoTimeval &timeout, bool wait) = 0;
    virtual QmoErrorT DoGetConnection(qmoConnection **result, NtfModeT mode) = 0;
    virtual QmoErrorT DoStop() = 0;
    /* Default for an instantiator that has no end point to offer: the caller's pointer is left as
       it was, so look at the result before using it. */
    virtual QmoErrorT DoGetEndPoint(qmoConnectionPoint **) { return E_NOT_INITIALIZED; }
    virtual void OnSucceeded();

    void SetEndPoint(qmoConnectionPoint *point);
    void ReportConnection();
    void ReportSucceeded();

private:
    bool m_begun = false;
    EventSink *m_sink = nullptr;
    qmoConnectionPoint *m_endPoint = nullptr;
};

class VYR_EXPORT qmoConnector : public qmoConnectionInstantiator {
public:
    /* Turns the general instantiator notifications into ones typed for connectors. The downcasts
       are unchecked: such a sink may be registered only with a qmoConnector, although
       RegisterNtfSink takes the base sink type and the compiler accepts it for an acceptor as
       well. */
    class VYR_EXPORT EventSink : public qmoConnectionInstantiator::EventSink {
    public:
        /* The forwarding happens in this override. A sink that overrides OnNewConnection itself
           replaces it, and OnConnectionEstablished is then called only if that override does so;
           the same holds for the three forwarding methods below. */
        void OnNewConnection(qmoConnectionInstantiator *i) override
        {
            OnConnectionEstablished(static_cast<qmoConnector *>(i));
        }
        void OnInstantiatorSucceeded(qmoConnectionInstantiator *i) override
        {
            OnConnectorSucceeded(static_cast<qmoConnector *>(i));
        }
        void OnInstantiatorExpired(qmoConnectionInstantiator *i) override
        {
            OnConnectorExpired(static_cast<qmoConnector *>(i));
        }
        void OnInstantiatorError(qmoConnectionInstantiator *i) override
        {
            OnConnectorError(static_cast<qmoConnector *>(i));
        }
        virtual void OnConnectionEstablished(qmoConnector *) {}
        virtual void OnConnectorSucceeded(qmoConnector *) {}
        virtual void OnConnectorExpired(qmoConnector *) {}
        virtual void OnConnectorError(qmoConnector *) {}
    };

    qmoConnector *AddRef() override
    {
        qmoObject::AddRef();
        return this;
    }
    /* Another name for Instantiate with nothing added, so a connector follows the same state rules
       through either call. */
    QmoErrorT Connect(const qmoTimeval &timeout) { return Instantiate(timeout); }

protected:
    explicit qmoConnector(NtfModeT mode) : qmoConnectionInstantiator("Connector", mode) {}
    qmoConnector(unsigned trailId, NtfModeT mode) : qmoConnectionInstantiator(trailId, "Connector", mode) {}
    void OnSucceeded() override;
};

class VYR_EXPORT qmoAcceptor : public qmoConnectionInstantiator {
public:
    /* Same forwarding scheme as the connector's sink, and to be registered only with a
       qmoAcceptor. Mind the similar names: OnAcceptConnection comes from OnNewConnection, while
       OnConnectionAccepted comes from OnInstantiatorSucceeded. */
    class VYR_EXPORT EventSink : public qmoConnectionInstantiator::EventSink {
    public:
        void OnNewConnection(qmoConnectionInstantiator *i) override
        {
            OnAcceptConnection(static_cast<qmoAcceptor *>(i));
        }
        void OnInstantiatorSucceeded(qmoConnectionInstantiator *i) override
        {
            OnConnectionAccepted(static_cast<qmoAcceptor *>(i));
        }
        void OnInstantiatorExpired(qmoConnectionInstantiator *i) override
        {
            OnAcceptorExpired(static_cast<qmoAcceptor *>(i));
        }
        void OnInstantiatorError(qmoConnectionInstantiator *i) override
        {
            OnAcceptorError(static_cast<qmoAcceptor *>(i));
        }
        virtual void OnAcceptorExpired(qmoAcceptor *) {}
        virtual void OnAcceptConnection(qmoAcceptor *) {}
        virtual void OnConnectionAccepted(qmoAcceptor *) {}
        virtual void OnAcceptorError(qmoAcceptor *) {}
    };

    qmoAcceptor *AddRef() override
    {
        qmoObject::AddRef();
        return this;
    }
    QmoErrorT Listen(const qmoTimeval &timeout) { return Instantiate(timeout); }

protected:
    explicit qmoAcceptor(NtfModeT mode) : qmoConnectionInstantiator("Acceptor", mode) {}
    qmoAcceptor(unsigned trailId, NtfModeT mode) : qmoConnectionInstantiator(trailId, "Acceptor", mode) {}
};

/* Record mode: wraps an opened input stream so that what is read is also
** written to the dump; on failure the stream is released and E_NO_MEMORY. */
QmoErrorT qmoCommTrailWrapInput(qmoConnection *connection, qmoOStream *dump, qmoConnection::IStream **stream);
