/*
** CL streams. See qmoclstream.h.
*/
#include "basictk/baselib/srcstream/qmoclstream.h"

#include "basictk/rtlcore/stringsrc/qmostring.h"

/* ---- Source events ---------------------------------------------------------- */

qmoCLSourceEvent::qmoCLSourceEvent(const qmoStreamBase &stream, xstreambuf *const &source)
    : m_stream(&stream), m_source(&source)
{
    // An override in a derived class is not reached from a constructor, so the first event is
    // built by a direct call.
    Rebuild();
}

void qmoCLSourceEvent::Rebuild()
{
    // The source is noted even when no event can be made, so that Refresh compares against what
    // was tried last. A closed stream or a null source gives a null base event.
    m_seen = *m_source;
    SetBaseEvent(m_stream->IsOpen() && m_seen ? m_seen->CreateEvent() : nullptr);
}

void qmoCLSourceEvent::Refresh()
{
    // m_source points at the stream's own field, so a source assigned after this event was built
    // shows up here.
    if (*m_source != m_seen)
        Rebuild();
}

/* ---- Input ------------------------------------------------------------------ */

qmoICLStream::qmoICLStream(xstreambuf *source, qmoIOSerializer *serializer) { OpenInput(source, serializer); }

// Closing belongs in this destructor: once the base destructor runs, virtual calls no longer reach
// the overrides of this class.
qmoICLStream::~qmoICLStream() { Close(); }

void qmoICLStream::OpenInput(xstreambuf *source, qmoIOSerializer *serializer)
{
    // A null source is allowed: the stream then has no buffer, and tries answer QMO_SER_NO_BUFFER.
    m_source = source;
    qmoIStream::Attach(source ? source->GetBuffer() : nullptr, serializer);
}

bool qmoICLStream::DoClose()
{
    // Only the buffer is detached. The source is not owned and m_source keeps pointing at it.
    m_ibuf = nullptr;
    return true;
}

void qmoICLStream::SetState(int bits)
{
    // After a timeout, end and fail together (1 | 2 = 3) become fail and bad (2 | 4 = 6); the
    // other bits pass unchanged.
    if ((bits & QMO_STREAM_EOF) && IsTimedOut())
        bits = (bits & ~QMO_STREAM_EOF) | QMO_STREAM_BAD;
    qmoStreamBase::SetState(bits);
}

// Shared by the TryRead overloads: it borrows the view, runs one serializer call on it and gives
// it back. Nothing here touches the stream state.
template <class Op> int qmoICLStream::Try(Op op)
{
    qmoIOSerializer *ser = GetSerializer();
    if (!m_source || !ser)
        return QMO_SER_NO_BUFFER;
    std::streambuf *view = m_source->AcquireInput();
    if (!view)
        return QMO_SER_NO_BUFFER;
    int status = op(ser, view);
    // The serializer sees only the end of the view. While the source is open that means more bytes
    // may come, so 2 becomes 1.
    if (status == QMO_SER_END && !m_source->IsEnded())
        status = QMO_SER_INCOMPLETE;
    m_source->ReleaseInput();
    return status;
}

int qmoICLStream::TryRead(char &c)
{
    return Try([&](qmoIOSerializer *s, std::streambuf *v) { return s->ReadChar(&c, v); });
}

int qmoICLStream::TryRead(int32_t &value)
{
    return Try([&](qmoIOSerializer *s, std::streambuf *v) { return s->ReadInt(&value, v); });
}

int qmoICLStream::TryRead(double &value)
{
    return Try([&](qmoIOSerializer *s, std::streambuf *v) { return s->ReadDouble(&value, v); });
}

int qmoICLStream::TryRead(qmoString &s, char delimiter)
{
    return Try([&](qmoIOSerializer *ser, std::streambuf *v) { return ser->ReadString(&s, v, delimiter); });
}

int qmoICLStream::Available()
{
    if (m_source) {
        // A lent view decides the answer even when it is empty; the stream's own buffer counts
        // only if there is no view. in_avail may be -1, which is reported as 0.
        if (std::streambuf *view = m_source->AcquireInput()) {
            std::streamsize n = view->in_avail();
            m_source->ReleaseInput();
            return n > 0 ? (int)n : 0;
        }
    }
    std::streamsize n = m_ibuf ? m_ibuf->in_avail() : 0;
    return n > 0 ? (int)n : 0;
}

