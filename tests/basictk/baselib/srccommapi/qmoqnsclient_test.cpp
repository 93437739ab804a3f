/*
** The name-server client against a daemon on loopback that answers the
** protocol's layout: exact request bytes, replies and their errors, short
** and broken replies, the local stream cache, and the datagram echo with
** foreign and wrong answers.
*/
#include "basictk/baselib/srccommapi/qmoqnsclient.h"

#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "qns_testutil.h"

using namespace qnstest;

namespace {

/* A broken request reads as zeros, so the daemon never sizes a read from
** garbage. */
std::string readInt(int fd)
{
    // The four bytes are returned undecoded, in network order, so a caller can append them to the
    // recorded request and still get the number from asInt.
    std::string b;
    if (!readExact(fd, b, 4))
        b.assign(4, '\0');
    // The assign above replaces whatever a failed read left, so the result has four bytes on
    // failure too. asInt depends on that, as it copies four bytes without looking at the length.
    return b;
}

// Decodes a big-endian signed number and needs at least four bytes in b. The bytes 00 00 00 02
// give 2, and FF FF FF FE give -2.
int32_t asInt(const std::string &b)
{
    uint32_t n;
    memcpy(&n, b.data(), 4);
    return (int32_t)ntohl(n);
}

// Returns the length prefix together with the body, so a recorded request can be compared byte for
// byte with an expected one. A length of 0 is valid and yields the prefix alone.
std::string readTextRaw(int fd)
{
    std::string len = readInt(fd), body;
    int32_t n = asInt(len);
    // The range check comes first, so a negative length never reaches the cast to size_t, where it
    // would become a huge read. The marker text then makes the later comparison fail visibly.
    if (n < 0 || n > 65536 || !readExact(fd, body, (size_t)n))
        body = "<broken>";
    return len + body;
}

// Collects a record as it is on the wire: the process id (-1 when there is none), the field count,
// then for each field a name and a value, each an integer followed by a text.
std::string readRecordRaw(int fd)
{
    std::string out = readInt(fd);
    std::string count = readInt(fd);
    out += count;
    // The limit of 1000 keeps a damaged count from holding the daemon in this loop. A count that
    // could not be read arrives as zeros, so the loop is skipped.
    for (int i = 0; i < asInt(count) && i < 1000; i++) {
        /* One read per statement: the operands of + have no order. */
        for (int part = 0; part < 2; part++) {
            out += readInt(fd);
            out += readTextRaw(fd);
        }
    }
    return out;
}

// The address a local client is expected to report as its host. It depends on the machine, so
// tests compare with this function and not with a fixed text.
const char *loopback() { return qmoNetHostIsIPv6Only() ? "::1" : "127.0.0.1"; }

// The stream cache is shared by all clients of the process, not held by one object. Without the
// drop after each test, a later test could be handed a stream to a daemon that has already gone.
struct ClientFixture : ::testing::Test {
    void TearDown() override { qmoQNSClient::DropCachedStreams(); }
};

// Runs the error through its stream operator, so tests check the whole text, with its prefix and
// closing newline.
std::string printed(const qmoQNSError &e)
{
    std::ostringstream s;
    s << e;
    return s.str();
}

} // namespace

TEST(QNSClientSetup, PortFromEnvironment)
{
    // The value is read as a leading decimal number: blanks and a sign may come first, and the
    // rest is ignored, so "  +77x" gives 77 and "12 13" gives 12. Unset, empty, non-numeric and
    // zero values give 1239, while -5 is kept as it is.
    struct Case {
        const char *value;
        int port;
    } cases[] = {{nullptr, 1239}, {"0", 1239},    {"abc", 1239}, {"", 1239},
                 {"4000", 4000},  {"  +77x", 77}, {"-5", -5},    {"12 13", 12}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("QVLQNSPORT", c.value, 1);
        else
            unsetenv("QVLQNSPORT");
        EXPECT_EQ(qmoQNSGetPort(), c.port) << (c.value ? c.value : "unset");
        // The client is created inside the loop, while the case's value is still set, so its port
        // has to agree with what qmoQNSGetPort just returned.
        qmoQNSClient client("elsewhere");
        EXPECT_EQ(client.GetPort(), c.port);
    }
    // The last case leaves "12 13" in the environment, which later tests in this process would
    // otherwise take as their port.
    unsetenv("QVLQNSPORT");
}

