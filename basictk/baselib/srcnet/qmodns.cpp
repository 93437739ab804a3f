/*
** The DNS client. See qmodns.h.
*/
#include "basictk/baselib/srcnet/qmodns.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "basictk/baselib/baselibsrc/qmofsentry.h"
#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/rtlcore/stringsrc/qmostrcontainers.h"

namespace {

/* Empty: the system's. Made at first use, so loading runs no initialiser. */
std::string &resolverConf()
{
    static std::string path;
    return path;
}
// Host byte order. qmoDNSFindNameServers puts it on the configured resolvers and on the name
// servers it finds, so the probe and the TCP connection of a zone transfer use it too.
int g_serverPort = QMO_DNS_PORT;

/* Pointers may be followed at most this often in one name (each must point
** backwards, so loops are impossible anyway). */
const int kMaxPointers = 64;
// Applied to the dotted text in both directions: qmoDNSEncodeName refuses longer input and
// qmoDNSReadName gives up once the joined labels exceed it.
const int kMaxNameLength = 255;

// Network order, high byte first: 0x01 0x2C gives 300. Working on single bytes also means p needs
// no alignment, which fields behind a name of any length do not have.
uint16_t get16(const unsigned char *p) { return (uint16_t)((p[0] << 8) | p[1]); }

void put16(unsigned char *p, int v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

// IsReplyTo matches replies on this id, so each query gets a fresh random one. If the kernel does
// not fill both bytes, the low 16 bits of a random_device value serve instead.
uint16_t randomId()
{
    uint16_t id;
    if (getrandom(&id, sizeof id, 0) == (ssize_t)sizeof id)
        return id;
    static std::random_device device;
    return (uint16_t)device();
}

bool getHostConfig(qmoString &domain, qmoStringArray &servers)
{
    if (!resolverConf().empty())
        return qmoReadResolverConf(resolverConf().c_str(), domain, servers);
    return qmoGetDNSInfo(domain, servers);
}

/* Same family, address and port. */
bool sameEndpoint(const qmoNetStorage &a, const qmoNetStorage &b)
{
    if (!qmoNetSameAddress(&a, &b))
        return false;
    return a.sa.sa_family == AF_INET ? a.in4.sin_port == b.in4.sin_port : a.in6.sin6_port == b.in6.sin6_port;
}

// Serves both as the filter for reply senders and, in qmoDNSProbeServers, as the check that keeps
// a server from being listed twice. The port counts, so the same host on another port is a
// different entry.
bool isAmong(const qmoNetStorage &address, const std::vector<qmoNetStorage> &list)
{
    for (const qmoNetStorage &s : list)
        if (sameEndpoint(address, s))
            return true;
    return false;
}

/* The names are equal byte for byte. */
bool sameText(const qmoString &a, const char *b) { return strcmp(a.c_str() ? a.c_str() : "", b ? b : "") == 0; }

// Null until ShouldPrintDNSStats opens a log. traceLine uses it unchecked, so a caller must have
// had true from ShouldPrintDNSStats first.
qmoFileStream *g_statsLog = nullptr;

void traceLine(const std::string &line)
{
    *g_statsLog << line.c_str() << qmoEndl;
    printf("%s\n", line.c_str());
    // Flushed per line so that the output appears at once even when stdout is a pipe or a file.
    fflush(stdout);
}

/* Waits for one reply from an address the query went to; false when the
** socket stays silent for the time-out. */
bool receiveReply(qmoDatagramSocket &socket, qmoDNSMessage &reply, const std::vector<qmoNetStorage> &asked,
                  qmoNetStorage &from, int seconds, int microseconds)
{
    // A datagram that is too short or comes from an address not in asked is dropped, and the wait
    // starts over. Whether the reply fits the query is left to the caller's IsReplyTo.
    for (;;) {
        if (socket.Select(seconds, microseconds, QMO_SOCK_READ) != 1)
            return false;
        memset(&from, 0, sizeof from);
        if (reply.ReceiveFrom(socket, from) && isAmong(from, asked))
            return true;
    }
}

} // namespace

/* ---- wire helpers ----------------------------------------------------------------- */

void qmoDNSSwapHeader(qmoDNSHeader *header, bool toNetwork)
{
    // The two flag bytes are missing on purpose: they are single bytes and have no order to swap.
    // The swap works in place, so each one to network order must be paired with one back before
    // the counts are read again.
    uint16_t *fields[] = {&header->id, &header->qdcount, &header->ancount, &header->nscount, &header->arcount};
    for (uint16_t *f : fields)
        *f = toNetwork ? htons(*f) : ntohs(*f);
}

// Turns dotted text into length-prefixed labels closed by a zero byte, without compression:
// "example.com" becomes 7 example 3 com 0. Empty text gives the lone zero byte of the root. On
// failure written is 0, though out may already hold some labels.
bool qmoDNSEncodeName(const char *name, unsigned char *out, int room, int &written)
{
    written = 0;
    if (!name)
        return false;
    int length = (int)strlen(name);
    // Each dot turns into the length byte of the label after it, so the result needs the text's
    // length plus the first length byte and the closing zero: 11 characters take 13 bytes. This
    // one test therefore covers all the writes below.
    if (length + 2 > room || length > kMaxNameLength)
        return false;
    int at = 0;
    const char *p = name;
    while (*p) {
        const char *dot = strchr(p, '.');
        int label = dot ? (int)(dot - p) : (int)strlen(p);
        // An empty label, as in "a..b", would write a zero byte and end the name early. 63 is the
        // most a length byte can say, since its top two bits mark a pointer.
        if (label == 0 || label > 63)
            return false;
        out[at++] = (unsigned char)label;
        memcpy(out + at, p, label);
        at += label;
        p += label;
        if (*p == '.') {
            p++;
            if (!*p) /* a trailing dot closes the name */
                break;
        }
    }
    out[at++] = 0;
    written = at;
    return true;
}

// Steps over a name without decoding it or following pointers. Cursor and remaining change only on
// success, so a caller can give up with its position intact.
bool qmoDNSSkipName(const unsigned char *&cursor, int &remaining)
{
    const unsigned char *p = cursor;
    int left = remaining;
    while (left > 0) {
        int b = *p;
        if (b == 0) {
            p++;
            left--;
            cursor = p;
            remaining = left;
            return true;
        }
        // Both top bits set (192 and up) mark a compression pointer. It takes two bytes and always
        // ends the name, so the skip is complete after it.
        if (b > 191) {
            if (left < 2)
                return false;
            cursor = p + 2;
            remaining = left - 2;
            return true;
        }
        // Values 64 to 191 are neither a label length nor a pointer. The second test keeps the
        // label's length byte and text within what is left.
        if (b > 63 || b + 1 > left)
            return false;
        p += b + 1;
        left -= b + 1;
    }
    return false;
}

/* Both skips move the cursor only when every one of the count fits. */
bool qmoDNSSkipQuestionsAt(const unsigned char *&cursor, int &remaining, int count)
{
    const unsigned char *p = cursor;
    int left = remaining;
    for (int i = 0; i < count; i++) {
        // The 4 bytes after the name are the question's type and class.
        if (!qmoDNSSkipName(p, left) || left < 4)
            return false;
        p += 4;
        left -= 4;
    }
    cursor = p;
    remaining = left;
    return true;
}

bool qmoDNSSkipRecordsAt(const unsigned char *&cursor, int &remaining, int count)
{
    const unsigned char *p = cursor;
    int left = remaining;
    for (int i = 0; i < count; i++) {
        // Ten fixed bytes follow the name: type 2, class 2, time to live 4 and data length 2. The
        // length is therefore at offset 8, and the data starts at offset 10.
        if (!qmoDNSSkipName(p, left) || left < 10)
            return false;
        int length = get16(p + 8);
        if (10 + length > left)
            return false;
        p += 10 + length;
        left -= 10 + length;
    }
    cursor = p;
    remaining = left;
    return true;
}

// Decodes a possibly compressed name into dotted text; the root gives an empty string. Message
// must be the start of the header, since pointers count from there, and end the end of the
// received data. On failure name, cursor and remaining keep their values.
bool qmoDNSReadName(const unsigned char *&cursor, int &remaining, qmoString &name, const qmoDNSHeader *message,
                    const unsigned char *end)
{
    const unsigned char *start = reinterpret_cast<const unsigned char *>(message);
    const unsigned char *p = cursor;
    const unsigned char *limit = cursor + remaining;
    const unsigned char *resume = nullptr; /* where the caller's cursor ends */
    std::string text;
    int pointers = 0;
    for (;;) {
        if (p >= limit)
            return false;
        int b = *p;
        if (b == 0) {
            p++;
            break;
        }
        if (b > 191) {
            if (p + 2 > limit)
                return false;
            // The low 6 bits of the first byte and the whole second byte form a 14-bit offset:
            // 0xC0 0x0C gives 12, the first byte behind the 12-byte header.
            int offset = ((b & 0x3F) << 8) | p[1];
            const unsigned char *target = start + offset;
            /* Only backwards, inside the data: no loops, no reads outside. */
            if (target >= p || target >= end || ++pointers > kMaxPointers)
                return false;
            // Only the first pointer matters to the caller: its name ends right behind those two
            // bytes, however many further jumps the decoding makes.
            if (!resume)
                resume = p + 2;
            // The caller's range covers only its own part of the message. Text reached through a
            // pointer lies elsewhere, so from here the end of the data is the bound.
            limit = end;
            p = target;
            continue;
        }
        if (b > 63 || p + 1 + b > limit)
            return false;
        if (!text.empty())
            text += '.';
        text.append(reinterpret_cast<const char *>(p + 1), b);
        if ((int)text.size() > kMaxNameLength)
            return false;
        p += 1 + b;
    }
    if (!resume)
        resume = p;
    // Counts the bytes the name takes at the caller's position, not those read through pointers. A
    // name that is just a pointer costs 2, whatever its decoded length.
    remaining -= (int)(resume - cursor);
    cursor = resume;
    name = text.c_str();
    return true;
}

bool qmoDNSReadQuestion(const qmoDNSHeader *message, const unsigned char *end, const unsigned char *&cursor,
                        int &remaining, qmoDNSQuestion &question)
{
    if (!qmoDNSReadName(cursor, remaining, question.name, message, end) || remaining < 4)
        return false;
    // The name was read with cursor and remaining already moved on, so these offsets are relative
    // to the byte behind it.
    question.type = get16(cursor);
    question.klass = get16(cursor + 2);
    cursor += 4;
    remaining -= 4;
    return true;
}

/* ---- records ----------------------------------------------------------------------- */

bool qmoDNSRecord::Read(const qmoDNSHeader *message, const unsigned char *end, const unsigned char *&cursor,
                        int &remaining)
{
    const unsigned char *p = cursor;
    int left = remaining;
    if (!qmoDNSSkipName(p, left) || left < 10)
        return false;
    int length = get16(p + 8);
    if (10 + length > left)
        return false;
    // Set only after the whole record was found to fit. The record keeps pointers into the message
    // and copies nothing, so it is valid only until the message is destroyed or receives again.
    m_message = message;
    m_end = end;
    m_start = cursor;
    type = get16(p);
    klass = get16(p + 2);
    // The high half is widened before the shift, so a value with the top bit set does not overflow
    // a signed int.
    ttl = ((uint32_t)get16(p + 4) << 16) | get16(p + 6);
    dataLength = length;
    data = p + 10;
    // The next record starts behind the data, whatever its type, so callers can pass over types
    // they do not handle.
    cursor = p + 10 + length;
    remaining = left - 10 - length;
    return true;
}

qmoString qmoDNSRecord::GetOwnerName() const
{
    qmoString name("");
    if (!m_start)
        return name;
    const unsigned char *p = m_start;
    // The name is decoded on demand from the record's first byte. The range up to data also
    // includes the ten fixed bytes, which does no harm because the name ends itself. A name that
    // cannot be decoded comes back empty.
    int left = (int)(data - m_start);
    if (!qmoDNSReadName(p, left, name, m_message, m_end))
        name = "";
    return name;
}

bool qmoDNSRecord::GetNSName(qmoString &name) const
{
    if (!data || type != QMO_DNS_TYPE_NS)
        return false;
    // The data of an NS record is itself a name and may point back into the message, which is why
    // the record remembers the message's start and end.
    const unsigned char *p = data;
    int left = dataLength;
    return qmoDNSReadName(p, left, name, m_message, m_end);
}

bool qmoDNSRecord::GetAddress(qmoNetStorage &storage, int port) const
{
    if (!data || type != QMO_DNS_TYPE_A || dataLength != 4)
        return false;
    memset(&storage, 0, sizeof storage);
    storage.in4.sin_family = AF_INET;
    storage.in4.sin_port = htons((uint16_t)port);
    // The four bytes are already in network order and are copied as they are; only the port needs
    // converting.
    memcpy(&storage.in4.sin_addr, data, 4);
    return true;
}

/* ---- messages ---------------------------------------------------------------------- */

qmoDNSMessage *qmoDNSMessage::Create(int capacity)
{
    if (capacity < 0)
        return nullptr;
    // The body is a variable tail behind the fixed members, so the block is sized by hand: the
    // part before body, the capacity and 4 spare bytes. Allocation failure gives null instead of
    // an exception.
    void *block = ::operator new(offsetof(qmoDNSMessage, body) + capacity + 4, std::nothrow);
    if (!block)
        return nullptr;
    qmoDNSMessage *m = new (block) qmoDNSMessage;
    m->capacity = capacity;
    m->bodyLength = 0;
    // One memset clears the header, the body and the spare bytes, relying on the body following
    // the header directly. The receive functions rely on the same layout when they fill both with
    // a single read.
    memset(&m->header, 0, sizeof m->header + capacity + 4);
    return m;
}

// Null is accepted, as operator delete ignores it. The server searches count on that when one of
// their two Create calls failed.
void qmoDNSMessage::Destroy(qmoDNSMessage *message) { ::operator delete(message); }

// Rebuilds the message as a query with one question and a new id, dropping what it held. If the
// name does not fit or is malformed, it returns false with a question count and body length of 0.
bool qmoDNSMessage::SetQuestion(const char *name, int type, int klass, int opcode)
{
    memset(&header, 0, sizeof header);
    bodyLength = 0;
    header.id = randomId();
    // The opcode occupies bits 3 to 6 of the first flag byte, so opcode 2 gives 0x10. The other
    // flags stay clear, including the response bit that IsReplyTo tests.
    header.flags[0] = (uint8_t)((opcode & 0x0F) << 3);
    int written = 0;
    if (!qmoDNSEncodeName(name, body, capacity, written) || written + 4 > capacity)
        return false;
    put16(body + written, type);
    put16(body + written + 2, klass);
    header.qdcount++;
    bodyLength = written + 4;
    return true;
}

// Over a stream a message is preceded by its length in two bytes, not counting those two. The
// header is in network order only during the sending and is swapped back on failure too, so the
// query can still be compared with replies.
bool qmoDNSMessage::Send(qmoStreamSocket &socket)
{
    // Must come before the swap: GetQuestion reads the question count in host order.
    if (ShouldPrintDNSStats()) {
        std::string line =
            "qmoDNSMessage::Send sends to " + std::string(socket.GetPeerName().c_str()) + " by qmoStreamSocket ";
        qmoString name;
        int type, klass;
        if (GetQuestion(name, type, klass))
            line += "Name " + std::string(name.c_str()) + " Type " + std::to_string(type) + " Class " +
                    std::to_string(klass);
        traceLine(line);
    }
    int total = WireLength();
    unsigned char prefix[2];
    put16(prefix, total);
    qmoDNSSwapHeader(&header, true);
    bool ok = false;
    int count = 0;
    if (!socket.DoSend(prefix, 2, count, false) || count != 2) {
        socket.UpdateLastStatus();
    } else {
        /* The socket may take the bytes in pieces. */
        const unsigned char *p = Wire();
        int left = total;
        while (left > 0) {
            int n = socket.Send(p, left);
            if (n <= 0)
                break;
            p += n;
            left -= n;
        }
        ok = left == 0;
    }
    qmoDNSSwapHeader(&header, false);
    return ok;
}

bool qmoDNSMessage::Send(qmoDatagramSocket &socket, const qmoNetStorage &address)
{
    if (ShouldPrintDNSStats()) {
        qmoString host, name;
        int port = 0, type, klass;
        std::string line = "qmoDNSMessage::Send sends to ";
        if (qmoNetSockAddrToHostPort(&address.sa, host, &port) && GetQuestion(name, type, klass)) {
            line += std::string(host.c_str()) + ":" + std::to_string(port) + " by qmoDatagramSocket, Name " +
                    name.c_str() + ", Type " + std::to_string(type) + ", Class " + std::to_string(klass);
        } else {
            qmoString text("");
            qmoNetSockAddrToText(text, &address.sa);
            line += std::string(text.c_str() ? text.c_str() : "") + " by qmoDatagramSocket ";
        }
        traceLine(line);
    }
    // Swapped back right after the call, because qmoDNSFindNameServers and qmoDNSProbeServers send
    // the same message to one server after another.
    qmoDNSSwapHeader(&header, true);
    bool ok = socket.SendTo(address, Wire(), WireLength());
    qmoDNSSwapHeader(&header, false);
    return ok;
}

bool qmoDNSMessage::Receive(qmoStreamSocket &socket, int seconds, int microseconds)
{
    /* One deadline for the whole frame: a peer that announces a length and
    ** then trickles or stops cannot hold the caller past the time-out. */
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds) +
                          std::chrono::microseconds(microseconds < 0 ? 0 : microseconds);
    auto readAll = [&](unsigned char *to, int size) {
        while (size > 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            // Past the deadline the wait becomes zero rather than negative, so bytes that have
            // already arrived are still taken while a silent socket fails at once.
            if (left.count() < 0)
                left = std::chrono::microseconds(0);
            if (socket.Select((int)(left.count() / 1000000), (int)(left.count() % 1000000), QMO_SOCK_READ) != 1)
                return false;
            int count = 0;
            if (!socket.DoRecv(to, size, count, false)) {
                socket.UpdateLastStatus();
                return false;
            }
            if (count <= 0)
                return false;
            to += count;
            size -= count;
        }
        return true;
    };
    unsigned char prefix[2];
    if (!readAll(prefix, 2))
        return false;
    int length = get16(prefix);
    // An empty frame counts as received but leaves no old header or body behind. ReadFirstAnswer
    // recognises it by the body length of 0.
    if (length == 0) {
        memset(&header, 0, sizeof header);
        bodyLength = 0;
        return true;
    }
    // A frame needs at least the 12-byte header. The upper bound is the room from the header on:
    // 12 bytes, the capacity and the 4 spare bytes, hence 16 more than the capacity.
    if (length < 12 || length > capacity + 16)
        return false;
    if (!readAll(reinterpret_cast<unsigned char *>(&header), length))
        return false;
    bodyLength = length - 12;
    qmoDNSSwapHeader(&header, false);
    return true;
}

