/*
** The DNS client: query bytes read back by dnspython, names decompressed
** from dnspython's replies, hostile names refused, replies matched to their
** query, and a whole lookup and zone transfer against a small dnspython
** server on loopback (UDP and TCP) with a server that must be passed over.
*/
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <memory>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "basictk/baselib/srcnet/qmodns.h"
#include "basictk/baselib/srcnet/qmoipfactory.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/support/vyrtestneed.h"

namespace {

// The search runs once per process and its result is kept. An empty string means that no Python
// with dnspython was found.
std::string dnsPython()
{
    static std::string python = pythonWith("dns.message");
    return python;
}

#define NEED_DNSPYTHON() VYR_NEED_REFERENCE(!dnsPython().empty(), "python3-dnspython")

// Messages come from qmoDNSMessage::Create with a capacity chosen at run time, so they have to go
// back through Destroy and not through delete.
struct MessageDeleter {
    void operator()(qmoDNSMessage *m) const { qmoDNSMessage::Destroy(m); }
};
using Message = std::unique_ptr<qmoDNSMessage, MessageDeleter>;

/* A received message made of wire bytes (header in network order). */
Message fromWire(const std::string &wire, int capacity = QMO_DNS_TCP_CAPACITY)
{
    // The wire must hold at least the 12 header bytes, and the capacity must cover the rest,
    // because the copy below checks neither.
    Message m(qmoDNSMessage::Create(capacity));
    // One copy fills header and body together, which relies on the body lying directly behind the
    // header in memory.
    memcpy(&m->header, wire.data(), wire.size());
    m->bodyLength = (int)wire.size() - 12;
    // Turns the header fields into host order, the form in which the other methods and the checks
    // read them.
    qmoDNSSwapHeader(&m->header, false);
    return m;
}

std::string wireOf(qmoDNSMessage &m)
{
    // The header is swapped in place for the copy and swapped back afterwards, so the message can
    // still be used as before. That is why the parameter is not const.
    qmoDNSSwapHeader(&m.header, true);
    std::string s(reinterpret_cast<const char *>(m.Wire()), m.WireLength());
    qmoDNSSwapHeader(&m.header, false);
    return s;
}

// The offset counts from the first header byte, as the offsets in compression pointers do; the
// first name after the header is therefore at 12.
bool readNameAt(const std::string &wire, size_t at, std::string &out)
{
    Message m = fromWire(wire);
    const unsigned char *start = m->Wire();
    const unsigned char *cursor = start + at;
    int remaining = (int)(wire.size() - at);
    qmoString name;
    // The header is passed as the base for pointer offsets and the end as their limit, while
    // cursor and remaining describe only where the name starts.
    if (!qmoDNSReadName(cursor, remaining, name, &m->header, m->End()))
        return false;
    out = str(name);
    return true;
}

} // namespace

TEST(DnsMessage, QueryBytesAreWhatDnspythonReads)
{
    Message q(qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY));
    ASSERT_TRUE(q->SetQuestion("a.bc", QMO_DNS_TYPE_NS, QMO_DNS_CLASS_IN, QMO_DNS_OPCODE_QUERY));
    // The name takes 6 bytes, 1 'a' 2 'b' 'c' 0, and type and class take 2 each: 10 in all, or 22
    // with the header.
    EXPECT_EQ(q->bodyLength, 10);
    EXPECT_EQ(q->header.qdcount, 1);
    // The length is given because the bytes contain zeros, at which a plain C string would stop.
    EXPECT_EQ(std::string((const char *)q->Body(), 10), std::string("\1a\2bc\0\0\2\0\1", 10));
    std::string wire = wireOf(*q);
    ASSERT_EQ(wire.size(), 22u);
    // Starts at offset 2 to leave out the ID, which differs from run to run.
    EXPECT_EQ(wire.substr(2, 10), std::string("\0\0\0\1\0\0\0\0\0\0", 10)); /* flags clear, QDCOUNT 1 */

    // Placed after the checks on the raw bytes, so those run without dnspython as well.
    NEED_DNSPYTHON();
    std::string got = runPython(dnsPython(), R"PY(
import sys, dns.message, dns.flags, dns.opcode
m = dns.message.from_wire(bytes.fromhex(sys.argv[1]))
q = m.question[0]
print(m.id, dns.opcode.to_text(m.opcode()), bool(m.flags & dns.flags.RD), bool(m.flags & dns.flags.QR),
      q.name.to_text(), q.rdtype, q.rdclass)
)PY",
                                {toHex(wire.data(), wire.size())});
    EXPECT_EQ(got, std::to_string(q->header.id) + " QUERY False False a.bc. 2 1");

    /* IDs are random, not the process id. */
    std::set<int> ids;
    // Two equal IDs in a row would be legitimate, so the check asks only that the eight draws are
    // not all the same.
    for (int i = 0; i < 8; i++) {
        ASSERT_TRUE(q->SetQuestion("a.bc", QMO_DNS_TYPE_NS, QMO_DNS_CLASS_IN, 0));
        ids.insert(q->header.id);
    }
    EXPECT_GT(ids.size(), 1u);
}

