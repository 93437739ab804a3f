/*
** The socket transport on loopback: the default acceptor, connection points
** and their clones, a byte exchange where released output streams arrive in
** release order, and a peer's close seen as a lost connection.
*/
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "basictk/baselib/srccommapi/qmosocktransport.h"
#include "qmocomm_testutil.h"

namespace {

// zero asks for the state at this moment without waiting. aWhile limits the waits that ought to
// succeed, so a broken transport fails the test instead of hanging it.
qmoTimeval zero(0, 0), forever(INT_MAX, 0), aWhile(30, 0);

// Looks the transport up by its scheme on each call, so the tests go through the registry as a
// program would.
qmoTransport *net() { return qmoTransport::SelectByScheme("net", 0, 0); }

// Reads the port from the text after the last colon of the end point's address. The result is -1
// when there is no end point or no colon. Tests need this because the default acceptor's port is
// not known beforehand.
int portOf(qmoConnectionInstantiator *i)
{
    qmoConnectionPoint *p = nullptr;
    if (i->GetEndPoint(&p) != E_OK)
        return -1;
    qmoString a = p->GetAddress();
    p->Release();
    const char *colon = strrchr(a.c_str(), ':');
    return colon ? atoi(colon + 1) : -1;
}

/* A plain connect to 127.0.0.1, as any local client would. */
bool rawConnect(int port)
{
    // The system completes the connection from the listen queue, so this succeeds as soon as
    // somebody listens, even if nobody accepts it. The connection is closed again at once.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, (sockaddr *)&sa, sizeof sa) == 0;
    close(fd);
    return ok;
}

/* A connected pair through the transport. */
struct Pair {
    // Each pointer that is not null owns one reference. A test that releases one early must set it
    // to null, or the destructor releases it a second time.
    qmoAcceptor *acceptor = nullptr;
    qmoConnector *connector = nullptr;
    qmoConnection *client = nullptr, *server = nullptr;
    // Creates an acceptor without an address, which gives a free loopback port, and starts it
    // without waiting. After a failure the members made so far stay set and the destructor
    // releases them.
    bool Open(bool reuseAcceptor = false, bool reuseConnector = false)
    {
        if (net()->CreateAcceptor(&acceptor, nullptr, 0, reuseAcceptor) != E_OK || acceptor->Begin(zero) != E_OK)
            return false;
        return Connect(reuseConnector);
    }
    // Makes a connection to the acceptor already open, so a test can call it again after releasing
    // the old pair. One thread is enough: the connector finishes from the listen queue, and the
    // acceptor picks the connection up afterwards.
    bool Connect(bool reuse)
    {
        std::string addr = "127.0.0.1:" + std::to_string(portOf(acceptor));
        if (net()->CreateConnector(&connector, addr.c_str(), 0, reuse) != E_OK || connector->Connect(aWhile) != E_OK ||
            connector->GetConnection(&client, 0) != E_OK)
            return false;
        return acceptor->Wait(aWhile) == E_OK && acceptor->GetConnection(&server, 0) == E_OK;
    }
    ~Pair()
    {
        // The casts give the four pointers one type, which the list in the loop needs.
        for (qmoObject *o : {(qmoObject *)client, (qmoObject *)server, (qmoObject *)connector, (qmoObject *)acceptor})
            if (o)
                o->Release();
    }
};

std::string readAll(qmoConnection *c, size_t n)
{
    qmoConnection::IStream *in = nullptr;
    // Waits first because opening an input stream while nothing has arrived fails with E_EMPTY.
    // The text returned on failure shows up in the caller's comparison.
    if (c->Wait(aWhile) != E_OK || c->OpenInputStream(&in) != E_OK)
        return "<no stream>";
    std::string s(n, '\0');
    unsigned got = in->Read(s.data(), (unsigned)n);
    in->Release();
    // Cut to the number of bytes that were read, so a short read differs in length and is not
    // filled up with zero bytes.
    s.resize(got);
    return s;
}

TEST(SockTransport, RegisteredAtLoad)
{
    ASSERT_NE(net(), nullptr);
    EXPECT_EQ(net(), qmoSockTransport::GetInstance());
    EXPECT_EQ(qmoTransport::Select(2, 1), net());
    EXPECT_STREQ(net()->AddressFromURI(qmoURI("net://somehost:4711")).c_str(), "somehost:4711");
    EXPECT_STREQ(net()->URIFromAddress("h:1"), "net://h:1");
}

TEST(SockTransport, IPv6LiteralsAndPortRange)
{
    // The brackets stay in the address, since the host itself has colons and the port could not be
    // told apart without them. They must also survive the way back to a URI.
    EXPECT_STREQ(net()->AddressFromURI(qmoURI("net://[::1]:80")).c_str(), "[::1]:80");
    EXPECT_STREQ(net()->URIFromAddress(net()->AddressFromURI(qmoURI("net://[::1]:80")).c_str()), "net://[::1]:80");
    qmoConnectionPoint *p = nullptr;
    ASSERT_EQ(qmoSockTransport::GetInstance()->DoCreateConnectionPoint(&p, "[::1]:80"), E_OK);
    EXPECT_STREQ(p->GetURI(), "net://[::1]:80");
    EXPECT_STREQ(p->GetAddress().c_str(), "[::1]:80");
    p->Release();
    /* a port no end point can have is refused, not made 0 */
    for (const char *bad : {"h:65536", "h:70000", "h:-1", "h:99999999999999999999", "[::1:80", "[::1]x"}) {
        // In sixteen bits 65536 would become 0 and 70000 would become 4464, and the twenty-digit
        // number does not fit even 64 bits. The last two have an unclosed bracket and a stray
        // character behind the bracket. The trace names the address in a failure message.
        SCOPED_TRACE(bad);
        // Cleared because p still points to the object released above; the null check after the
        // call needs a known start.
        p = nullptr;
        EXPECT_EQ(qmoSockTransport::GetInstance()->DoCreateConnectionPoint(&p, bad), E_INVALID_ARG);
        EXPECT_EQ(p, nullptr);
        qmoConnector *k = nullptr;
        EXPECT_EQ(net()->CreateConnector(&k, bad, 0, false), E_INVALID_ARG);
        EXPECT_EQ(k, nullptr);
        qmoAcceptor *a = nullptr;
        EXPECT_EQ(net()->CreateAcceptor(&a, bad, 0, false), E_INVALID_ARG);
        EXPECT_EQ(a, nullptr);
    }
    qmoConnectionPoint *edge = nullptr;
    // The highest port is still taken, so the range check ends exactly at 65535.
    ASSERT_EQ(qmoSockTransport::GetInstance()->DoCreateConnectionPoint(&edge, "h:65535"), E_OK);
    EXPECT_STREQ(edge->GetURI(), "net://h:65535");
    edge->Release();
}

TEST(SockTransport, DefaultAcceptorListensOnLoopback)
{
    qmoAcceptor *a = nullptr;
    ASSERT_EQ(net()->CreateAcceptor(&a, nullptr, 0, false), E_OK);
    int port = portOf(a);
    EXPECT_GT(port, 0);
    // The acceptor was created but never started, and the connect still works: listening begins at
    // creation.
    EXPECT_TRUE(rawConnect(port));
    qmoConnectionPoint *p = nullptr;
    ASSERT_EQ(a->GetEndPoint(&p), E_OK);
    EXPECT_TRUE(p->IsOnLocalMachine());
    EXPECT_TRUE(p->IsOnLAN());
    p->Release();
    /* ":port" without a host stays on loopback; a port that is no number
    ** is 0, any free one. */
    qmoAcceptor *b = nullptr;
    ASSERT_EQ(net()->CreateAcceptor(&b, ":abc", 0, false), E_OK);
    EXPECT_GT(portOf(b), 0);
    EXPECT_TRUE(rawConnect(portOf(b)));
    /* The port in use: refused. */
    std::string taken = "127.0.0.1:" + std::to_string(port);
    qmoAcceptor *c = nullptr;
    // The first acceptor still holds the port here, so it must not be released before this call.
    EXPECT_EQ(net()->CreateAcceptor(&c, taken.c_str(), 0, false), E_PORT_IN_USE);
    EXPECT_EQ(c, nullptr);
    a->Release();
    b->Release();
}

TEST(SockTransport, ConnectionPointsAnswerLocalhost)
{
    qmoConnectionPoint *p = nullptr;
    ASSERT_EQ(qmoConnectionPoint::CreateFromURI(&p, qmoURI("net://otherhost:5000")), E_OK);
    EXPECT_STREQ(p->GetURI(), "net://otherhost:5000");
    qmoConnectionPoint *copy = static_cast<qmoConnectionPoint *>(p->Clone());
    // This reference is the test's own and pairs with the release below.
    copy->AddRef();
    // The address of a point names localhost whatever host its URI has, while the URI keeps the
    // host it was given. The port is the same in both.
    EXPECT_STREQ(copy->GetAddress().c_str(), "localhost:5000");
    EXPECT_STREQ(copy->GetURI(), "net://otherhost:5000");
    EXPECT_EQ(copy->GetCapsBits(), 3u);
    copy->Release();
    qmoSockConnectionPoint *u = new qmoSockConnectionPoint(qmoURI("net://otherhost:5000"));
    u->AddRef();
    // A point made directly from a URI resolves its address at the first GetAddress call, not in
    // the constructor.
    EXPECT_FALSE(u->IsResolved());
    EXPECT_STREQ(u->GetAddress().c_str(), "localhost:5000");
    EXPECT_TRUE(u->IsResolved());
    u->Release();
    p->Release();
    EXPECT_EQ(qmoSockTransport::GetInstance()->DoCreateConnectionPoint(&p, nullptr), E_INVALID_ARG);
}

TEST(SockTransport, ReleasedStreamsArriveInReleaseOrder)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    // A connector gives one connection and is finished, which shows as a negative state. An
    // acceptor started by Begin stays in state 2 and can give further ones; used through Listen it
    // ends in -3, as the asynchronous test shows.
    EXPECT_EQ(pair.connector->GetState(), -2);
    EXPECT_EQ(pair.acceptor->GetState(), 2);
    qmoConnectionPoint *peer = nullptr;
    ASSERT_EQ(pair.server->GetPeer(&peer), E_OK);
    ASSERT_NE(peer, nullptr);
    // Searching backwards from position 0 can match at the very start only, so this is a test for
    // the prefix. The client's port is picked by the system and cannot be compared.
    EXPECT_EQ(std::string(peer->GetURI()).rfind("net://", 0), 0u);
    peer->Release();
    LogSink sink;
    pair.client->RegisterNtfSink(&sink, 0);
    qmoConnection::OStream *a = nullptr, *b = nullptr;
    unsigned ia = 0, ib = 0;
    ASSERT_EQ(pair.client->CreateOutputStream(&a, &ia), E_OK);
    ASSERT_EQ(pair.client->CreateOutputStream(&b, &ib), E_OK);
    // Numbers are given at creation, so they need not match the order in which the streams are
    // sent.
    EXPECT_EQ(ia, 1u);
    EXPECT_EQ(ib, 2u);
    a->Write("first", 5);
    b->Write("second", 6);
    /* Nothing reaches the peer before a release. */
    EXPECT_EQ(pair.server->Wait(zero), E_IN_PROGRESS);
    b->Release();
    a->Release();
    a = b = nullptr;
    // The release itself sends, and the sink has heard of both streams by the time the second
    // release returns. The numbers in the log are those from creation, in the order of release.
    EXPECT_EQ(sink.Joined(), "Sent2 Sent1");
    EXPECT_EQ(readAll(pair.server, 11), "secondfirst");
    /* A queued stream goes out whole, without a number. */
    MemIn *src = new MemIn("queued");
    src->AddRef();
    unsigned iq = 0;
    ASSERT_EQ(pair.client->QueueForOutput(src, &iq), E_OK);
    EXPECT_EQ(iq, (unsigned)-1);
    src->Release();
    EXPECT_EQ(readAll(pair.server, 6), "queued");
    /* Probing consumes nothing: the reader gets the first byte. */
    ASSERT_EQ(pair.server->CreateOutputStream(&a, &ia), E_OK);
    a->Write("xy", 2);
    a->Release();
    EXPECT_EQ(pair.client->Wait(aWhile), E_OK);
    EXPECT_EQ(pair.client->Wait(zero), E_OK);
    EXPECT_EQ(readAll(pair.client, 2), "xy");
    qmoConnection::IStream *in = nullptr;
    // All bytes sent so far are read, so there is no input to open.
    EXPECT_EQ(pair.client->OpenInputStream(&in), E_EMPTY);
}