TEST(QNSClientSetup, LocalAndRemoteHosts)
{
    qmoString current;
    ASSERT_TRUE(qmoGetCurHostName(current));
    // A null host and the machine's own name both make a local client, whose host is replaced by
    // the loopback address. Another name is kept as given, and one that cannot resolve is still
    // accepted here, since no connection is made.
    qmoQNSClient byNull(nullptr), byName(current.c_str()), other("no-such-host.invalid");
    EXPECT_TRUE(byNull.IsLocal());
    EXPECT_STREQ(byNull.GetHost().c_str(), loopback());
    EXPECT_TRUE(byName.IsLocal());
    EXPECT_STREQ(byName.GetHost().c_str(), loopback());
    EXPECT_FALSE(other.IsLocal());
    EXPECT_STREQ(other.GetHost().c_str(), "no-such-host.invalid");
    /* The comparison is byte-wise: another case is another host. */
    std::string upper = current.c_str();
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    // A host name without lower-case letters is unchanged by toupper and would still count as
    // local, so the check is skipped for it.
    if (upper != current.c_str()) {
        qmoQNSClient shouted(upper.c_str());
        EXPECT_FALSE(shouted.IsLocal());
    }
    // CreateLocal hands over a heap object that the caller must delete.
    qmoQNSClient *local = qmoQNSClient::CreateLocal();
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->IsLocal());
    delete local;
}

TEST(QNSRecord, FieldsMatchAndPrint)
{
    qmoQNSRecord r;
    // A null name or a null value is refused with false and leaves no field behind: the printed
    // record further down shows just the three fields set after these calls.
    EXPECT_FALSE(r.Set("Name", nullptr));
    EXPECT_FALSE(r.Set(nullptr, "x"));
    EXPECT_TRUE(r.Set("Name", "svc"));
    EXPECT_TRUE(r.Set("Host", "h\xc3\xa9"));
    EXPECT_TRUE(r.SetExclusive("yes"));
    EXPECT_STREQ(r.Get("Name"), "svc");
    EXPECT_EQ(r.Get("Other"), nullptr);

    qmoQNSRecord key;
    key.Set("Name", "svc");
    // Matching goes one way: the fields of the argument must be present here with equal values,
    // and further fields here do not matter. So r matches key through "Name", but key lacks "Host"
    // and does not match r. Values are compared with case, and an empty key matches any record.
    EXPECT_TRUE(r.Matches(key));
    EXPECT_FALSE(key.Matches(r));
    key.Set("Name", "SVC");
    EXPECT_FALSE(r.Matches(key));
    EXPECT_TRUE(r.Matches(qmoQNSRecord()));

    std::ostringstream plain;
    plain << r;
    // Fields print sorted by name and not in the order they were set: "Name" was set first, yet
    // "Host" comes out before it. SetExclusive shows up as an ordinary field with a reserved name.
    EXPECT_EQ(plain.str(), "{\n\tHost: h\xc3\xa9\n\tName: svc\n\tQNSD_EXCLUSIVE_FIELD: yes\n}\n");

    // The id is set on a copy, so r stays without one and the copy's output differs from the first
    // by the process line alone.
    qmoQNSRecord copy(r);
    copy.SetProcessId(42);
    std::ostringstream withPid;
    withPid << copy;
    EXPECT_NE(withPid.str().find("}\n"), std::string::npos);
    EXPECT_NE(withPid.str().find("\nAssociated process, ID = 42\n}\n"), std::string::npos);

    std::ostringstream failed;
    // A stream that has already failed must receive nothing, not even the opening brace.
    failed.setstate(std::ios::failbit);
    failed << r;
    EXPECT_EQ(failed.str(), "");

    EXPECT_TRUE(r.Remove("Host"));
    EXPECT_FALSE(r.Remove("Host"));
    // "Name" and the exclusive field are still there after the removal of "Host", so the count of
    // 0 is the work of Clear.
    r.Clear();
    EXPECT_EQ(r.GetFieldCount(), 0);
}

