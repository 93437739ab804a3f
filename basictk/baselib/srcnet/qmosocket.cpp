/*
** Sockets, the server base and socket events. See qmosocket.h.
*/
#include "basictk/baselib/srcnet/qmosocket.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/baselibsrc/qmostatus.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

/* The address length a family uses; 0 for any other family. */
int familyLength(int family)
{
    // 16 and 28 are the sizes of sockaddr_in and sockaddr_in6. The 0 also serves as the refusal:
    // ConnectToSockAddr, SendTo and RecvFrom all turn a family away on it.
    if (family == AF_INET)
        return 16;
    if (family == AF_INET6)
        return 28;
    return 0;
}

/* A record that releases what its initialiser allocated. */
struct Record {
    qmoNetAddr r;
    // Tells the destructor whether r holds something to release. Init sets it; code that fills r
    // by another route has to set it itself.
    bool ok = false;
    Record() { memset(&r, 0, sizeof r); }
    ~Record()
    {
        if (ok)
            qmoNetAddrRecycle(&r);
    }
    bool Init(int family, const char *host, int port)
    {
        // Checked before the cast, as -1 would turn into 4294967295 as an unsigned port.
        if (port < 0)
            return false;
        ok = qmoNetAddrInit(&r, family, host, (unsigned)port) == 0;
        return ok;
    }
};

} // namespace

/* ---- qmoSocket --------------------------------------------------------------- */

qmoSocket::~qmoSocket()
{
    /* The class's own hooks: derived parts are gone by now. */
    if (m_handle != INVALID_SOCKET) {
        qmoSocket::OnClose();
        qmoSocket::DoClose();
        m_handle = INVALID_SOCKET;
    }
}

// The hooks Open, DoClose, DoBind and DoListen return true on failure, the reverse of Create, Bind
// and Listen. An override has to keep that sense, since Create reads true here as "no socket".
bool qmoSocket::Open(int family, int type, const qmoNetAddr *)
{
    m_handle = qmo_socket(family, type, 0);
    return m_handle == INVALID_SOCKET;
}

void qmoSocket::OnOpened(const qmoNetAddr *) {}

bool qmoSocket::DoClose() { return qmo_closesocket(m_handle) != 0; }

void qmoSocket::OnClose() {}

bool qmoSocket::DoBind(const qmoNetAddr *record)
{
    return qmo_bind(m_handle, record->info.ai_addr, (int)record->info.ai_addrlen) < 0;
}

bool qmoSocket::Create(int family, int type, const qmoNetAddr *record)
{
    m_lastStatus = 1;
    m_handle = INVALID_SOCKET;
    if (Open(family, type, record)) {
        // An override of Open may have left a value in the handle; after a failure the object must
        // read as closed.
        m_handle = INVALID_SOCKET;
        return false;
    }
    // Keeps child processes from inheriting the handle, which would hold the connection open after
    // this process closed it. On failure Close runs OnClose although OnOpened was never called, so
    // an OnClose override can't rely on a matching OnOpened.
    if (qmo_setsockopt_inherit(m_handle, 0) == -1) {
        Close();
        return false;
    }
    OnOpened(record);
    return true;
}

// Returns true only when the system's close failed; false covers both a good close and a socket
// that wasn't open. The handle is reset either way, so a second call does nothing.
bool qmoSocket::Close()
{
    if (m_handle == INVALID_SOCKET)
        return false;
    // Runs before DoClose so that the hook still sees a valid handle.
    OnClose();
    bool failed = DoClose();
    m_handle = INVALID_SOCKET;
    return failed;
}

bool qmoSocket::Bind(qmoNetAddr *record)
{
    if (m_handle == INVALID_SOCKET || !record || DoBind(record))
        return false;
    // Port 0 lets the system choose, so the address is read back into the caller's record. If the
    // system picks 50123, both the record and m_port end up with 50123. If the query fails, the
    // bind still counts and the port stays 0.
    if (qmoNetAddrPort(record) == 0) {
        qmoNetStorage bound;
        memset(&bound, 0, sizeof bound);
        int length = (int)sizeof bound;
        if (qmo_getsockname(m_handle, &bound.sa, &length) == 0 && length <= (int)sizeof record->storage) {
            memcpy(&record->storage, &bound, sizeof bound);
            record->info.ai_addrlen = (socklen_t)length;
        }
    }
    m_port = qmoNetAddrPort(record);
    return true;
}

