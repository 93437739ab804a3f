/*
** Winsock-flavoured sockets and name resolution over the Linux socket API.
**
** Each call turns its Linux failure into the Winsock one: the failure value
** the Winsock function returns and a Winsock number in the last-error word.
** Where Linux behaves differently from Winsock in a way callers see, the
** Winsock behaviour is built here: no SIGPIPE, no EINTR, non-blocking mode
** inherited by accepted sockets, truncated datagrams reported, a descriptor
** set of 64 handles at any descriptor number, host entries per thread.
*/
#include "platform/platsock.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "platform/platerror.h"

/* ---- start-up and errors -------------------------------------------- */

static std::atomic<int> startupCount{0};

// Failures come back as the return value and do not touch the last error, unlike most calls below.
// Only a successful call raises the count, so a failed one needs no WSACleanup.
int WSAStartup(WORD versionRequested, WSADATA *data)
{
    // The major version sits in the low byte and the minor in the high byte, so 2.2 is 0x0202.
    const int major = versionRequested & 0xFF, minor = versionRequested >> 8;
    if (major < 1)
        return WSAVERNOTSUPPORTED;
    if (!data)
        return WSAEFAULT;
    WORD version;
    // Picks the highest supported version not above the request: 3.0 gets 2.2, 1.5 gets 1.1, and
    // 1.0, 1.1, 2.0 and 2.1 come back as asked.
    if (major > 2 || (major == 2 && minor >= 2))
        version = MAKEWORD(2, 2);
    else if (major == 1 && minor > 1)
        version = MAKEWORD(1, 1);
    else
        version = versionRequested;
    memset(data, 0, sizeof *data);
    data->wVersion = version;
    data->wHighVersion = MAKEWORD(2, 2);
    strcpy(data->szDescription, "Linux sockets");
    strcpy(data->szSystemStatus, "Running");
    startupCount.fetch_add(1);
    return 0;
}

int WSACleanup()
{
    int n = startupCount.load();
    // Compare-and-swap keeps the count from dropping below zero when threads clean up at once. A
    // failed exchange reloads n, so the loop tests the fresh value before trying again.
    while (n > 0)
        if (startupCount.compare_exchange_weak(n, n - 1))
            return 0;
    WSASetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
}

// Winsock and Win32 errors share one last-error word, so a later call of either kind can overwrite
// it. Read it straight after the failure.
int WSAGetLastError() { return (int)GetLastError(); }

void WSASetLastError(int error) { SetLastError((DWORD)error); }

// Zero has to stay zero, because plat_getsockopt passes SO_ERROR values through here and zero
// means no pending error. An errno without a case becomes WSASYSCALLFAILURE.
int platWsaErrorFromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF:
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // EWOULDBLOCK is the same number as EAGAIN on Linux, so one label covers both; a second would
    // not compile.
    case EAGAIN:
    /* A non-blocking connect under way: Winsock says "would block". */
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    /* Linux reports a send to a peer that has gone away as EPIPE where
    ** Winsock reports a reset connection. */
    case EPIPE:
    case ECONNRESET: return WSAECONNRESET;
    case ENOMEM:
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default: return WSASYSCALLFAILURE;
    }
}

int platWsaSetLastErrorFromErrno(int err)
{
    int w = platWsaErrorFromErrno(err);
    WSASetLastError(w);
    return w;
}

// Returns SOCKET_ERROR so that callers can fail in one statement. plat_accept, whose failure value
// is INVALID_SOCKET, calls it only to set the error.
static int failWith(int wsaError)
{
    WSASetLastError(wsaError);
    return SOCKET_ERROR;
}

// Reads errno, so it must run directly after the failing call, before anything that could change
// it.
static int failErrno()
{
    platWsaSetLastErrorFromErrno(errno);
    return SOCKET_ERROR;
}

/* The descriptor of a handle; values beyond the descriptor range become -1,
** which the kernel refuses as a bad descriptor. */
static int fdOf(SOCKET s) { return s > (SOCKET)INT_MAX ? -1 : (int)s; }

/* The descriptor when the handle is an open socket; -1 otherwise. Used
** where the Linux call would also act on files and pipes. */
static int socketFd(SOCKET s)
{
    int fd = fdOf(s);
    // fstat fails on a closed descriptor, so one test covers both a dead handle and one that
    // belongs to something other than a socket.
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return -1;
    return fd;
}

/* ---- descriptor sets ------------------------------------------------- */

