/*
** HTTP cookies and the cookie store. See qmohttpcookie.h.
*/
#include "basictk/baselib/srcnet/qmohttpcookie.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmohttptext.h"
#include "basictk/rtlcore/qmoloadseq.h"

namespace {

using qmohttp::lower;
using qmohttp::text;

// The words arrive as views into the caller's text, so each is copied into a string of its own.
// That lets callers pass a temporary, as pathWords does, and keep the result after it is gone.
std::vector<std::string> split(std::string_view s, char separator)
{
    std::vector<std::string> out;
    for (std::string_view w : qmohttp::words(s, separator))
        out.emplace_back(w);
    return out;
}

std::string dropLeadingBlanks(const std::string &s)
{
    // Only blanks and tabs at the front go; trailing ones stay. Text of nothing but blanks finds
    // no position, and substr at npos would throw, hence the test on the next line.
    size_t i = s.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : s.substr(i);
}

/* The second "="-separated word of an attribute field. */
std::string attributeValue(const std::string &field)
{
    std::vector<std::string> w = split(field, '=');
    return w.size() >= 2 ? w[1] : std::string();
}

bool contains(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }

/* Every attribute applies to each cookie started before it: a header from
** the network starts no more than this many. */
const size_t kCookiesPerHeader = 64;

} // namespace

/* ---- The record ---------------------------------------------------------------- */

httpCookie::httpCookie()
    : flags(0), name(""), value(""), comment(""), commentURL(""), discard(0), domain(""), expires((int64_t)0), path(""),
      port(""), secure(0), version(""), versionMark(0)
{
}

// Each setter stores its value and raises the matching bit in flags. Presence is judged by that
// bit and not by the content, so a field set to empty text still counts as present.
void httpCookie::SetName(const char *t) { name = t, flags |= F_NAME; }
void httpCookie::SetValue(const char *t) { value = t, flags |= F_VALUE; }
void httpCookie::SetPath(const char *t) { path = t, flags |= F_PATH; }
void httpCookie::SetDomain(const char *t) { domain = t, flags |= F_DOMAIN; }
void httpCookie::SetPort(const char *t) { port = t, flags |= F_PORT; }
void httpCookie::SetVersion(const char *t) { version = t, flags |= F_VERSION; }
void httpCookie::SetComment(const char *t) { comment = t, flags |= F_COMMENT; }
void httpCookie::SetCommentURL(const char *t) { commentURL = t, flags |= F_COMMENTURL; }
void httpCookie::SetDiscard(int d) { discard = d, flags |= F_DISCARD; }
void httpCookie::SetSecure(int s) { secure = s, flags |= F_SECURE; }
void httpCookie::SetVersionMark(int m) { versionMark = m, flags |= F_VERSIONMARK; }

void httpCookie::SetExpires(const char *t)
{
    /* A date that does not read would make the cookie expired at once:
    ** such an attribute is ignored instead. */
    qmoTime when((int64_t)0);
    // RFC 1123 is tried first, then RFC 850. When t is null or neither form reads, both the bit
    // and any earlier expiry stay as they were.
    if (t && (when.ParseRFC1123(t) || when.ParseRFC850(t)))
        SetExpiresTime(when);
}

void httpCookie::SetExpiresTime(const qmoTime &time)
{
    expires = time;
    flags |= F_EXPIRES;
}

static bool getText(uint32_t flags, uint32_t bit, const qmoString &field, qmoString &out)
{
    // On false, out is left untouched, so a caller that reuses one string must check the result
    // before reading it.
    if (!(flags & bit))
        return false;
    out = field;
    return true;
}

bool httpCookie::GetName(qmoString &out) const { return getText(flags, F_NAME, name, out); }
bool httpCookie::GetValue(qmoString &out) const { return getText(flags, F_VALUE, value, out); }
bool httpCookie::GetComment(qmoString &out) const { return getText(flags, F_COMMENT, comment, out); }
bool httpCookie::GetCommentURL(qmoString &out) const { return getText(flags, F_COMMENTURL, commentURL, out); }
bool httpCookie::GetDomain(qmoString &out) const { return getText(flags, F_DOMAIN, domain, out); }
bool httpCookie::GetPath(qmoString &out) const { return getText(flags, F_PATH, path, out); }
bool httpCookie::GetPort(qmoString &out) const { return getText(flags, F_PORT, port, out); }
bool httpCookie::GetVersion(qmoString &out) const { return getText(flags, F_VERSION, version, out); }

