/*
** Sockets: a thin object layer over the wrapped socket calls (so the OS-call
** sandbox sees all traffic), the server base that owns one listening socket,
** and the events that let the event processor wait on sockets.
**
** Operations answer bool or a count; the cause of the last failed transfer
** stays in the last status, in the older status codes (65 when the system
** ran out of buffer space). A failed connect, bind or listen leaves the
** socket closed. One socket object is used by one thread at a time.
*/
#pragma once

#include <climits>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/baselib/srcnet/qmonetrecord.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/platsock.h"
#include "platform/vyrexport.h"

/* Select kinds of qmoSocket::Select, as bits. */
enum { QMO_SOCK_READ = 1, QMO_SOCK_WRITE = 2, QMO_SOCK_EXCEPT = 4 };

class VYR_EXPORT qmoSocket {
public:
    /* Waits for input on the owner's current handle; rebuilt before a wait
    ** when the owner was reopened. */
    class VYR_EXPORT RdEvent : public qmoEvent {
    public:
        explicit RdEvent(qmoSocket &owner);
        void Refresh() override;

    private:
        qmoSocket *m_owner;
        SOCKET m_seen;
    };

    qmoSocket() = default;
    qmoSocket(const qmoSocket &) = delete;
    qmoSocket &operator=(const qmoSocket &) = delete;
    virtual ~qmoSocket();

    /* True on failure (the handle stays invalid). */
    virtual bool Open(int family, int type, const qmoNetAddr *record);
    virtual void OnOpened(const qmoNetAddr *record);
    /* True on failure. */
    virtual bool DoClose();
    virtual void OnClose();
    /* True on failure. */
    virtual bool DoBind(const qmoNetAddr *record);

    /* Opens a new non-inheritable socket; a handle still open is forgotten. */
    bool Create(int family, int type, const qmoNetAddr *record);
    /* True when closing failed; false also when nothing was open. */
    bool Close();
    /* A record of port 0 learns the port the system chose. */
    bool Bind(qmoNetAddr *record);
    /* Host null: the wildcard address, "": loopback, else the name. */
    bool BindTo(int port, const char *host);
    /* kinds: QMO_SOCK_* bits. 1 ready, 2 timed out, 0 select failed. Seconds
    ** INT_MAX wait without limit. */
    int Select(int seconds, int microseconds, int kinds);
    int Wait(int milliseconds, int kinds);
    bool SetInherit(bool inherit);
    bool SetNonBlocking(bool nonBlocking);
    bool SetSendBufferSize(int size);
    bool SetRecvBufferSize(int size);
    bool GetSendBufferSize(int &size);
    bool GetRecvBufferSize(int &size);
    bool GetPeerAddress(qmoNetStorage &address);
    /* True when the local and the peer address name different hosts. */
    bool IsRemotePeer();
    void UpdateLastStatus();
    int GetLastStatus() const { return m_lastStatus; }

    SOCKET GetHandle() const { return m_handle; }
    bool IsOpen() const { return m_handle != INVALID_SOCKET; }
    int GetPort() const { return m_port; }

protected:
    friend class qmoAcceptSocket;
    /* Hands a new handle to the socket (accepted connections). */
    void Adopt(SOCKET handle);

    SOCKET m_handle = INVALID_SOCKET;
    int m_family = 0;
    int m_port = 0;
    int m_lastStatus = 1;
};

class VYR_EXPORT qmoStreamSocket : public qmoSocket {
public:
    /* True when connected; the time-out is not used by the plain socket. */
    virtual bool DoConnect(const qmoNetAddr *record, int seconds, int microseconds);
    /* False on failure, else the count (0: the peer closed). */
    virtual bool DoRecv(void *data, int size, int &count, bool outOfBand);
    virtual bool DoSend(const void *data, int size, int &count, bool outOfBand);

    bool Connect(const qmoNetAddr *record, int seconds, int microseconds);
    /* Host "": loopback. */
    bool ConnectTo(const char *host, int port, int family, int seconds, int microseconds);
    /* Length 0 is taken from the family. */
    bool ConnectToSockAddr(const struct sockaddr *address, int length, int seconds, int microseconds);
    /* The count, 0 when the peer closed, -1 on failure (last status set). */
    int Recv(void *data, int size, bool outOfBand = false);
    int Send(const void *data, int size, bool outOfBand = false);
    /* Numeric text of the peer; empty without one. */
    qmoString GetPeerName();
    bool GetPeer(qmoString &host, int &port);
};

class VYR_EXPORT qmoAcceptSocket : public qmoSocket {
public:
    /* True on failure. */
    virtual bool DoListen();
    /* The accepted handle or INVALID_SOCKET. */
    virtual SOCKET DoAccept();

    /* Host null: all interfaces, "": loopback, else the name. */
    bool Listen(int port, int family, const char *host);
    /* The new connection replaces what target held. */
    bool Accept(qmoStreamSocket &target);
};

class VYR_EXPORT qmoDatagramSocket : public qmoSocket {
public:
    bool CreateBroadcast(int family);
    /* Only IPv4 and IPv6 addresses; true when every byte went. */
    bool SendTo(const qmoNetStorage &address, const void *data, int length);
    bool RecvFrom(qmoNetStorage &address, void *data, int size, int &count);
};

class VYR_EXPORT qmoServerSocket : public virtual qmoObject {
public:
    /* Waits for a connection on the server's accept socket. */
    class VYR_EXPORT AcceptEvent : public qmoEvent {
    public:
        explicit AcceptEvent(qmoServerSocket &owner);
        void Refresh() override;

    private:
        qmoServerSocket *m_owner;
        SOCKET m_seen;
    };

    qmoServerSocket() = default;
    ~qmoServerSocket() override;

    /* A new connected socket (the caller's), or null. */
    virtual qmoStreamSocket *Accept();
    virtual qmoAcceptSocket *CreateAcceptSocket();
    virtual bool WaitForConnection(const qmoTimeval &time);

    /* Port 0 ends with the system's choice in the port. A failure records
    ** error 3. */
    bool Listen(int port, const char *host);
    int GetPort() const { return m_port; }
    qmoAcceptSocket *GetAcceptSocket() const { return m_accept; }

protected:
    qmoAcceptSocket *m_accept = nullptr;
    int m_port = 0;
};

/* A select event on a socket handle with a fixed kind. */
class VYR_EXPORT qmoSOCKETEvent : public qmoSelectEvent {
public:
    qmoSOCKETEvent(SOCKET s, int32_t kind) : qmoSelectEvent(s, kind) {}
    ~qmoSOCKETEvent() override;
};

class VYR_EXPORT qmoRdSOCKETEvent : public qmoSOCKETEvent {
public:
    explicit qmoRdSOCKETEvent(SOCKET s) : qmoSOCKETEvent(s, QMO_SELECT_READ) {}
};

class VYR_EXPORT qmoWrSOCKETEvent : public qmoSOCKETEvent {
public:
    explicit qmoWrSOCKETEvent(SOCKET s) : qmoSOCKETEvent(s, QMO_SELECT_WRITE) {}
};

class VYR_EXPORT qmoExSOCKETEvent : public qmoSOCKETEvent {
public:
    explicit qmoExSOCKETEvent(SOCKET s) : qmoSOCKETEvent(s, QMO_SELECT_EXCEPT) {}
};

/* The Winsock start-up of the process, done once at load. */
VYR_EXPORT void qmoWinSockSetup();
VYR_EXPORT void qmoWinSockCleanup();
