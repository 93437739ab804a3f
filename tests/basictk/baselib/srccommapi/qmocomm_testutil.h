/*
** An in-memory transport for the state-table tests: every Do* operation
** answers from a script the test sets, and a sink writes what it hears as
** a line of text.
*/
#pragma once

#include <string>
#include <vector>

#include "basictk/baselib/srccommapi/qmoconnection.h"
#include "basictk/baselib/srcstream/qmomemstream.h"

/* An input stream over bytes. */
class MemIn : public qmoConnection::IStream {
public:
    explicit MemIn(const std::string &bytes)
    {
        /* The buffer is set up and filled before it is attached, so the stream finds all its bytes
           from the start. */
        m_buf.Init(1024, 0);
        m_buf.sputn(bytes.data(), (std::streamsize)bytes.size());
        m_buf.pubsync();
        Attach(&m_buf, qmoBinarySerializer::GetInstance());
    }
    /* Closing has to happen in this destructor: m_buf is destroyed before the base class's
       destructor runs, and by then DoClose would no longer reach this class. */
    ~MemIn() override { Close(); }
    bool DoClose() override { return true; }

private:
    qmoMemoryBuf m_buf;
};

/* The counterpart for output: the buffer starts empty, and the same closing rule holds. */
class MemOut : public qmoConnection::OStream {
public:
    MemOut()
    {
        m_buf.Init(1024, 0);
        Attach(&m_buf, qmoBinarySerializer::GetInstance());
    }
    ~MemOut() override { Close(); }
    bool DoClose() override { return true; }

private:
    qmoMemoryBuf m_buf;
};

class MemConnection : public qmoConnection {
public:
    MemConnection() : qmoConnection(0) {}
    /* The results are the script: each is what the matching operation answers until the test
       changes it. A wait stays in progress by default, while the others succeed. */
    QmoErrorT waitResult = E_IN_PROGRESS;
    QmoErrorT openResult = E_OK;
    QmoErrorT closeResult = E_OK;
    QmoErrorT boundaryResult = E_OK;
    QmoErrorT outResult = E_OK;
    std::string input = "abc";
    int closes = 0, boundaries = 0;
    /* The -1 stays until DoWait stores the first time it is given. */
    qmoTimeval lastWait{-1, 0};
    unsigned outputs = 0;

    using qmoConnection::ReportIncomingData;
    using qmoConnection::ReportLostConnection;
    using qmoConnection::SetPeer;
    using qmoConnection::SetTimeUntilExpired;

protected:
    QmoErrorT DoWait(const qmoTimeval &t) override
    {
        lastWait = t;
        return waitResult;
    }
    QmoErrorT DoCreateOutputStream(OStream **result, unsigned *id) override
    {
        /* A scripted failure returns first, so neither the result nor the id is written. */
        if (outResult != E_OK)
            return outResult;
        MemOut *o = new MemOut();
        /* The reference passes to the caller, who has to release it. */
        o->AddRef();
        *result = o;
        /* The ids run 1, 2, 3. A call without an id does not move the counter. */
        if (id)
            *id = ++outputs;
        return E_OK;
    }
    /* Nothing is sent: the stream is ignored and the id is the largest unsigned value, which
       cannot be mistaken for a small one from DoCreateOutputStream. */
    QmoErrorT DoQueueForOutput(qmoIStream *, unsigned *id) override
    {
        *id = (unsigned)-1;
        return E_OK;
    }
    QmoErrorT DoOpenInputStream(IStream **result) override
    {
        if (openResult != E_OK)
            return openResult;
        /* Each open gives a new stream that starts at the first byte of input again. */
        MemIn *in = new MemIn(input);
        in->AddRef();
        *result = in;
        return E_OK;
    }
    QmoErrorT DoClose() override
    {
        /* Counted before the answer, so failed closes count too. */
        closes++;
        return closeResult;
    }
    QmoErrorT OnTransactionBoundary() override
    {
        boundaries++;
        return boundaryResult;
    }
};

