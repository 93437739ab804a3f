/*
** Message queues over the socket transport on loopback: the identification
** exchange, envelopes that wait for a channel being opened, arrival and
** reply in order, in-band closing, a connection that fails, damaged frames
** from a raw peer, and a round trip with a child process.
*/
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "basictk/baselib/srccommapi/qmomsgqueue.h"
#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/baselib/srccommapi/qmoqvlenvelope.h"
#include "basictk/baselib/srccommapi/qmosocktransport.h"
#include "qmomsg_testutil.h"
#include "tests/support/vyrtestchild.h"

// Drives message queues whose channels make progress when a test calls pump(), which alternates
// one poll cycle with a check of the test's condition. A test either registers a QueueLog, which
// turns callbacks into words compared as one string, or leaves the queue without a sink and pops
// arrivals from the queue itself. listen() opens the accepting end and returns the port that
// peerAt() needs for the connecting end. RawPeer and RawServer replace one end with a plain
// socket, so that damaged bytes can be written; rawFrame() builds the frame to damage. The last
// two tests are the two halves of one exchange, the second starting this same binary again to run
// the first.
extern char **environ;

namespace {

qmoTransport *net() { return qmoTransport::SelectByScheme("net", 0, 0); }

/* Polls until the condition holds; a bounded number of rounds. */
bool pump(const std::function<bool()> &done, int rounds = 5000)
{
    // With the sleep of 1 ms a round, the default of 5000 rounds gives up after at least 5
    // seconds. The condition runs once per round, after the poll, so it may have side effects such
    // as popping.
    for (int i = 0; i < rounds; i++) {
        qmoPoller::GetInstance()->Poll(false);
        if (done())
            return true;
        usleep(1000);
    }
    return false;
}

/* A listening queue; its acceptor's port. */
int listen(qmoMsgQueue *q)
{
    qmoAcceptor *a = nullptr;
    if (net()->CreateAcceptor(&a, nullptr, 0, false) != E_OK)
        return -1;
    qmoConnectionPoint *p = nullptr;
    // The port is not known beforehand; it is read back from the end point once the acceptor
    // exists.
    a->GetEndPoint(&p);
    qmoString address = p->GetAddress();
    p->Release();
    // The handle takes a reference of its own, so the one from CreateAcceptor is dropped below
    // whether or not the queue took the acceptor. The result is kept in r for that reason.
    QmoErrorT r = q->AddAcceptor("main", qmoRCHandle<qmoAcceptor>(a));
    a->Release();
    // The port is what follows the last colon: an address ending in ":4711" gives 4711. A failure
    // gives -1, which callers reject by asserting a port above 0.
    const char *colon = strrchr(address.c_str(), ':');
    return r == E_OK && colon ? atoi(colon + 1) : -1;
}

// The counters serve as conditions for pump(), the words in the log show the order of events
// across callbacks. Comparing the whole log also catches a callback that should not have come.
struct QueueLog : Log, qmoMsgQueue::EventSink {
    qmoMsgQueue *queue = nullptr;
    int established = 0, accepted = 0, arrived = 0, closed = 0, dropped = 0, errors = 0;
    // Leaves the envelope where it is: with a sink it has to be popped from the channel.
    void OnMessageArrived(qmoMsgChannel *) override
    {
        arrived++;
        log.push_back("Arrived");
    }
    void OnMessageSent(qmoMsgChannel *, unsigned s) override
    {
        log.push_back(std::string("Sent").append(std::to_string(s)));
    }
    void OnChannelDropped(qmoMsgChannel *) override
    {
        dropped++;
        log.push_back("Dropped");
    }
    void OnChannelClosed(qmoMsgChannel *) override
    {
        closed++;
        log.push_back("Closed");
    }
    void OnChannelError(qmoMsgChannel *c) override
    {
        errors++;
        // A channel without error information is logged as "Error0".
        log.push_back("Error" + std::to_string(c->GetErrorInfo() ? c->GetErrorInfo()->GetCode() : 0));
    }
    void OnFailedToEstablish(qmoMsgPeer *p) override
    {
        log.push_back(std::string("Failed:") + (p ? (const char *)p->GetURI() : "-"));
    }
    void OnChannelAccepted(qmoMsgChannel *c) override
    {
        accepted++;
        log.push_back(std::string("Accepted:") + (const char *)c->GetPeer()->GetURI());
    }
    void OnChannelEstablished(qmoMsgChannel *c) override
    {
        established++;
        log.push_back(std::string("Established:") + (const char *)c->GetPeer()->GetURI());
    }
    void OnMessageDiscarded(qmoMsgPeer *, qmoMsgEnvelope *e) override
    {
        // The payload size identifies the envelope: one carrying "abc" is logged as "Discarded3".
        log.push_back(std::string("Discarded").append(std::to_string(e->GetPayloadSize())));
    }
};

/* An envelope to uri carrying text. */
QmoErrorT send(qmoMsgQueue *q, const char *uri, const std::string &text, unsigned *position = nullptr,
               qmoMsgEnvelope *answered = nullptr)
{
    qmoMsgEnvelope *e = nullptr;
    QmoErrorT r;
    // For a reply the address comes from the envelope being answered; uri is not looked at and
    // callers pass null.
    if (answered) {
        // Detach moves the reference out of the temporary handle, which would otherwise drop it at
        // the end of this statement.
        e = answered->CreateReply().Detach();
        r = e ? E_OK : E_NO_MEMORY;
    } else {
        // Creating the envelope already fails with E_NOT_CONNECTED when no channel to uri is open
        // or being opened, so tests also use send() to probe whether a channel still exists.
        r = q->CreateEnvelope(&e, qmoURI(uri));
    }
    if (r != E_OK)
        return r;
    return pushText(q, e, text, position);
}

TEST(MsgQueue, BasicsWithoutAPeer)
{
    EXPECT_EQ(qmoMsgQueue::GetInstance(qmoMsgPeerHandle()), nullptr);
    qmoMsgPeerHandle me = peerAt("qvl://alone");
    // The same peer twice gives two separate queues, each released on its own.
    qmoMsgQueue *a = qmoMsgQueue::GetInstance(me), *b = qmoMsgQueue::GetInstance(me);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    // IsEmpty() is no guide to whether a message waits: it is false here, yet PopMessage finds
    // nothing. Go by the result of PopMessage.
    EXPECT_FALSE(a->IsEmpty());
    qmoMsgEnvelope *e = nullptr;
    EXPECT_EQ(a->PopMessage(&e), E_EMPTY);
    EXPECT_EQ(a->PopMessage(nullptr), E_INVALID_ARG);
    EXPECT_EQ(a->CreateEnvelope(&e, qmoURI("qvl://nobody")), E_NOT_CONNECTED);
    EXPECT_EQ(send(a, "qvl://nobody", "x"), E_NOT_CONNECTED);
    EXPECT_EQ(a->RemoveChannel(qmoURI("qvl://nobody"), nullptr), E_NOT_FOUND);
    EXPECT_EQ(a->WaitMessage(qmoTimeval(0, 0), nullptr, nullptr, &e), E_NOT_IMPLEMENTED);
    EXPECT_EQ(a->AddAcceptor("x", qmoRCHandle<qmoAcceptor>()), E_INVALID_ARG);
    EXPECT_EQ(a->OpenChannel(qmoMsgPeerHandle(), false), E_INVALID_ARG);
    /* A peer nobody can reach: nothing is pending afterwards. */
    EXPECT_EQ(a->OpenChannel(peerAt("qvl://nowhere"), false), E_CANT_CONNECT);
    // Without a port the peer is refused by OpenChannel itself. With a port where nobody listens,
    // OpenChannel succeeds and the failure reaches the sink later.
    EXPECT_EQ(send(a, "qvl://nowhere", "x"), E_NOT_CONNECTED);
    qmoMsgQueue::ReleaseInstance(a);
    qmoMsgQueue::ReleaseInstance(b);
    qmoMsgQueue::ReleaseInstance(nullptr);
}

TEST(MsgQueue, RoundTripOverLoopback)
{
    qmoMsgQueue *server = qmoMsgQueue::GetInstance(peerAt("qvl://server"));
    qmoMsgQueue *client = qmoMsgQueue::GetInstance(peerAt("qvl://client"));
    int port = listen(server);
    ASSERT_GT(port, 0);
    QueueLog clientLog;
    client->RegisterNtfSink(&clientLog, 1);

    /* Envelopes pushed while the channel is being opened wait, in order. */
    ASSERT_EQ(client->OpenChannel(peerAt("qvl://server", port), false), E_OK);
    // Positions count from 1. No poll runs between the two pushes, so both envelopes are still
    // waiting when their positions are checked.
    unsigned pos = 0;
    ASSERT_EQ(send(client, "qvl://server", "one", &pos), E_OK);
    EXPECT_EQ(pos, 1u);
    ASSERT_EQ(send(client, "qvl://server", "two", &pos), E_OK);
    EXPECT_EQ(pos, 2u);

    /* The server has no sink: arrivals wait in its ready list. */
    qmoMsgEnvelope *got[2] = {nullptr, nullptr};
    int popped = 0;
    ASSERT_TRUE(pump([&] {
        // One poll may bring no envelope, one or both, hence the loop. The test of popped comes
        // first, so that got[2] is never touched.
        while (popped < 2 && server->PopMessage(&got[popped]) == E_OK)
            popped++;
        return popped == 2;
    }));
    EXPECT_EQ(clientLog.established, 1);
    EXPECT_EQ(clientLog.log.front(), "Established:qvl://server");
    EXPECT_EQ(takeText(got[0]), "one");
    EXPECT_EQ(takeText(got[1]), "two");
    // The sequence numbers equal the positions the client was given when it pushed.
    EXPECT_EQ(got[0]->GetSequence(), 1u);
    EXPECT_EQ(got[1]->GetSequence(), 2u);
    EXPECT_STREQ(got[0]->GetFrom()->GetURI(), "qvl://client");
    EXPECT_STREQ(got[0]->GetTo()->GetURI(), "qvl://server");
    // The server can hold both envelopes before the client has reported them sent, so the client's
    // log needs its own wait.
    ASSERT_TRUE(pump([&] { return clientLog.Joined().find("Sent2") != std::string::npos; }));
    EXPECT_NE(clientLog.Joined().find("Sent1 Sent2"), std::string::npos);

    /* The reply goes back on the accepted channel, named by the client's
    ** identification. */
    ASSERT_EQ(send(server, nullptr, "pong", nullptr, got[1]), E_OK);
    ASSERT_TRUE(pump([&] { return clientLog.arrived == 1; }));
    qmoMsgEnvelope *reply = nullptr;
    ASSERT_EQ(client->PopMessage(&reply), E_EMPTY); /* with a sink the channel keeps it */
    qmoMsgChannel *channel = nullptr;
    // RemoveChannel takes the channel out of the queue and hands it to the caller, who closes and
    // releases it. The reply is still inside and is popped from it next.
    ASSERT_EQ(client->RemoveChannel(qmoURI("qvl://server"), &channel), E_OK);
    ASSERT_EQ(channel->PopMessage(&reply), E_OK);
    // The reply was made from got[1], whose sequence is 2.
    EXPECT_EQ(reply->GetReplyOnSequence(), 2u);
    EXPECT_EQ(takeText(reply), "pong");
    reply->Release();

    /* The removed channel is closed in band; the server's side goes. */
    EXPECT_EQ(channel->Close(), E_OK);
    // Close only begins the closing; polling carries it out. A second Close is refused once the
    // state has reached -2.
    ASSERT_TRUE(pump([&] { return channel->GetState() == -2; }));
    EXPECT_EQ(channel->Close(), E_NOT_CONNECTED);
    channel->Release();
    ASSERT_TRUE(pump([&] { return send(server, "qvl://client", "late") == E_NOT_CONNECTED; }));

    got[0]->Release();
    got[1]->Release();
    qmoMsgQueue::ReleaseInstance(client);
    qmoMsgQueue::ReleaseInstance(server);
}

TEST(MsgQueue, FailedConnectionDiscardsWaitingEnvelopes)
{
    /* A port nobody listens on. */
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one. Its number is read back and the socket closed
    // without ever listening, which makes a connection attempt fail.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(fd, (sockaddr *)&sa, sizeof sa);
    getsockname(fd, (sockaddr *)&sa, &len);
    int port = ntohs(sa.sin_port);
    close(fd);

    qmoMsgQueue *q = qmoMsgQueue::GetInstance(peerAt("qvl://lonely"));
    QueueLog log;
    q->RegisterNtfSink(&log, 1);
    // E_OK means only that the attempt has begun; its failure is reported from a later poll.
    ASSERT_EQ(q->OpenChannel(peerAt("qvl://gone", port), false), E_OK);
    ASSERT_EQ(send(q, "qvl://gone", "abc"), E_OK);
    ASSERT_EQ(send(q, "qvl://gone", "defgh"), E_OK);
    ASSERT_TRUE(pump([&] { return !log.log.empty(); }));
    // The waiting envelopes are discarded oldest first, 3 bytes and then 5, and the failed peer is
    // reported after them. The wait ends at the first word, so all three have to come within one
    // poll.
    EXPECT_EQ(log.Joined(), "Discarded3 Discarded5 Failed:qvl://gone");
    EXPECT_EQ(send(q, "qvl://gone", "x"), E_NOT_CONNECTED);
    qmoMsgQueue::ReleaseInstance(q);
}

/* A raw client that speaks the frame by hand. */
struct RawPeer {
    int fd = -1;
    explicit RawPeer(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes a loopback connection from the listener's backlog, so this blocking
        // connect needs no poll by the server in the same thread.
        if (connect(fd, (sockaddr *)&sa, sizeof sa) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RawPeer()
    {
        if (fd >= 0)
            close(fd);
    }
    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a
    // SIGPIPE that ends the whole run. ASSERT leaves only Send, not the calling test.
    void Send(const std::string &b) { ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), (ssize_t)b.size()); }
};

/* A control or user frame with an optional peer record as payload. */
std::string rawFrame(unsigned kind, unsigned code, const std::string &payload)
{
    // The header is built first because the frame states its size ahead of it. It comes to 56
    // bytes, so a payload of "hello" gives a leading length of 18 + 56 + 5 = 79.
    Be h;
    h.u32(0).u32(0).u32(0).u32(0);
    for (int i = 0; i < 5; i++)
        h.u32(0);
    h.u8(kind).u8(code).u32(0).u8(1).u8(0).u32(0).u32(1).u32(0);
    Be f;
    f.u32((uint32_t)(18 + h.b.size() + payload.size())).u8(1).u8(0).u32((uint32_t)h.b.size()).raw(h.b);
    f.u32(0).str(payload).u32(0);
    return f.b;
}

TEST(MsgQueue, RawPeerFramesAreCheckedBeforeUse)
{
    qmoMsgQueue *server = qmoMsgQueue::GetInstance(peerAt("qvl://server"));
    QueueLog log;
    server->RegisterNtfSink(&log, 1);
    int port = listen(server);
    ASSERT_GT(port, 0);
    std::string me = Be().str("qvl://raw").u32(0).u32(0).b;

    /* Before its identification a user frame and a close are dropped; the
    ** identification then opens the channel and gets the answer. */
    RawPeer raw(port);
    ASSERT_GE(raw.fd, 0);
    // Kind 0 is a user frame and kind 1 a control frame; of the control codes, 5 closes and 4
    // identifies.
    raw.Send(rawFrame(0, 0, "ignored"));
    raw.Send(rawFrame(1, 5, ""));
    raw.Send(rawFrame(1, 4, me));
    ASSERT_TRUE(pump([&] { return log.accepted == 1; }));
    // The exact match proves the first two frames left no trace, neither an arrival nor a close.
    EXPECT_EQ(log.Joined(), "Accepted:qvl://raw");
    char answer[256];
    // This read blocks and nothing polls meanwhile, so the answer must have been written by the
    // time the sink hears of the accepted channel.
    ssize_t n = recv(raw.fd, answer, sizeof answer, 0);
    ASSERT_GT(n, 22);
    MemIn *answerIn = xdrInput(std::string(answer, (size_t)n));
    qmoQvlMsgEnvelope *a = new qmoQvlMsgEnvelope(static_cast<qmoIStream *>(answerIn));
    a->AddRef();
    answerIn->Release();
    EXPECT_TRUE(a->IsComplete());
    EXPECT_TRUE(a->IsControl(QMO_QVL_CODE_ANSWER));
    a->Release();

    /* A user frame arrives; then one cut short by the peer's end is an
    ** error of the channel, not a message. */
    raw.Send(rawFrame(0, 0, "hello"));
    ASSERT_TRUE(pump([&] { return log.arrived == 1; }));
    std::string cut = rawFrame(0, 0, "truncated");
    // Without its last 6 bytes the frame is shorter than its leading length announces.
    raw.Send(cut.substr(0, cut.size() - 6));
    // Ends the raw side's output but keeps the socket open, so the server reads an end of stream
    // in mid-frame.
    shutdown(raw.fd, SHUT_WR);
    // Waits for either outcome, so that a drop in place of an error fails at the next check and
    // not by running out of rounds.
    ASSERT_TRUE(pump([&] { return log.errors + log.dropped == 1; }));
    EXPECT_EQ(log.errors, 1);
    EXPECT_NE(log.Joined().find(std::string("Error").append(std::to_string(E_PREMATURELY_ENDED))), std::string::npos)
        << log.Joined();
    EXPECT_EQ(log.arrived, 1);

    /* A peer that closes before identifying itself is no channel at all. */
    {
        RawPeer quiet(port);
        quiet.Send(cut.substr(0, 10));
    }
    RawPeer late(port);
    late.Send(rawFrame(1, 4, Be().str("qvl://late").u32(0).u32(0).b));
    // The count going from 1 to 2 shows that the quiet peer was not reported as accepted and that
    // the acceptor still takes connections after it.
    ASSERT_TRUE(pump([&] { return log.accepted == 2; }));
    qmoMsgQueue::ReleaseInstance(server);
}

/* A raw server: a loopback listener and the one connection it accepts. */
struct RawServer {
    int listener = -1, fd = -1, port = 0;
    RawServer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        // The port stays 0 unless every step succeeds, and the test asserts on that. The leading
        // :: reaches the socket call past this file's own listen().
        if (bind(listener, (sockaddr *)&sa, sizeof sa) == 0 && ::listen(listener, 1) == 0 &&
            getsockname(listener, (sockaddr *)&sa, &len) == 0)
            port = ntohs(sa.sin_port);
        // Accepted() runs inside pump(), on the thread that also drives the client; a blocking
        // accept would stop the very polling that makes the client connect.
        fcntl(listener, F_SETFL, O_NONBLOCK);
    }
    ~RawServer()
    {
        for (int f : {fd, listener})
            if (f >= 0)
                close(f);
    }
    bool Accepted()
    {
        // A failed accept leaves fd at -1 and is tried again in the next round; once there is a
        // connection it is kept.
        if (fd < 0)
            fd = accept(listener, nullptr, nullptr);
        return fd >= 0;
    }
};

