/*
** Small TCP servers. See qmonetserver.h.
*/
#include "basictk/baselib/srcnet/qmonetserver.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/baselib/baselibsrc/qmotime.h"
#include "basictk/baselib/srcnet/qmohttpstream.h"
#include "basictk/baselib/srcnet/qmouri.h"

/* ---- threads ----------------------------------------------------------------------- */

qmoNetBaseThread::ExitEvent::ExitEvent(qmoNetBaseThread &thread)
    : qmoEvent(new qmoPROCESSEvent(thread.GetHandle())), m_thread(&thread)
{
}

int32_t qmoNetBaseThread::ExitEvent::Kind()
{
    // The number is drawn on first use and then shared by the whole class, so Cast can tell these
    // events apart by comparing kinds.
    static const int32_t kind = qmoEvent::NewKind();
    return kind;
}

qmoNetBaseThread::ExitEvent *qmoNetBaseThread::ExitEvent::Cast(qmoEvent *event)
{
    return event && event->GetKind() == Kind() ? static_cast<ExitEvent *>(event->Self()) : nullptr;
}

// Derived parts are already gone here, so a class whose thread needs its members must end it in
// its own destructor, as qmoNetThread does. FreeThread clears m_started, which keeps this one from
// doing it twice.
qmoNetBaseThread::~qmoNetBaseThread()
{
    if (m_started)
        qmoNetBaseThread::FreeThread();
}

void qmoNetBaseThread::FreeThread()
{
    if (m_thread != INVALID_HANDLE_VALUE && !m_detached)
        FreeStrictThread(m_thread);
    m_thread = INVALID_HANDLE_VALUE;
    m_started = false;
}

// Runs on the new thread, so the object must outlive it. OnEnd(true) gives up the thread's side;
// the owner's side follows with OnEnd(false), for instance in Join.
int qmoNetBaseThread::Body(void *self)
{
    auto *t = static_cast<qmoNetBaseThread *>(self);
    int code = t->Run();
    /* The thread's own resources (an accepted stream) go with it. */
    t->OnEnd(true);
    return code;
}

bool qmoNetBaseThread::Begin()
{
    if (!Prepare())
        return false;
    m_thread = qmoCreateThread(Body, this);
    if (m_thread == INVALID_HANDLE_VALUE || m_thread == nullptr) {
        // Both failure values become INVALID_HANDLE_VALUE, the one FreeThread and IsFinished test
        // for.
        m_thread = INVALID_HANDLE_VALUE;
        return false;
    }
    m_started = true;
    m_detached = false;
    // Called on the creating thread once the handle exists, because an ExitEvent is built from it.
    // Run may already be under way.
    OnStart();
    return true;
}

qmoNetThread::~qmoNetThread()
{
    if (m_started) {
        m_pipe.Close();
        FreeThread();
    }
}

// The thread reads from the pipe and its owner writes to it, so each side closes only its own end.
void qmoNetThread::OnEnd(bool inputSide)
{
    if (inputSide)
        m_pipe.GetInput().Close();
    else
        m_pipe.GetOutput().Close();
}

/* ---- asynchronous requests --------------------------------------------------------- */

qmoNetAsyncRequest::~qmoNetAsyncRequest()
{
    // Nothing is cancelled here: the destructor waits until the request ends by itself, unless
    // Cancel was called before.
    if (m_started && !m_joined)
        Join();
    delete m_exitEvent;
    delete m_stream; /* only when the thread never ran */
}

int qmoNetAsyncRequest::Run()
{
    // The event watches the reading end of the pipe, where the byte from Cancel arrives. The
    // handler has to wait on it along with its own work to notice.
    qmoICLStream::Event cancel(m_pipe.GetInput());
    return m_server->HandleAsyncRequest(m_stream, &cancel);
}

void qmoNetAsyncRequest::OnStart() { m_exitEvent = new ExitEvent(*this); }

void qmoNetAsyncRequest::OnEnd(bool inputSide)
{
    qmoNetThread::OnEnd(inputSide);
    if (inputSide) {
        delete m_stream;
        m_stream = nullptr;
    }
}

