/*
** The toolkit's streams. See qmoiostream.h.
*/
#include "basictk/baselib/srcstream/qmoiostream.h"

#include <algorithm>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"

namespace {
// Typed reads and writes of the stream classes, plus whole-stream copying between them. Each
// stream pairs a standard stream buffer with a serializer: an operator first looks at the shared
// state, hands the value and the buffer to the serializer, and SetStateFromStatus turns the
// returned status into state bits. A nonzero state makes the later calls of a chain fall through,
// so callers can test once at the end. A stream must be attached to a buffer and a serializer
// before its first transfer, because the operators use both without checking them.
const char *thisFile = "basictk/baselib/srcstream/qmoiostream";
}

/* ---- qmoStreamBase ---- */

qmoStreamBase::~qmoStreamBase() { m_open = false; }

// Does nothing by default; a stream class overrides it to react to a change of encoding.
void qmoStreamBase::OnSerializerChanged(qmoIOSerializer *) {}

void qmoStreamBase::SetSerializer(qmoIOSerializer *serializer)
{
    // Stored before the hook runs, so an override that calls GetSerializer already gets the new
    // one.
    m_serializer = serializer;
    OnSerializerChanged(serializer);
}

bool qmoStreamBase::Close()
{
    // A second Close succeeds without running DoClose again, so a destructor may call Close after
    // an explicit one.
    if (!m_open)
        return true;
    bool ok = DoClose();
    // Cleared even when DoClose fails: the failure is reported once, through ok, and the close is
    // not retried.
    m_open = false;
    return ok;
}

int qmoStreamBase::SetStateFromStatus(int status)
{
    // A status outside these three sets no bit. SetState only adds bits, so an earlier failure is
    // not lost.
    switch (status) {
    case QMO_SER_END: SetState(QMO_STREAM_EOF); break;
    case QMO_SER_WRITE_FAIL: SetState(QMO_STREAM_BAD); break;
    case QMO_SER_FORMAT: SetState(QMO_STREAM_FAIL); break;
    default: break;
    }
    return status;
}

/* ---- qmoIStream ---- */

void qmoIStream::Attach(std::streambuf *buffer, qmoIOSerializer *serializer)
{
    m_ibuf = buffer;
    if (serializer)
        MarkOpen(serializer);
}

unsigned qmoIStream::Read(void *data, unsigned count)
{
    // The count test matters by itself: a request for 0 bytes would otherwise come back as n == 0
    // and be taken for the end of the data.
    if (count == 0 || GetState() != 0)
        return 0;
    unsigned n = GetSerializer()->ReadBytes(data, count, m_ibuf);
    // Only an empty read marks the end. A short one, say 10 bytes of 100 asked for, leaves the
    // state good, and the next call finds the end.
    if (n == 0)
        SetState(QMO_STREAM_EOF);
    return n;
}

qmoIStream &qmoIStream::operator>>(char &c)
{
    // In a state other than 0 the serializer is not called and c keeps its old value; the other
    // extraction operators follow the same pattern.
    if (GetState() == 0)
        SetStateFromStatus(GetSerializer()->ReadChar(&c, m_ibuf));
    return *this;
}

qmoIStream &qmoIStream::operator>>(int32_t &value)
{
    if (GetState() == 0)
        SetStateFromStatus(GetSerializer()->ReadInt(&value, m_ibuf));
    return *this;
}

qmoIStream &qmoIStream::operator>>(double &value)
{
    if (GetState() == 0)
        SetStateFromStatus(GetSerializer()->ReadDouble(&value, m_ibuf));
    return *this;
}

qmoIStream &qmoIStream::operator>>(qmoString &s) { return ReadString(s, 0); }

qmoIStream &qmoIStream::ReadString(qmoString &s, char delimiter)
{
    if (GetState() == 0)
        SetStateFromStatus(GetSerializer()->ReadString(&s, m_ibuf, delimiter));
    return *this;
}

void qmoIStream::Skip(int count)
{
    // Names only the input side, because qmoRandomBuf refuses a move relative to the current
    // position when both sides or neither are named. A negative count moves back.
    if (GetState() == 0)
        m_ibuf->pubseekoff(count, std::ios_base::cur, std::ios_base::in);
}

/* The rest of the input to sink, in chunks of 1024 bytes. */
template <class Sink> void copyRest(qmoIStream &in, Sink sink)
{
    char chunk[1024];
    while (in.GetState() == 0) {
        // Takes the bytes through the serializer and sets the end bit itself, as Read does.
        unsigned n = in.GetSerializer()->ReadBytes(chunk, sizeof chunk, in.GetInputBuffer());
        if (n == 0)
            in.SetState(QMO_STREAM_EOF);
        if (n < 1)
            break;
        sink(chunk, n);
    }
}

void qmoIStream::CopyTo(qmoOStream &out)
{
    copyRest(*this, [&out](const char *p, unsigned n) { out.Write(p, n); });
}

