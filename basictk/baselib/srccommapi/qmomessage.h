/*
** What the message transport carries and names: a message (a body of
** bytes), an envelope around at most one message, and a peer (a URI, the
** end points it can be reached through and an opaque data block).
**
** All three are counted objects that start with no reference. The base
** envelope only declares sequencing, session and version; the QVL
** envelope (qmoqvlenvelope.h) stores them and defines the wire frame.
** Nothing here locks: only the counts are atomic.
**
** Lengths that come from a stream are outside input: blocks are read in
** pieces and grow only with the bytes that actually arrive, so a damaged
** length never sizes an allocation.
*/
#pragma once

#include <cstdint>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/baselib/srccommapi/qmorchandle.h"
#include "basictk/baselib/srccommapi/qmotransport.h"
#include "basictk/baselib/srcnet/qmouri.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class qmoIStream;
class qmoOStream;
class qmoMemStream;
class qmoIOSerializer;
class qmoMsgChannel;

/* The opaque data block of envelopes and peers. */
class VYR_EXPORT qmoMsgDataBlock {
public:
    const unsigned char *Access(unsigned *length) const;
    QmoErrorT Attach(const void *bytes, unsigned count);
    QmoErrorT Copy(qmoIStream *stream, unsigned count);
    void Drop() { std::vector<unsigned char>().swap(m_bytes); }
    unsigned GetLength() const { return (unsigned)m_bytes.size(); }

private:
    std::vector<unsigned char> m_bytes;
};

/* Reads count bytes (all of the stream for 0xFFFFFFFF) in pieces into out.
** E_OK; E_PREMATURELY_ENDED when a definite count ran short; E_IO_FAILURE
** when the stream failed other than by ending; E_NO_MEMORY. */
QmoErrorT qmoMsgReadBytes(qmoIStream *in, unsigned count, std::vector<unsigned char> &out);
/* A memory stream of 1024-byte blocks with the serializer; null on failure. */
qmoMemStream *qmoMsgNewMemStream(qmoIOSerializer *serializer);

class VYR_EXPORT qmoMessage : public qmoObject {
public:
    /* Accepted by the push operations and never called. */
    class VYR_EXPORT ProgressSink {
    public:
        virtual ~ProgressSink() = default;
    };

    qmoMessage() = default;
    /* A failed copy leaves an empty message. */
    qmoMessage(qmoIStream *in, unsigned size);

    qmoMessage *AddRef() override
    {
        qmoObject::AddRef();
        return this;
    }
    /* Writes exactly the body's size bytes, raw: the body is consumed. */
    QmoErrorT SerializeTo(qmoOStream *stream) const override;

    QmoErrorT CopyBody(qmoIStream *in, unsigned size);
    QmoErrorT AttachBody(qmoIStream *in, unsigned size);
    QmoErrorT SetBodyBytes(const signed char *bytes, unsigned count);
    QmoErrorT OpenBody(qmoIStream **result);
    QmoErrorT SetLinkToBody(const qmoURI &) { return E_NOT_IMPLEMENTED; }
    unsigned GetSize() const { return m_size; }
    const void *GetUserPtr() const { return m_user; }
    void SetUserPtr(const void *p) { m_user = p; }

protected:
    ~qmoMessage() override;

private:
    void DropBody();
    QmoErrorT NewOwnBuffer();

    mutable unsigned m_size = 0;
    qmoIStream *m_body = nullptr;
    qmoMemStream *m_own = nullptr;
    const void *m_user = nullptr;
};

class qmoMsgPeer;
typedef qmoRCHandle<qmoMsgPeer> qmoMsgPeerHandle;
class qmoMsgEnvelope;
typedef qmoRCHandle<qmoMsgEnvelope> qmoMsgEnvelopeHandle;
typedef qmoRCHandle<qmoMessage> qmoMessageHandle;

class VYR_EXPORT qmoMsgEnvelope : public qmoObject {
public:
    qmoMsgEnvelope *AddRef() override
    {
        qmoObject::AddRef();
        return this;
    }

    virtual qmoMsgPeerHandle GetTo() const;
    /* Store a copy of the handle's peer; false (field empty) when there is
    ** none or the copy fails. */
    virtual bool SetTo(const qmoMsgPeerHandle &peer);
    virtual qmoMsgPeerHandle GetFrom() const;
    virtual bool SetFrom(const qmoMsgPeerHandle &peer);
    virtual qmoString GetSession() const { return qmoString(""); }
    virtual void SetSession(const char *) {}
    virtual unsigned GetVersion(unsigned *minor) const;
    virtual QmoErrorT SetVersion(unsigned, unsigned) { return E_UNSUPPORTED; }
    virtual uint64_t GetTimeStamp() const { return 0; }
    virtual uint64_t GetReceivingChannelId() const { return 0; }
    virtual unsigned GetSequence() const { return 0; }
    virtual unsigned GetReplyOnSequence() const { return 0; }
    virtual qmoMsgEnvelopeHandle CreateReply() { return qmoMsgEnvelopeHandle(); }
    virtual QmoErrorT AddPayload(const qmoMessageHandle &message);
    virtual void ExtractPayload(qmoMessage **result = nullptr);
    virtual void DropPayload();

