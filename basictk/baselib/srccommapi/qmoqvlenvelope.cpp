/*
 * Turns an envelope into one wire frame and back. Writing builds the header in a scratch memory
 * stream first, because the total and the header length have to go out ahead of it, and then sends
 * header, data and payload to the real stream. Reading checks the announced total against a shared
 * bound, copies that many bytes into a scratch stream and lets ReadFrame parse the copy.
 * SerializeTo and ReadFrame must handle the fields in the same order, so a change to one needs the
 * same change in the other.
 */
#include "basictk/baselib/srccommapi/qmoqvlenvelope.h"

#include <new>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/baselib/srcstream/qmomemstream.h"

namespace {

/* A scratch memory stream with the XDR serializer, released on every path. */
struct Scratch {
    qmoMemStream *s = qmoMsgNewMemStream(qmoXDRSerializer::GetInstance());
    ~Scratch()
    {
        if (s)
            s->Release();
    }
    qmoMemStream &operator*() const { return *s; }
};

/* A peer's record preceded by its length, or the word 0 without a peer. */
QmoErrorT writePeer(qmoOStream &header, const qmoMsgPeer *peer)
{
    if (!peer) {
        header << (int32_t)0;
        return header ? E_OK : E_NO_MEMORY;
    }
    // The record is serialized aside because its length goes out before it and is known only
    // afterwards.
    Scratch record;
    if (!record.s)
        return E_NO_MEMORY;
    QmoErrorT r = peer->SerializeTo(record.s);
    if (r != E_OK)
        return r;
    record.s->Flush();
    int64_t size = record.s->GetSize();
    if (!*record || size < 0 || size > INT32_MAX)
        return E_NO_MEMORY;
    header << (int32_t)size;
    unsigned copied = 0;
    // The count is compared as well: a record shorter than the length word already written would
    // shift the fields behind it for the reader.
    if (qmoStreamCopy(&header, record.s, (unsigned)size, &copied) != E_OK || copied != size || !header)
        return E_NO_MEMORY;
    return E_OK;
}

} // namespace

qmoQvlMsgEnvelope::qmoQvlMsgEnvelope() : m_session("") {}

qmoQvlMsgEnvelope::qmoQvlMsgEnvelope(const qmoMsgEnvelope *answered) : m_session("") { Answer(answered); }

qmoQvlMsgEnvelope::qmoQvlMsgEnvelope(unsigned char code, const qmoMsgEnvelope *answered)
    : m_kind(QMO_QVL_KIND_CONTROL), m_code(code), m_session("")
{
    Answer(answered);
}

void qmoQvlMsgEnvelope::Answer(const qmoMsgEnvelope *answered)
{
    // Without an answered envelope reply-on stays 0 and no recipient is set, as for the
    // identification envelopes of the transport.
    if (!answered)
        return;
    m_replyOn = answered->GetSequence();
    qmoMsgPeerHandle sender = answered->GetFrom();
    if (sender)
        SetTo(sender);
}

qmoMsgEnvelopeHandle qmoQvlMsgEnvelope::CreateReply()
{
    return qmoMsgEnvelopeHandle(new (std::nothrow) qmoQvlMsgEnvelope(static_cast<const qmoMsgEnvelope *>(this)));
}

unsigned qmoQvlMsgEnvelope::GetVersion(unsigned *minor) const
{
    if (minor)
        *minor = m_versionMinor;
    return m_versionMajor;
}

QmoErrorT qmoQvlMsgEnvelope::SetVersion(unsigned major, unsigned minor)
{
    // The header has one byte for each number, so only the low byte is kept: 256 would be stored
    // as 0.
    m_versionMajor = (unsigned char)major;
    m_versionMinor = (unsigned char)minor;
    return E_OK;
}

QmoErrorT qmoQvlMsgEnvelope::SerializeTo(qmoOStream *out) const
{
    if (!out)
        return E_INVALID_ARG;
    if (out->GetState() != 0)
        return (out->GetState() & QMO_STREAM_EOF) ? E_STREAM_CLOSED : E_BAD_STREAM_STATE;
    Scratch header;
    if (!header.s)
        return E_NO_MEMORY;
    qmoMemStream &h = *header;
    h << (int32_t)m_sequence << (int32_t)m_replyOn << (int32_t)m_gapStart << (int32_t)m_gapEnd;
    for (int i = 0; i < 5; i++)
        h << (int32_t)0;
    h << (char)m_kind << (char)m_code << m_session << (char)m_versionMajor << (char)m_versionMinor;
    if (!h)
        return E_NO_MEMORY;
    QmoErrorT r = writePeer(h, PeekFrom());
    if (r != E_OK)
        return r;
    h << (int32_t)1;
    if (!h)
        return E_NO_MEMORY;
    if ((r = writePeer(h, PeekTo())) != E_OK)
        return r;
    h.Flush();
    int64_t headerSize = h.GetSize();
    if (!h || headerSize < 0)
        return E_NO_MEMORY;

    unsigned dataLength = 0;
    const unsigned char *data = AccessData(&dataLength);
    unsigned payloadLength = GetPayloadSize();
    // The 18 bytes are the format (2), the three lengths of header, data and payload (12) and the
    // end word (4). A header of 60, data of 10 and a payload of 100 give 188, and 192 bytes on the
    // wire with the total itself. GetPayloadSize has to agree with what the payload's SerializeTo
    // writes, or the reader takes a wrong number of bytes.
    uint64_t total = 18 + (uint64_t)headerSize + dataLength + payloadLength;
    // 0xFFFFFFFF is excluded along with larger totals because the reading constructor refuses that
    // value whatever the bound is.
    if (total > 0xFFFFFFFEu)
        return E_INVALID_ARG; /* the length word cannot say it */

    *out << (int32_t)(uint32_t)total << (char)m_formatMajor << (char)m_formatMinor << (int32_t)headerSize;
    if (*out && qmoStreamCopy(out, header.s, (unsigned)headerSize, nullptr) != E_OK)
        return E_IO_FAILURE;
    *out << (int32_t)dataLength;
    if (*out && dataLength != 0)
        out->Write(data, dataLength);
    *out << (int32_t)payloadLength;
    if (qmoMessage *payload = PeekPayload()) {
        if ((r = payload->SerializeTo(out)) != E_OK)
            return r;
    }
    *out << (int32_t)0;
    if (*out)
        *out << qmoFlush;
    return *out ? E_OK : E_IO_FAILURE;
}

