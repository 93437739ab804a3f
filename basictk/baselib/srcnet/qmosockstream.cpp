/*
** Socket streams and the control requests. See qmosockstream.h.
*/
#include "basictk/baselib/srcnet/qmosockstream.h"

#include <cstring>
#include <string>

#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/rtlcore/qmomem.h"

/* ---- Buffers ----------------------------------------------------------------- */

qmoSocketStreamBuf::qmoSocketStreamBuf(qmoStreamSocket *s) : qmoIOStreamBuf(QMO_STREAM_BUFFER_SIZE), socket(s) {}

// A peer close (0 from Recv) and a failure (-1) both come back as -1, so the caller sees one
// end-of-data result and turns to the flag or the socket's last status for the cause.
int qmoSocketStreamBuf::ReadSome(char *data, int size)
{
    timedOut = false;
    if (!socket)
        return -1;
    // An infinite time-out skips Select and leaves the waiting to Recv. A finite one, say 2
    // seconds, waits at most that long, and Recv runs once Select answers 1.
    if (readTimeout.IsInfinite() || socket->Select(readTimeout.tv_sec, readTimeout.tv_usec, QMO_SOCK_READ) == 1) {
        int n = socket->Recv(data, size, false);
        return n > 0 ? n : -1;
    }
    timedOut = true;
    return -1;
}

int qmoSocketStreamBuf::WriteSome(const char *data, int size)
{
    if (!socket)
        return -1;
    int n = socket->Send(data, size, false);
    return n < 0 ? -1 : n;
}

SOCKET qmoSocketStreamBuf::GetSocketHandle() const { return socket ? socket->GetHandle() : INVALID_SOCKET; }

int qmoSocketStreamBuf::GetSocketLastStatus() const { return socket ? socket->GetLastStatus() : 1; }

xsocketbuf::xsocketbuf(qmoStreamSocket *s) : qmoSocketStreamBuf(s) { Init(static_cast<qmoSocketStreamBuf *>(this)); }

qmoBaseEvent *xsocketbuf::CreateReadEvent() { return new qmoRdSOCKETEvent(GetSocketHandle()); }

qmoBaseEvent *xsocketbuf::CreateWriteEvent() { return new qmoWrSOCKETEvent(GetSocketHandle()); }

void xsocketbuf::SetTimeout(int32_t seconds, int32_t microseconds) { readTimeout = qmoTimeval(seconds, microseconds); }

// Select with zero times polls without blocking, so Fill is tried just when input or a close is
// waiting. An end of data that is no time-out marks the buffer ended. The view lives in inView and
// points into this buffer; ReturnInput or the next TryInput ends its life.
std::streambuf *xsocketbuf::TryInput()
{
    AllocateBuffer();
    if (socket && socket->Select(0, 0, QMO_SOCK_READ) == 1 && traits_type::eq_int_type(Fill(), traits_type::eof()) &&
        !timedOut)
        SetEnded();
    inView.emplace(gptr(), egptr());
    return &*inView;
}

// With nothing pending, sync is skipped; a failing sync marks the buffer ended. The view starts at
// pptr(), behind bytes that may still be unsent, so writing through it cannot overwrite them.
std::streambuf *xsocketbuf::TryOutput()
{
    AllocateBuffer();
    if (socket && socket->Select(0, 0, QMO_SOCK_WRITE) == 1 && pbase() != pptr() && qmoIOStreamBuf::sync() != 0)
        SetEnded();
    outView.emplace(pptr(), epptr());
    return &*outView;
}

/* ---- The stream ---------------------------------------------------------------- */

qmoSocketStream::qmoSocketStream(qmoStreamSocket *socket, qmoIOSerializer *serializer) { Attach(socket, serializer); }

// Close has to run here, while DoClose still resolves to this class: once the base destructor
// runs, the override is out of reach.
qmoSocketStream::~qmoSocketStream() { Close(); }

// Takes the socket over. Whatever the stream held is released first, open or not, so the argument
// must not be the socket already held: Release(true) would delete it.
void qmoSocketStream::Attach(qmoStreamSocket *socket, qmoIOSerializer *serializer)
{
    if (IsOpen())
        Close();
    Release(true);
    if (!serializer)
        serializer = qmoXDRSerializer::GetInstance();
    m_socket = socket;
    m_buffer = new xsocketbuf(socket);
    OpenInput(m_buffer, serializer);
    OpenOutput(m_buffer, serializer);
}

