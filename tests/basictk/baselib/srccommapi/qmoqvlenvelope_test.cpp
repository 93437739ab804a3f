/*
** The QVL envelope frame: exact bytes against frames packed here by hand,
** the read-back of every field, and frames that are short, damaged or
** inconsistent: each reads what is there, is marked incomplete and never
** reads into the next frame.
*/
#include <gtest/gtest.h>

#include <string>

#include "basictk/baselib/srccommapi/qmoqvlenvelope.h"
#include "qmomsg_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Serializes the envelope into a memory stream opened with the XDR serializer and returns what was
// written. The bytes come back whether or not the call succeeded, so a test that cares about the
// result passes status.
std::string frameOf(qmoMsgEnvelope *e, QmoErrorT *status = nullptr)
{
    qmoMemStream out;
    out.Open(qmoXDRSerializer::GetInstance());
    QmoErrorT r = e->SerializeTo(&out);
    if (status)
        *status = r;
    return bytesOf(out);
}

// The constructor does the reading: it takes one frame from the stream's current position, so
// calling this twice on one input reads two frames in turn. The cast picks the constructor that
// takes a stream. The caller owns the one reference added here and must release it.
qmoQvlMsgEnvelope *readFrame(MemIn *in)
{
    qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope(static_cast<qmoIStream *>(in));
    e->AddRef();
    return e;
}

// For tests with one frame per input: the stream's reference is dropped here, and the caller has
// just the envelope to release.
qmoQvlMsgEnvelope *readBytes(const std::string &bytes)
{
    MemIn *in = xdrInput(bytes);
    qmoQvlMsgEnvelope *e = readFrame(in);
    in->Release();
    return e;
}

/* The header of a user envelope up to the sender, as the tables give it. */
Be headerStart(uint32_t seq, uint32_t replyOn, unsigned kind, unsigned code, const std::string &session, unsigned major,
               unsigned minor)
{
    // Nine words come first: the sequence, the sequence replied to, two zero words and five
    // reserved ones. With kind, code, the session's length word and the two version bytes this
    // makes 44 bytes plus the session text. The caller must still add sender, the word 1 and
    // recipient, which take 12 bytes when both peers are empty, so the smallest header is 56
    // bytes.
    Be h;
    h.u32(seq).u32(replyOn).u32(0).u32(0);
    for (int i = 0; i < 5; i++)
        h.u32(0);
    h.u8(kind).u8(code).str(session).u8(major).u8(minor);
    return h;
}

// Puts the lengths around a finished header. The 18 counts what follows the total word besides the
// three variable parts: two format bytes, the three length words of header, data and payload, and
// the end word, 2 + 12 + 4. An empty user envelope has a header of 56, so its total is 74 and the
// frame is 78 bytes with the total word itself.
std::string frame(const std::string &header, const std::string &data, const std::string &payload)
{
    Be f;
    f.u32((uint32_t)(18 + header.size() + data.size() + payload.size())).u8(1).u8(0);
    f.u32((uint32_t)header.size()).raw(header).str(data).str(payload).u32(0);
    return f.b;
}

/* A peer record: URI, end points, data. */
std::string peerRecord(const std::string &uri, const std::string &endPoint, const std::string &data)
{
    Be p;
    p.str(uri);
    if (endPoint.empty())
        p.u32(0);
    else
        p.u32(1).str(endPoint);
    p.str(data);
    return p.b;
}

TEST(QvlEnvelope, EmptyUserEnvelopeIs78Bytes)
{
    qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope();
    e->AddRef();
    // Starts as an error so that the E_OK expected below can come from the serializer alone.
    QmoErrorT r = E_ERROR;
    std::string got = frameOf(e, &r);
    EXPECT_EQ(r, E_OK);
    const unsigned char expected[78] = {
        0, 0, 0, 74, 1, 0, 0, 0, 0, 56,                   /* total, format, header length */
        0, 0, 0, 0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, /* sequences and gaps */
        0, 0, 0, 0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, /* reserved */
        0, 0, 0, 0,                                       /* reserved */
        0, 0, 0, 0,  0, 0, 1, 0,                          /* kind, code, session, version */
        0, 0, 0, 0,  0, 0, 0, 1, 0, 0,  0, 0,             /* no sender, the word 1, no recipient */
        0, 0, 0, 0,  0, 0, 0, 0, 0, 0,  0, 0,             /* data, payload, end word */
    };
    EXPECT_EQ(got, std::string((const char *)expected, sizeof expected));
    e->SetSession("abc");
    // Three session bytes move each enclosing length by exactly three: header 56 to 59, total 74
    // to 77, frame 78 to 81. Strings are therefore not padded to a multiple of four, as standard
    // XDR would do.
    std::string longer = frameOf(e);
    EXPECT_EQ(longer.size(), 81u);
    EXPECT_EQ(longer.substr(0, 10), Be().u32(77).u8(1).u8(0).u32(59).b);
    e->Release();
}