namespace {
uint32_t s_maxFrame = QMO_QVL_MAX_FRAME_DEFAULT;
} // namespace

// A new bound applies to frames whose length word is checked afterwards; a frame already past that
// check is still read.
uint32_t qmoQvlSetMaxFrameBytes(uint32_t bytes) { return __atomic_exchange_n(&s_maxFrame, bytes, __ATOMIC_RELAXED); }

uint32_t qmoQvlGetMaxFrameBytes() { return __atomic_load_n(&s_maxFrame, __ATOMIC_RELAXED); }

qmoQvlMsgEnvelope::qmoQvlMsgEnvelope(qmoIStream *stream) : m_session("")
{
    if (!stream || stream->GetState() != 0)
        return;
    /* The length word in XDR whatever the stream's serializer. */
    unsigned char word[4];
    if (stream->Read(word, 4) != 4)
        return;
    // The first byte is the most significant: 00 00 01 2C gives 300.
    uint32_t total = (uint32_t)word[0] << 24 | (uint32_t)word[1] << 16 | (uint32_t)word[2] << 8 | word[3];
    if (total == 0xFFFFFFFFu || total > qmoQvlGetMaxFrameBytes())
        return; /* incomplete: the caller drops the connection */
    Scratch frame;
    if (!frame.s)
        return;
    unsigned copied = 0;
    QmoErrorT r = qmoStreamCopy(frame.s, stream, total, &copied);
    frame.s->Flush();
    if (!*frame)
        return;
    ReadFrame(frame.s);
    // Three things must hold: the copy succeeded, it delivered the announced number of bytes, and
    // parsing did not run the scratch stream into an error. An early return above leaves the flag
    // false.
    m_complete = r == E_OK && copied == total && frame.s->GetState() == 0;
}

void qmoQvlMsgEnvelope::ReadFrame(qmoIStream *in)
{
    qmoIStream &s = *in;
    char kind = 0, code = 0, major = 0, minor = 0;
    int32_t ignored = 0;
    // The header length is read only to step over it; the fields are found by parsing them in
    // order.
    s >> major >> minor >> ignored;
    m_formatMajor = (unsigned char)major;
    m_formatMinor = (unsigned char)minor;
    /* Each field is kept as soon as it is read. */
    uint32_t *numbers[4] = {&m_sequence, &m_replyOn, &m_gapStart, &m_gapEnd};
    for (uint32_t *field : numbers) {
        // The number goes through a local so that a failed read leaves the member at its default.
        int32_t n = 0;
        s >> n;
        if (!s)
            return;
        *field = (uint32_t)n;
    }
    for (int i = 0; i < 5; i++)
        s >> ignored;
    s >> kind >> code;
    if (!s)
        return;
    m_kind = (unsigned char)kind;
    m_code = (unsigned char)code;
    qmoString session;
    s >> session;
    if (!s)
        return;
    m_session = session;
    s >> major >> minor;
    if (!s)
        return;
    m_versionMajor = (unsigned char)major;
    m_versionMinor = (unsigned char)minor;

    for (int side = 0; side < 2; side++) {
        int32_t length = 0;
        if (side == 1)
            s >> ignored; /* the word 1 */
        s >> length;
        if (!s)
            return;
        // The length only tells whether a record follows; CreateFromStream finds the record's end
        // by itself. A length of 0 leaves that side without a peer.
        if (length > 0) {
            qmoMsgPeer *peer = nullptr;
            if (qmoMsgPeer::CreateFromStream(&peer, in) != E_OK)
                return;
            side == 0 ? TakeFrom(peer) : TakeTo(peer);
        }
    }

    int32_t length = 0;
    s >> length;
    if (!s)
        return;
    if (length != 0)
        DataBlock().Copy(in, (unsigned)length);
    s >> length;
    if (!s)
        return;
    if (length != 0) {
        qmoMessage *m = new (std::nothrow) qmoMessage(in, (unsigned)length);
        // TakePayload keeps the reference added here, so it is not released in this method.
        if (m)
            TakePayload(m->AddRef());
    }
    s >> ignored; /* the end word */
}
