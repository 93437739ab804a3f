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

/* A stream socket that can switch to non-blocking for the connect. */
class VYR_EXPORT qmoNBStreamSocket : public qmoStreamSocket {
public:
    bool SetNonBlockingMode(bool on);
    /* Whether it was non-blocking. */
    bool RestoreBlocking();
    /* Starts a non-blocking connect; true while it is under way or done. */
    bool BeginConnect(const char *host, int port);

private:
    bool m_nonBlocking = false;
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

protected:
    QmoErrorT DoWait(const qmoTimeval &timeout) override;
    QmoErrorT DoStart(const qmoTimeval &timeout, bool once) override;
    QmoErrorT DoGetConnection(qmoConnection **result, NtfModeT mode) override;
    QmoErrorT DoStop() override { return E_OK; }

private:
    qmoServerSocket m_server;
};
