/*
** Messages, envelopes and peers: body copies and their failures, payload
** and data ownership, the copies envelopes keep of their peers, and the
** peer record read back from its bytes.
*/
#include <gtest/gtest.h>

#include <string>

#include "basictk/baselib/srccommapi/qmomessage.h"
#include "basictk/baselib/srccommapi/qmoqvlenvelope.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "qmomsg_testutil.h"

namespace {

// Hands back the stream with one reference that belongs to the caller, who must release it. The
// CountRefs checks below count from this one.
MemIn *input(const std::string &bytes)
{
    MemIn *in = new MemIn(bytes);
    in->AddRef();
    return in;
}

/* What a message writes when it is serialised. */
std::string written(qmoMessage *m, QmoErrorT *status = nullptr)
{
    // The bytes are returned even when serialising fails, so a test can look at the status and at
    // what had already gone out, as with the short body that yields "ab" together with
    // E_PREMATURELY_ENDED.
    qmoMemStream out;
    out.Open();
    QmoErrorT r = m->SerializeTo(&out);
    if (status)
        *status = r;
    return bytesOf(out);
}

// Returns a peer holding one reference for the caller. The result of SetURI is not checked here,
// and an empty URI would be refused, so pass a non-empty one.
qmoMsgPeer *newPeer(const char *uri)
{
    qmoMsgPeer *p = new qmoMsgPeer();
    p->AddRef();
    p->SetURI(qmoURI(uri));
    return p;
}

TEST(Message, BodyCopies)
{
    // The explicit length keeps the embedded NUL. Built from the literal alone, the string would
    // end after "h" and the test could not show that bodies are copied by count and not as C
    // strings.
    const std::string body("h\0llo", 5);
    struct {
        unsigned size;
        unsigned expectSize;
        std::string expectBytes;
    } cases[] = {
        {0xFFFFFFFFu, 5, body},         /* up to the end */
        {3, 3, std::string("h\0l", 3)}, /* a prefix */
        {10, 0, ""},                    /* too short: empty */
    };
    for (auto &c : cases) {
        MemIn *in = input(body);
        // The constructor has no way to return a copy failure, so a body that is too short shows
        // up as size 0: asking for 10 of the 5 bytes leaves an empty message, not a partial one.
        qmoMessage *m = new qmoMessage(in, c.size);
        m->AddRef();
        EXPECT_EQ(m->GetSize(), c.expectSize) << c.size;
        // Preset to an error so that E_OK can only come from SerializeTo, also for the empty
        // message, which serialises successfully to no bytes.
        QmoErrorT r = E_ERROR;
        EXPECT_EQ(written(m, &r), std::string(c.expectBytes.data(), c.expectBytes.size())) << c.size;
        EXPECT_EQ(r, E_OK);
        /* The body was consumed. */
        EXPECT_EQ(written(m), "");
        m->Release();
        in->Release();
    }
    qmoMessage *m = new qmoMessage();
    m->AddRef();
    MemIn *in = input("abcd");
    // CopyBody, unlike the constructor, reports the shortage: 4 bytes cannot fill 10, and the
    // message stays empty without keeping the 4 that were there.
    EXPECT_EQ(m->CopyBody(in, 10), E_PREMATURELY_ENDED);
    EXPECT_EQ(m->GetSize(), 0u);
    EXPECT_EQ(m->CopyBody(nullptr, 1), E_INVALID_ARG);
    EXPECT_EQ(m->SetLinkToBody(qmoURI("net://h:1")), E_NOT_IMPLEMENTED);
    in->Release();
    m->Release();
}

TEST(Message, AttachAndOpenBody)
{
    qmoMessage *m = new qmoMessage();
    m->AddRef();
    EXPECT_EQ(m->AttachBody(nullptr, 5), E_INVALID_ARG);
    // The size that means "up to the end" does not excuse a null stream.
    EXPECT_EQ(m->AttachBody(nullptr, 0xFFFFFFFFu), E_INVALID_ARG);
    MemIn *in = input("0123456789");
    EXPECT_EQ(m->AttachBody(in, 0), E_OK);
    EXPECT_EQ(m->GetSize(), 0u);
    EXPECT_EQ(m->AttachBody(in, 4), E_OK);
    // One reference is the test's and one the message's. The earlier attach with size 0 has left
    // none behind, or the count would be 3.
    EXPECT_EQ(in->CountRefs(), 2);
    /* Exactly the stated size goes out, however long the stream is. */
    EXPECT_EQ(written(m), "0123");
    EXPECT_EQ(m->SetBodyBytes(nullptr, 1), E_INVALID_ARG);
    const signed char bytes[] = {'x', 'y', 'z'};
    EXPECT_EQ(m->SetBodyBytes(bytes, 3), E_OK);
    EXPECT_EQ(in->CountRefs(), 1); /* the attached body was dropped */
    qmoIStream *body = nullptr;
    EXPECT_EQ(m->OpenBody(nullptr), E_INVALID_ARG);
    // The body moves out to the caller: the message reports size 0 afterwards and a second call
    // has nothing to give. The reference in the slot is dropped by that second call, which is why
    // the test never releases body itself.
    EXPECT_EQ(m->OpenBody(&body), E_OK);
    ASSERT_NE(body, nullptr);
    // Four zeroed bytes for a three-byte body: the read asks for 4 and gets 3, so the last zero
    // remains as the terminator EXPECT_STREQ needs.
    char got[4] = {};
    EXPECT_EQ(body->Read(got, 4), 3u);
    EXPECT_STREQ(got, "xyz");
    EXPECT_EQ(m->GetSize(), 0u);
    EXPECT_EQ(m->OpenBody(&body), E_OK); /* releases what the slot held */
    EXPECT_EQ(body, nullptr);
    /* A body shorter than its stated size is reported, not passed off. */
    MemIn *shortIn = input("ab");
    m->AttachBody(shortIn, 5);
    QmoErrorT r = E_OK;
    EXPECT_EQ(written(m, &r), "ab");
    EXPECT_EQ(r, E_PREMATURELY_ENDED);
    shortIn->Release();
    m->Release();
    in->Release();
}

TEST(Envelope, DataPayloadAndPeers)
{
    qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope();
    e->AddRef();
    unsigned n = 0;
    EXPECT_EQ(e->AttachData("abcdefgh", 8), E_OK);
    EXPECT_EQ(dataOf(e), "abcdefgh");
    // A null block clears the data whatever size is given. CopyData is stricter: null with a
    // nonzero size is an error there, and only null with size 0 clears.
    EXPECT_EQ(e->AttachData(nullptr, 8), E_OK);
    EXPECT_EQ(e->AccessData(&n), nullptr);
    EXPECT_EQ(n, 0u);
    e->AttachData("keep", 4);
    EXPECT_EQ(e->CopyData(nullptr, 3), E_INVALID_ARG);
    // The refused copy must leave the earlier "keep" block in place. The && also fixes the order,
    // so n is read after AccessData has set it to 4.
    EXPECT_EQ(e->AccessData(&n) != nullptr && n == 4, true);
    EXPECT_EQ(e->CopyData(nullptr, 0), E_OK);
    EXPECT_EQ(e->AccessData(&n), nullptr);
    MemIn *in = input("12345");
    EXPECT_EQ(e->CopyData(in, 9), E_PREMATURELY_ENDED);
    EXPECT_EQ(e->AccessData(&n), nullptr);
    in->Release();
    in = input("12345");
    EXPECT_EQ(e->CopyData(in, 0xFFFFFFFFu), E_OK);
    EXPECT_EQ(dataOf(e), "12345");
    in->Release();

    qmoMessage *first = new qmoMessage(), *second = new qmoMessage();
    first->AddRef();
    second->AddRef();
    const signed char b[] = {1, 2};
    second->SetBodyBytes(b, 2);
    EXPECT_EQ(e->AddPayload(qmoMessageHandle()), E_INVALID_ARG);
    e->AddPayload(qmoMessageHandle(first));
    e->AddPayload(qmoMessageHandle(second));
    // An envelope holds a single payload. Adding the second message drops the reference to the
    // first, which falls back to 1, while the second stands at 2: the test's and the envelope's.
    EXPECT_EQ(first->CountRefs(), 1);
    EXPECT_EQ(second->CountRefs(), 2);
    EXPECT_EQ(e->GetPayloadSize(), 2u);
    // Called without a slot, this discards the payload: the envelope's reference goes, and the
    // payload size falls from 2 to 0.
    e->ExtractPayload();
    EXPECT_EQ(second->CountRefs(), 1);
    EXPECT_EQ(e->GetPayloadSize(), 0u);
    first->Release();
    second->Release();

    /* The envelope keeps copies of the peers it is given. */
    qmoMsgPeer *p = newPeer("qvl://to");
    EXPECT_FALSE(e->SetTo(qmoMsgPeerHandle()));
    EXPECT_TRUE(e->SetTo(qmoMsgPeerHandle(p)));
    // Changing the original after SetTo shows that the copy is a deep one: GetTo must still answer
    // the old URI.
    p->SetURI(qmoURI("qvl://changed"));
    qmoMsgPeerHandle to = e->GetTo();
    EXPECT_NE(to.Get(), p);
    EXPECT_STREQ(to->GetURI(), "qvl://to");
    p->Release();
    e->Release();
}

TEST(Envelope, VersionSessionAndReplies)
{
    qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope();
    e->AddRef();
    unsigned minor = 9;
    EXPECT_EQ(e->GetVersion(&minor), 1u);
    EXPECT_EQ(minor, 0u);
    // 258 is 0x102, and only its low byte survives, so the major version reads back as 2.
    EXPECT_EQ(e->SetVersion(258, 3), E_OK);
    EXPECT_EQ(e->GetVersion(&minor), 2u);
    EXPECT_EQ(minor, 3u);
    EXPECT_EQ(e->GetTimeStamp(), 0u);
    EXPECT_STREQ(e->GetSession().c_str(), "");
    e->SetSession("abc");
    EXPECT_STREQ(e->GetSession().c_str(), "abc");
    qmoMsgPeer *from = newPeer("qvl://sender");
    e->SetFrom(qmoMsgPeerHandle(from));
    // SetFrom has made its own copy, so the sender can be released before the reply is created
    // from it.
    from->Release();
    /* The sequence is the channel's to give: a reply to an unnumbered one
    ** answers 0, and is addressed to the sender. */
    qmoMsgEnvelopeHandle reply = e->CreateReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetReplyOnSequence(), 0u);
    EXPECT_EQ(reply->GetSequence(), 0u);
    EXPECT_STREQ(reply->GetTo()->GetURI(), "qvl://sender");
    /* A reply to an envelope without a sender has no recipient. */
    qmoQvlMsgEnvelope *anon = new qmoQvlMsgEnvelope();
    anon->AddRef();
    EXPECT_FALSE(anon->CreateReply()->GetTo());
    anon->Release();
    // An envelope built from a control code is of kind 1 and keeps the code, which is 5 for a
    // close.
    qmoQvlMsgEnvelope *close = new qmoQvlMsgEnvelope(QMO_QVL_CODE_CLOSE, nullptr);
    close->AddRef();
    EXPECT_EQ(close->GetKind(), 1);
    EXPECT_EQ(close->GetControlCode(), 5);
    close->Release();
    e->Release();
}

