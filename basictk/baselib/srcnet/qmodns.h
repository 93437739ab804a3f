/*
** A small DNS client (RFC 1035 wire format) with one job: find the IPv4
** hosts of a domain by asking the host's name servers for the domain's name
** servers (NS over UDP), probing which of those answer, and pulling the zone
** from one of them (AXFR over TCP).
**
** Everything read from the network is bounded by the bytes received: names
** are decompressed only through pointers that point backwards, labels hold
** at most 63 bytes and a name at most 255. Queries carry a random ID and
** replies count only when they come from an address the query went to.
*/
#pragma once

#include <cstdint>
#include <vector>

#include "basictk/baselib/srcnet/qmonetrecord.h"
#include "basictk/baselib/srcnet/qmosocket.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

enum {
    QMO_DNS_PORT = 53,
    QMO_DNS_TYPE_A = 1,
    QMO_DNS_TYPE_NS = 2,
    QMO_DNS_TYPE_SOA = 6,
    QMO_DNS_TYPE_NULL = 10,
    QMO_DNS_TYPE_AXFR = 252,
    QMO_DNS_CLASS_IN = 1,
    QMO_DNS_OPCODE_QUERY = 0,
    QMO_DNS_UDP_CAPACITY = 512,
    QMO_DNS_TCP_CAPACITY = 1024
};

/* The 12 header bytes. ID and counts are in host order except while a
** message is on the wire; the flags always stay in wire order. */
struct qmoDNSHeader {
    uint16_t id;
    uint8_t flags[2];
    uint16_t qdcount, ancount, nscount, arcount;
};
static_assert(sizeof(qmoDNSHeader) == 12, "the wire header");

/* Converts ID and counts between host and network order. */
VYR_EXPORT void qmoDNSSwapHeader(qmoDNSHeader *header, bool toNetwork);
/* Labels of a dotted name at out (room bytes); false when it does not fit
** or a label is empty or longer than 63 bytes. */
VYR_EXPORT bool qmoDNSEncodeName(const char *name, unsigned char *out, int room, int &written);
/* Moves past a name in wire form (labels to the zero byte, or up to a
** two-byte pointer). */
VYR_EXPORT bool qmoDNSSkipName(const unsigned char *&cursor, int &remaining);
VYR_EXPORT bool qmoDNSSkipQuestionsAt(const unsigned char *&cursor, int &remaining, int count);
VYR_EXPORT bool qmoDNSSkipRecordsAt(const unsigned char *&cursor, int &remaining, int count);
/* Reads a possibly compressed name; message is the header of the message
** (offsets count from it) and end the end of its received bytes. */
VYR_EXPORT bool qmoDNSReadName(const unsigned char *&cursor, int &remaining, qmoString &name,
                               const qmoDNSHeader *message, const unsigned char *end);

struct VYR_EXPORT qmoDNSQuestion {
    qmoString name;
    int type = 0;
    int klass = 0;
};

VYR_EXPORT bool qmoDNSReadQuestion(const qmoDNSHeader *message, const unsigned char *end, const unsigned char *&cursor,
                                   int &remaining, qmoDNSQuestion &question);

/* One resource record read at a cursor of a message. */
class VYR_EXPORT qmoDNSRecord {
public:
    /* Skips the owner name, reads type, class, TTL and data length and moves
    ** the cursor past the data; false when any part is missing. */
    bool Read(const qmoDNSHeader *message, const unsigned char *end, const unsigned char *&cursor, int &remaining);
    qmoString GetOwnerName() const;
    /* The target of an NS record. */
    bool GetNSName(qmoString &name) const;
    /* An A record's address as an IPv4 socket address with the port. */
    bool GetAddress(qmoNetStorage &storage, int port) const;

    int type = 0, klass = 0;
    uint32_t ttl = 0;
    int dataLength = 0;
    const unsigned char *data = nullptr;

private:
    const qmoDNSHeader *m_message = nullptr;
    const unsigned char *m_end = nullptr;
    const unsigned char *m_start = nullptr;
};

