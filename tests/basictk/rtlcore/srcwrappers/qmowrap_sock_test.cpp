/*
 * Exercises the dispatched socket calls and the descriptor-set helpers on real local sockets: Unix
 * pairs, loopback TCP and loopback UDP. The fixture keeps a list of the sockets a test owns and
 * closes them in TearDown, so a test that stops early still gives them back. The plain call goes
 * through a slot that an interceptor can take over, while the _nsb twin goes round it. Several
 * results are checked against fcntl, ioctl or the C library's own resolver, not only against the
 * wrapper's return value.
 */
#include "basictk/rtlcore/srcwrappers/qmowrap_sock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "tests/basictk/rtlcore/srcwrappers/qmodispatch_testutil.h"

namespace {

class WrapSock : public DispatchDefaults {
protected:
    // GoogleTest runs this after a failed ASSERT too. A test that closes a listed socket itself
    // must take it off the list first, or the number would be closed a second time.
    void TearDown() override
    {
        for (SOCKET s : open)
            close((int)s);
        DispatchDefaults::TearDown();
    }
    // Returns the handle unchanged so that it can wrap the creating call. INVALID_SOCKET is passed
    // back but not listed, which leaves the caller to check for it.
    SOCKET keep(SOCKET s)
    {
        if (s != INVALID_SOCKET)
            open.push_back(s);
        return s;
    }
    // Results go out through pointers because ASSERT_EQ can only return from a void function.
    void socketPair(SOCKET *a, SOCKET *b)
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        *a = keep(sv[0]);
        *b = keep(sv[1]);
    }
    // Sockets to close in TearDown. Inside the fixture this name hides the system call open.
    std::vector<SOCKET> open;
};

using DescriptorSet = WrapSock;

TEST_F(DescriptorSet, AddClearAndTestFollowTheSetRules)
{
    plat_fd_set set;
    // The filler makes a count of 0 possible only if qmo_fds_zero writes it.
    memset(&set, 0xEE, sizeof set);
    qmo_fds_zero(&set);
    EXPECT_EQ(set.fd_count, 0u);

    qmo_fds_set(7, &set);
    qmo_fds_set(7, &set);
    EXPECT_EQ(set.fd_count, 1u) << "a socket is held once";

    qmo_fds_set(8, &set);
    qmo_fds_set(9, &set);
    // The set is {7, 8, 9} here. Removing the first entry must give {8, 9}, not {9, 8} as moving
    // the last entry into the gap would.
    qmo_fds_clear(7, &set);
    ASSERT_EQ(set.fd_count, 2u);
    EXPECT_EQ(set.fd_array[0], 8u) << "later entries move down in order";
    EXPECT_EQ(set.fd_array[1], 9u);
    EXPECT_EQ(qmo_fds_isset(7, &set), 0) << "cleared earlier";
    EXPECT_NE(qmo_fds_isset(9, &set), 0);

    qmo_fds_clear(42, &set);
    EXPECT_EQ(set.fd_count, 2u) << "clearing an absent socket changes nothing";

    qmo_fds_zero(&set);
    // Adds 100 to 163, which fills all 64 places; 163 is therefore the last socket that fits.
    for (SOCKET s = 100; s < 100 + PLAT_FD_SETSIZE; s++)
        qmo_fds_set(s, &set);
    ASSERT_EQ(set.fd_count, 64u);
    // Comparing the whole structure also catches an overwritten entry, which the count alone would
    // miss.
    plat_fd_set full = set;
    qmo_fds_set(5000, &set);
    EXPECT_EQ(memcmp(&full, &set, sizeof set), 0) << "a full set stays unchanged";
    EXPECT_EQ(qmo_fds_isset(5000, &set), 0);
    EXPECT_NE(qmo_fds_isset(163, &set), 0);

    /* A stale entry past the count is not held. */
    qmo_fds_zero(&set);
    set.fd_array[0] = 7;
    EXPECT_EQ(qmo_fds_isset_nsb(7, &set), 0);
}