bool qmoDNSMessage::ReceiveFrom(qmoDatagramSocket &socket, qmoNetStorage &address)
{
    int count = 0;
    if (!socket.RecvFrom(address, &header, capacity + 16, count) || count < 12) {
        bodyLength = 0;
        return false;
    }
    // What follows the 12-byte header is body: a datagram of 45 bytes leaves 33. This must be set
    // before parsing, as it bounds the first reads.
    bodyLength = count - 12;
    qmoDNSSwapHeader(&header, false);
    return true;
}

// Reads the first question only. The output arguments are left alone when there is none or it
// cannot be decoded.
bool qmoDNSMessage::GetQuestion(qmoString &name, int &type, int &klass) const
{
    if (header.qdcount == 0)
        return false;
    const unsigned char *cursor = body;
    int remaining = bodyLength;
    qmoDNSQuestion q;
    if (!qmoDNSReadQuestion(&header, End(), cursor, remaining, q))
        return false;
    name = q.name;
    type = q.type;
    klass = q.klass;
    return true;
}

// The id alone is only 16 bits, so the opcode and the repeated question must match as well. The
// name is compared byte for byte, upper and lower case included. Both messages must be in host
// order.
bool qmoDNSMessage::IsReplyTo(const qmoDNSMessage &query) const
{
    if (!IsResponse() || query.IsResponse() || header.id != query.header.id || GetOpcode() != query.GetOpcode())
        return false;
    qmoString n1, n2;
    int t1, c1, t2, c2;
    if (!GetQuestion(n1, t1, c1) || !query.GetQuestion(n2, t2, c2))
        return false;
    return t1 == t2 && c1 == c2 && sameText(n1, n2.c_str());
}

