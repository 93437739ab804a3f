/*
** Connections, connectors and acceptors over the in-memory transport: the
** state tables, the sink protocol with its deferred data notification, the
** transaction accounting and the error mapping.
*/
#include <gtest/gtest.h>

#include "qmocomm_testutil.h"

namespace {

qmoTimeval zero(0, 0);

TEST(Connection, WaitFindsDataAndNotifiesAfterUnlock)
{
    Held<MemConnection> c(new MemConnection());
    c->SetStateLock(new qmoCommSource::StateLock());
    LogSink sink;
    ASSERT_EQ(c->RegisterNtfSink(&sink, 0), E_OK);
    EXPECT_EQ(c->GetState(), 1);
    EXPECT_STREQ(c->GetStateDisplayName(1), "IDLE");
    EXPECT_STREQ(c->GetStateDisplayName(2), "DATA_PENDING");
    EXPECT_STREQ(c->GetTypeName(), "Connection");
    EXPECT_EQ(c->Wait(zero), E_IN_PROGRESS);
    EXPECT_EQ(c->GetState(), 1);
    c->waitResult = E_OK;
    /* Under an outer hold the notification waits for the outermost release. */
    ASSERT_TRUE(c->LockState());
    EXPECT_EQ(c->Wait(zero), E_OK);
    EXPECT_EQ(c->GetState(), 2);
    EXPECT_TRUE(sink.log.empty());
    c->UnlockState();
    EXPECT_EQ(sink.Joined(), "Data");
    /* DATA_PENDING answers at once without waiting. */
    c->lastWait = qmoTimeval(-1, 0);
    c->waitResult = E_IO_FAILURE;
    EXPECT_EQ(c->Wait(qmoTimeval(INT_MAX, 0)), E_OK);
    EXPECT_EQ(c->lastWait, qmoTimeval(-1, 0));
    /* A sink registered while data is pending hears it once. */
    LogSink late;
    ASSERT_EQ(c->RegisterNtfSink(&late, 0), E_OK);
    EXPECT_EQ(late.Joined(), "Data");
}

TEST(Connection, WithoutLockNotifiesAtOnce)
{
    Held<MemConnection> c(new MemConnection());
    LogSink sink;
    c->RegisterNtfSink(&sink, 0);
    c->ReportIncomingData();
    EXPECT_EQ(c->GetState(), 2);
    EXPECT_EQ(sink.Joined(), "Data");
}

TEST(Connection, WaitErrorsAndLoss)
{
    {
        Held<MemConnection> c(new MemConnection());
        LogSink sink;
        c->RegisterNtfSink(&sink, 0);
        c->waitResult = E_IO_FAILURE;
        EXPECT_EQ(c->Wait(zero), E_IO_FAILURE);
        EXPECT_EQ(c->GetState(), -1);
        EXPECT_EQ(c->GetErrorInfo()->GetCode(), E_IO_FAILURE);
        EXPECT_EQ(c->Wait(zero), E_ERROR);
        EXPECT_EQ(sink.Joined(), "ConnError");
    }
    {
        /* The peer closed: lost, then closed by the connection itself. */
        Held<MemConnection> c(new MemConnection());
        LogSink sink;
        c->RegisterNtfSink(&sink, 0);
        c->waitResult = E_EOF;
        EXPECT_EQ(c->Wait(zero), E_EOF);
        EXPECT_EQ(c->GetState(), -2);
        EXPECT_EQ(c->closes, 1);
        EXPECT_EQ(sink.Joined(), "Lost Dispose");
        EXPECT_EQ(c->Wait(zero), E_NOT_CONNECTED);
    }
    {
        /* A sink that closes on the loss: no second close. */
        Held<MemConnection> c(new MemConnection());
        LogSink sink;
        sink.closeOnLost = true;
        c->RegisterNtfSink(&sink, 0);
        c->waitResult = E_EOF;
        EXPECT_EQ(c->Wait(zero), E_EOF);
        EXPECT_EQ(c->closes, 1);
        EXPECT_EQ(sink.Joined(), "Lost Dispose");
    }
    {
        /* Expiry during a wait: EXPIRED, then ERROR with code 131. */
        Held<MemConnection> c(new MemConnection());
        LogSink sink;
        c->RegisterNtfSink(&sink, 0);
        c->waitResult = E_TIMEDOUT;
        c->SetTimeUntilExpired(zero);
        EXPECT_EQ(c->Wait(zero), E_TIMEDOUT);
        EXPECT_EQ(c->GetState(), -1);
        EXPECT_EQ(c->GetErrorInfo()->GetCode(), E_TIMEDOUT);
        EXPECT_EQ(sink.Joined(), "ConnError");
    }
}

/* An EXPIRED connection's new sink turns it into ERROR. */
class ExpiringConnection : public MemConnection {
public:
    void Expire() { m_state = ST_EXPIRED; }
};

TEST(Connection, SinkRegistrationCatchesUp)
{
    Held<ExpiringConnection> c(new ExpiringConnection());
    c->Expire();
    EXPECT_EQ(c->Wait(zero), E_TIMEDOUT);
    unsigned id = 0;
    qmoConnection::OStream *out = nullptr;
    EXPECT_EQ(c->CreateOutputStream(&out, &id), E_TIMEDOUT);
    LogSink sink;
    ASSERT_EQ(c->RegisterNtfSink(&sink, 0), E_OK);
    EXPECT_EQ(c->GetState(), -1);
    EXPECT_EQ(sink.Joined(), "ConnError");
    EXPECT_EQ(c->RegisterNtfSink(nullptr, 0), E_INVALID_ARG);
    c->Close(); /* ERROR → FINISHED */
    LogSink other;
    EXPECT_EQ(c->RegisterNtfSink(&other, 0), E_FINISHED);
}

TEST(Connection, CloseTwice)
{
    Held<MemConnection> c(new MemConnection());
    LogSink sink;
    c->RegisterNtfSink(&sink, 0);
    EXPECT_EQ(c->Close(), E_OK);
    EXPECT_EQ(c->Close(), E_OK);
    EXPECT_EQ(c->closes, 1);
    EXPECT_EQ(sink.Joined(), "Dispose");
    qmoConnection::IStream *in = nullptr;
    EXPECT_EQ(c->OpenInputStream(&in), E_NOT_CONNECTED);
    qmoConnectionPoint *peer = nullptr;
    EXPECT_EQ(c->GetPeer(&peer), E_NOT_CONNECTED);
    /* A failing close is an error, recorded. */
    Held<MemConnection> d(new MemConnection());
    d->closeResult = E_IO_FAILURE;
    EXPECT_EQ(d->Close(), E_IO_FAILURE);
    EXPECT_EQ(d->GetState(), -1);
}

TEST(Connection, TransactionAccounting)
{
    Held<MemConnection> c(new MemConnection());
    LogSink sink;
    c->RegisterNtfSink(&sink, 0);
    EXPECT_EQ(c->SetTransactionSize(0), E_INVALID_ARG);
    EXPECT_EQ(c->GetTransactionCounter(), 0);
    /* The first stream of a new connection starts a transaction. */
    qmoConnection::IStream *in = nullptr;
    ASSERT_EQ(c->OpenInputStream(&in), E_OK);
    ASSERT_NE(in, nullptr);
    char buf[4] = {};
    EXPECT_EQ(in->Read(buf, 3), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(sink.Joined(), "Prepare");
    EXPECT_EQ(c->GetTransactionCounter(), -1);
    /* Two more belong to the transaction, the third starts a new one. */
    ASSERT_EQ(c->SetTransactionSize(2), E_OK);
    sink.log.clear();
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(c->OpenInputStream(&in), E_OK);
    EXPECT_EQ(sink.Joined(), "Prepare");
    EXPECT_EQ(c->boundaries, 2);
    /* Marking the end makes the very next stream start one. */
    c->MarkEndOfTransaction();
    sink.log.clear();
    ASSERT_EQ(c->OpenInputStream(&in), E_OK);
    EXPECT_EQ(sink.Joined(), "Prepare");
    /* A refused boundary loses the stream. */
    c->MarkEndOfTransaction();
    c->boundaryResult = E_ERROR;
    EXPECT_EQ(c->OpenInputStream(&in), E_ERROR);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(c->GetState(), 1);
    /* No input yet: the result stays null and nothing is counted. */
    c->openResult = E_EMPTY;
    c->MarkEndOfTransaction();
    EXPECT_EQ(c->OpenInputStream(&in), E_EMPTY);
    EXPECT_EQ(c->GetTransactionCounter(), 0);
    EXPECT_EQ(c->OpenInputStream(nullptr), E_INVALID_ARG);
}

TEST(Connection, OutputAndPeer)
{
    Held<MemConnection> c(new MemConnection());
    unsigned id = 0;
    qmoConnection::OStream *out = nullptr;
    EXPECT_EQ(c->CreateOutputStream(nullptr, &id), E_INVALID_ARG);
    ASSERT_EQ(c->CreateOutputStream(&out, &id), E_OK);
    EXPECT_EQ(id, 1u);
    /* The slot's old stream is released first. */
    ASSERT_EQ(c->CreateOutputStream(&out, &id), E_OK);
    EXPECT_EQ(id, 2u);
    out->Release();
    out = nullptr;
    MemIn *src = new MemIn("xyz");
    src->AddRef();
    EXPECT_EQ(c->QueueForOutput(src, nullptr), E_INVALID_ARG);
    EXPECT_EQ(c->QueueForOutput(src, &id), E_OK);
    EXPECT_EQ(id, (unsigned)-1);
    src->Release();
    qmoConnectionPoint *peer = nullptr;
    EXPECT_EQ(c->GetPeer(&peer), E_OK);
    EXPECT_EQ(peer, nullptr);
    /* A failing output is reported as the connection's error. */
    c->outResult = E_NO_MEMORY;
    EXPECT_EQ(c->CreateOutputStream(&out, &id), E_NO_MEMORY);
    EXPECT_EQ(c->GetState(), -1);
    EXPECT_EQ(c->CreateOutputStream(&out, &id), E_ERROR);
}

TEST(Instantiator, InstantiateConnectorYieldsOneConnection)
{
    Held<MemConnector> k(new MemConnector());
    ConnectorSink sink;
    k->RegisterNtfSink(&sink, 0);
    EXPECT_EQ(k->GetState(), -3);
    EXPECT_STREQ(k->GetTypeName(), "Connector");
    EXPECT_STREQ(k->GetStateDisplayName(3), "CONN_PENDING");
    EXPECT_EQ(k->End(), E_ERROR); /* at rest: nothing to end */
    ASSERT_EQ(k->Connect(zero), E_OK);
    EXPECT_TRUE(k->lastStartWait);
    EXPECT_EQ(k->GetState(), 3);
    EXPECT_EQ(sink.Joined(), "New");
    EXPECT_EQ(k->Wait(zero), E_OK);
    qmoConnection *c = nullptr;
    ASSERT_EQ(k->GetConnection(&c, 0), E_OK);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->CountRefs(), 1);
    EXPECT_EQ(k->GetState(), -2);
    EXPECT_EQ(k->Instantiate(zero), E_ERROR);
    EXPECT_EQ(k->GetConnection(&c, 0), E_NOT_CONNECTED);
    EXPECT_EQ(c, nullptr); /* the slot was released and cleared */
}

TEST(Instantiator, BegunAcceptorKeepsAccepting)
{
    Held<MemAcceptor> a(new MemAcceptor());
    AcceptorSink sink;
    a->RegisterNtfSink(&sink, 0);
    ASSERT_EQ(a->Begin(zero), E_OK);
    EXPECT_FALSE(a->lastStartWait);
    EXPECT_TRUE(a->GetExpiryTime().IsInfinite()); /* a zero timeout sets no expiry */
    EXPECT_EQ(a->GetState(), 2);
    EXPECT_EQ(a->Instantiate(zero), E_IN_PROGRESS);
    EXPECT_EQ(a->Begin(zero), E_IN_PROGRESS);
    qmoConnection *c = nullptr;
    EXPECT_EQ(a->GetConnection(&c, 0), E_NOT_CONNECTED);
    EXPECT_EQ(a->GetState(), 2);
    EXPECT_EQ(a->Wait(zero), E_IN_PROGRESS);
    a->waitResult = E_OK;
    EXPECT_EQ(a->Wait(zero), E_OK);
    EXPECT_EQ(a->GetState(), 3);
    ASSERT_EQ(a->GetConnection(&c, 0), E_OK);
    EXPECT_EQ(a->GetState(), 2);
    c->Release();
    EXPECT_EQ(sink.Joined(), "New");
    EXPECT_EQ(a->End(), E_OK);
    EXPECT_EQ(a->stops, 1);
    EXPECT_EQ(a->GetState(), -3);
}

TEST(Instantiator, ListenedAcceptorReturnsToRest)
{
    Held<MemAcceptor> a(new MemAcceptor());
    ASSERT_EQ(a->Listen(zero), E_OK);
    qmoConnection *c = nullptr;
    ASSERT_EQ(a->GetConnection(&c, 0), E_OK);
    c->Release();
    c = nullptr;
    EXPECT_EQ(a->GetState(), -3);
    ASSERT_EQ(a->Listen(zero), E_OK);
    /* End on CONN_PENDING after Instantiate: at rest, no DoStop. */
    EXPECT_EQ(a->End(), E_OK);
    EXPECT_EQ(a->GetState(), -3);
    EXPECT_EQ(a->stops, 0);
}

TEST(Instantiator, ErrorsAndExpiry)
{
    {
        /* With a sink an error ends in FINISHED. */
        Held<MemConnector> k(new MemConnector());
        ConnectorSink sink;
        k->RegisterNtfSink(&sink, 0);
        k->startResult = E_ERROR;
        EXPECT_EQ(k->Connect(zero), E_ERROR);
        EXPECT_EQ(k->GetState(), -2);
        EXPECT_EQ(sink.Joined(), "Error");
        EXPECT_EQ(k->GetErrorInfo()->GetCode(), E_ERROR);
    }
    {
        /* Without a sink it stays ERROR; End changes nothing. */
        Held<MemConnector> k(new MemConnector());
        k->startResult = E_ERROR;
        EXPECT_EQ(k->Connect(zero), E_ERROR);
        EXPECT_EQ(k->GetState(), -1);
        EXPECT_EQ(k->End(), E_ERROR);
        EXPECT_EQ(k->GetState(), -1);
        ConnectorSink late; /* a late sink catches up */
        k->RegisterNtfSink(&late, 0);
        EXPECT_EQ(late.Joined(), "Error");
        EXPECT_EQ(k->GetState(), -2);
    }
    {
        /* Without a sink an expired instantiator stays EXPIRED. */
        Held<MemConnector> k(new MemConnector());
        k->startResult = E_TIMEDOUT;
        EXPECT_EQ(k->Connect(zero), E_TIMEDOUT);
        EXPECT_EQ(k->GetState(), 0);
        EXPECT_EQ(k->Wait(zero), E_TIMEDOUT);
        EXPECT_EQ(k->Instantiate(zero), E_ERROR);
    }
    {
        /* A begun one with a sink is stopped and returns to rest. */
        Held<MemAcceptor> a(new MemAcceptor());
        AcceptorSink sink;
        a->RegisterNtfSink(&sink, 0);
        a->Begin(zero);
        a->waitResult = E_TIMEDOUT;
        ASSERT_TRUE(a->SetTimeUntilExpired(zero));
        EXPECT_EQ(a->Wait(zero), E_TIMEDOUT);
        EXPECT_EQ(sink.Joined(), "Expired");
        EXPECT_EQ(a->stops, 1);
        EXPECT_EQ(a->GetState(), -3);
    }
    {
        /* A failed hand-out is an error of the instantiator. */
        Held<MemConnector> k(new MemConnector());
        k->getResult = E_NO_MEMORY;
        k->Connect(zero);
        qmoConnection *c = nullptr;
        EXPECT_EQ(k->GetConnection(&c, 0), E_NO_MEMORY);
        EXPECT_EQ(k->GetState(), -1);
    }
}

TEST(Instantiator, EndPointNotKnown)
{
    Held<MemConnector> k(new MemConnector());
    qmoConnectionPoint *p = nullptr;
    EXPECT_EQ(k->GetEndPoint(&p), E_NOT_INITIALIZED);
    EXPECT_EQ(k->GetEndPoint(nullptr), E_INVALID_ARG);
}

/* A sink that drops the last outside reference from inside a notification. */
struct DroppingSink : ConnectorSink {
    qmoConnector *owner = nullptr;
    void OnConnectionEstablished(qmoConnector *k) override
    {
        ConnectorSink::OnConnectionEstablished(k);
        owner->Release();
    }
};

TEST(Instantiator, SinkMayDropLastReference)
{
    MemConnector *k = new MemConnector();
    k->AddRef();
    DroppingSink sink;
    sink.owner = k;
    k->RegisterNtfSink(&sink, 0);
    EXPECT_EQ(k->Connect(zero), E_OK); /* must not touch freed memory */
    EXPECT_EQ(sink.Joined(), "New");
}

} // namespace