TEST(SockTransport, PeerCloseIsALoss)
{
    Pair pair;
    ASSERT_TRUE(pair.Open());
    LogSink sink;
    pair.server->RegisterNtfSink(&sink, 0);
    pair.client->Release(); /* the socket closes with the connection */
    pair.client = nullptr;
    // A closed TCP peer makes the socket readable with no bytes to read. Wait must report this as
    // E_EOF and not as data that has arrived, and the sink hears the loss before the disposal.
    EXPECT_EQ(pair.server->Wait(aWhile), E_EOF);
    EXPECT_EQ(sink.Joined(), "Lost Dispose");
    EXPECT_EQ(pair.server->GetState(), -2);
}

TEST(SockTransport, ConnectorFailures)
{
    /* Nobody listens on a port just freed. */
    qmoAcceptor *a = nullptr;
    ASSERT_EQ(net()->CreateAcceptor(&a, nullptr, 0, false), E_OK);
    std::string addr = "127.0.0.1:" + std::to_string(portOf(a));
    a->Release();
    qmoConnector *k = nullptr;
    ASSERT_EQ(net()->CreateConnector(&k, addr.c_str(), 0, false), E_OK);
    ConnectorSink sink;
    k->RegisterNtfSink(&sink, 0);
    EXPECT_EQ(k->Connect(aWhile), E_ERROR);
    EXPECT_EQ(sink.Joined(), "Error");
    // A connector whose connection was taken also stands at -2, so the state alone does not tell
    // failure from success. The return code and the sink do.
    EXPECT_EQ(k->GetState(), -2);
    k->Release();
}

