/*
** Browser-backed HTTP streams. See qmobrowserstream.h.
*/
#include "basictk/baselib/srcnet/qmobrowserstream.h"

#include <climits>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/srcnet/qmoauxwnd.h"
#include "basictk/baselib/srcnet/qmouri.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platkobj.h"

namespace {

struct Callbacks {
    qmoBrowserOpenFn openGet = nullptr, openHead = nullptr;
    qmoBrowserOpenPostFn openPost = nullptr;
    qmoBrowserCloseFn close = nullptr;
    qmoBrowserFiveFn five = nullptr;
    qmoBrowserReadFn read = nullptr;
    qmoBrowserResponseFn response = nullptr;
    qmoBrowserFreeTextFn freeText = nullptr;
    qmoBrowserIdleFn idleNotify = nullptr;
    qmoBrowserPollFn poll = nullptr;
    qmoBrowserMarshalledCallFn marshalledCall = nullptr;
} g_callbacks;

bool infinite(const qmoTimeval &t) { return t.tv_sec == INT_MAX; }

} // namespace

#define QMO_BROWSER_ENTRY(Name, field, Type)                                                                           \
    void qmoHTTPBrowserSet##Name(Type f) { g_callbacks.field = f; }                                                    \
    Type qmoHTTPBrowserGet##Name(void) { return g_callbacks.field; }

QMO_BROWSER_ENTRY(OpenGet, openGet, qmoBrowserOpenFn)
QMO_BROWSER_ENTRY(OpenHead, openHead, qmoBrowserOpenFn)
QMO_BROWSER_ENTRY(OpenPost, openPost, qmoBrowserOpenPostFn)
QMO_BROWSER_ENTRY(Close, close, qmoBrowserCloseFn)
QMO_BROWSER_ENTRY(Five, five, qmoBrowserFiveFn)
QMO_BROWSER_ENTRY(Read, read, qmoBrowserReadFn)
QMO_BROWSER_ENTRY(Response, response, qmoBrowserResponseFn)
QMO_BROWSER_ENTRY(FreeText, freeText, qmoBrowserFreeTextFn)
QMO_BROWSER_ENTRY(IdleNotify, idleNotify, qmoBrowserIdleFn)
QMO_BROWSER_ENTRY(Poll, poll, qmoBrowserPollFn)
QMO_BROWSER_ENTRY(MarshalledCall, marshalledCall, qmoBrowserMarshalledCallFn)

/* ---- the transport through the table --------------------------------------------- */

qmoHTTPBrowserStreamBaseImp::qmoHTTPBrowserStreamBaseImp() : m_lastNotify(qmoEventNow()) {}

int qmoHTTPBrowserStreamBaseImp::OpenGet(const char16_t *url, const char16_t *headers, int &handle)
{
    return g_callbacks.openGet ? g_callbacks.openGet(url, headers, &handle) : -1;
}

int qmoHTTPBrowserStreamBaseImp::Close(int handle) { return g_callbacks.close ? g_callbacks.close(handle) : -1; }

int qmoHTTPBrowserStreamBaseImp::Five(int a, int b, int c, int d, int e)
{
    return g_callbacks.five ? g_callbacks.five(a, b, c, d, e) : -1;
}

int qmoHTTPBrowserStreamBaseImp::OpenPost(const char16_t *url, const char16_t *headers, const char16_t *bodyFile,
                                          int &handle)
{
    return g_callbacks.openPost ? g_callbacks.openPost(url, headers, bodyFile, &handle) : -1;
}

int qmoHTTPBrowserStreamBaseImp::Read(int handle, void *buffer, int size)
{
    return g_callbacks.read ? g_callbacks.read(handle, buffer, size) : -1;
}

int qmoHTTPBrowserStreamBaseImp::OpenHead(const char16_t *url, const char16_t *headers, int &handle)
{
    return g_callbacks.openHead ? g_callbacks.openHead(url, headers, &handle) : -1;
}

int qmoHTTPBrowserStreamBaseImp::GetResponse(int handle, char16_t *&text)
{
    return g_callbacks.response ? g_callbacks.response(handle, &text) : 0;
}

void qmoHTTPBrowserStreamBaseImp::FreeText(char16_t *&text)
{
    if (g_callbacks.freeText)
        g_callbacks.freeText(&text);
    text = nullptr;
}

