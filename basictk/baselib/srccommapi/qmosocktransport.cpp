/*
 * Implements the socket transport registered under the "net" scheme. qmoSockTransport splits an
 * address text into host and port and makes connection points, acceptors that already listen, and
 * connectors that do nothing until started. A connector or acceptor then yields a
 * qmoSockConnection, whose stream takes over the socket; each outgoing message is gathered in
 * memory and written when its stream's last reference goes. Sockets marked for reuse are parked at
 * close in process-wide pools keyed by port, under one mutex, and taken out again by later opens
 * and accepts. A connector gives its socket away with its connection, so it can yield one
 * connection.
 */
#include "basictk/baselib/srccommapi/qmosocktransport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "basictk/baselib/srcnet/qmonetrecord.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

// Null until netLoad has run, and still null if the allocation there failed; GetInstance returns
// it as it stands.
qmoSockTransport *s_instance = nullptr;

/* "host:port" or "[IPv6 literal]:port"; a port that is missing or no
** number is 0. False for a number outside 0 to 65535, which no end point
** can have, and for an unclosed bracket. */
bool splitAddress(const char *text, std::string &host, int &port, bool &hasHost)
{
    // Null text succeeds with port 0, an empty host and hasHost false. An empty string differs:
    // the host is empty too, but hasHost becomes true.
    port = 0;
    hasHost = false;
    host.clear();
    if (!text)
        return true;
    const char *colon;
    // The brackets keep the host's own colons apart from the port's: "[a:b]:80" gives host "a:b"
    // and port 80, while "[a:b]x" is refused because only a colon or the end may follow the
    // bracket.
    if (*text == '[') {
        const char *close = strchr(text, ']');
        if (!close || (close[1] && close[1] != ':'))
            return false;
        host.assign(text + 1, (size_t)(close - text - 1));
        colon = close[1] ? close + 1 : nullptr;
    } else {
        // Without brackets the first colon ends the host, so a host that contains colons has to be
        // bracketed.
        colon = strchr(text, ':');
        host.assign(text, colon ? (size_t)(colon - text) : strlen(text));
    }
    hasHost = true;
    if (colon) {
        char *end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // make a good port look out of range.
        errno = 0;
        long p = strtol(colon + 1, &end, 10);
        // The whole rest must be digits to count as a number: "h:80x" succeeds with port 0,
        // whereas "h:70000" is a number out of range and fails.
        if (end == colon + 1 || *end != 0)
            return true;
        if (errno != 0 || p < 0 || p > 65535)
            return false;
        port = (int)p;
    }
    return true;
}

/* The address text of a host and port; an IPv6 literal goes in brackets. */
qmoString addressText(const char *host, int port)
{
    // Null is treated as an empty host. A colon inside the host is what selects the bracketed
    // form, so host "a:b" with port 80 gives "[a:b]:80", which splitAddress can take apart again.
    host = host ? host : "";
    return qmoString::Format(strchr(host, ':') ? "[%s]:%d" : "%s:%d", host, port);
}

/* The stream a connection hands out for its input: a view of the socket
** stream's buffer that keeps the connection alive. */
class qmoSockInStream : public qmoConnection::IStream {
public:
    qmoSockInStream(qmoSockConnection *c) : m_conn(c)
    {
        // The buffer attached below belongs to the connection's socket stream, so the connection
        // must outlive this view.
        c->AddRef();
        Attach(c->GetSocketStream().GetInputBuffer(), c->GetSocketStream().GetSerializer());
    }
    ~qmoSockInStream() override
    {
        // Close comes before the release: dropping the last reference would destroy the connection
        // and with it the buffer this stream still uses.
        Close();
        m_conn->Release();
    }
    bool DoClose() override { return true; }

private:
    qmoSockConnection *m_conn;
};

/* Gathers one message; written to the socket when the last reference goes. */
class StringBuf : public std::streambuf {
public:
    std::string data;

protected:
    // No put area is ever set, so single characters arrive here one at a time. An eof argument
    // stores nothing, and not_eof turns it into a value that streambuf callers read as success.
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            data.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override
    {
        data.append(s, (size_t)n);
        return n;
    }
};

} // namespace

