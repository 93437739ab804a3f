/*
** HTTP client streams. See qmohttpstream.h.
*/
#include "basictk/baselib/srcnet/qmohttpstream.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/srcnet/qmohttptext.h"
#include "basictk/baselib/srcnet/qmouri.h"
#include "basictk/baselib/srcstream/qmoserializer.h"

namespace {

using qmohttp::lower;
using qmohttp::text;

// INT_MAX seconds, handed to the event waits when the caller sets no limit.
const qmoTimeval kForever(INT_MAX, 0);

// Shared by all streams of the process and accessed with relaxed atomics. The two values are
// independent, so a reader may see one new value beside one old one.
int g_connectSeconds = QMO_HTTP_CONNECT_TIMEOUT_DEFAULT;
int g_readSeconds = QMO_HTTP_READ_TIMEOUT_DEFAULT;

/* A peer that accepts and then says nothing must not hold a call for ever. */
qmoTimeval readTimeout() { return qmoTimeval(__atomic_load_n(&g_readSeconds, __ATOMIC_RELAXED), 0); }

// The pointer stays valid because the string is static. A later change of the environment has no
// effect, and an unset or empty variable gives en_US.
const char *defaultAcceptLanguage()
{
    /* Read once per process. */
    static const std::string value = [] {
        qmoString v;
        if (qmoGetEnv("QMO_HTTP_ACCEPT_LANG", v) && v.c_str() && *v.c_str())
            return std::string(v.c_str());
        return std::string("en_US");
    }();
    return value.c_str();
}

/* Time left until the deadline; negative once it has passed. */
qmoTimeval remaining(const qmoTimeval &deadline)
{
    // Normalized because passed() decides by the signs of the two fields.
    qmoTimeval left = deadline - qmoEventNow();
    left.Normalize();
    return left;
}

// Nothing left counts as passed: 0 s and 0 us ends a wait, 0 s and 1 us does not.
bool passed(const qmoTimeval &left) { return left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_usec <= 0); }

} // namespace

/* ---- The base ----------------------------------------------------------------------- */

qmoHTTPStreamBase::qmoHTTPStreamBase(const char *defaultScheme)
    : m_method(""), m_defaultScheme(defaultScheme ? defaultScheme : "http"), m_scheme(""), m_host(""), m_path(""),
      m_redirect(""), m_user(""), m_password(""), m_credHost(""), m_proxyHost("")
{
}

qmoHTTPStreamBase::~qmoHTTPStreamBase() = default;

// The base has no credentials to offer, so a 401 goes back to the caller. The last argument tells
// an override whether the request was already repeated with credentials.
bool qmoHTTPStreamBase::Authenticate(const char *, const char *, qmoString &, qmoString &, bool) { return false; }

// Accepts only URLs of the stream's own scheme. The URL's scheme is folded but m_defaultScheme is
// not, so that one has to be in lower case: with "http", "HTTP" passes and "https" fails. The
// outputs are written only on success.
bool qmoHTTPStreamBase::ParseURL(const char *url, qmoString &scheme, qmoString &host, int &port, qmoString &path)
{
    qmoString s, h, p;
    int n = 0;
    if (!qmo_url_parse(url, s, h, n, p) || lower(text(s)) != text(m_defaultScheme))
        return false;
    scheme = s;
    host = h;
    port = n;
    path = p;
    return true;
}

// Veto for overrides. SetLocation() asks it for a caller's address and for each redirect target
// alike.
bool qmoHTTPStreamBase::AcceptLocation(const char *, const char *, int, const char *) { return true; }

// The request and the response each have their own general, entity and other headers, hence the
// qualified calls. Method, location, proxy, credentials and m_state stay as they are.
void qmoHTTPStreamBase::Reset()
{
    httpRequest::ResetGeneral();
    ResetRequest();
    httpRequest::ResetEntity();
    httpRequest::Clear();
    httpResponse::ResetGeneral();
    ResetResponse();
    httpResponse::ResetEntity();
    httpResponse::Clear();
    statusCode = 0;
    m_status = 0;
}

void qmoHTTPStreamBase::CloseExchange() { DoClose(); }

// m_state returns to 0 only if Disconnect() succeeds; until then Open() answers -5. The buffer
// pointers are cleared because they can point into the connection that Disconnect() deletes.
bool qmoHTTPStreamBase::DoClose()
{
    bool ok = Disconnect();
    if (ok)
        m_state = 0;
    qmoICLStream::DoClose();
    m_source = nullptr;
    m_obuf = nullptr;
    return ok;
}