// Places the cursor at the first answer and returns the number of answers the header announces. It
// returns 0 both when there are none and when the questions do not fit the body.
int qmoDNSMessage::SkipQuestions(const unsigned char *&cursor, int &remaining) const
{
    cursor = body;
    remaining = bodyLength;
    if (!qmoDNSSkipQuestionsAt(cursor, remaining, header.qdcount))
        return 0;
    return header.ancount;
}

/* ---- name servers ------------------------------------------------------------------ */

bool qmoDNSOpenUdpSocket(qmoDatagramSocket &socket)
{
    qmoNetAddr record;
    memset(&record, 0, sizeof record);
    if (qmoNetAddrInitNew(&record, 0, 0) != 0)
        return false;
    // The socket takes its family from the address it is then bound to, so the two cannot
    // disagree. The record is recycled whether or not the bind succeeds.
    bool ok = socket.CreateBroadcast(record.info.ai_family) && socket.Bind(&record);
    qmoNetAddrRecycle(&record);
    return ok;
}

bool qmoDNSConnectServer(qmoStreamSocket &socket, const qmoNetStorage &address)
{
    // 16 and 28 are the sizes of the IPv4 and IPv6 socket addresses; another family is refused
    // before anything is set up.
    int length = address.sa.sa_family == AF_INET ? 16 : address.sa.sa_family == AF_INET6 ? 28 : 0;
    if (length == 0)
        return false;
    qmoNetAddr record;
    memset(&record, 0, sizeof record);
    if (qmoNetAddrInitBySockAddr(&record, &address.sa, length) != 0)
        return false;
    bool ok = socket.Connect(&record, 10, 0);
    qmoNetAddrRecycle(&record);
    return ok;
}