void qmoIStream::CopyTo(std::ostream &out)
{
    copyRest(*this, [&out](const char *p, unsigned n) { out.write(p, n); });
}

void qmoIStream::Ignore() { qmoAbort("qmoIStream::Ignore () is not implemented", thisFile, 274); }

bool qmoIStream::WouldDataLost()
{
    qmoAbort("qmoIStream::WouldDataLost () is not implemented", thisFile, 282);
    return false;
}

/* ---- qmoOStream ---- */

void qmoOStream::Attach(std::streambuf *buffer, qmoIOSerializer *serializer)
{
    m_obuf = buffer;
    if (serializer)
        MarkOpen(serializer);
}

void qmoOStream::Flush()
{
    // The state is tested first, so a stream that has already failed does not touch its buffer.
    if (GetState() == 0 && m_obuf->pubsync() != 0)
        SetState(QMO_STREAM_BAD);
}

void qmoOStream::Write(const void *data, unsigned count)
{
    if (count == 0 || GetState() != 0)
        return;
    SetStateFromStatus(GetSerializer()->WriteBytes(data, count, m_obuf));
}

qmoOStream &qmoOStream::operator<<(Manipulator f)
{
    // The manipulator is not even called in a bad state, so its side effects are skipped too.
    if (GetState() == 0)
        f(*this);
    return *this;
}

qmoOStream &qmoOStream::operator<<(qmoIStream &in)
{
    char chunk[1024];
    // Both states are tested before each chunk, so a failed write ends the copy. The chunk read
    // just before that failure has already been taken from in.
    while (GetState() == 0 && in.GetState() == 0) {
        unsigned n = in.GetSerializer()->ReadBytes(chunk, sizeof chunk, in.GetInputBuffer());
        if (n == 0) {
            in.SetState(QMO_STREAM_EOF);
            break;
        }
        SetStateFromStatus(GetSerializer()->WriteBytes(chunk, n, m_obuf));
    }
    return *this;
}

// Goes through the C string overload, so the text ends at its first zero byte.
qmoOStream &qmoOStream::operator<<(const qmoString &s) { return *this << s.c_str(); }

qmoOStream &qmoOStream::operator<<(const char *text)
{
    if (GetState() == 0)
        SetStateFromStatus(GetSerializer()->WriteString(text, m_obuf));
    return *this;
}

qmoOStream &qmoOStream::operator<<(double value)
{
    if (GetState() == 0)
        SetStateFromStatus(GetSerializer()->WriteDouble(value, m_obuf));
    return *this;
}

qmoOStream &qmoOStream::operator<<(int32_t value)
{
    if (GetState() == 0)
        SetStateFromStatus(GetSerializer()->WriteInt(value, m_obuf));
    return *this;
}

qmoOStream &qmoOStream::operator<<(char c)
{
    if (GetState() == 0)
        SetStateFromStatus(GetSerializer()->WriteChar(c, m_obuf));
    return *this;
}

qmoOStream &qmoFlush(qmoOStream &out)
{
    out.Flush();
    return out;
}

qmoOStream &qmoEndl(qmoOStream &out)
{
    // Written as a char, so the serializer decides how the line feed is encoded.
    out << '\n';
    // Passes through the Manipulator overload, which leaves out the flush if writing the line feed
    // failed.
    return out << qmoFlush;
}

/* ---- qmoIOStream ---- */

void qmoIOStream::Attach(std::streambuf *buffer, qmoIOSerializer *serializer)
{
    m_ibuf = buffer;
    m_obuf = buffer;
    if (serializer)
        MarkOpen(serializer);
}

/* ---- qmoStreamCopy ---- */

QmoErrorT qmoStreamCopy(qmoOStream *out, qmoIStream *in, unsigned maxBytes, unsigned *copied)
{
    if (!out || !in)
        return E_INVALID_ARG;
    if (out->GetState() != 0 || in->GetState() != 0)
        return E_STREAM_CLOSED;
    // Set before the loop, so after E_IO_FAILURE the caller sees 0 even if some chunks were moved.
    // The two argument checks above return without touching it.
    if (copied)
        *copied = 0;
    unsigned total = 0, remaining = maxBytes;
    char chunk[8192];
    while (remaining > 0) {
        // For maxBytes 10000 the requests are 8192 and then 1808 bytes, so nothing past the limit
        // is taken from the source.
        unsigned n = in->Read(chunk, std::min<unsigned>(remaining, sizeof chunk));
        if (n > 0)
            out->Write(chunk, n);
        if (out->GetState() != 0)
            return E_IO_FAILURE;
        total += n;
        remaining -= n;
        // The end bit has to be tested before the general state test below, since it also makes
        // the state nonzero and would be reported as a failure.
        if (remaining == 0 || (in->GetState() & QMO_STREAM_EOF))
            break;
        if (in->GetState() != 0)
            return E_IO_FAILURE;
    }
    if (copied)
        *copied = total;
    return E_OK;
}