TEST_F(WrapSock, SlotsHoldTheDefaultsAndReachInterceptors)
{
    // With no interceptor installed, the plain slot and its _nsb twin hold the same function.
    EXPECT_EQ(qmoDispatch.qmo_socket, &rtl_socket);
    EXPECT_EQ(qmoDispatch.qmo_socket_nsb, &rtl_socket);
    EXPECT_EQ(qmoDispatch.qmo_getaddrinfo_nsb, &rtl_getaddrinfo);
    EXPECT_EQ(qmoDispatch.qmo_ioctlsocket_ionread, &rtl_ioctlsocket_ionread);

    // Static because the lambda must convert to a plain function pointer and so cannot capture a
    // local. It is reset by hand since a static keeps its value when the test is repeated in one
    // process.
    static int seen;
    seen = 0;
    qmoDispatchOps ops;
    ops.qmo_send = [](SOCKET s, const char *buf, int len, int flags) {
        seen = len;
        // Forwarding has to use the _nsb twin: qmo_send would lead straight back into this lambda.
        return qmo_send_nsb(s, buf, len, flags);
    };
    qmoDispatchInstallInterceptors(&ops);
    SOCKET a, b;
    socketPair(&a, &b);
    EXPECT_EQ(qmo_send(a, "abc", 3, 0), 3);
    EXPECT_EQ(seen, 3) << "the interceptor saw the call";
    EXPECT_EQ(qmo_send_nsb(a, "de", 2, 0), 2);
    EXPECT_EQ(seen, 3) << "the bypass twin skips it";

    qmoDispatchRemoveInterceptors();
    EXPECT_EQ(qmoDispatch.qmo_send, &rtl_send);
    char buf[8];
    // Both sends reached the socket, 3 + 2 = 5 bytes. A stream keeps no message boundaries, so one
    // receive takes both.
    EXPECT_EQ(qmo_recv(b, buf, sizeof buf, 0), 5);
}