bool qmoSocket::BindTo(int port, const char *host)
{
    // The record is needed only during the bind; its destructor releases it on every return path.
    Record rec;
    if (!rec.Init(m_family, host, port))
        return false;
    return Bind(&rec.r);
}

// Returns 0 on error, 1 when the socket is ready and 2 on time-out, so the result must not be
// tested as a plain boolean. Since one call may ask for several kinds, 1 doesn't say which of them
// is ready.
int qmoSocket::Select(int seconds, int microseconds, int kinds)
{
    plat_fd_set sets[3];
    plat_fd_set *use[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < 3; k++) {
        qmo_fds_zero(&sets[k]);
        // Bit k of kinds selects set k, in the order read, write, exception. With kinds 5, sets 0
        // and 2 are passed and the write set stays null.
        if (kinds & (1 << k)) {
            qmo_fds_set(m_handle, &sets[k]);
            use[k] = &sets[k];
        }
    }
    struct timeval tv = {seconds, microseconds};
    // INT_MAX seconds becomes a null time-out, which waits without limit; zero for both parts only
    // polls. Winsock ignores the first argument.
    int n = qmo_select(64, use[0], use[1], use[2], seconds == INT_MAX ? nullptr : &tv);
    if (n < 0)
        return 0;
    return n > 0 ? 1 : 2;
}

int qmoSocket::Wait(int milliseconds, int kinds)
{
    // 1500 ms becomes 1 second and 500000 microseconds.
    qmoTimeval t(milliseconds / 1000, (milliseconds % 1000) * 1000);
    t.Normalize();
    return Select(t.tv_sec, t.tv_usec, kinds);
}

bool qmoSocket::SetInherit(bool inherit) { return qmo_setsockopt_inherit(m_handle, inherit ? 1 : 0) != -1; }

bool qmoSocket::SetNonBlocking(bool nonBlocking)
{
    return qmo_setsockopt_nonblock(m_handle, nonBlocking ? 1 : 0) != -1;
}

static bool setIntOption(SOCKET s, int name, int value)
{
    return qmo_setsockopt(s, SOL_SOCKET, name, (const char *)&value, 4) == 0;
}

static bool getIntOption(SOCKET s, int name, int &value)
{
    int v = 0, length = 4;
    // The length is checked as well, so an option that fills fewer than four bytes isn't taken for
    // an int. On failure the caller's value is left as it was.
    if (qmo_getsockopt(s, SOL_SOCKET, name, (char *)&v, &length) != 0 || length != 4)
        return false;
    value = v;
    return true;
}

bool qmoSocket::SetSendBufferSize(int size) { return setIntOption(m_handle, SO_SNDBUF, size); }
bool qmoSocket::SetRecvBufferSize(int size) { return setIntOption(m_handle, SO_RCVBUF, size); }
bool qmoSocket::GetSendBufferSize(int &size) { return getIntOption(m_handle, SO_SNDBUF, size); }
bool qmoSocket::GetRecvBufferSize(int &size) { return getIntOption(m_handle, SO_RCVBUF, size); }

bool qmoSocket::GetPeerAddress(qmoNetStorage &address)
{
    int length = (int)sizeof address;
    return qmo_getpeername(m_handle, &address.sa, &length) == 0;
}

bool qmoSocket::IsRemotePeer()
{
    // Compares the host names of the connection's two ends: a client on this machine that connects
    // over loopback gives the same name twice, so the peer isn't remote.
    qmoNetStorage local, peer;
    memset(&local, 0, sizeof local);
    memset(&peer, 0, sizeof peer);
    int localLength = (int)sizeof local, peerLength = (int)sizeof peer;
    if (qmo_getsockname(m_handle, &local.sa, &localLength) != 0 ||
        qmo_getpeername(m_handle, &peer.sa, &peerLength) != 0)
        return false;
    char a[1025], b[1025];
    // Without flags getnameinfo may consult the name service, so this call can block for a while.
    if (qmo_getnameinfo(&local.sa, localLength, a, sizeof a, nullptr, 0, 0) != 0 ||
        qmo_getnameinfo(&peer.sa, peerLength, b, sizeof b, nullptr, 0, 0) != 0)
        return false;
    return strcmp(a, b) != 0;
}

