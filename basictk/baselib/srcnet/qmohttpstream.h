/*
** HTTP client streams: one stream carries one exchange at a time. It opens
** a connection, writes the request, reads the response head, follows
** redirections of its own scheme and answers basic challenges, then lends
** the body through its input side (and, for a POST, takes the request body
** through its output side). Every Open connects anew; closing the stream
** closes the connection.
**
** Request state: 0 idle, 1 sent, 2 body readable. Status: the HTTP status
** of a completed exchange, 0 right after a send, or the stream's own
** failures: -1 no connection buffer, -2 send or read failed, -3 no host,
** -4 no method, -5 not allowed in this state.
**
** Credentials go only to the origin (host and port) they were given for: a
** redirection elsewhere drops them. A request carries only the stored
** cookies of its host whose path, expiry and secure flag allow it. Response
** heads are read with bounded lines and header counts; redirections and
** challenge retries within one wait are bounded too.
*/
#pragma once

#include "basictk/baselib/srcnet/qmohttpmsg.h"
#include "basictk/baselib/srcnet/qmosockstream.h"
#include "basictk/baselib/srcstream/qmoclstream.h"
#include "platform/vyrexport.h"

enum {
    QMO_HTTP_LINE_MAX = 8192,   /* bytes of one header line, continuations joined */
    QMO_HTTP_HEADERS_MAX = 256, /* header lines of one response */
    QMO_HTTP_FOLLOW_MAX = 20,   /* redirections and retries within one wait */
};

class VYR_EXPORT qmoHTTPStreamBase : public qmoICLStream, public qmoOStream, public httpRequest, public httpResponse {
public:
    explicit qmoHTTPStreamBase(const char *defaultScheme = "http");
    ~qmoHTTPStreamBase() override;

    virtual bool Authenticate(const char *url, const char *realm, qmoString &user, qmoString &password, bool retried);
    virtual bool Connect(const char *host, int port) = 0;
    virtual bool Disconnect() = 0;
    virtual bool SendRequest() = 0;
    virtual bool FlushRequest() = 0;
    virtual bool WaitForData(const qmoTimeval &timeout) = 0;
    virtual bool ReadResponse() = 0;
    virtual xstreambuf *GetInputSource() = 0;
    virtual std::streambuf *GetOutputBuffer() = 0;
    virtual bool ParseURL(const char *url, qmoString &scheme, qmoString &host, int &port, qmoString &path);
    virtual bool AcceptLocation(const char *scheme, const char *host, int port, const char *path);

    /* Clears both messages and the status. */
    void Reset() override;
    bool DoClose() override;

    bool SetLocation(const char *host, int port, const char *path, const char *scheme);
    bool SetURL(const char *url);
    bool Open();
    bool Get();
    bool Get(const char *url);
    bool Get(const char *host, int port, const char *path, const char *scheme);
    bool Head();
    bool Head(const char *url);
    bool Head(const char *host, int port, const char *path, const char *scheme);
    /* -2: binary body of unknown length; -1: no length sent. */
    bool Post(int contentLength);
    bool Post(const char *url, int contentLength);
    bool Post(const char *host, int port, const char *path, const char *scheme, int contentLength);
    bool EndPost(bool wait);
    /* False only on time-out. */
    bool WaitForResponse(const qmoTimeval &timeout);
    void SetMethodGet();
    void SetMethodHead();
    void SetMethodPost(int contentLength);
    void SetProxy(const char *host, int port);
    void SetCredentials(const char *user, const char *password);
    bool IsRedirected() const;
    qmoString GetRedirectLocation() const;
    qmoICLStream *GetInputStream();
    qmoOStream *GetOutputStream();

    int GetStatus() const { return m_status; }
    int GetRequestState() const { return m_state; }
    httpRequest &GetRequest() { return *this; }
    httpResponse &GetResponse() { return *this; }
    const qmoString &GetLocationHost() const { return m_host; }
    int GetLocationPort() const { return m_port; }
    const qmoString &GetLocationPath() const { return m_path; }
    const qmoString &GetLocationScheme() const { return m_scheme; }

