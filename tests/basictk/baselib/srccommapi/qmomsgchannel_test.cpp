/*
** The channel's own rules on a channel with no wire under it: numbering of
** pushes and of unnumbered arrivals, pops by state, the sink protocol with
** its deferred notices, and the transport interface's fixed answers.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/baselib/srccommapi/qmomsgchannel.h"
#include "basictk/baselib/srccommapi/qmoqvlenvelope.h"
#include "basictk/baselib/srccommapi/qmoqvltransport.h"
#include "basictk/baselib/srccommapi/qmosocktransport.h"
#include "qmomsg_testutil.h"

namespace {

/* Sends by recording the sequences; closes by finishing at once. */
class LoopChannel : public qmoMsgChannel {
public:
    LoopChannel() : qmoMsgChannel(0) {}
    std::vector<unsigned> sent;
    // What SendMessage answers; a test sets it to an error to make the next flush fail.
    QmoErrorT sendResult = E_OK;
    using qmoMsgChannel::ReportChannelDropped;
    using qmoMsgChannel::SetPeer;
    // Zero makes a fresh envelope without a number; other values go through a built frame, so the
    // sequence is set by the reading code. The local reference is dropped after the report, and
    // the channel's queue keeps the envelope alive until it is popped.
    void Arrive(unsigned sequence)
    {
        qmoQvlMsgEnvelope *e = sequence ? readNumbered(sequence) : new qmoQvlMsgEnvelope();
        e->AddRef();
        ReportMessageArrived(e);
        e->Release();
    }
    void Expire() { ReportExpired(); }
    void SetLock(StateLock *l) { SetStateLock(l); }

protected:
    QmoErrorT DoWait(const qmoTimeval &) override { return E_IN_PROGRESS; }
    QmoErrorT FlushOutput() override { return FlushOutputMessages(); }
    qmoMsgEnvelope *NewEnvelope() override { return new qmoQvlMsgEnvelope(); }
    // The sequence is recorded before the result is returned, so sent lists attempts, including
    // those that fail.
    QmoErrorT SendMessage(qmoMsgEnvelope *e) override
    {
        sent.push_back(e->GetSequence());
        return sendResult;
    }
    // Reports the end from within the call, so by the time Close returns the channel is already in
    // state -2 and the sink has been told.
    QmoErrorT SendClose() override
    {
        ReportChannelClosed();
        return E_OK;
    }
    bool IsOutputEmpty() override { return !HasPendingOutput(); }
    void Detach() override {}

private:
    /* An envelope carrying a sequence, as one read off the wire. */
    static qmoQvlMsgEnvelope *readNumbered(unsigned sequence)
    {
        // The sequence is the first word of the header. The header comes to 16 + 20 + 20 = 56
        // bytes, and its fields must keep this order and width for the envelope to read it.
        Be h;
        h.u32(sequence).u32(0).u32(0).u32(0);
        for (int i = 0; i < 5; i++)
            h.u32(0);
        h.u8(0).u8(0).u32(0).u8(1).u8(0).u32(0).u32(1).u32(0);
        Be f;
        // The leading word counts what follows it: 1 + 1 + 4 bytes before the header and three
        // words after it make 18, so with a 56-byte header it says 74 and the whole frame is 78
        // bytes long.
        f.u32((uint32_t)(18 + h.b.size())).u8(1).u8(0).u32((uint32_t)h.b.size()).raw(h.b).u32(0).u32(0).u32(0);
        MemIn *in = xdrInput(f.b);
        // The cast picks the constructor that reads from a stream. The envelope is returned
        // without a reference taken, and Arrive adds the first.
        qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope(static_cast<qmoIStream *>(in));
        in->Release();
        return e;
    }
};

// Turns notices into words that a test compares as one joined string. With pop set, an arrival
// also takes one envelope and logs its number, giving "Arrived #1"; with pop cleared, the envelope
// stays queued.
struct ChannelLog : Log, qmoMsgChannel::EventSink {
    bool pop = true;
    bool seenUnlocked = true;
    qmoCommSource::StateLock *lock = nullptr;
    void OnMessageArrived(qmoMsgChannel *c) override
    {
        log.push_back("Arrived");
        // Once cleared, seenUnlocked stays false, so a single notice delivered under the lock is
        // enough to fail the test's later check.
        if (lock && lock->IsHeldByCaller())
            seenUnlocked = false;
        if (pop) {
            qmoMsgEnvelope *e = nullptr;
            c->PopMessage(&e);
            if (e) {
                log.push_back(std::string("#").append(std::to_string(e->GetSequence())));
                e->Release();
            }
        }
    }
    void OnMessageSent(qmoMsgChannel *, unsigned s) override
    {
        log.push_back(std::string("Sent").append(std::to_string(s)));
    }
    void OnChannelDropped(qmoMsgChannel *) override { log.push_back("Dropped"); }
    void OnChannelClosed(qmoMsgChannel *) override { log.push_back("Closed"); }
    void OnChannelError(qmoMsgChannel *) override { log.push_back("Error"); }
};