    const unsigned char *AccessData(unsigned *length = nullptr) const { return m_data.Access(length); }
    QmoErrorT AttachData(const void *bytes, unsigned count) { return m_data.Attach(bytes, count); }
    QmoErrorT CopyData(qmoIStream *stream, unsigned count) { return m_data.Copy(stream, count); }
    void DropData() { m_data.Drop(); }
    unsigned GetPayloadSize() const { return m_payload ? m_payload->GetSize() : 0; }
    const void *GetUserPtr() const { return m_user; }
    void SetUserPtr(const void *p) { m_user = p; }

protected:
    qmoMsgEnvelope() = default;
    ~qmoMsgEnvelope() override;

    virtual void SetSequence(unsigned) {}
    virtual unsigned GetGapStartingSequence() const { return 0; }
    virtual unsigned GetGapEndingSequence() const { return 0; }

    /* Readers of a frame: each takes over a reference the caller holds. */
    void TakeFrom(qmoMsgPeer *p);
    void TakeTo(qmoMsgPeer *p);
    void TakePayload(qmoMessage *m);
    qmoMsgPeer *PeekFrom() const { return m_from; }
    qmoMsgPeer *PeekTo() const { return m_to; }
    qmoMessage *PeekPayload() const { return m_payload; }
    qmoMsgDataBlock &DataBlock() { return m_data; }
    const qmoMsgDataBlock &DataBlock() const { return m_data; }

private:
    friend class qmoMsgChannel; /* numbers what it sends and receives */
    bool StorePeer(qmoMsgPeer **field, const qmoMsgPeerHandle &peer);

    qmoMsgDataBlock m_data;
    const void *m_user = nullptr;
    qmoMsgPeer *m_from = nullptr;
    qmoMsgPeer *m_to = nullptr;
    qmoMessage *m_payload = nullptr;
};

class VYR_EXPORT qmoMsgPeer : public qmoObject {
public:
    qmoMsgPeer() = default;

    qmoMsgPeer *AddRef() override
    {
        qmoObject::AddRef();
        return this;
    }
    /* A copy without a reference, or null. */
    qmoObject *Clone() const override;
    QmoErrorT SerializeTo(qmoOStream *stream) const override;
    /* Strips nothing: E_INVALID_ARG with a peer, E_OK with an empty handle. */
    virtual QmoErrorT StripNonAccessibleEndPoints(const qmoMsgPeerHandle &peer);

    static QmoErrorT CreateFromStream(qmoMsgPeer **result, qmoIStream *stream);

    qmoURI GetURI() const { return m_uri; }
    QmoErrorT SetURI(const qmoURI &uri);
    QmoErrorT AddEndPoint(const qmoRCHandle<qmoConnectionPoint> &point);
    unsigned CountEndPoints() const { return (unsigned)m_endPoints.size(); }
    qmoRCHandle<qmoConnectionPoint> GetEndPoint(unsigned index) const;
    void RemoveAllEndPoints();
    /* The first end point some registered transport serves; *transport
    ** (when given and there are end points) gets that transport or null. */
    qmoRCHandle<qmoConnectionPoint> SelectEndPoint(unsigned locality, SecureModeT secure,
                                                   qmoTransport **transport) const;

    const unsigned char *AccessData(unsigned *length = nullptr) const { return m_data.Access(length); }
    QmoErrorT AttachData(const void *bytes, unsigned count) { return m_data.Attach(bytes, count); }
    QmoErrorT CopyData(qmoIStream *stream, unsigned count) { return m_data.Copy(stream, count); }
    void DropData() { m_data.Drop(); }
    const void *GetUserPtr() const { return m_user; }
    void SetUserPtr(const void *p) { m_user = p; }

protected:
    qmoMsgPeer(const qmoMsgPeer &other);
    /* Reads a peer record; keeps what was read up to a failure. */
    explicit qmoMsgPeer(qmoIStream *stream);
    ~qmoMsgPeer() override;

private:
    qmoMsgDataBlock m_data;
    const void *m_user = nullptr;
    qmoURI m_uri;
    std::vector<qmoConnectionPoint *> m_endPoints;
};