void qmoNetAsyncRequest::Cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    // The byte's value does not matter, only that something can be read. The flush pushes it out
    // of the stream's buffer.
    m_pipe.GetOutput() << (char)0;
    m_pipe.GetOutput().Flush();
}

bool qmoNetAsyncRequest::IsFinished() const
{
    return m_started && m_thread != INVALID_HANDLE_VALUE && qmoHandleSignalled(m_thread);
}

int qmoNetAsyncRequest::Join()
{
    if (!m_joined && m_started) {
        // Set before waiting, so a later call, the destructor's included, returns the stored code
        // without touching the freed handle.
        m_joined = true;
        DWORD code = 0;
        if (qmoWaitThread(m_thread, &code))
            m_exitCode = (int)code;
        OnEnd(false);
        FreeThread();
    }
    return m_exitCode;
}

/* ---- the base server --------------------------------------------------------------- */

qmoNetBaseServer::~qmoNetBaseServer()
{
    // Requests hold a pointer to this server, so they have to end before its members go.
    Stop();
    if (m_connectionEvent)
        Remove(m_connectionEvent); /* the processor deletes it */
    m_connectionEvent = nullptr;
}

int qmoNetBaseServer::OnUnhandled(qmoSocketStream *, bool) { return 2; }

int qmoNetBaseServer::HandleAsyncRequest(qmoSocketStream *, qmoEvent *) { return 1; }

qmoEventProcessor::Event *qmoNetBaseServer::CreateConnectionEvent() { return new qmoNetBaseConnectionEvent(*this); }

int qmoNetBaseServer::HandleRequest(qmoSocketStream *) { return 0; }

bool qmoNetBaseServer::Start(int port, const char *address)
{
    if (!Listen(port, address ? address : "")) {
        SetError(3);
        return false;
    }
    m_stopping = false;
    // Start answers true once the port listens. When OnStart refuses, that shows only in
    // m_running, and no connection event is added.
    m_running = OnStart();
    if (m_running) {
        m_connectionEvent = CreateConnectionEvent();
        Add(m_connectionEvent);
    }
    return true;
}

// INT_MAX seconds is about 68 years, in effect no limit; the loop ends through the events' return
// values.
void qmoNetBaseServer::Run() { qmoEventProcessor::Run(qmoTimeval(INT_MAX, 0), qmoTimeval(INT_MAX, 0)); }

qmoSocketStream *qmoNetBaseServer::AcceptStream(const qmoTimeval &timeout)
{
    qmoStreamSocket *socket = WaitForConnection(timeout) ? Accept() : nullptr;
    if (!socket) {
        // A timeout and a failed accept look the same to the caller: null with error 3.
        SetError(3);
        return nullptr;
    }
    auto *stream = new qmoSocketStream;
    stream->AttachSocket(socket);
    return stream;
}

bool qmoNetBaseServer::IsLocalPeer(qmoSocketStream *stream)
{
    return stream && stream->GetSocket() && !stream->GetSocket()->IsRemotePeer();
}

bool qmoNetBaseServer::OnConnection() { return ServeOne(nullptr); }

// Serves one connection; false ends the event loop. HandleRequest answers 1 for done, 2 for done
// and stop, and anything else passes the stream to OnUnhandled, where 2 stops and 3 moves it to a
// thread of its own. A given stream stays the caller's when handled, an accepted one is deleted.
bool qmoNetBaseServer::ServeOne(qmoSocketStream *given)
{
    qmoSocketStream *stream = given ? given : AcceptStream(m_acceptTimeout);
    bool owned = given == nullptr;
    if (stream) {
        int r = HandleRequest(stream);
        if (r == 1 || r == 2) {
            if (owned)
                delete stream;
            if (r == 2)
                m_stopping = true;
        } else {
            int u = OnUnhandled(stream, owned);
            if (u == 2)
                m_stopping = true;
            else if (u == 3)
                SpawnAsyncRequest(stream);
        }
    }
    // A zero timeout only collects requests that have already finished, so accepting is not held
    // up. One that ended with 2 stops the server as well.
    int reaped = ReapRequests(qmoTimeval(0, 0));
    return !(reaped == 2 || m_stopping);
}

