// The QVL message transport on outside bytes; the first byte chooses:
//   0  frames read from memory, one after another: a complete envelope
//      written, read and written again gives the same bytes, and the end
//      points of its peers give socket-transport addresses
//   1  the accepting side: a raw peer on loopback sends the bytes to a
//      queue's acceptor (identification exchange, then the channel)
//   2  the connecting side: a queue opens a channel to a loopback listener
//      of ours, which reads the identification and answers with the bytes;
//      the queue hears either a channel or a failure
//   3  the socket transport's byte path: the bytes go out through output
//      streams in pieces and arrive whole and in order
// With bit 2 of the first byte set, the bytes for 0 to 2 are first made
// into frames whose fields they give (lengths computed, now and then put
// off by a little), so the fields behind the lengths are reached too.
// Every envelope that reaches a queue passes the same round trip as in 0.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/baselib/srccommapi/qmomsgqueue.h"
#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/baselib/srccommapi/qmoqvlenvelope.h"
#include "basictk/baselib/srccommapi/qmoqvltransport.h"
#include "basictk/baselib/srccommapi/qmosocktransport.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "fuzz/fuzz_loopback.h"

namespace {

/* An XDR input over bytes. */
class MemIn : public qmoConnection::IStream {
public:
    explicit MemIn(const std::string &bytes)
    {
        m_buf.Init(1024, 0);
        m_buf.sputn(bytes.data(), (std::streamsize)bytes.size());
        m_buf.pubsync();
        Attach(&m_buf, qmoXDRSerializer::GetInstance());
    }
    ~MemIn() override { Close(); }
    bool DoClose() override { return true; }

private:
    qmoMemoryBuf m_buf;
};

std::string frameOf(qmoMsgEnvelope *e)
{
    qmoMemStream out;
    if (!out.Open(qmoXDRSerializer::GetInstance()) || e->SerializeTo(&out) != E_OK)
        return std::string();
    out.Flush();
    std::string bytes;
    char chunk[4096];
    for (unsigned n; (n = out.Read(chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, n);
    return bytes;
}

qmoQvlMsgEnvelope *readFrame(qmoIStream *in)
{
    qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope(in);
    e->AddRef();
    return e;
}

/* The socket transport's forms of a peer's end points. */
void visitEndPoints(const qmoMsgPeerHandle &peer)
{
    if (!peer)
        return;
    qmoSockTransport *net = qmoSockTransport::GetInstance();
    for (unsigned i = 0; i < peer->CountEndPoints(); i++) {
        qmoRCHandle<qmoConnectionPoint> p = peer->GetEndPoint(i);
        net->AddressFromURI(p->GetURI());
        qmoString address = p->GetAddress();
        qmoConnectionPoint *made = nullptr;
        if (address.c_str() && net->DoCreateConnectionPoint(&made, address.c_str()) == E_OK)
            made->Release();
    }
}

/* A complete envelope's frame reads back complete and writes the same
** bytes. The first write consumes the payload. */
void roundTrip(qmoMsgEnvelope *e)
{
    visitEndPoints(e->GetFrom());
    visitEndPoints(e->GetTo());
    std::string first = frameOf(e);
    if (first.empty())
        return; /* nothing the writer can say, e.g. a frame over 4 GiB */
    MemIn *in = new MemIn(first);
    in->AddRef();
    qmoQvlMsgEnvelope *back = readFrame(in);
    in->Release();
    if (!back->IsComplete())
        abort();
    std::string second = frameOf(back);
    back->Release();
    if (first != second)
        abort();
}

void fromMemory(const std::string &bytes)
{
    MemIn *in = new MemIn(bytes);
    in->AddRef();
    for (int frames = 0; frames < 16 && in->GetState() == 0; frames++) {
        qmoQvlMsgEnvelope *e = readFrame(in);
        bool complete = e->IsComplete();
        if (complete)
            roundTrip(e);
        e->Release();
        if (!complete)
            break;
    }
    in->Release();
}

qmoMsgPeerHandle peerAt(const char *uri, int port = 0)
{
    qmoMsgPeer *p = new qmoMsgPeer();
    p->SetURI(qmoURI(uri));
    if (port) {
        qmoConnectionPoint *cp = nullptr;
        std::string u = "net://127.0.0.1:" + std::to_string(port);
        if (qmoConnectionPoint::CreateFromURI(&cp, qmoURI(u.c_str())) == E_OK) {
            p->AddEndPoint(qmoRCHandle<qmoConnectionPoint>(cp));
            cp->Release();
        }
    }
    return qmoMsgPeerHandle(p);
}

/* Hears a queue; every arrival is taken off its channel and checked. */
struct Sink : qmoMsgQueue::EventSink {
    int accepted = 0, established = 0, failed = 0, ended = 0, arrived = 0;
    void OnMessageArrived(qmoMsgChannel *c) override
    {
        qmoMsgEnvelope *e = nullptr;
        while (c->PopMessage(&e) == E_OK && e) {
            arrived++;
            roundTrip(e);
            e->Release();
            e = nullptr;
        }
    }
    void OnChannelDropped(qmoMsgChannel *) override { ended++; }
    void OnChannelClosed(qmoMsgChannel *) override { ended++; }
    void OnChannelError(qmoMsgChannel *) override { ended++; }
    void OnFailedToEstablish(qmoMsgPeer *) override { failed++; }
    void OnChannelAccepted(qmoMsgChannel *) override { accepted++; }
    void OnChannelEstablished(qmoMsgChannel *) override { established++; }
};

qmoSyncPoller *poller() { return dynamic_cast<qmoSyncPoller *>(qmoPoller::GetInstance()); }

/* Polls until only `idle` sources are left (everything this input made has
** ended) or the rounds run out; true when it came to rest. */
bool pumpUntilIdle(int idle, int rounds = 2000)
{
    for (int i = 0; i < rounds; i++) {
        poller()->Poll(false);
        if (poller()->PolledCount() <= idle)
            return true;
        if (i > 50)
            usleep(100); /* a large input may still be on its way */
    }
    return false;
}

void acceptingSide(const std::string &bytes)
{
    qmoMsgQueue *q = qmoMsgQueue::GetInstance(peerAt("qvl://fuzz-server"));
    Sink sink;
    q->RegisterNtfSink(&sink, 1);
    int idle = poller()->PolledCount();
    qmoAcceptor *a = nullptr;
    if (qmoSockTransport::GetInstance()->CreateAcceptor(&a, nullptr, 0, false) == E_OK) {
        qmoConnectionPoint *p = nullptr;
        a->GetEndPoint(&p);
        qmoString address = p->GetAddress();
        p->Release();
        const char *colon = strrchr(address.c_str(), ':');
        int port = colon ? atoi(colon + 1) : 0;
        bool added = q->AddAcceptor("main", qmoRCHandle<qmoAcceptor>(a)) == E_OK;
        a->Release();
        int fd = added ? fuzz_connect_loopback(port) : -1;
        if (fd >= 0) {
            bool sent = fuzz_send_all(fd, bytes.data(), bytes.size());
            shutdown(fd, SHUT_WR);
            /* The acceptor itself stays polled. */
            bool rest = pumpUntilIdle(idle + 1);
            if (sent && rest && sink.accepted > sink.ended)
                abort(); /* a channel whose input ended must have ended too */
            close(fd);
        }
    }
    qmoMsgQueue::ReleaseInstance(q);
    pumpUntilIdle(idle);
}

/* The bytes hold a frame's length word and at least that many bytes. */
bool wholeFrame(const std::string &bytes)
{
    if (bytes.size() < 4)
        return false;
    const unsigned char *w = (const unsigned char *)bytes.data();
    uint32_t total = (uint32_t)w[0] << 24 | (uint32_t)w[1] << 16 | (uint32_t)w[2] << 8 | w[3];
    return bytes.size() - 4 >= total;
}

void connectingSide(const std::string &bytes)
{
    int port = 0;
    int listener = fuzz_bind_loopback(SOCK_STREAM, &port);
    if (listener < 0)
        return;
    qmoMsgQueue *q = qmoMsgQueue::GetInstance(peerAt("qvl://fuzz-client"));
    Sink sink;
    q->RegisterNtfSink(&sink, 1);
    int idle = poller()->PolledCount();
    if (q->OpenChannel(peerAt("qvl://fuzz-server", port), false) == E_OK) {
        /* One envelope waits for the channel. */
        qmoMsgEnvelope *e = nullptr;
        if (q->CreateEnvelope(&e, qmoURI("qvl://fuzz-server")) == E_OK) {
            qmoMessage *m = new qmoMessage();
            m->SetBodyBytes((const signed char *)"ping", 4);
            e->AddPayload(qmoMessageHandle(m));
            q->PushMessage(qmoMsgEnvelopeHandle::Take(e), nullptr, nullptr);
        }
        int fd = -1;
        for (int i = 0; i < 2000 && fd < 0 && sink.failed == 0; i++) {
            poller()->Poll(false);
            fd = fuzz_accept(listener, i < 10 ? 0 : 1);
        }
        if (fd >= 0) {
            /* The identification comes first: a whole control frame, sent
            ** while the transport is polled. */
            std::string frame;
            for (int i = 0; i < 2000 && !wholeFrame(frame); i++) {
                poller()->Poll(false);
                frame += fuzz_read_until_quiet(fd, i < 10 ? 0 : 1, 4096);
            }
            if (!wholeFrame(frame))
                abort();
            MemIn *in = new MemIn(frame);
            in->AddRef();
            qmoQvlMsgEnvelope *id = readFrame(in);
            in->Release();
            if (!id->IsComplete() || !id->IsControl(QMO_QVL_CODE_IDENTIFY))
                abort();
            id->Release();
            bool sent = fuzz_send_all(fd, bytes.data(), bytes.size());
            shutdown(fd, SHUT_WR);
            bool rest = pumpUntilIdle(idle);
            /* The queue hears how its attempt ended. */
            if (sent && rest && sink.established + sink.failed != 1)
                abort();
            if (sent && rest && sink.established > sink.ended)
                abort();
            fuzz_read_until_quiet(fd, 0);
            close(fd);
        }
    }
    close(listener);
    qmoMsgQueue::ReleaseInstance(q);
    pumpUntilIdle(idle);
}

/* A connected pair through the socket transport. */
struct Pair {
    qmoAcceptor *acceptor = nullptr;
    qmoConnector *connector = nullptr;
    qmoConnection *client = nullptr, *server = nullptr;
    bool Open()
    {
        qmoTransport *net = qmoSockTransport::GetInstance();
        if (net->CreateAcceptor(&acceptor, nullptr, 0, false) != E_OK || acceptor->Begin(qmoTimeval(0, 0)) != E_OK)
            return false;
        qmoConnectionPoint *p = nullptr;
        acceptor->GetEndPoint(&p);
        qmoString address = p->GetAddress();
        p->Release();
        return net->CreateConnector(&connector, address.c_str(), 0, false) == E_OK &&
               connector->Connect(qmoTimeval(5, 0)) == E_OK && connector->GetConnection(&client, 0) == E_OK &&
               acceptor->Wait(qmoTimeval(5, 0)) == E_OK && acceptor->GetConnection(&server, 0) == E_OK;
    }
    ~Pair()
    {
        for (qmoObject *o : {(qmoObject *)client, (qmoObject *)server, (qmoObject *)connector, (qmoObject *)acceptor})
            if (o)
                o->Release();
    }
};

/* The bytes after the first two go out in pieces whose lengths the first
** two bytes choose; what arrives is exactly what went, in order. */
void bytePath(const std::string &bytes)
{
    if (bytes.size() < 2)
        return;
    size_t piece = 1 + ((unsigned char)bytes[0] | (unsigned char)bytes[1] << 8) % 4096;
    std::string body = bytes.substr(2);
    Pair pair;
    if (!pair.Open())
        return;
    for (size_t at = 0; at < body.size(); at += piece) {
        qmoConnection::OStream *out = nullptr;
        unsigned id = 0;
        if (pair.client->CreateOutputStream(&out, &id) != E_OK)
            abort();
        std::string part = body.substr(at, piece);
        out->Write(part.data(), (unsigned)part.size());
        out->Release();
    }
    pair.client->Close();
    std::string got;
    for (int rounds = 0; got.size() < body.size() && rounds < 100; rounds++) {
        if (pair.server->Wait(qmoTimeval(2, 0)) != E_OK)
            break;
        qmoConnection::IStream *in = nullptr;
        if (pair.server->OpenInputStream(&in) != E_OK)
            break;
        char chunk[4096];
        unsigned n = in->Read(chunk, (unsigned)std::min(sizeof chunk, body.size() - got.size()));
        in->Release();
        pair.server->MarkEndOfTransaction();
        got.append(chunk, n);
    }
    if (got != body)
        abort();
}

/* Reads fields from the bytes; past their end every field is 0 or empty. */
struct Fields {
    const std::string &in;
    size_t at = 0;
    unsigned u8() { return at < in.size() ? (unsigned char)in[at++] : 0; }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v = v << 8 | u8();
        return v;
    }
    std::string text()
    {
        size_t n = std::min<size_t>(u8(), in.size() - std::min(at, in.size()));
        std::string t = in.substr(std::min(at, in.size()), n);
        at += n;
        return t;
    }
    bool more() const { return at < in.size(); }
};

/* Big-endian words and counted strings, as the XDR serializer writes. */
struct Wire {
    std::string b;
    Wire &u8(unsigned v)
    {
        b += (char)v;
        return *this;
    }
    Wire &u32(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b += (char)(v >> s);
        return *this;
    }
    Wire &str(const std::string &s, int off = 0)
    {
        u32((uint32_t)((int64_t)s.size() + off));
        b += s;
        return *this;
    }
};

/* A small delta for one length in sixteen, else 0. */
int offBy(Fields &f)
{
    unsigned c = f.u8();
    return c % 16 == 0 ? (int)(c >> 4) - 8 : 0;
}

std::string peerRecord(Fields &f)
{
    static const char *const schemes[] = {"net://", "net://[", "qvl://", ""};
    Wire w;
    w.str("qvl://" + f.text());
    unsigned points = f.u8() % 4;
    w.u32(points);
    for (unsigned i = 0; i < points; i++) {
        unsigned k = f.u8();
        w.str(schemes[k % 4] + f.text());
    }
    w.str(f.text(), offBy(f));
    return w.b;
}

/* One frame from the fields: control frames carry a peer record. */
std::string builtFrame(Fields &f)
{
    unsigned kind = f.u8() % 3 == 0 ? QMO_QVL_KIND_USER : QMO_QVL_KIND_CONTROL;
    unsigned code = f.u8() % 3 == 0 ? QMO_QVL_CODE_CLOSE : f.u8() % 8;
    Wire h;
    for (int i = 0; i < 4; i++)
        h.u32(f.u32() % 4 ? i : f.u32());
    for (int i = 0; i < 5; i++)
        h.u32(0);
    h.u8(kind).u8(code).str(f.text()).u8(1).u8(f.u8() % 2);
    for (int side = 0; side < 2; side++) {
        if (side == 1)
            h.u32(1);
        if (f.u8() & 1)
            h.str(peerRecord(f), offBy(f));
        else
            h.u32(0);
    }
    std::string data = f.text();
    std::string payload = kind == QMO_QVL_KIND_CONTROL ? peerRecord(f) : f.text();
    int total = offBy(f), header = offBy(f), dataOff = offBy(f), payloadOff = offBy(f);
    Wire w;
    w.u32((uint32_t)(18 + h.b.size() + data.size() + payload.size() + total)).u8(1).u8(0);
    w.u32((uint32_t)(h.b.size() + header)).b += h.b;
    w.str(data, dataOff).str(payload, payloadOff).u32(0);
    return w.b;
}

/* Frames from the fields until they run out; at most 8. */
std::string builtFrames(const std::string &bytes)
{
    Fields f{bytes};
    std::string out;
    for (int i = 0; i < 8 && f.more(); i++)
        out += builtFrame(f);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmoRunLoadSequence();
    if (!qmoQvlMsgTransport::GetInstance() || !qmoSockTransport::GetInstance() || !poller())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    std::string bytes((const char *)data + 1, size - 1);
    if ((data[0] & 4) && data[0] % 4 != 3)
        bytes = builtFrames(bytes);
    switch (data[0] % 4) {
    case 0: fromMemory(bytes); break;
    case 1: acceptingSide(bytes); break;
    case 2: connectingSide(bytes); break;
    case 3: bytePath(bytes); break;
    }
    return 0;
}
