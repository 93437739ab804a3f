/*
 * Finds and accepts connections for registered consumers, runs the identification exchange on them
 * and hands each identified one to a message channel. A connector leads to a connection in the
 * established set, which sends its identification at once; an acceptor leads to one in the
 * accepted set, which answers when the other side's identification arrives. The first suitable
 * envelope takes the connection out of the consumer's record and into a new channel. The sets hold
 * one reference for each member, the aux pointer leads from a source back to its consumer's
 * record, and the transport lock guards these records while events are handled.
 */
#include "basictk/baselib/srccommapi/qmoqvltransport.h"

#include <new>

#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/baselib/srccommapi/qmoqvlchannel.h"
#include "basictk/baselib/srccommapi/qmoqvlenvelope.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmoloadseq.h"

namespace {

// Null until qvlLoad has run and again after qvlExit.
qmoQvlMsgTransport *s_instance = nullptr;

void pollerAdd(qmoCommSource *s)
{
    if (qmoPoller *p = qmoPoller::GetInstance())
        p->OnAdd(s);
}

void pollerRemove(qmoCommSource *s)
{
    if (qmoPoller *p = qmoPoller::GetInstance())
        p->OnRemove(s);
}

qmoQvlMsgTransport::ConsumerInfo *recordOf(qmoCommSource *s)
{
    // Null once the source has been cut from its consumer, which the event methods take as a sign
    // to ignore the event. The cast relies on the pointer having been stored as this same type,
    // since a void pointer keeps no type.
    return static_cast<qmoQvlMsgTransport::ConsumerInfo *>(s->GetAuxPtr());
}

unsigned idOf(qmoQvlMsgTransport::ConsumerInfo *info, qmoCommSource *s)
{
    auto it = info->ids.find(s);
    // 0 stands for a source without a number.
    return it == info->ids.end() ? 0 : it->second;
}

/* Holds the transport lock for a scope. */
class TransportGuard {
public:
    explicit TransportGuard(qmoMsgTransport *t) : m_t(t) { m_t->LockTransport(); }
    ~TransportGuard() { m_t->UnlockTransport(); }

private:
    qmoMsgTransport *m_t;
};

/* The peer record in an identification's payload, or null. */
qmoMsgPeer *peerFromPayload(qmoMsgEnvelope *e)
{
    qmoMessage *m = nullptr;
    e->ExtractPayload(&m);
    if (!m)
        return nullptr;
    qmoIStream *body = nullptr;
    m->OpenBody(&body);
    qmoMsgPeer *peer = nullptr;
    if (body) {
        // SendIdentity writes the peer record with the XDR serializer, so it has to be read with
        // the same one.
        body->SetSerializer(qmoXDRSerializer::GetInstance());
        qmoMsgPeer::CreateFromStream(&peer, body);
        body->Release();
    }
    m->Release();
    return peer;
}

// Clearing the aux pointer along with the sink makes an event that still gets through find no
// record and return.
void dropSink(qmoConnectionInstantiator *i)
{
    i->DropNtfSink();
    i->SetAuxPtr(nullptr);
}

} // namespace

qmoQvlMsgTransport *qmoQvlMsgTransport::GetInstance() { return s_instance; }

// The selectors do not look at their arguments: there is one transport for all modes, addresses
// and schemes, and the result is null while it is not loaded.
qmoMsgTransport *qmoMsgTransport::Select(SecureModeT) { return s_instance; }

qmoMsgTransport *qmoMsgTransport::SelectByURI(const qmoURI &) { return s_instance; }

qmoMsgTransport *qmoMsgTransport::SelectByScheme(const char *) { return s_instance; }

qmoQvlMsgTransport::qmoQvlMsgTransport() : m_lock(1) {}

qmoQvlMsgTransport::~qmoQvlMsgTransport()
{
    for (auto &kv : m_consumers)
        DestroyConsumer(kv.second);
    m_consumers.clear();
}

bool qmoQvlMsgTransport::LockTransport()
{
    m_lock.Lock();
    return true;
}