// The new socket connects before the present one is touched, so a failed attempt leaves the stream
// as it was. A null host is passed as "", which ConnectTo takes as loopback.
bool qmoSocketStream::Connect(qmoNetAddress &address, int seconds, int microseconds)
{
    qmoStreamSocket *s = CreateSocket();
    qmoString host = address.GetHost();
    if (!s->ConnectTo(host.c_str() ? host.c_str() : "", address.GetPort(), 0, seconds, microseconds)) {
        delete s;
        return false;
    }
    AttachSocket(s);
    return true;
}

// Both directions let go of the buffer before it is deleted, or they would keep a dangling
// pointer. The members end up null, so a repeated call frees nothing twice.
void qmoSocketStream::Release(bool deleteSocket)
{
    OpenInput(nullptr, nullptr);
    OpenOutput(nullptr, nullptr);
    delete m_buffer;
    m_buffer = nullptr;
    if (deleteSocket && m_socket) {
        m_socket->Close();
        delete m_socket;
    }
    m_socket = nullptr;
}

bool qmoSocketStream::DoClose()
{
    // The base closes first, while buffer and socket still exist; Release then frees both whatever
    // the result was.
    bool ok = qmoCLStream::DoClose();
    Release(true);
    return ok;
}

// Pending output is pushed out while the buffer still has its socket. m_socket is cleared before
// Close because DoClose calls Release(true), which would otherwise delete the socket being handed
// over. Release(false) covers a stream that was not open. The caller owns the result, which is
// null when no socket was attached.
qmoStreamSocket *qmoSocketStream::DetachSocket()
{
    qmoStreamSocket *s = m_socket;
    if (m_buffer)
        m_buffer->pubsync();
    m_socket = nullptr;
    if (IsOpen())
        Close();
    Release(false);
    return s;
}

bool qmoSocketStream::GetPeerAddress(qmoNetAddress &address)
{
    qmoString host;
    int port = 0;
    if (!m_socket || !m_socket->GetPeer(host, port))
        return false;
    address.Set(port, host.c_str() ? host.c_str() : "");
    return true;
}

bool qmoSocketStream::SendUrgent(char byte)
{
    int count = 0;
    if (m_socket && m_socket->DoSend(&byte, 1, count, true) && count == 1)
        return true;
    // DoSend is called directly instead of through Send, so the failure's status has to be fetched
    // here.
    if (m_socket)
        m_socket->UpdateLastStatus();
    return false;
}

bool qmoSocketStream::ReceiveUrgent(char &byte)
{
    int count = 0;
    if (m_socket && m_socket->DoRecv(&byte, 1, count, true) && count == 1)
        return true;
    if (m_socket)
        m_socket->UpdateLastStatus();
    return false;
}

int qmoSocketStream::GetHandle() { return m_socket && m_socket->IsOpen() ? (int)m_socket->GetHandle() : -1; }

qmoSocketStream::OOBEvent::OOBEvent(qmoSocketStream &owner) : m_owner(&owner), m_seen(nullptr) { Refresh(); }

// The base event is rebuilt when the stream holds another socket object than last time. The second
// comparison also forces a rebuild when an event exists without a socket, or a socket without an
// event.
void qmoSocketStream::OOBEvent::Refresh()
{
    qmoStreamSocket *now = m_owner->GetSocket();
    if (now == m_seen && (GetBaseEvent() != nullptr) == (now != nullptr))
        return;
    m_seen = now;
    SetBaseEvent(now ? new qmoExSOCKETEvent(now->GetHandle()) : nullptr);
}

bool qmoSocketStreamConnectAddress(qmoSocketStream *stream, qmoNetAddress &address, int seconds, int microseconds)
{
    return stream && stream->Connect(address, seconds, microseconds);
}

/* ---- Word lists ------------------------------------------------------------------ */

void qmoWordList::Clear()
{
    for (char *w : storage)
        qmoFree(w);
    storage.clear();
    words = nullptr;
    count = 0;
}