TEST_F(WrapSock, NonblockSwitchesOnAnyNonzeroFlag)
{
    SOCKET a, b;
    socketPair(&a, &b);
    // The flag is 2, not 1, so that a comparison with 1 in the wrapper would be noticed.
    EXPECT_EQ(qmo_setsockopt_nonblock(a, 2), 0);
    EXPECT_NE(fcntl((int)a, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(qmo_setsockopt_nonblock(a, 0), 0);
    EXPECT_EQ(fcntl((int)a, F_GETFL) & O_NONBLOCK, 0);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // A pipe end is an open descriptor that fcntl could switch to non-blocking, so -1 shows that
    // the kind of descriptor matters.
    EXPECT_EQ(qmo_setsockopt_nonblock(p[0], 1), -1) << "not a socket";
    EXPECT_EQ(qmo_setsockopt_nonblock(INVALID_SOCKET, 1), -1);
    close(p[0]);
    close(p[1]);
}

TEST_F(WrapSock, InheritIsTheInverseOfCloseOnExec)
{
    SOCKET a, b;
    socketPair(&a, &b);
    // Flag 0 means "do not inherit" and sets FD_CLOEXEC; a nonzero flag clears it again.
    EXPECT_EQ(qmo_setsockopt_inherit(a, 0), 0);
    EXPECT_EQ(fcntl((int)a, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(qmo_setsockopt_inherit(a, 5), 0);
    EXPECT_EQ(fcntl((int)a, F_GETFD) & FD_CLOEXEC, 0);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(qmo_setsockopt_inherit(p[0], 1), -1) << "a handle that is not a socket";
    EXPECT_EQ(fcntl(p[0], F_GETFD) & FD_CLOEXEC, 0);
    close(p[0]);
    close(p[1]);
    // Nothing may open a descriptor between the close and this call, or the number could be in use
    // again.
    EXPECT_EQ(qmo_setsockopt_inherit(p[0], 1), -1) << "a closed handle";
}

TEST_F(WrapSock, IonreadCountsTheBytesWaiting)
{
    SOCKET a, b;
    socketPair(&a, &b);
    // Starts at 99 so that the expected 0 must have been written by the call.
    uint32_t n = 99;
    EXPECT_EQ(qmo_ioctlsocket_ionread(a, &n), 0);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(qmo_send(b, "0123456789", 10, 0), 10);
    EXPECT_EQ(qmo_ioctlsocket_ionread(a, &n), 0);
    EXPECT_EQ(n, 10u);
    int kernel = -1;
    ASSERT_EQ(ioctl((int)a, FIONREAD, &kernel), 0);
    EXPECT_EQ((int)n, kernel);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Linux answers FIONREAD for pipes as well, so this failure comes from the socket check and
    // not from the ioctl.
    EXPECT_EQ(qmo_ioctlsocket_ionread(p[0], &n), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    close(p[0]);
    close(p[1]);
}

TEST_F(WrapSock, TcpConversationOverLoopback)
{
    SOCKET lsn = keep(qmo_socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_NE(lsn, INVALID_SOCKET);
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    // Port 0 asks the system for a free one. qmo_getsockname then writes it into addr, which
    // serves below as the address to connect to.
    ASSERT_EQ(qmo_bind(lsn, (sockaddr *)&addr, len), 0);
    ASSERT_EQ(qmo_getsockname(lsn, (sockaddr *)&addr, &len), 0);
    EXPECT_NE(addr.sin_port, 0) << "the system chose a port";
    ASSERT_EQ(qmo_listen(lsn, 5), 0);

    SOCKET cli = keep(qmo_socket(AF_INET, SOCK_STREAM, 0));
    // One thread can do both sides: the kernel completes the handshake for a listening socket, so
    // connect returns before accept is called.
    ASSERT_EQ(qmo_connect(cli, (sockaddr *)&addr, sizeof addr), 0);

    plat_fd_set rd;
    qmo_fds_zero(&rd);
    qmo_fds_set(lsn, &rd);
    // An upper limit, so that a lost connection fails the test instead of hanging it.
    timeval wait = {30, 0};
    ASSERT_EQ(qmo_select(64, &rd, nullptr, nullptr, &wait), 1) << "a pending connection reads as readable";
    sockaddr_in peer;
    int peerLen = sizeof peer;
    SOCKET srv = keep(qmo_accept(lsn, (sockaddr *)&peer, &peerLen));
    ASSERT_NE(srv, INVALID_SOCKET);

    sockaddr_in cliName, srvPeer;
    int l1 = sizeof cliName, l2 = sizeof srvPeer;
    ASSERT_EQ(qmo_getsockname(cli, (sockaddr *)&cliName, &l1), 0);
    ASSERT_EQ(qmo_getpeername(srv, (sockaddr *)&srvPeer, &l2), 0);
    // The client's port is seen from three places that must agree: its own name, the peer of the
    // accepted socket and the address accept filled in.
    EXPECT_EQ(cliName.sin_port, srvPeer.sin_port);
    EXPECT_EQ(peer.sin_port, srvPeer.sin_port);

    const char text[] = "Grüße über Loopback";
    // The length includes the terminating zero, which lets buf be compared as a string afterwards.
    ASSERT_EQ(qmo_send(cli, text, (int)sizeof text, 0), (int)sizeof text);
    // Select leaves only the ready sockets in the set, so it is built anew for each call.
    qmo_fds_zero(&rd);
    qmo_fds_set(srv, &rd);
    qmo_fds_set(cli, &rd);
    ASSERT_EQ(qmo_select(64, &rd, nullptr, nullptr, &wait), 1);
    EXPECT_TRUE(qmo_fds_isset(srv, &rd));
    EXPECT_FALSE(qmo_fds_isset(cli, &rd));
    char buf[64];
    int got = 0;
    // TCP may deliver the text in pieces, so the loop appends until all of it has arrived.
    for (int i = 0; i < 100 && got < (int)sizeof text; i++) {
        int n = qmo_recv(srv, buf + got, (int)sizeof buf - got, 0);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_STREQ(buf, text);

    int rcvbuf = 0, optlen = sizeof rcvbuf;
    EXPECT_EQ(qmo_getsockopt(srv, SOL_SOCKET, SO_RCVBUF, (char *)&rcvbuf, &optlen), 0);
    EXPECT_EQ(optlen, 4);
    EXPECT_GT(rcvbuf, 0);
    int size = 65536;
    EXPECT_EQ(qmo_setsockopt(srv, SOL_SOCKET, SO_SNDBUF, (const char *)&size, sizeof size), 0);

    ASSERT_EQ(qmo_shutdown(cli, SHUT_WR), 0);
    EXPECT_EQ(qmo_recv(srv, buf, sizeof buf, 0), 0) << "the peer's shutdown ends the stream";
    EXPECT_EQ(qmo_closesocket(cli), 0);
    // Already closed above, so TearDown must not see it.
    open.erase(std::find(open.begin(), open.end(), cli));
}

TEST_F(WrapSock, UdpDatagramsCarryTheSendersAddress)
{
    SOCKET rcv = keep(qmo_socket(AF_INET, SOCK_DGRAM, 0));
    SOCKET snd = keep(qmo_socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    ASSERT_EQ(qmo_bind(rcv, (sockaddr *)&addr, len), 0);
    ASSERT_EQ(qmo_getsockname(rcv, (sockaddr *)&addr, &len), 0);

    // The sender was never bound; sending gives it a port, which is read back further down.
    ASSERT_EQ(qmo_sendto(snd, "ping", 4, 0, (sockaddr *)&addr, sizeof addr), 4);
    char buf[16];
    sockaddr_in from;
    int fromLen = sizeof from;
    ASSERT_EQ(qmo_recvfrom(rcv, buf, sizeof buf, 0, (sockaddr *)&from, &fromLen), 4);
    EXPECT_EQ(memcmp(buf, "ping", 4), 0);
    EXPECT_EQ(fromLen, 16);
    sockaddr_in sndName;
    int sndLen = sizeof sndName;
    ASSERT_EQ(qmo_getsockname(snd, (sockaddr *)&sndName, &sndLen), 0);
    // Only the ports are compared. The unbound sender reports the wildcard address as its own,
    // while the datagram carries the loopback address.
    EXPECT_EQ(from.sin_port, sndName.sin_port);
}

TEST_F(WrapSock, ResolverCallsAgreeWithGlibc)
{
    char name[256], ref[256];
    ASSERT_EQ(qmo_gethostname(name, sizeof name), 0);
    ASSERT_EQ(gethostname(ref, sizeof ref), 0);
    EXPECT_STREQ(name, ref);

    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // Restricting the family to IPv4 keeps ::1 out of the answers for "localhost", so the cast to
    // sockaddr_in holds.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    for (const char *node : {"localhost", "127.0.0.1"}) {
        addrinfo *list = nullptr;
        ASSERT_EQ(qmo_getaddrinfo(node, "53", &hints, &list), 0) << node;
        ASSERT_NE(list, nullptr);
        const sockaddr_in *sin = (const sockaddr_in *)list->ai_addr;
        EXPECT_EQ(sin->sin_addr.s_addr, htonl(INADDR_LOOPBACK)) << node;
        EXPECT_EQ(ntohs(sin->sin_port), 53);

        char host[1025], rhost[1025];
        ASSERT_EQ(qmo_getnameinfo(list->ai_addr, (int)list->ai_addrlen, host, sizeof host, nullptr, 0, 0), 0);
        ASSERT_EQ(getnameinfo(list->ai_addr, list->ai_addrlen, rhost, sizeof rhost, nullptr, 0, 0), 0);
        EXPECT_STREQ(host, rhost);
        qmo_freeaddrinfo(list);
    }
    qmo_freeaddrinfo(nullptr);

    hostent *h = qmo_gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    // Copied because the next lookup may overwrite the static hostent that h points to.
    std::string hname = h->h_name;
    hostent *r = gethostbyname("localhost");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(hname, r->h_name);
    in_addr lo;
    lo.s_addr = htonl(INADDR_LOOPBACK);
    h = qmo_gethostbyaddr((const char *)&lo, sizeof lo, AF_INET);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(memcmp(h->h_addr_list[0], &lo, sizeof lo), 0);
}

} // namespace