TEST(DnsMessage, QuestionsThatDoNotFit)
{
    // The capacity counts body bytes. Ten letters need 1 + 10 + 1 for the name and 4 for type and
    // class, which is exactly 16; an eleventh letter makes it 17.
    Message small(qmoDNSMessage::Create(16));
    EXPECT_TRUE(small->SetQuestion("abcdefghij", 1, 1, 0)); /* 12 + 4 */
    EXPECT_FALSE(small->SetQuestion("abcdefghijk", 1, 1, 0));
    Message q(qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY));
    EXPECT_TRUE(q->SetQuestion("", 1, 1, 0));
    // The empty name is the root: a single zero byte, then type and class.
    EXPECT_EQ(q->bodyLength, 5);
    EXPECT_FALSE(q->SetQuestion((std::string(64, 'x') + ".bc").c_str(), 1, 1, 0)); /* label over 63 */
    // An empty label in the middle would be written as a length of 0, which ends a name, so it has
    // to be refused.
    EXPECT_FALSE(q->SetQuestion("a..bc", 1, 1, 0));
}

TEST(DnsMessage, NamesDecompressLikeDnspythonWroteThem)
{
    NEED_DNSPYTHON();
    /* A reply whose names dnspython compresses; it prints the wire and the
    ** offsets of the answers' data with the names it expects there. */
    std::string out = runPython(dnsPython(), R"PY(
import dns.message, dns.rrset, dns.rdatatype
q = dns.message.make_query("zone.example", "NS")
r = dns.message.make_response(q)
r.answer.append(dns.rrset.from_text("zone.example.", 60, "IN", "NS", "ns1.zone.example.", "www.other.example."))
r.additional.append(dns.rrset.from_text("ns1.zone.example.", 60, "IN", "A", "192.0.2.7"))
print(r.to_wire().hex())
)PY");
    ASSERT_FALSE(out.empty());
    std::string wire = fromHex(out);
    Message m = fromWire(wire);
    ASSERT_TRUE(m->IsResponse());
    const unsigned char *cursor;
    int remaining;
    // Returns the number of answers and leaves cursor and remaining at the first of them, from
    // where the records are read one after another.
    ASSERT_EQ(m->SkipQuestions(cursor, remaining), 2);
    // A set, so the comparison does not depend on the order in which the two records were written.
    std::set<std::string> ns;
    for (int i = 0; i < 2; i++) {
        qmoDNSRecord r;
        ASSERT_TRUE(r.Read(&m->header, m->End(), cursor, remaining));
        EXPECT_EQ(str(r.GetOwnerName()), "zone.example");
        qmoString target;
        ASSERT_TRUE(r.GetNSName(target));
        ns.insert(str(target));
    }
    EXPECT_EQ(ns, (std::set<std::string>{"ns1.zone.example", "www.other.example"}));
    // The reply has no authority records, so the additional address record follows the two answers
    // directly.
    qmoDNSRecord a;
    ASSERT_TRUE(a.Read(&m->header, m->End(), cursor, remaining));
    EXPECT_EQ(str(a.GetOwnerName()), "ns1.zone.example");
    qmoNetStorage s;
    // An address record carries no port, so the caller supplies the one to store.
    ASSERT_TRUE(a.GetAddress(s, 53));
    EXPECT_EQ(s.in4.sin_family, AF_INET);
    EXPECT_EQ(ntohs(s.in4.sin_port), 53);
    EXPECT_EQ(ntohl(s.in4.sin_addr.s_addr), 0xC0000207u);
    // Nothing left over: the three records were measured exactly to the end of the message.
    EXPECT_EQ(remaining, 0);
}