// Asks all configured resolvers at once for the domain's NS records and uses the first complete
// reply that names a server. Addresses are appended to servers without clearing it. True means
// that such a reply came, even if no address could be added.
bool qmoDNSFindNameServers(const char *domain, std::vector<qmoNetStorage> &servers, int seconds, int microseconds)
{
    qmoString hostDomain;
    qmoStringArray configured;
    if (!getHostConfig(hostDomain, configured) || configured.GetSize() == 0)
        return false;
    qmoDNSMessage *query = qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY);
    qmoDNSMessage *reply = qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY);
    qmoDatagramSocket socket;
    bool found = false;
    std::vector<qmoNetStorage> asked;
    if (query && reply && query->SetQuestion(domain, QMO_DNS_TYPE_NS, QMO_DNS_CLASS_IN, QMO_DNS_OPCODE_QUERY) &&
        qmoDNSOpenUdpSocket(socket)) {
        for (uint32_t i = 0; i < configured.GetSize(); i++) {
            qmoNetStorage server;
            memset(&server, 0, sizeof server);
            // Entries that are not numeric addresses are passed over, since resolving them would
            // need a resolver in the first place.
            if (!qmoNetParseNumericAddress(&server, configured[i].c_str()))
                continue;
            qmoNetSetSockAddrPort(&server.sa, g_serverPort);
            if (query->Send(socket, server))
                asked.push_back(server);
        }
        qmoNetStorage from;
        while (!asked.empty() && receiveReply(socket, *reply, asked, from, seconds, microseconds)) {
            if (!reply->IsReplyTo(*query))
                continue;
            int rcode = reply->GetRCode();
            // Codes above 5 end the search. Codes 1, 2, 4 and 5 only rule out this resolver, and
            // the loop waits for another one's reply. Codes 0 and 3 go on to the answers, and a
            // reply without answers ends the search.
            if (rcode > 5)
                break;
            if (rcode != 0 && rcode != 3)
                continue;
            const unsigned char *cursor;
            int remaining;
            int answers = reply->SkipQuestions(cursor, remaining);
            if (answers == 0)
                break;
            qmoStringSet names;
            bool good = true;
            for (int i = 0; i < answers && good; i++) {
                qmoDNSRecord record;
                qmoString target;
                if (!record.Read(&reply->header, reply->End(), cursor, remaining))
                    good = false;
                else if (record.type == QMO_DNS_TYPE_NS && record.GetNSName(target))
                    names.Add(target);
            }
            // The authority records lie between the answers and the additional records. They must
            // be stepped over even though they are not used, or the cursor would not be at the
            // addresses.
            if (!good || names.IsEmpty() || !qmoDNSSkipRecordsAt(cursor, remaining, reply->header.nscount))
                continue;
            // The additional records often carry the servers' addresses, which saves a lookup. A
            // damaged record ends this scan only, and the addresses found so far are kept.
            for (int i = 0; i < reply->header.arcount; i++) {
                qmoDNSRecord record;
                if (!record.Read(&reply->header, reply->End(), cursor, remaining))
                    break;
                qmoString owner = record.GetOwnerName();
                qmoNetStorage address;
                if (record.type == QMO_DNS_TYPE_A && names.Contains(owner) &&
                    record.GetAddress(address, g_serverPort)) {
                    servers.push_back(address);
                    // A name with an address is done, so the loop below looks up only the names
                    // left over. It also means that a server with several A records contributes
                    // just the first.
                    names.Remove(owner);
                }
            }
            for (uint32_t i = 0; i < names.GetSize(); i++) {
                qmoNetStorage address;
                memset(&address, 0, sizeof address);
                if (qmoNetAddressFromText(&address, names[i].c_str(), g_serverPort))
                    servers.push_back(address);
            }
            found = true;
            break;
        }
    }
    qmoDNSMessage::Destroy(query);
    qmoDNSMessage::Destroy(reply);
    socket.Close();
    return found;
}