TEST(QNSRecord, ProcessLiveness)
{
    qmoQNSRecord r;
    EXPECT_FALSE(r.IsProcessAlive());
    // An id of 0 counts as no id at all, and -1, which the wire layout uses for a missing id, is
    // never reported as alive.
    r.SetProcessId(0);
    EXPECT_FALSE(r.HasProcessId());
    EXPECT_FALSE(r.IsProcessAlive());
    r.SetProcessId(-1);
    EXPECT_FALSE(r.IsProcessAlive());
    // The test's own process is the one id certain to be running at this moment.
    r.SetProcessId((int32_t)getpid());
    EXPECT_TRUE(r.IsProcessAlive());
}

TEST(QNSError, Texts)
{
    // Types 2 to 12 have a text of their own, while 1 and an unknown type such as 200 share the
    // internal error. Host and port are passed in each case but appear in the text of type 2
    // alone.
    struct Case {
        int type;
        const char *text;
    } cases[] = {
        {2, "could not connect to the Name Server. (host h1, port 77)"},
        {3, "the request is not recognized."},
        {4, "this record already exist(s) in the NameServer database."},
        {5, "could not find a matching record in the NameServer database."},
        {6, "you are not authorized to perform this request."},
        {7, "requested application is not found."},
        {8, "requested service is not registered."},
        {9, "service with requested id is not running."},
        {10, "attempt to launch requested application failed."},
        {11, "using remote services is switched off"},
        {12, "unknown or non-implemented command"},
        {1, "internal error occured."},
        {200, "internal error occured."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printed(qmoQNSError(c.type, "h1", 77)), std::string("ERROR: QNS client: ") + c.text + "\n");
}

TEST_F(ClientFixture, RequestsCarryTheLayout)
{
    // The handler has to read the whole body of each request. The local client keeps its stream
    // open, so bytes left unread would be taken for the header of the next request.
    FakeDaemon daemon([&](int fd, int code) -> FakeDaemon::Reply {
        std::string body;
        switch (code) {
        case 1: break;
        case 3: body = readRecordRaw(fd); break;
        case 5: body = readRecordRaw(fd); break;
        case 6: body = readTextRaw(fd); break;
        // Five fixed bytes, a count and that many texts. The first argument of Command19 travels
        // in the fifth byte, where true is sent as 'T', giving "QNSDT".
        case 19: {
            std::string magic;
            readExact(fd, magic, 5);
            std::string count = readInt(fd);
            body = magic + count;
            for (int i = 0; i < asInt(count); i++)
                body += readTextRaw(fd);
            break;
        }
        // Four fixed bytes, one text and three integers, taken in the order in which Command21
        // gets its arguments.
        case 21: {
            std::string magic;
            readExact(fd, magic, 4);
            body = magic;
            body += readTextRaw(fd);
            for (int n = 0; n < 3; n++)
                body += readInt(fd);
            break;
        }
        default: break;
        }
        // A request without a body notes an empty string. That keeps the recorded list in pairs of
        // header and body, which the expected list relies on.
        daemon.Note(body);
        // A query reply is a zero status, the record count and the records. The second record has
        // the id -1 and an empty value, so the client must report no process id and an empty text,
        // not a null pointer.
        if (code == 5)
            return {std::string(1, '\0') + be32(2) + record(7, {{"Name", "a"}}) +
                    record(-1, {{"Name", "a"}, {"X", ""}})};
        return {std::string(1, '\0')};
    });
    PortEnv env(daemon.Port());
    qmoQNSClient client(nullptr);

    // A null pointer means success. Otherwise the command returns an error object that the caller
    // must delete.
    EXPECT_EQ(client.Ping(), nullptr);
    qmoQNSRecord r;
    r.Set("Name", "svc");
    // "Alpha" is set after "Name" but expected before it on the wire, since fields are sent sorted
    // by name.
    r.Set("Alpha", "1");
    EXPECT_EQ(client.Register(r), nullptr);
    std::vector<qmoQNSRecord> list;
    int32_t count = -1;
    qmoQNSRecord key;
    key.Set("Name", "a");
    EXPECT_EQ(client.Query(key, &list, &count), nullptr);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].GetProcessId(), 7);
    EXPECT_STREQ(list[1].Get("X"), "");
    EXPECT_FALSE(list[1].HasProcessId());
    // Both outputs may be null. The reply must still be read to its end, because the next command
    // uses the same stream and would otherwise find leftover records in place of its status.
    EXPECT_EQ(client.Query(key, nullptr, nullptr), nullptr);
    EXPECT_EQ(client.Command19(true, {"p", "qr"}), nullptr);
    // The numbers are chosen to show the encoding: -2 checks the sign, and 0x01020304 has four
    // different bytes, so a wrong byte order cannot pass.
    EXPECT_EQ(client.Command21("t", 1, -2, 0x01020304), nullptr);
    qmoString user;
    ASSERT_TRUE(qmoGetCurUserName(user));
    EXPECT_EQ(client.Shutdown(), nullptr);

    std::vector<std::string> seen = daemon.Requests();
    std::vector<std::string> want = {
        header(1),  "",
        header(3),  record(-1, {{"Alpha", "1"}, {"Name", "svc"}}),
        header(5),  record(-1, {{"Name", "a"}}),
        header(5),  record(-1, {{"Name", "a"}}),
        header(19), std::string("QNSDT") + be32(2) + text("p") + text("qr"),
        header(21), std::string("QNSD") + text("t") + be32(1) + be32(-2) + be32(0x01020304),
        header(6),  text(user.c_str()),
    };
    // The sizes have to agree before the loop, which indexes both lists by the length of the
    // expected one.
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(seen[i], want[i]) << "request part " << i;
    /* Every request of the local client went over one cached stream. */
    EXPECT_EQ(daemon.Accepted(), 1);
    EXPECT_EQ(qmoQNSClient::CachedStreamCount(), 1);
}