// A refused location leaves m_host empty, which Open() reports as -3. The Get, Head and Post
// overloads rely on this, since they ignore the result. Ports 0 to 65535 pass; a null or empty
// scheme means the default one.
bool qmoHTTPStreamBase::SetLocation(const char *host, int port, const char *path, const char *scheme)
{
    if (!host || !path || port < 0 || port > 0xFFFF) {
        m_host = "";
        return false;
    }
    std::string s = scheme && *scheme ? lower(scheme) : text(m_defaultScheme);
    if (!AcceptLocation(s.c_str(), host, port, path)) {
        m_host = "";
        return false;
    }
    m_host = host;
    m_port = port;
    m_path = path;
    m_scheme = s.c_str();
    return true;
}

bool qmoHTTPStreamBase::SetURL(const char *url)
{
    qmoString scheme, host, path;
    int port = 0;
    if (!ParseURL(url, scheme, host, port, path)) {
        m_host = "";
        return false;
    }
    return SetLocation(host.c_str(), port, path.c_str(), scheme.c_str());
}

// Looked up by host alone; Open() filters the result by path, expiry and the secure mark.
bool qmoHTTPStreamBase::GetStoredCookies(httpCookieMap &out) { return qmoCookieStoreGet(m_host.c_str(), out); }

void qmoHTTPStreamBase::StoreCookies(const httpCookieMap &cookies)
{
    qmoCookieStoreMerge(m_host.c_str(), m_path.c_str(), cookies);
}

// Sends the request head and moves m_state from 0 to 1. Failures are told apart by m_status: -5 an
// exchange is still open, -4 no method, -3 no host, -2 connecting or sending failed.
bool qmoHTTPStreamBase::Open()
{
    if (m_state != 0) {
        m_status = -5;
        return false;
    }
    if (m_method.GetLength() == 0) {
        m_status = -4;
        return false;
    }
    if (m_host.GetLength() == 0) {
        m_status = -3;
        return false;
    }
    if (!(m_useProxy ? Connect(m_proxyHost.c_str(), m_proxyPort) : Connect(m_host.c_str(), m_port))) {
        m_status = -2;
        return false;
    }
    // A proxy needs the absolute URL in the request line, while a direct server gets the path
    // alone. The host passed to Set() is the origin's in both cases.
    qmoString uri =
        m_useProxy ? qmo_url_build(m_scheme.c_str(), m_host.c_str(), m_port, nullptr, nullptr, m_path.c_str()) : m_path;
    httpRequest::Set(m_method.c_str(), uri.c_str(), m_host.c_str(), m_port);
    /* Nothing of the previous request's credentials or cookies carries over
    ** to this one. */
    requestFlags &= ~(0x10u | 0x20000u);
    // An empty m_credHost means the credentials are not bound yet, and the first request binds
    // them to its host and port. If they are bound to host a, port 80, a later request to host b
    // or to port 8080 carries no Authorization.
    if (m_useCredentials && m_credHost.GetLength() == 0) {
        m_credHost = m_host;
        m_credPort = m_port;
    }
    if (m_useCredentials && m_host == m_credHost && m_port == m_credPort)
        SetAuthorization(m_user.c_str(), m_password.c_str());
    httpCookieMap stored;
    if (GetStoredCookies(stored)) {
        /* Only what the host, path, expiry and transport allow. */
        httpCookieMap send;
        qmoTime now;
        for (uint32_t i = 0; i < stored.GetSize(); i++) {
            const httpCookie &c = stored.GetByIndex(i);
            unsigned char secure = 0;
            // A cookie marked secure is left out whatever m_scheme says.
            if (c.Matches(m_host.c_str(), m_path.c_str()) && !c.IsExpired(now) && !(c.GetSecure(secure) && secure))
                send.Insert(stored.GetKeyByIndex(i), c);
        }
        if (!send.IsEmpty())
            httpRequestHeader::SetCookies(send);
    }
    if (!SendRequest()) {
        m_status = -2;
        return false;
    }
    // State 1 means that the head is out and a response is due. Clearing m_redirect here keeps
    // IsRedirected() from reporting an earlier exchange.
    m_state = 1;
    m_redirect = "";
    m_status = 0;
    SetError(0);
    return true;
}