TEST(MsgQueue, AnAnswerThatIsNoWholeFrameFailsTheAttempt)
{
    std::string cut = rawFrame(1, 1, Be().str("qvl://server").u32(0).u32(0).b);
    // The two cuts end at different depths: a single byte, too short even for the leading length,
    // and a frame lacking just its last 6 bytes.
    for (const std::string &answer : {std::string("J"), cut.substr(0, cut.size() - 6)}) {
        SCOPED_TRACE(answer.size());
        RawServer raw;
        ASSERT_GT(raw.port, 0);
        qmoMsgQueue *q = qmoMsgQueue::GetInstance(peerAt("qvl://client"));
        QueueLog log;
        q->RegisterNtfSink(&log, 1);
        ASSERT_EQ(q->OpenChannel(peerAt("qvl://server", raw.port), false), E_OK);
        ASSERT_EQ(send(q, "qvl://server", "abcd"), E_OK);
        /* The identification arrives; the answer is cut short by the end of
        ** the peer's output. */
        char id[512];
        // MSG_DONTWAIT lets the round fail and polling go on until the identification has come.
        ASSERT_TRUE(pump([&] { return raw.Accepted() && recv(raw.fd, id, sizeof id, MSG_DONTWAIT) > 4; }));
        ASSERT_EQ(::send(raw.fd, answer.data(), answer.size(), MSG_NOSIGNAL), (ssize_t)answer.size());
        shutdown(raw.fd, SHUT_WR);
        ASSERT_TRUE(pump([&] { return !log.log.empty(); }));
        // Neither "Established" nor "Error" may appear: a broken answer counts as a failed
        // attempt, not as an error of a channel.
        EXPECT_EQ(log.Joined(), "Discarded4 Failed:qvl://server");
        EXPECT_EQ(log.established, 0);
        EXPECT_EQ(send(q, "qvl://server", "x"), E_NOT_CONNECTED) << "nothing is pending any more";
        qmoMsgQueue::ReleaseInstance(q);
    }
}