    /* The process-wide store, as this stream's host sees it. */
    bool GetStoredCookies(httpCookieMap &out);
    void StoreCookies(const httpCookieMap &cookies);

protected:
    /* Closes the exchange whether or not the stream counts as open. */
    void CloseExchange();
    /* Reads a response head from a buffer, bounded. */
    bool ReadHead(std::streambuf *in, httpMessage &message);

    int m_state = 0;
    int m_status = 0;
    qmoString m_method;
    qmoString m_defaultScheme;
    qmoString m_scheme, m_host;
    int m_port = 0;
    qmoString m_path;
    bool m_hasBody = false, m_binaryBody = false;
    int m_contentLength = -1;
    qmoString m_redirect;
    qmoString m_user, m_password;
    bool m_useCredentials = false, m_retried = false;
    /* The origin the credentials were given for. */
    qmoString m_credHost;
    int m_credPort = 0;
    bool m_useProxy = false;
    qmoString m_proxyHost;
    int m_proxyPort = 0;
};

class VYR_EXPORT qmoIHTTPStream : public qmoHTTPStreamBase {
public:
    qmoIHTTPStream() = default;
    explicit qmoIHTTPStream(const char *defaultScheme) : qmoHTTPStreamBase(defaultScheme) {}
    ~qmoIHTTPStream() override;

    bool Connect(const char *host, int port) override;
    bool Disconnect() override;
    bool SendRequest() override;
    bool FlushRequest() override;
    bool WaitForData(const qmoTimeval &timeout) override;
    bool ReadResponse() override;
    xstreambuf *GetInputSource() override;
    std::streambuf *GetOutputBuffer() override;
    virtual qmoSocketStream *CreateConnection(const char *host, int port);
    /* An end of data on a connection that failed is a bad state. */
    void SetState(int bits) override;

    qmoSocketStream *GetConnection() const { return m_connection; }

protected:
    qmoSocketStream *m_connection = nullptr;
};

/* The wait event of a stream's current connection. */
class VYR_EXPORT qmo_httpstream_event : public qmoEvent {
public:
    explicit qmo_httpstream_event(qmoIHTTPStream *stream);
    void Refresh() override;
    qmoIHTTPStream *GetStream() const { return m_stream; }

private:
    qmoIHTTPStream *m_stream;
    xstreambuf *m_seen = nullptr;
};

typedef qmoEvent::List qmo_httpstream_list;

VYR_EXPORT qmoIHTTPStream *qmo_httpstream_open_get(const char *url);
VYR_EXPORT qmoIHTTPStream *qmo_httpstream_open(const char *url);
VYR_EXPORT void qmo_httpstream_close(qmoIHTTPStream *stream);
/* -1 time-out, 0 status 200, -2 otherwise; a negative time-out waits
** without limit. */
VYR_EXPORT int qmo_httpstream_wait(qmoIHTTPStream *stream, int timeoutMs);
VYR_EXPORT qmo_httpstream_list *qmo_httpstream_list_add(qmo_httpstream_list *list, qmoIHTTPStream *stream);
/* The first stream whose exchange completes: 0 status 200, -2 otherwise,
** -1 time-out. */
VYR_EXPORT int qmo_httpstream_list_wait(qmo_httpstream_list *list, qmoIHTTPStream *&stream, int timeoutMs);
VYR_EXPORT void qmo_httpstream_list_free(qmo_httpstream_list *list);
/* The time-outs of the exchanges, in seconds: connecting (5 by default), and
** waiting for a response head or for more of its body (300 by default) where
** the caller gives no time of its own. A value of 0 or less restores the
** default. */
enum { QMO_HTTP_CONNECT_TIMEOUT_DEFAULT = 5, QMO_HTTP_READ_TIMEOUT_DEFAULT = 300 };
VYR_EXPORT void qmoHTTPSetTimeouts(int connectSeconds, int readSeconds);
VYR_EXPORT void qmoHTTPGetTimeouts(int &connectSeconds, int &readSeconds);
/* Connects within the connect time-out, with text serialization. */
VYR_EXPORT bool qmo_socketstream_connect(qmoSocketStream *stream, const char *host, int port);

/* Reads a message head (start line, headers with continuation lines) from
** a buffer, bounded in line length and header count. */
VYR_EXPORT bool qmoHTTPReadHead(std::streambuf *in, httpMessage &message);
