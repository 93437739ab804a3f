/*
 * Runs the Winsock-style plat_ calls against real sockets on the local machine and checks their
 * results, last-error numbers and side effects. Connections and datagrams use loopback ports
 * picked by the kernel, or an AF_UNIX socketpair where any connected stream will do. Tests park
 * their sockets in a Sockets object or close them by hand, and read WSAGetLastError straight after
 * the failing call, since a later call may change it. Name lookups are compared with the system's
 * own answers instead of fixed text, because those depend on the host.
 */
#include "platform/platsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "platform/platerror.h"
#include "tests/support/vyrtestcmd.h"

namespace {

/* Closes the sockets a test opened, whatever way it ends. */
struct Sockets {
    // Slots start out invalid so that the destructor skips the unused ones. A test that closes a
    // socket itself must set its slot back to INVALID_SOCKET, or the destructor would close the
    // same number again, which may by then belong to another descriptor.
    SOCKET s[4] = {INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET};
    ~Sockets()
    {
        for (SOCKET h : s)
            if (h != INVALID_SOCKET)
                close((int)h);
    }
};

// Takes the port in host byte order and stores it in network order. Port 0 lets the kernel choose
// one at bind time.
sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

/* A socket bound to an ephemeral loopback port; its address in *addr. */
SOCKET boundSocket(int type, sockaddr_in *addr)
{
    SOCKET s = plat_socket(AF_INET, type, 0);
    if (s == INVALID_SOCKET)
        return s;
    *addr = loopback(0);
    // Goes in as the buffer size and comes back from plat_getsockname as the address length.
    int len = sizeof *addr;
    // The bind asks for port 0, so only plat_getsockname can tell which port was given; callers
    // need it in *addr to connect or send.
    if (plat_bind(s, (sockaddr *)addr, len) != 0 || plat_getsockname(s, (sockaddr *)addr, &len) != 0) {
        close((int)s);
        return INVALID_SOCKET;
    }
    return s;
}

/* s[0] listens on loopback, s[1] is connected to it, s[2] is the accepted end. */
void tcpPair(Sockets &k)
{
    // The sockets go into k one by one, so those already open are still closed by its destructor
    // when a later step fails. ASSERT macros need a function returning void, which is why nothing
    // is returned.
    sockaddr_in a;
    k.s[0] = boundSocket(SOCK_STREAM, &a);
    ASSERT_NE(k.s[0], INVALID_SOCKET);
    ASSERT_EQ(plat_listen(k.s[0], 5), 0);
    k.s[1] = plat_socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection from the listen queue, so a blocking connect returns
    // before anyone accepts and one thread can play both ends.
    ASSERT_EQ(plat_connect(k.s[1], (sockaddr *)&a, sizeof a), 0);
    k.s[2] = plat_accept(k.s[0], nullptr, nullptr);
    ASSERT_NE(k.s[2], INVALID_SOCKET);
}

// Checks which version a request settles on. Requests above 2.2 get 2.2 (3.0 and 2.7), 1.5 drops
// to 1.1, and a major version of 0 is refused. wHighVersion is 2.2 whatever was asked for.
TEST(WinsockStartup, NegotiatesVersionsUpTo22)
{
    struct {
        WORD requested;
        int result;
        WORD version;
    } cases[] = {
        {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},     {MAKEWORD(1, 1), 0, MAKEWORD(1, 1)},
        {MAKEWORD(2, 0), 0, MAKEWORD(2, 0)},     {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)},
        {MAKEWORD(2, 7), 0, MAKEWORD(2, 2)},     {MAKEWORD(1, 5), 0, MAKEWORD(1, 1)},
        {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, 0}, {MAKEWORD(0, 0), WSAVERNOTSUPPORTED, 0},
    };
    int started = 0;
    for (const auto &c : cases) {
        WSADATA d;
        // Filled with a pattern so that the version fields can only match if the call wrote them.
        memset(&d, 0xAB, sizeof d);
        EXPECT_EQ(WSAStartup(c.requested, &d), c.result) << std::hex << c.requested;
        if (c.result == 0) {
            started++;
            EXPECT_EQ(d.wVersion, c.version) << std::hex << c.requested;
            EXPECT_EQ(d.wHighVersion, MAKEWORD(2, 2));
        }
    }
    // Must not count as a start-up. Six table rows succeed, so six clean-ups succeed and the
    // seventh fails; had this call counted, the seventh would pass.
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);

    for (int i = 0; i < started; i++)
        EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR) << "one clean-up per successful start-up";
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WinsockErrors, ErrnoMapsToWinsockNumbers)
{
    // Literal numbers pin the values themselves, not just the names. Several errno values share
    // one number: EINPROGRESS reads as would-block, and EPIPE as a connection reset.
    struct {
        int err, wsa;
    } cases[] = {
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10035},
        {ECONNREFUSED, 10061},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ENOTSOCK, 10038},
        {EBADF, 10038},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ETIMEDOUT, 10060},
        {ENOTCONN, 10057},
        {EISCONN, 10056},
        {EMSGSIZE, 10040},
        {EAFNOSUPPORT, 10047},
        {ENOBUFS, 10055},
        {ENOMEM, 10055},
        {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051},
        {ECONNABORTED, 10053},
        {EINVAL, 10022},
        {EFAULT, 10014},
        {EACCES, 10013},
        {EMFILE, 10024},
        {EALREADY, 10037},
        {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043},
        {EOPNOTSUPP, 10045},
        {ESHUTDOWN, 10058},
        {EINTR, 10004},
        {ENOSYS, WSASYSCALLFAILURE},
        {0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platWsaErrorFromErrno(c.err), c.wsa) << strerror(c.err);

    // The call both returns the translated number and stores it, as the next two lines confirm.
    EXPECT_EQ(platWsaSetLastErrorFromErrno(ECONNREFUSED), WSAECONNREFUSED);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    EXPECT_EQ(GetLastError(), (DWORD)WSAECONNREFUSED) << "Win32 and Winsock share the last-error word";
}

