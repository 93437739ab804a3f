/*
** HTTP/1.x messages in memory: a start line, the known headers as typed
** fields with presence flags, and a list of other headers; the header-name
** tables by which a received line is stored, and the writers of a message
** head.
**
** Each header group's flag of a header is bit i for position i in the
** group's name table; a field counts only while its flag is set. Names
** arrive in lower case (the reading streams fold them). Values from the
** network are bounded: a Content-Length outside 0..INT_MAX is dropped.
** Every line written ends with "\r\n"; dates are written as HTTP dates.
*/
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "basictk/baselib/baselibsrc/qmotime.h"
#include "basictk/baselib/srcnet/qmohttpcookie.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

/* The classes of a response status: 1xx, 2xx and 3xx. */
inline bool httpIsInformational(int status) { return status / 100 == 1; }
inline bool httpIsSuccess(int status) { return status / 100 == 2; }
inline bool httpIsRedirection(int status) { return status / 100 == 3; }

class VYR_EXPORT httpMessage {
public:
    virtual ~httpMessage();
    virtual bool ParseStartLine(const char *line) = 0;
    /* Always takes the pair: a group that knows the name stores or drops
    ** it, the other headers take the rest. */
    virtual bool ParseHeader(const char *name, const char *value) = 0;
    virtual void Reset() = 0;
};

class VYR_EXPORT httpGeneralHeader {
public:
    httpGeneralHeader();
    void SetDate(const qmoTime &t);
    bool GetDate(qmoTime &t) const;
    void SetPragma(const char *v);
    bool GetPragma(qmoString &v) const;
    void SetTransferEncoding(const char *v);
    bool GetTransferEncoding(qmoString &v) const;
    /* Taken (stored or dropped) when the name is in the group's table. */
    bool ParseGeneral(const char *name, const char *value);
    void ResetGeneral() { generalFlags = 0; }
    uint32_t GetGeneralFlags() const { return generalFlags; }

protected:
    uint32_t generalFlags;
    qmoTime date;
    qmoString pragma, transferEncoding;
};

class VYR_EXPORT httpRequestHeader {
public:
    httpRequestHeader();
    void SetAcceptCharset(const char *v);
    bool GetAcceptCharset(qmoString &v) const;
    void SetAcceptLanguage(const char *v);
    bool GetAcceptLanguage(qmoString &v) const;
    /* Basic credentials. */
    void SetAuthorization(const char *user, const char *password);
    bool GetAuthorization(qmoString &user, qmoString &password) const;
    void ClearAuthorization() { requestFlags &= ~0x10u; }
    void SetHost(const char *v);
    bool GetHost(qmoString &v) const;
    void SetUserAgent(const char *v);
    bool GetUserAgent(qmoString &v) const;
    void SetCookieText(const char *v);
    void SetCookies(const httpCookieMap &cookies);
    bool GetCookieText(qmoString &v) const;
    bool ParseRequest(const char *name, const char *value);
    void ResetRequest() { requestFlags = 0; }
    uint32_t GetRequestFlags() const { return requestFlags; }

protected:
    uint32_t requestFlags;
    qmoString host, userAgent, acceptCharset, acceptLanguage, user, password;
    unsigned char basic;
    qmoString cookie;
};

class VYR_EXPORT httpResponseHeader {
public:
    httpResponseHeader();
    void SetLocation(const char *v);
    bool GetLocation(qmoString &v) const;
    void SetServer(const char *v);
    bool GetServer(qmoString &v) const;
    void SetRetryAfter(int seconds);
    /* False also when the stored text reads as 0. */
    bool GetRetryAfter(int &seconds) const;
    void SetRealm(const char *v);
    bool GetRealm(qmoString &v) const;
    void SetCookies(const httpCookieMap &cookies);
    bool GetCookies(httpCookieMap &cookies) const;
    bool ParseResponse(const char *name, const char *value);
    void ResetResponse() { responseFlags = 0; }
    uint32_t GetResponseFlags() const { return responseFlags; }

protected:
    uint32_t responseFlags;
    qmoString location, server, retryAfter;
    int basic;
    qmoString realm;
    httpCookieMap cookies;
};

