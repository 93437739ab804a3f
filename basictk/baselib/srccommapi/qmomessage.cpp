/*
 * Moves bytes in and out of messages and reads and writes peer records. A message gets its body by
 * copying, by attaching a stream or from a byte array, and gives it up once, either written to a
 * stream or handed to a caller. Raw pointers are counted by hand: a new or cloned object starts
 * without a reference and gets one before the next step that can fail, so that Release can destroy
 * it. The body, data and peer setters drop the old content first, so a later failure leaves that
 * part empty.
 */
#include "basictk/baselib/srccommapi/qmomessage.h"

#include <algorithm>
#include <new>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/baselib/srcstream/qmomemstream.h"

static const unsigned WHOLE = 0xFFFFFFFFu;

// Example: for count 150000 the pieces are 65536, 65536 and 18928. If the stream ends after 70000
// bytes, the second piece gets 4464, the vector is cut from 131072 to 70000 and the result is
// E_PREMATURELY_ENDED, with those bytes left in out. With WHOLE the same end is E_OK.
QmoErrorT qmoMsgReadBytes(qmoIStream *in, unsigned count, std::vector<unsigned char> &out)
{
    out.clear();
    if (count == 0)
        return E_OK;
    if (!in)
        return E_INVALID_ARG;
    /* Grows with what arrives, never with what a length announces. */
    const unsigned piece = 65536;
    try {
        while (count == WHOLE || out.size() < count) {
            unsigned want = count == WHOLE ? piece : std::min<unsigned>(piece, count - (unsigned)out.size());
            size_t at = out.size();
            out.resize(at + want);
            unsigned got = in->Read(out.data() + at, want);
            out.resize(at + got);
            if (got < want) {
                /* A short piece with a good state is a slow source: go on. */
                if (in->GetState() & ~QMO_STREAM_EOF)
                    return E_IO_FAILURE;
                if (in->GetState() & QMO_STREAM_EOF)
                    break;
            }
        }
    } catch (const std::bad_alloc &) {
        out.clear();
        return E_NO_MEMORY;
    }
    return count == WHOLE || out.size() == count ? E_OK : E_PREMATURELY_ENDED;
}

qmoMemStream *qmoMsgNewMemStream(qmoIOSerializer *serializer)
{
    qmoMemStream *s = new (std::nothrow) qmoMemStream();
    if (!s)
        return nullptr;
    // Release after a failed Open destroys the stream only because of this reference. On success
    // it passes to the caller, who must release it.
    s->AddRef();
    if (!s->Open(1024, serializer)) {
        s->Release();
        return nullptr;
    }
    return s;
}

/* ---- data block ---- */

const unsigned char *qmoMsgDataBlock::Access(unsigned *length) const
{
    if (length)
        *length = GetLength();
    return m_bytes.empty() ? nullptr : m_bytes.data();
}

QmoErrorT qmoMsgDataBlock::Attach(const void *bytes, unsigned count)
{
    // The old block goes first, so bytes must not point into this same block, and after
    // E_NO_MEMORY the block is empty. Null bytes give an empty block whatever count says.
    Drop();
    if (count == 0 || !bytes)
        return E_OK;
    try {
        m_bytes.assign((const unsigned char *)bytes, (const unsigned char *)bytes + count);
    } catch (const std::bad_alloc &) {
        return E_NO_MEMORY;
    }
    return E_OK;
}

QmoErrorT qmoMsgDataBlock::Copy(qmoIStream *stream, unsigned count)
{
    if (!stream && count != 0)
        return E_INVALID_ARG;
    // Past the argument check the old block is gone. The new bytes are read into a local vector
    // and swapped in on E_OK only, so a short read leaves no partial block.
    Drop();
    std::vector<unsigned char> bytes;
    QmoErrorT r = qmoMsgReadBytes(stream, count, bytes);
    if (r == E_OK)
        m_bytes.swap(bytes);
    return r;
}

/* ---- message ---- */

qmoMessage::qmoMessage(qmoIStream *in, unsigned size) { CopyBody(in, size); }

qmoMessage::~qmoMessage() { DropBody(); }