void qmoQvlMsgTransport::UnlockTransport() { m_lock.Unlock(); }

// The caller receives one reference to the envelope. A null body or a size of 0 gives an envelope
// without payload.
QmoErrorT qmoQvlMsgTransport::CreateEnvelope(qmoMsgEnvelope **result, qmoIStream *body, unsigned size)
{
    if (!result)
        return E_INVALID_ARG;
    if (body && body->GetState() != 0)
        return E_BAD_STREAM_STATE;
    qmoCommClearSlot(result);
    qmoQvlMsgEnvelope *e = new (std::nothrow) qmoQvlMsgEnvelope();
    if (!e)
        return E_NO_MEMORY;
    e->AddRef();
    if (body && size != 0) {
        qmoMessage *m = new (std::nothrow) qmoMessage(body, size);
        if (!m) {
            e->Release();
            return E_NO_MEMORY;
        }
        e->AddPayload(qmoMessageHandle(m));
    }
    *result = e;
    return E_OK;
}

// Each identity can have one record at a time; a second registration is refused rather than
// replacing the first. The record handed out stays owned by the transport and is gone after
// UnregisterConsumer.
QmoErrorT qmoQvlMsgTransport::RegisterConsumer(qmoMsgTransport::ConsumerInfo **result, qmoMsgTransport::EventSink *sink,
                                               const void *identity, NtfModeT mode)
{
    if (!result || !sink)
        return E_INVALID_ARG;
    *result = nullptr;
    TransportGuard guard(this);
    if (m_consumers.count(identity))
        return E_ALREADY_EXISTS;
    ConsumerInfo *info = new (std::nothrow) ConsumerInfo();
    if (!info)
        return E_NO_MEMORY;
    info->sink = sink;
    info->mode = mode;
    try {
        m_consumers[identity] = info;
    } catch (const std::bad_alloc &) {
        delete info;
        return E_NO_MEMORY;
    }
    *result = info;
    return E_OK;
}

QmoErrorT qmoQvlMsgTransport::UnregisterConsumer(const void *identity)
{
    ConsumerInfo *info = nullptr;
    {
        // The record leaves the map under the lock but is destroyed after the lock is released, so
        // closing its sources does not hold up other users of the transport.
        TransportGuard guard(this);
        auto it = m_consumers.find(identity);
        if (it == m_consumers.end())
            return E_NOT_FOUND;
        info = it->second;
        m_consumers.erase(it);
    }
    DestroyConsumer(info);
    return E_OK;
}

// Each source leaves the poller and loses its sink before it is ended or closed, so that the
// ending is not reported to this transport. The set's reference goes last, because it may be the
// one that keeps the source alive.
void qmoQvlMsgTransport::DestroyConsumer(ConsumerInfo *info)
{
    for (qmoAcceptor *a : info->acceptors) {
        pollerRemove(a);
        dropSink(a);
        a->End();
        a->Release();
    }
    for (qmoConnector *c : info->connectors) {
        pollerRemove(c);
        dropSink(c);
        c->End();
        c->Release();
    }
    for (auto *set : {&info->accepted, &info->established}) {
        for (qmoConnection *c : *set) {
            pollerRemove(c);
            c->DropNtfSink();
            c->SetAuxPtr(nullptr);
            c->Close();
            c->Release();
        }
    }
    delete info;
}

QmoErrorT qmoQvlMsgTransport::ConnectToPeer(const qmoMsgPeerHandle &peer, qmoMsgTransport::ConsumerInfo *consumer,
                                            bool reuse, unsigned *id)
{
    if (!peer || !consumer)
        return E_INVALID_ARG;
    qmoTransport *transport = nullptr;
    qmoRCHandle<qmoConnectionPoint> point = peer->SelectEndPoint(QMO_CP_LAN, -1, &transport);
    if (!point || !transport)
        return E_CANT_CONNECT;
    /* The transport's own address form of the end point's URI. */
    qmoString address = transport->AddressFromURI(point->GetURI());
    qmoConnector *c = nullptr;
    QmoErrorT r = transport->CreateConnector(&c, address.c_str(), 0, reuse);
    if (r != E_OK)
        return r;
    // The handle takes over the reference from CreateConnector and drops it on return;
    // AddInstantiator adds the set's own.
    qmoRCHandle<qmoConnector> connector = qmoRCHandle<qmoConnector>::Take(c);
    // This limit also covers a connector whose connection could not be fetched in
    // OnConnectionEstablished.
    connector->SetTimeUntilExpired(qmoTimeval(30, 0));
    return AddConnector(connector, consumer, id);
}

