/*
 * Writes and reads multipart/related messages on top of OMPStream and IMPStream. For a write,
 * jixXMLWriteMultipart puts the document into a root part, then pulls attachments from the helper
 * one at a time while PartWriter tracks whether a part is open. For a read,
 * parseMultipartContentType yields the boundary and start id, startMultipartRead uses the boundary
 * to reach the root part, and jixXMLNextPart steps to the parts after it, draining the current
 * body first. Failures that raise throw an exception by pointer.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapmp.h"

#include <cstring>
#include <strings.h>
#include <sys/random.h>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapconfig.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaphelper.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"

namespace {

/* Characters of alphabet picked by unbiased draws from the system's entropy. */
xstring randomText(const char *alphabet, unsigned size, int length)
{
    // Room for 63 characters and the terminator, so length must stay below 64; the callers here
    // ask for 32 and 40.
    char text[64];
    unsigned char bytes[64];
    int have = 0;
    // The largest multiple of size within 256. Bytes at or above it are discarded, since keeping
    // them would favour the first characters. For size 66, 256 % 66 is 58, so limit is 198, three
    // full rounds of the alphabet; for size 16 it is 256 and no byte is dropped.
    unsigned limit = 256 - 256 % size;
    while (have < length) {
        ssize_t n = getrandom(bytes, sizeof bytes, 0);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n && have < length; i++)
            if (bytes[i] < limit)
                text[have++] = alphabet[bytes[i] % size];
    }
    text[length] = '\0';
    return xstring(text);
}

// Matches the name without regard to case and returns the first hit, or null. The result points
// into params, so it must not outlive them.
const qmoString *paramValue(qmoMPParams *params, const char *name)
{
    if (!params)
        return nullptr;
    for (uint32_t i = 0; i < params->GetSize(); i++)
        if (strcasecmp(params->GetKeyByIndex(i).c_str(), name) == 0)
            return &params->GetByIndex(i);
    return nullptr;
}

xstring bracketed(const xstring &id)
{
    std::string text = "<";
    text += xstrview(id);
    text += ">";
    return xstring(text.c_str());
}

/* The OMPStream with the part-open flag the writer steers by. */
class PartWriter {
public:
    explicit PartWriter(qmoOStream &target, const xstring &boundary) { m_stream.Open(target, xstrview(boundary)); }
    bool good() { return m_stream.GetState() == 0; }
    /* Ends an open part (not final), then begins the next one. */
    bool beginPart(qmoMPHeaders &headers)
    {
        // EndPart(false) has to succeed before another part begins; on failure the flag drops, so
        // partOpen() and endFinal() report false from then on.
        if (m_open && !m_stream.EndPart(false))
            return m_open = false;
        m_open = m_stream.BeginPart(headers, false);
        return m_open;
    }
    bool partOpen() { return m_open && good(); }
    bool endFinal()
    {
        if (!partOpen())
            return false;
        // Pushes the last part's bytes out before the closing delimiter is written after them.
        m_stream.Flush();
        m_open = false;
        return m_stream.EndPart(true);
    }
    OMPStream &stream() { return m_stream; }

private:
    OMPStream m_stream;
    bool m_open = false;
};

} // namespace

// Each of the 32 characters carries 4 bits, which makes a 128-bit id.
xstring jixXMLSerializationHelper::makePartId() { return randomText("0123456789ABCDEF", 16, 32); }

xstring makeBoundary()
{
    // The size must equal the alphabet's length: 26 + 26 + 10 + 4 = 66. Changing one without the
    // other skips characters or reads past the string.
    return randomText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_=", 66, 40);
}

void addContentIdHeader(qmoMPHeaders &headers, const xstring &id)
{
    headers.Add("Content-Id", xstrview(bracketed(id)), nullptr);
}

void rootPartHeaders(xstring &rootId, qmoMPHeaders &headers, const jixXMLMultipartDescr &descr)
{
    qmoMPParams *params = new qmoMPParams();
    params->Insert(qmoString("charset"), qmoString("UTF-8"));
    headers.Add("Content-Type", "text/xml", params);
    headers.Add("Content-Transfer-Encoding", "binary", nullptr);
    rootId = descr.startId.IsNull() ? jixXMLSerializationHelper::makePartId() : descr.startId;
    addContentIdHeader(headers, rootId);
}

bool checkRootPart(const qmoMPHeaders &headers)
{
    const qmoString &type = headers.GetValue("Content-Type");
    return type.c_str() && std::strcmp(type.c_str(), "text/xml") == 0;
}

bool parseMultipartContentType(const xstring &text, jixXMLMultipartDescr &out)
{
    if (text.IsNull() || !*xstrview(text))
        return false;
    qmoMPHeaders headers;
    // The value is given a made-up header name so that the ordinary header line parser can split
    // off its parameters.
    std::string line = "dummy: ";
    line += xstrview(text);
    if (!headers.ParseLine(line.c_str()))
        return false;
    const qmoString &value = headers.GetValue("dummy");
    if (!value.c_str() || std::strcmp(value.c_str(), "multipart/related") != 0)
        return false;
    qmoMPParams *params = headers.GetParams("dummy");
    // Reset only after the type has matched, so a false return leaves the caller's descriptor
    // untouched. A parameter that is absent stays null.
    out = jixXMLMultipartDescr();
    if (const qmoString *b = paramValue(params, "boundary"))
        out.boundary = xstring(b->c_str() ? b->c_str() : "");
    if (const qmoString *s = paramValue(params, "start"))
        out.startId = jixXMLStripContentId(xstring(s->c_str() ? s->c_str() : ""));
    return true;
}

