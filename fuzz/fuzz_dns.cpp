// The DNS client's search, probe and stream reading on replies made of the
// bytes after the first, from a name server of ours on loopback. The first
// byte chooses:
//   0      the probe: the reply (its ID made the query's) comes back; the
//          probe keeps at most our one server
//   1..4   the search for name servers: the reply, with the query's ID and,
//          when the first byte is odd, the query's question put in after
//          the header, then a closing reply (RCODE 6); every server found
//          has our port
//   5..7   the zone-transfer stream: the bytes are sent over TCP and read
//          as length-prefixed messages, each walked the way the transfer
//          walks its answers; every record lies inside its message
// With bit 3 set, the replies and the stream are made from fields the bytes
// give (FuzzDnsBuilder) instead of being the bytes themselves.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basictk/baselib/srcnet/qmodns.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "fuzz/fuzz_dnspeer.h"

namespace {

FuzzDnsPeer s_peer;

/* Our reply to the query: the bytes with its ID, optionally its question. */
std::string fuzzedReply(const std::string &query, std::string bytes, bool withQuestion)
{
    if (withQuestion) {
        if (bytes.size() < 12)
            bytes.resize(12, '\0');
        bytes.insert(12, query.substr(12));
        bytes[4] = 0;
        bytes[5] = 1;
    }
    if (bytes.size() >= 2 && query.size() >= 2) {
        bytes[0] = query[0];
        bytes[1] = query[1];
    }
    return bytes;
}

bool s_built = false;

/* Answers the next query with the reply, then with the closing one. */
void answerUdp(const std::string &bytes, bool withQuestion, bool close)
{
    sockaddr_in from{};
    std::string query = s_peer.Receive(from, 2000);
    if (query.size() < 12)
        return;
    if (s_built) {
        FuzzDnsBuilder built(bytes);
        uint16_t id = (uint16_t)((unsigned char)query[0] << 8 | (unsigned char)query[1]);
        s_peer.Send(built.Message(id, query.substr(12)), from);
    } else {
        s_peer.Send(fuzzedReply(query, bytes, withQuestion), from);
    }
    if (close)
        s_peer.Send(FuzzDnsPeer::Reply(query, 6), from);
}

void drainUdp()
{
    sockaddr_in from{};
    while (!s_peer.Receive(from, 0).empty()) {
    }
}

void search(const std::string &bytes, bool withQuestion)
{
    std::thread server([&] { answerUdp(bytes, withQuestion, true); });
    std::vector<qmoNetStorage> servers;
    qmoDNSFindNameServers("zone.test", servers, 2, 0);
    server.join();
    for (const qmoNetStorage &s : servers)
        if (ntohs(s.in4.sin_port) != s_peer.port)
            abort();
}

void probe(const std::string &bytes)
{
    std::thread server([&] { answerUdp(bytes, false, false); });
    std::vector<qmoNetStorage> servers(1);
    memset(&servers[0], 0, sizeof servers[0]);
    servers[0].in4.sin_family = AF_INET;
    servers[0].in4.sin_port = htons((uint16_t)s_peer.port);
    servers[0].in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qmoDNSProbeServers("zone.test", servers, 0, 20000);
    server.join();
    if (servers.size() > 1)
        abort();
}

bool inside(const qmoDNSMessage &m, const unsigned char *p, int n)
{
    return p >= m.Body() && n >= 0 && p + n <= m.End();
}

/* The records of each message, as the zone transfer takes them. */
void walk(qmoDNSMessage &m)
{
    const unsigned char *cursor;
    int remaining;
    int answers = m.SkipQuestions(cursor, remaining);
    for (int i = 0; i < answers; i++) {
        qmoDNSRecord r;
        if (!r.Read(&m.header, m.End(), cursor, remaining))
            break;
        if (!inside(m, r.data, r.dataLength) || !inside(m, cursor, remaining))
            abort();
        qmoString owner = r.GetOwnerName();
        if (owner.c_str() && strlen(owner.c_str()) > 255)
            abort();
        qmoString target;
        if (r.GetNSName(target) && strlen(target.c_str()) > 255)
            abort();
        qmoNetStorage address;
        r.GetAddress(address, 0);
    }
    qmoString name;
    int type = 0, klass = 0;
    m.GetQuestion(name, type, klass);
}

void stream(const std::string &bytes)
{
    int port = 0;
    int listener = fuzz_bind_loopback(SOCK_STREAM, &port);
    if (listener < 0)
        return;
    qmoStreamSocket socket;
    int peer = -1;
    if (socket.ConnectTo("127.0.0.1", port, AF_INET, 2, 0))
        peer = fuzz_accept(listener, 2000);
    close(listener);
    if (peer < 0)
        return;
    std::string wire = bytes;
    if (s_built)
        wire = FuzzDnsBuilder(bytes).Stream(std::string("\4zone\4test\0\0\xfc\0\1", 15));
    std::thread sender([&] {
        fuzz_send_all(peer, wire.data(), wire.size());
        shutdown(peer, SHUT_WR);
    });
    qmoDNSMessage *m = qmoDNSMessage::Create(QMO_DNS_TCP_CAPACITY);
    for (int messages = 0; m && messages < 64 && m->Receive(socket, 2, 0); messages++) {
        if (m->bodyLength < 0 || m->bodyLength > m->capacity + 4)
            abort();
        walk(*m);
    }
    qmoDNSMessage::Destroy(m);
    sender.join();
    close(peer);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmoRunLoadSequence();
    if (!s_peer.Open("fuzz_dns"))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    std::string bytes((const char *)data + 1, size - 1);
    int mode = data[0] % 8;
    s_built = (data[0] & 8) != 0;
    if (mode == 0)
        probe(bytes.substr(0, 2048));
    else if (mode <= 4)
        search(bytes.substr(0, 2048), (data[0] & 1) != 0);
    else
        stream(bytes);
    drainUdp();
    return 0;
}