QmoErrorT qmoQvlMsgTransport::AddConnection(const qmoRCHandle<qmoConnection> &connection,
                                            qmoMsgTransport::ConsumerInfo *consumer, unsigned *id)
{
    if (!connection || !consumer)
        return E_INVALID_ARG;
    // A connection added here joins the established set, so it counts as the connecting side:
    // success is reported through OnChannelEstablished and failure through OnFailedToEstablish,
    // both with the number assigned below.
    ConsumerInfo *info = static_cast<ConsumerInfo *>(consumer);
    if (id)
        *id = 0;
    {
        TransportGuard guard(this);
        qmoConnection *c = connection.Get();
        if (info->established.count(c))
            return E_ALREADY_EXISTS;
        try {
            info->established.insert(c);
            info->ids[c] = ++info->lastId;
        } catch (const std::bad_alloc &) {
            info->established.erase(c);
            return E_NO_MEMORY;
        }
        // The set's reference is taken only after both insertions have succeeded, so the handler
        // above has none to give back.
        c->AddRef();
        c->RegisterNtfSink(static_cast<qmoConnection::EventSink *>(this), info->mode);
        c->SetAuxPtr(info);
        if (id)
            *id = info->lastId;
    }
    // The poller comes last: an event arriving before the aux pointer is set would find no record
    // and be ignored.
    pollerAdd(connection.Get());
    return E_OK;
}

// Common path for connectors and acceptors; the flag says which set and which sink type belong to
// the source. The caller must hold a reference of its own, since the source is still used after
// the one taken here may be gone.
QmoErrorT qmoQvlMsgTransport::AddInstantiator(qmoConnectionInstantiator *source, ConsumerInfo *info, unsigned *id,
                                              bool acceptor)
{
    if (id)
        *id = 0;
    QmoErrorT r = E_OK;
    {
        TransportGuard guard(this);
        bool known = acceptor ? info->acceptors.count(static_cast<qmoAcceptor *>(source)) != 0
                              : info->connectors.count(static_cast<qmoConnector *>(source)) != 0;
        if (known)
            return E_ALREADY_EXISTS;
        unsigned n = ++info->lastId;
        try {
            if (acceptor)
                info->acceptors.insert(static_cast<qmoAcceptor *>(source));
            else
                info->connectors.insert(static_cast<qmoConnector *>(source));
            info->ids[source] = n;
        } catch (const std::bad_alloc &) {
            info->acceptors.erase(static_cast<qmoAcceptor *>(source));
            info->connectors.erase(static_cast<qmoConnector *>(source));
            return E_NO_MEMORY;
        }
        source->AddRef();
        if (acceptor)
            static_cast<qmoAcceptor *>(source)->RegisterNtfSink(static_cast<qmoAcceptor::EventSink *>(this),
                                                                info->mode);
        else
            static_cast<qmoConnector *>(source)->RegisterNtfSink(static_cast<qmoConnector::EventSink *>(this),
                                                                 info->mode);
        source->SetAuxPtr(info);
        if (id)
            *id = n;
        // Begin may report a failure from within the call. GiveUp leaves the connector alone while
        // it is marked here, so the cleanup below is the only one and the set's reference is
        // released once.
        m_starting = source;
        r = source->Begin(qmoTimeval(0, 0));
        m_starting = nullptr;
        // Begin failed: the registration is undone and the error goes back to the caller instead
        // of to OnFailedToEstablish. The number is not used again.
        if (r != E_OK) {
            info->ids.erase(source);
            if (acceptor)
                info->acceptors.erase(static_cast<qmoAcceptor *>(source));
            else
                info->connectors.erase(static_cast<qmoConnector *>(source));
            dropSink(source);
            source->Release();
            return r;
        }
    }
    pollerAdd(source);
    return E_OK;
}