TEST(DnsMessage, HostileNamesAreRefused)
{
    /* 12 header bytes, then names at offset 12. */
    std::string head(12, '\0');
    std::string got;
    /* www then a pointer back to a name at 12. */
    std::string wire = head + std::string("\2bc\0\3www\xC0\x0C", 10);
    // The name at 12 takes four bytes, so "www" starts at 16. Its last two bytes, C0 0C, are a
    // pointer: the top two bits mark it and the rest is the offset 12.
    ASSERT_TRUE(readNameAt(wire, 16, got));
    EXPECT_EQ(got, "www.bc");
    ASSERT_TRUE(readNameAt(wire, 12, got));
    EXPECT_EQ(got, "bc");

    // A length byte up to 63 starts a label and one from 192 starts a pointer. The values 64
    // (0x40) and 191 (0xBF) mark the ends of the range between them, which is neither, so they are
    // refused although enough bytes follow.
    struct Case {
        const char *what;
        std::string bytes;
        size_t at;
    } cases[] = {
        {"pointer to itself", head + std::string("\xC0\x0C", 2), 12},
        {"pointer forwards", head + std::string("\xC0\x0E\1a\0", 5), 12},
        {"two pointers in a loop", head + std::string("\1a\xC0\x0E\1b\xC0\x0C", 8), 14},
        {"pointer outside the data", head + std::string("\xC0\xFF", 2), 12},
        {"label length 64", head + std::string("\x40") + std::string(64, 'x') + std::string("\0", 1), 12},
        {"label length 191", head + std::string("\xBF") + std::string(191, 'x') + std::string("\0", 1), 12},
        {"label past the end", head + std::string("\5ab", 3), 12},
        {"no terminating zero", head + std::string("\1a", 2), 12},
        {"half a pointer", head + std::string("\1a\xC0", 3), 12},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(readNameAt(c.bytes, c.at, got)) << c.what << " read as " << got;

    /* Records and questions with their parts missing. */
    Message m = fromWire(head + std::string("\1a\0\0\1\0\1\0\0\0\0\0\4\1\2", 15));
    const unsigned char *cursor = m->Body();
    int remaining = m->bodyLength;
    qmoDNSRecord r;
    // The record's fixed part is complete and only its data is cut short, so the refusal must come
    // from comparing the announced length with the bytes left.
    EXPECT_FALSE(r.Read(&m->header, m->End(), cursor, remaining)); /* data length 4, 2 bytes there */
    EXPECT_FALSE(qmoDNSSkipRecordsAt(cursor, remaining, 1));
}

TEST(DnsMessage, SkipsMoveOnlyWhenTheWholeCountFits)
{
    /* one record: name "a", type A, class IN, TTL 0, 4 data bytes */
    const std::string record("\1a\0\0\1\0\1\0\0\0\0\0\4\1\2\3\4", 17);
    // The name "a" takes 3 bytes, with type and class 7. The record above adds 4 for the TTL, 2
    // for the data length and 4 of data: 17.
    const std::string question("\1a\0\0\1\0\1", 7);
    struct Case {
        const char *what;
        const std::string &bytes;
        // Both skip functions have this signature, so one loop can run records and questions
        // through the same checks.
        bool (*skip)(const unsigned char *&, int &, int);
        int count;
        bool ok;
    } cases[] = {
        {"one record of one", record, qmoDNSSkipRecordsAt, 1, true},
        {"two records of one", record, qmoDNSSkipRecordsAt, 2, false},
        {"one question of one", question, qmoDNSSkipQuestionsAt, 1, true},
        {"two questions of one", question, qmoDNSSkipQuestionsAt, 2, false},
    };
    for (const Case &c : cases) {
        const unsigned char *start = (const unsigned char *)c.bytes.data(), *cursor = start;
        int remaining = (int)c.bytes.size();
        EXPECT_EQ(c.skip(cursor, remaining, c.count), c.ok) << c.what;
        // In the cases with a count of two the first item fits and the second does not. The cursor
        // must then be back at the start and not between the items, and remaining must be
        // unchanged too.
        EXPECT_EQ(cursor, c.ok ? start + c.bytes.size() : start) << c.what;
        EXPECT_EQ(remaining, c.ok ? 0 : (int)c.bytes.size()) << c.what;
    }
    /* a name that is a compression pointer takes exactly two bytes */
    const unsigned char pointer[] = {0xC0, 0x0C, 0x00};
    // A pointer ends a name by itself, so the zero byte behind it belongs to whatever follows and
    // has to stay unread.
    const unsigned char *cursor = pointer;
    int remaining = 3;
    ASSERT_TRUE(qmoDNSSkipName(cursor, remaining));
    EXPECT_EQ(cursor, pointer + 2);
    EXPECT_EQ(remaining, 1);
}

TEST(DnsMessage, RepliesMatchTheirQueryExactly)
{
    Message q(qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY));
    ASSERT_TRUE(q->SetQuestion("Zone.example", QMO_DNS_TYPE_NS, QMO_DNS_CLASS_IN, 0));
    // Builds a reply that differs from the query in at most one respect per call, so each refusal
    // below can be put down to that one difference.
    auto reply = [&](const char *name, int idDelta, int type, bool qr) {
        Message r(qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY));
        r->SetQuestion(name, type, QMO_DNS_CLASS_IN, 0);
        // SetQuestion has just drawn a new ID, so the query's ID is set afterwards. The cast
        // wraps: 65535 + 1 becomes 0, which is still a different ID.
        r->header.id = (uint16_t)(q->header.id + idDelta);
        // The top bit of the first flag byte marks a message as a response.
        if (qr)
            r->header.flags[0] |= 0x80;
        return r;
    };
    EXPECT_TRUE(reply("Zone.example", 0, QMO_DNS_TYPE_NS, true)->IsReplyTo(*q));
    EXPECT_FALSE(reply("Zone.example", 1, QMO_DNS_TYPE_NS, true)->IsReplyTo(*q)) << "other ID";
    // DNS names are equal regardless of case, but a reply must repeat the question exactly as it
    // was sent.
    EXPECT_FALSE(reply("zone.example", 0, QMO_DNS_TYPE_NS, true)->IsReplyTo(*q)) << "other case";
    EXPECT_FALSE(reply("other.example", 0, QMO_DNS_TYPE_NS, true)->IsReplyTo(*q)) << "other name";
    EXPECT_FALSE(reply("Zone.example", 0, QMO_DNS_TYPE_A, true)->IsReplyTo(*q)) << "other type";
    EXPECT_FALSE(reply("Zone.example", 0, QMO_DNS_TYPE_NS, false)->IsReplyTo(*q)) << "not a reply";
    Message empty(qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY));
    // ID and response bit are right here, so only the missing question can be the reason for the
    // refusal.
    empty->header.id = q->header.id;
    empty->header.flags[0] = 0x80;
    EXPECT_FALSE(empty->IsReplyTo(*q)) << "no question";
}