void qmoMessage::DropBody()
{
    // A buffered body has m_body and m_own pointing at one stream with a single reference,
    // released through m_own below. Only an attached stream has a reference of its own in m_body;
    // without this test a buffered body would be released twice.
    if (m_body && m_body != static_cast<qmoIStream *>(m_own))
        m_body->Release();
    if (m_own)
        m_own->Release();
    m_body = nullptr;
    m_own = nullptr;
    m_size = 0;
}

QmoErrorT qmoMessage::NewOwnBuffer()
{
    DropBody();
    m_own = qmoMsgNewMemStream(qmoBinarySerializer::GetInstance());
    return m_own ? E_OK : E_NO_MEMORY;
}

QmoErrorT qmoMessage::CopyBody(qmoIStream *in, unsigned size)
{
    if (!in)
        return E_INVALID_ARG;
    // The old body is dropped before in is read, so in must not depend on this message to keep it
    // alive. m_body stays null until the copy has succeeded.
    QmoErrorT r = NewOwnBuffer();
    if (r != E_OK)
        return r;
    unsigned copied = 0;
    r = qmoStreamCopy(m_own, in, size, &copied);
    if (r == E_OK && size != WHOLE && copied != size)
        r = E_PREMATURELY_ENDED;
    if (r == E_OK) {
        m_own->Flush();
        if (!*m_own)
            r = E_NO_MEMORY;
    }
    if (r != E_OK) {
        DropBody();
        return r;
    }
    m_size = copied;
    m_body = m_own;
    return E_OK;
}

QmoErrorT qmoMessage::AttachBody(qmoIStream *in, unsigned size)
{
    // An attached body needs a definite size, since SerializeTo writes exactly that many bytes;
    // with WHOLE the stream is copied to find it out. An attached stream is not read here, so a
    // shortage shows up only in SerializeTo.
    if (size == WHOLE)
        return CopyBody(in, size);
    if (!in)
        return E_INVALID_ARG;
    DropBody();
    if (size != 0) {
        in->AddRef();
        m_body = in;
        m_size = size;
    }
    return E_OK;
}

QmoErrorT qmoMessage::SetBodyBytes(const signed char *bytes, unsigned count)
{
    if (!bytes)
        return E_INVALID_ARG;
    if (NewOwnBuffer() != E_OK)
        return E_NO_MEMORY;
    m_own->Write(bytes, count);
    m_own->Flush();
    if (!*m_own) {
        DropBody();
        return E_NO_MEMORY;
    }
    m_size = count;
    m_body = m_own;
    return E_OK;
}

QmoErrorT qmoMessage::OpenBody(qmoIStream **result)
{
    if (!result)
        return E_INVALID_ARG;
    if (*result) {
        (*result)->Release();
        *result = nullptr;
    }
    /* The body's reference moves to the caller with it. */
    if (m_body && m_body == static_cast<qmoIStream *>(m_own))
        m_own = nullptr;
    *result = m_body;
    // The stream now belongs to the caller. With the pointer cleared first, DropBody cannot
    // release it and just resets the size. A second OpenBody returns null with E_OK.
    m_body = nullptr;
    DropBody();
    return E_OK;
}

QmoErrorT qmoMessage::SerializeTo(qmoOStream *stream) const
{
    // Nothing to send is success before the stream is even looked at. After an attempted copy,
    // failed or not, the size is 0 and a repeat call ends here.
    if (!m_body || m_size == 0)
        return E_OK;
    if (!stream)
        return E_INVALID_ARG;
    if (stream->GetState() != 0)
        return E_IO_FAILURE;
    /* Exactly the announced size: a frame that carries the body states its
    ** length first, and more or fewer bytes would shift every later frame. */
    unsigned copied = 0;
    QmoErrorT r = qmoStreamCopy(stream, m_body, m_size, &copied);
    if (r == E_OK && stream->GetState() != 0)
        r = E_IO_FAILURE;
    if (r == E_OK && copied != m_size)
        r = E_PREMATURELY_ENDED;
    /* The body is consumed: a later frame of this message carries none. */
    m_size = 0;
    return r;
}

/* ---- envelope ---- */

qmoMsgEnvelope::~qmoMsgEnvelope()
{
    if (m_from)
        m_from->Release();
    if (m_to)
        m_to->Release();
    if (m_payload)
        m_payload->Release();
}