// One outgoing message. What is written collects in m_buf and reaches the socket in a single
// SendBytes call from the last Release, so a half-written message never mixes with another one on
// the connection.
class qmoSockOSubStream : public qmoConnection::OStream {
public:
    qmoSockOSubStream(qmoSockConnection *c, unsigned seq) : m_conn(c), m_seq(seq)
    {
        c->AddRef();
        Attach(&m_buf, qmoBinarySerializer::GetInstance());
    }
    // The order matters: the bytes are sent and the notification is made while this stream still
    // holds its reference to the connection, which is given up only afterwards.
    void Release() override
    {
        if (FreeRef() > 0)
            return;
        // A stream in a failed state sends nothing, but NotifyDataSent below still runs for its
        // number, as it does when the write itself fails.
        if (!!*this)
            m_conn->SendBytes(m_buf.data.data(), m_buf.data.size());
        m_conn->NotifyDataSent(m_seq);
        m_conn->Release();
        delete this;
    }
    bool DoClose() override { return true; }

protected:
    // Protected, so that outside code ends the stream through Release. Close runs here because
    // m_buf still exists in the destructor's body.
    ~qmoSockOSubStream() override { Close(); }

private:
    qmoSockConnection *m_conn;
    // The number DoCreateOutputStream gave to its caller; NotifyDataSent reports this same number.
    unsigned m_seq;
    StringBuf m_buf;
};

/* ---- transport ---- */

qmoSockTransport *qmoSockTransport::GetInstance() { return s_instance; }

// Only host and port survive; the scheme and path are parsed and dropped.
qmoString qmoSockTransport::AddressFromURI(const qmoURI &uri)
{
    qmoString scheme, host, path;
    int port = 0;
    qmo_url_parse(uri, scheme, host, port, path);
    return addressText(host.c_str(), port);
}

qmoURI qmoSockTransport::URIFromAddress(const char *address)
{
    return qmoURI(qmoString::Format("net://%s", address ? address : ""));
}

// The point is returned with one reference, added here, which belongs to the caller.
QmoErrorT qmoSockTransport::DoCreateConnectionPoint(qmoConnectionPoint **result, const char *address)
{
    if (!result || !address)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    std::string host;
    int port = 0;
    bool hasHost = false;
    if (!splitAddress(address, host, port, hasHost))
        return E_INVALID_ARG;
    qmoNetAddress addr(port, host.c_str());
    qmoSockConnectionPoint *p = new (std::nothrow) qmoSockConnectionPoint(addr);
    if (!p)
        return E_NO_MEMORY;
    p->AddRef();
    *result = p;
    return E_OK;
}

// Without an address this listens on loopback with port 0, the usual request for a port chosen by
// the system. With reuse set, port 0 can also pick up a listening socket parked earlier on some
// other port.
QmoErrorT qmoSockTransport::DoCreateAcceptor(qmoAcceptor **result, const char *address, NtfModeT, bool reuse)
{
    if (!result)
        return E_INVALID_ARG;
    std::string host = "127.0.0.1";
    int port = 0;
    if (address) {
        bool hasHost = false;
        if (!splitAddress(address, host, port, hasHost))
            return E_INVALID_ARG;
        /* The transport serves one machine: without a host it listens on
        ** loopback, not on every interface. */
        if (host.empty())
            host = "127.0.0.1";
    }
    qmoSockAcceptor *a = new (std::nothrow) qmoSockAcceptor(reuse);
    if (!a)
        return E_NO_MEMORY;
    a->AddRef();
    // Listening begins at creation, so a port that cannot be had is reported here and not by
    // DoStart. The release then destroys the half-made acceptor, and the result slot is not
    // written.
    QmoErrorT r = a->BindAndListen(host.c_str(), port);
    if (r != E_OK) {
        a->Release();
        return r;
    }
    *result = a;
    return E_OK;
}

QmoErrorT qmoSockTransport::DoCreateConnector(qmoConnector **result, const char *address, NtfModeT, bool reuse)
{
    if (!result)
        return E_INVALID_ARG;
    std::string host;
    int port = 0;
    bool hasHost = false;
    if (!splitAddress(address, host, port, hasHost))
        return E_INVALID_ARG;
    // A missing host and an empty one (":80") are both passed as null, leaving the choice of host
    // to qmoNetAddress.
    qmoNetAddress addr(port, hasHost && !host.empty() ? host.c_str() : nullptr);
    qmoSockConnector *k = new (std::nothrow) qmoSockConnector(addr, reuse);
    if (!k)
        return E_NO_MEMORY;
    // No connection is attempted yet; that is left to DoStart.
    k->AddRef();
    *result = k;
    return E_OK;
}

