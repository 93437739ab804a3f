/*
** The concrete envelope and its wire frame: one frame per connection
** transaction, every value through the XDR serializer (32-bit words
** big-endian, bytes unpadded, strings as a word count and the bytes).
**
**   total length   word: the bytes after it, 18 + header + data + payload
**   format         2 bytes, 1.0
**   header length  word, then the header:
**                    sequence, reply-on, gap start, gap end, 5 reserved
**                    words, kind, code, session, version major, minor,
**                    sender length + record, the word 1,
**                    recipient length + record
**   data           word length + bytes
**   payload        word length + bytes
**   end word       0
**
** Reading takes the total length and then exactly that many bytes from the
** stream before it parses them, so a frame never reads into the next one
** and nothing is allocated for bytes that did not arrive. A frame that
** could not be read whole still gives an envelope with the fields read so
** far; IsComplete tells the two apart, and the channel and the transport
** act only on complete ones.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/srccommapi/qmomessage.h"
#include "platform/vyrexport.h"

enum {
    QMO_QVL_KIND_USER = 0,
    QMO_QVL_KIND_CONTROL = 1,
    QMO_QVL_CODE_ANSWER = 1,   /* identification answer of the accepting side */
    QMO_QVL_CODE_IDENTIFY = 4, /* identification of the connecting side */
    QMO_QVL_CODE_CLOSE = 5,
};

/* The largest frame a peer may announce (64 MiB unless set): a longer one
** is not read, and the connection it came on is dropped. Returns the
** previous bound. */
enum : uint32_t { QMO_QVL_MAX_FRAME_DEFAULT = 64u << 20 };
VYR_EXPORT uint32_t qmoQvlSetMaxFrameBytes(uint32_t bytes);
VYR_EXPORT uint32_t qmoQvlGetMaxFrameBytes();

class VYR_EXPORT qmoQvlMsgEnvelope : public qmoMsgEnvelope {
public:
    /* A user envelope: every number 0, version 1.0, empty session. */
    qmoQvlMsgEnvelope();
    /* A reply to answered: reply-on its sequence, recipient a copy of its
    ** sender (none when it has none). */
    explicit qmoQvlMsgEnvelope(const qmoMsgEnvelope *answered);
    /* A control envelope; answered may be null. */
    qmoQvlMsgEnvelope(unsigned char code, const qmoMsgEnvelope *answered);
    /* Reads one frame. */
    explicit qmoQvlMsgEnvelope(qmoIStream *stream);

    qmoQvlMsgEnvelope *AddRef() override
    {
        qmoObject::AddRef();
        return this;
    }
    QmoErrorT SerializeTo(qmoOStream *stream) const override;

    qmoString GetSession() const override { return m_session; }
    void SetSession(const char *text) override { m_session = text; }
    unsigned GetVersion(unsigned *minor) const override;
    QmoErrorT SetVersion(unsigned major, unsigned minor) override;
    unsigned GetSequence() const override { return m_sequence; }
    unsigned GetReplyOnSequence() const override { return m_replyOn; }
    qmoMsgEnvelopeHandle CreateReply() override;
    virtual unsigned char GetKind() const { return m_kind; }
    virtual unsigned char GetControlCode() const { return m_code; }

    /* Whether the reading constructor got the whole frame. */
    bool IsComplete() const { return m_complete; }
    bool IsControl(unsigned char code) const { return m_kind == QMO_QVL_KIND_CONTROL && m_code == code; }

protected:
    ~qmoQvlMsgEnvelope() override = default;
    void SetSequence(unsigned n) override { m_sequence = n; }
    unsigned GetGapStartingSequence() const override { return m_gapStart; }
    unsigned GetGapEndingSequence() const override { return m_gapEnd; }

private:
    void ReadFrame(qmoIStream *frame);
    void Answer(const qmoMsgEnvelope *answered);

    uint32_t m_sequence = 0;
    uint32_t m_replyOn = 0;
    uint32_t m_gapStart = 0;
    uint32_t m_gapEnd = 0;
    unsigned char m_kind = QMO_QVL_KIND_USER;
    unsigned char m_code = 0;
    unsigned char m_formatMajor = 1;
    unsigned char m_formatMinor = 0;
    unsigned char m_versionMajor = 1;
    unsigned char m_versionMinor = 0;
    qmoString m_session;
    bool m_complete = false;
};