class VYR_EXPORT httpEntityHeader {
public:
    httpEntityHeader();
    void SetContentEncoding(const char *v);
    bool GetContentEncoding(qmoString &v) const;
    void SetContentLength(int v);
    bool GetContentLength(int &v) const;
    void SetContentType(const char *v);
    bool GetContentType(qmoString &v) const;
    void SetLastModified(const qmoTime &t);
    bool GetLastModified(qmoTime &t) const;
    bool ParseEntity(const char *name, const char *value);
    void ResetEntity() { entityFlags = 0; }
    uint32_t GetEntityFlags() const { return entityFlags; }

protected:
    uint32_t entityFlags;
    int contentLength;
    qmoString contentType;
    qmoTime lastModified;
    qmoString contentEncoding;
};

class VYR_EXPORT httpOtherHeaders {
public:
    struct OtherHeader {
        qmoString name, value;
    };
    httpOtherHeaders() = default;
    httpOtherHeaders(const httpOtherHeaders &) = delete;
    httpOtherHeaders &operator=(const httpOtherHeaders &) = delete;

    /* Appends; duplicates stay. */
    bool Add(const char *name, const char *value);
    bool Get(int index, qmoString &name, qmoString &value) const;
    int GetCount() const { return (int)others.size(); }
    void Clear() { others.clear(); }

protected:
    std::vector<std::unique_ptr<OtherHeader>> others;
};

class VYR_EXPORT httpRequest : public httpMessage,
                               public httpGeneralHeader,
                               public httpRequestHeader,
                               public httpEntityHeader,
                               public httpOtherHeaders {
public:
    httpRequest();
    /* Copies the request line only. */
    httpRequest(const httpRequest &other);
    httpRequest &operator=(const httpRequest &) = delete;

    /* Method, URI and version at blanks; false without a version. */
    bool ParseStartLine(const char *line) override;
    bool ParseHeader(const char *name, const char *value) override;
    void Reset() override;

    void Set(const char *method, const char *uri, const char *host, int port);
    void SetGet(const char *uri, const char *host, int port) { Set("GET", uri, host, port); }
    void SetHead(const char *uri, const char *host, int port) { Set("HEAD", uri, host, port); }
    void SetPut(const char *uri, int length, const char *host, int port);

    qmoString method, uri, version;
};

class VYR_EXPORT httpResponse : public httpMessage,
                                public httpGeneralHeader,
                                public httpResponseHeader,
                                public httpEntityHeader,
                                public httpOtherHeaders {
public:
    httpResponse();
    /* Copies the status line only. */
    httpResponse(const httpResponse &other);
    httpResponse &operator=(const httpResponse &) = delete;

    /* Version, a status code other than 0 and the rest as the reason. */
    bool ParseStartLine(const char *line) override;
    bool ParseHeader(const char *name, const char *value) override;
    void Reset() override;

    void Prepare();
    /* The reason from the status table; empty for other codes. */
    void SetStatus(int code);
    void SetBadRequest();
    void SetMovedTemporarily(const char *url);
    void SetNotFound();
    void SetOk(int length, const qmoTime &modified);

    qmoString version;
    int statusCode;
    qmoString reason;
};

/* The reason text of a status code; null when the table has none. */
VYR_EXPORT const char *httpStatusReason(int code);

VYR_EXPORT qmoOStream &WriteRequest(qmoOStream &out, const httpRequest &request);
VYR_EXPORT qmoOStream &WriteResponse(qmoOStream &out, const httpResponse &response);
VYR_EXPORT qmoOStream &WriteGeneralHeader(qmoOStream &out, const httpGeneralHeader &header);
VYR_EXPORT qmoOStream &WriteRequestHeader(qmoOStream &out, const httpRequestHeader &header);
VYR_EXPORT qmoOStream &WriteResponseHeader(qmoOStream &out, const httpResponseHeader &header);
VYR_EXPORT qmoOStream &WriteEntityHeader(qmoOStream &out, const httpEntityHeader &header);
VYR_EXPORT qmoOStream &WriteOtherHeaders(qmoOStream &out, const httpOtherHeaders &headers);

/* One line up to a line feed into buffer (at most size bytes, always
** terminated); count: its length plus one, capped at size. 0 with count 0
** when the stream failed, else 1. */
VYR_EXPORT int ReadLineInto(qmoIStream &in, char *buffer, int size, int &count);

/* Whether url lies within base: same scheme, host, user and port, and
** base's path a prefix of url's ending at a separator. */
VYR_EXPORT bool qmo_url_is_within(const char *base, const char *url);