/* ---- connection point ---- */

qmoSockConnectionPoint::qmoSockConnectionPoint(qmoNetAddress &address)
    : qmoConnectionPoint(
          qmoURI(qmoString::Format("net://%s", addressText(address.GetHost().c_str(), address.GetPort()).c_str())),
          QMO_CP_LOCAL | QMO_CP_LAN),
      m_resolved(true), m_address(address.GetPort(), address.GetHost().c_str())
{
}

qmoSockConnectionPoint::qmoSockConnectionPoint(const qmoURI &uri) : qmoConnectionPoint(uri, QMO_CP_LOCAL | QMO_CP_LAN)
{
}

// A point made from a URI is resolved on the first call and remembered through m_resolved. Only
// the port is taken from the URI; the host used is "localhost".
qmoString qmoSockConnectionPoint::GetAddress()
{
    if (!m_resolved) {
        qmoString scheme, host, path;
        int port = 0;
        qmo_url_parse(GetURI(), scheme, host, port, path);
        m_address.Set(port, "localhost");
        m_resolved = true;
    }
    return addressText(m_address.GetHost().c_str(), m_address.GetPort());
}

// The clone carries no reference yet, unlike the results of the DoCreate methods, and is null when
// memory runs out.
qmoConnectionPoint *qmoSockConnectionPoint::DoClone() const
{
    qmoSockConnectionPoint *p = new (std::nothrow) qmoSockConnectionPoint(GetURI());
    if (p && m_resolved) {
        p->m_address.Set(m_address.GetPort(), "localhost");
        p->m_resolved = true;
    }
    return p;
}

/* ---- non-blocking socket ---- */

bool qmoNBStreamSocket::SetNonBlockingMode(bool on)
{
    // The flag changes only after the socket has accepted the switch, so RestoreBlocking acts on
    // the mode really in force.
    if (!SetNonBlocking(on))
        return false;
    m_nonBlocking = on;
    return true;
}

// The result tells whether the socket was in non-blocking mode, not whether the switch back
// worked. On a blocking socket this does nothing and returns false.
bool qmoNBStreamSocket::RestoreBlocking()
{
    if (!m_nonBlocking)
        return false;
    SetNonBlockingMode(false);
    return true;
}

// True means connected or still connecting; the final outcome has to be fetched later, as
// qmoSockConnector::DoWait does.
bool qmoNBStreamSocket::BeginConnect(const char *host, int port)
{
    if (!host || port < 0)
        return false;
    qmoNetAddr rec;
    memset(&rec, 0, sizeof rec);
    if (qmoNetAddrInit(&rec, 0, host, (unsigned)port) != 0)
        return false;
    bool ok = false;
    if (Create(rec.info.ai_family, SOCK_STREAM, &rec)) {
        SetNonBlockingMode(true);
        // A non-blocking connect normally "fails" with one of these codes while it goes on in the
        // background, so they count as success. errno must be read before any other call can
        // change it.
        if (DoConnect(&rec, 0, 0) || errno == EINPROGRESS || errno == EWOULDBLOCK) {
            ok = true;
        } else {
            RestoreBlocking();
            Close();
        }
    }
    qmoNetAddrRecycle(&rec);
    return ok;
}

/* ---- connection ---- */

qmoSockConnection::qmoSockConnection(uint32_t ownerThread) : qmoConnection(0) { SetOwnThreadID(ownerThread); }

qmoSockConnection::~qmoSockConnection() { m_stream.Close(); }

// The stream takes the socket over. The peer is filled in only when its address can be read and
// memory allows, so a connection may be left without one.
void qmoSockConnection::AttachSocket(qmoStreamSocket *socket)
{
    m_stream.Attach(socket, nullptr);
    qmoNetAddress peer;
    if (m_stream.GetPeerAddress(peer)) {
        qmoSockConnectionPoint *p = new (std::nothrow) qmoSockConnectionPoint(peer);
        if (p) {
            p->AddRef();
            SetPeer(p);
            // Drops the reference taken just above; from here the point lives by whatever
            // reference SetPeer keeps.
            p->Release();
        }
    }
}

