/*
** The resolver helpers. See qmonetaddr.h.
*/
#include "basictk/baselib/baselibsrc/qmonetaddr.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

/* 0 not looked up, 1 no IPv4 address, 2 IPv4 present. Concurrent first
** callers compute the same value. */
int ipv4Cache = 0;

// Any family other than AF_INET is measured as an IPv6 address. The address must not be null.
socklen_t sockAddrLength(const struct sockaddr *address)
{
    return address->sa_family == AF_INET ? (socklen_t)sizeof(sockaddr_in) : (socklen_t)sizeof(sockaddr_in6);
}

} // namespace

// Looks up the machine's own host name and searches its addresses for an IPv4 one. The answer is
// kept for the life of the process; a failed lookup counts as no IPv4 address and is kept as well.
int qmoNetHostIsIPv6Only(void)
try {
    int cached = __atomic_load_n(&ipv4Cache, __ATOMIC_RELAXED);
    if (cached == 0) {
        char name[1025] = "";
        cached = 1;
        struct addrinfo *list = nullptr;
        // One byte less than the buffer is offered, so the last zero remains even if a long name
        // is cut without a terminator.
        if (qmo_gethostname(name, sizeof name - 1) == 0 && qmo_getaddrinfo(name, nullptr, nullptr, &list) == 0) {
            for (struct addrinfo *e = list; e; e = e->ai_next)
                if (e->ai_family == AF_INET) {
                    cached = 2;
                    break;
                }
        }
        if (list)
            qmo_freeaddrinfo(list);
        // Relaxed order is enough, as the number stands alone and publishes no other data.
        __atomic_store_n(&ipv4Cache, cached, __ATOMIC_RELAXED);
    }
    return cached == 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

struct addrinfo *qmoNetPickAddrInfo(struct addrinfo *list)
try {
    // The result points into the caller's list and must not outlive it. On a host without IPv4 the
    // first entry is taken unchanged.
    if (!list || qmoNetHostIsIPv6Only())
        return list;
    for (struct addrinfo *e = list; e; e = e->ai_next)
        if (e->ai_family == AF_INET)
            return e;
    return list;
}
QMO_C_CATCH(qmoCrtConv)

void qmoNetFreeAddrInfo(struct addrinfo *copy)
try {
    if (!copy)
        return;
    // Only for the single-entry copies made by qmoNetGetAddrInfo: ai_next is not followed, and a
    // resolver's own list must go to qmo_freeaddrinfo.
    qmoFree(copy->ai_addr);
    qmoFree(copy->ai_canonname);
    qmoFree(copy);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int qmoNetGetNameInfo(const struct sockaddr *address, char *host, DWORD hostSize, char *service, DWORD serviceSize,
                      int flags)
try {
    if (!address)
        return EAI_FAIL;
    return qmo_getnameinfo(address, (int)sockAddrLength(address), host, hostSize, service, serviceSize, flags);
}
QMO_C_CATCH(qmoCrtConv)

int qmoNetGetAddrInfo(const char *host, const char *service, const struct addrinfo *hints, struct addrinfo **result)
try {
    if (!result)
        return EAI_FAIL;
    *result = nullptr;
    struct addrinfo *list = nullptr;
    int rc = qmo_getaddrinfo(host, service, hints, &list);
    if (rc != 0)
        return rc;
    if (!list)
        return EAI_NONAME;
    /* A host name is at most 1024 characters; a longer one is cut there. */
    char canon[1025] = "";
    // The resolver puts the canonical name on the first entry, which may not be the one picked, so
    // it is saved beforehand. strncpy adds no terminator when it fills its count, hence the
    // explicit zero.
    if (list->ai_canonname) {
        strncpy(canon, list->ai_canonname, sizeof canon - 1);
        canon[sizeof canon - 1] = '\0';
    }
    struct addrinfo *picked = qmoNetPickAddrInfo(list);
    auto *copy = static_cast<struct addrinfo *>(qmoAlloc(sizeof(struct addrinfo)));
    if (copy) {
        *copy = *picked;
        // The structure copy brought over pointers into the resolver's list. They are cleared at
        // once, so that the clean-up after a failed allocation cannot free memory of that list.
        copy->ai_next = nullptr;
        copy->ai_canonname = nullptr;
        copy->ai_addr = nullptr;
        bool ok = true;
        if (picked->ai_addr && picked->ai_addrlen > 0) {
            copy->ai_addr = static_cast<struct sockaddr *>(qmoAlloc(picked->ai_addrlen));
            if (copy->ai_addr)
                memcpy(copy->ai_addr, picked->ai_addr, picked->ai_addrlen);
            else
                ok = false;
        }
        if (ok && canon[0]) {
            size_t n = strlen(canon) + 1;
            copy->ai_canonname = static_cast<char *>(qmoAlloc(n));
            if (copy->ai_canonname)
                memcpy(copy->ai_canonname, canon, n);
            else
                ok = false;
        }
        if (!ok) {
            qmoNetFreeAddrInfo(copy);
            copy = nullptr;
        }
    }
    // The list can go only now, because picked points into it.
    qmo_freeaddrinfo(list);
    if (!copy)
        return EAI_MEMORY;
    *result = copy;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmoNetParseDottedQuad(const char *text, int *a, int *b, int *c, int *d)
try {
    if (!text || !a || !b || !c || !d)
        return 0;
    int v[4];
    char extra;
    if (qmo_sscanf(text, "%i.%i.%i.%i%c", &v[0], &v[1], &v[2], &v[3], &extra) != 4)
        return 0;
    // All four numbers are checked before any output is written, so a refused text leaves the
    // outputs untouched.
    for (int x : v)
        if (x < 0 || x > 255)
            return 0;
    *a = v[0];
    *b = v[1];
    *c = v[2];
    *d = v[3];
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoNetIsDottedQuad(const char *text)
try {
    int a, b, c, d;
    return qmoNetParseDottedQuad(text, &a, &b, &c, &d);
}
QMO_C_CATCH(qmoCrtZeroConv)

void qmoNetSockAddrToText(qmoString &out, const struct sockaddr *address)
{
    char host[1025];
    // NI_NUMERICHOST asks for the address in digits rather than a host name. A null address or a
    // failure gives an empty string, which qmoNetHostToAddressText takes as failure.
    if (address && qmoNetGetNameInfo(address, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
        out = host;
    else
        out = "";
}

bool qmoNetHostToAddressText(const char *host, qmoString &out)
{
    if (!host)
        return false;
    // A dotted quad is copied as written, without asking the resolver.
    if (qmoNetIsDottedQuad(host)) {
        out = host;
        return true;
    }
    struct addrinfo *copy = nullptr;
    if (qmoNetGetAddrInfo(host, nullptr, nullptr, &copy) != 0)
        return false;
    // The text is built in a local string, so out changes only on success.
    qmoString text;
    qmoNetSockAddrToText(text, copy->ai_addr);
    qmoNetFreeAddrInfo(copy);
    if (text.GetLength() == 0)
        return false;
    out = text;
    return true;
}