void qmoHTTPBrowserStreamBaseImp::Idle(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (!g_callbacks.idleNotify)
        return;
    bool notify;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        qmoTimeval now = qmoEventNow();
        notify = now - m_lastNotify > qmoTimeval(1, 0) || now - m_lastNotify == qmoTimeval(1, 0);
        if (notify)
            m_lastNotify = now;
    }
    if (notify)
        g_callbacks.idleNotify();
}

void *qmoHTTPBrowserStreamBaseImp::GetContext()
{
    void *context = thrThread_GetCurrent();
    if (!context && g_callbacks.poll)
        context = g_callbacks.poll();
    return context;
}

/* ---- input buffers ----------------------------------------------------------------- */

xbrowserstreambuf::xbrowserstreambuf(int handle, qmoHTTPBrowserStreamBase *transport)
    : qmoIStreamBuf(4096), m_handle(handle), m_transport(transport), m_timeout(INT_MAX, 0), m_lastData(qmoEventNow())
{
    SetSize(0x10400);
    Init(this);
}

int xbrowserstreambuf::RawRead(char *data, int count)
{
    int got = 0;
    while (got < count) {
        if (m_end)
            break;
        int n = m_transport->Read(m_handle, data + got, count - got);
        if (n < 0) {
            m_end = true;
            break;
        }
        if (n > 0) {
            got += n;
            m_lastData = qmoEventNow();
            continue;
        }
        /* Nothing yet: a finite time-out ends the body when data stays
        ** away; otherwise wait and ask again. */
        if (!infinite(m_timeout)) {
            if (qmoEventNow() - m_lastData > m_timeout) {
                m_end = true;
                break;
            }
            if (got > 0)
                break;
        }
        m_transport->Idle(1.0);
    }
    return got > 0 ? got : -1;
}

qmoBaseEvent *xbrowserstreambuf::CreateEvent() { return new qmoAlwaysEvent; }

bool xbrowserstreambuf::IsTimedOut()
{
    if (infinite(m_timeout))
        return false;
    return m_end || qmoEventNow() - m_lastData > m_timeout;
}

xfakebuf::xfakebuf() : qmoIStreamBuf(4096) { Init(this); }

qmoBaseEvent *xfakebuf::CreateEvent() { return new qmoAlwaysEvent; }

/* ---- the stream -------------------------------------------------------------------- */

qmoHTTPBrowserStream::qmoHTTPBrowserStream(qmoHTTPBrowserStreamBase *transport) : m_transport(transport) {}

qmoHTTPBrowserStream::~qmoHTTPBrowserStream() { qmoHTTPBrowserStream::Disconnect(); }

bool qmoHTTPBrowserStream::Connect(const char *host, int port)
{
    m_browserHost = host ? host : "";
    m_browserPort = port;
    return true;
}

void qmoHTTPBrowserStream::FreeResponseText()
{
    if (m_responseText)
        m_transport->FreeText(m_responseText);
    m_responseText = nullptr;
}

bool qmoHTTPBrowserStream::Disconnect()
{
    FreeResponseText();
    if (m_input) {
        if (m_source == m_input) {
            m_source = nullptr;
            m_ibuf = nullptr;
        }
        delete m_input;
        m_input = nullptr;
    }
    if (m_body.IsOpen()) {
        if (m_obuf == m_body.GetFileBuf())
            m_obuf = nullptr;
        m_body.Close();
    }
    bool had = m_handle != 0;
    if (had)
        m_transport->Close(m_handle);
    m_handle = 0;
    DropBodyFile();
    return had;
}

qmoWString qmoHTTPBrowserStream::BuildURL()
{
    const char *uri = httpRequest::uri.c_str() ? httpRequest::uri.c_str() : "/";
    qmoString url = qmo_url_build(m_browserScheme.c_str(), m_browserHost.c_str(), m_browserPort, nullptr, nullptr, uri);
    return qmoWString(url.c_str());
}

qmoWString qmoHTTPBrowserStream::BuildHeaders()
{
    std::string text;
    qmoString type;
    if (httpRequest::GetContentType(type))
        text += std::string("Content-Type: ") + type.c_str() + "\r\n";
    qmoMemStream mem;
    if (mem.Open(qmoAsciiSerializer::GetInstance())) {
        WriteOtherHeaders(mem, static_cast<httpRequest &>(*this));
        mem.Flush();
        qmoString other = mem.GetText();
        if (other.c_str())
            text += other.c_str();
    }
    return qmoWString(text.c_str());
}