bool httpCookie::GetExpires(qmoTime &out) const
{
    if (!(flags & F_EXPIRES))
        return false;
    out = expires;
    return true;
}

static bool getByte(uint32_t flags, uint32_t bit, int field, unsigned char &out)
{
    if (!(flags & bit))
        return false;
    // Only the low eight bits survive: a stored 1 reads back as 1, a stored 256 as 0.
    out = (unsigned char)field;
    return true;
}

bool httpCookie::GetDiscard(unsigned char &out) const { return getByte(flags, F_DISCARD, discard, out); }
bool httpCookie::GetSecure(unsigned char &out) const { return getByte(flags, F_SECURE, secure, out); }
bool httpCookie::GetVersionMark(unsigned char &out) const { return getByte(flags, F_VERSIONMARK, versionMark, out); }

bool httpCookie::PathMatches(const char *requestPath) const
{
    std::string p = text(path);
    return requestPath && strncmp(requestPath, p.c_str(), p.size()) == 0;
}

bool httpCookie::DomainMatches(const char *host) const
{
    // Both sides are lowered, so case does not matter. The domain needs a leading dot, a further
    // dot inside and none at the end: ".example.com" qualifies, while ".com" and "example.com" do
    // not. The size test comes first because the tests after it index into the text.
    std::string d = lower(text(domain));
    if (!host || d.size() < 2 || d[0] != '.' || d.back() == '.' || d.find('.', 1) == std::string::npos)
        return false;
    std::string h = lower(host);
    /* A suffix, so the domain ends the host on a label boundary. */
    return h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0;
}

bool httpCookie::Matches(const char *host, const char *requestPath) const
{
    // A cookie without a path matches nothing here. Those in the store have one, since
    // qmoCookieStoreMerge fills it in. A cookie without a domain is judged by its path alone, so
    // the caller must already have picked it by host.
    if (!(flags & F_PATH) || !PathMatches(requestPath))
        return false;
    return !(flags & F_DOMAIN) || DomainMatches(host);
}

// The bit is tested first because a new record holds time 0, which would otherwise read as long
// past. A cookie with no expiry set does not expire.
bool httpCookie::IsExpired(const qmoTime &now) const { return (flags & F_EXPIRES) && expires < now; }

void httpCookie::ToString(qmoString &out) const
{
    std::string s;
    // A row appears only for a field whose bit is set, though its text is worked out either way.
    // The version mark has no row.
    auto line = [&](uint32_t bit, const char *label, const std::string &v) {
        if (flags & bit)
            s.append(label).append(v).append("\n");
    };
    line(F_NAME, "Name : ", text(name));
    line(F_VALUE, "Value : ", text(value));
    line(F_EXPIRES, "Expires : ", text(expires.Format()));
    line(F_PATH, "Path   : ", text(path));
    line(F_DOMAIN, "Domain : ", text(domain));
    line(F_PORT, "Port : ", text(port));
    line(F_VERSION, "Version : ", text(version));
    line(F_DISCARD, "Discard : ", discard ? "True" : "False");
    line(F_SECURE, "Secure : ", secure ? "True" : "False");
    line(F_COMMENT, "Comment : ", text(comment));
    line(F_COMMENTURL, "CommentURL : ", text(commentURL));
    s += "\n";
    out = s.c_str();
}

/* ---- Parsing and the header text -------------------------------------------------- */