QmoErrorT qmoQvlMsgTransport::AddConnector(const qmoRCHandle<qmoConnector> &connector,
                                           qmoMsgTransport::ConsumerInfo *consumer, unsigned *id)
{
    if (!connector || !consumer)
        return E_INVALID_ARG;
    return AddInstantiator(connector.Get(), static_cast<ConsumerInfo *>(consumer), id, false);
}

QmoErrorT qmoQvlMsgTransport::AddAcceptor(const qmoRCHandle<qmoAcceptor> &acceptor,
                                          qmoMsgTransport::ConsumerInfo *consumer, unsigned *id)
{
    if (!acceptor || !consumer)
        return E_INVALID_ARG;
    return AddInstantiator(acceptor.Get(), static_cast<ConsumerInfo *>(consumer), id, true);
}

// Only the tie to the transport is cut: unlike DestroyConsumer, this does not end the acceptor.
// Connections it has already delivered stay in the accepted set and go on with their exchange.
QmoErrorT qmoQvlMsgTransport::RemoveAcceptor(const qmoRCHandle<qmoAcceptor> &acceptor,
                                             qmoMsgTransport::ConsumerInfo *consumer)
{
    if (!acceptor || !consumer)
        return E_INVALID_ARG;
    ConsumerInfo *info = static_cast<ConsumerInfo *>(consumer);
    qmoAcceptor *a = acceptor.Get();
    {
        TransportGuard guard(this);
        if (!info->acceptors.count(a))
            return E_NOT_FOUND;
        dropSink(a);
        info->acceptors.erase(a);
        info->ids.erase(a);
        a->Release(); /* the handle keeps it alive here */
    }
    pollerRemove(a);
    return E_OK;
}

// A connector still inside its Begin call is left to AddInstantiator. The lock is taken here and
// again in DropConnector, so its holder must be able to take it twice.
void qmoQvlMsgTransport::GiveUp(qmoConnector *connector)
{
    TransportGuard guard(this);
    if (connector != m_starting)
        DropConnector(connector);
}

void qmoQvlMsgTransport::DropConnector(qmoConnector *connector)
{
    TransportGuard guard(this);
    ConsumerInfo *info = recordOf(connector);
    pollerRemove(connector);
    connector->DropNtfSink();
    connector->SetAuxPtr(nullptr);
    // The set is checked because its reference may be released only once; a connector no longer in
    // it has been dealt with already.
    if (!info || !info->connectors.count(connector))
        return;
    info->connectors.erase(connector);
    // The number is looked up before its entry is erased, so the consumer can match the failure to
    // the one it got from AddConnector or ConnectToPeer.
    unsigned id = idOf(info, connector);
    if (info->sink)
        info->sink->OnFailedToEstablish(id);
    info->ids.erase(connector);
    connector->Release();
}

/* ---- identification exchange ---- */

void qmoQvlMsgTransport::SendIdentity(qmoConnection *connection, ConsumerInfo *info, unsigned id, unsigned char code)
{
    // Sends one control envelope whose payload is the record of the local peer. If the consumer
    // names no peer, or its record cannot be built, the envelope goes out without a payload.
    qmoConnection::OStream *out = nullptr;
    if (connection->CreateOutputStream(&out, nullptr) != E_OK || !out)
        return; /* nothing can be sent; the connection waits */
    out->SetSerializer(qmoXDRSerializer::GetInstance());
    qmoQvlMsgEnvelope *e = new (std::nothrow) qmoQvlMsgEnvelope(code, nullptr);
    if (e) {
        e->AddRef();
        qmoMsgPeer *local = nullptr;
        // The consumer hands over a reference to its peer, which is released below once the record
        // has been written.
        if (info->sink)
            info->sink->OnIdentifyChannel(&local, id);
        if (local) {
            qmoMemStream *record = qmoMsgNewMemStream(qmoXDRSerializer::GetInstance());
            if (record) {
                if (local->SerializeTo(record) == E_OK) {
                    record->Flush();
                    qmoMessage *m = new (std::nothrow) qmoMessage(record, (unsigned)record->GetSize());
                    if (m)
                        e->AddPayload(qmoMessageHandle(m));
                }
                record->Release();
            }
            local->Release();
        }
        e->SerializeTo(out);
        e->Release();
    }
    out->Release();
}

