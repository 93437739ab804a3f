/*
** The socket transport "net": TCP between processes of one machine.
**
** Bytes only, no framing: an output stream gathers one message in memory
** and goes to the socket in one piece when its last reference goes, so
** messages leave in the order their streams are released. A connection's
** input streams all read the connection's one socket stream, each going on
** where the previous one stopped. The socket stream is held as a member
** (its stream close and the connection's transport close share a name).
*/
#pragma once

#include "basictk/baselib/srccommapi/qmoconnection.h"
#include "basictk/baselib/srccommapi/qmotransport.h"
#include "basictk/baselib/srcnet/qmonetaddress.h"
#include "basictk/baselib/srcnet/qmosocket.h"
#include "basictk/baselib/srcnet/qmosockstream.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoSockTransport : public qmoTransport {
public:
    qmoString AddressFromURI(const qmoURI &uri) override;
    qmoURI URIFromAddress(const char *address) override;
    QmoErrorT DoCreateConnectionPoint(qmoConnectionPoint **result, const char *address) override;
    QmoErrorT DoCreateAcceptor(qmoAcceptor **result, const char *address, NtfModeT mode, bool reuse) override;
    QmoErrorT DoCreateConnector(qmoConnector **result, const char *address, NtfModeT mode, bool reuse) override;

    /* The process's one instance, registered at load under "net". */
    static qmoSockTransport *GetInstance();
};

class VYR_EXPORT qmoSockConnectionPoint : public qmoConnectionPoint {
public:
    /* Resolved; URI "net://%s:%d". */
    explicit qmoSockConnectionPoint(qmoNetAddress &address);
    /* Unresolved. */
    explicit qmoSockConnectionPoint(const qmoURI &uri);
    /* "%s:%d"; an unresolved point takes the port of its URI and the host
    ** "localhost". */
    qmoString GetAddress() override;
    bool IsResolved() const { return m_resolved; }

protected:
    qmoConnectionPoint *DoClone() const override;

private:
    bool m_resolved = false;
    qmoNetAddress m_address;
};

/* A connected socket that, with the re-use flag, parks its handle in a
** process-wide pool keyed by the peer's port instead of closing it, and
** takes a live parked handle for that port instead of opening a new one. */
class VYR_EXPORT ReUsableConnectedSocket : public qmoStreamSocket {
public:
    bool Open(int family, int type, const qmoNetAddr *record) override;
    bool DoConnect(const qmoNetAddr *record, int seconds, int microseconds) override;
    bool DoClose() override;
    void SetReUse(bool on) { m_reuse = on; }
    bool IsReUsed() const { return m_reused; }

protected:
    bool m_reuse = false;
    int m_pooledPort = 0;
    bool m_reused = false;
};

/* A stream socket that can switch to non-blocking for the connect. */
class VYR_EXPORT qmoNBStreamSocket : public ReUsableConnectedSocket {
public:
    bool SetNonBlockingMode(bool on);
    /* Whether it was non-blocking. */
    bool RestoreBlocking();
    /* Starts a non-blocking connect; true while it is under way or done. */
    bool BeginConnect(const char *host, int port);

private:
    bool m_nonBlocking = false;
};

/* The accepted end: parked under the listening port when re-used. */
class VYR_EXPORT ReUsableAcceptedSocket : public qmoStreamSocket {
public:
    explicit ReUsableAcceptedSocket(int listeningPort) : m_listeningPort(listeningPort) {}
    bool DoClose() override;

private:
    int m_listeningPort;
};

class qmoSockAcceptor;

/* The listening end of a re-using acceptor: parked under its port. */
class VYR_EXPORT ReUsableAcceptSocket : public qmoAcceptSocket {
public:
    explicit ReUsableAcceptSocket(qmoSockAcceptor *owner) : m_owner(owner) {}
    bool Open(int family, int type, const qmoNetAddr *record) override;
    bool DoBind(const qmoNetAddr *record) override;
    bool DoListen() override;
    SOCKET DoAccept() override;
    bool DoClose() override;

private:
    qmoSockAcceptor *m_owner;
    bool m_reused = false;
};

/* The acceptor's server socket; with the re-use flag it also watches the
** parked accepted sockets of its port. */
class VYR_EXPORT qmoSockServer : public qmoServerSocket {
public:
    explicit qmoSockServer(qmoSockAcceptor *owner) : m_owner(owner) {}
    qmoStreamSocket *Accept() override;
    qmoAcceptSocket *CreateAcceptSocket() override;
    bool WaitForConnection(const qmoTimeval &time) override;

private:
    qmoSockAcceptor *m_owner;
};

class VYR_EXPORT qmoSockConnection : public qmoConnection {
public:
    explicit qmoSockConnection(uint32_t ownerThread);
    ~qmoSockConnection() override;
    /* Takes the socket over and learns the peer from it. */
    void AttachSocket(qmoStreamSocket *socket);
    qmoSocketStream &GetSocketStream() { return m_stream; }
    /* Sends one gathered message; false when the socket output failed. */
    bool SendBytes(const char *data, size_t size);

protected:
    QmoErrorT DoWait(const qmoTimeval &timeout) override;
    QmoErrorT DoCreateOutputStream(OStream **result, unsigned *id) override;
    QmoErrorT DoQueueForOutput(qmoIStream *stream, unsigned *id) override;
    QmoErrorT DoOpenInputStream(IStream **result) override;
    QmoErrorT DoClose() override { return E_OK; }

private:
    friend class qmoSockOSubStream;
    /* 0 a byte waits, 1 nothing yet, 2 end of data. */
    int Probe();
    qmoSocketStream m_stream;
    unsigned m_sequence = 0;
};

class VYR_EXPORT qmoSockConnector : public qmoConnector {
public:
    qmoSockConnector(qmoNetAddress &address, bool reuse);
    ~qmoSockConnector() override;

protected:
    QmoErrorT DoWait(const qmoTimeval &timeout) override;
    QmoErrorT DoStart(const qmoTimeval &timeout, bool once) override;
    QmoErrorT DoGetConnection(qmoConnection **result, NtfModeT mode) override;
    QmoErrorT DoStop() override;

private:
    qmoNetAddress m_target;
    qmoNBStreamSocket *m_socket;
};

class VYR_EXPORT qmoSockAcceptor : public qmoAcceptor {
public:
    explicit qmoSockAcceptor(bool reuse);
    ~qmoSockAcceptor() override;
    /* E_PORT_IN_USE when listening fails. */
    QmoErrorT BindAndListen(const char *host, int port);
    int GetPort() const { return m_server.GetPort(); }
    /* A parked accepted handle found with waiting data, or -1. */
    SOCKET TakePending();
    void SetPending(SOCKET s) { m_pending = s; }
    bool HasPending() const { return m_pending != INVALID_SOCKET; }

protected:
    QmoErrorT DoWait(const qmoTimeval &timeout) override;
    QmoErrorT DoStart(const qmoTimeval &timeout, bool once) override;
    QmoErrorT DoGetConnection(qmoConnection **result, NtfModeT mode) override;
    QmoErrorT DoStop() override { return E_OK; }

private:
    qmoSockServer m_server;
    SOCKET m_pending = INVALID_SOCKET;
};