TEST(SockTransport, AsynchronousConnect)
{
    qmoAcceptor *a = nullptr;
    ASSERT_EQ(net()->CreateAcceptor(&a, nullptr, 0, false), E_OK);
    std::string addr = "127.0.0.1:" + std::to_string(portOf(a));
    qmoConnector *k = nullptr;
    ASSERT_EQ(net()->CreateConnector(&k, addr.c_str(), 0, false), E_OK);
    ASSERT_EQ(k->Begin(zero), E_OK);
    EXPECT_EQ(k->Wait(aWhile), E_OK);
    // State 3 means connected with the connection not yet taken.
    EXPECT_EQ(k->GetState(), 3);
    qmoConnection *c = nullptr;
    ASSERT_EQ(k->GetConnection(&c, 0), E_OK);
    // This acceptor was not started with Begin. Listen does the starting and waiting in one call
    // and finds the connection already in the queue.
    ASSERT_EQ(a->Listen(aWhile), E_OK);
    qmoConnection *s = nullptr;
    ASSERT_EQ(a->GetConnection(&s, 0), E_OK);
    EXPECT_EQ(a->GetState(), -3);
    qmoConnection::OStream *o = nullptr;
    unsigned id = 0;
    ASSERT_EQ(c->CreateOutputStream(&o, &id), E_OK);
    o->Write("hello", 5);
    o->Release();
    EXPECT_EQ(readAll(s, 5), "hello");
    for (qmoObject *x : {(qmoObject *)c, (qmoObject *)s, (qmoObject *)k, (qmoObject *)a})
        x->Release();
}