xstring partContentId(const qmoMPHeaders &headers)
{
    const qmoString &id = headers.GetValue("Content-Id");
    if (!id.c_str())
        return xstring();
    return jixXMLStripContentId(xstring(id.c_str()));
}

int jixXMLReadPartHeaders(qmoIStream &in, qmoMPHeaders &headers)
{
    std::streambuf *buffer = in.GetInputBuffer();
    if (!buffer)
        return JIX_MP_HEADERS_NONE;
    std::string line;
    // The loop consumes single bytes and stops right after the empty line, which leaves the stream
    // at the first byte of the body.
    for (int count = 0;; count++) {
        line.clear();
        for (;;) {
            int c = buffer->sbumpc();
            if (c == std::char_traits<char>::eof())
                return JIX_MP_HEADERS_NONE;
            if (c == '\n')
                break;
            // A '\r' counts towards the bound: 8192 bytes followed by '\n' pass, one more byte
            // before the '\n' does not.
            if (line.size() >= JIX_MP_HEADER_LINE_MAX)
                return JIX_MP_HEADERS_TOO_LARGE;
            line.push_back((char)c);
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            return headers.GetSize() > 0 ? JIX_MP_HEADERS_READ : JIX_MP_HEADERS_NONE;
        // Tested after the empty line check, so 64 headers and their empty line are accepted and a
        // 65th header line is refused.
        if (count >= JIX_MP_HEADERS_MAX)
            return JIX_MP_HEADERS_TOO_LARGE;
        /* A repeated header is dropped by the list, not an error. */
        if (line.find(':') == std::string::npos)
            return JIX_MP_HEADERS_NONE;
        headers.ParseLine(line.c_str());
    }
}

bool jixXMLNextPart(IMPStream &mp, qmoMPHeaders &headers)
{
    /* Dropped a chunk at a time: a part's size is the sender's to choose. */
    if (std::streambuf *part = mp.GetInputBuffer()) {
        char skip[1024];
        while (part->sgetn(skip, sizeof skip) > 0) {
        }
    }
    headers.Clear();
    if (!mp.NextPart())
        return false;
    int read = jixXMLReadPartHeaders(mp, headers);
    // No message service reaches this function, so the text is given here instead of a catalogue
    // id.
    if (read == JIX_MP_HEADERS_TOO_LARGE)
        throw new jixXMLException(xstring("SOAP multi-part entry headers exceed their limits"));
    return read == JIX_MP_HEADERS_READ;
}

void startMultipartRead(IMPStream &mp, qmoIStream &in, const jixXMLMultipartDescr &descr, jixMessageService *service)
{
    if (descr.boundary.IsNull() || !*xstrview(descr.boundary))
        jixXMLRaise(service, "JIXXML_EMPTY_MP_BOUNDARY");
    if (!in.GetInputBuffer() || !mp.Open(in, xstrview(descr.boundary)))
        jixXMLRaise(service, "JIXXML_FAILED_START_READ_MP");
    /* The preamble is what comes before the first part. */
    qmoMPHeaders headers;
    // On this first call the draining step consumes the preamble, as no part has been entered yet.
    if (!jixXMLNextPart(mp, headers))
        jixXMLRaise(service, "JIXXML_MISSING_ROOT_PART");
    if (!checkRootPart(headers))
        jixXMLRaise(service, "JIXXML_INVALID_ROOT_PART_CONTENT_TYPE");
}

void jixXMLWriteMultipart(qmoOStream &out, const jixXMLMultipartDescr &descr, jixXMLSerializationHelper &helper,
                          jixMessageService *service, const std::function<void(qmoOStream &)> &writeDocument)
{
    if (descr.boundary.IsNull() || !*xstrview(descr.boundary))
        jixXMLRaise(service, "JIXXML_EMPTY_MP_BOUNDARY");
    if (!out.GetOutputBuffer() || out.GetState() != 0)
        jixXMLRaise(service, "JIXXML_FAILED_START_WRITE_MP");
    PartWriter writer(out, descr.boundary);
    if (!writer.good())
        jixXMLRaise(service, "JIXXML_FAILED_START_WRITE_MP");
    qmoMPHeaders headers;
    xstring rootId;
    rootPartHeaders(rootId, headers, descr);
    if (!writer.beginPart(headers))
        jixXMLRaise(service, "JIXXML_FAILED_BEGIN_MP_ENTRY", "ROOT");
    // The callback gets the part stream, not out, so what it writes lands inside the root part.
    writeDocument(writer.stream());
    if (!writer.partOpen())
        jixXMLRaise(service, "JIXXML_FAILED_END_MP_ENTRY", "ROOT");
    for (;;) {
        // The same header list serves each part; without clearing, the previous part's headers
        // would be carried into the next.
        headers.Clear();
        xstring id;
        if (!helper.nextAttachment(id, headers))
            break;
        addContentIdHeader(headers, id);
        if (!writer.beginPart(headers))
            jixXMLRaise(service, "JIXXML_FAILED_BEGIN_MP_ENTRY", id);
        helper.writeAttachment(writer.stream(), id, headers);
        // Flushed before the check so that an error in writing buffered bytes is blamed on this
        // attachment's id. The part itself is ended by the next beginPart or by endFinal.
        writer.stream().Flush();
        if (!writer.partOpen())
            jixXMLRaise(service, "JIXXML_FAILED_END_MP_ENTRY", id);
    }
    if (!writer.endFinal())
        jixXMLRaise(service, "JIXXML_FAILED_FINISH_WRITE_MP");
    out.Flush();
}