/* Connector or acceptor by the template argument. */
template <class Base> class MemInstantiator : public Base {
public:
    MemInstantiator() : Base(0) {}
    QmoErrorT startResult = E_OK;
    QmoErrorT waitResult = E_IN_PROGRESS;
    QmoErrorT stopResult = E_OK;
    QmoErrorT getResult = E_OK;
    int starts = 0, stops = 0;
    bool lastStartWait = false;

protected:
    QmoErrorT DoWait(const qmoTimeval &) override { return waitResult; }
    QmoErrorT DoStart(const qmoTimeval &, bool wait) override
    {
        starts++;
        /* Kept so that a test can see which wait flag reached the transport. */
        lastStartWait = wait;
        return startResult;
    }
    QmoErrorT DoGetConnection(qmoConnection **result, NtfModeT) override
    {
        if (getResult != E_OK)
            return getResult;
        /* Each call gives a new connection with the default script and one reference for the
           caller. To change its answers, the test has to go through the pointer it gets. */
        MemConnection *c = new MemConnection();
        c->AddRef();
        *result = c;
        return E_OK;
    }
    QmoErrorT DoStop() override
    {
        stops++;
        return stopResult;
    }
};

typedef MemInstantiator<qmoConnector> MemConnector;
typedef MemInstantiator<qmoAcceptor> MemAcceptor;

/* Notifications as words in one log. */
struct Log {
    std::vector<std::string> log;
    /* Joins the words with single spaces, none at either end: "Prepare" and "Data" give "Prepare
       Data". One string comparison thus checks both the events and their order. */
    std::string Joined() const
    {
        std::string s;
        for (const std::string &e : log)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

struct LogSink : Log, qmoConnection::EventSink {
    bool closeOnLost = false;
    void OnPrepareInputStream(qmoConnection::IStream *) override { log.push_back("Prepare"); }
    void OnInputDataAvailable(qmoConnection *) override { log.push_back("Data"); }
    /* The id becomes part of the word: 2 gives "Sent2". */
    void OnDataSent(qmoConnection *, unsigned id) override { log.push_back("Sent" + std::to_string(id)); }
    void OnConnectionLost(qmoConnection *c) override
    {
        log.push_back("Lost");
        /* Closes from inside the callback, to try a connection that is closed while it is still
           reporting. "Lost" is logged first, so whatever the close reports comes after it. */
        if (closeOnLost)
            c->Close();
    }
    void OnConnectionDispose(qmoConnection *) override { log.push_back("Dispose"); }
    void OnConnectionError(qmoConnection *) override { log.push_back("ConnError"); }
};

struct ConnectorSink : Log, qmoConnector::EventSink {
    void OnConnectionEstablished(qmoConnector *) override { log.push_back("New"); }
    void OnConnectorSucceeded(qmoConnector *) override { log.push_back("Succeeded"); }
    void OnConnectorExpired(qmoConnector *) override { log.push_back("Expired"); }
    void OnConnectorError(qmoConnector *) override { log.push_back("Error"); }
};

/* Uses the same words as ConnectorSink for the matching events, so one expected text can serve for
   both kinds. */
struct AcceptorSink : Log, qmoAcceptor::EventSink {
    void OnAcceptConnection(qmoAcceptor *) override { log.push_back("New"); }
    void OnConnectionAccepted(qmoAcceptor *) override { log.push_back("Succeeded"); }
    void OnAcceptorExpired(qmoAcceptor *) override { log.push_back("Expired"); }
    void OnAcceptorError(qmoAcceptor *) override { log.push_back("Error"); }
};

/* Holds one reference for the test's scope. */
template <class T> struct Held {
    T *p;
    explicit Held(T *o) : p(o) { p->AddRef(); }
    /* Runs on every way out of the scope, including the early return of a failed ASSERT. */
    ~Held() { p->Release(); }
    T *operator->() const { return p; }
    T *get() const { return p; }
};