// Sends one stream; the bytes leave at the release. A failed ASSERT here returns from this helper
// alone, and the test that called it goes on.
void send(qmoConnection *c, const char *text)
{
    qmoConnection::OStream *o = nullptr;
    unsigned id = 0;
    ASSERT_EQ(c->CreateOutputStream(&o, &id), E_OK);
    o->Write(text, (unsigned)strlen(text));
    o->Release();
}

TEST(SockTransport, ReUseDrainsUnreadBytesAndKeepsThePeer)
{
    Pair pair;
    // The connector re-uses handles but the acceptor does not, so parking happens on the client
    // side alone.
    ASSERT_TRUE(pair.Open(false, true));
    EXPECT_TRUE(pair.client->IsCachable());
    /* Three bytes the client never reads. */
    send(pair.server, "abc");
    /* Wait until they sit in the socket, without reading them into the
    ** stream's buffer. */
    auto *sc = dynamic_cast<qmoSockConnection *>(pair.client);
    ASSERT_NE(sc, nullptr);
    // Polls the raw socket, since a wait on the connection could take bytes into its buffer. The
    // bytes must still be in the socket when the client is released, or the draining would have
    // nothing to do.
    pollfd pfd = {(int)sc->GetSocketStream().GetSocket()->GetHandle(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, -1), 1);
    int pending = 0;
    ASSERT_EQ(ioctl(pfd.fd, FIONREAD, &pending), 0);
    // FIONREAD counts the unread bytes without taking them, which proves that all three have
    // arrived and not just the first.
    EXPECT_EQ(pending, 3);
    pair.client->Release();
    pair.client = nullptr;
    pair.connector->Release();
    pair.connector = nullptr;
    /* The next connector to the port takes the parked handle: no new TCP
    ** connection reaches the acceptor, the old server end hears it. */
    ASSERT_EQ(pair.acceptor->Wait(zero), E_IN_PROGRESS);
    std::string addr = "127.0.0.1:" + std::to_string(portOf(pair.acceptor));
    ASSERT_EQ(net()->CreateConnector(&pair.connector, addr.c_str(), 0, true), E_OK);
    ASSERT_EQ(pair.connector->Connect(aWhile), E_OK);
    ASSERT_EQ(pair.connector->GetConnection(&pair.client, 0), E_OK);
    send(pair.client, "again");
    EXPECT_EQ(readAll(pair.server, 5), "again");
    // Nothing new in the listen queue: "again" came over the old TCP connection.
    EXPECT_EQ(pair.acceptor->Wait(zero), E_IN_PROGRESS);
    /* The drained bytes are gone: the client reads only what comes next. */
    send(pair.server, "z");
    // Had the old bytes stayed in the socket, this would read "a", the first byte of "abc".
    EXPECT_EQ(readAll(pair.client, 1), "z");
}