TEST_F(ClientFixture, RepliesWithBlocksAndErrors)
{
    // The service information block: two texts, an integer, a text, a double and three integers.
    // The integers run from 3 to 6, so a field read out of place shows in number1 (3) or number4
    // (6).
    std::string info = text("t1") + text("t2") + be32(3) + text("t3") + be64double(2.5) + be32(4) + be32(5) + be32(6);
    std::string group = text("g1") + be64double(-1.0) + text("g2") + text("g3");
    FakeDaemon daemon([&](int fd, int code) -> FakeDaemon::Reply {
        std::string skip;
        switch (code) {
        // The status 9 is followed by an integer. Command4 must deliver 31 in its output as well
        // as return the error, so a failing status does not end the reading.
        case 4: readRecordRaw(fd); return {std::string(1, '\x09') + be32(31)};
        case 7: return {std::string(1, '\0') + record(5, {{"K", "V"}})};
        case 15: return {std::string(1, '\0') + info};
        case 16:
            readExact(fd, skip, 4);
            readTextRaw(fd);
            return {std::string(1, '\0') + info + group};
        case 17:
            readExact(fd, skip, 4);
            for (int i = 0; i < 4; i++)
                readTextRaw(fd);
            return {std::string(1, '\x05') + text("why")};
        // The reply carries a flag byte, a count of 2, one information block and then two groups.
        // The block is sent once, and each entry gets its contents: entries[1].info.number1 is 3
        // too.
        case 18: return {std::string(1, '\0') + "T" + be32(2) + info + group + group};
        case 22: readRecordRaw(fd); return {std::string(1, '\0') + record(-1, {{"R", "1"}})};
        // A ping ends up here and gets status 12, which the last check of this test expects as the
        // error type.
        default: return {std::string(1, '\x0c')};
        }
    });
    PortEnv env(daemon.Port());
    qmoQNSClient client(nullptr);

    int32_t number = 0;
    qmoQNSError *e = client.Command4(qmoQNSRecord(), number);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetType(), 9);
    EXPECT_EQ(number, 31);
    EXPECT_STREQ(e->GetHost().c_str(), loopback());
    EXPECT_EQ(e->GetPort(), daemon.Port());
    delete e;

    qmoQNSRecord r;
    EXPECT_EQ(client.Command7(r), nullptr);
    EXPECT_EQ(r.GetProcessId(), 5);
    EXPECT_STREQ(r.Get("K"), "V");

    qmoQNSServiceInfo block;
    EXPECT_EQ(client.Command15(block), nullptr);
    EXPECT_STREQ(block.text3.c_str(), "t3");
    EXPECT_EQ(block.value, 2.5);
    EXPECT_EQ(block.number4, 6);

    qmoQNSServiceEntry entry;
    EXPECT_EQ(client.Command16("x", entry), nullptr);
    EXPECT_STREQ(entry.info.text1.c_str(), "t1");
    EXPECT_STREQ(entry.text3.c_str(), "g3");
    EXPECT_EQ(entry.value, -1.0);
    // The host is not part of the reply. The client fills it in from its own connection target.
    EXPECT_STREQ(entry.host.c_str(), loopback());

    qmoString reply;
    e = client.Command17("a", "b", "c", "d", reply);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetType(), 5);
    EXPECT_STREQ(reply.c_str(), "why");
    delete e;

    std::vector<qmoQNSServiceEntry> entries;
    bool flag = false;
    EXPECT_EQ(client.Command18(entries, flag), nullptr);
    EXPECT_TRUE(flag);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].info.number1, 3);
    EXPECT_STREQ(entries[1].text1.c_str(), "g1");

    qmoQNSRecord out;
    EXPECT_EQ(client.Command22(qmoQNSRecord(), out), nullptr);
    EXPECT_STREQ(out.Get("R"), "1");

    e = client.Ping();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetType(), 12);
    delete e;
}

