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
#include "basictk/rtlcore/qmocbarrier.h"

// Gives the socket slots their default behaviour by handing each call to the platform layer. A
// body holds one platform call, and the handler after it turns a C++ exception into a failure of
// the kind its conversion describes, since callers enter through C linkage. Sockets, address lists
// and descriptor sets stay the caller's: the code here keeps no state between calls. Only the
// inherit and non-blocking setters reshape a result, to 0 or -1.
VYR_BEGIN_C

int rtl_gethostname(char *name, int namelen)
try {
    return plat_gethostname(name, namelen);
}
QMO_C_CATCH(qmoWinsockConv)

struct hostent *rtl_gethostbyname(const char *name)
try {
    // By the Winsock contract the entry belongs to the library and a later lookup on the same
    // thread may overwrite it, so callers copy what they need and do not free it.
    return plat_gethostbyname(name);
}
QMO_C_CATCH(qmoWinsockConv)

struct hostent *rtl_gethostbyaddr(const char *addr, int len, int type)
try {
    return plat_gethostbyaddr(addr, len, type);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **result)
try {
    return plat_getaddrinfo(node, service, hints, result);
}
// The result of getaddrinfo is itself the error code, with 0 for success, so the barrier uses the
// status conversion here and in rtl_getnameinfo instead of the Winsock one.
QMO_C_CATCH(qmoWin32StatusConv)

void rtl_freeaddrinfo(struct addrinfo *list)
try {
    // Releases the whole chain, so no node of the list may be used or freed again afterwards.
    freeaddrinfo(list);
}
QMO_C_CATCH_VOID(qmoWinsockConv)

int rtl_getnameinfo(const struct sockaddr *addr, int addrlen, char *host, DWORD hostlen, char *serv, DWORD servlen,
                    int flags)
try {
    return plat_getnameinfo(addr, addrlen, host, hostlen, serv, servlen, flags);
}
QMO_C_CATCH(qmoWin32StatusConv)

SOCKET rtl_socket(int af, int type, int protocol)
try {
    return plat_socket(af, type, protocol);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_bind(SOCKET s, const struct sockaddr *name, int namelen)
try {
    return plat_bind(s, name, namelen);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_listen(SOCKET s, int backlog)
try {
    return plat_listen(s, backlog);
}
QMO_C_CATCH(qmoWinsockConv)

SOCKET rtl_accept(SOCKET s, struct sockaddr *addr, int *addrlen)
try {
    return plat_accept(s, addr, addrlen);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_connect(SOCKET s, const struct sockaddr *name, int namelen)
try {
    return plat_connect(s, name, namelen);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_send(SOCKET s, const char *buf, int len, int flags)
try {
    // A stream socket may take fewer bytes than asked: if 600 of 1000 are accepted, 600 comes back
    // and the caller must send the rest from buf + 600.
    return plat_send(s, buf, len, flags);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_sendto(SOCKET s, const char *buf, int len, int flags, const struct sockaddr *to, int tolen)
try {
    return plat_sendto(s, buf, len, flags, to, tolen);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_recv(SOCKET s, char *buf, int len, int flags)
try {
    return plat_recv(s, buf, len, flags);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_recvfrom(SOCKET s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen)
try {
    return plat_recvfrom(s, buf, len, flags, from, fromlen);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_shutdown(SOCKET s, int how)
try {
    return plat_shutdown(s, how);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_closesocket(SOCKET s)
try {
    return plat_closesocket(s);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen)
try {
    return plat_getsockopt(s, level, optname, optval, optlen);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen)
try {
    return plat_setsockopt(s, level, optname, optval, optlen);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_getsockname(SOCKET s, struct sockaddr *name, int *namelen)
try {
    return plat_getsockname(s, name, namelen);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_getpeername(SOCKET s, struct sockaddr *name, int *namelen)
try {
    return plat_getpeername(s, name, namelen);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_select(int nfds, plat_fd_set *readfds, plat_fd_set *writefds, plat_fd_set *exceptfds,
               const struct timeval *timeout)
try {
    // The sets are changed in place to hold only the ready sockets, so a loop has to fill them
    // again before each call.
    return plat_select(nfds, readfds, writefds, exceptfds, timeout);
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_setsockopt_inherit(SOCKET s, int inherit)
try {
    // The flag is reduced to 1 or 0 because only the inherit bit of the value counts: an inherit
    // of 2 passed as it stands would have that bit clear. The platform call reports success as
    // nonzero, which is turned round to 0 here.
    return platSetSocketHandleInformation(s, HANDLE_FLAG_INHERIT, inherit ? 1 : 0) ? 0 : -1;
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_setsockopt_nonblock(SOCKET s, int nonblock)
try {
    uint32_t word = (uint32_t)nonblock; /* handed over unchanged: any nonzero value means on */
    return plat_ioctlsocket(s, PLAT_FIONBIO, &word) == 0 ? 0 : -1;
}
QMO_C_CATCH(qmoWinsockConv)

int rtl_ioctlsocket_ionread(SOCKET s, uint32_t *count)
try {
    return plat_ioctlsocket(s, PLAT_FIONREAD, count);
}
QMO_C_CATCH(qmoWinsockConv)

void rtl_fds_set(SOCKET s, plat_fd_set *set)
try {
    // Nothing is returned, so a caller adding a 65th socket learns that it was left out only by
    // asking rtl_fds_isset.
    plat_FD_SET(s, set);
}
QMO_C_CATCH_VOID(qmoWinsockConv)

void rtl_fds_clear(SOCKET s, plat_fd_set *set)
try {
    plat_FD_CLR(s, set);
}
QMO_C_CATCH_VOID(qmoWinsockConv)

int rtl_fds_isset(SOCKET s, const plat_fd_set *set)
try {
    return plat_WSAFDIsSet(s, set);
}
QMO_C_CATCH(qmoWinsockConv)

void qmo_fds_zero(plat_fd_set *set)
try {
    // A new set has to be emptied here before the first rtl_fds_set, which works on what the set
    // already holds.
    plat_FD_ZERO(set);
}
QMO_C_CATCH_VOID(qmoWinsockConv)

VYR_END_C