// Take adopts the reference that AddRef has just added, so the handle is the sole owner and
// nothing needs releasing by hand.
qmoMsgEnvelopeHandle userEnvelope() { return qmoMsgEnvelopeHandle::Take((new qmoQvlMsgEnvelope())->AddRef()); }

TEST(MsgChannel, PushesAreNumberedAndFlushedInOrder)
{
    LoopChannel *c = new LoopChannel();
    c->AddRef();
    EXPECT_EQ(c->GetState(), 2);
    EXPECT_EQ(c->PushMessage(qmoMsgEnvelopeHandle(), nullptr, nullptr), E_INVALID_ARG);
    qmoMsgEnvelopeHandle e[3] = {userEnvelope(), userEnvelope(), userEnvelope()};
    for (unsigned i = 0; i < 3; i++) {
        unsigned seq = 0;
        // The number is given at the push, not at the flush, and appears both in the out argument
        // and in the envelope itself, counting from 1.
        EXPECT_EQ(c->PushMessage(e[i], &seq, nullptr), E_OK);
        EXPECT_EQ(seq, i + 1);
        EXPECT_EQ(e[i]->GetSequence(), i + 1);
    }
    EXPECT_TRUE(c->sent.empty()); /* output waits for a flush */
    EXPECT_EQ(c->Flush(), E_OK);
    EXPECT_EQ(c->sent, (std::vector<unsigned>{1, 2, 3}));
    /* A failed send is reported, stops the flush and keeps the rest queued. */
    ChannelLog sink;
    c->RegisterNtfSink(&sink, 0);
    c->sendResult = E_IO_FAILURE;
    // Envelopes already sent are pushed again here; the push does not object to the number they
    // carry from the first round.
    c->PushMessage(e[0], nullptr, nullptr);
    c->PushMessage(e[1], nullptr, nullptr);
    EXPECT_EQ(c->Flush(), E_IO_FAILURE);
    EXPECT_EQ(c->GetState(), -1);
    EXPECT_EQ(c->GetErrorInfo()->GetCode(), E_IO_FAILURE);
    EXPECT_EQ(sink.Joined(), "Error");
    // Once a send has failed the channel is in state -1 and takes no further output.
    EXPECT_EQ(c->PushMessage(e[2], nullptr, nullptr), E_ERROR);
    c->Release();
}

TEST(MsgChannel, PopsNumberUnnumberedArrivalsAndFollowTheState)
{
    LoopChannel *c = new LoopChannel();
    c->AddRef();
    qmoMsgEnvelope *got = nullptr;
    EXPECT_EQ(c->PopMessage(nullptr), E_INVALID_ARG);
    EXPECT_EQ(c->PopMessage(&got), E_EMPTY);
    // The two unnumbered arrivals take 1 and 2 from the channel's own counter. The 42 in between
    // keeps its number and does not move that counter, hence 1, 42, 2.
    c->Arrive(0);
    c->Arrive(42);
    c->Arrive(0);
    unsigned expect[] = {1, 42, 2};
    for (unsigned want : expect) {
        ASSERT_EQ(c->PopMessage(&got), E_OK);
        EXPECT_EQ(got->GetSequence(), want);
    }
    got->Release();
    got = nullptr;
    /* Queued input outlives the end of the channel. */
    c->Arrive(0);
    c->ReportChannelDropped();
    EXPECT_EQ(c->GetState(), -2);
    EXPECT_EQ(c->PopMessage(&got), E_OK);
    // With the queue drained, the state decides the answer: E_NOT_CONNECTED after a drop, where an
    // open channel gives E_EMPTY. The failing pop also clears the slot, which still held the
    // envelope popped just before.
    EXPECT_EQ(c->PopMessage(&got), E_NOT_CONNECTED);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(c->Close(), E_NOT_CONNECTED);
    EXPECT_EQ(c->Flush(), E_NOT_CONNECTED);
    ChannelLog sink;
    // An ended channel takes no sink and sends it nothing, so the log is still empty when the same
    // sink is used on x below.
    EXPECT_EQ(c->RegisterNtfSink(&sink, 0), E_FINISHED);
    c->Release();

    LoopChannel *x = new LoopChannel();
    x->AddRef();
    /* Expiry is reported as the error E_TIMEDOUT. */
    x->Expire();
    EXPECT_EQ(x->GetState(), -1);
    EXPECT_EQ(x->GetErrorInfo()->GetCode(), E_TIMEDOUT);
    EXPECT_EQ(x->PopMessage(&got), E_ERROR);
    // A failed channel, unlike an ended one, still accepts a sink and tells it at once about the
    // error that happened before it was registered.
    EXPECT_EQ(x->RegisterNtfSink(&sink, 0), E_OK);
    EXPECT_EQ(sink.Joined(), "Error");
    x->Release();
}