TEST(DnsMessage, StreamFramesAndShortDatagrams)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Puts an already connected descriptor into a stream socket, so Receive can be driven from the
    // other end of a socket pair.
    struct Adopted : qmoStreamSocket {
        explicit Adopted(int fd) { m_handle = fd; }
    } reader(sv[0]);
    /* Length 0 is an empty message; then a frame larger than the room. */
    ASSERT_EQ(write(sv[1], "\0\0\4\1", 4), 4);
    Message m(qmoDNSMessage::Create(QMO_DNS_TCP_CAPACITY));
    ASSERT_TRUE(m->Receive(reader, 5, 0));
    EXPECT_EQ(m->bodyLength, 0);
    // Closed before the second Receive, so the missing body shows as the end of the stream and not
    // as a wait.
    close(sv[1]);
    EXPECT_FALSE(m->Receive(reader, 5, 0)) << "1025 bytes fit the room, but the peer closed after the length";

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Adopted big(sv[0]);
    // The room is 1024 body bytes and 12 for the header, 1036 in all, so a frame of 1041 cannot be
    // held.
    ASSERT_EQ(write(sv[1], "\x04\x11", 2), 2); /* 1041 = capacity + 17 */
    EXPECT_FALSE(m->Receive(big, 5, 0));
    close(sv[1]);

    /* A peer that announces 100 bytes, sends 10 and stays silent: the
    ** time-out ends the read (it used to block for ever). */
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Adopted stalled(sv[0]);
    // The literal is split after \x64 because a hex escape takes every hex digit that follows and
    // would swallow the text. It makes 2 length bytes and 10 of the announced 100.
    ASSERT_EQ(write(sv[1],
                    "\0\x64"
                    "0123456789",
                    12),
              12);
    EXPECT_FALSE(m->Receive(stalled, 0, 200000));
    close(sv[1]);

    qmoDatagramSocket a, b;
    ASSERT_TRUE(qmoDNSOpenUdpSocket(a));
    ASSERT_TRUE(b.Create(AF_INET, SOCK_DGRAM, nullptr));
    qmoNetStorage to;
    ASSERT_TRUE(qmoNetParseNumericAddress(&to, "127.0.0.1"));
    // The port of the first socket is not known beforehand, so it is asked for after opening.
    qmoNetSetSockAddrPort(&to.sa, a.GetPort());
    ASSERT_TRUE(b.SendTo(to, "short", 5));
    qmoNetStorage from;
    // Waiting until the datagram has arrived makes sure that the refusal below is about its 5
    // bytes and not about an empty socket.
    ASSERT_EQ(a.Select(5, 0, QMO_SOCK_READ), 1);
    EXPECT_FALSE(m->ReceiveFrom(a, from)) << "shorter than a header";
}