// Replaces the list with the servers that answer a query for the domain with code 0. They are
// stored in order of arrival, so the quickest comes first and qmoDNSZoneTransfer::Start tries it
// first. If any query was sent, collecting goes on until the socket has been silent for the
// time-out.
bool qmoDNSProbeServers(const char *domain, std::vector<qmoNetStorage> &servers, int seconds, int microseconds)
{
    std::vector<qmoNetStorage> candidates(servers);
    servers.clear();
    qmoDNSMessage *query = qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY);
    qmoDNSMessage *reply = qmoDNSMessage::Create(QMO_DNS_UDP_CAPACITY);
    qmoDatagramSocket socket;
    if (query && reply && query->SetQuestion(domain, QMO_DNS_TYPE_NULL, QMO_DNS_CLASS_IN, QMO_DNS_OPCODE_QUERY) &&
        qmoDNSOpenUdpSocket(socket)) {
        std::vector<qmoNetStorage> asked;
        for (const qmoNetStorage &s : candidates)
            if (query->Send(socket, s))
                asked.push_back(s);
        qmoNetStorage from;
        while (!asked.empty() && receiveReply(socket, *reply, asked, from, seconds, microseconds))
            if (reply->IsReplyTo(*query) && reply->GetRCode() == 0 && !isAmong(from, servers))
                servers.push_back(from);
    }
    qmoDNSMessage::Destroy(query);
    qmoDNSMessage::Destroy(reply);
    socket.Close();
    return !servers.empty();
}

