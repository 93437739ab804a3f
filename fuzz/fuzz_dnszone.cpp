// A whole zone transfer against a name server of ours on loopback: the
// search and the probe get well-formed replies naming our server, and the
// transfer's TCP connection gets the bytes as its stream. Every address the
// transfer gives is IPv4 with an owner name of at most 255 bytes. The probe
// waits a second for late answers, so each input takes that long.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "basictk/baselib/srcnet/qmodns.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "fuzz/fuzz_dnspeer.h"

namespace {

FuzzDnsPeer s_peer;

/* The NS query's answer: the zone's own name (a pointer to the question)
** as its name server, with its address 127.0.0.1. */
std::string nsReply(const std::string &query)
{
    const std::string ns("\xc0\x0c\0\2\0\1\0\0\1\0\0\2\xc0\x0c", 14);
    const std::string a("\xc0\x0c\0\1\0\1\0\0\1\0\0\4\x7f\0\0\1", 16);
    return FuzzDnsPeer::Reply(query, 0, 1, 1, ns + a);
}

/* Answers the search and the probe over UDP, then serves one TCP
** connection with the bytes. */
void serve(const std::string &bytes)
{
    for (int i = 0; i < 2; i++) {
        sockaddr_in from{};
        std::string query = s_peer.Receive(from, 3000);
        if (query.empty())
            return;
        int type = FuzzDnsPeer::QueryType(query);
        s_peer.Send(type == QMO_DNS_TYPE_NS ? nsReply(query) : FuzzDnsPeer::Reply(query, 0), from);
    }
    int fd = fuzz_accept(s_peer.tcp, 3000);
    if (fd < 0)
        return;
    std::string prefix = fuzz_read_until_quiet(fd, 2000, 2);
    if (prefix.size() == 2)
        fuzz_read_until_quiet(fd, 2000, (unsigned char)prefix[0] << 8 | (unsigned char)prefix[1]);
    fuzz_send_all(fd, bytes.data(), bytes.size());
    shutdown(fd, SHUT_WR);
    fuzz_read_until_quiet(fd, 2000);
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmoRunLoadSequence();
    if (!s_peer.Open("fuzz_dnszone"))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    /* Bit 0 of the first byte: the stream is made from fields; bit 1: a
    ** message with the opening SOA comes first, so the transfer starts and
    ** the rest is read by NextAddress. */
    const std::string question("\4zone\4test\0\0\xfc\0\1", 15);
    std::string bytes((const char *)data, size);
    if (size > 0 && (data[0] & 1))
        bytes = FuzzDnsBuilder(bytes.substr(1)).Stream(question);
    if (size > 0 && (data[0] & 2)) {
        std::string soa("\xc0\x0c\0\6\0\1\0\0\1\0\0\x18\xc0\x0c\xc0\x0c", 16);
        for (int i = 0; i < 5; i++)
            soa += std::string("\0\0\0\1", 4);
        std::string first = std::string("\0\0\x80\0\0\1\0\1\0\0\0\0", 12) + question + soa;
        bytes = std::string(1, (char)(first.size() >> 8)) + (char)first.size() + first + bytes;
    }
    std::thread server([&] { serve(bytes); });
    {
        qmoDNSZoneTransfer transfer;
        if (transfer.Start("zone.test", 2, 0)) {
            qmoNetStorage s;
            qmoString owner;
            for (int i = 0; i < 100000 && transfer.NextAddress(s, &owner); i++)
                if (s.sa.sa_family != AF_INET || !owner.c_str() || strlen(owner.c_str()) > 255)
                    abort();
        }
        transfer.Release();
    }
    server.join();
    return 0;
}
