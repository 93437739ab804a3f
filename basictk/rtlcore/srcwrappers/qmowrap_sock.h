/*
** Types and default implementations of the socket and name-resolution slots.
**
** The defaults (`rtl_` plus the Winsock name) call the platform's Winsock
** functions with the caller's arguments and return their results
** unchanged; failures leave their Winsock error number for WSAGetLastError.
** Only the toolkit's three socket operations fold failures into -1.
*/
#pragma once

#include <cstdint>

#include "platform/platsock.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

VYR_EXPORT int rtl_gethostname(char *name, int namelen);
VYR_EXPORT struct hostent *rtl_gethostbyname(const char *name);
VYR_EXPORT struct hostent *rtl_gethostbyaddr(const char *addr, int len, int type);
VYR_EXPORT int rtl_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                               struct addrinfo **result);
VYR_EXPORT void rtl_freeaddrinfo(struct addrinfo *list);
VYR_EXPORT int rtl_getnameinfo(const struct sockaddr *addr, int addrlen, char *host, DWORD hostlen, char *serv,
                               DWORD servlen, int flags);

VYR_EXPORT SOCKET rtl_socket(int af, int type, int protocol);
VYR_EXPORT int rtl_bind(SOCKET s, const struct sockaddr *name, int namelen);
VYR_EXPORT int rtl_listen(SOCKET s, int backlog);
VYR_EXPORT SOCKET rtl_accept(SOCKET s, struct sockaddr *addr, int *addrlen);
VYR_EXPORT int rtl_connect(SOCKET s, const struct sockaddr *name, int namelen);
VYR_EXPORT int rtl_send(SOCKET s, const char *buf, int len, int flags);
VYR_EXPORT int rtl_sendto(SOCKET s, const char *buf, int len, int flags, const struct sockaddr *to, int tolen);
VYR_EXPORT int rtl_recv(SOCKET s, char *buf, int len, int flags);
VYR_EXPORT int rtl_recvfrom(SOCKET s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen);
VYR_EXPORT int rtl_shutdown(SOCKET s, int how);
VYR_EXPORT int rtl_closesocket(SOCKET s);
VYR_EXPORT int rtl_getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen);
VYR_EXPORT int rtl_setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen);
VYR_EXPORT int rtl_getsockname(SOCKET s, struct sockaddr *name, int *namelen);
VYR_EXPORT int rtl_getpeername(SOCKET s, struct sockaddr *name, int *namelen);
VYR_EXPORT int rtl_select(int nfds, plat_fd_set *readfds, plat_fd_set *writefds, plat_fd_set *exceptfds,
                          const struct timeval *timeout);

/* Toolkit operations: 0 on success, -1 on failure. */
VYR_EXPORT int rtl_setsockopt_inherit(SOCKET s, int inherit);
/* Any nonzero flag switches non-blocking mode on. */
VYR_EXPORT int rtl_setsockopt_nonblock(SOCKET s, int nonblock);
/* Bytes waiting to be read; 0, or SOCKET_ERROR. */
VYR_EXPORT int rtl_ioctlsocket_ionread(SOCKET s, uint32_t *count);

/* Descriptor sets: a socket is held at most once, a full set of 64 ignores
** further additions, removal keeps the order of the others. */
VYR_EXPORT void rtl_fds_set(SOCKET s, plat_fd_set *set);
VYR_EXPORT void rtl_fds_clear(SOCKET s, plat_fd_set *set);
VYR_EXPORT int rtl_fds_isset(SOCKET s, const plat_fd_set *set);
/* Own code, no slot: empties the set. */
VYR_EXPORT void qmo_fds_zero(plat_fd_set *set);

VYR_END_C