// Call this straight after the operation that failed: it reads the thread's last error, which a
// later socket call may replace.
void qmoSocket::UpdateLastStatus() { m_lastStatus = WSAGetLastError() == WSAENOBUFS ? 65 : qmoStatusFromLastError(); }

// Takes ownership of the handle. A socket already held is closed first, through the same hooks as
// in Close.
void qmoSocket::Adopt(SOCKET handle)
{
    if (m_handle != INVALID_SOCKET) {
        OnClose();
        DoClose();
    }
    m_handle = handle;
    qmo_setsockopt_inherit(m_handle, 0);
    // There is no address record for a handle made elsewhere, so OnOpened overrides must accept
    // null.
    OnOpened(nullptr);
}

// m_seen is the handle the base event was built for. It lets Refresh notice that the owner has
// since been opened, closed or given another handle.
qmoSocket::RdEvent::RdEvent(qmoSocket &owner) : m_owner(&owner), m_seen(owner.GetHandle())
{
    if (m_seen != INVALID_SOCKET)
        SetBaseEvent(new qmoRdSOCKETEvent(m_seen));
}

void qmoSocket::RdEvent::Refresh()
{
    // With an unchanged handle the present base event still fits and is kept.
    if (m_owner->GetHandle() == m_seen)
        return;
    m_seen = m_owner->GetHandle();
    SetBaseEvent(m_seen != INVALID_SOCKET ? new qmoRdSOCKETEvent(m_seen) : nullptr);
}

/* ---- qmoStreamSocket --------------------------------------------------------- */

bool qmoStreamSocket::DoConnect(const qmoNetAddr *record, int seconds, int microseconds)
{
    /* INT_MAX waits as long as the system does; (0, 0) is the caller's own
    ** non-blocking start. Any other time bounds the connect: a peer whose
    ** listen queue is full would otherwise hold it for minutes. */
    if (seconds == INT_MAX || (seconds <= 0 && microseconds <= 0))
        return qmo_connect(m_handle, record->info.ai_addr, (int)record->info.ai_addrlen) == 0;
    // In non-blocking mode connect returns at once, which leaves the waiting to Select and its
    // time limit.
    if (!SetNonBlocking(true))
        return false;
    bool ok = qmo_connect(m_handle, record->info.ai_addr, (int)record->info.ai_addrlen) == 0;
    if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
        /* A failed connect shows in the exception set, a made one as writable. */
        int error = 0; /* SO_ERROR reads as a Winsock number */
        // Anything but 1 is reported as a time-out, including an error from Select itself. On 1
        // the socket may be connected or refused, and only SO_ERROR tells which: 0 means
        // connected.
        if (Select(seconds, microseconds, QMO_SOCK_WRITE | QMO_SOCK_EXCEPT) != 1)
            error = WSAETIMEDOUT;
        else if (!getIntOption(m_handle, SO_ERROR, error))
            error = WSAEINVAL;
        ok = error == 0;
        if (!ok)
            WSASetLastError(error);
    }
    // Switching the mode back may change the last error, so the connect's own error is saved and
    // restored around it.
    int kept = WSAGetLastError();
    // A socket stuck in non-blocking mode counts as a failed connect, because later reads would
    // fail instead of waiting for data.
    if (!SetNonBlocking(false))
        ok = false;
    WSASetLastError(kept);
    return ok;
}

bool qmoStreamSocket::DoRecv(void *data, int size, int &count, bool outOfBand)
{
    int n = qmo_recv(m_handle, (char *)data, size, outOfBand ? MSG_OOB : 0);
    // On failure count is left untouched. A result of 0 is no failure: on a stream it means the
    // peer has finished sending.
    if (n == -1)
        return false;
    count = n;
    return true;
}