TEST(WinsockErrors, FailuresOnRealSocketsCarryWinsockNumbers)
{
    Sockets k;
    sockaddr_in a;
    k.s[0] = boundSocket(SOCK_STREAM, &a); /* bound, not listening: connects are refused */
    ASSERT_NE(k.s[0], INVALID_SOCKET);
    k.s[1] = plat_socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(plat_connect(k.s[1], (sockaddr *)&a, sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);

    // Plain descriptors serve as SOCKET values here, so sockets made outside plat_socket work with
    // the plat_ calls too.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    k.s[2] = sv[0];
    k.s[3] = sv[1];
    uint32_t on = 1;
    // Without non-blocking mode the plat_recv below would wait for ever, as nothing is ever sent
    // to this end.
    ASSERT_EQ(plat_ioctlsocket(sv[0], PLAT_FIONBIO, &on), 0);
    char c;
    EXPECT_EQ(plat_recv(sv[0], &c, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    EXPECT_EQ(plat_ioctlsocket(sv[0], 0x12345, &on), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(plat_ioctlsocket(sv[0], PLAT_FIONREAD, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(plat_send(INVALID_SOCKET, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // A negative length is rejected as a bad argument instead of turning into a huge unsigned
    // size.
    EXPECT_EQ(plat_send(sv[0], "x", -1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // Only a failure with some error set is required; the exact number is left open.
    EXPECT_EQ(plat_socket(AF_INET, 999, 0), INVALID_SOCKET);
    EXPECT_NE(WSAGetLastError(), 0);

    sockaddr_in small;
    int len = 8; /* too small for an IPv4 address */
    EXPECT_EQ(plat_getsockname(k.s[0], (sockaddr *)&small, &len), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    // POSIX getsockname would cut the address short and report its full length. Here the call
    // fails and leaves len as it was.
    EXPECT_EQ(len, 8);
}

// On Linux, close() takes any descriptor, so plat_closesocket has to tell sockets from the rest. A
// pipe is refused and stays open; a socket closes once, and a second try fails with the same error
// as the pipe.
TEST(WinsockErrors, ClosesocketClosesNothingButSockets)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(plat_closesocket(p[0]), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    // F_GETFD gives 0 for an open descriptor without the close-on-exec flag, and -1 for a closed
    // one.
    EXPECT_EQ(fcntl(p[0], F_GETFD), 0) << "the pipe stays open";
    close(p[0]);
    close(p[1]);

    SOCKET s = plat_socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(plat_closesocket(s), 0);
    EXPECT_EQ(fcntl((int)s, F_GETFD), -1);
    EXPECT_EQ(plat_closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// Runs in a child process because a stray SIGPIPE would kill the whole test program. The first
// sends after the peer's close may still succeed, so the child tries up to 100 times until one
// fails. It exits with 0 only if that failure is WSAECONNRESET.
TEST(WinsockSendDeathTest, SendToAGonePeerFailsWithoutSigpipe)
{
    // The threadsafe style starts the test binary afresh for the child instead of carrying on from
    // a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL); /* a SIGPIPE would end the child */
            Sockets k;
            tcpPair(k);
            close((int)k.s[2]);
            k.s[2] = INVALID_SOCKET;
            int rc = 0;
            for (int i = 0; i < 100 && rc != SOCKET_ERROR; i++)
                rc = plat_send(k.s[1], "data", 4, 0);
            exit(rc == SOCKET_ERROR && WSAGetLastError() == WSAECONNRESET ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WinsockDatagram, TooLongDatagramFillsTheBufferAndFails)
{
    Sockets k;
    sockaddr_in ra, sa;
    k.s[0] = boundSocket(SOCK_DGRAM, &ra);
    k.s[1] = boundSocket(SOCK_DGRAM, &sa);
    ASSERT_NE(k.s[0], INVALID_SOCKET);
    ASSERT_NE(k.s[1], INVALID_SOCKET);
    // Ten bytes meet a buffer of four: "0123" is delivered with WSAEMSGSIZE and the other six are
    // dropped. The second datagram shows that they do not turn up in the next read.
    ASSERT_EQ(plat_sendto(k.s[1], "0123456789", 10, 0, (sockaddr *)&ra, sizeof ra), 10);
    ASSERT_EQ(plat_sendto(k.s[1], "abc", 3, 0, (sockaddr *)&ra, sizeof ra), 3);

    char buf[4] = {};
    sockaddr_in from;
    int fromlen = sizeof from;
    EXPECT_EQ(plat_recvfrom(k.s[0], buf, 4, 0, (sockaddr *)&from, &fromlen), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(memcmp(buf, "0123", 4), 0);

    // The length is an in-out value, so it is set again before each call.
    fromlen = sizeof from;
    EXPECT_EQ(plat_recvfrom(k.s[0], buf, 4, 0, (sockaddr *)&from, &fromlen), 3) << "the next datagram is whole";
    EXPECT_EQ(fromlen, (int)sizeof(sockaddr_in));
    // Both ports are in network byte order and compare without conversion.
    EXPECT_EQ(from.sin_port, sa.sin_port);
}

// Goes through the same steps with a blocking and a non-blocking listener. On Linux a plain
// accept() gives a blocking socket either way, so plat_accept has to carry the mode over.
TEST(WinsockAccept, AcceptedSocketTakesTheListenersBlockingMode)
{
    for (int nonblocking = 0; nonblocking < 2; nonblocking++) {
        Sockets k;
        sockaddr_in a;
        k.s[0] = boundSocket(SOCK_STREAM, &a);
        ASSERT_EQ(plat_listen(k.s[0], 5), 0);
        uint32_t word = nonblocking;
        ASSERT_EQ(plat_ioctlsocket(k.s[0], PLAT_FIONBIO, &word), 0);
        k.s[1] = plat_socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(plat_connect(k.s[1], (sockaddr *)&a, sizeof a), 0);
        plat_fd_set rd;
        plat_FD_ZERO(&rd);
        plat_FD_SET(k.s[0], &rd);
        // Waits without a time limit until the connection is queued; otherwise the non-blocking
        // listener could answer would-block.
        ASSERT_EQ(plat_select(0, &rd, nullptr, nullptr, nullptr), 1);

        sockaddr_in peer;
        int len = sizeof peer;
        k.s[2] = plat_accept(k.s[0], (sockaddr *)&peer, &len);
        ASSERT_NE(k.s[2], INVALID_SOCKET);
        EXPECT_EQ(len, (int)sizeof(sockaddr_in));
        EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        EXPECT_EQ((fcntl((int)k.s[2], F_GETFL) & O_NONBLOCK) != 0, nonblocking != 0);
    }
}

TEST(WinsockSelect, ReportsReadinessAndRewritesTheSets)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Sockets k;
    k.s[0] = sv[0];
    k.s[1] = sv[1];
    // A zero time-out polls once and returns; a null pointer waits without limit.
    timeval zero = {0, 0};
    plat_fd_set rd, wr;

    plat_FD_ZERO(&rd);
    plat_FD_SET(sv[0], &rd);
    plat_FD_SET(sv[1], &rd);
    EXPECT_EQ(plat_select(0, &rd, nullptr, nullptr, &zero), 0) << "nothing to read yet";
    EXPECT_EQ(rd.fd_count, 0u);

    ASSERT_EQ(plat_send(sv[1], "x", 1, 0), 1);
    plat_FD_ZERO(&rd);
    // The idle socket goes in first, so finding sv[0] in slot 0 afterwards shows that the ready
    // entries were moved to the front.
    plat_FD_SET(sv[1], &rd);
    plat_FD_SET(sv[0], &rd);
    plat_FD_ZERO(&wr);
    plat_FD_SET(sv[0], &wr);
    // sv[0] is readable and writable, which makes two; sv[1] has nothing to read and drops out.
    EXPECT_EQ(plat_select(0, &rd, &wr, nullptr, &zero), 2) << "one socket counts once per set";
    ASSERT_EQ(rd.fd_count, 1u);
    EXPECT_EQ(rd.fd_array[0], (SOCKET)sv[0]);
    EXPECT_EQ(wr.fd_count, 1u);

    /* The peer's close makes the other end readable (recv gives 0). */
    close(sv[1]);
    k.s[1] = INVALID_SOCKET;
    char c;
    // Takes the pending byte first, so that whatever makes the socket readable below can only be
    // the close.
    ASSERT_EQ(plat_recv(sv[0], &c, 1, 0), 1);
    plat_FD_ZERO(&rd);
    plat_FD_SET(sv[0], &rd);
    EXPECT_EQ(plat_select(0, &rd, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(plat_recv(sv[0], &c, 1, 0), 0);
}

// Needs a connect that is still under way when select starts. If loopback refuses it on the spot
// there is nothing to wait for, and the test is skipped.
TEST(WinsockSelect, FailedConnectLandsInTheExceptionSet)
{
    Sockets k;
    sockaddr_in a;
    k.s[0] = boundSocket(SOCK_STREAM, &a); /* not listening */
    k.s[1] = plat_socket(AF_INET, SOCK_STREAM, 0);
    uint32_t on = 1;
    ASSERT_EQ(plat_ioctlsocket(k.s[1], PLAT_FIONBIO, &on), 0);
    if (plat_connect(k.s[1], (sockaddr *)&a, sizeof a) == SOCKET_ERROR && WSAGetLastError() == WSAECONNREFUSED)
        GTEST_SKIP() << "refused at once; nothing to wait for";
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    plat_fd_set wr, ex;
    plat_FD_ZERO(&wr);
    plat_FD_SET(k.s[1], &wr);
    plat_FD_ZERO(&ex);
    plat_FD_SET(k.s[1], &ex);
    // POSIX select marks a failed connect as writable. Here it counts only in the exception set,
    // so the total is 1 and the write set comes back empty.
    EXPECT_EQ(plat_select(0, nullptr, &wr, &ex, nullptr), 1);
    EXPECT_EQ(wr.fd_count, 0u) << "a failed connect is not writable";
    EXPECT_EQ(ex.fd_count, 1u);

    // Reading SO_ERROR clears it, so getting the error here also shows that it is still pending
    // after plat_select.
    int err = 0, len = sizeof err;
    ASSERT_EQ(plat_getsockopt(k.s[1], SOL_SOCKET, SO_ERROR, (char *)&err, &len), 0);
    EXPECT_EQ(err, WSAECONNREFUSED) << "SO_ERROR reads as a Winsock number";
}

TEST(WinsockSelect, RefusesBadSetsAndTimeOuts)
{
    SOCKET s = plat_socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    plat_fd_set rd;
    plat_FD_ZERO(&rd);
    timeval zero = {0, 0};
    // Three pointers to one empty set count as no sockets at all, just like the three null
    // pointers below. POSIX select would simply sleep for the time-out.
    EXPECT_EQ(plat_select(0, &rd, &rd, &rd, &zero), SOCKET_ERROR) << "nothing to wait for";
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(plat_select(0, nullptr, nullptr, nullptr, &zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    plat_FD_SET(s, &rd);
    timeval negative = {-1, 0};
    EXPECT_EQ(plat_select(0, &rd, nullptr, nullptr, &negative), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    // Sets a count larger than the array can hold; it has to be refused before the entries are
    // walked.
    rd.fd_count = PLAT_FD_SETSIZE + 1;
    EXPECT_EQ(plat_select(0, &rd, nullptr, nullptr, &zero), SOCKET_ERROR) << "a count beyond 64 is refused";
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Starts over because the count was overwritten by hand above.
    plat_FD_ZERO(&rd);
    plat_FD_SET(s, &rd);
    plat_FD_SET(p[0], &rd);
    // A pipe could be polled on Linux, but it is no socket, so one such entry fails the whole call
    // even though s is valid.
    EXPECT_EQ(plat_select(0, &rd, nullptr, nullptr, &zero), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(rd.fd_count, 2u) << "sets are left alone on failure";
    close(p[0]);
    close(p[1]);
    close((int)s);
}

// plat_fd_set lists socket values in an array, so a high descriptor takes one slot like any other.
// The test needs room for descriptor 1100 and raises the soft limit to 1200 if the hard limit
// allows it.
TEST(WinsockSelect, WorksForDescriptorsBeyondFdSetsize)
{
    rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    const rlim_t want = 1200;
    rlimit saved = lim;
    if (lim.rlim_cur < want) {
        if (lim.rlim_max < want)
            GTEST_SKIP() << "descriptor limit too low";
        lim.rlim_cur = want;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // F_DUPFD returns the lowest free descriptor at or above 1100, a second name for sv[0].
    int high = fcntl(sv[0], F_DUPFD, 1100); /* well past the 1024 of a POSIX fd_set */
    ASSERT_GE(high, 1100);
    ASSERT_EQ(plat_send(sv[1], "x", 1, 0), 1);

    plat_fd_set rd;
    plat_FD_ZERO(&rd);
    plat_FD_SET(high, &rd);
    timeval zero = {0, 0};
    EXPECT_EQ(plat_select(0, &rd, nullptr, nullptr, &zero), 1);
    EXPECT_TRUE(plat_WSAFDIsSet(high, &rd));
    close(high);
    close(sv[0]);
    close(sv[1]);
    // The limit holds for the whole process, so it is put back for the tests that follow.
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(WinsockNames, GethostnameMatchesTheHostnameCommand)
{
    char name[256];
    ASSERT_EQ(plat_gethostname(name, sizeof name), 0);
    std::string expected = testCommandOutput("hostname");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(name, expected);

    // For a five-letter name a size of 5 fails and 6 succeeds: the name is never cut short to fit.
    int exact = (int)expected.size(); /* no room for the NUL */
    EXPECT_EQ(plat_gethostname(name, exact), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(plat_gethostname(name, exact + 1), 0);
}

// Gives an empty string for families other than IPv4 and IPv6.
std::string addressText(const sockaddr *sa)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &((const sockaddr_in *)sa)->sin_addr, buf, sizeof buf);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &((const sockaddr_in6 *)sa)->sin6_addr, buf, sizeof buf);
    return buf;
}

// Joins the entries in list order, so comparing two texts also compares the order and number of
// addresses.
std::string listText(const addrinfo *ai)
{
    std::string s;
    for (; ai; ai = ai->ai_next)
        s += addressText(ai->ai_addr) + "/" + std::to_string(ai->ai_socktype) + " ";
    return s;
}

TEST(WinsockNames, GetaddrinfoAgreesWithTheResolver)
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_socktype = SOCK_STREAM;
    for (const char *node : {"localhost", "127.0.0.1"}) {
        addrinfo *ours = nullptr, *ref = nullptr;
        ASSERT_EQ(plat_getaddrinfo(node, "8080", &hints, &ours), 0) << node;
        ASSERT_EQ(getaddrinfo(node, "8080", &hints, &ref), 0) << node;
        EXPECT_EQ(listText(ours), listText(ref)) << node;
        EXPECT_EQ(ntohs(((sockaddr_in *)ours->ai_addr)->sin_port), 8080);
        // Both lists go back through the system's freeaddrinfo, so plat_getaddrinfo must hand out
        // one that it can release.
        freeaddrinfo(ours);
        freeaddrinfo(ref);
    }

    hints.ai_flags = AI_NUMERICHOST;
    // Starts as a non-null pointer so that the null check below proves the call cleared it on
    // failure.
    addrinfo *none = (addrinfo *)&hints;
    // AI_NUMERICHOST forbids a lookup, and "localhost" is not a numeric address.
    EXPECT_EQ(plat_getaddrinfo("localhost", nullptr, &hints, &none), WSAHOST_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    hints.ai_flags = 0;
    hints.ai_family = 12345;
    EXPECT_EQ(plat_getaddrinfo("127.0.0.1", nullptr, &hints, &none), WSAEAFNOSUPPORT);
}

TEST(WinsockNames, GetnameinfoAgreesWithTheResolver)
{
    sockaddr_in a = loopback(80);
    for (int flags : {0, NI_NUMERICHOST | NI_NUMERICSERV, NI_NUMERICHOST}) {
        char host[1025], serv[32], rhost[1025], rserv[32];
        ASSERT_EQ(plat_getnameinfo((sockaddr *)&a, sizeof a, host, sizeof host, serv, sizeof serv, flags), 0);
        ASSERT_EQ(getnameinfo((sockaddr *)&a, sizeof a, rhost, sizeof rhost, rserv, sizeof rserv, flags), 0);
        EXPECT_STREQ(host, rhost) << flags;
        EXPECT_STREQ(serv, rserv) << flags;
    }
    char tiny[4];
    EXPECT_EQ(plat_getnameinfo((sockaddr *)&a, sizeof a, tiny, sizeof tiny, nullptr, 0, NI_NUMERICHOST), WSAEFAULT);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(WinsockNames, HostEntriesAgreeWithTheResolver)
{
    for (const char *name : {"localhost", "127.0.0.1"}) {
        hostent *ours = plat_gethostbyname(name);
        ASSERT_NE(ours, nullptr) << name;
        // Name and address are copied before the system call, which may reuse static storage for
        // its own result.
        std::string ourName = ours->h_name;
        in_addr ourAddr;
        memcpy(&ourAddr, ours->h_addr_list[0], sizeof ourAddr);
        hostent *ref = gethostbyname(name);
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ourName, ref->h_name);
        EXPECT_EQ(ours->h_addrtype, AF_INET);
        EXPECT_EQ(memcmp(&ourAddr, ref->h_addr_list[0], sizeof ourAddr), 0);
    }

    in_addr lo;
    lo.s_addr = htonl(INADDR_LOOPBACK);
    hostent *byAddr = plat_gethostbyaddr((const char *)&lo, sizeof lo, AF_INET);
    ASSERT_NE(byAddr, nullptr);
    std::string name = byAddr->h_name;
    hostent *ref = gethostbyaddr(&lo, sizeof lo, AF_INET);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(name, ref->h_name);

    // An IPv4 address has 4 bytes; a length of 3 is refused before the family check matters.
    EXPECT_EQ(plat_gethostbyaddr((const char *)&lo, 3, AF_INET), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(plat_gethostbyaddr((const char *)&lo, sizeof lo, 12345), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST(WinsockNames, HostEntryBelongsToTheCallingThread)
{
    hostent *mine = plat_gethostbyname("localhost");
    ASSERT_NE(mine, nullptr);
    std::string before = mine->h_name;
    hostent *theirs = nullptr;
    // The name is copied inside the thread, because its entry may not outlive it. After the join
    // only the pointer value is compared.
    std::string theirName;
    std::thread t([&] {
        theirs = plat_gethostbyname("127.0.0.1");
        if (theirs)
            theirName = theirs->h_name;
    });
    t.join();
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(theirName, "127.0.0.1");
    EXPECT_EQ(before, mine->h_name) << "another thread's lookup leaves this thread's entry alone";
}

} // namespace