/* A message: capacity, body length, then header and body back to back so
** they travel as one run of 12 + body length bytes. */
class VYR_EXPORT qmoDNSMessage {
public:
    static qmoDNSMessage *Create(int capacity);
    static void Destroy(qmoDNSMessage *message);

    /* Replaces the message by a query with a fresh random ID. */
    bool SetQuestion(const char *name, int type, int klass, int opcode);
    bool Send(qmoStreamSocket &socket);
    bool Send(qmoDatagramSocket &socket, const qmoNetStorage &address);
    /* One length-prefixed frame, within the time-out. */
    bool Receive(qmoStreamSocket &socket, int seconds, int microseconds);
    bool ReceiveFrom(qmoDatagramSocket &socket, qmoNetStorage &address);
    bool GetQuestion(qmoString &name, int &type, int &klass) const;
    bool IsReplyTo(const qmoDNSMessage &query) const;
    /* The answer count, with the cursor and remaining bytes after the
    ** questions; 0 when a question does not fit. */
    int SkipQuestions(const unsigned char *&cursor, int &remaining) const;

    int GetRCode() const { return header.flags[1] & 0x0F; }
    int GetOpcode() const { return (header.flags[0] >> 3) & 0x0F; }
    bool IsResponse() const { return (header.flags[0] & 0x80) != 0; }
    const unsigned char *Body() const { return body; }
    const unsigned char *End() const { return body + bodyLength; }
    /* Header and body as they go out (ID and counts in host order). */
    const unsigned char *Wire() const { return reinterpret_cast<const unsigned char *>(&header); }
    int WireLength() const { return 12 + bodyLength; }

    int32_t capacity;
    int32_t bodyLength;
    qmoDNSHeader header;
    /* capacity + 4 bytes, allocated with the record: the block's real extent,
    ** so bounds checks see every byte of the body. */
    unsigned char body[];

private:
    qmoDNSMessage() = default;
};

/* One UDP socket bound to the wildcard address of the resolver's family. */
VYR_EXPORT bool qmoDNSOpenUdpSocket(qmoDatagramSocket &socket);
/* IPv4 and IPv6 addresses only; 10 seconds to connect. */
VYR_EXPORT bool qmoDNSConnectServer(qmoStreamSocket &socket, const qmoNetStorage &address);
VYR_EXPORT bool qmoDNSFindNameServers(const char *domain, std::vector<qmoNetStorage> &servers, int seconds,
                                      int microseconds);
/* Keeps in servers those that answer a query for the domain. */
VYR_EXPORT bool qmoDNSProbeServers(const char *domain, std::vector<qmoNetStorage> &servers, int seconds,
                                   int microseconds);

/* A zone transfer over one TCP connection. */
class VYR_EXPORT qmoDNSZoneTransfer : public qmoStreamSocket {
public:
    qmoDNSZoneTransfer() = default;
    ~qmoDNSZoneTransfer() override;

    bool Start(const char *domain, int seconds, int microseconds);
    /* The next A record's address (IPv4, port 0) and, when asked, its
    ** owner; false at the closing SOA record or on failure. */
    bool NextAddress(qmoNetStorage &storage, qmoString *owner);
    void Release();
    bool IsRunning() const { return m_reply != nullptr; }

private:
    bool ReadFirstAnswer(qmoDNSRecord &record);
    bool NextRecord(qmoDNSRecord &record);

    qmoString m_domain;
    qmoDNSMessage *m_reply = nullptr;
    const unsigned char *m_cursor = nullptr;
    int m_remaining = 0;
    int m_answersLeft = 0;
    int m_seconds = 0;
    int m_microseconds = 0;
};

/* Whether sends are traced (PRINT_DNS_STATS names an existing folder that
** takes the log); decided once per process. */
VYR_EXPORT bool ShouldPrintDNSStats();

/* Where the host's DNS configuration is read and which port name servers
** listen on; tests point both at a server of their own. A null path keeps
** the system's. */
VYR_EXPORT void qmoDNSSetHostConfig(const char *resolverConfPath, int port);