TEST(Peer, EndPointsCloneAndRecord)
{
    qmoMsgPeer *p = newPeer("qvl://server");
    // A refused URI must not wipe the one already set.
    EXPECT_EQ(p->SetURI(qmoURI("")), E_INVALID_ARG);
    EXPECT_STREQ(p->GetURI(), "qvl://server");
    // A made-up non-null pointer used purely as a marker; it is compared but never dereferenced. A
    // null start value could not tell "left alone" from "set to null".
    qmoTransport *t = reinterpret_cast<qmoTransport *>(1);
    EXPECT_FALSE(p->SelectEndPoint(2, -1, &t));
    EXPECT_EQ(t, reinterpret_cast<qmoTransport *>(1)); /* untouched without end points */
    qmoConnectionPoint *a = nullptr, *b = nullptr;
    ASSERT_EQ(qmoConnectionPoint::CreateFromURI(&a, qmoURI("net://127.0.0.1:4100")), E_OK);
    ASSERT_EQ(qmoConnectionPoint::CreateFromURI(&b, qmoURI("net://127.0.0.1:4101")), E_OK);
    EXPECT_EQ(p->AddEndPoint(qmoRCHandle<qmoConnectionPoint>()), E_INVALID_ARG);
    p->AddEndPoint(qmoRCHandle<qmoConnectionPoint>(a));
    p->AddEndPoint(qmoRCHandle<qmoConnectionPoint>(b));
    EXPECT_EQ(p->CountEndPoints(), 2u);
    EXPECT_FALSE(p->GetEndPoint(2));
    EXPECT_NE(p->GetEndPoint(0).Get(), a); /* a copy of its own */
    EXPECT_STREQ(p->GetEndPoint(1)->GetURI(), "net://127.0.0.1:4101");
    // With two usable end points the first one added wins, port 4100 before 4101, and t receives
    // the transport that serves its scheme.
    qmoRCHandle<qmoConnectionPoint> chosen = p->SelectEndPoint(2, -1, &t);
    ASSERT_TRUE(chosen);
    EXPECT_STREQ(chosen->GetURI(), "net://127.0.0.1:4100");
    EXPECT_EQ(t, qmoTransport::SelectByScheme("net", 0, 0));
    p->AttachData("\x01\x02\x03", 3);
    // The user pointer belongs to this one object: the clone takes over the end points and data
    // but starts with a null pointer.
    p->SetUserPtr(p);
    qmoMsgPeer *copy = static_cast<qmoMsgPeer *>(p->Clone());
    copy->AddRef();
    EXPECT_EQ(copy->GetUserPtr(), nullptr);
    EXPECT_EQ(copy->CountEndPoints(), 2u);
    EXPECT_EQ(dataOf(copy), "\x01\x02\x03");
    EXPECT_EQ(p->StripNonAccessibleEndPoints(qmoMsgPeerHandle(copy)), E_INVALID_ARG);
    // The empty handle is accepted and leaves both loopback end points in place; the record read
    // back below still counts 2.
    EXPECT_EQ(p->StripNonAccessibleEndPoints(qmoMsgPeerHandle()), E_OK);

    /* The record round-trips; a truncated one is refused whole. */
    qmoMemStream rec;
    // Written with the XDR serializer because xdrInput reads with the same one; the two must match
    // for the round trip.
    rec.Open(qmoXDRSerializer::GetInstance());
    ASSERT_EQ(p->SerializeTo(&rec), E_OK);
    std::string bytes = bytesOf(rec);
    // The loop includes cut == bytes.size(), the one pass that must succeed. Shorter prefixes,
    // from the empty one up, must fail and leave back null, so no half-read peer reaches the
    // caller.
    for (size_t cut = 0; cut <= bytes.size(); cut++) {
        MemIn *in = xdrInput(bytes.substr(0, cut));
        qmoMsgPeer *back = nullptr;
        QmoErrorT r = qmoMsgPeer::CreateFromStream(&back, in);
        if (cut == bytes.size()) {
            ASSERT_EQ(r, E_OK);
            EXPECT_STREQ(back->GetURI(), "qvl://server");
            EXPECT_EQ(back->CountEndPoints(), 2u);
            EXPECT_STREQ(back->GetEndPoint(1)->GetURI(), "net://127.0.0.1:4101");
            EXPECT_EQ(dataOf(back), "\x01\x02\x03");
            back->Release();
        } else {
            EXPECT_EQ(r, E_IO_FAILURE) << cut;
            EXPECT_EQ(back, nullptr);
        }
        in->Release();
    }
    EXPECT_EQ(qmoMsgPeer::CreateFromStream(nullptr, nullptr), E_INVALID_ARG);
    copy->Release();
    a->Release();
    b->Release();
    p->Release();
}

/* A damaged count or length reads what is there and stops: no loop over
** two billion end points, no block sized by the length word. */
TEST(Peer, DamagedRecordStopsAtTheData)
{
    // Lengths are explicit because of the NULs: 4 + 3 + 4 = 11 bytes, and 4 + 3 + 4 + 4 + 2 = 17.
    // The first claims 0x7fffffff end points with nothing behind the count, the second 0x7ffffff0
    // data bytes with two present. "ab" is a separate literal because both letters are hex digits
    // and would otherwise be read as part of the \xf0 escape.
    const std::string huge[] = {
        std::string("\0\0\0\x03qvl\x7f\xff\xff\xff", 11), /* end point count */
        std::string("\0\0\0\x03qvl\0\0\0\0\x7f\xff\xff\xf0"
                    "ab",
                    17), /* data length */
    };
    for (const std::string &bytes : huge) {
        MemIn *in = xdrInput(bytes);
        qmoMsgPeer *back = nullptr;
        EXPECT_EQ(qmoMsgPeer::CreateFromStream(&back, in), E_IO_FAILURE);
        EXPECT_EQ(back, nullptr);
        in->Release();
    }
}

} // namespace
