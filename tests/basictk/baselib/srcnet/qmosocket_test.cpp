/*
** Sockets on loopback: port 0 binds learn the system's port, select polls
** and reports, a peer's close reads as 0 and an error as -1 with a status,
** datagrams carry their sender, events follow a reopened socket, and the
** close hooks run only for an open socket.
*/
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmosocket.h"

namespace {

/* A listening loopback socket and a connected pair over it. */
struct Pair {
    qmoAcceptSocket listener;
    qmoStreamSocket client, server;
    bool Open()
    {
        return listener.Listen(0, 0, "") && listener.GetPort() > 0 &&
               client.ConnectTo("", listener.GetPort(), 0, 5, 0) && listener.Accept(server);
    }
};

struct CountingSocket : qmoStreamSocket {
    int opened = 0, closed = 0;
    void OnOpened(const qmoNetAddr *) override { opened++; }
    void OnClose() override { closed++; }
};

bool ipv6Loopback()
{
    int s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = bind(s, (sockaddr *)&a, sizeof a) == 0;
    close(s);
    return ok;
}

} // namespace

TEST(Socket, BindPortZeroLearnsPort)
{
    qmoNetAddr r;
    ASSERT_EQ(qmoNetAddrInitLoopback(&r, AF_INET, 0), 0);
    qmoSocket s;
    EXPECT_FALSE(s.Bind(&r)); /* closed */
    ASSERT_TRUE(s.Create(AF_INET, SOCK_STREAM, &r));
    ASSERT_TRUE(s.Bind(&r));
    EXPECT_GT(qmoNetAddrPort(&r), 0);
    EXPECT_EQ(s.GetPort(), qmoNetAddrPort(&r));
    /* The port really is the bound one. */
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ASSERT_EQ(getsockname((int)s.GetHandle(), (sockaddr *)&a, &n), 0);
    EXPECT_EQ(ntohs(a.sin_port), s.GetPort());
    /* Not inherited by children. */
    EXPECT_TRUE(fcntl((int)s.GetHandle(), F_GETFD) & FD_CLOEXEC);
    qmoNetAddrRecycle(&r);

    qmoServerSocket server;
    ASSERT_TRUE(server.Listen(0, ""));
    EXPECT_GT(server.GetPort(), 0);
    EXPECT_EQ(server.GetPort(), server.GetAcceptSocket()->GetPort());
    /* A taken port fails, with error 3 on the server. */
    qmoServerSocket second;
    EXPECT_FALSE(second.Listen(server.GetPort(), ""));
    EXPECT_EQ(second.GetError(), 3);
    EXPECT_EQ(second.GetAcceptSocket(), nullptr);
}

TEST(Socket, CloseRunsHooksOnlyWhenOpen)
{
    CountingSocket s;
    EXPECT_FALSE(s.Close());
    EXPECT_EQ(s.closed, 0);
    ASSERT_TRUE(s.Create(AF_INET, SOCK_STREAM, nullptr));
    EXPECT_EQ(s.opened, 1);
    EXPECT_FALSE(s.Close()); /* false: the close worked */
    EXPECT_EQ(s.closed, 1);
    EXPECT_FALSE(s.IsOpen());
    /* A refused connect leaves the socket closed. */
    qmoAcceptSocket gone;
    ASSERT_TRUE(gone.Listen(0, AF_INET, ""));
    int port = gone.GetPort();
    gone.Close();
    EXPECT_FALSE(s.ConnectTo("", port, AF_INET, 5, 0));
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.ConnectTo(nullptr, port, 0, 5, 0));
}