static qmoMsgPeerHandle handleOf(qmoMsgPeer *p) { return qmoMsgPeerHandle(p); }

qmoMsgPeerHandle qmoMsgEnvelope::GetTo() const { return handleOf(m_to); }

qmoMsgPeerHandle qmoMsgEnvelope::GetFrom() const { return handleOf(m_from); }

bool qmoMsgEnvelope::StorePeer(qmoMsgPeer **field, const qmoMsgPeerHandle &peer)
{
    if (*field) {
        (*field)->Release();
        *field = nullptr;
    }
    if (!peer)
        return false;
    qmoMsgPeer *copy = static_cast<qmoMsgPeer *>(peer->Clone());
    if (!copy)
        return false;
    copy->AddRef();
    *field = copy;
    return true;
}

bool qmoMsgEnvelope::SetTo(const qmoMsgPeerHandle &peer) { return StorePeer(&m_to, peer); }

bool qmoMsgEnvelope::SetFrom(const qmoMsgPeerHandle &peer) { return StorePeer(&m_from, peer); }

template <class T> static void takeInto(T **field, T *p)
{
    // No AddRef: the caller's reference becomes the field's. Passing the object already held
    // works, because it then has two references and one is released.
    if (*field)
        (*field)->Release();
    *field = p;
}

void qmoMsgEnvelope::TakeFrom(qmoMsgPeer *p) { takeInto(&m_from, p); }

void qmoMsgEnvelope::TakeTo(qmoMsgPeer *p) { takeInto(&m_to, p); }

void qmoMsgEnvelope::TakePayload(qmoMessage *m) { takeInto(&m_payload, m); }

unsigned qmoMsgEnvelope::GetVersion(unsigned *minor) const
{
    if (minor)
        *minor = 0;
    return 1;
}

QmoErrorT qmoMsgEnvelope::AddPayload(const qmoMessageHandle &message)
{
    if (!message)
        return E_INVALID_ARG;
    // Comes before the Release below so that adding the current payload again cannot drop its
    // count to zero in between. The message is shared, not copied.
    message->AddRef();
    if (m_payload)
        m_payload->Release();
    m_payload = message.Get();
    return E_OK;
}

void qmoMsgEnvelope::ExtractPayload(qmoMessage **result)
{
    if (result) {
        if (*result)
            (*result)->Release();
        *result = m_payload;
    } else if (m_payload) {
        m_payload->Release();
    }
    m_payload = nullptr;
}

void qmoMsgEnvelope::DropPayload()
{
    if (m_payload)
        m_payload->Release();
    m_payload = nullptr;
}

/* ---- peer ---- */

qmoMsgPeer::qmoMsgPeer(const qmoMsgPeer &other) : qmoObject(), m_uri(other.m_uri)
{
    // Each end point is cloned, so the two peers share none. A failure ends the loop and the copy
    // keeps the end points gathered so far; the user pointer is not copied.
    for (qmoConnectionPoint *p : other.m_endPoints) {
        qmoConnectionPoint *copy = static_cast<qmoConnectionPoint *>(p->Clone());
        if (!copy)
            break;
        copy->AddRef();
        try {
            m_endPoints.push_back(copy);
        } catch (const std::bad_alloc &) {
            copy->Release();
            break;
        }
    }
    unsigned length = 0;
    const unsigned char *bytes = other.m_data.Access(&length);
    m_data.Attach(bytes, length);
}

qmoMsgPeer::qmoMsgPeer(qmoIStream *stream)
{
    if (!stream || stream->GetState() != 0)
        return;
    qmoString uri;
    *stream >> uri;
    m_uri = qmoURI(uri);
    int32_t count = 0;
    *stream >> count;
    // The fields come in the order SerializeTo writes them. The stream state is tested on each
    // round, so an overlong count stops once the stream fails, and a negative one runs no round.
    for (int32_t i = 0; i < count && stream->GetState() == 0; i++) {
        qmoConnectionPoint *p = nullptr;
        if (qmoConnectionPoint::CreateFromStream(&p, stream) != E_OK || !p)
            continue; /* one nobody serves is skipped */
        try {
            m_endPoints.push_back(p);
        } catch (const std::bad_alloc &) {
            p->Release();
        }
    }
    int32_t length = 0;
    *stream >> length;
    if (stream->GetState() == 0 && length != 0)
        m_data.Copy(stream, (unsigned)length);
}