bool qmoHTTPBrowserStream::CreateBodyFile(qmoFSEntry &file)
{
    m_bodyFileMade = file.SetToTempFileName("qmo");
    return m_bodyFileMade;
}

void qmoHTTPBrowserStream::DropBodyFile()
{
    /* Only a file this stream made is ever deleted. */
    if (m_bodyFileMade && m_bodyFile.GetPath().GetLength() > 0 && m_bodyFile.Exists())
        m_bodyFile.Remove();
    m_bodyFileMade = false;
    m_bodyFile = qmoFSEntry();
}

bool qmoHTTPBrowserStream::SendRequest()
{
    qmoWString url = BuildURL(), headers = BuildHeaders();
    FreeResponseText();
    const char *method = m_method.c_str() ? m_method.c_str() : "";
    if (strcmp(method, "GET") == 0 || strcmp(method, "HEAD") == 0) {
        int handle = 0;
        if (strcmp(method, "GET") == 0)
            m_transport->OpenGet(url.c_str(), headers.c_str(), handle);
        else
            m_transport->OpenHead(url.c_str(), headers.c_str(), handle);
        m_handle = handle;
        return m_handle != 0;
    }
    if (strcmp(method, "POST") == 0) {
        if (m_body.IsOpen())
            m_body.Close();
        DropBodyFile();
        if (!CreateBodyFile(m_bodyFile))
            return false;
        return m_body.OpenForWrite(m_bodyFile.GetPath().c_str(), qmoAsciiSerializer::GetBinaryInstance());
    }
    return false;
}

bool qmoHTTPBrowserStream::FlushRequest()
{
    if (!m_body.IsOpen())
        return false;
    /* The body is written through this stream's output side straight into
    ** the file's buffer, so a failed write shows on either. */
    bool failed = (qmoOStream::GetState() & ~QMO_STREAM_EOF) != 0;
    m_body.Flush();
    failed = failed || m_body.GetState() != 0;
    if (m_obuf == m_body.GetFileBuf())
        m_obuf = nullptr;
    if (!m_body.Close())
        failed = true;
    if (failed) {
        m_status = -7;
        httpResponse::statusCode = 413;
        qmoFSEntry temp;
        temp.SetToTempDir();
        char message[1024];
        snprintf(message, sizeof message,
                 "Request to the server failed because there is insufficient space in the temporary folder '%s'",
                 temp.GetPath().c_str());
        httpResponse::reason = message;
        return false;
    }
    qmoWString url = BuildURL(), headers = BuildHeaders(), path(m_bodyFile.GetPath().c_str());
    int handle = 0;
    m_transport->OpenPost(url.c_str(), headers.c_str(), path.c_str(), handle);
    m_handle = handle;
    return m_handle != 0;
}

bool qmoHTTPBrowserStream::WaitForData(const qmoTimeval &timeout)
{
    FreeResponseText();
    qmoTimeval deadline = qmoEventNow() + timeout;
    while (!m_transport->GetResponse(m_handle, m_responseText) || !m_responseText) {
        if (!infinite(timeout) && qmoEventNow() > deadline)
            return false;
        m_transport->Idle(1.0);
    }
    return true;
}

bool qmoHTTPBrowserStream::ReadResponse()
{
    if (!m_responseText)
        return false;
    qmoString narrow(m_responseText);
    std::string text = narrow.c_str() ? narrow.c_str() : "";
    text += "\n";
    std::stringbuf in(text, std::ios_base::in);
    bool ok = qmoHTTPReadHead(&in, static_cast<httpResponse &>(*this));
    FreeResponseText();
    return ok;
}

xstreambuf *qmoHTTPBrowserStream::GetInputSource()
{
    if (m_input) {
        if (m_source == m_input) {
            m_source = nullptr;
            m_ibuf = nullptr;
        }
        delete m_input;
    }
    if (m_status == -7)
        m_input = new xfakebuf;
    else
        m_input = new xbrowserstreambuf(m_handle, m_transport);
    return m_input;
}

std::streambuf *qmoHTTPBrowserStream::GetOutputBuffer() { return m_body.IsOpen() ? m_body.GetFileBuf() : nullptr; }

bool qmoHTTPBrowserStream::ParseURL(const char *url, qmoString &scheme, qmoString &host, int &port, qmoString &path)
{
    if (qmo_url_parse(url, scheme, host, port, path) != 1)
        return false;
    const char *s = scheme.c_str() ? scheme.c_str() : "";
    return strcasecmp(s, "http") == 0 || strcasecmp(s, "https") == 0;
}

