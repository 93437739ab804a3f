// The name server of the DNS fuzz targets: one UDP and one TCP socket on
// the same loopback port, named by a resolver configuration of its own, and
// a resolver that answers numeric names only, so no lookup leaves the
// process for the host's name servers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "basictk/baselib/srcnet/qmodns.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "fuzz/fuzz_loopback.h"
#include "fuzz/fuzz_scratch.h"

// DNS messages made from the fields the bytes give: names of labels and
// pointers, records of the kinds the client looks at, lengths and counts
// computed and now and then put off by a little, so the fuzzer reaches the
// records behind them.
class FuzzDnsBuilder {
public:
    explicit FuzzDnsBuilder(const std::string &bytes) : m_in(bytes) {}
    bool More() const { return m_at < m_in.size(); }

    // A reply to the question (wire bytes from its name on): header with
    // the given ID, the question, answers, authority and additional records.
    std::string Message(uint16_t id, const std::string &question)
    {
        std::string m;
        put16(m, id);
        m += (char)(0x80 | (U8() & 0x7F));
        m += (char)(U8() % 8 == 0 ? U8() : 0);
        unsigned counts[4] = {1, U8() % 6, U8() % 3, U8() % 6};
        for (unsigned &c : counts)
            put16(m, (unsigned)((int)c + OffBy()));
        m += question;
        for (int part = 1; part < 4; part++)
            for (unsigned i = 0; i < counts[part]; i++)
                Record(m);
        return m;
    }

    // Length-prefixed messages, as on a TCP stream.
    std::string Stream(const std::string &question)
    {
        std::string out;
        for (int i = 0; i < 8 && More(); i++) {
            std::string m = Message((uint16_t)i, question);
            put16(out, (unsigned)((int)m.size() + OffBy()));
            out += m;
        }
        return out;
    }

private:
    static void put16(std::string &s, unsigned v)
    {
        s += (char)(v >> 8);
        s += (char)v;
    }
    unsigned U8() { return m_at < m_in.size() ? (unsigned char)m_in[m_at++] : 0; }
    // A small delta for one length in sixteen, else 0.
    int OffBy()
    {
        unsigned c = U8();
        return c % 16 == 0 ? (int)(c >> 4) - 8 : 0;
    }
    // Labels, ending with a zero byte or a pointer (most to the question).
    void Name(std::string &m)
    {
        unsigned k = U8();
        for (unsigned labels = k % 4; labels > 0; labels--) {
            unsigned n = U8() % 64;
            m += (char)n;
            for (unsigned i = 0; i < n; i++)
                m += (char)('a' + U8() % 26);
        }
        if (k & 4) {
            unsigned offset = k & 8 ? U8() | (U8() & 0x3F) << 8 : 12;
            m += (char)(0xC0 | offset >> 8);
            m += (char)offset;
        } else {
            m += '\0';
        }
    }
    void Record(std::string &m)
    {
        static const unsigned types[] = {QMO_DNS_TYPE_A, QMO_DNS_TYPE_NS, QMO_DNS_TYPE_SOA, 16};
        Name(m);
        unsigned type = types[U8() % 4];
        put16(m, type);
        put16(m, QMO_DNS_CLASS_IN);
        put16(m, 0);
        put16(m, 300);
        std::string data;
        if (type == QMO_DNS_TYPE_A) {
            for (int i = 0; i < 4; i++)
                data += (char)U8();
        } else if (type == QMO_DNS_TYPE_NS) {
            size_t at = m.size() + 2; /* where the data starts */
            std::string whole = m + "..";
            Name(whole);
            data = whole.substr(at);
        } else {
            for (unsigned n = U8() % 24; n > 0; n--)
                data += (char)U8();
        }
        put16(m, (unsigned)((int)data.size() + OffBy()));
        m += data;
    }

    const std::string &m_in;
    size_t m_at = 0;
};

struct FuzzDnsPeer {
    int udp = -1, tcp = -1, port = 0;

    // Both sockets and the configuration; false when they cannot be had.
    bool Open(const char *target)
    {
        for (int tries = 0; tries < 16 && tcp < 0; tries++) {
            port = 0;
            udp = fuzz_bind_loopback(SOCK_DGRAM, &port);
            if (udp < 0)
                return false;
            tcp = fuzz_bind_loopback(SOCK_STREAM, &port);
            if (tcp < 0) {
                close(udp);
                udp = -1;
            }
        }
        if (tcp < 0)
            return false;
        std::string conf = fuzz_scratch_path(target, ".resolv.conf");
        FILE *f = fopen(conf.c_str(), "w");
        if (!f)
            return false;
        fputs("search zone.test\nnameserver 127.0.0.1\n", f);
        fclose(f);
        qmoDNSSetHostConfig(conf.c_str(), port);
        qmoDispatchOps ops;
        ops.qmo_getaddrinfo = NumericOnly;
        qmoDispatchInstallInterceptors(&ops);
        qmoNetStorage probe;
        return !qmoNetAddressFromText(&probe, "localhost", 1); /* names are no longer looked up */
    }

    // The next query within ms and where it came from; empty on time-out.
    std::string Receive(sockaddr_in &from, int ms)
    {
        if (!fuzz_wait_fd(udp, POLLIN, ms))
            return std::string();
        char buf[2048];
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(udp, buf, sizeof buf, 0, (sockaddr *)&from, &len);
        return n > 0 ? std::string(buf, (size_t)n) : std::string();
    }

    void Send(const std::string &datagram, const sockaddr_in &to)
    {
        sendto(udp, datagram.data(), datagram.size(), MSG_NOSIGNAL, (const sockaddr *)&to, sizeof to);
    }

    // A reply to the query: its ID and question, the response bit, rcode and
    // the counts and sections given.
    static std::string Reply(const std::string &query, int rcode, int answers = 0, int additional = 0,
                             const std::string &sections = std::string())
    {
        if (query.size() < 12)
            return std::string();
        std::string r = query.substr(0, 12);
        r[2] = (char)0x80;
        r[3] = (char)rcode;
        r[4] = 0;
        r[5] = 1;
        r[6] = (char)(answers >> 8);
        r[7] = (char)answers;
        r[8] = r[9] = 0;
        r[10] = (char)(additional >> 8);
        r[11] = (char)additional;
        return r + query.substr(12) + sections;
    }

    // The question's type: the two bytes after the name.
    static int QueryType(const std::string &query)
    {
        size_t at = 12;
        while (at < query.size() && query[at] != 0)
            at += 1 + (unsigned char)query[at];
        return at + 2 < query.size() ? (unsigned char)query[at + 1] << 8 | (unsigned char)query[at + 2] : -1;
    }

private:
    static int NumericOnly(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result)
    {
        struct addrinfo numeric = {};
        if (hints)
            numeric = *hints;
        numeric.ai_flags |= AI_NUMERICHOST;
        return qmo_getaddrinfo_nsb(node, service, &numeric, result);
    }
};
