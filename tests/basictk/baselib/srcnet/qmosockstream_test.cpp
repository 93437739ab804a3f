/*
** Socket streams on loopback: typed values cross in XDR, a peer's close
** reads as end of data without the timed-out flag, a short read time-out
** sets it and a later read still succeeds, tries leave the input in place,
** word lists are bounded, and the control requests against a peer thread
** that answers as the small servers do.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "basictk/baselib/srcnet/qmosockstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"

namespace {

struct StreamPair {
    qmoAcceptSocket listener;
    qmoSocketStream client, server;
    bool Open(qmoIOSerializer *ser = nullptr)
    {
        if (!listener.Listen(0, 0, ""))
            return false;
        auto *c = new qmoStreamSocket;
        auto *s = new qmoStreamSocket;
        if (!c->ConnectTo("", listener.GetPort(), 0, 5, 0) || !listener.Accept(*s)) {
            delete c;
            delete s;
            return false;
        }
        client.Attach(c, ser);
        server.Attach(s, ser);
        return true;
    }
};

/* Sends raw bytes on the socket under a stream. */
void sendRaw(qmoSocketStream &s, const std::string &bytes)
{
    ASSERT_EQ(s.GetSocket()->Send(bytes.data(), (int)bytes.size()), (int)bytes.size());
}

} // namespace

TEST(SocketStream, TypedValuesCrossInXdr)
{
    StreamPair p;
    ASSERT_TRUE(p.Open());
    p.client << (int32_t)0x01020304 << qmoString("word") << 2.5;
    p.client.Flush();
    ASSERT_TRUE((void *)p.client != nullptr);
    /* The wire is big-endian. */
    char head[4];
    ASSERT_EQ(p.server.Read(head, 4), 4u);
    EXPECT_EQ(std::string(head, 4), std::string("\x01\x02\x03\x04", 4));
    qmoString w;
    double d = 0;
    p.server >> w >> d;
    EXPECT_STREQ(w.c_str(), "word");
    EXPECT_EQ(d, 2.5);
    EXPECT_GE(p.server.GetHandle(), 0);

    qmoNetAddress peer;
    ASSERT_TRUE(p.client.GetPeerAddress(peer));
    EXPECT_EQ(peer.GetPort(), p.listener.GetPort());
}

TEST(SocketStream, PeerCloseIsEndNotTimeout)
{
    StreamPair p;
    ASSERT_TRUE(p.Open(qmoAsciiSerializer::GetBinaryInstance()));
    sendRaw(p.client, "ab");
    p.client.Close();
    char buf[8];
    EXPECT_EQ(p.server.Read(buf, sizeof buf), 2u);
    EXPECT_EQ(p.server.Read(buf, 1), 0u);
    EXPECT_TRUE(p.server.GetState() & QMO_STREAM_EOF);
    EXPECT_FALSE(p.server.GetBuffer()->TimedOut());
    EXPECT_EQ(p.client.GetSocket(), nullptr);
    EXPECT_EQ(p.client.GetHandle(), -1);
}

TEST(SocketStream, ReadTimeoutThenLaterData)
{
    StreamPair p;
    ASSERT_TRUE(p.Open(qmoAsciiSerializer::GetBinaryInstance()));
    p.server.SetTimeout(0, 200000);
    EXPECT_EQ(p.server.GetBuffer()->GetTimeout(), qmoTimeval(0, 200000));
    char c = 0;
    EXPECT_EQ(p.server.Read(&c, 1), 0u);
    EXPECT_TRUE(p.server.GetBuffer()->TimedOut());
    /* A timed-out read leaves the stream bad, not ended: data may come. */
    EXPECT_TRUE(p.server.GetState() & QMO_STREAM_BAD);
    sendRaw(p.client, "z");
    p.server.ClearState(QMO_STREAM_EOF | QMO_STREAM_FAIL | QMO_STREAM_BAD);
    ASSERT_EQ(p.server.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'z');
    EXPECT_FALSE(p.server.GetBuffer()->TimedOut());
}