bool ParseSetCookie(const char *value, httpCookieMap &map, bool versionMark)
{
    std::vector<std::string> fields = split(value ? value : "", ';');
    if (fields.empty())
        return false;
    /* A field that is no attribute starts another cookie; every attribute
    ** applies to each cookie started before it. */
    std::vector<httpCookie> open;
    // In "a=1; b=2; path=/x; c=3" the path reaches a and b but not c, which starts after it.
    auto start = [&](const std::string &field) {
        httpCookie c;
        if (versionMark)
            c.SetVersionMark(1);
        std::string f = dropLeadingBlanks(field);
        // The first "=" divides the field: "a=b=c" gives the name "a" and the value "b=c". Without
        // one, the whole field becomes both name and value, since substr up to npos takes
        // everything.
        size_t eq = f.find('=');
        c.SetName(f.substr(0, eq).c_str());
        c.SetValue(eq == std::string::npos ? f.c_str() : f.substr(eq + 1).c_str());
        open.push_back(c);
    };
    start(fields[0]);
    for (size_t i = 1; i < fields.size(); i++) {
        const std::string &field = fields[i];
        // Keywords are looked for in the lowered copy, but v is cut from the original field so
        // that a path or comment keeps its case. The order of the tests below matters:
        // "commenturl" contains "comment" and so has to be tried before it.
        std::string l = lower(field), bare = dropLeadingBlanks(l), v = attributeValue(field);
        std::vector<httpCookie> *all = &open;
        auto apply = [&](auto op) {
            for (httpCookie &c : *all)
                op(c);
        };
        if (contains(l, "path"))
            apply([&](httpCookie &c) { c.SetPath(v.c_str()); });
        else if (contains(l, "port"))
            apply([&](httpCookie &c) { c.SetPort(v.c_str()); });
        else if (contains(l, "domain"))
            apply([&](httpCookie &c) { c.SetDomain(v.c_str()); });
        else if (contains(l, "expires"))
            apply([&](httpCookie &c) { c.SetExpires(v.c_str()); });
        else if (contains(l, "max-age")) {
            /* Seconds from now; 0 or less expires the cookie at once. */
            char *end = nullptr;
            long long seconds = strtoll(v.c_str(), &end, 10);
            // The whole value must be a number: "60s" is ignored. An empty value needs its own
            // test, because there strtoll stops at the terminator and would pass as 0.
            if (!v.empty() && end && *end == '\0') {
                qmoTime now;
                // The clamp keeps the sum below in range. A value of -500 becomes -1, one second
                // before now, which is already enough for IsExpired. Max-Age and Expires write the
                // same field, so the later one in the header decides.
                seconds = std::clamp(seconds, (long long)-1, (long long)INT_MAX);
                qmoTime when(now.GetSeconds() + seconds);
                apply([&](httpCookie &c) { c.SetExpiresTime(when); });
            }
        } else if (bare == "discard")
            apply([&](httpCookie &c) { c.SetDiscard(1); });
        else if (bare == "secure")
            apply([&](httpCookie &c) { c.SetSecure(1); });
        else if (contains(l, "commenturl"))
            apply([&](httpCookie &c) { c.SetCommentURL(v.c_str()); });
        else if (contains(l, "comment"))
            apply([&](httpCookie &c) { c.SetComment(v.c_str()); });
        else if (contains(l, "version"))
            apply([&](httpCookie &c) { c.SetVersion(v.c_str()); });
        else if (open.size() < kCookiesPerHeader)
            start(field);
    }
    /* Later cookies go in first, so the first of a repeated name wins. */
    for (size_t i = open.size(); i-- > 0;) {
        // With "a=1; a=2" the second is inserted first and then replaced by "a=1". GetName cannot
        // fail here, as start names each cookie. The map is not cleared, so it may already hold
        // cookies from an earlier header.
        qmoString name;
        open[i].GetName(name);
        map.Insert(name, open[i]);
    }
    return true;
}

static int pathWords(const httpCookie &c)
{
    qmoString p;
    c.GetPath(p);
    return (int)split(text(p), '/').size();
}

int ComparePathDepth(const httpCookie &a, const httpCookie &b)
{
    if (!(a.GetFlags() & httpCookie::F_PATH) || !(b.GetFlags() & httpCookie::F_PATH))
        return 0;
    // Negative when a's path has fewer words than b's. Only the count matters, so "/a/b" and
    // "/x/y" compare equal.
    return pathWords(a) - pathWords(b);
}

qmoString httpCookieHeaderText(const httpCookieMap &map)
{
    std::vector<const httpCookie *> order;
    // The pointers refer to the map's own elements, so the map must not change until the text is
    // built.
    for (uint32_t i = 0; i < map.GetSize(); i++)
        order.push_back(&map.GetByIndex(i));
    std::stable_sort(order.begin(), order.end(),
                     [](const httpCookie *a, const httpCookie *b) { return ComparePathDepth(*a, *b) < 0; });
    std::string s;
    for (const httpCookie *c : order) {
        // One string serves all the getters, and each append depends on its getter's result;
        // otherwise the previous field's text would be repeated. A cookie a with value 1 and path
        // /x comes out as "a=1;$Path=/x;".
        qmoString t;
        if (c->GetName(t))
            s += text(t);
        s += "=";
        if (c->GetValue(t))
            s += text(t);
        s += ";";
        if (c->GetVersion(t))
            s.append("$Version=").append(text(t)).append(";");
        if (c->GetPath(t))
            s.append("$Path=").append(text(t)).append(";");
        if (c->GetDomain(t))
            s.append("$Domain=").append(text(t)).append(";");
        if (c->GetPort(t))
            s.append("$Port=").append(text(t)).append(";");
    }
    return qmoString(s.c_str());
}

