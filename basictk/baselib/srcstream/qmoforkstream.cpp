/*
** Fork streams and the output check. See qmoforkstream.h.
*/
#include "basictk/baselib/srcstream/qmoforkstream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "basictk/baselib/srcstream/qmofilestream.h"

namespace {

const char kCopyFailed[] = "Writing error happened";

// The flag is what stops later blocks from reaching the copy, since both callers test it first.
// The message goes in without its terminating NUL, and its own result is ignored, so a copy that
// is already full may not show it.
void markFailed(bool &failed, std::streambuf *copy)
{
    failed = true;
    copy->sputn(kCopyFailed, sizeof kCopyFailed - 1);
}

} // namespace

/* ---- Fork buffers ------------------------------------------------------------ */

qmoForkOStreamBuf::qmoForkOStreamBuf(std::streambuf *target, std::streambuf *copy) : m_target(target), m_copy(copy) {}

int qmoForkOStreamBuf::RawWrite(const char *data, int count)
{
    // The copy gets the n bytes the target took, not count. If 100 are offered and 60 taken, the
    // copy gets 60 and the return value is 60, so resending the other 40 duplicates nothing in the
    // copy.
    std::streamsize n = m_target ? m_target->sputn(data, count) : 0;
    if (n > 0 && !m_failed && m_copy && m_copy->sputn(data, n) < n)
        markFailed(m_failed, m_copy);
    /* Nothing taken would have the drain retry for ever. */
    return n > 0 ? (int)n : -1;
}

int qmoForkOStreamBuf::sync()
{
    // This buffer's own pending bytes go first, so that the flushes below include them. Only the
    // target can turn the result into -1 after this; a copy that fails to flush leaves it alone.
    int rc = qmoOStreamBuf::sync();
    if (m_target && m_target->pubsync() != 0)
        rc = -1;
    if (m_copy)
        m_copy->pubsync();
    return rc;
}

qmoForkIStreamBuf::qmoForkIStreamBuf(std::streambuf *source, std::streambuf *copy) : m_source(source), m_copy(copy) {}

int qmoForkIStreamBuf::RawRead(char *data, int count)
{
    std::streamsize n = m_source ? m_source->sgetn(data, count) : 0;
    if (n > 0 && !m_failed && m_copy) {
        std::streamsize done = 0, step;
        while (done < n && (step = m_copy->sputn(data + done, n - done)) > 0)
            done += step;
        if (done < n)
            markFailed(m_failed, m_copy);
    }
    return n > 0 ? (int)n : -1;
}

/* ---- Fork streams ------------------------------------------------------------ */

qmoForkOStream::qmoForkOStream(qmoOStream &main, qmoOStream &copy)
    : m_fork(main.GetOutputBuffer(), copy.GetOutputBuffer()), m_main(main), m_copy(copy)
{
    // Attached in the body because m_fork is constructed only after the base class.
    Attach(&m_fork, main.GetSerializer());
}

// Closed here because in a base destructor m_fork would be gone and DoClose would no longer
// dispatch to this class.
qmoForkOStream::~qmoForkOStream() { Close(); }

bool qmoForkOStream::DoClose()
{
    m_fork.pubsync();
    if (m_main.IsOpen())
        m_main.Flush();
    m_copy.Flush();
    return true;
}

qmoForkIStream::qmoForkIStream(qmoIStream &main, qmoOStream &copy)
    : m_fork(main.GetInputBuffer(), copy.GetOutputBuffer()), m_main(main), m_copy(copy)
{
    Attach(&m_fork, main.GetSerializer());
}

qmoForkIStream::~qmoForkIStream() { Close(); }

/* ---- Control buffer ------------------------------------------------------------ */

qmoMemoryControlOStreamBuf::qmoMemoryControlOStreamBuf(int ringSize)
    : m_ringSize(ringSize > 0 ? ringSize : 128), m_ring(new char[m_ringSize])
{
}

qmoMemoryControlOStreamBuf::~qmoMemoryControlOStreamBuf() { delete[] m_ring; }

int qmoMemoryControlOStreamBuf::RawWrite(const char *data, int count)
{
    if (count <= 0)
        return count;
    // A block that fills the ring replaces it whole, which also leaves the code below at most one
    // wrap to handle.
    if (count >= m_ringSize) {
        memcpy(m_ring, data + (count - m_ringSize), (size_t)m_ringSize);
        m_count = m_ringSize;
        m_start = 0;
        return count;
    }
    // With a ring of 8 holding 6 from start 0, a write of 5 puts 2 bytes at index 6 and 3 at index
    // 0. The count reaches 11, so the start moves to 3, the oldest surviving byte, and the count
    // drops back to 8.
    int at = (m_start + m_count) % m_ringSize;
    int first = std::min(count, m_ringSize - at);
    memcpy(m_ring + at, data, (size_t)first);
    memcpy(m_ring, data + first, (size_t)(count - first));
    m_count += count;
    if (m_count > m_ringSize) {
        m_start = (m_start + m_count - m_ringSize) % m_ringSize;
        m_count = m_ringSize;
    }
    return count;
}

// The caller must supply at least GetCount() bytes.
bool qmoMemoryControlOStreamBuf::Compare(const char *data) const
{
    for (int i = 0; i < m_count; i++)
        if (m_ring[(m_start + i) % m_ringSize] != data[i])
            return false;
    return true;
}

/* ---- Output check -------------------------------------------------------------- */

qmoFileWriteCheck::~qmoFileWriteCheck() { Stop(); }

// Only the serializer's pointer is kept, so it must stay valid until Verify.
void qmoFileWriteCheck::Start(const char *fileName, std::streambuf *target, qmoIOSerializer *serializer)
{
    Stop();
    m_enabled = true;
    m_fileName = fileName ? fileName : "";
    m_serializer = serializer;
    m_control = new qmoMemoryControlOStreamBuf(m_ringSize);
    m_fork = new qmoForkOStreamBuf(target, m_control);
}

bool qmoFileWriteCheck::Verify()
{
    if (!m_enabled)
        return true;
    m_control->pubsync();
    bool ok = false;
    qmoFileStream file;
    if (file.Open(m_fileName.c_str(), QMO_OPEN_IN, m_serializer)) {
        file.SeekOff(0, SEEK_END);
        int64_t size = file.Tell();
        int count = m_control->GetCount();
        // Text mode can store each "\n" as two bytes, so count bytes written may take up to twice
        // that in the file. The read may then return more than count, and only its last count
        // bytes are compared.
        int64_t m = std::min<int64_t>(2 * (int64_t)count, size);
        file.SeekOff(-m, SEEK_END);
        std::vector<char> tail((size_t)m + 1);
        unsigned n = m > 0 ? file.Read(tail.data(), (unsigned)m) : 0;
        ok = size >= 0 && n >= (unsigned)count && m_control->Compare(tail.data() + (n - count));
        file.Close();
    }
    Stop();
    return ok;
}

void qmoFileWriteCheck::Stop()
{
    // The fork goes first because it points at the control buffer.
    delete m_fork;
    m_fork = nullptr;
    delete m_control;
    m_control = nullptr;
    m_enabled = false;
}