// True only for status 200, and then the body is ready to read. Other statuses give false but stay
// in m_status; after a timeout it is still the 0 set by Open().
bool qmoHTTPStreamBase::Get()
{
    SetMethodGet();
    return Open() && WaitForResponse(readTimeout()) && m_status == 200;
}

bool qmoHTTPStreamBase::Get(const char *url)
{
    SetURL(url);
    return Get();
}

bool qmoHTTPStreamBase::Get(const char *host, int port, const char *path, const char *scheme)
{
    SetLocation(host, port, path, scheme);
    return Get();
}

// The exchange is closed whatever the outcome, as a HEAD response has no body to read. The status
// is tested after closing, so closing must leave m_status alone.
bool qmoHTTPStreamBase::Head()
{
    SetMethodHead();
    bool ok = Open() && WaitForResponse(readTimeout());
    CloseExchange();
    if (IsOpen())
        Close();
    return ok && m_status == 200;
}

bool qmoHTTPStreamBase::Head(const char *url)
{
    SetURL(url);
    return Head();
}

bool qmoHTTPStreamBase::Head(const char *host, int port, const char *path, const char *scheme)
{
    SetLocation(host, port, path, scheme);
    return Head();
}

// On true the caller writes the body to this stream and then calls EndPost(). The output is
// attached only after Open(), because the buffer belongs to the connection made there.
bool qmoHTTPStreamBase::Post(int contentLength)
{
    SetMethodPost(contentLength);
    if (!Open())
        return false;
    std::streambuf *out = GetOutputBuffer();
    if (!out) {
        CloseExchange();
        m_status = -1;
        return false;
    }
    qmoOStream::Attach(out, m_binaryBody ? (qmoIOSerializer *)qmoBinarySerializer::GetInstance()
                                         : (qmoIOSerializer *)qmoAsciiSerializer::GetInstance());
    return true;
}

bool qmoHTTPStreamBase::Post(const char *url, int contentLength)
{
    SetURL(url);
    return Post(contentLength);
}

bool qmoHTTPStreamBase::Post(const char *host, int port, const char *path, const char *scheme, int contentLength)
{
    SetLocation(host, port, path, scheme);
    return Post(contentLength);
}

// True for 200 or 201 only. With wait false no response has been read, so m_status is still 0 from
// Open() and the result is false; the caller goes on with WaitForResponse().
bool qmoHTTPStreamBase::EndPost(bool wait)
{
    if (!FlushRequest()) {
        // An override of FlushRequest() can set -7. The input is then opened and state 2 lets
        // GetInputStream() return it, although the result is false.
        if (m_status == -7) {
            qmoICLStream::OpenInput(GetInputSource(), GetSerializer());
            m_state = 2;
            return false;
        }
        m_status = -2;
        return false;
    }
    if (wait && !WaitForResponse(readTimeout()))
        return false;
    return m_status == 200 || m_status == 201;
}

