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
enum : size_t { BLOCK = 65536 };
}

qmoIMPStreamBuf::~qmoIMPStreamBuf() { qmoFree(m_buffer); }

void qmoIMPStreamBuf::Init(std::streambuf *source, const char *boundary)
{
    qmoFree(m_buffer);
    m_source = source;
    m_boundary = boundary ? boundary : "";
    m_boundaryLength = strlen(m_boundary.c_str());
    m_delimiter = "\n--";
    m_delimiter += m_boundary;
    m_atBoundary = false;
    m_atStart = true;
    m_sourceDone = false;
    m_capacity = std::max<size_t>(BLOCK, 4 * (m_boundaryLength + 8));
    m_buffer = (char *)qmoAlloc(m_capacity);
    m_pos = m_end = 0;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
}

void qmoIMPStreamBuf::Fill(size_t need)
{
    if (m_end - m_pos >= need || m_sourceDone || !m_source)
        return;
    memmove(m_buffer, m_buffer + m_pos, m_end - m_pos);
    m_end -= m_pos;
    m_pos = 0;
    while (m_end < m_capacity) {
        std::streamsize n = m_source->sgetn(m_buffer + m_end, (std::streamsize)(m_capacity - m_end));
        if (n <= 0) {
            m_sourceDone = true;
            break;
        }
        m_end += (size_t)n;
    }
}

qmoIMPStreamBuf::int_type qmoIMPStreamBuf::AtDelimiter(size_t after)
{
    m_pos = after;
    m_atBoundary = true;
    setg(nullptr, nullptr, nullptr);
    return traits_type::eof();
}

qmoIMPStreamBuf::int_type qmoIMPStreamBuf::Present(size_t end)
{
    setg(m_buffer + m_pos, m_buffer + m_pos, m_buffer + end);
    m_pos = end;
    return traits_type::to_int_type(*gptr());
}

qmoIMPStreamBuf::int_type qmoIMPStreamBuf::underflow()
{
    if (m_atBoundary)
        return traits_type::eof();
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!m_buffer)
        return traits_type::eof();

    /* A delimiter with its line end and the two bytes NextPart looks at. */
    const size_t bl = m_boundaryLength;
    Fill(bl + 7);
    const char *b = m_boundary.c_str();
    if (m_atStart) {
        m_atStart = false;
        if (m_end - m_pos >= bl + 2 && m_buffer[m_pos] == '-' && m_buffer[m_pos + 1] == '-' &&
            memcmp(m_buffer + m_pos + 2, b, bl) == 0)
            return AtDelimiter(m_pos + bl + 2);
    }
    if (m_pos == m_end) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }

    /* Every delimiter after the start is "\n--" boundary, searched whole:
    ** part bytes often hold line ends, and a call per line costs more than
    ** the search skips. */
    const char *hit = (const char *)memmem(m_buffer + m_pos, m_end - m_pos, m_delimiter.c_str(), bl + 3);
    if (!hit) {
        /* Hold back what may begin a delimiter the next block ends (with the
        ** carriage return before it). */
        size_t keep = m_sourceDone ? 0 : bl + 4;
        return Present(m_end - m_pos > keep ? m_end - keep : m_end);
    }
    size_t n = (size_t)(hit - m_buffer);
    size_t start = n > m_pos && m_buffer[n - 1] == '\r' ? n - 1 : n;
    return start > m_pos ? Present(start) : AtDelimiter(n + 3 + bl);
}

bool qmoIMPStreamBuf::NextPart()
{
    if (!m_atBoundary || !m_buffer)
        return false;
    Fill(2);
    const char *p = m_buffer + m_pos;
    size_t left = m_end - m_pos;
    if (left >= 2 && p[0] == '\r' && p[1] == '\n')
        m_pos += 2;
    else if (left >= 1 && p[0] == '\n')
        m_pos += 1;
    else
        return false;
    m_atBoundary = false;
    return true;
}