bool qmoNetBaseServer::ProcessIdle()
{
    int idle = OnIdle();
    int reaped = ReapRequests(qmoTimeval(0, 0));
    return idle != 2 && reaped != 2;
}

void qmoNetBaseServer::SpawnAsyncRequest(qmoSocketStream *stream)
{
    auto *request = new qmoNetAsyncRequest(*this, stream);
    if (!request->Begin()) {
        fprintf(stderr, "qmoNetBaseServer::SpawnAsyncRequest: create thread failed\n");
        delete request; /* deletes the stream with it */
        return;
    }
    // Both lists must stay in step: ReapRequests waits on the events but walks the requests. The
    // exit event exists by now because Begin called OnStart.
    m_requests.push_back(request);
    m_exitEvents.push_back(request->GetExitEvent());
}

int qmoNetBaseServer::ReapRequests(const qmoTimeval &timeout)
{
    if (m_exitEvents.empty())
        return 1;
    // On a timeout or an error nothing is collected, and the requests stay for the next call.
    if (qmoEventProcessor::WaitForEvents(m_exitEvents, timeout, qmoTimeval(INT_MAX, 0)) <= 0)
        return 1;
    int result = 1;
    // The index moves on only past requests that are kept, since erasing shifts the next one into
    // place.
    for (size_t i = 0; i < m_requests.size();) {
        qmoNetAsyncRequest *r = m_requests[i];
        if (!r->GetExitEvent()->IsFired()) {
            i++;
            continue;
        }
        // Taken off the list first, because deleting the request also deletes its exit event.
        m_exitEvents.Remove(r->GetExitEvent());
        if (r->Join() == 2)
            result = 2;
        m_requests.erase(m_requests.begin() + (long)i);
        delete r;
    }
    return result;
}

void qmoNetBaseServer::Stop()
{
    if (!m_running)
        return;
    // The order matters: the listener goes first so no connection can be added, then all requests
    // are told to cancel, and only then are they awaited.
    if (m_accept) {
        m_accept->Close();
        delete m_accept;
        m_accept = nullptr;
    }
    for (qmoNetAsyncRequest *r : m_requests)
        if (!r->IsCancelled())
            r->Cancel();
    // Repeats in steps of up to one second until the last request is gone, so a handler that
    // ignores its cancel event keeps Stop waiting.
    while (!m_exitEvents.empty())
        ReapRequests(qmoTimeval(1, 0));
    m_running = false;
}

qmoNetBaseConnectionEvent::qmoNetBaseConnectionEvent(qmoNetBaseServer &server)
    : Event(new qmoServerSocket::AcceptEvent(server), server.GetAcceptTimeout().tv_sec,
            server.GetAcceptTimeout().tv_usec),
      m_server(&server)
{
}

bool qmoNetBaseConnectionEvent::OnEvent()
{
    // The flag is reset before serving, so the event can fire again for the next connection.
    GetEvent()->SetFired(false);
    return m_server->OnConnection();
}

bool qmoNetBaseConnectionEvent::OnTimeout() { return m_server->ProcessIdle(); }

/* ---- the diagnostic server --------------------------------------------------------- */

int qmoNetServer::HandleRequest(qmoSocketStream *stream)
{
    unsigned char command = 0;
    qmoStreamSocket *socket = stream->GetSocket();
    // A closed connection or command 0 gets no answer. Returning 1 marks it as handled, so
    // ServeOne deletes the stream; each connection carries one command.
    if (!socket || socket->Recv(&command, 1) != 1 || command == 0)
        return 1;
    /* Clients wait for the byte 1 before the answer of each command. */
    unsigned char ack = 1;
    switch (command) {
    case 1:
        stream->Write(&ack, 1);
        stream->Flush();
        return 1;
    case 2: {
        // The length travels in one byte, so the version text may have at most 255 characters. For
        // "1.0" the client reads 1, 3 and then the three characters.
        unsigned char length = (unsigned char)strlen(m_version);
        stream->Write(&ack, 1);
        stream->Write(&length, 1);
        stream->Write(m_version, length);
        stream->Flush();
        return 1;
    }
    case 3:
        // Only a local peer may stop the server; a remote one is dropped without the acknowledging
        // byte.
        if (!IsLocalPeer(stream))
            return 1;
        stream->Write(&ack, 1);
        stream->Flush();
        return 2;
    default: return 1;
    }
}