// False means that no response came in time: m_state stays 1 and the caller may wait again. True
// means that the outcome is in m_status, which may be an error. One deadline covers the waits of
// all rounds, but connecting and reading a head have their own limits.
bool qmoHTTPStreamBase::WaitForResponse(const qmoTimeval &timeout)
{
    if (m_state != 1) {
        m_status = -5;
        return true;
    }
    bool forever = timeout.IsInfinite();
    qmoTimeval deadline = qmoEventNow() + timeout;
    qmoTimeval left = timeout;
    for (int round = 0;; round++) {
        // The first round uses the timeout as given, so a timeout of zero still polls once.
        if (!forever && round > 0) {
            left = remaining(deadline);
            if (passed(left))
                return false;
        }
        if (!WaitForData(forever ? kForever : left))
            return false;
        if (!ReadResponse()) {
            CloseExchange();
            m_status = -2;
            return true;
        }
        // Stored before a redirect is followed, because StoreCookies() files them under the
        // current m_host and m_path.
        httpCookieMap cookies;
        if (GetCookies(cookies))
            StoreCookies(cookies);
        m_status = statusCode;

        // Codes outside 300 to 305, such as 307, are not followed but handed out like any other
        // response. A 304 without a Location returns here with the exchange closed.
        if (m_status >= 300 && m_status <= 305) {
            // Closing sets m_state back to 0, without which Open() below would refuse with -5. The
            // response headers survive it, so Location can still be read.
            CloseExchange();
            qmoString location;
            if (!GetLocation(location))
                return true;
            qmoString scheme, host, path;
            int port = 0;
            // Redirects and 401 repeats share this count, which starts again with each call. A
            // Location of another scheme fails in ParseURL() and is left to the caller.
            bool follow = round < QMO_HTTP_FOLLOW_MAX && ParseURL(location.c_str(), scheme, host, port, path);
            if (follow) {
                // Kept because SetLocation() overwrites both. A different port on the same host
                // also counts as another origin.
                qmoString oldHost = m_host;
                int oldPort = m_port;
                follow = SetLocation(host.c_str(), port, path.c_str(), scheme.c_str());
                if (follow && (m_host != oldHost || m_port != oldPort))
                    m_useCredentials = false; /* another origin: no credentials */
                follow = follow && Open();
            }
            // A failed Open() has put its own code into m_status, so the 3xx is restored from
            // statusCode. IsRedirected() depends on that code and on m_redirect.
            if (!follow) {
                m_redirect = location;
                m_status = statusCode;
                return true;
            }
            // The new target has not been sent credentials after a 401 yet, so its first
            // Authenticate() call gets false.
            m_retried = false;
            continue;
        }
        if (m_status == 401) {
            CloseExchange();
            qmoString realm;
            if (!GetRealm(realm) || round >= QMO_HTTP_FOLLOW_MAX)
                return true;
            qmoString url = qmo_url_build(m_scheme.c_str(), m_host.c_str(), m_port, nullptr, nullptr, m_path.c_str());
            qmoString user, password;
            if (!Authenticate(url.c_str(), realm.c_str(), user, password, m_retried))
                return true;
            // This also clears the old binding, so Open() binds the new credentials to the origin
            // that asked for them. If Open() fails, its own code stays in m_status instead of 401.
            SetCredentials(user.c_str(), password.c_str());
            if (!Open())
                return true;
            m_retried = true;
            continue;
        }
        // A response without these headers gets the current time and length 0, so callers can read
        // both fields. A length of 0 therefore does not prove that the server sent one.
        qmoTime modified((int64_t)0);
        if (!httpResponse::GetLastModified(modified))
            httpResponse::SetLastModified(qmoTime());
        int length = 0;
        if (!httpResponse::GetContentLength(length))
            httpResponse::SetContentLength(0);
        xstreambuf *source = GetInputSource();
        if (!source) {
            CloseExchange();
            m_status = -1;
        } else {
            // After a POST the reply is read with the serializer already set on the stream, binary
            // if Post() chose that. Otherwise it is read as ASCII.
            qmoIOSerializer *ser = m_hasBody && GetSerializer() ? GetSerializer() : qmoAsciiSerializer::GetInstance();
            qmoICLStream::OpenInput(source, ser);
            m_state = 2;
        }
        m_retried = false;
        return true;
    }
}

void qmoHTTPStreamBase::SetMethodGet()
{
    m_method = "GET";
    m_hasBody = m_binaryBody = false;
}

void qmoHTTPStreamBase::SetMethodHead()
{
    m_method = "HEAD";
    m_hasBody = m_binaryBody = false;
}

// A length of 120 is announced as Content-Length. With -1 no length is sent and the body is
// written as ASCII; -2 also sends none but selects the binary serializer.
void qmoHTTPStreamBase::SetMethodPost(int contentLength)
{
    m_method = "POST";
    m_hasBody = true;
    m_binaryBody = contentLength == -2;
    m_contentLength = contentLength;
    if (contentLength >= 0)
        httpRequest::SetContentLength(contentLength);
    else
        httpRequest::entityFlags &= ~0x10u;
}

// Unusable arguments leave an earlier proxy setting in force.
void qmoHTTPStreamBase::SetProxy(const char *host, int port)
{
    if (host && *host && port >= 0 && port < 0xFFFF) {
        m_proxyHost = host;
        m_proxyPort = port;
        m_useProxy = true;
    }
}

// An empty or null user turns credentials off.
void qmoHTTPStreamBase::SetCredentials(const char *user, const char *password)
{
    m_user = user ? user : "";
    if (m_user.GetLength() == 0) {
        m_useCredentials = false;
        return;
    }
    m_useCredentials = true;
    m_password = password ? password : "";
    /* Bound to the origin of the next request. */
    m_credHost = "";
    m_credPort = 0;
}