TEST(QvlEnvelope, FullFrameBytesAndReadBack)
{
    /* An incoming frame numbered 7 gives a reply to work with. */
    std::string sender = peerRecord("qvl://a", "net://127.0.0.1:4100", "PD");
    Be h = headerStart(7, 0, 0, 0, "s", 1, 0);
    // The sender is a length word followed by the record; after the word 1, a zero length stands
    // for no recipient.
    h.u32((uint32_t)sender.size()).raw(sender).u32(1).u32(0);
    qmoQvlMsgEnvelope *in = readBytes(frame(h.b, "", ""));
    ASSERT_TRUE(in->IsComplete());
    EXPECT_EQ(in->GetSequence(), 7u);
    EXPECT_STREQ(in->GetSession().c_str(), "s");
    ASSERT_TRUE(in->GetFrom());
    EXPECT_STREQ(in->GetFrom()->GetEndPoint(0)->GetURI(), "net://127.0.0.1:4100");

    // The reply is built from the incoming envelope alone: its number 7 becomes the reply-on
    // sequence and its sender becomes the recipient. Session, version, data and payload are set by
    // hand below.
    qmoMsgEnvelopeHandle reply = in->CreateReply();
    reply->SetSession("abc");
    reply->SetVersion(2, 3);
    reply->AttachData("DATA", 4);
    qmoMessage *m = new qmoMessage();
    const signed char hello[] = {'h', 'e', 'l', 'l', 'o'};
    m->SetBodyBytes(hello, 5);
    // The message goes straight into a handle, so the test does not release it itself.
    reply->AddPayload(qmoMessageHandle(m));
    std::string got = frameOf(reply.Get());

    // The reply's own sequence is still 0, and it names no sender. The recipient must be byte for
    // byte the record that came in, end point and "PD" data included.
    Be expect = headerStart(0, 7, 0, 0, "abc", 2, 3);
    expect.u32(0).u32(1).u32((uint32_t)sender.size()).raw(sender);
    EXPECT_EQ(got, frame(expect.b, "DATA", "hello"));
    /* The total length is the frame's size less its own word. */
    EXPECT_EQ(Be().u32((uint32_t)got.size() - 4).b, got.substr(0, 4));

    qmoQvlMsgEnvelope *back = readBytes(got);
    EXPECT_TRUE(back->IsComplete());
    EXPECT_EQ(back->GetReplyOnSequence(), 7u);
    unsigned minor = 0;
    EXPECT_EQ(back->GetVersion(&minor), 2u);
    EXPECT_EQ(minor, 3u);
    EXPECT_STREQ(back->GetSession().c_str(), "abc");
    // A sender length of zero reads back as no peer at all, not as a peer with empty fields.
    EXPECT_FALSE(back->GetFrom());
    ASSERT_TRUE(back->GetTo());
    EXPECT_STREQ(back->GetTo()->GetURI(), "qvl://a");
    EXPECT_EQ(dataOf(back), "DATA");
    EXPECT_EQ(back->GetPayloadSize(), 5u);
    back->Release();
    in->Release();
}