/* ---- zone transfer ----------------------------------------------------------------- */

qmoDNSZoneTransfer::~qmoDNSZoneTransfer() { Release(); }

// Finds the domain's servers, keeps those that respond and tries each over TCP until one begins
// the transfer. It refuses to start while a transfer is held; Release makes the object usable
// again.
bool qmoDNSZoneTransfer::Start(const char *domain, int seconds, int microseconds)
{
    if (m_reply || !domain)
        return false;
    std::vector<qmoNetStorage> servers;
    if (!qmoDNSFindNameServers(domain, servers, seconds, microseconds))
        return false;
    if (!qmoDNSProbeServers(domain, servers, 1, 0))
        return false;
    // Kept because the transfer may span many messages, and each later one is received with the
    // same time-out.
    m_seconds = seconds;
    m_microseconds = microseconds;
    for (const qmoNetStorage &server : servers) {
        if (!qmoDNSConnectServer(*this, server))
            continue;
        m_domain = domain;
        m_reply = qmoDNSMessage::Create(QMO_DNS_TCP_CAPACITY);
        qmoDNSRecord first;
        // One buffer serves for the query and then for all replies. A transfer must open with the
        // SOA record of the domain. Reading it here also means that the next such record
        // NextAddress meets is the closing one.
        if (m_reply && m_reply->SetQuestion(domain, QMO_DNS_TYPE_AXFR, QMO_DNS_CLASS_IN, QMO_DNS_OPCODE_QUERY) &&
            m_reply->Send(*this) && ReadFirstAnswer(first) && first.type == QMO_DNS_TYPE_SOA &&
            sameText(first.GetOwnerName(), domain))
            return true;
        Release();
        // Release does nothing when the message could not be allocated, so the connection may
        // still be open here and must be closed before the next server is tried.
        if (IsOpen())
            Close();
    }
    return false;
}