// Returns 0 when input is ready, 1 when there is none yet, and 2 when the stream has ended or
// failed.
int qmoSockConnection::Probe()
{
    char c = 0;
    int s = m_stream.TryRead(c);
    if (s == QMO_SER_OK)
        return 0;
    if (s == QMO_SER_INCOMPLETE)
        return 1;
    return 2;
}

QmoErrorT qmoSockConnection::DoWait(const qmoTimeval &timeout)
{
    // The stream is probed before any waiting, because input may already be there. A zero timeout
    // makes the call a pure poll that answers E_IN_PROGRESS when nothing is ready.
    int p = Probe();
    if (p == 2)
        return E_EOF;
    if (p == 0)
        return E_OK;
    if (timeout == qmoTimeval(0, 0) || !m_stream.Wait(timeout))
        return E_IN_PROGRESS;
    // A socket closed by the peer also ends the wait, so a second probe is needed to tell the end
    // of the stream from data.
    return Probe() == 2 ? E_EOF : E_OK;
}

QmoErrorT qmoSockConnection::DoCreateOutputStream(OStream **result, unsigned *id)
{
    // The counter moves only once the stream exists: with m_sequence at 4 the new stream gets 5,
    // and after a failed allocation it stays 4, which is also what the caller then finds in id.
    qmoSockOSubStream *s = new (std::nothrow) qmoSockOSubStream(this, m_sequence + 1);
    if (s)
        m_sequence++;
    if (id)
        *id = m_sequence;
    if (!s)
        return E_NO_MEMORY;
    s->AddRef();
    *result = s;
    return E_OK;
}

QmoErrorT qmoSockConnection::DoQueueForOutput(qmoIStream *stream, unsigned *id)
{
    // The data is written before this returns and takes no sequence number, so the caller gets -1
    // rather than an id to wait for.
    if (id)
        *id = (unsigned)-1;
    m_stream << *stream;
    m_stream.Flush();
    return !m_stream ? E_IO_FAILURE : E_OK;
}

QmoErrorT qmoSockConnection::DoOpenInputStream(IStream **result)
{
    // E_EMPTY means try again later, E_EOF that no more input will come.
    int p = Probe();
    if (p == 2)
        return E_EOF;
    if (p == 1)
        return E_EMPTY;
    qmoSockInStream *in = new (std::nothrow) qmoSockInStream(this);
    if (!in)
        return E_NO_MEMORY;
    in->AddRef();
    *result = in;
    return E_OK;
}

bool qmoSockConnection::SendBytes(const char *data, size_t size)
{
    if (!m_stream)
        return false;
    size_t done = 0;
    // Writes in pieces of at most 1024 bytes: 2500 go out as 1024, 1024 and 452. Errors are not
    // looked at per piece; the stream's state after the flush decides the result.
    while (done < size) {
        unsigned piece = (unsigned)std::min<size_t>(1024, size - done);
        m_stream.Write(data + done, piece);
        done += piece;
    }
    m_stream.Flush();
    return !!m_stream;
}

/* ---- connector ---- */

qmoSockConnector::qmoSockConnector(qmoNetAddress &address, bool reuse)
    : qmoConnector(0), m_target(address.GetPort(), nullptr), m_socket(new qmoNBStreamSocket())
{
    // The reuse flag is kept twice: the connector's own copy is passed on to the connection by
    // DoGetConnection, while the socket needs its copy before DoStart opens it.
    SetCachable(reuse);
    m_socket->SetReUse(reuse);
    /* An address without a host connects to the local host name. */
    m_target.Set(address.GetPort(), address.GetHost().c_str());
    qmoSockConnectionPoint *p = new (std::nothrow) qmoSockConnectionPoint(m_target);
    if (p) {
        p->AddRef();
        SetEndPoint(p);
        p->Release();
    }
}

// Deletes the socket only if no connection took it; DoGetConnection leaves null here.
qmoSockConnector::~qmoSockConnector() { delete m_socket; }

// With once set, the connect is tried to its end within the timeout. Otherwise it is only begun,
// E_OK means under way, and DoWait reports how it went. Once the socket has been given away the
// result is E_ERROR.
QmoErrorT qmoSockConnector::DoStart(const qmoTimeval &timeout, bool once)
{
    if (!m_socket)
        return E_ERROR;
    qmoString host = m_target.GetHost();
    if (once)
        return m_socket->ConnectTo(host.c_str(), m_target.GetPort(), 0, timeout.tv_sec, timeout.tv_usec) ? E_OK
                                                                                                         : E_ERROR;
    return m_socket->BeginConnect(host.c_str(), m_target.GetPort()) ? E_OK : E_ERROR;
}