/* The child's side: connect to the port the driver gives, send "ping",
** expect "pong" in reply. */
TEST(MsgQueueChild, PingPong)
{
    const char *port = getenv("VYR_TEST_QVL_PORT");
    if (!port)
        GTEST_SKIP() << "run by MsgQueue.RoundTripWithAChildProcess";
    qmoMsgQueue *q = qmoMsgQueue::GetInstance(peerAt("qvl://child"));
    ASSERT_EQ(q->OpenChannel(peerAt("qvl://parent", atoi(port)), false), E_OK);
    ASSERT_EQ(send(q, "qvl://parent", "ping"), E_OK);
    qmoMsgEnvelope *e = nullptr;
    // The child has no sink, so the reply can be popped from the queue. The larger bound allows at
    // least 20 seconds.
    ASSERT_TRUE(pump([&] { return q->PopMessage(&e) == E_OK; }, 20000));
    EXPECT_EQ(takeText(e), "pong");
    e->Release();
    qmoMsgQueue::ReleaseInstance(q);
    /* The close goes out before the process ends. */
    pump([] { return false; }, 50);
}

TEST(MsgQueue, RoundTripWithAChildProcess)
{
    qmoMsgQueue *parent = qmoMsgQueue::GetInstance(peerAt("qvl://parent"));
    int port = listen(parent);
    ASSERT_GT(port, 0);
    // Kept in named strings because argv needs writable pointers that stay valid until posix_spawn
    // returns.
    std::string self = testSelfPath(), filter = "--gtest_filter=MsgQueueChild.PingPong";
    std::string portVar = "VYR_TEST_QVL_PORT=" + std::to_string(port);
    std::vector<char *> env;
    // The child gets the whole environment plus the port variable, without which its test would
    // skip itself; the list has to end with a null pointer.
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    env.push_back(portVar.data());
    env.push_back(nullptr);
    char *argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // The child's own test report would otherwise mix with this one's on standard output; its
    // standard error is left alone.
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    qmoMsgEnvelope *ping = nullptr;
    // Kept in a variable and checked at the end, because an assertion here would return before the
    // child is waited for.
    bool got = pump([&] { return parent->PopMessage(&ping) == E_OK; }, 20000);
    if (got) {
        EXPECT_EQ(takeText(ping), "ping");
        EXPECT_STREQ(ping->GetFrom()->GetURI(), "qvl://child");
        EXPECT_EQ(send(parent, nullptr, "pong", nullptr, ping), E_OK);
        ping->Release();
    }
    int status = -1;
    // WNOHANG keeps the polling going, which carries "pong" to the child; a blocking wait would
    // hold it back while the child waits for it. If the child does not end in time, status stays
    // -1, which WIFEXITED does not take for a normal exit.
    pump([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000);
    EXPECT_TRUE(got);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    qmoMsgQueue::ReleaseInstance(parent);
}

} // namespace