/* Python's struct module packs the same frames from the field tables. */
TEST(QvlEnvelope, FramesMatchPythonStructPacking)
{
    // The '>' in each format string means big-endian without alignment padding, so the script's
    // frames rest on the field order alone. Each input line holds session, data, payload, major
    // and minor, parted by bars.
    const char *script = "import struct, sys\n"
                         "for line in open(sys.argv[1], encoding='utf-8'):\n"
                         "    session, data, payload, major, minor = line.rstrip('\\n').split('|')\n"
                         "    s, d, p = session.encode(), data.encode(), payload.encode()\n"
                         "    h = struct.pack('>4I5I', 0, 0, 0, 0, 0, 0, 0, 0, 0)\n"
                         "    h += struct.pack('>BBI', 0, 0, len(s)) + s + struct.pack('>BB', int(major), int(minor))\n"
                         "    h += struct.pack('>III', 0, 1, 0)\n"
                         "    body = struct.pack('>BBI', 1, 0, len(h)) + h + struct.pack('>I', len(d)) + d\n"
                         "    body += struct.pack('>I', len(p)) + p + struct.pack('>I', 0)\n"
                         "    print((struct.pack('>I', len(body)) + body).hex())\n";
    // The last input has a two-byte UTF-8 character, so its session length must be 3 bytes and not
    // 2 characters; its major version 255 is the largest a single byte holds.
    const std::vector<std::string> inputs = {"|||1|0", "abc|||1|0", "|data|payload|2|3", "s\xc3\xa9|x|\x7f|255|1"};
    std::vector<std::string> py = testPythonLines(script, inputs);
    ASSERT_EQ(py.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        std::string fields[5];
        std::string rest = inputs[i];
        for (int f = 0; f < 5; f++) {
            size_t bar = rest.find('|');
            fields[f] = rest.substr(0, bar);
            // The last field has no bar after it. Without this check npos + 1 would wrap to 0 and
            // start the string over.
            rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
        }
        qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope();
        e->AddRef();
        e->SetSession(fields[0].c_str());
        e->AttachData(fields[1].data(), (unsigned)fields[1].size());
        // With an empty field no message is added at all, and the frame must still hold a zero
        // payload length as the script writes it.
        if (!fields[2].empty()) {
            qmoMessage *m = new qmoMessage();
            m->SetBodyBytes((const signed char *)fields[2].data(), (unsigned)fields[2].size());
            e->AddPayload(qmoMessageHandle(m));
        }
        e->SetVersion((unsigned)atoi(fields[3].c_str()), (unsigned)atoi(fields[4].c_str()));
        std::string got = frameOf(e), hex;
        // The loop variable is unsigned because a negative char would be widened to ffffffc3 and
        // cut to "ff" in the two-digit buffer.
        for (unsigned char c : got) {
            char two[3];
            snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        EXPECT_EQ(hex, py[i]) << inputs[i];
        e->Release();
    }
}

// Each refusal has its own code: no stream, a stream at its end, a stream in a bad state. The end
// flag is cleared before the bad flag is set, so that each state is met alone.
TEST(QvlEnvelope, SerializeRefusesBadStreams)
{
    qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope();
    e->AddRef();
    EXPECT_EQ(e->SerializeTo(nullptr), E_INVALID_ARG);
    qmoMemStream out;
    out.Open(qmoXDRSerializer::GetInstance());
    out.SetState(QMO_STREAM_EOF);
    EXPECT_EQ(e->SerializeTo(&out), E_STREAM_CLOSED);
    out.ClearState(QMO_STREAM_EOF);
    out.SetState(QMO_STREAM_BAD);
    EXPECT_EQ(e->SerializeTo(&out), E_BAD_STREAM_STATE);
    e->Release();
}

// The whole frame is 106 bytes: a total word, then 18 + 75 header + 2 data + 7 payload. The loop
// cuts it at 0 to 105 bytes, which covers a stop inside each length word as well as inside each
// field.
TEST(QvlEnvelope, EveryTruncationIsIncomplete)
{
    std::string sender = peerRecord("qvl://a", "", "");
    Be h = headerStart(9, 0, 0, 0, "", 1, 0);
    h.u32((uint32_t)sender.size()).raw(sender).u32(1).u32(0);
    std::string whole = frame(h.b, "dd", "payload");
    for (size_t cut = 0; cut < whole.size(); cut++) {
        qmoQvlMsgEnvelope *e = readBytes(whole.substr(0, cut));
        EXPECT_FALSE(e->IsComplete()) << cut;
        /* Fields before the cut are kept; a cut payload is an empty one. */
        if (cut >= 4 + 2 + 4 + 4) {
            // Fourteen bytes reach just past the sequence: the total word, two format bytes, the
            // header length and the sequence itself.
            EXPECT_EQ(e->GetSequence(), 9u) << cut;
        }
        // The last four bytes are the end word. A cut inside them leaves the payload whole, so
        // nothing is claimed about its size there, though the frame still counts as incomplete.
        if (cut < whole.size() - 4) {
            EXPECT_EQ(e->GetPayloadSize(), 0u) << cut;
        }
        e->Release();
    }
    qmoQvlMsgEnvelope *e = readBytes(whole);
    EXPECT_TRUE(e->IsComplete());
    EXPECT_EQ(e->GetPayloadSize(), 7u);
    e->Release();
    /* Nothing to read at all. */
    qmoQvlMsgEnvelope *none = new qmoQvlMsgEnvelope(static_cast<qmoIStream *>(nullptr));
    none->AddRef();
    EXPECT_FALSE(none->IsComplete());
    none->Release();
}

TEST(QvlEnvelope, AFrameAboveTheBoundIsNotRead)
{
    EXPECT_EQ(qmoQvlGetMaxFrameBytes(), (uint32_t)QMO_QVL_MAX_FRAME_DEFAULT);
    std::string whole = frame(headerStart(9, 0, 0, 0, "", 1, 0).u32(0).u32(1).u32(0).b, "", "payload");
    // The bound is compared with the total word, not with the frame's full size. Here the total is
    // 18 + 56 + 7 = 81, so a bound of 80 refuses the frame and 81 takes it. A bound of 0 refuses
    // it too and does not mean "no limit".
    const uint32_t total = (uint32_t)whole.size() - 4;
    struct {
        uint32_t bound;
        bool complete;
    } cases[] = {{total - 1, false}, {total, true}, {0, false}};
    for (const auto &c : cases) {
        // The bound is a setting outside the envelope and the setter returns the old value. It is
        // put back right after the read, before the checks, so that later reads have the usual
        // bound.
        uint32_t old = qmoQvlSetMaxFrameBytes(c.bound);
        qmoQvlMsgEnvelope *e = readBytes(whole);
        qmoQvlSetMaxFrameBytes(old);
        EXPECT_EQ(e->IsComplete(), c.complete) << c.bound;
        /* above the bound nothing of the frame is taken */
        EXPECT_EQ(e->GetSequence(), c.complete ? 9u : 0u) << c.bound;
        e->Release();
    }
}

TEST(QvlEnvelope, DamagedLengthsStayInsideTheFrame)
{
    std::string header = headerStart(3, 0, 0, 0, "", 1, 0).u32(0).u32(1).u32(0).b;
    std::string good = frame(header, "", "xy");
    // The data and payload cases keep the total and header length right, 74 and 56, so that one
    // inner length alone is wrong. The data length 0xFFFFFFF0 is chosen near the top of 32 bits:
    // added to the 66 bytes read by then, a 32-bit sum would wrap to 50 and look as if it fitted.
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        /* the total announces more than arrives */
        {"total", Be().u32(0x7FFFFFF0).raw(good.substr(4)).b},
        /* a data length far beyond the frame */
        {"data", Be().u32(18 + (uint32_t)header.size())
                     .u8(1)
                     .u8(0)
                     .u32((uint32_t)header.size())
                     .raw(header)
                     .u32(0xFFFFFFF0)
                     .u32(0)
                     .u32(0)
                     .b},
        /* a payload length beyond the frame */
        {"payload", Be().u32(18 + (uint32_t)header.size())
                        .u8(1)
                        .u8(0)
                        .u32((uint32_t)header.size())
                        .raw(header)
                        .u32(0)
                        .u32(1000)
                        .u32(0)
                        .b},
        /* a session string of 0x7fffffff bytes */
        {"session", Be().u32(60)
                        .u8(1)
                        .u8(0)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .u32(0)
                        .u8(0)
                        .u8(0)
                        .u32(0x7FFFFFFF)
                        .raw(std::string(20, 'x'))
                        .b},
    };
    for (auto &c : cases) {
        /* The good frame after it must still read: the damaged one kept to
        ** its announced length, or ran into the end of the data. */
        MemIn *in = xdrInput(c.bytes + good);
        qmoQvlMsgEnvelope *bad = readFrame(in);
        EXPECT_FALSE(bad->IsComplete()) << c.what;
        // The payload length says 1000 while four bytes, the end word, are left in the frame. None
        // of them may be handed out as a partial payload.
        if (std::string(c.what) == "payload") {
            EXPECT_EQ(bad->GetPayloadSize(), 0u);
        }
        bad->Release();
        in->Release();
    }
    /* Inner lengths shorter than the total: the extra bytes are the frame's,
    ** and the next frame reads as it was sent. */
    Be padded;
    // The total is raised from 76 to 79 while the inner lengths still add up to 76. If the reader
    // did not skip the three z bytes, the second frame's total would be read from them.
    padded.u32((uint32_t)(good.size() - 4 + 3)).raw(good.substr(4)).raw("zzz");
    MemIn *in = xdrInput(padded.b + good);
    // The two declarators are initialised from left to right, so first gets the padded frame and
    // second the good one.
    qmoQvlMsgEnvelope *first = readFrame(in), *second = readFrame(in);
    EXPECT_TRUE(first->IsComplete());
    EXPECT_TRUE(second->IsComplete());
    EXPECT_EQ(second->GetSequence(), 3u);
    EXPECT_EQ(second->GetPayloadSize(), 2u);
    first->Release();
    second->Release();
    in->Release();
}

} // namespace
