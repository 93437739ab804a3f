/*
** Base64 and multipart stream buffers. See qmob64mpbuf.h.
*/
#include "basictk/baselib/srcstream/qmob64mpbuf.h"

#include <algorithm>
#include <cstring>

#include "basictk/baselib/srcstream/qmobase64.h"
#include "basictk/rtlcore/qmomem.h"

/* ---- qmoBase64StreamBuf ---- */

qmoBase64StreamBuf::~qmoBase64StreamBuf() { Release(); }

void qmoBase64StreamBuf::Release()
{
    qmoFree(m_encoded);
    qmoFree(m_decoded);
    m_encoded = m_decoded = nullptr;
    m_encodedSize = m_decodedSize = 0;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
}

void qmoBase64StreamBuf::Attach(std::streambuf *underlying, int chunkSize)
{
    Release();
    int groups = chunkSize < 1 ? 1 : (chunkSize - 1) / 3 + 1;
    m_encoded = (char *)qmoAlloc((size_t)groups * 16 + 4);
    m_decoded = (char *)qmoAlloc((size_t)groups * 12);
    if (!m_encoded || !m_decoded) {
        Release();
        return;
    }
    m_under = underlying;
    m_encodedSize = 4 * groups;
    m_decodedSize = 3 * groups;
}

void qmoBase64StreamBuf::Detach()
{
    if (m_encoded || m_decoded) {
        m_under = nullptr;
        Release();
    }
}

qmoBase64StreamBuf::int_type qmoBase64StreamBuf::overflow(int_type c)
{
    if (!m_decoded)
        return traits_type::eof();
    if (pptr() > pbase()) {
        int n = qmoBase64Encode(pbase(), (int)(pptr() - pbase()), m_encoded);
        setp(nullptr, nullptr);
        if (!m_under || m_under->sputn(m_encoded, n) < n)
            return traits_type::eof();
    }
    setp(m_decoded, m_decoded + m_decodedSize);
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::eof();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

qmoBase64StreamBuf::int_type qmoBase64StreamBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!m_encoded || !m_under) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    std::streamsize have = m_under->sgetn(m_encoded, m_encodedSize);
    if (have <= 0) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    /* Drop what is not base64 and refill the room it leaves, until a pass
    ** drops nothing or the source is dry. */
    for (;;) {
        std::streamsize kept = 0;
        for (std::streamsize i = 0; i < have; i++)
            if (qmoBase64IsChar(m_encoded[i]))
                m_encoded[kept++] = m_encoded[i];
        std::streamsize removed = have - kept;
        have = kept;
        if (removed == 0)
            break;
        std::streamsize more = m_under->sgetn(m_encoded + have, removed);
        if (more <= 0)
            break;
        have += more;
    }
    m_encoded[have] = 0;
    int len = m_decodedSize;
    if (have == 0 || !qmoBase64Decode(m_encoded, m_decoded, &len)) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    len = std::min(len, m_decodedSize);
    setg(m_decoded, m_decoded, m_decoded + len);
    return len > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize qmoBase64StreamBuf::xsgetn(char *data, std::streamsize n)
{
    if (gptr() >= egptr())
        underflow();
    std::streamsize k = std::min<std::streamsize>(n, egptr() - gptr());
    if (k <= 0)
        return 0;
    memcpy(data, gptr(), (size_t)k);
    gbump((int)k);
    return k;
}

/* ---- qmoIMPStreamBuf ---- */

namespace {
enum { FORM_START = 1, FORM_CRLF = 2, FORM_LF = 3 };
}

qmoIMPStreamBuf::~qmoIMPStreamBuf() { qmoFree(m_buffer); }

void qmoIMPStreamBuf::Init(std::streambuf *source, const char *boundary)
{
    qmoFree(m_buffer);
    m_source = source;
    m_boundary = boundary ? boundary : "";
    m_boundaryLength = (int)strlen(m_boundary.c_str());
    m_atBoundary = false;
    m_size = m_boundaryLength + 6;
    m_buffer = (char *)qmoAlloc((size_t)m_size);
    m_carried = 0;
    m_lineEnd = -1;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
}

qmoIMPStreamBuf::int_type qmoIMPStreamBuf::underflow()
{
    if (m_atBoundary)
        return traits_type::eof();
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!m_buffer || !m_source)
        return traits_type::eof();

    /* Refill: the line end that stopped the last presentation starts the
    ** window, so a delimiter behind it is seen at the start. */
    m_carried = 0;
    int p = m_lineEnd;
    if (p >= 1) {
        memmove(m_buffer, m_buffer + p, (size_t)(m_size - p));
        if (m_source->sgetn(m_buffer + m_size - p, p) < p)
            return traits_type::eof();
    } else if (m_source->sgetn(m_buffer, m_size) < m_size) {
        return traits_type::eof();
    }

    const char *b = m_boundary.c_str();
    const int bl = m_boundaryLength;
    if (m_buffer[0] == '-' && m_buffer[1] == '-' && memcmp(m_buffer + 2, b, (size_t)bl) == 0)
        return DelimiterFound(bl + 2, FORM_START);
    if (memcmp(m_buffer, "\r\n--", 4) == 0 && memcmp(m_buffer + 4, b, (size_t)bl) == 0)
        return DelimiterFound(bl + 4, FORM_CRLF);
    if (memcmp(m_buffer, "\n--", 3) == 0 && memcmp(m_buffer + 3, b, (size_t)bl) == 0)
        return DelimiterFound(bl + 3, FORM_LF);

    int end = -1;
    for (int i = 1; i < m_size && end < 0; i++)
        if (m_buffer[i] == '\r' && (i == m_size - 1 || m_buffer[i + 1] == '\n'))
            end = i;
    if (end < 0 && m_buffer[0] != '\r')
        for (int i = 1; i < m_size && end < 0; i++)
            if (m_buffer[i] == '\n')
                end = i;
    m_lineEnd = end;
    setg(m_buffer, m_buffer, m_buffer + (end > 0 ? end : m_size));
    return traits_type::to_int_type(*gptr());
}

qmoIMPStreamBuf::int_type qmoIMPStreamBuf::DelimiterFound(int formLength, int form)
{
    int moved = m_size - formLength;
    const char *after = m_buffer + formLength;
    if (form == FORM_START && *after == '\r') {
        after++;
        moved--;
    }
    memmove(m_buffer, after, (size_t)moved);
    /* The part bytes already read: those behind the first line-end byte. */
    m_carried = moved - 1;
    setg(nullptr, nullptr, nullptr);
    m_lineEnd = -1;
    m_atBoundary = true;
    return traits_type::eof();
}

bool qmoIMPStreamBuf::NextPart()
{
    if (!m_atBoundary || !m_buffer)
        return false;
    if (m_buffer[0] == '\n') {
        if (m_buffer[1] != '\r')
            setg(m_buffer + 1, m_buffer + 1, m_buffer + 1 + m_carried);
    } else if (!(m_buffer[0] == '\r' && m_buffer[1] == '\n')) {
        return false;
    }
    m_atBoundary = false;
    return true;
}
