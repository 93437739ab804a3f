/*
** Address records, the resolver conversions and host-and-port values:
** the initialisers' roads and codes, dotted quads against glibc's sscanf,
** the family-0 loopback meeting an IPv4 "localhost" client on real
** sockets, and the picking of IPv4 entries through a stub resolver in the
** resolver slot (in child processes: the host's IPv4 answer is cached once
** per process).
*/
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/srcnet/qmonetaddress.h"
#include "basictk/baselib/srcnet/qmonetrecord.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/support/vyrtestchild.h"

namespace {

std::string textOf(const struct sockaddr *a)
{
    // Large enough for either family's text; "?" remains for a family that is neither IPv4 nor
    // IPv6.
    char buf[INET6_ADDRSTRLEN] = "?";
    if (a->sa_family == AF_INET)
        inet_ntop(AF_INET, &((const sockaddr_in *)a)->sin_addr, buf, sizeof buf);
    else if (a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &((const sockaddr_in6 *)a)->sin6_addr, buf, sizeof buf);
    return buf;
}

std::string textOf(const qmoNetAddr &r) { return textOf(&r.storage.sa); }

bool ipv6Sockets()
{
    // Creating a datagram socket sends nothing; it just shows whether the system supports the
    // family.
    int s = socket(AF_INET6, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    close(s);
    return true;
}

} // namespace

TEST(NetAddr, InitRoadsAndLoopbackBytes)
{
    qmoNetAddr r;
    /* Null host: the wildcard; IPv4 preferred wherever the host has it. */
    ASSERT_EQ(qmoNetAddrInit(&r, AF_INET, nullptr, 80), E_OK);
    EXPECT_EQ(textOf(r), "0.0.0.0");
    EXPECT_EQ(qmoNetAddrPort(&r), 80);
    // ai_addr points into the record itself, so a plain struct assignment would leave the copy
    // pointing at the source's storage.
    EXPECT_EQ(r.info.ai_addr, &r.storage.sa);
    EXPECT_EQ(r.info.ai_next, nullptr);

    // An empty host differs from a null one: it selects the loopback address, without a lookup
    // name to keep.
    ASSERT_EQ(qmoNetAddrInit(&r, AF_INET, "", 81), E_OK);
    EXPECT_EQ(r.info.ai_family, AF_INET);
    // 16 is the size of sockaddr_in; the IPv6 results further down have 28, the size of
    // sockaddr_in6. These lengths go straight to bind and connect.
    EXPECT_EQ(r.info.ai_addrlen, 16u);
    const unsigned char loop4[4] = {127, 0, 0, 1};
    EXPECT_EQ(memcmp(&r.storage.in4.sin_addr, loop4, 4), 0);
    EXPECT_EQ(r.info.ai_canonname, nullptr);

    ASSERT_EQ(qmoNetAddrInitLoopback(&r, AF_INET6, 82), E_OK);
    EXPECT_EQ(r.info.ai_addrlen, 28u);
    EXPECT_EQ(textOf(r), "::1");
    EXPECT_EQ(qmoNetAddrPort(&r), 82);

    /* By name: the canonical name comes with it, owned by the record. */
    ASSERT_EQ(qmoNetAddrInit(&r, AF_INET, "localhost", 83), E_OK);
    EXPECT_EQ(textOf(r), "127.0.0.1");
    ASSERT_NE(r.info.ai_canonname, nullptr);
    EXPECT_STREQ(r.info.ai_canonname, "localhost");
    // Recycling resets the name pointer to null, which is what lets the second call below be
    // harmless.
    qmoNetAddrRecycle(&r);
    EXPECT_EQ(r.info.ai_canonname, nullptr);
    qmoNetAddrRecycle(&r);
    // The .invalid domain is reserved and does not resolve, so this is a failed lookup, E_ERROR,
    // as opposed to the argument errors that follow.
    EXPECT_EQ(qmoNetAddrInitByName(&r, 0, "no-such-host.invalid", 1), E_ERROR);
    EXPECT_EQ(qmoNetAddrInitByName(&r, 0, nullptr, 1), E_INVALID_ARG);
    EXPECT_EQ(qmoNetAddrInitByName(nullptr, 0, "localhost", 1), E_INVALID_ARG);

    ASSERT_EQ(qmoNetAddrInitByAddress(&r, 0, "192.0.2.7", 8), E_OK);
    EXPECT_EQ(textOf(r), "192.0.2.7");
    ASSERT_EQ(qmoNetAddrInitByAddress(&r, AF_INET6, "fe80::2", 9), E_OK);
    EXPECT_EQ(textOf(r), "fe80::2");
    EXPECT_EQ(qmoNetAddrInitByAddress(&r, 0, "localhost", 8), E_ERROR); /* numeric only */

    ASSERT_EQ(qmoNetAddrInitNew(&r, AF_INET6, 90), E_OK);
    EXPECT_EQ(textOf(r), "::");
    EXPECT_EQ(r.info.ai_addrlen, 28u);
    EXPECT_EQ(qmoNetAddrPort(&r), 90);
    // An unsupported family is reported in two ways: -1 from this initialiser and E_ERROR from the
    // loopback one. Callers should compare with E_OK.
    EXPECT_EQ(qmoNetAddrInitNew(&r, AF_UNIX, 90), -1);
    EXPECT_EQ(qmoNetAddrInitLoopback(&r, AF_UNIX, 90), E_ERROR);
}

TEST(NetAddr, PortsAndCodes)
{
    qmoNetAddr r;
    struct {
        unsigned port;
        int code;
    } rows[] = {{0, E_OK}, {65535, E_OK}, {65536, E_INVALID_ARG}, {0xFFFFFFFFu, E_INVALID_ARG}};
    // The range check holds on each road, whichever way the host is given: 65535 is the largest
    // port taken, 65536 would wrap to 0 in 16 bits, and 0xFFFFFFFF is what -1 becomes as unsigned.
    for (auto &row : rows) {
        EXPECT_EQ(qmoNetAddrInit(&r, AF_INET, nullptr, row.port), row.code) << row.port;
        EXPECT_EQ(qmoNetAddrInit(&r, AF_INET, "", row.port), row.code) << row.port;
        EXPECT_EQ(qmoNetAddrInit(&r, AF_INET, "localhost", row.port), row.code) << row.port;
        // The lookup of "localhost" may have left a canonical name in the record; it is released
        // before the next initialiser overwrites the fields.
        qmoNetAddrRecycle(&r);
        EXPECT_EQ(qmoNetAddrInitByAddress(&r, AF_INET, "10.0.0.1", row.port), row.code) << row.port;
        if (row.code == E_OK) {
            EXPECT_EQ(qmoNetAddrPort(&r), (int)row.port);
        }
    }
    ASSERT_EQ(qmoNetAddrInitLoopback(&r, AF_INET, 1000), E_OK);
    // Setting returns the previous port, 1000 here. A refused value returns -1 and leaves the
    // stored port at 2000.
    EXPECT_EQ(qmoNetAddrSetPort(&r, 2000), 1000);
    EXPECT_EQ(qmoNetAddrSetPort(&r, 65536), -1);
    EXPECT_EQ(qmoNetAddrPort(&r), 2000);
    EXPECT_EQ(ntohs(r.storage.in4.sin_port), 2000); /* network order inside */

    qmoNetAddr cleared;
    memset(&cleared, 0, sizeof cleared);
    // A zeroed record has family 0, so there is no port field to pick; both port calls answer -1.
    EXPECT_EQ(qmoNetAddrPort(&cleared), -1);
    EXPECT_EQ(qmoNetAddrSetPort(&cleared, 1), -1);
    EXPECT_EQ(qmoNetAddrPort(nullptr), -1);
    EXPECT_EQ(qmoNetAddrInit(nullptr, AF_INET, "", 1), E_INVALID_ARG);

    /* The entry points without an implementation. */
    EXPECT_EQ(qmoNetAddrParseAddress(&r, "x"), E_NOT_IMPLEMENTED);
    EXPECT_EQ(qmoNetAddrFormat(&r, nullptr, 0), E_NOT_IMPLEMENTED);
    EXPECT_EQ(qmoNetAddrQueryInfo(&r, 0, nullptr, 0), E_NOT_IMPLEMENTED);
    EXPECT_EQ(qmoNetAddrSetServicePort(&r, "http"), -1);
    // The result is -1 even for a record compared with itself, so it says nothing about order or
    // equality.
    EXPECT_EQ(qmoNetAddrCompare(&r, &r), -1);
    EXPECT_EQ(qmoNetAddrFoldAndCompare(&r, &r), -1);
    EXPECT_EQ(qmoNetAddrIsLoopback(&r), -1);
    EXPECT_EQ(qmoNetAddrIsLocal(&r), -1);
    qmoNetAddrFreeInfo(&r);
}

TEST(NetAddr, CopyAndSockAddr)
{
    qmoNetAddr source, dest;
    ASSERT_EQ(qmoNetAddrInitByName(&source, AF_INET, "localhost", 7), E_OK);
    // A zeroed destination is refused: the copy expects a record that an initialiser has already
    // filled.
    memset(&dest, 0, sizeof dest);
    EXPECT_EQ(qmoNetAddrCopy(&dest, &source), E_INVALID_ARG); /* never initialised */
    EXPECT_EQ(qmoNetAddrCopy(nullptr, &source), E_INVALID_ARG);
    ASSERT_EQ(qmoNetAddrInitByName(&dest, 0, "localhost", 8), E_OK);
    ASSERT_NE(dest.info.ai_canonname, nullptr);
    // Set to a value that the destination does not have, so that finding it there afterwards
    // proves the field was copied.
    source.info.ai_socktype = SOCK_DGRAM;
    EXPECT_EQ(qmoNetAddrCopy(&dest, &source), E_OK);
    // The destination's old name is gone and the source's is not carried over. The source still
    // owns its own name and is recycled separately.
    EXPECT_EQ(dest.info.ai_canonname, nullptr);
    EXPECT_EQ(dest.info.ai_family, AF_INET);
    EXPECT_EQ(dest.info.ai_socktype, SOCK_DGRAM);
    EXPECT_EQ(dest.info.ai_addrlen, 16u);
    EXPECT_EQ(textOf(dest), "127.0.0.1");
    EXPECT_EQ(qmoNetAddrPort(&dest), 7);
    qmoNetAddrRecycle(&source);

    sockaddr_in6 six = {};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(443);
    inet_pton(AF_INET6, "2001:db8::5", &six.sin6_addr);
    qmoNetAddr r;
    // 29 is one byte more than sockaddr_in6 and 0 is no address at all; both are refused before
    // the exact size, 28, is accepted.
    EXPECT_EQ(qmoNetAddrInitBySockAddr(&r, (sockaddr *)&six, 29), E_INVALID_ARG);
    EXPECT_EQ(qmoNetAddrInitBySockAddr(&r, (sockaddr *)&six, 0), E_INVALID_ARG);
    EXPECT_EQ(qmoNetAddrInitBySockAddr(&r, nullptr, 28), E_INVALID_ARG);
    ASSERT_EQ(qmoNetAddrInitBySockAddr(&r, (sockaddr *)&six, 28), E_OK);
    EXPECT_EQ(r.info.ai_family, AF_INET6);
    EXPECT_EQ(r.info.ai_protocol, 0);
    EXPECT_EQ(textOf(r), "2001:db8::5");
    EXPECT_EQ(qmoNetAddrPort(&r), 443);
}

TEST(NetAddr, FamilyZeroLoopbackMeetsAnIPv4LocalhostClient)
{
    qmoNetAddr server;
    // Port 0 lets the kernel choose a free port at bind, which getsockname reports below.
    ASSERT_EQ(qmoNetAddrInit(&server, 0, "", 0), E_OK);
    if (!ipv6Sockets()) {
        EXPECT_EQ(textOf(server), "127.0.0.1");
        EXPECT_EQ(server.info.ai_addrlen, 16u);
    } else if (!qmoNetHostIsIPv6Only()) {
        EXPECT_EQ(textOf(server), "::ffff:127.0.0.1");
        EXPECT_EQ(server.info.ai_addrlen, 28u);
    } else {
        EXPECT_EQ(textOf(server), "::1");
    }
    int listener = socket(server.info.ai_family, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(bind(listener, server.info.ai_addr, server.info.ai_addrlen), 0) << strerror(errno);
    // No accept is needed: the kernel completes the handshake for a connection waiting in the
    // backlog, so the connect below succeeds in the same thread.
    ASSERT_EQ(listen(listener, 1), 0);
    qmoNetStorage bound;
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(listener, &bound.sa, &length), 0);

    qmoNetAddr client;
    // sin_port and sin6_port lie at the same offset, so reading through in4 gives the port for
    // either family.
    ASSERT_EQ(qmoNetAddrInit(&client, 0, "localhost", ntohs(bound.in4.sin_port)), E_OK);
    int s = socket(client.info.ai_family, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(connect(s, client.info.ai_addr, client.info.ai_addrlen), 0) << strerror(errno) << " " << textOf(client);
    qmoNetAddrRecycle(&client);
    close(s);
    close(listener);
}

TEST(NetResolve, DottedQuadsAgainstGlibcSscanf)
{
    const char *texts[] = {"10.0.0.1",   "10.0.0.256", "10.0.0",          "10.0.0.1x", "-1.0.0.0",
                           "0x0A.0.0.1", "012.0.0.1",  "255.255.255.255", "1.2.3.4 ",  " 1.2.3.4",
                           "08.0.0.1",   "",           "a.b.c.d"};
    for (const char *t : texts) {
        int v[4] = {-1, -1, -1, -1};
        char extra;
        bool reference = sscanf(t, "%i.%i.%i.%i%c", &v[0], &v[1], &v[2], &v[3], &extra) == 4;
        for (int x : v)
            reference = reference && x >= 0 && x <= 255;
        int a, b, c, d;
        EXPECT_EQ(qmoNetParseDottedQuad(t, &a, &b, &c, &d) != 0, reference) << t;
        EXPECT_EQ(qmoNetIsDottedQuad(t) != 0, reference) << t;
        // The four outputs have no defined value after a rejected text, so they are compared just
        // for accepted ones.
        if (reference) {
            EXPECT_TRUE(a == v[0] && b == v[1] && c == v[2] && d == v[3]) << t;
        }
    }
    // Fixed answers beside the computed reference, so an error in the reference cannot hide one in
    // the parser.
    EXPECT_TRUE(qmoNetIsDottedQuad("0x0A.0.0.1"));
    EXPECT_FALSE(qmoNetIsDottedQuad("10.0.0.256"));
}

TEST(NetResolve, Conversions)
{
    qmoNetStorage s;
    ASSERT_TRUE(qmoNetParseNumericAddressPort(&s, "192.0.2.1", 99));
    EXPECT_EQ(textOf(&s.sa), "192.0.2.1");
    EXPECT_EQ(ntohs(s.in4.sin_port), 99);
    // No port is passed; the DNS server form fills in 53 itself.
    ASSERT_TRUE(qmoNetParseDnsServerAddress(&s, "2001:db8::53"));
    EXPECT_EQ(s.sa.sa_family, AF_INET6);
    EXPECT_EQ(ntohs(s.in6.sin6_port), 53);
    EXPECT_FALSE(qmoNetParseNumericAddress(&s, "localhost"));
    // Text addresses take the same number forms as the dotted quad parser, so 0x7f is 127; text
    // that is no address goes to a name lookup.
    ASSERT_TRUE(qmoNetAddressFromText(&s, "0x7f.0.0.1", 5));
    EXPECT_EQ(textOf(&s.sa), "127.0.0.1");
    ASSERT_TRUE(qmoNetAddressFromText(&s, "localhost", 6));
    EXPECT_EQ(ntohs(s.in4.sin_port), 6);
    EXPECT_FALSE(qmoNetAddressFromText(&s, "no-such-host.invalid", 6));

    ASSERT_TRUE(qmoNetAddressFromQuad(&s, 10, 1, 2, 3));
    int a, b, c, d;
    ASSERT_TRUE(qmoNetSockAddrToQuad(&s.sa, &a, &b, &c, &d));
    EXPECT_TRUE(a == 10 && b == 1 && c == 2 && d == 3);
    EXPECT_FALSE(qmoNetAddressFromQuad(&s, 10, 1, 2, 300));

    unsigned char bytes[32];
    // The result is the number of address bytes, 4 or 16, and 0 on failure. The buffer was not
    // initialised, so the zero in bytes[4] comes from the call.
    EXPECT_EQ(qmoNetResolveToBytes("127.0.0.1", bytes), 4);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(qmoNetResolveToBytes("::1", bytes), 16);
    EXPECT_EQ(bytes[15], 1);
    // A failed lookup must wipe the filler from the whole array. The call clears 32 bytes, more
    // than the longest address, so a caller has to provide that much room.
    memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(qmoNetResolveToBytes("no-such-host.invalid", bytes), 0);
    for (unsigned char x : bytes)
        EXPECT_EQ(x, 0);

    ASSERT_TRUE(qmoNetParseNumericAddressPort(&s, "127.0.0.1", 80));
    qmoString host;
    int port = 0;
    ASSERT_TRUE(qmoNetSockAddrToHostPort(&s.sa, host, &port));
    EXPECT_EQ(port, 80);
    EXPECT_NE(str(host), "");
    s.sa.sa_family = AF_UNIX;
    EXPECT_FALSE(qmoNetSockAddrToHostPort(&s.sa, host, &port));
}

TEST(NetResolve, SameAddressComparesByFamily)
{
    qmoNetStorage v4a, v4b, mapped, v6a, v6b;
    ASSERT_TRUE(qmoNetParseNumericAddressPort(&v4a, "127.0.0.1", 1));
    ASSERT_TRUE(qmoNetParseNumericAddressPort(&v4b, "127.0.0.1", 2));
    memset(v4b.in4.sin_zero, 0x5A, sizeof v4b.in4.sin_zero); /* bytes beyond the address do not count */
    // Together with sin_zero this covers the rest of a 28-byte IPv6 address behind the 16 bytes of
    // an IPv4 one. The ports, 1 and 2, differ too and do not count either.
    memset(v4b.bytes + 16, 0xA5, 12);
    ASSERT_TRUE(qmoNetParseNumericAddress(&mapped, "::ffff:127.0.0.1"));
    ASSERT_TRUE(qmoNetParseNumericAddress(&v6a, "2001:db8::1"));
    ASSERT_TRUE(qmoNetParseNumericAddress(&v6b, "2001:db8::1"));
    EXPECT_TRUE(qmoNetSameAddress(&v4a, &v4b));
    // Both denote the same machine, but the families differ and no mapping is undone, in either
    // argument order.
    EXPECT_FALSE(qmoNetSameAddress(&v4a, &mapped));
    EXPECT_FALSE(qmoNetSameAddress(&mapped, &v4a));
    EXPECT_TRUE(qmoNetSameAddress(&v6a, &v6b));
    EXPECT_FALSE(qmoNetSameAddress(&v6a, &mapped));
    ASSERT_TRUE(qmoNetParseNumericAddress(&v4b, "127.0.0.2"));
    EXPECT_FALSE(qmoNetSameAddress(&v4a, &v4b));
}

TEST(NetAddress, TextForms)
{
    // Text forms and what they parse to. "a:b:9" splits at the last colon, while "fe80::1" stays
    // whole as a host. "srv:" keeps its colon, and "srv:x" drops the part after it and leaves port
    // 0.
    struct Row {
        const char *text;
        int port;
        const char *host; /* null: not set, GetHost gives the local host */
    } rows[] = {{"srv:8080", 8080, "srv"}, {"srv", 0, "srv"},   {":8080", 8080, nullptr}, {"fe80::1", 0, "fe80::1"},
                {"srv:", 0, "srv:"},       {"a:b:9", 9, "a:b"}, {"srv:x", 0, "srv"},      {nullptr, 0, nullptr}};
    qmoString local;
    // The expected host for rows with a null host, taken from the system because it differs by
    // machine.
    ASSERT_TRUE(qmoGetCurHostName(local));
    for (const Row &r : rows) {
        qmoNetAddress a(r.text);
        EXPECT_EQ(a.GetPort(), r.port) << (r.text ? r.text : "null");
        EXPECT_EQ(str(a.GetHost()), r.host ? r.host : str(local)) << (r.text ? r.text : "null");
    }
    qmoNetAddress byParts(21, "h");
    EXPECT_EQ(str(byParts.GetHost()), "h");
    qmoNetAddress noHost(22, nullptr);
    EXPECT_EQ(str(noHost.GetHost()), str(local));
    qmoNetAddress copy(byParts);
    EXPECT_EQ(copy.GetPort(), 21);
    EXPECT_EQ(str(copy.GetHost()), "h");
    qmoNetAddress def;
    EXPECT_EQ(def.GetPort(), 0);
}

/* ---- picking through a stub resolver, one process per case ---- */

namespace {

// info has to stay the first member: stubFreeAddrInfo casts an addrinfo pointer back to the whole
// entry, which works only while both have the same address.
struct StubEntry {
    addrinfo info;
    qmoNetStorage storage;
};

// Read on each lookup of "stubhost", but the host's IPv4 answer is cached after the first query,
// so a change after that has no effect on it.
bool stubIPv6Only = false;

// The nodes that stubList made and that are not freed yet. Membership tells stubFreeAddrInfo
// whether a list is its own or the system's.
std::set<addrinfo *> &stubEntries()
{
    static std::set<addrinfo *> entries;
    return entries;
}

addrinfo *stubList(const char *const *addresses, const char *canonical)
{
    // tail points at the link to fill next, first head and then the last node's ai_next, so nodes
    // are appended in order without a special case for the first.
    addrinfo *head = nullptr, **tail = &head;
    for (; *addresses; addresses++) {
        // The parentheses zero the entry, which provides the null ai_next that ends the list, the
        // null name and port 0.
        auto *e = new StubEntry();
        if (inet_pton(AF_INET, *addresses, &e->storage.in4.sin_addr) == 1)
            e->storage.sa.sa_family = AF_INET;
        else if (inet_pton(AF_INET6, *addresses, &e->storage.in6.sin6_addr) == 1)
            e->storage.sa.sa_family = AF_INET6;
        else
            abort();
        stubEntries().insert(&e->info);
        e->info.ai_family = e->storage.sa.sa_family;
        e->info.ai_socktype = SOCK_STREAM;
        e->info.ai_protocol = IPPROTO_TCP;
        e->info.ai_addrlen = e->storage.sa.sa_family == AF_INET ? 16 : 28;
        e->info.ai_addr = &e->storage.sa;
        // head is still null for the first address, since the node is linked below, so the name
        // goes to the first entry alone, as getaddrinfo does it.
        if (canonical && !head)
            e->info.ai_canonname = strdup(canonical);
        *tail = &e->info;
        tail = &e->info.ai_next;
    }
    return head;
}

int stubGetHostName(char *name, int length)
{
    snprintf(name, (size_t)length, "stubhost");
    return 0;
}

int stubGetAddrInfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    // IPv6 stands first in the mixed lists, so taking the first entry and picking an IPv4 one give
    // different results that the tests can tell apart.
    static const char *const ipv6Host[] = {"2001:db8::10", nullptr};
    static const char *const dualHost[] = {"2001:db8::10", "10.9.9.9", nullptr};
    static const char *const dual[] = {"2001:db8::1", "192.0.2.1", "192.0.2.2", nullptr};
    if (node && strcmp(node, "stubhost") == 0) {
        *result = stubList(stubIPv6Only ? ipv6Host : dualHost, nullptr);
        return 0;
    }
    if (node && strcmp(node, "dual") == 0) {
        *result = stubList(dual, "dual.example");
        // The service is read as a number, so "80" puts port 80 in all three entries; a null
        // service leaves them at port 0.
        if (service)
            for (addrinfo *e = *result; e; e = e->ai_next)
                qmoNetSetSockAddrPort(e->ai_addr, atoi(service));
        return 0;
    }
    // Other names go to the _nsb entry, which installStub does not replace; calling the replaced
    // one would lead back into this function.
    return qmoDispatch.qmo_getaddrinfo_nsb(node, service, hints, result);
}

void stubFreeAddrInfo(addrinfo *list)
{
    // Stub nodes come from new and system lists from the resolver, so each must go back to its own
    // release function.
    if (!stubEntries().count(list)) {
        qmoDispatch.qmo_freeaddrinfo_nsb(list);
        return;
    }
    while (list) {
        addrinfo *next = list->ai_next;
        free(list->ai_canonname);
        // Unregistered before deletion; otherwise a later system list at the same address would be
        // taken for a stub entry.
        stubEntries().erase(list);
        delete reinterpret_cast<StubEntry *>(list);
        list = next;
    }
}

/* False (the case is skipped) outside the driver's child process. */
bool installStub(bool ipv6Only)
{
    if (!getenv("VYR_NET_PICK_CHILD"))
        return false;
    // Set before the interceptors go in, so that the first lookup, whose answer is cached, already
    // sees the right kind of host.
    stubIPv6Only = ipv6Only;
    qmoDispatchOps ops;
    ops.qmo_gethostname = stubGetHostName;
    ops.qmo_getaddrinfo = stubGetAddrInfo;
    ops.qmo_freeaddrinfo = stubFreeAddrInfo;
    qmoDispatchInstallInterceptors(&ops);
    return true;
}

} // namespace

TEST(NetPickChild, IPv4PreferredWithCanonicalNameOfTheFirst)
{
    if (!installStub(false))
        GTEST_SKIP() << "runs in a process started by NetPick";
    EXPECT_FALSE(qmoNetHostIsIPv6Only());
    qmoNetAddr r;
    ASSERT_EQ(qmoNetAddrInitByName(&r, 0, "dual", 80), E_OK);
    EXPECT_EQ(textOf(r), "192.0.2.1");
    EXPECT_EQ(r.info.ai_protocol, IPPROTO_TCP);
    // The stub's entries say SOCK_STREAM, yet the record holds 0, while the protocol is taken over
    // from the entry.
    EXPECT_EQ(r.info.ai_socktype, 0);
    ASSERT_NE(r.info.ai_canonname, nullptr);
    // The name sits on the IPv6 entry that was passed over, so it has to be carried across to the
    // picked one.
    EXPECT_STREQ(r.info.ai_canonname, "dual.example");
    qmoNetAddrRecycle(&r);
    addrinfo *copy = nullptr;
    // The list call applies the same preference. Its result is released with qmoNetFreeAddrInfo,
    // its counterpart, and not with the record functions.
    ASSERT_EQ(qmoNetGetAddrInfo("dual", nullptr, nullptr, &copy), 0);
    EXPECT_EQ(textOf(copy->ai_addr), "192.0.2.1");
    EXPECT_STREQ(copy->ai_canonname, "dual.example");
    qmoNetFreeAddrInfo(copy);
    /* By address takes the first entry, unpicked. */
    ASSERT_EQ(qmoNetAddrInit(&r, 0, "", 5), E_OK);
    EXPECT_NE(textOf(r), "::1");
    qmoDispatchRemoveInterceptors();
}

TEST(NetPickChild, IPv6OnlyHostTakesTheFirstEntry)
{
    if (!installStub(true))
        GTEST_SKIP() << "runs in a process started by NetPick";
    // "stubhost" now resolves to 2001:db8::10 alone. Without IPv4 on the host no entry is
    // preferred, so the same "dual" list yields its first address.
    EXPECT_TRUE(qmoNetHostIsIPv6Only());
    qmoNetAddr r;
    ASSERT_EQ(qmoNetAddrInitByName(&r, 0, "dual", 80), E_OK);
    EXPECT_EQ(textOf(r), "2001:db8::1");
    EXPECT_EQ(qmoNetAddrPort(&r), 80);
    qmoNetAddrRecycle(&r);
    ASSERT_EQ(qmoNetAddrInit(&r, 0, "", 5), E_OK);
    EXPECT_EQ(textOf(r), "::1"); /* the loopback of a host without IPv4 */
    qmoDispatchRemoveInterceptors();
}

// The two cases need opposite cached answers, so they cannot share a process. Run directly,
// without the variable, they skip themselves, and this test is what makes them count.
TEST(NetPick, StubResolverInChildren) { testExpectChildrenPass("NetPickChild", "VYR_NET_PICK_CHILD=1"); }