// Receives the next message of the transfer and returns its first answer. Used for the opening
// message and, through NextRecord, whenever the current one is used up. It overwrites the buffer,
// so records read earlier become invalid.
bool qmoDNSZoneTransfer::ReadFirstAnswer(qmoDNSRecord &record)
{
    // Cleared first, so a failed receive leaves no count that would make NextRecord read on in old
    // data.
    m_answersLeft = 0;
    if (!m_reply->Receive(*this, m_seconds, m_microseconds) || m_reply->GetRCode() != 0 || m_reply->bodyLength == 0)
        return false;
    int answers = m_reply->SkipQuestions(m_cursor, m_remaining);
    if (answers < 1)
        return false;
    m_answersLeft = answers;
    return NextRecord(record);
}

/* Every answer of a message counts: servers pack many records into one. */
bool qmoDNSZoneTransfer::NextRecord(qmoDNSRecord &record)
{
    if (m_answersLeft <= 0)
        return ReadFirstAnswer(record);
    m_answersLeft--;
    return record.Read(&m_reply->header, m_reply->End(), m_cursor, m_remaining);
}

// Walks the transfer and returns its A records one by one, with port 0, passing over other types.
// False means either the closing SOA record or a failure; the two are not told apart. The owner is
// filled only if asked for.
bool qmoDNSZoneTransfer::NextAddress(qmoNetStorage &storage, qmoString *owner)
{
    if (!m_reply)
        return false;
    for (;;) {
        qmoDNSRecord record;
        if (!NextRecord(record))
            return false;
        if (record.type == QMO_DNS_TYPE_SOA && sameText(record.GetOwnerName(), m_domain.c_str()))
            return false;
        if (record.type == QMO_DNS_TYPE_A && record.GetAddress(storage, 0)) {
            if (owner)
                *owner = record.GetOwnerName();
            return true;
        }
    }
}