bool qmoHTTPBrowserStream::AcceptLocation(const char *scheme, const char *, int, const char *)
{
    std::string lower = scheme ? scheme : "";
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    m_browserScheme = lower.c_str();
    return true;
}

/* ---- the signaller ----------------------------------------------------------------- */

qmoThrSPSCSignaller::qmoThrSPSCSignaller() = default;
qmoThrSPSCSignaller::~qmoThrSPSCSignaller() = default;

void qmoThrSPSCSignaller::SignalConsumer(int reply)
{
    m_reply = reply;
    m_toConsumer.Set();
}

bool qmoThrSPSCSignaller::WaitForConsumer() { return m_toProducer.Wait(qmoTimeval(INT_MAX, 0)) == E_OK; }

int qmoThrSPSCSignaller::TakeCommand()
{
    if (!WaitForConsumer())
        return -1;
    return m_command.exchange(-1);
}

bool qmoThrSPSCSignaller::SignalProducer(const qmoTimeval &wait)
{
    m_toProducer.Set();
    return m_toConsumer.Wait(wait) == E_OK;
}

bool qmoThrSPSCSignaller::WaitForProducer(int milliseconds)
{
    qmoTimeval t(milliseconds / 1000, (milliseconds % 1000) * 1000);
    return m_toConsumer.Wait(t) == E_OK;
}

int qmoThrSPSCSignaller::Request(int command)
{
    for (;;) {
        bool main = thrIsInMainThread() != 0;
        m_command = main ? (int)((unsigned)command | 0x80000000u) : command;
        bool pumping = qmoAuxWndGetPumping();
        /* No window messages reach a wait here: the main thread keeps the
        ** host's idle work going between short waits instead. */
        qmoTimeval slice = main ? qmoTimeval(0, 48000) : pumping ? qmoTimeval(INT_MAX, 0) : qmoTimeval(0, 48000);
        bool got = SignalProducer(slice);
        while (!got) {
            if (main && pumping)
                OnIdle(true);
            got = m_toConsumer.Wait(slice) == E_OK;
        }
        int reply = m_reply.exchange(-1);
        int next = ExamineReply(reply);
        if (next == -1)
            return reply;
        if (next != -2)
            command = next;
    }
}

/* ---- the listening stream ---------------------------------------------------------- */

ListeningStream::ListeningStream() : m_callEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

ListeningStream::~ListeningStream()
{
    if (m_callEvent)
        CloseHandle(m_callEvent);
}

bool ListeningStream::OnIdle(bool)
{
    if (!thrIsInMainThread())
        return false;
    if (g_callbacks.poll)
        g_callbacks.poll();
    return true;
}

int ListeningStream::ExamineReply(int reply)
{
    if (reply == 2 && thrIsInMainThread()) {
        if (g_callbacks.marshalledCall)
            g_callbacks.marshalledCall(m_data, m_length);
        return -2;
    }
    return reply == 1 ? -2 : -1;
}

int ListeningStream::Open(const char16_t *url, const char16_t *headers)
{
    m_state = 0;
    return g_callbacks.openHead ? g_callbacks.openHead(url, headers, &m_handle) : -1;
}

namespace {
bool g_wrapListening = true;
} // namespace

bool qmoListeningStreamSetWrapping(bool on) { return __atomic_exchange_n(&g_wrapListening, on, __ATOMIC_RELAXED); }

bool qmoListeningStreamGetWrapping() { return __atomic_load_n(&g_wrapListening, __ATOMIC_RELAXED); }

int qmoListeningStreamCreate(const char16_t *url, const char16_t *headers, ListeningStream **result)
try {
    if (!result)
        return -1;
    *result = nullptr;
    if (!qmoListeningStreamGetWrapping()) {
        /* The service's own handle goes out in the pointer slot, widened
        ** rather than written over half of it. */
        int handle = 0;
        int status = g_callbacks.openHead ? g_callbacks.openHead(url, headers, &handle) : -1;
        if (status == 0)
            *result = reinterpret_cast<ListeningStream *>((intptr_t)handle);
        return status;
    }
    ListeningStream *stream = new ListeningStream;
    int status = stream->Open(url, headers);
    if (status != 0) {
        delete stream;
        return status;
    }
    *result = stream;
    return 0;
}
QMO_C_CATCH(qmoStatusConv)