TEST(DnsStats, OffUnlessTheFolderExists)
{
    /* The decision is once per process: each case in a child. */
    char dir[] = "/tmp/dnsstatsXXXXXX";
    // mkdtemp writes the chosen name over the X's, so dir has to be a writable array.
    ASSERT_TRUE(mkdtemp(dir));
    /* Each child also sends a query to a silent port, traced when on. */
    auto child = [&](const char *value) {
        pid_t pid = fork();
        // The child leaves through _exit in every case, so it never goes on with the parent's
        // tests. Status 2 means the query could not be prepared or sent, 1 that statistics are on,
        // 0 that they are off.
        if (pid == 0) {
            if (value)
                setenv("PRINT_DNS_STATS", value, 1);
            else
                unsetenv("PRINT_DNS_STATS");
            Message q(qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY));
            qmoDatagramSocket socket;
            qmoNetStorage to;
            if (!q->SetQuestion("a.bc", 2, 1, 0) || !qmoDNSOpenUdpSocket(socket) ||
                !qmoNetParseNumericAddressPort(&to, "127.0.0.1", 9) || !q->Send(socket, to))
                _exit(2);
            _exit(ShouldPrintDNSStats() ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, which matches none of the expected values.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(child(nullptr), 0);
    EXPECT_EQ(child((std::string(dir) + "/missing").c_str()), 0);
    EXPECT_EQ(child(""), 0);
    // Has to come before the case with the existing folder, which puts a log file there.
    EXPECT_EQ(system((std::string("test -z \"$(ls -A ") + dir + ")\"").c_str()), 0) << "no file made";
    EXPECT_EQ(child(dir), 1);
    std::string log =
        runPython("python3", "import glob,sys; print(open(glob.glob(sys.argv[1] + '/*.log')[0]).read())", {dir});
    /* The host is the reverse name of 127.0.0.1 ("localhost" here). */
    EXPECT_EQ(log.rfind("qmoDNSMessage::Send sends to ", 0), 0u) << log;
    EXPECT_NE(log.find(":9 by qmoDatagramSocket, Name a.bc, Type 2, Class 1"), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), std::string::npos) << "one line: " << log;
    EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

/* ---- a zone on loopback ------------------------------------------------------------ */

namespace {

/* Two name servers for zone.test on 127.0.0.1 and 127.0.0.2, one port. The
** first answers the probe at once but opens its zone with an A record; the
** second answers later and serves the zone: SOA, A records (one of them
** 127.0.0.1) over several messages, several records per message, SOA. A
** stray reply with a wrong ID comes first from each. */
const char *kZoneServer = R"PY(
import socket, sys, threading, time
import dns.message, dns.rrset, dns.rcode, dns.flags

ZONE = "zone.test."
def rr(name, rtype, *data):
    return dns.rrset.from_text(name, 300, "IN", rtype, *data)
SOA = rr(ZONE, "SOA", "ns1.zone.test. admin.zone.test. 1 3600 600 86400 60")

def udp(addr, port, delay):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, port))
    while True:
        data, peer = s.recvfrom(2048)
        q = dns.message.from_wire(data)
        r = dns.message.make_response(q)
        r.flags &= ~dns.flags.AA
        stray = dns.message.make_response(q)
        stray.id = (q.id + 1) % 65536
        s.sendto(stray.to_wire(), peer)
        if q.question[0].rdtype == 2:
            r.answer.append(rr(ZONE, "NS", "ns1.zone.test.", "ns2.zone.test."))
            r.additional.append(rr("ns1.zone.test.", "A", "127.0.0.1"))
            r.additional.append(rr("ns2.zone.test.", "A", "127.0.0.2"))
        time.sleep(delay)
        s.sendto(r.to_wire(), peer)

def send(c, m):
    w = m.to_wire()
    c.sendall(len(w).to_bytes(2, "big") + w)

def tcp(addr, port, good):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((addr, port))
    s.listen(4)
    while True:
        c, _ = s.accept()
        n = int.from_bytes(c.recv(2), "big")
        data = b""
        while len(data) < n:
            data += c.recv(n - len(data))
        q = dns.message.from_wire(data)
        print("AXFR", addr, q.question[0].name.to_text(), q.question[0].rdtype, flush=True)
        def part(*sets):
            r = dns.message.make_response(q)
            r.answer.extend(sets)
            send(c, r)
        if good:
            part(SOA, rr("a.zone.test.", "A", "10.1.2.3"), rr("self.zone.test.", "A", "127.0.0.1"))
            part(rr(ZONE, "NS", "ns1.zone.test."))
            part(rr("b.zone.test.", "A", "10.1.2.4"), rr("c.zone.test.", "TXT", "\"hi\""))
            part(SOA)
        else:
            part(rr("evil.zone.test.", "A", "10.66.66.66"), SOA)
        c.close()

probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
for addr, delay, good in (("127.0.0.1", 0, False), ("127.0.0.2", 0.3, True)):
    threading.Thread(target=udp, args=(addr, port, delay), daemon=True).start()
    threading.Thread(target=tcp, args=(addr, port, good), daemon=True).start()
time.sleep(0.2)
print(port, flush=True)
sys.stdin.read()
)PY";