void plat_FD_ZERO(plat_fd_set *set)
{
    // Resetting the count is enough: the other set functions read only the first fd_count entries,
    // so old values in the array do no harm.
    if (set)
        set->fd_count = 0;
}

void plat_FD_SET(SOCKET s, plat_fd_set *set)
{
    // A handle already present and a full set are both ignored without an error. Keeping
    // duplicates out matters to plat_FD_CLR, which removes one entry, and to the total plat_select
    // returns.
    if (!set || plat_WSAFDIsSet(s, set) || set->fd_count >= PLAT_FD_SETSIZE)
        return;
    set->fd_array[set->fd_count++] = s;
}

void plat_FD_CLR(SOCKET s, plat_fd_set *set)
{
    if (!set)
        return;
    // The count is a plain field a caller may have left unset, so it is capped before it indexes
    // the array.
    uint32_t n = set->fd_count > PLAT_FD_SETSIZE ? PLAT_FD_SETSIZE : set->fd_count;
    for (uint32_t i = 0; i < n; i++)
        if (set->fd_array[i] == s) {
            // Closes the gap and keeps the order. Removing index 0 of 3 entries moves 2 down;
            // removing the last moves none.
            memmove(&set->fd_array[i], &set->fd_array[i + 1], (n - i - 1) * sizeof(SOCKET));
            set->fd_count = n - 1;
            return;
        }
}

int plat_WSAFDIsSet(SOCKET s, const plat_fd_set *set)
{
    if (!set)
        return 0;
    uint32_t n = set->fd_count > PLAT_FD_SETSIZE ? PLAT_FD_SETSIZE : set->fd_count;
    for (uint32_t i = 0; i < n; i++)
        if (set->fd_array[i] == s)
            return 1;
    return 0;
}

/* ---- sockets --------------------------------------------------------- */

