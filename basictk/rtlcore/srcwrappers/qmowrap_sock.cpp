/*
** Default implementations of the socket and name-resolution slots, and the
** descriptor-set emptying that has no slot.
**
** The plain defaults pass the caller's arguments to the platform's Winsock
** functions in the same order and return the result as it is; they never
** read or translate the Winsock error number. Winsock is started by the
** socket module at load; nothing here starts it.
*/
#include "basictk/rtlcore/srcwrappers/qmowrap_sock.h"

VYR_BEGIN_C

int rtl_gethostname(char *name, int namelen) { return plat_gethostname(name, namelen); }

struct hostent *rtl_gethostbyname(const char *name) { return plat_gethostbyname(name); }

struct hostent *rtl_gethostbyaddr(const char *addr, int len, int type) { return plat_gethostbyaddr(addr, len, type); }

int rtl_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **result)
{
    return plat_getaddrinfo(node, service, hints, result);
}

void rtl_freeaddrinfo(struct addrinfo *list) { freeaddrinfo(list); }

int rtl_getnameinfo(const struct sockaddr *addr, int addrlen, char *host, DWORD hostlen, char *serv, DWORD servlen,
                    int flags)
{
    return plat_getnameinfo(addr, addrlen, host, hostlen, serv, servlen, flags);
}

SOCKET rtl_socket(int af, int type, int protocol) { return plat_socket(af, type, protocol); }

int rtl_bind(SOCKET s, const struct sockaddr *name, int namelen) { return plat_bind(s, name, namelen); }

int rtl_listen(SOCKET s, int backlog) { return plat_listen(s, backlog); }

SOCKET rtl_accept(SOCKET s, struct sockaddr *addr, int *addrlen) { return plat_accept(s, addr, addrlen); }

int rtl_connect(SOCKET s, const struct sockaddr *name, int namelen) { return plat_connect(s, name, namelen); }

int rtl_send(SOCKET s, const char *buf, int len, int flags) { return plat_send(s, buf, len, flags); }

int rtl_sendto(SOCKET s, const char *buf, int len, int flags, const struct sockaddr *to, int tolen)
{
    return plat_sendto(s, buf, len, flags, to, tolen);
}

int rtl_recv(SOCKET s, char *buf, int len, int flags) { return plat_recv(s, buf, len, flags); }

int rtl_recvfrom(SOCKET s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen)
{
    return plat_recvfrom(s, buf, len, flags, from, fromlen);
}

int rtl_shutdown(SOCKET s, int how) { return plat_shutdown(s, how); }

int rtl_closesocket(SOCKET s) { return plat_closesocket(s); }

int rtl_getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen)
{
    return plat_getsockopt(s, level, optname, optval, optlen);
}

int rtl_setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen)
{
    return plat_setsockopt(s, level, optname, optval, optlen);
}

int rtl_getsockname(SOCKET s, struct sockaddr *name, int *namelen) { return plat_getsockname(s, name, namelen); }

int rtl_getpeername(SOCKET s, struct sockaddr *name, int *namelen) { return plat_getpeername(s, name, namelen); }

int rtl_select(int nfds, plat_fd_set *readfds, plat_fd_set *writefds, plat_fd_set *exceptfds,
               const struct timeval *timeout)
{
    return plat_select(nfds, readfds, writefds, exceptfds, timeout);
}

int rtl_setsockopt_inherit(SOCKET s, int inherit)
{
    return platSetSocketHandleInformation(s, HANDLE_FLAG_INHERIT, inherit ? 1 : 0) ? 0 : -1;
}

int rtl_setsockopt_nonblock(SOCKET s, int nonblock)
{
    uint32_t word = (uint32_t)nonblock; /* handed over unchanged: any nonzero value means on */
    return plat_ioctlsocket(s, PLAT_FIONBIO, &word) == 0 ? 0 : -1;
}

int rtl_ioctlsocket_ionread(SOCKET s, uint32_t *count) { return plat_ioctlsocket(s, PLAT_FIONREAD, count); }

void rtl_fds_set(SOCKET s, plat_fd_set *set) { plat_FD_SET(s, set); }

void rtl_fds_clear(SOCKET s, plat_fd_set *set) { plat_FD_CLR(s, set); }

int rtl_fds_isset(SOCKET s, const plat_fd_set *set) { return plat_WSAFDIsSet(s, set); }

void qmo_fds_zero(plat_fd_set *set) { plat_FD_ZERO(set); }

VYR_END_C