TEST(Socket, SelectRecvAndPeerClose)
{
    Pair p;
    ASSERT_TRUE(p.Open());
    EXPECT_EQ(p.server.Select(0, 0, QMO_SOCK_READ), 2); /* nothing pending */
    EXPECT_EQ(p.client.Select(0, 0, QMO_SOCK_WRITE), 1);
    ASSERT_EQ(p.client.Send("hello", 5), 5);
    EXPECT_EQ(p.server.Select(INT_MAX, 0, QMO_SOCK_READ), 1);
    EXPECT_EQ(p.server.Wait(1000, QMO_SOCK_READ), 1);
    char buf[16];
    ASSERT_EQ(p.server.Recv(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");

    /* The peer names each other by numeric text and host/port. */
    EXPECT_FALSE(p.server.GetPeerName().GetLength() == 0);
    qmoString host;
    int port = 0;
    ASSERT_TRUE(p.client.GetPeer(host, port));
    EXPECT_EQ(port, p.listener.GetPort());
    EXPECT_FALSE(p.client.IsRemotePeer());

    int size = 0;
    ASSERT_TRUE(p.client.SetSendBufferSize(65536));
    ASSERT_TRUE(p.client.GetSendBufferSize(size));
    EXPECT_GE(size, 65536);

    p.client.Close();
    EXPECT_EQ(p.server.Recv(buf, sizeof buf), 0);

    /* An error: -1 and a status other than success. */
    qmoStreamSocket unconnected;
    ASSERT_TRUE(unconnected.Create(AF_INET, SOCK_STREAM, nullptr));
    EXPECT_EQ(unconnected.Recv(buf, sizeof buf), -1);
    EXPECT_NE(unconnected.GetLastStatus(), 1);
}

TEST(Socket, ServerAcceptAndEvents)
{
    qmoServerSocket server;
    ASSERT_TRUE(server.Listen(0, ""));
    qmoServerSocket::AcceptEvent accept(server);
    ASSERT_NE(accept.GetBaseEvent(), nullptr);
    EXPECT_FALSE(server.WaitForConnection(qmoTimeval(0, 0)));

    qmoStreamSocket client;
    ASSERT_TRUE(client.ConnectTo("", server.GetPort(), 0, 5, 0));
    EXPECT_TRUE(server.WaitForConnection(qmoTimeval(INT_MAX, 0)));
    qmoStreamSocket *conn = server.Accept();
    ASSERT_NE(conn, nullptr);

    qmoSocket::RdEvent ev(*conn);
    SOCKET before = conn->GetHandle();
    ASSERT_NE(ev.GetBaseEvent(), nullptr);
    EXPECT_EQ(ev.GetBaseEvent()->AsSelectEvent()->socket, before);
    client.Send("x", 1);
    EXPECT_TRUE(ev.Wait(qmoTimeval(INT_MAX, 0)));
    /* Closing and reopening rebuilds the event on the next refresh. */
    conn->Close();
    ev.Refresh();
    EXPECT_EQ(ev.GetBaseEvent(), nullptr);
    ASSERT_TRUE(conn->Create(AF_INET, SOCK_STREAM, nullptr));
    ev.Refresh();
    ASSERT_NE(ev.GetBaseEvent(), nullptr);
    EXPECT_EQ(ev.GetBaseEvent()->AsSelectEvent()->socket, conn->GetHandle());
    EXPECT_EQ(ev.GetBaseEvent()->AsSelectEvent()->selectKind, QMO_SELECT_READ);
    delete conn;
}

TEST(Socket, DatagramsCarryTheirSender)
{
    qmoDatagramSocket a, b;
    ASSERT_TRUE(a.CreateBroadcast(AF_INET));
    ASSERT_TRUE(b.Create(AF_INET, SOCK_DGRAM, nullptr));
    ASSERT_TRUE(b.BindTo(0, "127.0.0.1"));
    ASSERT_TRUE(a.BindTo(0, "127.0.0.1"));

    qmoNetStorage to{};
    to.in4.sin_family = AF_INET;
    to.in4.sin_port = htons((uint16_t)b.GetPort());
    to.in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_TRUE(a.SendTo(to, "ping", 4));

    qmoNetStorage from{};
    char buf[16];
    int count = 0;
    ASSERT_TRUE(b.RecvFrom(from, buf, sizeof buf, count));
    EXPECT_EQ(std::string(buf, count), "ping");
    EXPECT_EQ(from.sa.sa_family, AF_INET);
    EXPECT_EQ(ntohs(from.in4.sin_port), a.GetPort());

    /* A family without a known length is refused, not sent. */
    qmoNetStorage odd{};
    odd.sa.sa_family = AF_UNIX;
    EXPECT_FALSE(a.SendTo(odd, "x", 1));
}

TEST(Socket, ConnectToSockAddrTakesLengthFromFamily)
{
    qmoAcceptSocket v4;
    ASSERT_TRUE(v4.Listen(0, AF_INET, "127.0.0.1"));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)v4.GetPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qmoStreamSocket s;
    EXPECT_FALSE(s.ConnectToSockAddr(nullptr, 0, 5, 0));
    EXPECT_FALSE(s.ConnectToSockAddr((sockaddr *)&a, -1, 5, 0));
    EXPECT_TRUE(s.ConnectToSockAddr((sockaddr *)&a, 0, 5, 0));
    s.Close();
    sockaddr bad{};
    bad.sa_family = AF_UNIX;
    EXPECT_FALSE(s.ConnectToSockAddr(&bad, 0, 5, 0));

    if (!ipv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback";
    qmoAcceptSocket v6;
    ASSERT_TRUE(v6.Listen(0, AF_INET6, "::1"));
    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    b.sin6_port = htons((uint16_t)v6.GetPort());
    b.sin6_addr = in6addr_loopback;
    EXPECT_TRUE(s.ConnectToSockAddr((sockaddr *)&b, 0, 5, 0));
}

TEST(Socket, ConnectGivesUpAtItsTimeOut)
{
    /* A listener that never accepts, its queue filled: the kernel drops
    ** further connection requests, and a connect would wait minutes. */
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(listener, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, (sockaddr *)&a, &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; i++) {
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, (sockaddr *)&a, sizeof a);
        fillers.push_back(f);
    }
    usleep(20000); /* the first requests settle in the queue */
    qmoStreamSocket s;
    EXPECT_FALSE(s.ConnectTo("127.0.0.1", ntohs(a.sin_port), 0, 0, 300000));
    /* a listener that accepts: the same bounded connect succeeds, blocking again */
    Pair p;
    ASSERT_TRUE(p.Open());
    EXPECT_EQ(fcntl((int)p.client.GetHandle(), F_GETFL) & O_NONBLOCK, 0);
    for (int f : fillers)
        close(f);
    close(listener);
}