QmoErrorT qmoSockConnector::DoWait(const qmoTimeval &timeout)
{
    if (!m_socket)
        return E_TIMEDOUT;
    /* A refused connect shows as an exceptional condition, not as room to
    ** write: wait for either, and let the socket's error tell them apart. */
    if (m_socket->Select(timeout.tv_sec, timeout.tv_usec, QMO_SOCK_WRITE | QMO_SOCK_EXCEPT) != 1)
        return E_TIMEDOUT;
    // Zero means the connect succeeded; a refused one leaves its error code here. Reading SO_ERROR
    // also clears it, so a failure should be acted on at the first report.
    int err = 0, len = (int)sizeof err;
    if (qmo_getsockopt(m_socket->GetHandle(), SOL_SOCKET, SO_ERROR, (char *)&err, &len) == 0 && err != 0)
        return E_CANT_CONNECT;
    return E_OK;
}

// To be called once, after the connect has succeeded, since the connector's only socket moves into
// the connection.
QmoErrorT qmoSockConnector::DoGetConnection(qmoConnection **result, NtfModeT)
{
    qmoSockConnection *c = new (std::nothrow) qmoSockConnection(GetOwnThreadID());
    if (!c)
        return E_NO_MEMORY;
    c->AddRef();
    // The socket may still be non-blocking from BeginConnect; the connection's stream is to work
    // on a blocking one.
    m_socket->RestoreBlocking();
    c->AttachSocket(m_socket);
    // Ownership has passed to the connection. Without this the destructor would delete a socket in
    // use; DoStart, DoWait and DoStop test for the null.
    m_socket = nullptr;
    c->SetCachable(IsCachable());
    *result = c;
    return E_OK;
}

// Stopping does not close the socket; it stays with the connector until the destructor runs or a
// connection takes it.
QmoErrorT qmoSockConnector::DoStop()
{
    if (m_socket)
        m_socket->RestoreBlocking();
    return E_OK;
}

/* ---- acceptor ---- */

qmoSockAcceptor::qmoSockAcceptor(bool reuse) : qmoAcceptor(0), m_server(this) { SetCachable(reuse); }

// A pending handle is a parked connection that WaitForConnection picked but nobody accepted. It
// has already left its pool, so it must be closed here.
qmoSockAcceptor::~qmoSockAcceptor()
{
    if (m_pending != INVALID_SOCKET)
        qmo_closesocket(m_pending);
}

// The handle becomes the caller's; emptying the slot keeps the destructor from closing it as well.
SOCKET qmoSockAcceptor::TakePending()
{
    SOCKET s = m_pending;
    m_pending = INVALID_SOCKET;
    return s;
}

QmoErrorT qmoSockAcceptor::BindAndListen(const char *host, int port)
{
    if (!m_server.Listen(port, host))
        return E_PORT_IN_USE;
    // The end point is built from the port the server reports, not the one asked for, because a
    // request for port 0 ends up on a different number.
    qmoNetAddress addr(m_server.GetPort(), nullptr);
    qmoSockConnectionPoint *p = new (std::nothrow) qmoSockConnectionPoint(addr);
    if (!p)
        return E_NO_MEMORY;
    p->AddRef();
    SetEndPoint(p);
    p->Release();
    return E_OK;
}

// The socket has been listening since BindAndListen, so there is nothing to start; only once makes
// the call wait for a connection.
QmoErrorT qmoSockAcceptor::DoStart(const qmoTimeval &timeout, bool once)
{
    if (!once)
        return E_OK;
    return m_server.WaitForConnection(timeout) ? E_OK : E_TIMEDOUT;
}

QmoErrorT qmoSockAcceptor::DoWait(const qmoTimeval &timeout)
{
    return m_server.WaitForConnection(timeout) ? E_OK : E_TIMEDOUT;
}