BOOL platSetSocketHandleInformation(SOCKET s, DWORD mask, DWORD flags)
{
    // Only the inherit bit has a Linux counterpart. Errors here are Win32 numbers, not Winsock
    // ones, because this stands beside the general handle calls.
    if (mask & ~HANDLE_FLAG_INHERIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fd = socketFd(s);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // An empty mask changes nothing but still fails for a bad handle, since the check comes first.
    if (!mask)
        return TRUE;
    // The flags are read first so that only FD_CLOEXEC changes and the rest are written back as
    // they were.
    int fdflags = fcntl(fd, F_GETFD);
    if (fdflags < 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    /* Inheritable means kept across exec: FD_CLOEXEC is its negation. */
    fdflags = (flags & HANDLE_FLAG_INHERIT) ? fdflags & ~FD_CLOEXEC : fdflags | FD_CLOEXEC;
    if (fcntl(fd, F_SETFD, fdflags) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

// The family, type and protocol go to Linux unchanged, so callers must pass the Linux constants.
// The socket is inheritable across exec until platSetSocketHandleInformation says otherwise.
SOCKET plat_socket(int af, int type, int protocol)
{
    int fd = socket(af, type, protocol);
    if (fd < 0) {
        failErrno();
        return INVALID_SOCKET;
    }
    return (SOCKET)fd;
}

int plat_bind(SOCKET s, const struct sockaddr *name, int namelen)
{
    // socklen_t is unsigned, so a negative length would turn into a huge one. The other calls that
    // take a length guard against this in the same way.
    if (namelen < 0)
        return failWith(WSAEFAULT);
    return bind(fdOf(s), name, (socklen_t)namelen) == 0 ? 0 : failErrno();
}

int plat_listen(SOCKET s, int backlog) { return listen(fdOf(s), backlog) == 0 ? 0 : failErrno(); }

SOCKET plat_accept(SOCKET s, struct sockaddr *addr, int *addrlen)
{
    if (addrlen && *addrlen < 0) {
        failWith(WSAEFAULT);
        return INVALID_SOCKET;
    }
    if (addr && !addrlen) {
        failWith(WSAEFAULT);
        return INVALID_SOCKET;
    }
    int fd = fdOf(s);
    // On Linux an accepted socket starts out blocking whatever the listener's mode, so that mode
    // is read here and passed on to accept4. This call also catches a bad descriptor before
    // anything waits.
    int listenFlags = fcntl(fd, F_GETFL);
    if (listenFlags < 0) {
        failErrno();
        return INVALID_SOCKET;
    }
    // The peer goes into local storage large enough for any address family, then as much as fits
    // is copied out. A 16-byte IPv4 address with *addrlen 8 copies 8 bytes and leaves 8 there.
    struct sockaddr_storage peer;
    socklen_t peerLen = sizeof peer;
    int conn;
    // A signal does not end the wait: the call is repeated until a connection arrives or a real
    // error occurs.
    do
        conn = accept4(fd, (struct sockaddr *)&peer, &peerLen, (listenFlags & O_NONBLOCK) ? SOCK_NONBLOCK : 0);
    while (conn < 0 && errno == EINTR);
    if (conn < 0) {
        failErrno();
        return INVALID_SOCKET;
    }
    if (addr) {
        socklen_t n = peerLen < (socklen_t)*addrlen ? peerLen : (socklen_t)*addrlen;
        memcpy(addr, &peer, n);
        *addrlen = (int)n;
    }
    return (SOCKET)conn;
}

// On a non-blocking socket a connect under way ends here as WSAEWOULDBLOCK, and the caller then
// waits with plat_select. Calling connect again after a signal would report EALREADY rather than
// the outcome, so that case waits below.
int plat_connect(SOCKET s, const struct sockaddr *name, int namelen)
{
    if (namelen < 0)
        return failWith(WSAEFAULT);
    int fd = fdOf(s);
    if (connect(fd, name, (socklen_t)namelen) == 0)
        return 0;
    if (errno != EINTR)
        return failErrno();
    /* Interrupted: the connection goes on; wait for its outcome as the
    ** blocking call would have. */
    struct pollfd p = {fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return failErrno();
    // Writability only says that the attempt has ended, not how. SO_ERROR holds the result: zero
    // for connected, otherwise the errno that connect would have given.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return failErrno();
    return err ? failWith(platWsaErrorFromErrno(err)) : 0;
}

int plat_send(SOCKET s, const char *buf, int len, int flags) { return plat_sendto(s, buf, len, flags, nullptr, 0); }

// plat_send comes through here with no address, and tolen is then taken as zero. MSG_NOSIGNAL
// turns a write to a departed peer into EPIPE, reported as WSAECONNRESET, instead of a signal that
// would end the process. The count returned may be less than len on a stream.
int plat_sendto(SOCKET s, const char *buf, int len, int flags, const struct sockaddr *to, int tolen)
{
    if (len < 0 || tolen < 0)
        return failWith(WSAEFAULT);
    ssize_t n;
    do
        n = sendto(fdOf(s), buf, (size_t)len, flags | MSG_NOSIGNAL, to, to ? (socklen_t)tolen : 0);
    while (n < 0 && errno == EINTR);
    return n < 0 ? failErrno() : (int)n;
}

int plat_recv(SOCKET s, char *buf, int len, int flags) { return plat_recvfrom(s, buf, len, flags, nullptr, nullptr); }

// Uses recvmsg because its msg_flags tell whether a datagram was cut short, which recvfrom does
// not report. plat_recv shares this path with no sender record.
int plat_recvfrom(SOCKET s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen)
{
    if (len < 0 || (from && (!fromlen || *fromlen < 0)))
        return failWith(WSAEFAULT);
    struct sockaddr_storage peer;
    struct iovec iov = {buf, (size_t)len};
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (from) {
        msg.msg_name = &peer;
        msg.msg_namelen = sizeof peer;
    }
    ssize_t n;
    do
        n = recvmsg(fdOf(s), &msg, flags);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return failErrno();
    /* Connection-oriented sockets report no sender: Winsock leaves the
    ** caller's record alone then. */
    if (from && msg.msg_namelen > 0) {
        // A sender address longer than the caller's record is cut to fit, and *fromlen receives
        // the number of bytes copied.
        socklen_t k = msg.msg_namelen < (socklen_t)*fromlen ? msg.msg_namelen : (socklen_t)*fromlen;
        memcpy(from, &peer, k);
        *fromlen = (int)k;
    }
    // Tested last, so the caller already has the part that fitted and the sender. A 100-byte
    // datagram read into 60 bytes fills all 60 and then fails with WSAEMSGSIZE.
    if (msg.msg_flags & MSG_TRUNC)
        return failWith(WSAEMSGSIZE);
    return (int)n;
}

int plat_shutdown(SOCKET s, int how) { return shutdown(fdOf(s), how) == 0 ? 0 : failErrno(); }

int plat_closesocket(SOCKET s)
{
    // close would act on any descriptor, so a number that belongs to a file or pipe is refused
    // here rather than closed.
    int fd = socketFd(s);
    if (fd < 0)
        return failWith(WSAENOTSOCK);
    /* On Linux the descriptor is released even when close reports EINTR. */
    if (close(fd) != 0 && errno != EINTR)
        return failErrno();
    return 0;
}

int plat_getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen)
{
    if (!optlen || *optlen < 0)
        return failWith(WSAEFAULT);
    socklen_t len = (socklen_t)*optlen;
    if (getsockopt(fdOf(s), level, optname, optval, &len) != 0)
        return failErrno();
    *optlen = (int)len;
    // The kernel stores an errno in this option, while callers compare it with Winsock numbers, so
    // ECONNREFUSED is rewritten as WSAECONNREFUSED. memcpy is used because a char buffer need not
    // be aligned for an int.
    if (level == SOL_SOCKET && optname == SO_ERROR && len == sizeof(int)) {
        int err;
        memcpy(&err, optval, sizeof err);
        err = platWsaErrorFromErrno(err);
        memcpy(optval, &err, sizeof err);
    }
    return 0;
}

int plat_setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen)
{
    if (optlen < 0)
        return failWith(WSAEFAULT);
    return setsockopt(fdOf(s), level, optname, optval, (socklen_t)optlen) == 0 ? 0 : failErrno();
}

/* getsockname and getpeername: the kernel truncates silently and reports
** the full length; Winsock refuses a buffer that is too small. */
static int nameCall(int (*call)(int, struct sockaddr *, socklen_t *), SOCKET s, struct sockaddr *name, int *namelen)
{
    if (!namelen || *namelen < 0)
        return failWith(WSAEFAULT);
    // The kernel writes to local storage first, so a caller's buffer that is too small is left
    // untouched along with *namelen. An IPv4 address takes 16 bytes, so *namelen 8 gives
    // WSAEFAULT.
    struct sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (call(fdOf(s), (struct sockaddr *)&ss, &len) != 0)
        return failErrno();
    if (len > (socklen_t)*namelen || !name)
        return failWith(WSAEFAULT);
    memcpy(name, &ss, len);
    *namelen = (int)len;
    return 0;
}

int plat_getsockname(SOCKET s, struct sockaddr *name, int *namelen) { return nameCall(getsockname, s, name, namelen); }

int plat_getpeername(SOCKET s, struct sockaddr *name, int *namelen) { return nameCall(getpeername, s, name, namelen); }

// The monotonic clock is not moved when the system time is set, so a deadline in plat_select keeps
// its length.
static int64_t monotonicMicros()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// Built on poll, because the Linux select cannot take descriptors of 1024 and above. The sets are
// merged into one poll list, waited on, then cut down to the ready sockets. The first argument is
// ignored, as in Winsock. On failure the sets are unchanged, since they are rewritten only after
// poll has succeeded.
int plat_select(int, plat_fd_set *readfds, plat_fd_set *writefds, plat_fd_set *exceptfds, const struct timeval *timeout)
{
    plat_fd_set *sets[3] = {readfds, writefds, exceptfds};
    static const short wanted[3] = {POLLIN, POLLOUT, POLLPRI};
    // Sized for the worst case, in which the three sets share no socket: 3 times 64 is 192
    // entries.
    struct pollfd pfd[3 * PLAT_FD_SETSIZE];
    int npfd = 0;
    uint32_t held = 0;

    for (int k = 0; k < 3; k++) {
        if (!sets[k])
            continue;
        if (sets[k]->fd_count > PLAT_FD_SETSIZE)
            return failWith(WSAEINVAL);
        for (uint32_t i = 0; i < sets[k]->fd_count; i++) {
            int fd = socketFd(sets[k]->fd_array[i]);
            if (fd < 0)
                return failWith(WSAENOTSOCK);
            // A socket in more than one set gets a single entry with the events combined, so read
            // and write together ask for POLLIN | POLLOUT. The result loop relies on this when it
            // looks an entry up by descriptor.
            int j = 0;
            while (j < npfd && pfd[j].fd != fd)
                j++;
            if (j == npfd)
                pfd[npfd++] = {fd, 0, 0};
            pfd[j].events |= wanted[k];
        }
        held += sets[k]->fd_count;
    }
    /* Winsock's select is no sleep: it needs something to wait for. */
    if (held == 0)
        return failWith(WSAEINVAL);

    /* Time-outs beyond what the clock can add count as no limit. */
    int64_t deadline = -1;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0)
            return failWith(WSAEINVAL);
        // The limits keep the sum within 64 bits: 10^12 seconds are 10^18 microseconds, and an
        // int64_t holds about 9.2 * 10^18. A null timeout also leaves the deadline at -1, which
        // waits without limit.
        if (timeout->tv_sec < 1000000000000LL && timeout->tv_usec < 1000000000000LL)
            deadline = monotonicMicros() + (int64_t)timeout->tv_sec * 1000000 + timeout->tv_usec;
    }
    int rc;
    for (;;) {
        int ms = -1;
        if (deadline >= 0) {
            // Worked out afresh on each pass, so a wait resumed after a signal lasts only for the
            // time left. Rounding up turns 1500 microseconds into 2 ms; rounding down would wake
            // early and go round again.
            int64_t left = deadline - monotonicMicros();
            left = left < 0 ? 0 : (left + 999) / 1000; /* never wake before the time-out */
            ms = left > INT_MAX ? INT_MAX : (int)left;
        }
        rc = poll(pfd, (nfds_t)npfd, ms);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0 && deadline >= 0 && monotonicMicros() < deadline)
            continue; /* a wait cut to INT_MAX milliseconds */
        break;
    }
    if (rc < 0)
        return failErrno();

    int ready = 0;
    for (int k = 0; k < 3; k++) {
        plat_fd_set *set = sets[k];
        if (!set)
            continue;
        // Ready sockets are moved to the front of the same array. kept is never above i, so no
        // entry is overwritten before it has been read.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < set->fd_count; i++) {
            int fd = (int)set->fd_array[i];
            short re = 0;
            for (int j = 0; j < npfd; j++)
                if (pfd[j].fd == fd)
                    re = pfd[j].revents;
            bool hit;
            // A hang-up or error counts as readable, because a receive would return at once. A
            // failed connect sets POLLERR, often with POLLOUT, so it is kept out of the write set
            // and shown in the except set, where Winsock callers look for it.
            if (k == 0)
                hit = re & (POLLIN | POLLHUP | POLLERR);
            else if (k == 1)
                hit = (re & POLLOUT) && !(re & POLLERR);
            else
                hit = re & (POLLPRI | POLLERR);
            if (hit)
                set->fd_array[kept++] = set->fd_array[i];
        }
        set->fd_count = kept;
        // Counts entries, not sockets: one that is ready to read and to write adds 2. After a
        // time-out no entry has events, so the sets given are emptied and the result is 0.
        ready += (int)kept;
    }
    return ready;
}

