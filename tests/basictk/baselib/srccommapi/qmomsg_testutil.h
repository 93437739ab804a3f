/*
** Helpers of the message-layer tests: the bytes a memory stream holds, an
** XDR input over bytes, and a big-endian packer that builds expected frames
** independently of the code under test.
*/
#pragma once

#include <cstdint>
#include <string>

#include "basictk/baselib/srccommapi/qmomsgqueue.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "qmocomm_testutil.h"

/* Everything written to a fresh memory stream, read from its start. */
inline std::string bytesOf(qmoMemStream &s)
{
    s.Flush();
    std::string out;
    char chunk[4096];
    for (;;) {
        unsigned n = s.Read(chunk, sizeof chunk);
        if (n == 0)
            break;
        out.append(chunk, n);
    }
    return out;
}

inline MemIn *xdrInput(const std::string &bytes)
{
    MemIn *in = new MemIn(bytes);
    in->AddRef();
    in->SetSerializer(qmoXDRSerializer::GetInstance());
    return in;
}

struct Be {
    std::string b;
    Be &u32(uint32_t v)
    {
        for (int s = 24; s >= 0; s -= 8)
            b += (char)(v >> s);
        return *this;
    }
    Be &u8(unsigned v)
    {
        b += (char)v;
        return *this;
    }
    Be &str(const std::string &s)
    {
        u32((uint32_t)s.size());
        b += s;
        return *this;
    }
    Be &raw(const std::string &s)
    {
        b += s;
        return *this;
    }
};

/* The data block of an envelope or peer as bytes. */
template <class T> std::string dataOf(T *holder)
{
    unsigned n = 0;
    const unsigned char *p = holder->AccessData(&n);
    return p ? std::string((const char *)p, n) : std::string();
}

/* A peer named uri, reachable on loopback at port when one is given. */
inline qmoMsgPeerHandle peerAt(const char *uri, int port = 0)
{
    qmoMsgPeer *p = new qmoMsgPeer();
    p->SetURI(qmoURI(uri));
    if (port) {
        qmoConnectionPoint *cp = nullptr;
        std::string u = "net://127.0.0.1:" + std::to_string(port);
        qmoConnectionPoint::CreateFromURI(&cp, qmoURI(u.c_str()));
        p->AddEndPoint(qmoRCHandle<qmoConnectionPoint>(cp));
        cp->Release();
    }
    return qmoMsgPeerHandle(p);
}

/* Gives e a text payload and pushes it; e's reference goes with it. */
inline QmoErrorT pushText(qmoMsgQueue *q, qmoMsgEnvelope *e, const std::string &text, unsigned *position = nullptr)
{
    qmoMessage *m = new qmoMessage();
    m->SetBodyBytes((const signed char *)text.data(), (unsigned)text.size());
    e->AddPayload(qmoMessageHandle(m));
    return q->PushMessage(qmoMsgEnvelopeHandle::Take(e), position, nullptr);
}

/* The payload's text, taken out of the envelope. */
inline std::string takeText(qmoMsgEnvelope *e)
{
    qmoMessage *m = nullptr;
    e->ExtractPayload(&m);
    if (!m)
        return "<none>";
    qmoIStream *body = nullptr;
    m->OpenBody(&body);
    std::string s(256, '\0');
    unsigned n = body ? body->Read(s.data(), 256) : 0;
    s.resize(n);
    if (body)
        body->Release();
    m->Release();
    return s;
}
