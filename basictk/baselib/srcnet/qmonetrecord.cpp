/*
** Address records and the resolver conversions. See qmonetrecord.h.
*/
#include "basictk/baselib/srcnet/qmonetrecord.h"

#include <arpa/inet.h>

#include <cstring>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

// The self-pointer is the mark of an initialised record. A bytewise copy at another place still
// points at the old storage and so does not count as initialised.
bool isInitialised(const qmoNetAddr *r) { return r->info.ai_addr == &r->storage.sa; }

// Old contents are overwritten unread, so raw memory will do. A record that owns a canonical name
// must go through qmoNetAddrRecycle first, or the pointer to that block is lost.
void clearRecord(qmoNetAddr *r)
{
    memset(r, 0, sizeof *r);
    r->info.ai_addr = &r->storage.sa;
}

/* The port as the resolver's service text; false above 65535. */
bool portText(unsigned port, char (&text)[6])
{
    if (port > 65535)
        return false;
    // Six characters hold the longest accepted port, "65535", and its terminator.
    qmo_snprintf(text, sizeof text, "%d", (int)port);
    return true;
}

/* Family, protocol and socket address of a resolver entry; false when the
** address would not fit the storage. */
bool takeEntry(qmoNetAddr *r, const struct addrinfo *e)
{
    // The size test guards the copy below, since the resolver may return address families larger
    // than the 28 bytes of storage.
    if (!e->ai_addr || e->ai_addrlen > sizeof r->storage)
        return false;
    // Only values are taken over. The entry's ai_next and ai_addr are left out because they point
    // into a list that is freed soon after; ai_addr keeps pointing at the record's own storage.
    r->info.ai_family = e->ai_family;
    r->info.ai_protocol = e->ai_protocol;
    r->info.ai_addrlen = e->ai_addrlen;
    memcpy(&r->storage, e->ai_addr, e->ai_addrlen);
    return true;
}

// Expects a cleared record, as the remaining bytes are not written. The address comes in host
// order, the way INADDR_LOOPBACK is defined, and is swapped here.
void setIPv4(qmoNetAddr *r, uint32_t hostOrderAddress, unsigned port)
{
    r->info.ai_family = AF_INET;
    r->info.ai_addrlen = sizeof(struct sockaddr_in);
    r->storage.in4.sin_family = AF_INET;
    r->storage.in4.sin_port = htons((uint16_t)port);
    r->storage.in4.sin_addr.s_addr = htonl(hostOrderAddress);
}

// Unlike the IPv4 address, an in6_addr is already in network order and is copied as it is; only
// the port is swapped.
void setIPv6(qmoNetAddr *r, const struct in6_addr &address, unsigned port)
{
    r->info.ai_family = AF_INET6;
    r->info.ai_addrlen = sizeof(struct sockaddr_in6);
    r->storage.in6.sin6_family = AF_INET6;
    r->storage.in6.sin6_port = htons((uint16_t)port);
    r->storage.in6.sin6_addr = address;
}

/* Whether this host can make IPv6 sockets; asked once per process. */
bool hostHasIPv6()
{
    // The initialiser runs on the first call, even when several threads arrive together, and its
    // answer stays for the life of the process.
    static const bool has = [] {
        SOCKET s = qmo_socket(AF_INET6, SOCK_DGRAM, 0);
        if (s == INVALID_SOCKET)
            return false;
        qmo_closesocket(s);
        return true;
    }();
    return has;
}

/* The first or the picked entry of a resolution into the record. */
int resolveInto(qmoNetAddr *r, const char *host, const char *service, const struct addrinfo &hints, bool pick,
                bool canonical)
{
    struct addrinfo *list = nullptr;
    // A successful call that yields no entry counts as a failure too, so the code below can rely
    // on a first entry.
    if (qmo_getaddrinfo(host, service, &hints, &list) != 0 || !list) {
        if (list)
            qmo_freeaddrinfo(list);
        return E_ERROR;
    }
    // The name lives in the resolver's list, so it is copied, terminator included, before the list
    // is freed. It comes from qmoStrAlloc because qmoNetAddrRecycle releases it with qmoStrFree.
    if (canonical && list->ai_canonname) {
        size_t n = strlen(list->ai_canonname) + 1;
        r->info.ai_canonname = static_cast<char *>(qmoStrAlloc(n));
        if (!r->info.ai_canonname) {
            qmo_freeaddrinfo(list);
            return E_NO_MEMORY;
        }
        memcpy(r->info.ai_canonname, list->ai_canonname, n);
    }
    // The address must be copied out before the list is freed on the next line.
    bool ok = takeEntry(r, pick ? qmoNetPickAddrInfo(list) : list);
    qmo_freeaddrinfo(list);
    // The name may already be in the record here. It is released before clearRecord wipes the
    // pointer, which leaves an initialised but empty record.
    if (!ok) {
        qmoStrFree(r->info.ai_canonname);
        clearRecord(r);
        return E_ERROR;
    }
    return E_OK;
}