int plat_ioctlsocket(SOCKET s, int32_t cmd, uint32_t *argp)
{
    int fd = socketFd(s);
    if (fd < 0)
        return failWith(WSAENOTSOCK);
    if (!argp)
        return failWith(WSAEFAULT);
    if (cmd == PLAT_FIONBIO) {
        int fl = fcntl(fd, F_GETFL);
        if (fl < 0)
            return failErrno();
        // Only O_NONBLOCK changes and the other status flags are kept. Any non-zero argument turns
        // non-blocking mode on. plat_accept later reads this flag from a listening socket.
        fl = *argp ? fl | O_NONBLOCK : fl & ~O_NONBLOCK;
        return fcntl(fd, F_SETFL, fl) == 0 ? 0 : failErrno();
    }
    if (cmd == PLAT_FIONREAD) {
        int n = 0;
        if (ioctl(fd, FIONREAD, &n) != 0)
            return failErrno();
        *argp = (uint32_t)n;
        return 0;
    }
    return failWith(WSAEINVAL);
}

/* ---- name resolution ------------------------------------------------- */

int plat_gethostname(char *name, int namelen)
{
    struct utsname u;
    if (!name || namelen <= 0)
        return failWith(WSAEFAULT);
    if (uname(&u) != 0)
        return failErrno();
    size_t len = strlen(u.nodename);
    // The terminating zero must fit as well: a name of 8 characters needs namelen 9. A short
    // buffer fails and is not filled in part.
    if (len >= (size_t)namelen)
        return failWith(WSAEFAULT);
    memcpy(name, u.nodename, len + 1);
    return 0;
}