/* Replies that end early or break off: the error is the preset status, or
** the command goes on with what came; the broken stream is never cached. */
TEST_F(ClientFixture, ShortAndBrokenReplies)
{
    struct Case {
        const char *what;
        std::string reply;
        int code;    /* the command sent */
        int error;   /* 0: none */
        int records; /* records that reached the list */
    } cases[] = {
        {"no status", "", 1, 1, 0},
        {"no status after a request", "", 3, 3, 0},
        {"fewer records than counted", std::string(1, '\0') + be32(3) + record(1, {{"A", "b"}}), 5, 0, 1},
        {"record cut in a field", std::string(1, '\0') + be32(1) + be32(1) + be32(2) + be32(1) + text("A"), 5, 0, 0},
        {"huge count, no data", std::string(1, '\0') + be32(0x7fffffff), 5, 0, 0},
        {"info block cut", std::string(1, '\0') + text("t1"), 15, 2, 0},
        {"closed after a whole reply", std::string(1, '\0'), 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first request gets the reply of the case, and the ping that follows gets none. The
        // true in the returned reply makes the daemon close the connection both times.
        bool first = true;
        FakeDaemon daemon([&](int fd, int code) -> FakeDaemon::Reply {
            if (code == 3 || code == 5)
                readRecordRaw(fd);
            /* After the case's reply the daemon closes; a later request
            ** is dropped without a status. */
            std::string reply = first ? c.reply : "";
            first = false;
            return {reply, true};
        });
        PortEnv env(daemon.Port());
        qmoQNSClient client(nullptr);
        qmoQNSError *e = nullptr;
        std::vector<qmoQNSRecord> list;
        qmoQNSServiceInfo info;
        if (c.code == 1)
            e = client.Ping();
        else if (c.code == 3)
            e = client.Register(qmoQNSRecord());
        else if (c.code == 5)
            e = client.Query(qmoQNSRecord(), &list, nullptr);
        else
            e = client.Command15(info);
        EXPECT_EQ(e ? e->GetType() : 0, c.error);
        EXPECT_EQ((int)list.size(), c.records);
        delete e;
        // Waits until the daemon has closed the first connection. A ping sent earlier could meet a
        // stream that is still open, and the result would depend on timing.
        while (daemon.Closed() < 1)
            usleep(1000);
        /* The daemon closed; the next request drops the stream, if it was
        ** kept, and connects again. */
        e = client.Ping();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetType(), 1);
        delete e;
        // One connection for the case and one for the ping. In the last case the first stream was
        // fit to be cached, so the client must notice that its other end is closed and connect
        // anew.
        EXPECT_EQ(daemon.Accepted(), 2);
        EXPECT_EQ(qmoQNSClient::CachedStreamCount(), 0);
    }
}