bool qmoStreamSocket::DoSend(const void *data, int size, int &count, bool outOfBand)
{
    int n = qmo_send(m_handle, (const char *)data, size, outOfBand ? MSG_OOB : 0);
    if (n == -1)
        return false;
    count = n;
    return true;
}

bool qmoStreamSocket::Connect(const qmoNetAddr *record, int seconds, int microseconds)
{
    if (!record || !Create(record->info.ai_family, SOCK_STREAM, record))
        return false;
    // A failed connect closes the socket, so the caller never keeps one that is open but
    // unconnected.
    if (!DoConnect(record, seconds, microseconds)) {
        Close();
        return false;
    }
    return true;
}

bool qmoStreamSocket::ConnectTo(const char *host, int port, int family, int seconds, int microseconds)
{
    if (!host)
        return false;
    Record rec;
    if (!rec.Init(family, host, port))
        return false;
    return Connect(&rec.r, seconds, microseconds);
}

bool qmoStreamSocket::ConnectToSockAddr(const struct sockaddr *address, int length, int seconds, int microseconds)
{
    if (!address || length < 0)
        return false;
    // Length 0 asks for the family's own length, for example 16 for AF_INET; a family without a
    // known length is refused.
    if (length == 0 && (length = familyLength(address->sa_family)) == 0)
        return false;
    Record rec;
    if (qmoNetAddrInitBySockAddr(&rec.r, address, length) != 0)
        return false;
    // The record was filled without Init, so the flag is set by hand; without it the destructor
    // would skip the release.
    rec.ok = true;
    return Connect(&rec.r, seconds, microseconds);
}

int qmoStreamSocket::Recv(void *data, int size, bool outOfBand)
{
    int count = 0;
    if (!DoRecv(data, size, count, outOfBand)) {
        UpdateLastStatus();
        return -1;
    }
    return count;
}

// Returns -1 on failure, else the number of bytes taken. That can be fewer than size, so a caller
// with more to send must continue from there.
int qmoStreamSocket::Send(const void *data, int size, bool outOfBand)
{
    int count = 0;
    if (!DoSend(data, size, count, outOfBand)) {
        UpdateLastStatus();
        return -1;
    }
    return count;
}

qmoString qmoStreamSocket::GetPeerName()
{
    qmoNetStorage peer;
    memset(&peer, 0, sizeof peer);
    int length = (int)sizeof peer;
    qmoString text("");
    // If the peer can't be determined, the text stays empty.
    if (qmo_getpeername(m_handle, &peer.sa, &length) == 0)
        qmoNetSockAddrToText(text, &peer.sa);
    return text;
}

bool qmoStreamSocket::GetPeer(qmoString &host, int &port)
{
    qmoNetStorage peer;
    memset(&peer, 0, sizeof peer);
    int length = (int)sizeof peer;
    if (qmo_getpeername(m_handle, &peer.sa, &length) != 0)
        return false;
    return qmoNetSockAddrToHostPort(&peer.sa, host, &port);
}

/* ---- qmoAcceptSocket --------------------------------------------------------- */

bool qmoAcceptSocket::DoListen() { return qmo_listen(m_handle, 5) != 0; }

SOCKET qmoAcceptSocket::DoAccept()
{
    // The peer's address is dropped here; GetPeer can ask for it later on the accepted socket.
    qmoNetStorage peer;
    int length = (int)sizeof peer;
    return qmo_accept(m_handle, &peer.sa, &length);
}

bool qmoAcceptSocket::Listen(int port, int family, const char *host)
{
    Record rec;
    if (!rec.Init(family, host, port))
        return false;
    if (!Create(rec.r.info.ai_family, SOCK_STREAM, &rec.r))
        return false;
    // Bind also records the real port when port 0 was asked for. If either step fails, the socket
    // is closed again.
    if (!Bind(&rec.r) || qmo_listen(m_handle, 5) != 0) {
        Close();
        return false;
    }
    return true;
}