// Runs the Python script above as a separate process and points the client's host configuration at
// it. The script picks a free port, opens UDP and TCP on it for both addresses and prints it; the
// tests get it from Port(). Its later output lines tell which server was asked for the zone.
class DnsZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        NEED_DNSPYTHON();
        server = std::make_unique<PyProcess>(dnsPython(), kZoneServer);
        if (server->Port() == 0)
            GTEST_SKIP() << "the dnspython server did not start";
        // The process ID in the name keeps test processes that run at the same time from sharing
        // the file.
        conf = testing::TempDir() + "dnszone_resolv" + std::to_string(getpid()) + ".conf";
        // The temporary stream is destroyed at the end of the statement, so the file is written
        // and closed before the client is told about it.
        std::ofstream(conf) << "search zone.test\nnameserver 127.0.0.1\n";
        // Both the lookup and the transfer must use the script's port, as resolv.conf lines carry
        // only addresses.
        qmoDNSSetHostConfig(conf.c_str(), server->Port());
    }
    void TearDown() override
    {
        // Runs after a skipped SetUp as well. The configuration is global to the process and would
        // otherwise point later tests at a server that has ended.
        qmoDNSSetHostConfig(nullptr, 0);
        // Still empty when SetUp stopped before choosing a name, and then there is no file to
        // remove.
        if (!conf.empty())
            unlink(conf.c_str());
    }

    std::unique_ptr<PyProcess> server;
    std::string conf;
};