TEST_F(ClientFixture, RemoteClientsNeitherCacheNorRefuseLocally)
{
    // The flag closes the connection after the status for code 15 alone, the request that the
    // information check at the end of this test sends.
    FakeDaemon daemon([&](int, int code) -> FakeDaemon::Reply { return {std::string(1, '\0'), code == 15}; });
    PortEnv env(daemon.Port());
    /* A numeric name is another host to the client, though it is loopback. */
    qmoQNSClient remote("127.0.0.1");
    ASSERT_FALSE(remote.IsLocal());
    EXPECT_EQ(remote.Ping(), nullptr);
    EXPECT_EQ(remote.Ping(), nullptr);
    // Two pings make two connections, and none is left in the cache, so streams are kept for local
    // clients and not for this one.
    EXPECT_EQ(daemon.Accepted(), 2);
    EXPECT_EQ(qmoQNSClient::CachedStreamCount(), 0);

    // A record with a process id cannot be registered from a remote client. It is refused with
    // type 6 before any connection, as the unchanged count of 2 below confirms.
    qmoQNSRecord withPid;
    withPid.SetProcessId((int32_t)getpid());
    qmoQNSError *e = remote.Register(withPid);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetType(), 6);
    delete e;

    testing::internal::CaptureStderr();
    // A remote shutdown is refused in the client too: it writes the message to stderr and returns
    // type 3 without contacting the daemon.
    e = remote.Shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Arguments \"-host\" and \"-shutdown\" are incompatible.\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetType(), 3);
    delete e;
    EXPECT_EQ(daemon.Accepted(), 2);

    qmoQNSInfoRequest info("127.0.0.1");
    EXPECT_FALSE(info.Send()); /* the daemon closes after the status: the block is cut */
}

TEST_F(ClientFixture, NoDaemonIsTypeTwo)
{
    int port;
    {
        // The daemon lives just long enough to be given a port. Once the inner scope ends nothing
        // listens there, so the connection attempt fails.
        FakeDaemon gone([](int, int) -> FakeDaemon::Reply { return {}; });
        port = gone.Port();
    }
    PortEnv env(port);
    qmoQNSClient client(nullptr);
    qmoQNSError *e = client.Ping();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetType(), 2);
    EXPECT_EQ(printed(*e), std::string("ERROR: QNS client: could not connect to the Name Server. (host ") + loopback() +
                               ", port " + std::to_string(port) + ")\n");
    delete e;
    qmoQNSTextRequest text("127.0.0.1", "a", "b");
    EXPECT_FALSE(text.Send("c", "d"));
}