qmoMsgPeer::~qmoMsgPeer() { RemoveAllEndPoints(); }

qmoObject *qmoMsgPeer::Clone() const { return new (std::nothrow) qmoMsgPeer(*this); }

QmoErrorT qmoMsgPeer::StripNonAccessibleEndPoints(const qmoMsgPeerHandle &peer) { return peer ? E_INVALID_ARG : E_OK; }

QmoErrorT qmoMsgPeer::CreateFromStream(qmoMsgPeer **result, qmoIStream *stream)
{
    if (!result || !stream)
        return E_INVALID_ARG;
    if (stream->GetState() != 0)
        return E_IO_FAILURE;
    if (*result) {
        (*result)->Release();
        *result = nullptr;
    }
    qmoMsgPeer *p = new (std::nothrow) qmoMsgPeer(stream);
    if (!p)
        return E_NO_MEMORY;
    p->AddRef();
    // The constructor has no result of its own, so the stream state tells whether the record was
    // read through. The old *result is gone by then and stays null on failure.
    if (stream->GetState() != 0) {
        p->Release();
        return E_IO_FAILURE;
    }
    *result = p;
    return E_OK;
}

QmoErrorT qmoMsgPeer::SetURI(const qmoURI &uri)
{
    if (uri.IsEmpty())
        return E_INVALID_ARG;
    m_uri = uri;
    return E_OK;
}

QmoErrorT qmoMsgPeer::AddEndPoint(const qmoRCHandle<qmoConnectionPoint> &point)
{
    if (!point)
        return E_INVALID_ARG;
    qmoConnectionPoint *copy = static_cast<qmoConnectionPoint *>(point->Clone());
    if (!copy)
        return E_NO_MEMORY;
    copy->AddRef();
    try {
        m_endPoints.push_back(copy);
    } catch (const std::bad_alloc &) {
        copy->Release();
        return E_NO_MEMORY;
    }
    return E_OK;
}

qmoRCHandle<qmoConnectionPoint> qmoMsgPeer::GetEndPoint(unsigned index) const
{
    if (index >= m_endPoints.size())
        return qmoRCHandle<qmoConnectionPoint>();
    return qmoRCHandle<qmoConnectionPoint>(m_endPoints[index]);
}

void qmoMsgPeer::RemoveAllEndPoints()
{
    for (qmoConnectionPoint *p : m_endPoints)
        p->Release();
    m_endPoints.clear();
}

qmoRCHandle<qmoConnectionPoint> qmoMsgPeer::SelectEndPoint(unsigned locality, SecureModeT secure,
                                                           qmoTransport **transport) const
{
    if (m_endPoints.empty())
        return qmoRCHandle<qmoConnectionPoint>();
    for (qmoConnectionPoint *p : m_endPoints) {
        qmoTransport *t = qmoTransport::SelectByURI(p->GetURI(), (int)locality, secure, nullptr);
        if (t) {
            if (transport)
                *transport = t;
            return qmoRCHandle<qmoConnectionPoint>(p);
        }
    }
    if (transport)
        *transport = nullptr;
    return qmoRCHandle<qmoConnectionPoint>();
}

QmoErrorT qmoMsgPeer::SerializeTo(qmoOStream *stream) const
{
    if (!stream)
        return E_INVALID_ARG;
    if (stream->GetState() != 0)
        return E_IO_FAILURE;
    *stream << qmoString(m_uri);
    *stream << (int32_t)m_endPoints.size();
    for (qmoConnectionPoint *p : m_endPoints) {
        // The count is already written, so an end point that fails stops everything: the record
        // cannot be completed, and the stream is left holding a partial one.
        QmoErrorT r = p->SerializeTo(stream);
        if (r != E_OK)
            return r;
    }
    if (stream->GetState() != 0)
        return E_IO_FAILURE;
    unsigned length = 0;
    const unsigned char *bytes = m_data.Access(&length);
    *stream << (int32_t)length;
    if (stream->GetState() == 0 && length != 0)
        stream->Write(bytes, length);
    return stream->GetState() != 0 ? E_IO_FAILURE : E_OK;
}
