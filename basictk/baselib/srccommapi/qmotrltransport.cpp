/*
 * Replays recorded communication by answering each operation from the trail instead of a peer. The
 * wrapping transport turns creation events into instantiators, whose GET_CONNECTION events in turn
 * yield connections that read their input from a data file. Trail ids link these steps: each
 * object looks up events under its own id, and a connection's id also names its file. Where a
 * required event is missing, the replay is aborted as out of sync, whereas a missing WAIT event
 * only means the operation is still in progress.
 */
#include "basictk/baselib/srccommapi/qmotrltransport.h"

#include <climits>
#include <cstdio>
#include <new>
#include <string>

#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/baselib/srcstream/qmoserializer.h"

namespace {

/* A missing event: the replay left the recording. */
QmoErrorT outOfSync()
{
    qmoCommAbortOnTrailOOS();
    return E_INTERNAL_ERROR;
}

/* The creation events accept any trail id and must be next. */
bool peekCreation(const char *name, int *trailId, int64_t *value, qmoString *data)
{
    *trailId = -1;
    return qmoCommPeekEventFromTrail(trailId, name, value, data, false);
}

/* The recorded end point or peer, made through the registry. */
QmoErrorT pointFromURI(const qmoString &uri, qmoConnectionPoint **point)
{
    return qmoConnectionPoint::CreateFromURI(point, qmoURI(uri));
}

/* The replayed connection's input: its data file, kept alive by the stream. */
class TrlInStream : public qmoConnection::IStream {
public:
    // The buffer belongs to the connection, so the stream holds a reference to it. As the
    // connection has one data stream, a later input stream goes on where the earlier one stopped.
    explicit TrlInStream(qmoTrlConnection *c) : m_conn(c)
    {
        c->AddRef();
        Attach(c->GetDataStream().GetInputBuffer(), c->GetDataStream().GetSerializer());
    }
    ~TrlInStream() override
    {
        // Must close before the release, which may destroy the connection and the buffer with it.
        Close();
        m_conn->Release();
    }
    bool DoClose() override { return true; }

private:
    qmoTrlConnection *m_conn;
};

/* Swallows every byte; reports the message sent when released. */
class NullBuf : public std::streambuf {
protected:
    // Returning anything but end of file counts as success, so writes to a replayed connection do
    // not put the stream into a failed state.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

} // namespace

class qmoTrlDummyOStream : public qmoConnection::OStream {
public:
    qmoTrlDummyOStream(qmoTrlConnection *c, unsigned seq) : m_conn(c), m_seq(seq)
    {
        c->AddRef();
        Attach(&m_buf, qmoXDRSerializer::GetInstance());
    }
    // The last release stands for the moment the message is sent. The connection is notified
    // first, because dropping the stream's reference may destroy it.
    void Release() override
    {
        if (FreeRef() > 0)
            return;
        m_conn->NotifyDataSent(m_seq);
        m_conn->Release();
        delete this;
    }
    bool DoClose() override { return true; }

protected:
    // Protected, so that outside code ends the stream through Release and the notification is not
    // skipped.
    ~qmoTrlDummyOStream() override { Close(); }

private:
    qmoTrlConnection *m_conn;
    unsigned m_seq;
    NullBuf m_buf;
};

/* ---- transport ---- */

qmoTransport *qmoTrlTransport::Wrap(qmoTransport *transport)
{
    qmoTrlTransport *w = new (std::nothrow) qmoTrlTransport(transport);
    // Without memory the real transport is returned, so the caller gets a usable pointer either
    // way.
    return w ? w : transport;
}

QmoErrorT qmoTrlTransport::DoCreateConnectionPoint(qmoConnectionPoint **result, const char *address)
{
    if (!result || !address)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    qmoConnectionPoint *inner = nullptr;
    QmoErrorT r = m_wrapped->DoCreateConnectionPoint(&inner, address);
    if (r != E_OK)
        return r;
    qmoTrlConnectionPoint *p = new (std::nothrow) qmoTrlConnectionPoint(inner);
    // The wrapper took its own reference, so the local one goes; if no wrapper was made, this is
    // what gives the inner point back.
    inner->Release();
    if (!p)
        return E_NO_MEMORY;
    p->AddRef();
    *result = p;
    return E_OK;
}

/* ---- instantiators ---- */

namespace {

/* A connector or acceptor replayed from the trail: each operation answers
** with this source's next recorded event of its name. */
template <class Base> class TrlInstantiator : public Base {
public:
    TrlInstantiator(unsigned trailId, qmoConnectionPoint *endPoint) : Base(trailId, 0) { this->SetEndPoint(endPoint); }

protected:
    QmoErrorT DoStart(const qmoTimeval &, bool once) override { return Reply(once ? "INSTANTIATE" : "START"); }
    // The program may poll more often than the recording did, so having no WAIT event at this
    // point is normal and is not treated as leaving the recording.
    QmoErrorT DoWait(const qmoTimeval &) override
    {
        int64_t v = 0;
        if (!this->PeekEventFromTrail("WAIT", &v, nullptr))
            return E_IN_PROGRESS;
        return (QmoErrorT)(int32_t)v;
    }
    QmoErrorT DoStop() override { return Reply("STOP"); }
    QmoErrorT DoGetConnection(qmoConnection **result, NtfModeT) override
    {
        int64_t v = 0;
        qmoString data;
        if (!this->PeekEventFromTrail("GET_CONNECTION", &v, &data))
            return outOfSync();
        // One number carries two meanings: above zero it is an error code, otherwise the negated
        // trail id. A value of -7 makes connection 7, which reads "/0007.dat".
        if (v > 0)
            return (QmoErrorT)v;
        /* The connection's trail id, negated: one no source can have means
        ** a damaged recording. */
        if (v < -(int64_t)INT_MAX)
            return outOfSync();
        qmoConnectionPoint *peer = nullptr;
        QmoErrorT r = pointFromURI(data, &peer);
        if (r != E_OK)
            return r;
        qmoTrlConnection *c = new (std::nothrow) qmoTrlConnection((unsigned)-v, peer);
        // Dropped before the allocation check so that both outcomes release the local reference.
        peer->Release();
        if (!c)
            return E_NO_MEMORY;
        c->AddRef();
        *result = c;
        return E_OK;
    }

private:
    QmoErrorT Reply(const char *name)
    {
        int64_t v = 0;
        if (!this->PeekEventFromTrail(name, &v, nullptr))
            return outOfSync();
        return (QmoErrorT)(int32_t)v;
    }
};

} // namespace

/* A recorded creation: its error, or a new replaying instantiator with the
** recorded trail id and end point. */
template <class T, class Base> static QmoErrorT replayCreation(const char *event, Base **result)
{
    int id = -1;
    int64_t value = 0;
    qmoString data;
    if (!peekCreation(event, &id, &value, &data))
        return outOfSync();
    if (value != 0)
        return (QmoErrorT)value;
    qmoConnectionPoint *point = nullptr;
    QmoErrorT r = pointFromURI(data, &point);
    if (r != E_OK)
        return r;
    T *made = new (std::nothrow) T((unsigned)id, point);
    point->Release();
    if (!made)
        return E_NO_MEMORY;
    made->AddRef();
    *result = made;
    return E_OK;
}

QmoErrorT qmoTrlTransport::DoCreateAcceptor(qmoAcceptor **result, const char *, NtfModeT, bool)
{
    return replayCreation<TrlInstantiator<qmoAcceptor>>("CREATE_ACCEPTOR", result);
}

QmoErrorT qmoTrlTransport::DoCreateConnector(qmoConnector **result, const char *, NtfModeT, bool)
{
    return replayCreation<TrlInstantiator<qmoConnector>>("CREATE_CONNECTOR", result);
}

/* ---- connection point ---- */

qmoTrlConnectionPoint::qmoTrlConnectionPoint(qmoConnectionPoint *wrapped)
    : qmoConnectionPoint(wrapped->GetURI(), wrapped->GetCapsBits()), m_wrapped(wrapped)
{
    // The base copies URI and capability bits once, at construction; the wrapped point is kept for
    // GetAddress.
    wrapped->AddRef();
}

qmoTrlConnectionPoint::~qmoTrlConnectionPoint() { m_wrapped->Release(); }

qmoConnectionPoint *qmoTrlConnectionPoint::DoClone() const
{
    // The clone shares the wrapped point, with a reference of its own, instead of cloning it too.
    return new (std::nothrow) qmoTrlConnectionPoint(m_wrapped);
}

/* ---- connection ---- */

qmoTrlConnection::qmoTrlConnection(unsigned trailId, qmoConnectionPoint *peer) : qmoConnection(trailId, 0)
{
    SetPeer(peer);
    char name[32];
    // The number is padded to at least four digits: 7 gives "/0007.dat" and 12345 gives
    // "/12345.dat".
    snprintf(name, sizeof name, "/%04d.dat", (int)trailId);
    std::string path = std::string(qmoCommGetInputDataDir()) + name;
    m_data.OpenForRead(path.c_str(), qmoXDRSerializer::GetInstance()); /* a missing file reads as ended */
}

qmoTrlConnection::~qmoTrlConnection() { m_data.Close(); }

QmoErrorT qmoTrlConnection::DoWait(const qmoTimeval &)
{
    int64_t v = 0;
    if (!PeekEventFromTrail("WAIT", &v, nullptr))
        return E_IN_PROGRESS;
    return (QmoErrorT)(int32_t)v;
}

// Hands out a stream that discards its bytes but still carries a sequence number, so the program
// gets its sent notification. Numbers start at 1.
QmoErrorT qmoTrlConnection::DoCreateOutputStream(OStream **result, unsigned *id)
{
    qmoTrlDummyOStream *o = new (std::nothrow) qmoTrlDummyOStream(this, m_sequence + 1);
    if (!o) {
        if (id)
            *id = (unsigned)-1;
        return E_NO_MEMORY;
    }
    // Advanced only once the stream exists, so a failed allocation uses up no number.
    m_sequence++;
    if (id)
        *id = m_sequence;
    o->AddRef();
    *result = o;
    return E_OK;
}

QmoErrorT qmoTrlConnection::DoQueueForOutput(qmoIStream *stream, unsigned *id)
{
    /* Nothing is sent; the caller keeps its reference, as with the socket
    ** transport. */
    (void)stream;
    // No sequence number is taken, and -1 tells the caller there is no message id to wait for.
    if (id)
        *id = (unsigned)-1;
    return E_OK;
}

// The recorded result decides whether a stream is opened at all; the bytes themselves come from
// the data file, not from the event.
QmoErrorT qmoTrlConnection::DoOpenInputStream(IStream **result)
{
    int64_t v = 0;
    if (!PeekEventFromTrail("OPEN_INPUT_STREAM", &v, nullptr))
        return outOfSync();
    if (v != 0)
        return (QmoErrorT)(int32_t)v;
    TrlInStream *in = new (std::nothrow) TrlInStream(this);
    if (!in)
        return E_NO_MEMORY;
    in->AddRef();
    *result = in;
    return E_OK;
}

// Only answers with the recorded result; the data file stays open until the destructor, so input
// streams still held can go on reading.
QmoErrorT qmoTrlConnection::DoClose()
{
    int64_t v = 0;
    if (!PeekEventFromTrail("CLOSE", &v, nullptr))
        return outOfSync();
    return (QmoErrorT)(int32_t)v;
}

// The recording must hold an event for each boundary the program reaches; a missing one aborts the
// replay.
QmoErrorT qmoTrlConnection::OnTransactionBoundary()
{
    int64_t v = 0;
    if (!PeekEventFromTrail("TRANSACTION_BOUNDARY", &v, nullptr))
        return outOfSync();
    return (QmoErrorT)(int32_t)v;
}