// True only for a redirect that was not followed, since a successful Open() clears m_redirect.
bool qmoHTTPStreamBase::IsRedirected() const
{
    return m_status >= 300 && m_status <= 305 && m_redirect.GetLength() > 0;
}

// A location without a scheme is taken as a path on the current origin and completed with its
// scheme, host and port.
qmoString qmoHTTPStreamBase::GetRedirectLocation() const
{
    qmoString scheme, host, path;
    int port = 0;
    if (qmo_url_parse(m_redirect.c_str(), scheme, host, port, path) && scheme.GetLength() > 0)
        return m_redirect;
    return qmo_url_build(m_scheme.c_str(), m_host.c_str(), m_port, nullptr, nullptr, m_redirect.c_str());
}

// Input exists only once a response has been accepted, output only between a POST's head and its
// response.
qmoICLStream *qmoHTTPStreamBase::GetInputStream() { return m_state == 2 ? this : nullptr; }

qmoOStream *qmoHTTPStreamBase::GetOutputStream() { return m_state == 1 && m_hasBody ? this : nullptr; }

bool qmoHTTPStreamBase::ReadHead(std::streambuf *in, httpMessage &message) { return qmoHTTPReadHead(in, message); }

// Stops right after the empty line, so the next byte in the buffer is the first of the body. False
// for a stream that ends early, an overlong line, a header without a colon or too many lines.
bool qmoHTTPReadHead(std::streambuf *in, httpMessage &message)
{
    // The call is virtual: for a client stream it runs qmoHTTPStreamBase::Reset(), which drops the
    // request's headers as well and sets m_status to 0.
    message.Reset();
    typedef std::char_traits<char> traits;
    /* One line up to CR (then up to LF) or a bare LF; false at the end or
    ** when the line is longer than a header may be. */
    auto readLine = [&](std::string &line) {
        line.clear();
        for (;;) {
            int c = in->sbumpc();
            if (traits::eq_int_type(c, traits::eof()))
                return false;
            if (c == '\n')
                return true;
            // Bytes between the CR and the LF are discarded.
            if (c == '\r') {
                do {
                    c = in->sbumpc();
                    if (traits::eq_int_type(c, traits::eof()))
                        return false;
                } while (c != '\n');
                return true;
            }
            if (line.size() >= QMO_HTTP_LINE_MAX)
                return false;
            line += (char)c;
        }
    };
    std::string line;
    if (!readLine(line) || !message.ParseStartLine(line.c_str()))
        return false;
    // Splits at the first colon and trims blanks and colons from both ends of the value:
    // "Content-Length:  42 " becomes "content-length" and "42". A line without a colon makes the
    // whole head fail.
    auto give = [&](const std::string &l) {
        size_t colon = l.find(':');
        if (colon == std::string::npos)
            return false;
        std::string name = lower(l.substr(0, colon));
        std::string value = l.substr(colon + 1);
        size_t b = value.find_first_not_of(": \t"), e = value.find_last_not_of(": \t");
        value = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
        return message.ParseHeader(name.c_str(), value.c_str());
    };
    // A header is held back until the next line shows whether it goes on: "X-A: 1" followed by "
    // 2" is stored as the value "1 2".
    std::string pending;
    // Folded lines count too. The one extra pass leaves room for the empty line after
    // QMO_HTTP_HEADERS_MAX header lines.
    for (int lines = 0; lines <= QMO_HTTP_HEADERS_MAX; lines++) {
        if (!readLine(line))
            return false;
        if (line.empty())
            return pending.empty() || give(pending);
        if (line[0] == ' ' || line[0] == '\t') {
            /* A folded line continues the header before it; with none before
            ** it the blank would stay in a name and come back out as a
            ** continuation of whatever precedes it when written. */
            if (pending.empty())
                return false;
            if (pending.size() + line.size() > QMO_HTTP_LINE_MAX)
                return false;
            pending += line;
            continue;
        }
        if (!pending.empty() && !give(pending))
            return false;
        pending = line;
    }
    return false;
}

/* ---- The TCP stream ---------------------------------------------------------------- */

qmoIHTTPStream::~qmoIHTTPStream()
{
    // The connection owns the buffers, so the pointers are cleared before the base destructors
    // run.
    qmoIHTTPStream::Disconnect();
    m_source = nullptr;
    m_ibuf = nullptr;
    m_obuf = nullptr;
}

