/*
** The address record (qmoNetAddr) and the resolver conversions the sockets
** and the name-server client use.
**
** A record is the platform's addrinfo entry followed by room for one socket
** address, so it can be handed to code that expects an addrinfo. It counts
** as initialised exactly when ai_addr points at its own storage; every
** initialiser clears it first. Only qmoNetAddrInitByName sets a canonical
** name (a qmoStrAlloc block the record owns, released by qmoNetAddrRecycle).
** Ports are taken and returned in host order and kept in network order.
**
** Storages of socket addresses are 28 bytes (an IPv6 address is the
** largest); lengths in use are 16 for IPv4 and 28 for IPv6.
*/
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <stddef.h>
#include <sys/socket.h>

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

/* Room for one socket address of either family. */
typedef union qmoNetStorage {
    struct sockaddr sa;
    struct sockaddr_in in4;
    struct sockaddr_in6 in6;
    unsigned char bytes[28];
} qmoNetStorage;

typedef struct qmoNetAddr {
    struct addrinfo info;
    qmoNetStorage storage;
} qmoNetAddr;

static_assert(sizeof(qmoNetStorage) == 28, "one IPv6 socket address");
static_assert(offsetof(qmoNetAddr, info) == 0 && offsetof(qmoNetAddr, storage) == sizeof(struct addrinfo),
              "a record passes as an addrinfo entry");
static_assert(offsetof(struct addrinfo, ai_addr) < offsetof(struct addrinfo, ai_canonname),
              "the platform's addrinfo field order");

VYR_BEGIN_C

/* Host null: qmoNetAddrInitNew; host "": qmoNetAddrInitLoopback; otherwise
** qmoNetAddrInitByName. Codes as those functions give them. */
VYR_EXPORT int qmoNetAddrInit(qmoNetAddr *record, int family, const char *host, unsigned port);
/* 0; E_INVALID_ARG for a null record or host or a port above 65535;
** E_ERROR when the name does not resolve; E_NO_MEMORY. */
VYR_EXPORT int qmoNetAddrInitByName(qmoNetAddr *record, int family, const char *host, unsigned port);
/* A numeric address text; 0, E_INVALID_ARG, E_ERROR. */
VYR_EXPORT int qmoNetAddrInitByAddress(qmoNetAddr *record, int family, const char *address, unsigned port);
/* AF_INET 127.0.0.1, AF_INET6 ::1. Family 0 (an empty host to the sockets)
** gives 127.0.0.1 mapped into IPv6, so a dual-stack listener and a client
** of the IPv4 "localhost" meet; plain 127.0.0.1 where IPv6 is absent, ::1
** on a host without IPv4. 0, E_INVALID_ARG, E_ERROR. */
VYR_EXPORT int qmoNetAddrInitLoopback(qmoNetAddr *record, int family, unsigned port);
/* The wildcard address; family 0 asks the resolver for a passive address.
** 0, E_INVALID_ARG, E_ERROR, or -1 for a family other than AF_INET and
** AF_INET6. */
VYR_EXPORT int qmoNetAddrInitNew(qmoNetAddr *record, int family, unsigned port);
/* Copies length bytes (1 .. 28) of a socket address; 0 or E_INVALID_ARG. */
VYR_EXPORT int qmoNetAddrInitBySockAddr(qmoNetAddr *record, const struct sockaddr *address, int length);
/* Releases the canonical name of an initialised record. */
VYR_EXPORT void qmoNetAddrRecycle(qmoNetAddr *record);
/* Copies all but the canonical name into an initialised record (whose own
** name is released); 0 or E_INVALID_ARG. */
VYR_EXPORT int qmoNetAddrCopy(qmoNetAddr *destination, const qmoNetAddr *source);
/* The port in host order, -1 for null or a family without ports. */
VYR_EXPORT int qmoNetAddrPort(const qmoNetAddr *record);
/* The previous port; -1 for null, a port above 65535 or another family. */
VYR_EXPORT int qmoNetAddrSetPort(qmoNetAddr *record, unsigned port);

/* Entry points without an implementation: E_NOT_IMPLEMENTED, -1 or
** nothing. */
VYR_EXPORT int qmoNetAddrParseAddress(qmoNetAddr *record, const char *text);
VYR_EXPORT int qmoNetAddrFormat(const qmoNetAddr *record, char *buffer, int size);
VYR_EXPORT int qmoNetAddrQueryInfo(const qmoNetAddr *record, int what, void *buffer, int size);
VYR_EXPORT int qmoNetAddrSetServicePort(qmoNetAddr *record, const char *service);
VYR_EXPORT int qmoNetAddrCompare(const qmoNetAddr *a, const qmoNetAddr *b);
VYR_EXPORT int qmoNetAddrFoldAndCompare(const qmoNetAddr *a, const qmoNetAddr *b);
VYR_EXPORT int qmoNetAddrIsLoopback(const qmoNetAddr *record);
VYR_EXPORT int qmoNetAddrIsLocal(const qmoNetAddr *record);
VYR_EXPORT void qmoNetAddrFreeInfo(qmoNetAddr *record);

VYR_END_C

/* Resolver conversions. Each boolean one answers false, leaving its outputs
** as they were, when the text does not resolve. */

/* A numeric address text to its socket address. */
bool qmoNetParseNumericAddress(qmoNetStorage *storage, const char *text);
/* The same for host names and numeric texts alike. */
bool qmoNetResolveName(qmoNetStorage *storage, const char *text);
/* A dotted quad as numeric text, anything else resolved; then the port. */
bool qmoNetAddressFromText(qmoNetStorage *storage, const char *text, int port);
bool qmoNetParseNumericAddressPort(qmoNetStorage *storage, const char *text, int port);
/* Port 53. */
bool qmoNetParseDnsServerAddress(qmoNetStorage *storage, const char *text);
/* Stores the port (host order in) in network order. */
void qmoNetSetSockAddrPort(struct sockaddr *address, int port);
/* Host name and port of an IPv4 or IPv6 address. */
bool qmoNetSockAddrToHostPort(const struct sockaddr *address, qmoString &host, int *port);
/* The raw address of a host into 32 cleared bytes: 4 for IPv4, 16 for
** IPv6, 0 when it does not resolve. */
int qmoNetResolveToBytes(const char *host, unsigned char *bytes);
bool qmoNetAddressFromQuad(qmoNetStorage *storage, int a, int b, int c, int d);
bool qmoNetSockAddrToQuad(const struct sockaddr *address, int *a, int *b, int *c, int *d);
/* Same family and address (4 bytes for IPv4, 16 for IPv6); ports are not
** compared. Addresses of different families differ. */
bool qmoNetSameAddress(const qmoNetStorage *a, const qmoNetStorage *b);