/* ---- The store ----------------------------------------------------------------------- */

namespace {

struct CookieStore {
    // Guards hosts. The pointer to the store itself has a separate mutex, g_storeMade, which
    // store() releases before it returns.
    std::recursive_mutex lock;
    qmoStringMap<httpCookieMap> hosts;
};

std::mutex g_storeMade;
CookieStore *g_store = nullptr;

/* Made by its load row; a user before the load sequence (a test) makes it. */
CookieStore &store()
{
    // Holding the mutex over both the test and the creation keeps two threads from each making a
    // store.
    std::lock_guard<std::mutex> made(g_storeMade);
    if (!g_store)
        g_store = new CookieStore;
    return *g_store;
}

void storeLoad() { store(); }

void storeExit()
{
    std::lock_guard<std::mutex> made(g_storeMade);
    delete g_store;
    // Cleared so that a later store() makes a new, empty store instead of returning the deleted
    // one. References handed out earlier are dead after this, so users must have finished.
    g_store = nullptr;
}

/* The directory of a request path, as a cookie without a path gets it. */
std::string defaultPath(const char *requestPath)
{
    std::string p = requestPath ? requestPath : "";
    size_t slash = p.rfind('/');
    // "/a/b/c.html" gives "/a/b" and "/a/" gives "/a". A path whose only slash is the first, such
    // as "/index.html", gives "/", as does a null, empty or relative one.
    if (p.empty() || p[0] != '/' || slash == 0 || slash == std::string::npos)
        return "/";
    return p.substr(0, slash);
}

} // namespace

QMO_LOAD_ROW(qmoLoadRowCookieStore, QMO_LOAD_COOKIE_STORE, storeLoad, storeExit);

bool qmoCookieStoreGet(const char *host, httpCookieMap &out)
{
    CookieStore &s = store();
    // Held for the whole lookup, so a merge on another thread is seen either complete or not at
    // all.
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.hosts.Lookup(qmoString(host ? host : ""), out);
}

void qmoCookieStoreMerge(const char *host, const char *requestPath, const httpCookieMap &cookies)
{
    CookieStore &s = store();
    // The lookup, the changes and the insert at the end run under one lock; if it were released
    // between them, two merges for one host could lose each other's cookies.
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    qmoString key(host ? host : "");
    httpCookieMap merged;
    s.hosts.Lookup(key, merged);
    for (uint32_t i = 0; i < cookies.GetSize(); i++) {
        // A copy, because the caller's map is const and the path may have to be filled in.
        httpCookie c = cookies.GetByIndex(i);
        qmoString name;
        if (!c.GetName(name))
            continue;
        if (!(c.GetFlags() & httpCookie::F_PATH))
            c.SetPath(defaultPath(requestPath).c_str());
        merged.Insert(name, c);
    }
    qmoTime now;
    // The sweep covers old and new cookies together. This is how a server deletes a cookie: it
    // sends the same name with a past expiry, which replaces the stored one above and is then
    // removed here. Cookies marked discard, or whose domain does not fit the host, are dropped
    // likewise.
    for (uint32_t i = merged.GetSize(); i-- > 0;) {
        const httpCookie &c = merged.GetByIndex(i);
        unsigned char discard = 0;
        bool foreign = (c.GetFlags() & httpCookie::F_DOMAIN) && !c.DomainMatches(host);
        if (foreign || (c.GetDiscard(discard) && discard == 1) || c.IsExpired(now)) {
            // The key is taken before Remove, after which c must not be used, as it refers to the
            // removed element.
            qmoString name = merged.GetKeyByIndex(i);
            merged.Remove(name);
        }
    }
    s.hosts.Insert(key, merged);
}