TEST(SockTransport, ParkedHandleWithClosedPeerIsNotReUsed)
{
    Pair pair;
    ASSERT_TRUE(pair.Open(false, true));
    pair.client->Release(); /* parked */
    pair.client = nullptr;
    // The order matters: the handle is parked while the peer is still there and goes dead
    // afterwards, so the check has to be made when the handle is taken out again. This acceptor
    // does not re-use, so the server's socket really closes.
    pair.server->Release(); /* the peer goes away */
    pair.server = nullptr;
    pair.connector->Release();
    pair.connector = nullptr;
    /* A new connection is made: the message is not lost on the dead one. */
    ASSERT_TRUE(pair.Connect(true));
    // TCP may accept a write to a peer that has closed, so a dead handle would lose this text
    // without an error.
    send(pair.client, "live");
    EXPECT_EQ(readAll(pair.server, 4), "live");
}

TEST(SockTransport, ReUsingAcceptorHandsOutTheParkedEnd)
{
    Pair pair;
    ASSERT_TRUE(pair.Open(true, true));
    pair.client->Release();
    pair.client = nullptr;
    pair.server->Release(); /* parked on the accepting side too */
    pair.server = nullptr;
    pair.connector->Release();
    pair.connector = nullptr;
    // An idle parked socket is not reported as a new connection.
    EXPECT_EQ(pair.acceptor->Wait(zero), E_IN_PROGRESS);
    std::string addr = "127.0.0.1:" + std::to_string(portOf(pair.acceptor));
    ASSERT_EQ(net()->CreateConnector(&pair.connector, addr.c_str(), 0, true), E_OK);
    ASSERT_EQ(pair.connector->Connect(aWhile), E_OK);
    ASSERT_EQ(pair.connector->GetConnection(&pair.client, 0), E_OK);
    // The data has to be sent before the acceptor waits, since waiting bytes are what make the
    // parked socket count. Pair's Connect waits before anything is sent, so the steps are written
    // out here.
    send(pair.client, "back");
    /* The parked accepted socket with data waiting is a new connection. */
    ASSERT_EQ(pair.acceptor->Wait(aWhile), E_OK);
    ASSERT_EQ(pair.acceptor->GetConnection(&pair.server, 0), E_OK);
    EXPECT_EQ(readAll(pair.server, 4), "back");
    send(pair.server, "ok");
    EXPECT_EQ(readAll(pair.client, 2), "ok");
}

TEST(SockTransport, ReUsingAcceptorParksItsListeningSocket)
{
    qmoAcceptor *a = nullptr;
    ASSERT_EQ(net()->CreateAcceptor(&a, nullptr, 0, true), E_OK);
    std::string addr = "127.0.0.1:" + std::to_string(portOf(a));
    a->Release(); /* the listening handle is parked, still bound */
    a = nullptr;
    qmoAcceptor *plain = nullptr;
    // The refusal proves that the port is still bound although its acceptor is gone, and that an
    // acceptor without re-use does not take the parked handle.
    EXPECT_EQ(net()->CreateAcceptor(&plain, addr.c_str(), 0, false), E_PORT_IN_USE);
    /* A re-using acceptor on that port takes the parked handle. */
    ASSERT_EQ(net()->CreateAcceptor(&a, addr.c_str(), 0, true), E_OK);
    qmoConnector *k = nullptr;
    // This connector does not re-use, so a fresh TCP connection must come in through the parked
    // listening handle and show that it still accepts.
    ASSERT_EQ(net()->CreateConnector(&k, addr.c_str(), 0, false), E_OK);
    ASSERT_EQ(k->Connect(aWhile), E_OK);
    EXPECT_EQ(a->Listen(aWhile), E_OK);
    qmoConnection *s = nullptr;
    ASSERT_EQ(a->GetConnection(&s, 0), E_OK);
    s->Release();
    k->Release();
    a->Release();
}

} // namespace
