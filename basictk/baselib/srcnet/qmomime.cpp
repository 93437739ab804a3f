/*
** Text codecs, boundaries and MIME header lists. See qmomime.h.
*/
#include "basictk/baselib/srcnet/qmomime.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "basictk/baselib/srcnet/qmouri.h"
#include "basictk/baselib/srcstream/qmobase64.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

/* Work buffers of the form codecs: on the stack up to 2047 bytes, from the
** heap above. */
class WorkBuffer {
public:
    explicit WorkBuffer(size_t size) : m_data(size <= sizeof m_stack ? m_stack : static_cast<char *>(qmoAlloc(size)))
    {
        if (!m_data)
            throw std::bad_alloc();
    }
    ~WorkBuffer()
    {
        // The pointer itself tells who owns the memory: only a block from qmoAlloc differs from
        // m_stack. A copied object would point into the other's stack array, hence the deleted
        // copy operations.
        if (m_data != m_stack)
            qmoFree(m_data);
    }
    char *get() { return m_data; }

private:
    char m_stack[2047];
    char *m_data;
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
};

/* A string holding exactly n bytes (NULs included). */
void assignBytes(qmoString &out, const char *data, size_t n)
{
    // The string is built aside and swapped in, so out changes only once the bytes are complete.
    // The length is set explicitly because a C-string assignment would stop at the first NUL.
    qmoString s;
    if (n) {
        s.SetLength((int)n);
        memcpy(s.GetBuffer(), data, n);
    } else {
        s = "";
    }
    out.Swap(s);
}

size_t wideLength(const char16_t *p)
{
    size_t n = 0;
    while (p[n])
        n++;
    return n;
}