// Removes the connection from the consumer's record without releasing it: the set's reference
// passes to the caller, who must release it or hand it on. Erasing from both sets spares the
// caller the question of which one held it. The number and the side must be read before this call.
void qmoQvlMsgTransport::Disown(qmoConnection *connection, ConsumerInfo *info)
{
    connection->DropNtfSink();
    connection->SetAuxPtr(nullptr);
    info->accepted.erase(connection);
    info->established.erase(connection);
    info->ids.erase(connection);
}

void qmoQvlMsgTransport::OnPrepareInputStream(qmoConnection::IStream *stream)
{
    stream->SetSerializer(qmoXDRSerializer::GetInstance());
}

void qmoQvlMsgTransport::OnInputDataAvailable(qmoConnection *connection)
{
    TransportGuard guard(this);
    ConsumerInfo *info = recordOf(connection);
    if (!info)
        return;
    // Looked up now because Disown erases the entry.
    unsigned id = idOf(info, connection);
    qmoConnection::IStream *in = nullptr;
    if (connection->OpenInputStream(&in) != E_OK || !in)
        return; /* nothing to read: the connection stays and waits */
    qmoQvlMsgEnvelope *e = new (std::nothrow) qmoQvlMsgEnvelope(in);
    in->Release();
    // The transaction is ended whatever became of the envelope, so that a later one can be read.
    connection->MarkEndOfTransaction();
    if (!e)
        return;
    e->AddRef();
    // Membership in the established set is what marks this side as the connecting one.
    bool connecting = info->established.count(connection) != 0;
    if (!e->IsComplete()) {
        /* Not a frame: the stream has lost its boundaries for good. The
        ** consumer's own attempt hears that it failed, as when the
        ** connection is lost. */
        pollerRemove(connection);
        Disown(connection, info);
        connection->Close();
        connection->Release();
        e->Release();
        if (connecting && info->sink)
            info->sink->OnFailedToEstablish(id);
        return;
    }
    bool control = e->GetKind() == QMO_QVL_KIND_CONTROL;
    // A close envelope (code 5) is passed over on both sides. On the accepting side a user
    // envelope (kind 0) is passed over too, while an identification (kind 1, code 4) goes on to
    // the exchange below.
    if (e->IsControl(QMO_QVL_CODE_CLOSE) || (!connecting && !control)) {
        e->DropPayload(); /* dropped; the next transaction is awaited */
        e->Release();
        return;
    }
    qmoMsgPeer *remote = peerFromPayload(e);
    e->Release();
    // The answer is written before the consumer gets the channel, so that no message of the
    // consumer can go out ahead of it.
    if (!connecting)
        SendIdentity(connection, info, id, QMO_QVL_CODE_ANSWER);
    // The connection leaves the poller and this sink before the channel takes it over, so later
    // input does not come here.
    pollerRemove(connection);
    Disown(connection, info);
    /* The set's reference goes to the channel. */
    qmoQvlMsgChannel *channel =
        new (std::nothrow) qmoQvlMsgChannel((unsigned)connection->GetTrailID(), connection, remote);
    if (remote)
        remote->Release();
    if (!channel) {
        connection->Close();
        connection->Release();
        return;
    }
    // This reference lasts for the call to the sink. A consumer that wants to keep the channel
    // must take its own before returning; without a sink the channel is let go at once.
    channel->AddRef();
    if (info->sink) {
        if (connecting)
            info->sink->OnChannelEstablished(channel, id);
        else
            info->sink->OnChannelAccepted(channel, id);
    }
    channel->Release();
}