/* The registration of a service name: a ping, a query for records of that
** "Name", and a registration when none came back. */
TEST_F(ClientFixture, NameServerRegisterRegistersOnlyWhatIsMissing)
{
    const std::string ok(1, '\0'); /* the status of success */
    // A refused query is treated like an empty result: the registration still follows and its
    // status decides the outcome. A record that was found ends the sequence after the query, so
    // code 3 is missing from the first case.
    struct Case {
        const char *what;
        std::string queryReply, registerReply;
        QmoErrorT result;
        int found;
        std::vector<int> codes; /* the requests the daemon saw */
    } cases[] = {
        {"found", ok + be32(1) + record(7, {{"Name", "svc"}, {"Port", "9"}}), "", E_OK, 1, {1, 5}},
        {"none found", ok + be32(0), ok, E_OK, 0, {1, 5, 3}},
        {"query refused", std::string(1, '\x05'), ok, E_OK, 0, {1, 5, 3}},
        {"registration refused", ok + be32(0), std::string(1, '\x04'), E_COULD_NOT_REGISTER, 0, {1, 5, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The daemon's handler adds to the bodies while the test's own thread reads them below, so
        // both sides take the lock.
        std::mutex lock;
        std::vector<std::string> bodies;
        FakeDaemon daemon([&](int fd, int code) -> FakeDaemon::Reply {
            if (code == 1)
                return {ok};
            std::string body = readRecordRaw(fd);
            std::lock_guard<std::mutex> g(lock);
            bodies.push_back(body);
            return {code == 5 ? c.queryReply : c.registerReply};
        });
        PortEnv env(daemon.Port());
        // Starting at -1 shows that the function writes the count itself, also when it is 0.
        int found = -1;
        EXPECT_EQ(qmoNameServerRegister("svc", &found), c.result);
        EXPECT_EQ(found, c.found);
        std::vector<int> codes;
        // The handler notes no bodies here, so the recorded requests are headers alone, and the
        // command code is in their fifth byte.
        for (const std::string &head : daemon.Requests())
            codes.push_back((unsigned char)head[4]);
        EXPECT_EQ(codes, c.codes);
        /* The query and the registration carry the name alone. */
        std::lock_guard<std::mutex> g(lock);
        // A ping has no body and returns before the push, hence one body fewer than codes.
        EXPECT_EQ(bodies.size(), c.codes.size() - 1);
        for (const std::string &body : bodies)
            EXPECT_EQ(body, record(-1, {{"Name", "svc"}}));
        // TearDown runs after the whole test and not after each case, so the stream to this case's
        // daemon has to be dropped here, before the next one starts.
        qmoQNSClient::DropCachedStreams();
    }

    /* No daemon: nothing more is tried. */
    int port;
    {
        FakeDaemon gone([](int, int) -> FakeDaemon::Reply { return {}; });
        port = gone.Port();
    }
    PortEnv env(port);
    int found = -1;
    EXPECT_EQ(qmoNameServerRegister("svc", &found), E_QNSD_NOT_RUNNING);
    // With no daemon the count is still set, to 0. A null name is an invalid argument, and the
    // count pointer may be null.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(qmoNameServerRegister(nullptr, nullptr), E_INVALID_ARG);
}

/* Seventeen local clients on their own threads hold a stream each at once;
** on release the cache keeps sixteen and closes the seventeenth. The
** threading switch stays on, so this runs in a process of its own. */
TEST(QNSCache, SeventeenthStreamIsClosed)
{
    // In this style the child process runs the test binary afresh rather than continuing from a
    // plain fork, so it does not depend on threads the parent may have had.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            thrEnableThreading();
            std::vector<int> waiting;
            FakeDaemon daemon([&](int fd, int) -> FakeDaemon::Reply {
                /* No status until all seventeen wait for theirs. */
                waiting.push_back(fd);
                // Holding back all replies keeps the seventeen streams in use together. If one
                // were answered early, its stream would go back to the cache and could serve a
                // later thread, and fewer than seventeen connections would be made. The one byte
                // sent is the zero that ends the empty literal, which is the status of success.
                if (waiting.size() == 17)
                    for (int w : waiting)
                        send(w, "", 1, MSG_NOSIGNAL);
                // An empty reply, because the status is sent by hand above once the last request
                // is in.
                return {};
            });
            PortEnv env(daemon.Port());
            static std::atomic<int> failures{0};
            std::vector<thrCThread *> threads;
            for (int i = 0; i < 17; i++) {
                thrCThread *t = new thrCThread(false);
                t->func = [](thrThread *) {
                    qmoQNSClient client(nullptr);
                    qmoQNSError *e = client.Ping();
                    if (e)
                        failures++;
                    delete e;
                };
                // The exit code 4 differs from the expected 0, so a thread that fails to start
                // fails the test at once. The daemon would otherwise wait for a seventeenth
                // request that never comes.
                if (!t->Start(THR_MODE_JOINABLE, 0))
                    _exit(4);
                threads.push_back(t);
            }
            for (thrCThread *t : threads) {
                // The threads are created joinable, so each is waited for before its object is
                // deleted. After the loop all streams have been released and the counts are final.
                t->Wait();
                delete t;
            }
            EXPECT_EQ(failures.load(), 0);
            EXPECT_EQ(daemon.Accepted(), 17);
            EXPECT_EQ(qmoQNSClient::CachedStreamCount(), 16);
            while (daemon.Closed() < 1)
                usleep(1000);
            EXPECT_EQ(daemon.Closed(), 1);
            qmoQNSClient::DropCachedStreams();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

/* The echo answers the client must ignore: from another port, or another
** text. Each try takes one datagram, so a foreign answer costs a try. */
TEST(QNSEcho, SenderAndTextAreChecked)
{
    struct Case {
        const char *what;
        int timeout;
        // The timeout has to leave room for as many requests as there are answers: 3 covers two
        // and 6 covers three, while 0 still gives one try.
        std::vector<int> answers; /* per request: 0 right, 1 from another port, 2 wrong text, 3 cut */
        bool alive;
    } cases[] = {
        {"right answer", 0, {0}, true},
        {"foreign port, then right", 3, {1, 0}, true},
        {"foreign port only", 0, {1}, false},
        {"wrong text, then cut, then right", 6, {2, 3, 0}, true},
        {"wrong text on the last try", 3, {2, 2}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Two peers on different ports. An answer from the second has the right text, so the
        // sender's port is all that can give it away.
        UdpPeer daemon, stranger;
        PortEnv env(daemon.port);
        std::atomic<int> requests{0};
        std::thread peer([&] {
            for (int answer : c.answers) {
                std::string data;
                sockaddr_in from;
                // The time limit lets this thread end even if the client sends fewer requests than
                // planned, so the join below cannot hang.
                if (!daemon.Receive(data, from, 5000))
                    return;
                requests++;
                // The length 5 includes the terminating zero, which is part of the datagram in
                // both directions.
                if (data != std::string("qnsd", 5))
                    return;
                if (answer == 0)
                    daemon.SendTo(from, std::string("qnsd", 5));
                else if (answer == 1)
                    stranger.SendTo(from, std::string("qnsd", 5));
                else if (answer == 2)
                    daemon.SendTo(from, std::string("qnsx", 5));
                else
                    daemon.SendTo(from, std::string("qn"));
            }
        });
        qmoQNSClient client("127.0.0.1");
        EXPECT_EQ(client.EchoCheck("qnsd", c.timeout), c.alive);
        peer.join();
        // An equal count shows that each planned answer was drawn by a request of its own: the
        // client neither stopped early nor took two answers in one try.
        EXPECT_EQ(requests.load(), (int)c.answers.size());
    }
}