bool qmoAcceptSocket::Accept(qmoStreamSocket &target)
{
    // The target is touched only after a successful accept, so a failed one leaves its present
    // connection alone.
    SOCKET s = DoAccept();
    if (s == INVALID_SOCKET)
        return false;
    target.Adopt(s);
    return true;
}

/* ---- qmoDatagramSocket ------------------------------------------------------- */

bool qmoDatagramSocket::CreateBroadcast(int family)
{
    // Without SO_BROADCAST the system refuses to send to a broadcast address.
    return Create(family, SOCK_DGRAM, nullptr) && setIntOption(m_handle, SO_BROADCAST, 1);
}

bool qmoDatagramSocket::SendTo(const qmoNetStorage &address, const void *data, int length)
{
    /* Another family has no length we could pass without reading past the
    ** caller's storage: refused. */
    int addressLength = familyLength(address.sa.sa_family);
    int n = addressLength ? qmo_sendto(m_handle, (const char *)data, length, 0, &address.sa, addressLength) : -1;
    if (n == length)
        return true;
    UpdateLastStatus();
    return false;
}

bool qmoDatagramSocket::RecvFrom(qmoNetStorage &address, void *data, int size, int &count)
{
    int length = (int)sizeof address;
    int n = qmo_recvfrom(m_handle, (char *)data, size, 0, &address.sa, &length);
    // Accepts only a sender address whose length fits its family exactly, 16 or 28 bytes. An empty
    // datagram is valid and gives count 0.
    if (n == -1 || familyLength(address.sa.sa_family) == 0 || length != familyLength(address.sa.sa_family)) {
        UpdateLastStatus();
        return false;
    }
    count = n;
    return true;
}

/* ---- qmoServerSocket --------------------------------------------------------- */

qmoServerSocket::~qmoServerSocket()
{
    if (m_accept) {
        // Closed while the object is still whole, so that a derived accept socket's own hooks run;
        // the qmoSocket destructor would call only the base ones.
        m_accept->Close();
        delete m_accept;
    }
}

qmoStreamSocket *qmoServerSocket::Accept()
{
    // The caller owns the returned socket. Null means there is no listening socket or the accept
    // failed.
    auto *s = new qmoStreamSocket;
    if (!m_accept || !m_accept->Accept(*s)) {
        delete s;
        return nullptr;
    }
    return s;
}

qmoAcceptSocket *qmoServerSocket::CreateAcceptSocket() { return new qmoAcceptSocket; }

bool qmoServerSocket::WaitForConnection(const qmoTimeval &time)
{
    // Only 1 counts as a connection; a time-out (2) or an error (0) gives false.
    return m_accept && m_accept->Select(time.tv_sec, time.tv_usec, QMO_SOCK_READ) == 1;
}

bool qmoServerSocket::Listen(int port, const char *host)
{
    m_port = port;
    delete m_accept;
    m_accept = CreateAcceptSocket();
    // Family 0 is AF_UNSPEC, which leaves the choice to the address lookup; the socket is then
    // created with the family of the resulting record.
    if (!m_accept->Listen(port, 0, host)) {
        delete m_accept;
        m_accept = nullptr;
        SetError(3);
        return false;
    }
    // Replaces the requested port with the bound one, which differs when port 0 was asked for.
    m_port = m_accept->GetPort();
    return true;
}

qmoServerSocket::AcceptEvent::AcceptEvent(qmoServerSocket &owner) : m_owner(&owner), m_seen(INVALID_SOCKET)
{
    Refresh();
}

void qmoServerSocket::AcceptEvent::Refresh()
{
    SOCKET now = m_owner->m_accept ? m_owner->m_accept->GetHandle() : INVALID_SOCKET;
    // Nothing to do when the handle is unchanged and a base event exists exactly when a handle
    // does. The second test matters when the handles match but the event is missing or left over.
    if (now == m_seen && (GetBaseEvent() != nullptr) == (now != INVALID_SOCKET))
        return;
    m_seen = now;
    SetBaseEvent(now != INVALID_SOCKET ? new qmoRdSOCKETEvent(now) : nullptr);
}

qmoSOCKETEvent::~qmoSOCKETEvent() = default;