TEST(MsgChannel, SinkGetsQueuedInputAndDeferredNotices)
{
    LoopChannel *c = new LoopChannel();
    c->AddRef();
    c->Arrive(0);
    c->Arrive(0);
    ChannelLog sink;
    ASSERT_EQ(c->RegisterNtfSink(nullptr, 0), E_INVALID_ARG);
    // Registration itself delivers what had queued up earlier: one notice per waiting envelope,
    // and the sink pops them as it goes.
    ASSERT_EQ(c->RegisterNtfSink(&sink, 0), E_OK);
    EXPECT_EQ(sink.Joined(), "Arrived #1 Arrived #2");
    /* A sink that pops nothing does not keep registration spinning. */
    sink.log.clear();
    sink.pop = false;
    // The sink is still registered, so this arrival is announced at once; the log is cleared again
    // to leave only what the second registration adds. The envelope stays queued because pop is
    // off.
    c->Arrive(0);
    sink.log.clear();
    c->DropNtfSink();
    EXPECT_EQ(c->RegisterNtfSink(&sink, 0), E_OK);
    EXPECT_EQ(sink.Joined(), "Arrived");
    /* With a state lock, arrivals reach the sink after the outermost release. */
    qmoCommSource::StateLock *lock = new qmoCommSource::StateLock();
    c->SetLock(lock);
    sink.lock = lock;
    sink.pop = true;
    sink.log.clear();
    ASSERT_TRUE(c->LockState());
    // Two envelopes are now waiting, the unpopped one from before and this one, but only this
    // arrival owes a notice. On unlock the sink pops once and gets the older, numbered 3 after the
    // earlier 1 and 2; number 4 is left for the pop below.
    c->Arrive(0);
    EXPECT_EQ(sink.Joined(), "");
    c->UnlockState();
    EXPECT_EQ(sink.Joined(), "Arrived #3"); /* one notice per arrival, oldest first */
    EXPECT_TRUE(sink.seenUnlocked);
    qmoMsgEnvelope *left = nullptr;
    ASSERT_EQ(c->PopMessage(&left), E_OK);
    EXPECT_EQ(left->GetSequence(), 4u);
    left->Release();
    /* Closing finishes the channel and tells the sink at once. */
    sink.log.clear();
    EXPECT_EQ(c->Close(), E_OK);
    EXPECT_EQ(sink.Joined(), "Closed");
    EXPECT_EQ(c->GetState(), -2);
    c->Release();
}

