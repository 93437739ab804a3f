/*
** Winsock-flavoured sockets and name resolution over the Linux socket API.
**
** A SOCKET is the Linux descriptor held in Winsock's unsigned handle type.
** Every call fails the Winsock way: its failure value (SOCKET_ERROR,
** INVALID_SOCKET, a null host entry, a nonzero resolver code) and a Winsock
** error number in the thread's last-error word, which WSAGetLastError reads
** (Win32 and Winsock share that word, as on Windows). Linux errno values
** are turned into Winsock numbers by one table (platWsaErrorFromErrno).
**
** Address records, host entries, address-information lists and time values
** are the host's own types (struct sockaddr, hostent, addrinfo, timeval),
** used through their field and constant names.
**
** Invariants:
**  - names glibc defines carry the plat_ prefix; nothing here overrides
**    glibc or calls itself through a glibc name;
**  - sends never raise SIGPIPE;
**  - the descriptor set is Winsock's {count, 64 handles}; plat_select turns
**    it into poll() so any descriptor number works (no FD_SETSIZE limit);
**  - host entries live in per-thread storage, valid until the same thread's
**    next host lookup;
**  - no call is interrupted by a signal handler (EINTR is waited out), as
**    Winsock callers never see one.
*/
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "platform/wintypes.h"

typedef uintptr_t SOCKET;
#define INVALID_SOCKET ((SOCKET) ~(uintptr_t)0)
#define SOCKET_ERROR (-1)

/* Winsock error numbers (and the resolver's, which share the range). */
enum : int {
    WSA_NOT_ENOUGH_MEMORY = 8,
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSAENOTEMPTY = 10066,
    WSAEUSERS = 10068,
    WSAEDQUOT = 10069,
    WSAESTALE = 10070,
    WSAEREMOTE = 10071,
    WSASYSNOTREADY = 10091,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSASYSCALLFAILURE = 10107,
    WSATYPE_NOT_FOUND = 10109,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

/* Winsock start-up. Versions are words with the major number in the low
** byte: MAKEWORD(2, 2) is 0x0202. */
#ifndef MAKEWORD
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))
#endif
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
    WORD wVersion;     /* the version the caller is to use */
    WORD wHighVersion; /* the highest version offered: 2.2 */
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char *lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};

/* Versions 1.0 to 2.2 are offered; a higher request gets 2.2, one below
** 1.0 WSAVERNOTSUPPORTED, a null record WSAEFAULT. The result is the error
** number itself (0 on success). Counted: each success needs a WSACleanup. */
int WSAStartup(WORD versionRequested, WSADATA *data);
/* 0, or SOCKET_ERROR with WSANOTINITIALISED when nothing is started. */
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

/* Winsock error number for a Linux errno value; unknown ones give
** WSASYSCALLFAILURE. Stores it as the last error too (the second form). */
int platWsaErrorFromErrno(int err);
int platWsaSetLastErrorFromErrno(int err);

/* The descriptor set: the held sockets in the order they were added,
** without gaps, at most PLAT_FD_SETSIZE. */
#define PLAT_FD_SETSIZE 64
struct plat_fd_set {
    uint32_t fd_count;
    SOCKET fd_array[PLAT_FD_SETSIZE];
};
void plat_FD_ZERO(plat_fd_set *set);
/* Adds a socket not yet held while there is room; otherwise no change. */
void plat_FD_SET(SOCKET s, plat_fd_set *set);
/* Removes a held socket, moving the later ones down in order. */
void plat_FD_CLR(SOCKET s, plat_fd_set *set);
/* Nonzero when the socket is among the first fd_count entries. */
int plat_WSAFDIsSet(SOCKET s, const plat_fd_set *set);

/* ioctlsocket commands, with Winsock's numbers. */
#define PLAT_FIONBIO ((int32_t)0x8004667Eu)
#define PLAT_FIONREAD ((int32_t)0x4004667Fu)

/* Handle information of a socket: only the inherit bit exists. Clearing it
** is FD_CLOEXEC on the descriptor. A handle that is not a socket fails with
** ERROR_INVALID_HANDLE. */
#ifndef HANDLE_FLAG_INHERIT
#define HANDLE_FLAG_INHERIT 0x00000001u
#endif
BOOL platSetSocketHandleInformation(SOCKET s, DWORD mask, DWORD flags);

/* Sockets, with Winsock's signatures and results. Lengths are Winsock's
** signed ints; a negative one fails with WSAEFAULT. */
SOCKET plat_socket(int af, int type, int protocol);
int plat_bind(SOCKET s, const struct sockaddr *name, int namelen);
int plat_listen(SOCKET s, int backlog);
/* The accepted socket takes the listening socket's non-blocking mode, as in
** Winsock. The address length written back never exceeds the caller's. */
SOCKET plat_accept(SOCKET s, struct sockaddr *addr, int *addrlen);
/* A non-blocking connect that is under way fails with WSAEWOULDBLOCK. */
int plat_connect(SOCKET s, const struct sockaddr *name, int namelen);
int plat_send(SOCKET s, const char *buf, int len, int flags);
int plat_sendto(SOCKET s, const char *buf, int len, int flags, const struct sockaddr *to, int tolen);
/* A datagram longer than the buffer fills it and fails with WSAEMSGSIZE. */
int plat_recv(SOCKET s, char *buf, int len, int flags);
int plat_recvfrom(SOCKET s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen);
int plat_shutdown(SOCKET s, int how);
/* Closes only sockets: any other descriptor fails with WSAENOTSOCK. */
int plat_closesocket(SOCKET s);
/* SO_ERROR reads as a Winsock error number. */
int plat_getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen);
int plat_setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen);
/* A buffer too small for the address fails with WSAEFAULT. */
int plat_getsockname(SOCKET s, struct sockaddr *name, int *namelen);
int plat_getpeername(SOCKET s, struct sockaddr *name, int *namelen);
/* The count argument is ignored. Readable: data, a pending connection, the
** peer's close or an error; writable: room to send and no error; exception:
** out-of-band data or an error (a failed non-blocking connect). Each set is
** rewritten to the ready sockets in their order; the result counts them
** over the three sets. A null time-out waits without limit. Fails with
** WSAEINVAL when the sets hold nothing or more than 64, or the time-out is
** negative; WSAENOTSOCK when a held handle is not a socket. */
int plat_select(int nfds, plat_fd_set *readfds, plat_fd_set *writefds, plat_fd_set *exceptfds,
                const struct timeval *timeout);
/* PLAT_FIONBIO (nonzero word: non-blocking) and PLAT_FIONREAD (bytes
** waiting); any other command fails with WSAEINVAL. */
int plat_ioctlsocket(SOCKET s, int32_t cmd, uint32_t *argp);

/* Name resolution. */
/* A name that does not fit with its NUL fails with WSAEFAULT. */
int plat_gethostname(char *name, int namelen);
/* IPv4 host entries in the calling thread's storage. A null or empty name
** looks up the local host. */
struct hostent *plat_gethostbyname(const char *name);
struct hostent *plat_gethostbyaddr(const char *addr, int len, int type);
/* The results are Winsock's error numbers (WSAHOST_NOT_FOUND, WSATRY_AGAIN,
** WSANO_RECOVERY, WSAEAFNOSUPPORT, WSAEFAULT for a buffer too small ...),
** also left as the last error. Lists are released with freeaddrinfo. */
int plat_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **result);
int plat_getnameinfo(const struct sockaddr *addr, int addrlen, char *host, DWORD hostlen, char *serv, DWORD servlen,
                     int flags);