/* A host name (canonical name kept, entry picked) or a numeric address
** (first entry) resolved for a stream socket into the record. */
int initResolved(qmoNetAddr *r, int family, const char *host, unsigned port, int flags, bool byName)
{
    char service[6];
    // Arguments are checked before the record is cleared, so E_INVALID_ARG leaves it untouched,
    // whereas a failed resolution leaves it cleared.
    if (!r || !host || !portText(port, service))
        return E_INVALID_ARG;
    clearRecord(r);
    struct addrinfo hints = {};
    // The service is always digits from portText, so the flag spares a service name lookup. The
    // stream socket type below keeps the resolver from listing an address once for each socket
    // type.
    hints.ai_flags = flags | AI_NUMERICSERV;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    return resolveInto(r, host, service, hints, byName, byName);
}

/* A resolver copy's socket address into a storage. */
bool copyResolved(qmoNetStorage *storage, const char *text, const struct addrinfo *hints)
{
    if (!storage || !text)
        return false;
    struct addrinfo *copy = nullptr;
    if (qmoNetGetAddrInfo(text, nullptr, hints, &copy) != 0)
        return false;
    // The storage is written only once the address is known to fit, so a failure leaves the
    // caller's old value. Clearing matters for IPv4, which fills just 16 of the 28 bytes.
    bool ok = copy->ai_addr && copy->ai_addrlen <= sizeof *storage;
    if (ok) {
        memset(storage, 0, sizeof *storage);
        memcpy(storage, copy->ai_addr, copy->ai_addrlen);
    }
    qmoNetFreeAddrInfo(copy);
    return ok;
}

} // namespace

int qmoNetAddrInit(qmoNetAddr *record, int family, const char *host, unsigned port)
try {
    if (!host)
        return qmoNetAddrInitNew(record, family, port);
    if (!*host)
        return qmoNetAddrInitLoopback(record, family, port);
    return qmoNetAddrInitByName(record, family, host, port);
}
QMO_C_CATCH(qmoStatusConv)

int qmoNetAddrInitByName(qmoNetAddr *record, int family, const char *host, unsigned port)
try {
    return initResolved(record, family, host, port, AI_CANONNAME, true);
}
QMO_C_CATCH(qmoStatusConv)

int qmoNetAddrInitByAddress(qmoNetAddr *record, int family, const char *address, unsigned port)
try {
    // With AI_NUMERICHOST the resolver does no name lookup, so a host name given here ends in
    // E_ERROR.
    return initResolved(record, family, address, port, AI_NUMERICHOST, false);
}
QMO_C_CATCH(qmoStatusConv)