/* ---- the multi-session server ------------------------------------------------------ */

qmoMultiSessionServer::~qmoMultiSessionServer() { Shutdown(); }

void qmoMultiSessionServer::ReapSessions()
{
    for (size_t i = 0; i < m_sessions.size();) {
        qmoMTSession *s = m_sessions[i];
        if (!s->IsDone()) {
            i++;
            continue;
        }
        s->Wait();
        DestroySession(s);
        m_sessions.erase(m_sessions.begin() + (long)i);
    }
}

// The first byte decides: 'R', sent by qmoMultiSessionOpen, starts a session, and 'S' from a local
// peer stops the server. ServeOne does not delete the stream after this call, so each path here
// deletes it or gives it to a session.
int qmoMultiSessionServer::OnUnhandled(qmoSocketStream *stream, bool)
{
    ReapSessions();
    unsigned char c = 0;
    qmoStreamSocket *socket = stream->GetSocket();
    if (socket && socket->Recv(&c, 1) == 1) {
        if (c == 'R') {
            qmoMTSession *session = CreateSession(stream);
            if (session) {
                m_sessions.push_back(session);
                session->Start();
            } else {
                delete stream; /* no session took it */
            }
            return 1;
        }
        if (c == 'S' && IsLocalPeer(stream)) {
            delete stream;
            return 2;
        }
    }
    delete stream;
    return 1;
}

int qmoMultiSessionServer::OnIdle()
{
    ReapSessions();
    return 1;
}

void qmoMultiSessionServer::Shutdown()
{
    // Sessions are not told to end, so this waits for each to finish by itself. The list is then
    // emptied, which leaves a second call, such as the destructor's, nothing to wait for.
    for (qmoMTSession *s : m_sessions) {
        s->Wait();
        DestroySession(s);
    }
    m_sessions.clear();
    Stop();
}

bool qmoMultiSessionOpen(qmoSocketStream *stream, qmoNetAddress &address, const qmoTimeval &timeout)
{
    if (!stream || !stream->Connect(address, timeout.tv_sec, timeout.tv_usec))
        return false;
    *stream << 'R';
    // The server reads this byte before it creates the session, so it must not linger in the
    // buffer.
    stream->Flush();
    return (void *)*stream != nullptr;
}

/* ---- server-side HTTP -------------------------------------------------------------- */

void qmoHTTPStream::Answer()
{
    WriteResponse(*this, m_response);
    Flush();
}

bool qmoHTTPStream::ReadRequest()
{
    // Both are cleared so that nothing of an earlier request on this stream shows up in the next
    // answer.
    m_request.Reset();
    m_response.Reset();
    xstreambuf *source = GetSource();
    if (source && qmoHTTPReadHead(source->GetBuffer(), m_request))
        return true;
    // The refusal is sent right here, so a caller that gets false must not answer again.
    m_response.SetBadRequest();
    Answer();
    return false;
}

bool qmoHTTPStream::HandleRequest()
{
    if (strcmp(m_request.method.c_str() ? m_request.method.c_str() : "", "GET") == 0)
        HandleGet();
    else
        SendBadRequest();
    return true;
}

void qmoHTTPStream::SendBadRequest()
{
    m_response.SetBadRequest();
    Answer();
}

bool qmoHTTPStream::GetRedirect(const qmoString &, qmoString &) { return false; }