namespace {
/* One host entry per thread, as Winsock keeps it; the buffer grows to what
** the lookup needs and is released when the thread ends. */
struct HostEntryStore {
    struct hostent entry;
    std::vector<char> buffer;
};
thread_local HostEntryStore hostStore;

/* Cap on the lookup buffer: a host with more aliases and addresses than
** this gives WSAENOBUFS instead of unbounded growth. */
constexpr size_t hostBufferMax = 1u << 20;

// Runs a reentrant resolver call against the thread's store, enlarging the buffer as long as the
// call asks for more. The returned entry and its strings live in that store, so the next lookup on
// the same thread, by name or by address, overwrites them. Callers copy what they need and free
// nothing.
template <typename Lookup> struct hostent *lookupHost(Lookup lookup)
{
    HostEntryStore &st = hostStore;
    if (st.buffer.empty())
        st.buffer.resize(1024);
    for (;;) {
        struct hostent *result = nullptr;
        int herr = 0;
        int rc = lookup(&st.entry, st.buffer.data(), st.buffer.size(), &result, &herr);
        // ERANGE means the buffer was too small. It doubles from 1024 and reaches the cap of
        // 1048576 after ten steps; another ERANGE at that size falls through to the errors below.
        if (rc == ERANGE && st.buffer.size() < hostBufferMax) {
            st.buffer.resize(st.buffer.size() * 2);
            continue;
        }
        if (rc == 0 && result)
            return result;
        // An unknown host can come back as rc 0 with a null result, so the reason is taken from
        // herr. Only when herr names none of these cases does the errno decide.
        if (rc == ERANGE)
            WSASetLastError(WSAENOBUFS);
        else if (herr == HOST_NOT_FOUND)
            WSASetLastError(WSAHOST_NOT_FOUND);
        else if (herr == TRY_AGAIN)
            WSASetLastError(WSATRY_AGAIN);
        else if (herr == NO_DATA)
            WSASetLastError(WSANO_DATA);
        else if (herr == NO_RECOVERY)
            WSASetLastError(WSANO_RECOVERY);
        else
            platWsaSetLastErrorFromErrno(rc ? rc : errno);
        return nullptr;
    }
}
} // namespace