int qmoNetAddrInitLoopback(qmoNetAddr *record, int family, unsigned port)
try {
    char service[6];
    // The text is needed only for the resolver branch at the end, but the call also checks the
    // port range for the other branches.
    if (!record || !portText(port, service))
        return E_INVALID_ARG;
    clearRecord(record);
    if (family == AF_INET) {
        setIPv4(record, INADDR_LOOPBACK, port);
    } else if (family == AF_INET6) {
        setIPv6(record, in6addr_loopback, port);
    } else if (family == 0) {
        // The order decides: an IPv6-only host cannot use a mapped IPv4 address and gets ::1, a
        // host with IPv6 sockets gets the mapped form, and the rest fall back to plain IPv4.
        if (qmoNetHostIsIPv6Only()) {
            setIPv6(record, in6addr_loopback, port);
        } else if (hostHasIPv6()) {
            struct in6_addr mapped = {};
            // Ten zero bytes, then ff ff, then 127 0 0 1 make ::ffff:127.0.0.1.
            mapped.s6_addr[10] = mapped.s6_addr[11] = 0xff;
            mapped.s6_addr[12] = 127;
            mapped.s6_addr[15] = 1;
            setIPv6(record, mapped, port);
        } else {
            setIPv4(record, INADDR_LOOPBACK, port);
        }
    } else {
        // For other families the resolver chooses: a null host without AI_PASSIVE asks it for the
        // loopback address.
        struct addrinfo hints = {};
        hints.ai_flags = AI_NUMERICSERV;
        hints.ai_family = family;
        return resolveInto(record, nullptr, service, hints, false, false);
    }
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

int qmoNetAddrInitNew(qmoNetAddr *record, int family, unsigned port)
try {
    char service[6];
    if (!record || !portText(port, service))
        return E_INVALID_ARG;
    clearRecord(record);
    if (family == 0) {
        struct addrinfo hints = {};
        // With a null host, AI_PASSIVE asks for the address to bind a listener to instead of the
        // loopback address.
        hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
        hints.ai_socktype = SOCK_STREAM;
        return resolveInto(record, nullptr, service, hints, true, false);
    }
    // The wildcard address is all zero bytes in both families, which clearRecord has already
    // provided; family, length and port are all that is left to set.
    record->info.ai_family = family;
    record->storage.sa.sa_family = (sa_family_t)family;
    if (family == AF_INET)
        record->info.ai_addrlen = sizeof(struct sockaddr_in);
    else if (family == AF_INET6)
        record->info.ai_addrlen = sizeof(struct sockaddr_in6);
    // The port was just cleared, so the previous port returned is 0, which doubles as the success
    // code. For another family it is -1.
    return qmoNetAddrSetPort(record, port);
}
QMO_C_CATCH(qmoStatusConv)

int qmoNetAddrInitBySockAddr(qmoNetAddr *record, const struct sockaddr *address, int length)
try {
    if (!record || !address || length <= 0 || length > (int)sizeof record->storage)
        return E_INVALID_ARG;
    clearRecord(record);
    memcpy(&record->storage, address, (size_t)length);
    record->info.ai_family = address->sa_family;
    record->info.ai_addrlen = (socklen_t)length;
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

void qmoNetAddrRecycle(qmoNetAddr *record)
try {
    // The mark is checked before ai_canonname is used, so a stray pointer in an uninitialised
    // record is not freed. Clearing the pointer makes a second call harmless.
    if (record && isInitialised(record) && record->info.ai_canonname) {
        qmoStrFree(record->info.ai_canonname);
        record->info.ai_canonname = nullptr;
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

int qmoNetAddrCopy(qmoNetAddr *destination, const qmoNetAddr *source)
try {
    // Only the destination must be initialised: its ai_addr is not set here and its old name is
    // about to be released. The source may keep its address elsewhere.
    if (!destination || !source || !isInitialised(destination))
        return E_INVALID_ARG;
    qmoNetAddrRecycle(destination);
    socklen_t length = source->info.ai_addrlen;
    if (length > sizeof destination->storage)
        length = sizeof destination->storage;
    const void *from = source->info.ai_addr ? (const void *)source->info.ai_addr : (const void *)&source->storage;
    destination->info.ai_family = source->info.ai_family;
    destination->info.ai_socktype = source->info.ai_socktype;
    destination->info.ai_protocol = source->info.ai_protocol;
    destination->info.ai_addrlen = length;
    // Source and destination may be the same record, so the ranges can overlap. Its address
    // survives such a call, but its canonical name has been released above.
    memmove(&destination->storage, from, length);
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

int qmoNetAddrPort(const qmoNetAddr *record)
try {
    if (!record)
        return -1;
    if (record->info.ai_family == AF_INET)
        return ntohs(record->storage.in4.sin_port);
    if (record->info.ai_family == AF_INET6)
        return ntohs(record->storage.in6.sin6_port);
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoNetAddrSetPort(qmoNetAddr *record, unsigned port)
try {
    // Reading the old port is also the check: it gives -1 for null and for families whose port
    // position is unknown.
    int previous = qmoNetAddrPort(record);
    if (previous < 0 || port > 65535)
        return -1;
    /* sin_port and sin6_port lie at the same place. */
    record->storage.in4.sin_port = htons((uint16_t)port);
    return previous;
}
QMO_C_CATCH(qmoCrtConv)

int qmoNetAddrParseAddress(qmoNetAddr *, const char *)
try {
    return E_NOT_IMPLEMENTED;
}
QMO_C_CATCH(qmoStatusConv)

int qmoNetAddrFormat(const qmoNetAddr *, char *, int)
try {
    return E_NOT_IMPLEMENTED;
}
QMO_C_CATCH(qmoStatusConv)

int qmoNetAddrQueryInfo(const qmoNetAddr *, int, void *, int)
try {
    return E_NOT_IMPLEMENTED;
}
QMO_C_CATCH(qmoStatusConv)

int qmoNetAddrSetServicePort(qmoNetAddr *, const char *)
try {
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoNetAddrCompare(const qmoNetAddr *, const qmoNetAddr *)
try {
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoNetAddrFoldAndCompare(const qmoNetAddr *, const qmoNetAddr *)
try {
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoNetAddrIsLoopback(const qmoNetAddr *)
try {
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoNetAddrIsLocal(const qmoNetAddr *)
try {
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

void qmoNetAddrFreeInfo(qmoNetAddr *)
try {
}
QMO_C_CATCH_VOID(qmoNullConv)

/* ---- resolver conversions ---- */

bool qmoNetParseNumericAddress(qmoNetStorage *storage, const char *text)
{
    struct addrinfo hints = {};
    hints.ai_flags = AI_NUMERICHOST;
    return copyResolved(storage, text, &hints);
}

bool qmoNetResolveName(qmoNetStorage *storage, const char *text) { return copyResolved(storage, text, nullptr); }

bool qmoNetAddressFromText(qmoNetStorage *storage, const char *text, int port)
{
    // A dotted quad is parsed as a number and costs no name lookup.
    bool ok = qmoNetIsDottedQuad(text) ? qmoNetParseNumericAddress(storage, text) : qmoNetResolveName(storage, text);
    // The port comes last because a successful conversion rewrites the whole storage.
    if (ok)
        qmoNetSetSockAddrPort(&storage->sa, port);
    return ok;
}

bool qmoNetParseNumericAddressPort(qmoNetStorage *storage, const char *text, int port)
{
    if (!qmoNetParseNumericAddress(storage, text))
        return false;
    qmoNetSetSockAddrPort(&storage->sa, port);
    return true;
}

bool qmoNetParseDnsServerAddress(qmoNetStorage *storage, const char *text)
{
    return qmoNetParseNumericAddressPort(storage, text, 53);
}

// There is no check here: the address must be non-null and of the IPv4 or IPv6 family.
void qmoNetSetSockAddrPort(struct sockaddr *address, int port)
{
    /* sin_port and sin6_port lie at the same place. */
    reinterpret_cast<struct sockaddr_in *>(address)->sin_port = htons((uint16_t)port);
}

bool qmoNetSockAddrToHostPort(const struct sockaddr *address, qmoString &host, int *port)
{
    if (!address || !port)
        return false;
    int length;
    if (address->sa_family == AF_INET)
        length = sizeof(struct sockaddr_in);
    else if (address->sa_family == AF_INET6 || address->sa_family == 0)
        length = sizeof(struct sockaddr_in6);
    else
        return false;
    char name[1025];
    // Without flags the resolver looks for a host name and falls back to the numeric text when it
    // finds none. The outputs are written only after success.
    if (qmo_getnameinfo(address, length, name, sizeof name, nullptr, 0, 0) != 0)
        return false;
    host = name;
    *port = ntohs(reinterpret_cast<const struct sockaddr_in *>(address)->sin_port);
    return true;
}

int qmoNetResolveToBytes(const char *host, unsigned char *bytes)
{
    if (!bytes)
        return 0;
    memset(bytes, 0, 32);
    qmoNetStorage s;
    if (!qmoNetResolveName(&s, host))
        return 0;
    if (s.sa.sa_family == AF_INET) {
        memcpy(bytes, &s.in4.sin_addr, 4);
        return 4;
    }
    if (s.sa.sa_family == AF_INET6) {
        memcpy(bytes, &s.in6.sin6_addr, 16);
        return 16;
    }
    return 0;
}

bool qmoNetAddressFromQuad(qmoNetStorage *storage, int a, int b, int c, int d)
{
    char text[64];
    // Four ints of up to 11 characters, three dots and the terminator need 48 bytes at most. Range
    // checking is left to the parser, which refuses 1.2.3.256.
    qmo_snprintf(text, sizeof text, "%d.%d.%d.%d", a, b, c, d);
    return qmoNetParseNumericAddress(storage, text);
}

bool qmoNetSockAddrToQuad(const struct sockaddr *address, int *a, int *b, int *c, int *d)
{
    qmoString text;
    qmoNetSockAddrToText(text, address);
    return qmoNetParseDottedQuad(text.c_str(), a, b, c, d) != 0;
}

bool qmoNetSameAddress(const qmoNetStorage *a, const qmoNetStorage *b)
{
    if (!a || !b || a->sa.sa_family != b->sa.sa_family)
        return false;
    if (a->sa.sa_family == AF_INET)
        return memcmp(&a->in4.sin_addr, &b->in4.sin_addr, 4) == 0;
    if (a->sa.sa_family == AF_INET6)
        return memcmp(&a->in6.sin6_addr, &b->in6.sin6_addr, 16) == 0;
    return false;
}