qmoIStream &operator>>(qmoIStream &in, qmoWordList &list)
{
    list.Clear();
    int32_t n = 0;
    in >> n;
    if (!in)
        return in;
    /* The count comes from the peer: bounded before anything is read. */
    if (n < 0 || n > QMO_WORDLIST_MAX) {
        in.SetState(QMO_STREAM_FAIL);
        return in;
    }
    for (int32_t i = 0; i < n; i++) {
        qmoString word;
        in >> word;
        if (!in)
            break; /* the peer ended early: the list holds what arrived */
        const char *text = word.c_str() ? word.c_str() : "";
        size_t length = strlen(text);
        char *copy = (char *)qmoAlloc(length + 1);
        memcpy(copy, text, length + 1);
        list.storage.push_back(copy);
    }
    // words points into the vector's own array, so it is taken after the loop, when push_back can
    // no longer move that array.
    list.count = (int)list.storage.size();
    list.words = list.storage.data();
    return in;
}

/* ---- Control requests ------------------------------------------------------------- */

namespace {

/* A connected socket to the address, or null. */
qmoStreamSocket *connectTo(qmoNetAddress &address)
{
    if (address.GetError() != 0)
        return nullptr;
    auto *s = new qmoStreamSocket;
    qmoString host = address.GetHost();
    if (!s->ConnectTo(host.c_str() ? host.c_str() : "", address.GetPort(), 0, INT_MAX, 0)) {
        delete s;
        return nullptr;
    }
    return s;
}

bool sendByte(qmoStreamSocket *s, unsigned char b) { return s->Send(&b, 1) == 1; }

bool recvByte(qmoStreamSocket *s, unsigned char &b) { return s->Recv(&b, 1) == 1; }

void finish(qmoStreamSocket *s)
{
    s->Close();
    delete s;
}

/* Sends the command and reads the one-byte answer; true when it is 1. */
bool command(qmoStreamSocket *s, unsigned char code)
{
    unsigned char answer = 0;
    // The chain stops at the first failure, so no answer is awaited for a command that was not
    // sent.
    return sendByte(s, code) && recvByte(s, answer) && answer == 1;
}

} // namespace

bool qmoNetServerPing(qmoNetAddress &address)
{
    qmoStreamSocket *s = connectTo(address);
    if (!s)
        return false;
    bool ok = command(s, 1);
    finish(s);
    return ok;
}

qmoString qmoNetServerGetVersion(qmoNetAddress &address)
{
    qmoString result("");
    qmoStreamSocket *s = connectTo(address);
    if (!s)
        return result;
    // The length is one byte, at most 255, so it fits the 256-byte array. Recv may deliver less
    // than asked: for length 10 and a first count of 4, the next call asks for 6 bytes at text +
    // 4. A text cut short gives the empty result.
    unsigned char length = 0;
    if (command(s, 2) && recvByte(s, length)) {
        char text[256];
        int got = 0;
        while (got < length) {
            int n = s->Recv(text + got, length - got);
            if (n <= 0)
                break;
            got += n;
        }
        if (got == length)
            result = qmoString(std::string(text, (size_t)got).c_str());
    }
    finish(s);
    return result;
}

bool qmoNetServerStop(qmoNetAddress &address)
{
    qmoStreamSocket *s = connectTo(address);
    if (!s)
        return false;
    bool ok = command(s, 3);
    finish(s);
    return ok;
}

bool qmoNetSocketStreamHandshake(qmoSocketStream &stream, qmoNetAddress &address, int seconds, int microseconds)
{
    if (!stream.Connect(address, seconds, microseconds))
        return false;
    // The answer is read from the socket itself, one byte and no more, so whatever follows it is
    // left for the stream's buffer.
    if (command(stream.GetSocket(), 0))
        return true;
    stream.Close();
    return false;
}

bool qmoNetSendStopRequest(qmoNetAddress &address, qmoSocketStream *stream)
{
    qmoSocketStream *own = stream ? nullptr : new qmoSocketStream;
    qmoSocketStream *use = stream ? stream : own;
    bool ok = use->Connect(address, INT_MAX, 0);
    if (ok) {
        *use << 'S';
        // The byte may still sit in the buffer, so the stream's state is tested after the flush,
        // when a failed send can show.
        use->Flush();
        ok = (void *)*use != nullptr;
    }
    /* A stream made here serves this one request. */
    delete own;
    return ok;
}