bool qmoHTTPStream::MapURI(const char *uri, qmoString &path) const
{
    std::string root;
    if (m_root.GetLength() > 0) {
        root = m_root.c_str();
    } else {
        char here[4096];
        if (!getcwd(here, sizeof here))
            return false;
        root = here;
    }
    // Trailing slashes go because each segment brings its own; a root of "/" is kept.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    /* The path part only, percent-decoded; each segment must be a plain
    ** name so the result stays under the root. */
    std::string raw(uri ? uri : "");
    // Cut before decoding, so an encoded %3F stays part of a file name.
    raw = raw.substr(0, raw.find_first_of("?#"));
    if (raw.empty() || raw[0] != '/')
        return false;
    std::string decoded;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '%') {
            // Two characters must follow the '%'. Zero is refused as well, since a NUL would end
            // the path early in the C calls below.
            int b = i + 2 < raw.size() ? qmoURIReadHex(raw.c_str() + i) : -1;
            if (b <= 0)
                return false;
            decoded += (char)b;
            i += 2;
        } else {
            decoded += raw[i];
        }
    }
    std::string out = root;
    // Starts behind the leading slash. For "/a/b" the segments are "a" at 1 and "b" at 3, then at
    // becomes 5, past the size 4, and the loop ends.
    size_t at = 1;
    while (at <= decoded.size()) {
        size_t slash = decoded.find('/', at);
        std::string segment = decoded.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? decoded.size() + 1 : slash + 1;
        if (segment.empty() || segment == ".")
            continue;
        // Splitting works on the decoded text, so "%2e%2e" is caught here as "..", and an encoded
        // slash separates segments like a plain one.
        if (segment == ".." || segment.find('\\') != std::string::npos || segment.find(':') != std::string::npos)
            return false;
        out += "/" + segment;
    }
    /* A link under the root may point anywhere: what the path finally names
    ** must lie under the root as it resolves. */
    char *realRoot = realpath(root.c_str(), nullptr);
    // realpath fails for a name that does not exist, so a missing file makes MapURI false and ends
    // as not found.
    char *real = realRoot ? realpath(out.c_str(), nullptr) : nullptr;
    bool inside = false;
    if (real) {
        size_t n = strlen(realRoot);
        // A matching prefix is not enough: with root "/srv/www", the path "/srv/www2/x" matches
        // all 8 characters but continues with '2'. A root of "/" has its slash inside the prefix
        // and needs its own case.
        inside = strncmp(real, realRoot, n) == 0 && (real[n] == 0 || real[n] == '/' || (n == 1 && realRoot[0] == '/'));
    }
    if (inside)
        path = real;
    free(real);
    free(realRoot);
    return inside;
}

namespace {

/* A request's URI for the console: control bytes, non-ASCII and the
** characters URIs must not hold raw come out as escapes. */
std::string printable(const char *uri)
{
    std::string out;
    for (const char *p = uri ? uri : ""; *p; p++) {
        if (qmoURIMustEscapePlain(*p)) {
            char hex[3];
            qmoURIWriteHex((unsigned char)*p, hex);
            // The escape is exactly three characters without a terminator, so the length is given:
            // a line feed becomes "%0A" and cannot break the console line.
            out.append(hex, 3);
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

void qmoHTTPStream::HandleGet()
{
    printf("GET request with mRequest.URI = %s\n", printable(m_request.uri.c_str()).c_str());
    fflush(stdout);
    qmoString scheme, host, urlPath;
    int port = 0;
    const char *uri = m_request.uri.c_str() ? m_request.uri.c_str() : "";
    // Clients may send an absolute URI; it is reduced to its path here because MapURI refuses
    // anything not starting with '/'.
    if (qmo_url_parse(uri, scheme, host, port, urlPath) == 1)
        m_request.uri = (std::string("/") + (urlPath.c_str() ? urlPath.c_str() : "")).c_str();
    printf("mRequest.URI = %s\n", printable(m_request.uri.c_str()).c_str());
    fflush(stdout);

    qmoString path, location;
    struct stat st;
    // A refused path and a missing file both lead to the same not-found answer, and a redirect is
    // looked up only for a file that exists.
    if (MapURI(m_request.uri.c_str(), path) && stat(path.c_str(), &st) == 0) {
        if (GetRedirect(m_request.uri, location))
            m_response.SetMovedTemporarily(location.c_str());
        else
            m_response.SetOk((int)st.st_size, qmoTime((int64_t)st.st_mtime));
    } else {
        m_response.SetNotFound();
    }
    Answer();
}