struct hostent *plat_gethostbyname(const char *name)
{
    char local[HOST_NAME_MAX + 1];
    // A null or empty name means this machine, so its own host name is looked up instead.
    if (!name || !*name) {
        if (plat_gethostname(local, sizeof local) != 0)
            return nullptr;
        name = local;
    }
    // The lambda holds a pointer that may refer to the local array above. That works because
    // lookupHost finishes with it before this function returns.
    return lookupHost([name](struct hostent *e, char *b, size_t n, struct hostent **r, int *h) {
        return gethostbyname_r(name, e, b, n, r, h);
    });
}

struct hostent *plat_gethostbyaddr(const char *addr, int len, int type)
{
    socklen_t need;
    if (type == AF_INET)
        need = sizeof(struct in_addr);
    else if (type == AF_INET6)
        need = sizeof(struct in6_addr);
    else {
        WSASetLastError(WSAEAFNOSUPPORT);
        return nullptr;
    }
    // A longer buffer is accepted, but only the size belonging to the family is handed to the
    // resolver: 4 bytes for AF_INET, 16 for AF_INET6.
    if (!addr || len < (int)need) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    return lookupHost([addr, need, type](struct hostent *e, char *b, size_t n, struct hostent **r, int *h) {
        return gethostbyaddr_r(addr, need, type, e, b, n, r, h);
    });
}

/* The resolver's codes as Winsock numbers. */
static int wsaFromResolver(int code, int savedErrno)
{
    switch (code) {
    case 0: return 0;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return WSA_NOT_ENOUGH_MEMORY;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_OVERFLOW: return WSAEFAULT;
    case EAI_SYSTEM: return platWsaErrorFromErrno(savedErrno);
    default: return WSANO_RECOVERY;
    }
}

// Returns the error number itself rather than SOCKET_ERROR, and stores the same number as the last
// error, so callers may check either. *result is null after a failure, whatever the resolver left
// there.
int plat_getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **result)
{
    if (!result) {
        WSASetLastError(WSAEFAULT);
        return WSAEFAULT;
    }
    *result = nullptr;
    int rc = getaddrinfo(node, service, hints, result);
    if (rc == 0)
        return 0;
    *result = nullptr;
    int w = wsaFromResolver(rc, errno);
    WSASetLastError(w);
    return w;
}

// Follows the same convention as plat_getaddrinfo: zero on success, otherwise the Winsock number,
// which is also the last error.
int plat_getnameinfo(const struct sockaddr *addr, int addrlen, char *host, DWORD hostlen, char *serv, DWORD servlen,
                     int flags)
{
    if (!addr || addrlen < 0) {
        WSASetLastError(WSAEFAULT);
        return WSAEFAULT;
    }
    int rc = getnameinfo(addr, (socklen_t)addrlen, host, hostlen, serv, servlen, flags);
    if (rc == 0)
        return 0;
    int w = wsaFromResolver(rc, errno);
    WSASetLastError(w);
    return w;
}