void qmoDNSZoneTransfer::Release()
{
    if (!m_reply)
        return;
    qmoDNSMessage::Destroy(m_reply);
    m_reply = nullptr;
    // With no answers left and no message, the object is back in the state Start requires.
    m_answersLeft = 0;
    if (IsOpen()) {
        OnClose();
        DoClose();
        m_handle = INVALID_SOCKET;
    }
}

/* ---- statistics -------------------------------------------------------------------- */

bool ShouldPrintDNSStats()
{
    // The environment is examined once per process; later changes to the variable have no effect.
    static bool decided = false;
    if (!decided) {
        decided = true;
        qmoString folder;
        if (qmoGetEnv("PRINT_DNS_STATS", folder) && folder.GetLength() > 0) {
            const char *f = folder.c_str();
            // A bare drive such as "C:" names that drive's current folder rather than a fixed one,
            // so it is not accepted.
            bool bareDrive = strlen(f) == 2 && f[1] == ':';
            qmoFSEntry dir(folder);
            if (!bareDrive && dir.IsDir()) {
                // One log per process: process 4321 writes 4321.log, so programs running side by
                // side do not share a file.
                dir.Append((std::to_string(qmoGetCurProcessID()) + ".log").c_str());
                g_statsLog = new qmoFileStream;
                if (!g_statsLog->OpenForWrite(dir.GetPath().c_str())) {
                    delete g_statsLog;
                    // Null again, so a log that cannot be opened turns the tracing off as a whole,
                    // the lines on stdout included.
                    g_statsLog = nullptr;
                }
            }
        }
    }
    return g_statsLog != nullptr;
}

// Applies to searches started afterwards. A null path returns to the system's configuration, and a
// port outside 1 to 65535 selects the standard DNS port.
void qmoDNSSetHostConfig(const char *resolverConfPath, int port)
{
    resolverConf() = resolverConfPath ? resolverConfPath : "";
    g_serverPort = port > 0 && port < 65536 ? port : QMO_DNS_PORT;
}