TEST(SocketStream, TriesLeaveInputAndEventsFollowSocket)
{
    StreamPair p;
    ASSERT_TRUE(p.Open(qmoAsciiSerializer::GetBinaryInstance()));
    char c = 0;
    EXPECT_EQ(p.server.TryRead(c), 1); /* nothing yet, source open */
    qmoICLStream::Event ev(p.server);
    sendRaw(p.client, "q");
    EXPECT_TRUE(ev.Wait(qmoTimeval(INT_MAX, 0)));
    EXPECT_EQ(p.server.TryRead(c), 0);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(p.server.Available(), 1);
    c = 0;
    ASSERT_EQ(p.server.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(p.client.TryWrite('w'), 0);

    std::unique_ptr<qmoBaseEvent> wr(p.server.GetBuffer()->CreateWriteEvent());
    EXPECT_EQ(wr->AsSelectEvent()->selectKind, QMO_SELECT_WRITE);
    qmoSocketStream::OOBEvent oob(p.server);
    ASSERT_NE(oob.GetBaseEvent(), nullptr);
    EXPECT_EQ(oob.GetBaseEvent()->AsSelectEvent()->selectKind, QMO_SELECT_EXCEPT);

    ASSERT_TRUE(p.client.SendUrgent('!'));
    EXPECT_TRUE(oob.Wait(qmoTimeval(INT_MAX, 0)));
    char u = 0;
    EXPECT_TRUE(p.server.ReceiveUrgent(u));
    EXPECT_EQ(u, '!');

    /* Detaching hands the live socket out; the stream forgets it. */
    qmoStreamSocket *s = p.server.DetachSocket();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(p.server.GetSocket(), nullptr);
    oob.Refresh();
    EXPECT_EQ(oob.GetBaseEvent(), nullptr);
    sendRaw(p.client, "k");
    char k = 0;
    EXPECT_EQ(s->Recv(&k, 1), 1);
    EXPECT_EQ(k, 'k');
    delete s;
}

TEST(SocketStream, WordListsAreBounded)
{
    StreamPair p;
    ASSERT_TRUE(p.Open(qmoAsciiSerializer::GetInstance()));
    sendRaw(p.client, "3 alpha beta gamma ");
    qmoWordList list;
    p.server >> list;
    ASSERT_EQ(list.count, 3);
    EXPECT_STREQ(list.words[0], "alpha");
    EXPECT_STREQ(list.words[2], "gamma");

    /* A count from the peer that no list may have fails the stream. */
    sendRaw(p.client, "2000000000 x ");
    p.server >> list;
    EXPECT_EQ(list.count, 0);
    EXPECT_TRUE(!p.server);
}

TEST(SocketStream, AWordListCutShortCountsTheWordsRead)
{
    StreamPair p;
    ASSERT_TRUE(p.Open(qmoAsciiSerializer::GetInstance()));
    sendRaw(p.client, "3 alpha beta ");
    p.client.GetSocket()->Close();
    qmoWordList list;
    p.server >> list;
    EXPECT_TRUE(!p.server);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.words[0], "alpha");
    EXPECT_STREQ(list.words[1], "beta");
}

TEST(SocketStream, ConnectAndControlRequests)
{
    qmoAcceptSocket listener;
    ASSERT_TRUE(listener.Listen(0, 0, ""));
    int port = listener.GetPort();
    /* Answers each command as the servers do: 1 first, then the version
    ** as a length byte and text; 'S' is read and dropped. */
    std::thread peer([&] {
        for (int i = 0; i < 6; i++) {
            qmoStreamSocket conn;
            if (!listener.Accept(conn))
                return;
            unsigned char cmd = 0;
            if (conn.Recv(&cmd, 1) != 1)
                continue;
            if (cmd == 2)
                conn.Send("\x01\x03v42", 5);
            else if (cmd == 9)
                conn.Send("\x00", 1);
            else if (cmd != 'S')
                conn.Send("\x01", 1);
        }
    });
    qmoNetAddress address(port, "");
    EXPECT_TRUE(qmoNetServerPing(address));
    EXPECT_STREQ(qmoNetServerGetVersion(address).c_str(), "v42");
    EXPECT_TRUE(qmoNetServerStop(address));
    qmoSocketStream stream;
    EXPECT_TRUE(qmoNetSocketStreamHandshake(stream, address, 5, 0));
    EXPECT_NE(stream.GetSocket(), nullptr);
    EXPECT_TRUE(qmoNetSendStopRequest(address, nullptr));
    qmoSocketStream other;
    EXPECT_TRUE(qmoSocketStreamConnectAddress(&other, address, 5, 0));
    unsigned char nine = 9;
    other.GetSocket()->Send(&nine, 1);
    peer.join();

    /* An address that carries an error is not contacted. */
    struct Failed : qmoNetAddress {
        explicit Failed(int p) : qmoNetAddress(p, "") { SetError(1); }
    } bad(port);
    EXPECT_FALSE(qmoNetServerPing(bad));
    EXPECT_STREQ(qmoNetServerGetVersion(bad).c_str(), "");
    /* Nobody listens any more. */
    listener.Close();
    EXPECT_FALSE(qmoNetServerPing(address));
    qmoSocketStream none;
    EXPECT_FALSE(none.Connect(address, 5, 0));
    EXPECT_EQ(none.GetSocket(), nullptr);
}