std::string text(const qmoNetStorage &s)
{
    // Starts out empty, so an address that cannot be converted gives an empty text and not stray
    // bytes.
    char buf[64] = "";
    inet_ntop(AF_INET, &s.in4.sin_addr, buf, sizeof buf);
    return buf;
}

} // namespace

TEST_F(DnsZone, FindsProbesAndTransfersSkippingABadServer)
{
    std::vector<qmoNetStorage> servers;
    ASSERT_TRUE(qmoDNSFindNameServers("zone.test", servers, 5, 0));
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(text(servers[0]), "127.0.0.1");
    EXPECT_EQ(text(servers[1]), "127.0.0.2");
    EXPECT_EQ(ntohs(servers[0].in4.sin_port), server->Port());

    qmoDNSZoneTransfer transfer;
    ASSERT_TRUE(transfer.Start("zone.test", 5, 0));
    EXPECT_FALSE(transfer.Start("zone.test", 5, 0)) << "one transfer at a time";
    std::vector<std::string> got;
    qmoNetStorage s;
    qmoString owner;
    // Ends at the closing SOA record. The NS and TXT records in between are passed over, and one
    // message can yield several addresses.
    while (transfer.NextAddress(s, &owner))
        got.push_back(str(owner) + "=" + text(s));
    EXPECT_EQ(got,
              (std::vector<std::string>{"a.zone.test=10.1.2.3", "self.zone.test=127.0.0.1", "b.zone.test=10.1.2.4"}));
    transfer.Release();
    EXPECT_FALSE(transfer.IsOpen());
    // 252 is the query type of a zone transfer. The two lines together show that the fast server
    // was tried first and then left for the other.
    EXPECT_EQ(server->NextLine(), "AXFR 127.0.0.1 zone.test. 252") << "the first answering server was asked";
    EXPECT_EQ(server->NextLine(), "AXFR 127.0.0.2 zone.test. 252");
}

TEST_F(DnsZone, NoConfigurationNoServers)
{
    std::vector<qmoNetStorage> servers;
    // Replaces the configuration made by SetUp but keeps the working port, so the missing file
    // alone accounts for the empty result.
    qmoDNSSetHostConfig("/nonexistent/resolv.conf", server->Port());
    EXPECT_FALSE(qmoDNSFindNameServers("zone.test", servers, 1, 0));
    EXPECT_TRUE(servers.empty());
}

TEST_F(DnsZone, TheDomainFactoryYieldsTheZoneHostsButLoopback)
{
    qmoDomainIPAddressFactory factory("zone.test");
    ASSERT_TRUE(factory.Start());
    std::vector<std::string> got;
    qmoNetStorage s;
    while (factory.Next(s))
        got.push_back(text(s));
    factory.Stop();
    // The zone also lists self.zone.test with 127.0.0.1. The plain transfer reports that address,
    // while the factory leaves it out.
    EXPECT_EQ(got, (std::vector<std::string>{"10.1.2.3", "10.1.2.4"}));
    qmoDomainIPAddressFactory unknown("other.test");
    // The script answers this name server question too, but with records that belong to zone.test,
    // and from those the factory must not start.
    EXPECT_FALSE(unknown.Start());
}