/* The boundary generator: a counter mixed by splitmix64 from a seed drawn
** once from the system's entropy. */
uint64_t nextRandom()
{
    static const uint64_t seed = [] {
        uint64_t s = 0;
        // If the system gives fewer than 8 bytes, clock and process id stand in; the id is shifted
        // into the upper half, away from the low bits of the seconds.
        if (getrandom(&s, sizeof s, 0) != (ssize_t)sizeof s) {
            struct timespec t = {};
            clock_gettime(CLOCK_REALTIME, &t);
            s = (uint64_t)t.tv_nsec * 0x9E3779B97F4A7C15ULL ^ (uint64_t)t.tv_sec ^ (uint64_t)getpid() << 32;
        }
        return s;
    }();
    static std::atomic<uint64_t> counter{0};
    // Each call takes its own counter value, also across threads, and relaxed order is enough
    // because no other data depends on it. The steps below are reversible, so different counter
    // values give different results.
    uint64_t z = seed + (counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

const char *skipSpace(const char *p)
{
    while (*p && isspace((unsigned char)*p))
        p++;
    return p;
}

} // namespace

/* ---- base64 over strings ---- */

int qmoBase64DecodedSize(const char *text)
{
    if (!text)
        return 0;
    // Dividing first counts whole groups of four. Padding is not subtracted, so this is an upper
    // bound: "QQ==" gives 3 although it holds one byte.
    size_t n = strlen(text) / 4 * 3;
    return n > INT_MAX ? INT_MAX : (int)n;
}

void qmoBase64EncodeToString(qmoString &out, const void *data, int len)
{
    if (len <= 0 || !data) {
        out = "";
        return;
    }
    qmoString s;
    // Four characters for each started group of three bytes: 1 to 3 bytes give 4, 4 bytes give 8.
    // The formula would give 4 for no bytes, so the empty case has to return earlier.
    s.SetLength((len - 1) / 3 * 4 + 4);
    int n = qmoBase64Encode(data, len, s.GetBuffer());
    s.SetLength(n);
    out.Swap(s);
}

void qmoBase64EncodeString(qmoString &out, const char *text)
{
    qmoBase64EncodeToString(out, text, text ? (int)strlen(text) : 0);
}

bool qmoBase64DecodeToString(const char *text, qmoString &out)
{
    if (!text)
        return false;
    int capacity = qmoBase64DecodedSize(text);
    char *buffer = static_cast<char *>(qmoAlloc((size_t)capacity + 1));
    if (!buffer)
        return false;
    // Goes in as the capacity and comes back as the decoded length; the extra byte allocated above
    // is for the terminator.
    int len = capacity;
    bool ok = qmoBase64Decode(text, buffer, &len);
    if (ok) {
        buffer[len < capacity ? len : capacity] = '\0';
        out = buffer;
    }
    qmoFree(buffer);
    return ok;
}

int qmoBase64DecodeToBuffer(const char *text, void *out)
{
    if (!text || !out)
        return 0;
    // Nothing is terminated here: the caller gets raw bytes and must go by the returned length.
    int len = qmoBase64DecodedSize(text);
    return qmoBase64Decode(text, out, &len) ? len : 0;
}

/* ---- form codec ---- */

bool qmoFormUrlEncode(const char *text, qmoString &out)
{
    if (!text)
        return false;
    size_t n = strlen(text);
    // Room for the worst case, where each byte becomes a three-character escape, plus the NUL.
    WorkBuffer work(3 * n + 1);
    char *o = work.get();
    for (const char *p = text; *p; p++) {
        if (*p == ' ')
            *o++ = '+';
        else
            o += qmoURIEscapeChar((unsigned char)*p, o);
    }
    *o = '\0';
    out = work.get();
    return true;
}

bool qmoFormUrlDecode(const char *text, qmoString &out)
{
    if (!text)
        return false;
    size_t n = strlen(text);
    WorkBuffer work(n + 1);
    char *o = work.get();
    for (const char *p = text; *p;) {
        // The test sees the raw text, so only a literal plus becomes a blank; an escaped one,
        // "%2B", takes the other branch and stays a plus.
        if (*p == '+') {
            *o++ = ' ';
            p++;
        } else {
            p += qmoURIUnescapeChar(p, o++);
        }
    }
    // The length comes from the write position, not from strlen, since "%00" may have put a NUL in
    // the middle.
    assignBytes(out, work.get(), (size_t)(o - work.get()));
    return true;
}

int qmoFormUrlDecodeW(const char16_t *text, const char16_t *end, char *out, int outSize)
try {
    if (!text)
        return -1;
    // An explicit end lets the caller decode part of a longer text; the loop also stops there, not
    // at a NUL.
    if (!end)
        end = text + wideLength(text);
    /* Without a buffer only the length is wanted: count, store nothing. */
    const bool store = out && outSize >= 2;
    size_t written = 0;
    char one[MB_LEN_MAX];
    for (const char16_t *p = text; p < end;) {
        int count = 1;
        if (*p == '+') {
            one[0] = ' ';
            p++;
        } else {
            /* A "%hh" cut by the end is no escape. */
            char16_t piece[3] = {p[0], p + 1 < end ? p[1] : (char16_t)0, p + 2 < end ? p[2] : (char16_t)0};
            int used = qmoURIUnescapeWideToMB(piece, one, &count);
            // Nothing consumed means no conversion; going on would repeat the same character
            // forever.
            if (used == 0)
                return -1;
            p += used;
        }
        if (store) {
            // Checked for the whole character, so a multibyte one is never split: with outSize 4
            // and 2 bytes written, another 2-byte character would pass 3, and the text ends at 2.
            if (written + (size_t)count > (size_t)outSize - 1)
                break;
            memcpy(out + written, one, (size_t)count);
        }
        written += (size_t)count;
    }
    if (store)
        out[written] = '\0';
    // The NUL is not counted, so a caller that asks for the length first must allocate one byte
    // more.
    return written > INT_MAX ? INT_MAX : (int)written;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- boundaries ---- */

void qmoMPMakeBoundary(qmoString &out)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_=";
    char text[41];
    // The modulus is the alphabet's length (26 + 26 + 10 + 4), which keeps the terminating NUL out
    // of the draw; the two must change together.
    for (int i = 0; i < 40; i++)
        text[i] = alphabet[nextRandom() % 66];
    text[40] = '\0';
    out = text;
}

/* ---- header lists ---- */

qmoMPHeader::qmoMPHeader(const char *name, const char *value, qmoMPParams *params)
    : name(name ? name : ""), value(value ? value : ""), params(params)
{
}

qmoMPHeader::~qmoMPHeader() { delete params; }

qmoMPHeaders::qmoMPHeaders() : m_empty(""), m_text("") {}

// The base array starts empty instead of being copied: its elements are owning pointers, and
// sharing them would delete each header twice.
qmoMPHeaders::qmoMPHeaders(const qmoMPHeaders &other) : qmoXArray<::qmoMPHeader *>(), m_empty(""), m_text("")
{
    for (uint32_t i = 0; i < other.GetSize(); i++) {
        const qmoMPHeader *h = other[i];
        Add(h->name.c_str(), h->value.c_str(), h->params ? new qmoMPParams(*h->params) : nullptr);
    }
}

qmoMPHeaders::~qmoMPHeaders() { Clear(); }

// Takes params over even when it fails, so the caller must not delete it afterwards. The duplicate
// check sees only the first header of the name: after "A: 1" and "A: 2", another "A: 1" is refused
// but another "A: 2" is appended.
bool qmoMPHeaders::Add(const char *name, const char *value, qmoMPParams *params)
{
    if (!params && (!value || !*value || GetValue(name) == value))
        return false;
    qmoMPHeader *h = new (std::nothrow) qmoMPHeader(name, value, params);
    if (!h) {
        delete params;
        return false;
    }
    if (!Append(&h)) {
        // The header's destructor frees params too, so deleting it here as well would be a double
        // delete.
        delete h;
        return false;
    }
    return true;
}

bool qmoMPHeaders::ParseLine(const char *line)
{
    const char *colon = line ? strchr(line, ':') : nullptr;
    if (!colon)
        return false;
    std::string name(line, (size_t)(colon - line));
    const char *rest = skipSpace(colon + 1);
    const char *semi = strchr(rest, ';');
    // Without parameters the refusals of Add apply, so "X:" with nothing after it returns false as
    // well.
    if (!semi)
        return Add(name.c_str(), rest, nullptr);

    std::string value(rest, (size_t)(semi - rest));
    // Created as soon as a semicolon is seen, even if no parameter follows, so Add appends such a
    // line although its value is empty or already present.
    qmoMPParams *params = new qmoMPParams();
    const char *p = semi + 1;
    for (;;) {
        p = skipSpace(p);
        const char *end = strchr(p, ';');
        const char *eq = strchr(p, '=');
        /* A piece without "=" ends the list. */
        if (!eq || (end && eq > end))
            break;
        std::string key(p, (size_t)(eq - p));
        const char *raw = eq + 1;
        if (*raw == '"') {
            // A quoted value runs to the closing quote and ignores the semicolon found above, so
            // a="x;y" keeps x;y whole.
            const char *close = strchr(raw + 1, '"');
            if (close) {
                params->Insert(qmoString(key.c_str()),
                               qmoString(std::string(raw + 1, (size_t)(close - raw - 1)).c_str()));
                // Steps over the quote and the one character after it, normally the semicolon. At
                // the end of the text it stops on the NUL, where no "=" is found and the loop
                // ends.
                p = close[1] ? close + 2 : close + 1;
            } else {
                // Without a closing quote the rest of the line becomes the value, and p moves to
                // the NUL to end the loop.
                params->Insert(qmoString(key.c_str()), qmoString(raw + 1));
                p = raw + 1 + strlen(raw + 1);
            }
            continue;
        }
        size_t rawLength = end ? (size_t)(end - raw) : strlen(raw);
        params->Insert(qmoString(key.c_str()), qmoString(std::string(raw, rawLength).c_str()));
        if (!end)
            break;
        p = end + 1;
    }
    return Add(name.c_str(), value.c_str(), params);
}

// The reference points into the list, to a header's value or to m_empty, so it must not be used
// after Clear or the list's destruction.
const qmoString &qmoMPHeaders::GetValue(const char *name) const
{
    for (uint32_t i = 0; name && i < GetSize(); i++)
        if (qmo_strcasecoll((*this)[i]->name.c_str(), name) == 0)
            return (*this)[i]->value;
    return m_empty;
}

qmoMPParams *qmoMPHeaders::GetParams(const char *name) const
{
    for (uint32_t i = 0; name && i < GetSize(); i++)
        if (qmo_strcasecoll((*this)[i]->name.c_str(), name) == 0)
            return (*this)[i]->params;
    return nullptr;
}

int qmoMPHeaders::IndexOf(const char *name, qmoString *value, qmoMPParams **params) const
{
    for (uint32_t i = 0; name && i < GetSize(); i++) {
        const qmoMPHeader *h = (*this)[i];
        // Compares case too, unlike GetValue and GetParams, so "content-type" does not find
        // "Content-Type" here. The outputs stay untouched when nothing matches.
        if (strcmp(h->name.c_str(), name) == 0) {
            if (value)
                *value = h->value;
            if (params)
                *params = h->params;
            return (int)i;
        }
    }
    return -1;
}

bool qmoMPHeaders::GetAt(int index, qmoString *name, qmoString *value, qmoMPParams **params) const
{
    if (index < 0 || (uint32_t)index >= GetSize())
        return false;
    const qmoMPHeader *h = (*this)[(uint32_t)index];
    if (name)
        *name = h->name;
    if (value)
        *value = h->value;
    // Hands out the header's own map, not a copy; it remains owned by the header.
    if (params)
        *params = h->params;
    return true;
}

void qmoMPHeaders::Clear()
{
    for (uint32_t i = 0; i < GetSize(); i++)
        delete (*this)[i];
    // The base array holds plain pointers, so the headers are deleted first; the qualified call is
    // needed because an unqualified one would recurse.
    qmoXArray<::qmoMPHeader *>::Clear();
}

void qmoMPHeaders::BuildText(qmoString &out) const
{
    std::string text;
    for (uint32_t i = 0; i < GetSize(); i++) {
        const qmoMPHeader *h = (*this)[i];
        text.append(h->name.c_str()).append(": ").append(h->value.c_str());
        for (uint32_t k = 0; h->params && k < h->params->GetSize(); k++)
            text.append("; ")
                .append(h->params->GetKeyByIndex(k).c_str())
                .append("=\"")
                .append(h->params->GetByIndex(k).c_str())
                .append("\"");
        text.append("\r\n");
    }
    out = text.c_str();
}

const qmoString &qmoMPHeaders::ToString()
{
    // Rebuilt on each call, so the text follows changes to the list, but a reference from an
    // earlier call shows the new text too. This is why the method, WriteTo and the stream operator
    // need a non-const list.
    BuildText(m_text);
    return m_text;
}

void qmoMPHeaders::WriteTo(qmoOStream &out)
{
    const qmoString &text = ToString();
    out.Write(text.c_str(), (unsigned)strlen(text.c_str()));
}

std::ostream &operator<<(std::ostream &out, qmoMPHeaders &headers)
{
    const qmoString &text = headers.ToString();
    return out.write(text.c_str(), (std::streamsize)strlen(text.c_str()));
}