// The caller owns the result; Disconnect() deletes it later. The read timeout is fixed here, so
// qmoHTTPSetTimeouts() does not change it for an existing connection.
qmoSocketStream *qmoIHTTPStream::CreateConnection(const char *host, int port)
{
    auto *s = new qmoSocketStream;
    if (!qmo_socketstream_connect(s, host, port)) {
        delete s;
        return nullptr;
    }
    /* The body is read from this buffer: bounded like the wait for the head. */
    s->GetBuffer()->SetTimeout(readTimeout().tv_sec, 0);
    return s;
}

bool qmoIHTTPStream::Connect(const char *host, int port)
{
    Disconnect();
    m_connection = CreateConnection(host, port);
    return m_connection != nullptr;
}

// Without a connection this succeeds, so it may be called repeatedly. The pointers are compared
// first, while the connection can still be asked for its buffers.
bool qmoIHTTPStream::Disconnect()
{
    if (!m_connection)
        return true;
    if (m_source == m_connection->GetSource()) {
        m_source = nullptr;
        m_ibuf = nullptr;
    }
    if (m_obuf == m_connection->GetOutputBuffer())
        m_obuf = nullptr;
    bool ok = m_connection->Close();
    delete m_connection;
    m_connection = nullptr;
    return ok;
}

bool qmoIHTTPStream::SendRequest()
{
    if (!m_connection)
        return false;
    qmoString v;
    // The defaults fill in only what the caller has not set.
    if (!GetAcceptCharset(v))
        SetAcceptCharset("utf-8");
    if (!GetAcceptLanguage(v))
        SetAcceptLanguage(defaultAcceptLanguage());
    WriteRequest(*static_cast<qmoOStream *>(m_connection), *this);
    m_connection->Flush();
    return m_connection->GetState() == 0;
}

// Reports no write error itself; a broken connection shows up when the response is read.
bool qmoIHTTPStream::FlushRequest()
{
    if (m_connection)
        m_connection->Flush();
    return true;
}

bool qmoIHTTPStream::WaitForData(const qmoTimeval &timeout)
{
    if (!m_connection)
        return true; /* the read that follows fails at once */
    // Bytes already buffered would not wake a wait on the socket, and an ended source has nothing
    // more to wait for.
    if (m_connection->Available() > 0 || m_connection->GetSource()->IsEnded())
        return true;
    return m_connection->Wait(timeout);
}

bool qmoIHTTPStream::ReadResponse()
{
    if (!m_connection || !m_connection->GetSource())
        return false;
    // The cast picks the response, as the stream has two httpMessage bases and the conversion
    // would be ambiguous.
    return ReadHead(m_connection->GetSource()->GetBuffer(), static_cast<httpResponse &>(*this));
}

xstreambuf *qmoIHTTPStream::GetInputSource() { return m_connection ? m_connection->GetSource() : nullptr; }

std::streambuf *qmoIHTTPStream::GetOutputBuffer() { return m_connection ? m_connection->GetOutputBuffer() : nullptr; }

// An end of data with a socket status other than 1 becomes BAD, so a body cut short does not look
// like a normal end.
void qmoIHTTPStream::SetState(int bits)
{
    if ((bits & QMO_STREAM_EOF) && m_connection && m_connection->GetSocket() &&
        m_connection->GetSocket()->GetLastStatus() != 1)
        bits = (bits & ~QMO_STREAM_EOF) | QMO_STREAM_BAD;
    qmoHTTPStreamBase::SetState(bits);
}

/* ---- C interface ------------------------------------------------------------------------ */

void qmoHTTPSetTimeouts(int connectSeconds, int readSeconds)
{
    // Zero or a negative number restores the default.
    __atomic_store_n(&g_connectSeconds, connectSeconds > 0 ? connectSeconds : QMO_HTTP_CONNECT_TIMEOUT_DEFAULT,
                     __ATOMIC_RELAXED);
    __atomic_store_n(&g_readSeconds, readSeconds > 0 ? readSeconds : QMO_HTTP_READ_TIMEOUT_DEFAULT, __ATOMIC_RELAXED);
}

void qmoHTTPGetTimeouts(int &connectSeconds, int &readSeconds)
{
    connectSeconds = __atomic_load_n(&g_connectSeconds, __ATOMIC_RELAXED);
    readSeconds = __atomic_load_n(&g_readSeconds, __ATOMIC_RELAXED);
}