// Splits a long wait into slices so that KeepWaiting can end it early. An infinite slice, a zero
// slice or a t no longer than the slice gives one plain wait.
bool qmoICLStream::Wait(const qmoTimeval &t)
{
    Event event(*this);
    if (m_waitSlice.IsInfinite())
        return event.Wait(t);
    int64_t sliceUs = (int64_t)m_waitSlice.tv_sec * 1000000 + m_waitSlice.tv_usec;
    qmoTimeval length = t;
    int64_t waits = 1; /* 0: no limit */
    if (sliceUs > 0 && t > m_waitSlice) {
        length = m_waitSlice;
        // The count is the quotient plus one: 10 s in slices of 3 s gives 3 + 1 = 4 waits. The
        // 64-bit microseconds hold even INT_MAX seconds.
        waits = t.IsInfinite() ? 0 : ((int64_t)t.tv_sec * 1000000 + t.tv_usec) / sliceUs + 1;
    }
    for (int64_t done = 0;;) {
        if (event.Wait(length))
            return true;
        // The last slice returns before KeepWaiting is asked. With an infinite t, only input or
        // KeepWaiting ends the loop.
        if (waits && ++done >= waits)
            return false;
        if (!KeepWaiting())
            return false;
    }
}

void qmoICLStream::SetTimeout(int32_t seconds, int32_t microseconds)
{
    m_timeout = qmoTimeval(seconds, microseconds);
    if (m_source)
        m_source->SetTimeout(seconds, microseconds);
}

void qmoICLStream::SetWaitSlice(int32_t seconds, int32_t microseconds)
{
    m_waitSlice = qmoTimeval(seconds, microseconds);
}

void qmoICLStream::WaitForInput(const qmoTimeval &t)
{
    char c;
    // Input already buffered is tried first, so a complete char there costs no wait. When Wait
    // reports input, the state is left alone, even if the char is still incomplete.
    if (TryRead(c) != QMO_SER_OK && !Wait(t)) {
        m_timedOut = true;
        SetState(QMO_STREAM_FAIL);
    }
}

bool qmoICLStream::IsTimedOut() { return m_timedOut || (m_source && m_source->IsTimedOut()); }

qmoICLStream &operator>>(qmoICLStream &in, const qmoCLTimed &m)
{
    // SetTimeout is not virtual, so on a stream of both directions kind 0 reaches the input
    // timeout only. An unknown kind is ignored.
    switch (m.kind) {
    case 0: in.SetTimeout(m.seconds, m.microseconds); break;
    case 1: in.SetWaitSlice(m.seconds, m.microseconds); break;
    case 2: in.WaitForInput(qmoTimeval(m.seconds, m.microseconds)); break;
    default: break;
    }
    return in;
}

/* ---- Output ----------------------------------------------------------------- */

qmoOCLStream::qmoOCLStream(xstreambuf *source, qmoIOSerializer *serializer) { OpenOutput(source, serializer); }

qmoOCLStream::~qmoOCLStream() { Close(); }

void qmoOCLStream::OpenOutput(xstreambuf *source, qmoIOSerializer *serializer)
{
    m_source = source;
    qmoOStream::Attach(source ? source->GetBuffer() : nullptr, serializer);
}

bool qmoOCLStream::DoClose()
{
    // Pending output is pushed out before the buffer is detached; having no buffer counts as
    // success.
    bool ok = !m_obuf || m_obuf->pubsync() == 0;
    m_obuf = nullptr;
    return ok;
}

template <class Op> int qmoOCLStream::Try(Op op)
{
    qmoIOSerializer *ser = GetSerializer();
    if (!m_source || !ser)
        return QMO_SER_NO_BUFFER;
    std::streambuf *view = m_source->AcquireOutput();
    if (!view)
        return QMO_SER_NO_BUFFER;
    int status = op(ser, view);
    /* A view that took fewer bytes than the value needs: the value does not
    ** fit yet, or never will once the source has ended. */
    if (status == QMO_SER_WRITE_FAIL)
        status = QMO_SER_INCOMPLETE;
    if (status == QMO_SER_INCOMPLETE && m_source->IsEnded())
        status = QMO_SER_END;
    m_source->ReleaseOutput();
    return status;
}

int qmoOCLStream::TryWrite(char c)
{
    return Try([&](qmoIOSerializer *s, std::streambuf *v) { return s->WriteChar(c, v); });
}

int qmoOCLStream::TryWrite(int32_t value)
{
    return Try([&](qmoIOSerializer *s, std::streambuf *v) { return s->WriteInt(value, v); });
}

int qmoOCLStream::TryWrite(double value)
{
    return Try([&](qmoIOSerializer *s, std::streambuf *v) { return s->WriteDouble(value, v); });
}

int qmoOCLStream::TryWrite(const char *text)
{
    return Try([&](qmoIOSerializer *s, std::streambuf *v) { return s->WriteString(text, v); });
}

bool qmoOCLStream::Wait(const qmoTimeval &t)
{
    Event event(*this);
    return event.Wait(t);
}

/* ---- Both ------------------------------------------------------------------- */

qmoCLStream::qmoCLStream(xstreambuf *source, qmoIOSerializer *serializer)
{
    OpenInput(source, serializer);
    OpenOutput(source, serializer);
}

qmoCLStream::~qmoCLStream() { Close(); }

bool qmoCLStream::DoClose()
{
    bool ok = qmoOCLStream::DoClose();
    // The input side is called first in the expression, so it is detached even when the output
    // failed to sync.
    return qmoICLStream::DoClose() && ok;
}