void qmoQvlMsgTransport::OnConnectionLost(qmoConnection *connection)
{
    TransportGuard guard(this);
    ConsumerInfo *info = recordOf(connection);
    if (!info)
        return;
    unsigned id = idOf(info, connection);
    bool connecting = info->established.count(connection) != 0;
    // A connection in neither set is no longer in the exchange, so there is no reference of a set
    // to release.
    if (!connecting && !info->accepted.count(connection))
        return;
    pollerRemove(connection);
    Disown(connection, info);
    // Only the connecting side hears of the loss; the consumer has not yet been told of an
    // accepted connection at this point.
    if (connecting && info->sink)
        info->sink->OnFailedToEstablish(id);
    connection->Release(); /* the set's; the connection closes itself */
}

// Takes over the caller's reference in either case: on success the set holds it, on failure the
// connection is closed and released here. Lock, sink and aux pointer are in place before the
// poller learns of the connection.
bool qmoQvlMsgTransport::Adopt(qmoConnection *c, ConsumerInfo *info, std::set<qmoConnection *> &set, unsigned id,
                               NtfModeT mode)
{
    try {
        set.insert(c);
        info->ids[c] = id;
    } catch (const std::bad_alloc &) {
        set.erase(c);
        c->Close();
        c->Release();
        return false;
    }
    c->SetStateLock(new (std::nothrow) ConnStateLock());
    c->RegisterNtfSink(static_cast<qmoConnection::EventSink *>(this), mode);
    c->SetAuxPtr(info);
    pollerAdd(c);
    return true;
}

void qmoQvlMsgTransport::OnAcceptConnection(qmoAcceptor *acceptor)
{
    TransportGuard guard(this);
    ConsumerInfo *info = recordOf(acceptor);
    if (!info)
        return;
    qmoConnection *c = nullptr;
    // The connection inherits the acceptor's number, so channels accepted through an acceptor
    // numbered 3 are all reported with 3.
    if (acceptor->GetConnection(&c, info->mode) == E_OK && c)
        Adopt(c, info, info->accepted, idOf(info, acceptor), info->mode);
}

void qmoQvlMsgTransport::OnConnectionEstablished(qmoConnector *connector)
{
    TransportGuard guard(this);
    ConsumerInfo *info = recordOf(connector);
    if (!info)
        return;
    qmoConnection *c = nullptr;
    if (connector->GetConnection(&c, info->mode) != E_OK || !c)
        return; /* the connector is left to its expiry */
    // The connection carries on under the connector's number, so the consumer sees the same one
    // from AddConnector through to the established channel.
    unsigned id = idOf(info, connector);
    if (!Adopt(c, info, info->established, id, 0))
        return;
    pollerRemove(connector);
    dropSink(connector);
    // The connector has done its work. Its reference is released only if it was still in the set,
    // and erasing its number leaves the connection's own entry untouched.
    if (info->connectors.erase(connector)) {
        info->ids.erase(connector);
        connector->Release();
    }
    // The connecting side speaks first; the accepting side sends its answer only after this has
    // arrived.
    SendIdentity(c, info, id, QMO_QVL_CODE_IDENTIFY);
}

/* ---- load ---- */

static void qvlLoad()
{
    // A repeated call keeps the existing transport. If the allocation fails the pointer stays null
    // and the selectors return null.
    if (!s_instance)
        s_instance = new (std::nothrow) qmoQvlMsgTransport();
}

static void qvlExit()
{
    // The destructor closes what registered consumers still have open; deleting a null pointer
    // does nothing.
    delete s_instance;
    s_instance = nullptr;
}

QMO_LOAD_ROW(qmoLoadRowQvlTransport, QMO_LOAD_QVL_TRANSPORT, qvlLoad, qvlExit);
