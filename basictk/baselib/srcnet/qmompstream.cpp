/*
** Multipart framing. See qmompstream.h.
*/
#include "basictk/baselib/srcnet/qmompstream.h"

#include <cstring>

#include "basictk/baselib/srcstream/qmoserializer.h"

namespace {

/* Framing text and part bytes pass as they are. */
qmoIOSerializer *plainSerializer() { return qmoAsciiSerializer::GetBinaryInstance(); }

enum { CHUNK = 4096 };

} // namespace

/* ---- OMPStream ---- */

OMPStream::~OMPStream()
{
    Close();
    delete m_headers;
}

void OMPStream::Reattach(std::streambuf *buffer) { Attach(buffer, plainSerializer()); }

void OMPStream::Open(qmoOStream &target, const char *boundary)
{
    m_target = target.GetOutputBuffer();
    m_base64.Attach(m_target, CHUNK);
    if (boundary)
        m_boundary = boundary;
    else
        qmoMPMakeBoundary(m_boundary);
    m_started = false;
    Reattach(m_target);
}

// Handing in the list already held changes nothing; deleting first would leave m_headers pointing
// at freed memory.
void OMPStream::SetHeaders(qmoMPHeaders *headers)
{
    if (headers == m_headers)
        return;
    delete m_headers;
    m_headers = headers;
}

bool OMPStream::BeginPart(qmoMPHeaders &headers, bool base64)
{
    // The delimiter and headers must go out plain, so any base64 layer left from the last part is
    // bypassed.
    Reattach(m_target);
    if (!m_started && m_headers) {
        qmoMPParams *params = m_headers->GetParams("content-type");
        if (params) {
            bool has = false;
            for (uint32_t i = 0; i < params->GetSize() && !has; i++)
                has = strcasecmp(params->GetKeyByIndex(i).c_str(), "boundary") == 0;
            if (!has)
                params->Insert(qmoString("boundary"), m_boundary);
        }
        // No blank line is written here: the CR LF that opens the first delimiter also ends the
        // main headers.
        m_headers->WriteTo(*this);
    }
    // Set even without a main list, so a list given after the first part is not written any more.
    m_started = true;
    if (base64 && headers.GetValue("content-transfer-encoding") != "BASE64")
        headers.Add("content-transfer-encoding", "BASE64", nullptr);
    *this << "\r\n--" << m_boundary << "\r\n";
    headers.WriteTo(*this);
    *this << "\r\n";
    // Taken before the switch to base64, so the result speaks only of the delimiter and headers.
    bool ok = GetState() == 0;
    if (base64)
        UseBase64();
    return ok;
}

bool OMPStream::EndPart(bool final)
{
    // Encoded text still held in m_base64 must reach the target before the delimiter, which goes
    // there directly.
    m_base64.Flush();
    Close();
    Reattach(m_target);
    if (final) {
        *this << "\r\n--" << m_boundary << "--\r\n";
        bool ok = GetState() == 0;
        Close();
        return ok;
    }
    return GetState() == 0;
}

void OMPStream::UseBase64()
{
    m_base64.Flush();
    Close();
    Reattach(&m_base64);
}

/* ---- IMPStream ---- */

IMPStream::~IMPStream() { Close(); }

bool IMPStream::Open(qmoIStream &source, const char *boundary)
{
    m_parts.Init(source.GetInputBuffer(), boundary);
    // The decoder reads through m_parts rather than the source, so it sees only the current part's
    // bytes.
    m_base64.Attach(&m_parts, CHUNK);
    Attach(&m_parts, plainSerializer());
    return true;
}

bool IMPStream::NextPart()
{
    // Reattaching to m_parts also drops the decoder a base64 part had put in between.
    Close();
    if (!m_parts.NextPart())
        return false;
    Attach(&m_parts, plainSerializer());
    return true;
}

void IMPStream::UseBase64()
{
    Close();
    Attach(&m_base64, plainSerializer());
}

bool ReadPartHeaders(qmoIStream &in, qmoMPHeaders &headers)
{
    qmoString line;
    for (;;) {
        in.ReadString(line, '\n');
        if (in.GetState() != 0)
            break;
        const char *text = line.c_str();
        size_t n = text ? strlen(text) : 0;
        // Lines are split at LF, so a CR LF line still carries its CR: "A: b\r" is cut from 5
        // characters to 4, and the closing "\r" becomes the empty line that ParseLine refuses.
        if (n && text[n - 1] == '\r')
            line.SetLength((int)n - 1);
        if (!headers.ParseLine(line.c_str()))
            break;
    }
    return headers.GetSize() > 0;
}