bool qmo_socketstream_connect(qmoSocketStream *stream, const char *host, int port)
{
    if (!stream)
        return false;
    qmoNetAddress address(port, host ? host : "");
    if (!stream->Connect(address, __atomic_load_n(&g_connectSeconds, __ATOMIC_RELAXED), 0))
        return false;
    stream->SetSerializer(qmoAsciiSerializer::GetInstance());
    return true;
}

// Returns a stream only for status 200, with the body ready to read. The caller releases it with
// qmo_httpstream_close().
qmoIHTTPStream *qmo_httpstream_open_get(const char *url)
{
    auto *s = new qmoIHTTPStream;
    if (s->SetURL(url) && s->Get())
        return s;
    delete s;
    return nullptr;
}

// Only sends the request; the response is collected with qmo_httpstream_wait() or through a list.
qmoIHTTPStream *qmo_httpstream_open(const char *url)
{
    auto *s = new qmoIHTTPStream;
    s->SetMethodGet();
    if (s->SetURL(url) && s->Open())
        return s;
    delete s;
    return nullptr;
}

void qmo_httpstream_close(qmoIHTTPStream *stream)
{
    if (!stream)
        return;
    stream->Close();
    delete stream;
}

// Returns 0 for status 200, -2 for any other outcome and -1 if nothing came in time. A timeout of
// 2500 becomes 2 s and 500000 us; a negative one sets no limit.
int qmo_httpstream_wait(qmoIHTTPStream *stream, int timeoutMs)
{
    qmoTimeval t = timeoutMs < 0 ? kForever : qmoTimeval(timeoutMs / 1000, (timeoutMs % 1000) * 1000);
    if (!stream->WaitForResponse(t))
        return -1;
    return stream->GetStatus() == 200 ? 0 : -2;
}

qmo_httpstream_event::qmo_httpstream_event(qmoIHTTPStream *stream) : m_stream(stream) { Refresh(); }

// A followed redirect replaces the connection and with it the source, so the base event is made
// anew only when the source has changed or the event does not match it.
void qmo_httpstream_event::Refresh()
{
    xstreambuf *now = m_stream ? m_stream->GetInputSource() : nullptr;
    if (now == m_seen && (GetBaseEvent() != nullptr) == (now != nullptr))
        return;
    m_seen = now;
    SetBaseEvent(now ? now->CreateEvent() : nullptr);
}

// A null list starts a new one, so the caller must keep the returned pointer. The list owns its
// events but not the streams.
qmo_httpstream_list *qmo_httpstream_list_add(qmo_httpstream_list *list, qmoIHTTPStream *stream)
{
    if (!list)
        list = new qmo_httpstream_list;
    list->push_back(new qmo_httpstream_event(stream));
    return list;
}

// Returns the first stream with an outcome and takes it off the list: 0 for status 200, else -2.
// With -1 no stream is returned. The timeout covers the waits only, so following a redirect can
// take longer.
int qmo_httpstream_list_wait(qmo_httpstream_list *list, qmoIHTTPStream *&stream, int timeoutMs)
{
    stream = nullptr;
    if (!list)
        return -1;
    bool forever = timeoutMs < 0;
    qmoTimeval total = forever ? kForever : qmoTimeval(timeoutMs / 1000, (timeoutMs % 1000) * 1000);
    qmoTimeval deadline = qmoEventNow() + total;
    qmoTimeval left = total;
    for (;;) {
        if (qmoEventProcessor::WaitForEvents(*list, left, kForever) <= 0)
            return -1;
        for (size_t i = 0; i < list->size(); i++) {
            auto *ev = static_cast<qmo_httpstream_event *>((*list)[i]);
            if (!ev || !ev->IsFired())
                continue;
            qmoIHTTPStream *s = ev->GetStream();
            // A fired event may bring only a redirect or a 401 that led to a new request. The
            // stream then stays listed with a fresh event on its new connection.
            if (s->WaitForResponse(qmoTimeval(0, 0))) {
                list->erase(list->begin() + (long)i);
                delete ev;
                stream = s;
                return s->GetStatus() == 200 ? 0 : -2;
            }
            delete ev;
            (*list)[i] = new qmo_httpstream_event(s);
        }
        if (!forever) {
            left = remaining(deadline);
            if (passed(left))
                return -1;
        }
    }
}

// Deletes the events and the list; the streams stay with the caller.
void qmo_httpstream_list_free(qmo_httpstream_list *list)
{
    if (!list)
        return;
    for (qmoEvent *e : *list)
        delete e;
    delete list;
}
