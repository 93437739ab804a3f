/*
** HTTP cookies: the cookie record, the Set-Cookie parser, the matching rules
** and the process-wide store keyed by host that the client streams fill
** from responses and read for requests.
**
** A field counts only while its flag is set. Domains match as suffixes on a
** label boundary, so a cookie never reaches a host outside its domain; the
** store hands a host only the cookies stored under that exact host name.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmotime.h"
#include "basictk/rtlcore/stringsrc/qmostrcontainers.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class VYR_EXPORT httpCookie {
public:
    enum : uint32_t {
        F_EXPIRES = 0x1,
        F_PATH = 0x2,
        F_DOMAIN = 0x4,
        F_PORT = 0x8,
        F_VERSION = 0x10,
        F_DISCARD = 0x20,
        F_SECURE = 0x40,
        F_NAME = 0x80,
        F_VALUE = 0x100,
        F_COMMENT = 0x200,
        F_COMMENTURL = 0x400,
        F_VERSIONMARK = 0x800,
    };

    httpCookie();

    void SetName(const char *text);
    void SetValue(const char *text);
    void SetPath(const char *text);
    void SetDomain(const char *text);
    void SetPort(const char *text);
    void SetVersion(const char *text);
    void SetComment(const char *text);
    void SetCommentURL(const char *text);
    void SetDiscard(int discard);
    void SetSecure(int secure);
    void SetVersionMark(int mark);
    /* An HTTP date; a text that is no date leaves the cookie without
    ** expiry. */
    void SetExpires(const char *text);
    void SetExpiresTime(const qmoTime &time);

    bool GetName(qmoString &out) const;
    bool GetValue(qmoString &out) const;
    bool GetComment(qmoString &out) const;
    bool GetCommentURL(qmoString &out) const;
    bool GetDomain(qmoString &out) const;
    bool GetPath(qmoString &out) const;
    bool GetPort(qmoString &out) const;
    bool GetVersion(qmoString &out) const;
    bool GetExpires(qmoTime &out) const;
    bool GetDiscard(unsigned char &out) const;
    bool GetSecure(unsigned char &out) const;
    bool GetVersionMark(unsigned char &out) const;
    uint32_t GetFlags() const { return flags; }

    /* Needs a path that prefixes the request path, and a matching domain
    ** when one is set. */
    bool Matches(const char *host, const char *path) const;
    bool PathMatches(const char *path) const;
    /* ".b.c" matches "a.b.c", never "b.c" nor a host that only contains it. */
    bool DomainMatches(const char *host) const;
    bool IsExpired(const qmoTime &now) const;
    void ToString(qmoString &out) const;

private:
    uint32_t flags;
    qmoString name, value, comment, commentURL;
    int discard;
    qmoString domain;
    qmoTime expires;
    qmoString path, port;
    int secure;
    qmoString version;
    int versionMark;
};

/* Cookies by name, in ascending byte order. */
typedef qmoStringMap<httpCookie> httpCookieMap;

/* Parses one Set-Cookie (or, with versionMark, Set-Cookie2) value into the
** map; false when it holds no field. */
VYR_EXPORT bool ParseSetCookie(const char *text, httpCookieMap &map, bool versionMark);
/* Path words of a minus those of b; 0 unless both have a path. */
VYR_EXPORT int ComparePathDepth(const httpCookie &a, const httpCookie &b);
/* The Cookie header text of the cookies, shallow paths first. */
VYR_EXPORT qmoString httpCookieHeaderText(const httpCookieMap &map);

/* The store. Get copies the host's map (false when the host has none);
** Merge adds a response's named cookies to the host's map and drops the
** discard, expired and foreign-domain ones. A cookie without a path takes
** the request path's directory. */
VYR_EXPORT bool qmoCookieStoreGet(const char *host, httpCookieMap &out);
VYR_EXPORT void qmoCookieStoreMerge(const char *host, const char *requestPath, const httpCookieMap &cookies);