QmoErrorT qmoSockAcceptor::DoGetConnection(qmoConnection **result, NtfModeT)
{
    qmoSockConnection *c = new (std::nothrow) qmoSockConnection(GetOwnThreadID());
    if (!c)
        return E_NO_MEMORY;
    c->AddRef();
    // The zero-time wait keeps Accept from blocking when no client is there. For a cachable
    // acceptor it can also place a parked connection in the pending slot, from which Accept then
    // takes it.
    qmoStreamSocket *s = m_server.WaitForConnection(qmoTimeval(0, 0)) ? m_server.Accept() : nullptr;
    if (!s) {
        c->Release();
        return E_NOT_CONNECTED;
    }
    c->AttachSocket(s);
    c->SetCachable(IsCachable());
    *result = c;
    return E_OK;
}

/* ---- socket pools ---- */

namespace {

// A handle in these maps belongs to the pool. Whoever wants to use or close it must first remove
// it under the mutex, so that no two threads act on the same handle.
struct Pools {
    MT_LIBRARY_GUARD mutex;
    std::map<int, std::vector<SOCKET>> connected; /* by the peer's port */
    std::map<int, std::vector<SOCKET>> accepted;  /* by the listening port */
    // One handle per port, unlike the two lists above.
    std::map<int, SOCKET> listening;
};

/* Made on first use; lives to the end of the process. */
Pools &pools()
{
    // Held by a pointer that is not deleted, so sockets closed during static destruction still
    // find the pools.
    static Pools *p = new Pools();
    return *p;
}

struct PoolLock {
    PoolLock() { pools().mutex.Lock(); }
    ~PoolLock() { pools().mutex.Unlock(); }
};

/* Zero-time select on one handle: 0 nothing, 1 readable, 2 exception,
** -1 select failed. */
int probeHandle(SOCKET h)
{
    plat_fd_set rd, ex;
    qmo_fds_zero(&rd);
    qmo_fds_zero(&ex);
    qmo_fds_set(h, &rd);
    qmo_fds_set(h, &ex);
    struct timeval tv = {0, 0};
    int n = qmo_select((int)h + 1, &rd, nullptr, &ex, &tv);
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    // The exception is tested first, so a handle that is both readable and exceptional gives 2.
    if (qmo_fds_isset(h, &ex))
        return 2;
    return qmo_fds_isset(h, &rd) ? 1 : 0;
}

/* Reads and drops what waits on a readable handle. False when the handle
** is dead: an error, or readable with nothing to read (the peer closed). */
bool drain(SOCKET h)
{
    char scratch[1024];
    uint32_t pending = 0;
    // The caller found the handle readable; with no byte waiting, that means the peer has closed.
    if (qmo_ioctlsocket_ionread(h, &pending) != 0 || pending == 0)
        return false;
    // The count is read anew after each receive: 3000 waiting bytes take reads of 1024, 1024 and
    // 952, and bytes arriving meanwhile are dropped too. Leftovers would otherwise reach the next
    // user as the start of its input.
    while (pending > 0) {
        if (qmo_recv(h, scratch, (int)sizeof scratch, 0) <= 0)
            return false;
        if (qmo_ioctlsocket_ionread(h, &pending) != 0)
            return false;
    }
    return true;
}

/* A live handle to park: nothing ready, or readable with data that could
** be drained. */
bool parkable(SOCKET h)
{
    // This is more than a test: unread input on a live handle is thrown away. An exceptional
    // condition or a failed select gives false.
    int p = probeHandle(h);
    if (p == 0)
        return true;
    if (p != 1)
        return false;
    return drain(h);
}

// On true the pool owns the handle. On false, when memory ran out, it stays with the caller, which
// then closes it for real.
bool parkIn(std::map<int, std::vector<SOCKET>> &pool, int port, SOCKET h)
{
    PoolLock lock;
    try {
        pool[port].push_back(h);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Hands out the handle parked longest and makes the caller its owner; INVALID_SOCKET when none is
// parked for the port.
SOCKET takeFrom(std::map<int, std::vector<SOCKET>> &pool, int port)
{
    PoolLock lock;
    auto it = pool.find(port);
    if (it == pool.end() || it->second.empty())
        return INVALID_SOCKET;
    SOCKET h = it->second.front();
    it->second.erase(it->second.begin());
    return h;
}

} // namespace

bool ReUsableConnectedSocket::Open(int family, int type, const qmoNetAddr *record)
{
    m_reused = false;
    // Remembered even when a new socket is opened, because DoClose parks the handle under this
    // port.
    m_pooledPort = record ? qmoNetAddrPort(record) : 0;
    if (!record || !m_reuse)
        return qmoStreamSocket::Open(family, type, record);
    for (;;) {
        SOCKET h = takeFrom(pools().connected, m_pooledPort);
        if (h == INVALID_SOCKET)
            break;
        /* A parked handle whose peer has closed would swallow the next
        ** message: only a live one is handed out. */
        if (!parkable(h)) {
            qmo_closesocket(h);
            continue;
        }
        // No new socket is made on this path; m_reused tells DoConnect to skip connecting, as the
        // handle still is connected.
        m_handle = h;
        m_reused = true;
        return false;
    }
    return qmoStreamSocket::Open(family, type, record);
}

bool ReUsableConnectedSocket::DoConnect(const qmoNetAddr *record, int seconds, int microseconds)
{
    if (m_reuse && m_reused)
        return true; /* still connected to the same peer */
    return qmoStreamSocket::DoConnect(record, seconds, microseconds);
}

bool ReUsableConnectedSocket::DoClose()
{
    m_reused = false;
    // The tests run in this order so that only a live handle is put in the pool. If any of them
    // fails, the socket is really closed; otherwise the handle stays open in the pool.
    if (!m_reuse || !parkable(m_handle) || !parkIn(pools().connected, m_pooledPort, m_handle))
        return qmoStreamSocket::DoClose();
    m_pooledPort = 0;
    return false;
}

bool ReUsableAcceptedSocket::DoClose()
{
    // No reuse flag is tested here, because qmoSockServer::Accept makes this class only for
    // cachable acceptors.
    if (!parkable(m_handle) || !parkIn(pools().accepted, m_listeningPort, m_handle))
        return qmoStreamSocket::DoClose();
    return false;
}

bool ReUsableAcceptSocket::Open(int family, int type, const qmoNetAddr *record)
{
    m_reused = false;
    int port = record ? qmoNetAddrPort(record) : 0;
    for (;;) {
        SOCKET h = INVALID_SOCKET;
        {
            PoolLock lock;
            std::map<int, SOCKET> &pool = pools().listening;
            // A given port must match exactly; port 0 accepts any parked listener, in practice the
            // one with the lowest port.
            auto it = port > 0 ? pool.find(port) : pool.begin();
            if (it != pool.end()) {
                h = it->second;
                pool.erase(it);
            }
        }
        if (h == INVALID_SOCKET)
            break;
        // Being readable is no reason to reject a listener, since it only means that a client is
        // waiting. Only an exception or a failed select gets it closed, and the search goes on.
        if (probeHandle(h) == 2 || probeHandle(h) < 0) {
            qmo_closesocket(h);
            continue;
        }
        m_handle = h;
        m_reused = true;
        return false;
    }
    return qmoAcceptSocket::Open(family, type, record);
}

// A reused handle is still bound and listening from before, so neither this nor DoListen repeats
// the system call.
bool ReUsableAcceptSocket::DoBind(const qmoNetAddr *record)
{
    return m_reused ? false : qmoAcceptSocket::DoBind(record);
}

bool ReUsableAcceptSocket::DoListen() { return m_reused ? false : qmoAcceptSocket::DoListen(); }

SOCKET ReUsableAcceptSocket::DoAccept()
{
    // A parked connection chosen by WaitForConnection goes first; only without one is a new
    // connection accepted from the listener.
    if (m_owner && m_owner->HasPending())
        return m_owner->TakePending();
    return qmoAcceptSocket::DoAccept();
}

bool ReUsableAcceptSocket::DoClose()
{
    // Unless the handle is broken it is parked while still listening, so clients can go on
    // queueing on the port until Open takes it again.
    int p = probeHandle(m_handle);
    if (p == 2 || p < 0)
        return qmoAcceptSocket::DoClose();
    SOCKET replaced = INVALID_SOCKET;
    {
        PoolLock lock;
        try {
            auto at = pools().listening.find(m_port);
            if (at != pools().listening.end())
                replaced = at->second;
            pools().listening[m_port] = m_handle;
        } catch (const std::bad_alloc &) {
            return qmoAcceptSocket::DoClose();
        }
    }
    /* The newer handle replaces it: nobody could take the older one again. */
    if (replaced != INVALID_SOCKET && replaced != m_handle)
        qmo_closesocket(replaced);
    m_reused = false;
    return false;
}

qmoAcceptSocket *qmoSockServer::CreateAcceptSocket()
{
    if (m_owner->IsCachable())
        return new ReUsableAcceptSocket(m_owner);
    return new qmoAcceptSocket();
}

qmoStreamSocket *qmoSockServer::Accept()
{
    qmoStreamSocket *s;
    // The listening port goes with the socket so that its DoClose parks it in the list
    // WaitForConnection searches for this server.
    if (m_owner->IsCachable())
        s = new ReUsableAcceptedSocket(GetPort());
    else
        s = new qmoStreamSocket();
    if (!m_accept || !m_accept->Accept(*s)) {
        delete s;
        return nullptr;
    }
    return s;
}

// For a cachable acceptor, input on a parked connection counts as a new connection. A client that
// reuses its own parked socket does not connect again, so the listener would not show it; its
// first bytes do.
bool qmoSockServer::WaitForConnection(const qmoTimeval &time)
{
    if (!m_owner->IsCachable())
        return qmoServerSocket::WaitForConnection(time);
    // A connection picked earlier and not yet accepted answers at once; going on could overwrite
    // it with another handle.
    if (m_owner->HasPending())
        return true;
    if (!m_accept)
        return false;
    // The list is copied so that the mutex is not held during the select, which may last without
    // limit. The copy can be out of date afterwards, hence takeOut below.
    std::vector<SOCKET> parked;
    {
        PoolLock lock;
        auto it = pools().accepted.find(GetPort());
        if (it != pools().accepted.end())
            parked = it->second;
    }
    SOCKET listener = m_accept->GetHandle();
    plat_fd_set rd, ex;
    qmo_fds_zero(&rd);
    qmo_fds_zero(&ex);
    SOCKET top = listener;
    for (SOCKET h : parked) {
        qmo_fds_set(h, &rd);
        qmo_fds_set(h, &ex);
        top = std::max(top, h);
    }
    qmo_fds_set(listener, &rd);
    qmo_fds_set(listener, &ex);
    struct timeval tv = {time.tv_sec, time.tv_usec};
    int n = qmo_select((int)top + 1, &rd, nullptr, &ex, time.IsInfinite() ? nullptr : &tv);
    if (n <= 0)
        return false;
    // A new connection wins over parked ones, which stay in the pool for a later call.
    if (qmo_fds_isset(listener, &rd))
        return true;
    // True only for the thread that really removed the handle; one that another thread took in the
    // meantime must be neither closed nor used here.
    auto takeOut = [&](SOCKET h) {
        PoolLock lock;
        std::vector<SOCKET> &v = pools().accepted[GetPort()];
        auto at = std::find(v.begin(), v.end(), h);
        if (at == v.end())
            return false;
        v.erase(at);
        return true;
    };
    for (SOCKET h : parked) {
        if (!qmo_fds_isset(h, &ex))
            continue;
        bool readable = qmo_fds_isset(h, &rd) != 0;
        if (takeOut(h))
            qmo_closesocket(h);
        qmo_fds_clear(h, &rd);
        // n is select's count over both sets, so a handle that was readable and exceptional was
        // counted twice. Clearing it from the read set above keeps the next loop from looking at
        // it.
        n -= readable ? 2 : 1;
    }
    if (n <= 0)
        return false;
    for (SOCKET h : parked) {
        if (!qmo_fds_isset(h, &rd) || !takeOut(h))
            continue;
        // Waiting bytes mean the client is using the connection again. The handle has left the
        // pool and belongs to the acceptor until Accept or the destructor takes it.
        uint32_t pending = 0;
        if (qmo_ioctlsocket_ionread(h, &pending) == 0 && pending > 0) {
            m_owner->SetPending(h);
            return true;
        }
        qmo_closesocket(h); /* an error, or the peer has closed */
        if (--n <= 0)
            return false;
    }
    return false;
}

/* ---- load ---- */

static void netLoad()
{
    // An instance that already exists is kept, and without one nothing is registered.
    if (!s_instance)
        s_instance = new (std::nothrow) qmoSockTransport();
    if (s_instance)
        qmoTransport::RegisterNew(nullptr, s_instance, "net", 2, 1, 5);
}

QMO_LOAD_ROW(qmoLoadRowNetTransport, QMO_LOAD_NET_TRANSPORT, netLoad, nullptr);
