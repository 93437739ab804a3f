/*
** The resolver helpers: host names and numeric texts to socket addresses
** and back, through the wrapped resolver calls (so the OS-call sandbox can
** record and replay them).
**
** A resolver copy is one addrinfo entry whose socket address and canonical
** name are separate blocks of the toolkit allocator; its next field is null
** and only qmoNetFreeAddrInfo frees it. The entry picked from a resolver list
** is the first IPv4 one unless the local host has no IPv4 address (then the
** first entry); the canonical name is always the list's first entry's.
*/
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

VYR_BEGIN_C
/* 0 with *result a resolver copy, or the resolver's own error number with
** *result null (a failed copy answers EAI_MEMORY). */
VYR_EXPORT int qmoNetGetAddrInfo(const char *host, const char *service, const struct addrinfo *hints,
                                 struct addrinfo **result);
/* Null is ignored. */
VYR_EXPORT void qmoNetFreeAddrInfo(struct addrinfo *copy);
/* The resolver's name information of the address, given the length of an
** IPv4 address for AF_INET and of an IPv6 one for any other family; the
** resolver's result (EAI_FAIL for a null address). */
VYR_EXPORT int qmoNetGetNameInfo(const struct sockaddr *address, char *host, DWORD hostSize, char *service,
                                 DWORD serviceSize, int flags);
/* The entry of a resolver list to use (null for an empty list). */
VYR_EXPORT struct addrinfo *qmoNetPickAddrInfo(struct addrinfo *list);
/* True when the local host name resolves to no IPv4 address (or not at
** all); looked up once per process. */
VYR_EXPORT int qmoNetHostIsIPv6Only(void);
/* "%i.%i.%i.%i" with nothing after it, each number 0..255 (decimal, octal or
** hexadecimal as scanf's %i reads them). */
VYR_EXPORT int qmoNetParseDottedQuad(const char *text, int *a, int *b, int *c, int *d);
VYR_EXPORT int qmoNetIsDottedQuad(const char *text);
VYR_END_C

/* Numeric host text of the address; empty when it does not convert. */
VYR_EXPORT void qmoNetSockAddrToText(qmoString &out, const struct sockaddr *address);
/* A dotted quad is copied unchanged; otherwise the host is resolved and the
** picked address's numeric text returned. False (out unchanged) when it
** does not resolve. */
VYR_EXPORT bool qmoNetHostToAddressText(const char *host, qmoString &out);