TEST(MsgChannel, CreateEnvelopeAddressesThePeer)
{
    LoopChannel *c = new LoopChannel();
    c->AddRef();
    qmoMsgPeer *peer = new qmoMsgPeer();
    peer->AddRef();
    peer->SetURI(qmoURI("qvl://far"));
    c->SetPeer(peer);
    qmoMsgEnvelope *e = nullptr;
    MemIn *body = new MemIn("abc");
    body->AddRef();
    // Size 0 means no payload even though a stream is passed, and the stream is not read: the next
    // call still finds its three bytes.
    ASSERT_EQ(c->CreateEnvelope(&e, body, 0), E_OK);
    EXPECT_EQ(e->GetPayloadSize(), 0u);
    EXPECT_STREQ(e->GetTo()->GetURI(), "qvl://far");
    ASSERT_EQ(c->CreateEnvelope(&e, body, 0xFFFFFFFFu), E_OK);
    EXPECT_EQ(e->GetPayloadSize(), 3u);
    body->Release();
    e->Release();
    e = nullptr;
    body = new MemIn("abc");
    body->AddRef();
    body->SetState(QMO_STREAM_BAD);
    EXPECT_EQ(c->CreateEnvelope(&e, body, 1), E_BAD_STREAM_STATE);
    // Cleared so that the second attempt meets the end-of-file state alone; the two states give
    // different errors, and neither creates an envelope.
    body->ClearState(QMO_STREAM_BAD);
    body->SetState(QMO_STREAM_EOF);
    EXPECT_EQ(c->CreateEnvelope(&e, body, 1), E_STREAM_CLOSED);
    EXPECT_EQ(e, nullptr);
    body->Release();
    EXPECT_STREQ(c->GetPeer()->GetURI(), "qvl://far");
    peer->Release();
    c->Release();
}

TEST(MsgTransport, SelectionAndConsumers)
{
    qmoMsgTransport *t = qmoMsgTransport::Select(3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, qmoQvlMsgTransport::GetInstance());
    // Number, scheme and URI make no difference to the choice: the same single instance comes back
    // for each lookup here.
    EXPECT_EQ(qmoMsgTransport::SelectByScheme("anything"), t);
    EXPECT_EQ(qmoMsgTransport::SelectByURI(qmoURI("x://y")), t);
    unsigned id = 7;
    EXPECT_EQ(qmoMsgTransport::RegisterNew(t, &id), E_NOT_IMPLEMENTED);
    EXPECT_EQ(qmoMsgTransport::UnRegister(1), nullptr);

    qmoMsgTransport::EventSink sink;
    // Its address is the consumer's key, not its value. A second registration under that address
    // is refused, and UnregisterConsumer finds the consumer by it.
    int identity = 0;
    qmoMsgTransport::ConsumerInfo *info = nullptr, *again = nullptr;
    EXPECT_EQ(t->RegisterConsumer(&info, nullptr, &identity, 1), E_INVALID_ARG);
    ASSERT_EQ(t->RegisterConsumer(&info, &sink, &identity, 1), E_OK);
    EXPECT_EQ(t->RegisterConsumer(&again, &sink, &identity, 1), E_ALREADY_EXISTS);
    /* No end point, or none a transport serves: nothing is made. */
    qmoMsgPeer *peer = new qmoMsgPeer();
    peer->AddRef();
    EXPECT_EQ(t->ConnectToPeer(qmoMsgPeerHandle(peer), info, false, &id), E_CANT_CONNECT);
    // The peer now has an end point, but of a scheme that no transport serves, which fails with
    // the same E_CANT_CONNECT as having none.
    qmoSockConnectionPoint *odd = new qmoSockConnectionPoint(qmoURI("nosuch://h:1"));
    peer->AddEndPoint(qmoRCHandle<qmoConnectionPoint>(odd));
    EXPECT_EQ(t->ConnectToPeer(qmoMsgPeerHandle(peer), info, false, &id), E_CANT_CONNECT);
    peer->Release();
    /* Ids count up per consumer, one per adopted source. */
    MemConnector *k[3];
    for (unsigned i = 0; i < 3; i++) {
        k[i] = new MemConnector();
        k[i]->AddRef();
        if (i == 1)
            k[i]->startResult = E_CANT_CONNECT;
    }
    EXPECT_EQ(t->AddConnector(qmoRCHandle<qmoConnector>(k[0]), info, &id), E_OK);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(t->AddConnector(qmoRCHandle<qmoConnector>(k[1]), info, &id), E_CANT_CONNECT);
    EXPECT_EQ(t->AddConnector(qmoRCHandle<qmoConnector>(k[2]), info, &id), E_OK);
    // The connector that failed to start has used up id 2, so the next one gets 3. The transport
    // has also let go of the failed one, whose count is back to the test's own reference.
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(k[1]->CountRefs(), 1);
    // Unregistering stops the consumer's running connectors and removes its key, so a second call
    // finds nothing.
    EXPECT_EQ(t->UnregisterConsumer(&identity), E_OK);
    EXPECT_EQ(t->UnregisterConsumer(&identity), E_NOT_FOUND);
    EXPECT_EQ(k[0]->stops, 1); /* ended at unregistering */
    for (MemConnector *c : k)
        c->Release();
}

} // namespace
