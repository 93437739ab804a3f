/*
** Small TCP servers: a listening socket served from the event processor,
** each connection handled at once or on a thread of its own; a diagnostic
** server (ping, version, stop), a server that hands clients to session
** threads, and the server side of an HTTP connection that answers GET for
** files under a document root.
**
** Servers listen on loopback unless given an address, and take stop
** requests only from peers on this machine.
*/
#pragma once

#include <atomic>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/srcnet/qmohttpmsg.h"
#include "basictk/baselib/srcnet/qmosocket.h"
#include "basictk/baselib/srcnet/qmosockstream.h"
#include "basictk/baselib/srcstream/qmopipestream.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "platform/vyrexport.h"

/* An operating-system thread, independent of the thread library's switch. */
class VYR_EXPORT qmoNetBaseThread {
public:
    /* Signalled when the thread has ended. */
    class VYR_EXPORT ExitEvent : public qmoEvent {
    public:
        explicit ExitEvent(qmoNetBaseThread &thread);
        qmoNetBaseThread &GetThread() const { return *m_thread; }
        /* The exit-event kind, numbered on first use. */
        int32_t GetKind() const override { return Kind(); }
        void *Self() override { return this; }
        static int32_t Kind();
        /* The event as an exit event when its kind is the exit-event kind,
        ** else null. */
        static ExitEvent *Cast(qmoEvent *event);

    private:
        qmoNetBaseThread *m_thread;
    };

    qmoNetBaseThread() = default;
    qmoNetBaseThread(const qmoNetBaseThread &) = delete;
    qmoNetBaseThread &operator=(const qmoNetBaseThread &) = delete;
    virtual ~qmoNetBaseThread();

    virtual bool Prepare() { return true; }
    /* Its result is the thread's exit code. */
    virtual int Run() = 0;
    virtual void OnStart() {}
    /* Called on the thread when Run returned (true), and by the owner. */
    virtual void OnEnd(bool) {}
    virtual void FreeThread();

    /* Prepare, then the thread; OnStart when it runs. */
    bool Begin();
    HANDLE GetHandle() const { return m_thread; }
    int GetExitCode() const { return m_exitCode; }

protected:
    HANDLE m_thread = INVALID_HANDLE_VALUE;
    bool m_started = false;
    bool m_detached = false;
    int m_exitCode = 0;

private:
    static int Body(void *self);
};

/* A thread with a private pipe. */
class VYR_EXPORT qmoNetThread : public qmoNetBaseThread {
public:
    ~qmoNetThread() override;
    bool Prepare() override { return m_pipe.Open(); }
    /* Closes the pipe's read side (true) or write side (false). */
    void OnEnd(bool inputSide) override;

protected:
    qmoPipeStream m_pipe;
};

class qmoNetBaseServer;

class VYR_EXPORT qmoNetAsyncRequest : public qmoNetThread {
public:
    qmoNetAsyncRequest(qmoNetBaseServer &server, qmoSocketStream *stream) : m_server(&server), m_stream(stream) {}
    ~qmoNetAsyncRequest() override;

    int Run() override;
    void OnStart() override;
    /* True: also deletes the connection's stream. */
    void OnEnd(bool inputSide) override;

    /* Once: a zero byte into the pipe makes the cancel event ready. */
    void Cancel();
    bool IsCancelled() const { return m_cancelled; }
    bool IsFinished() const;
    /* Once: waits for the thread and gives its exit code. */
    int Join();
    ExitEvent *GetExitEvent() const { return m_exitEvent; }

private:
    qmoNetBaseServer *m_server;
    qmoSocketStream *m_stream;
    bool m_joined = false;
    bool m_cancelled = false;
    ExitEvent *m_exitEvent = nullptr;
};

class VYR_EXPORT qmoNetBaseServer : public qmoServerSocket, public qmoEventProcessor {
public:
    qmoNetBaseServer() = default;
    ~qmoNetBaseServer() override;

    virtual bool OnStart() { return true; }
    /* 2 stop, 3 hand to an asynchronous request, else keep serving (the
    ** stream is then the subclass's when owned). */
    virtual int OnUnhandled(qmoSocketStream *stream, bool owned);
    /* On the request's thread; 2 asks the server to stop. */
    virtual int HandleAsyncRequest(qmoSocketStream *stream, qmoEvent *cancelEvent);
    /* No connection within the accept time-out; 2 stops. */
    virtual int OnIdle() { return 1; }
    virtual qmoEventProcessor::Event *CreateConnectionEvent();
    /* 1 handled, 2 handled and stop, 0 ask OnUnhandled. */
    virtual int HandleRequest(qmoSocketStream *stream);

    /* Address null: loopback. Port 0 takes the system's choice. */
    bool Start(int port, const char *address = nullptr);
    void Run();
    qmoSocketStream *AcceptStream(const qmoTimeval &timeout);
    bool ServeOne(qmoSocketStream *stream = nullptr);
    bool ProcessIdle();
    void SpawnAsyncRequest(qmoSocketStream *stream);
    int ReapRequests(const qmoTimeval &timeout);
    void Stop();
    const qmoTimeval &GetAcceptTimeout() const { return m_acceptTimeout; }
    void SetAcceptTimeout(const qmoTimeval &timeout) { m_acceptTimeout = timeout; }
    bool IsRunning() const { return m_running; }
    size_t GetRequestCount() const { return m_requests.size(); }

    /* One accepted connection: handled, then requests reaped. False when
    ** the server is to stop. */
    bool OnConnection();

protected:
    /* A stop request counts only from a peer on this machine. */
    static bool IsLocalPeer(qmoSocketStream *stream);

    bool m_running = false;
    bool m_stopping = false;
    qmoEventProcessor::Event *m_connectionEvent = nullptr;
    qmoTimeval m_acceptTimeout{0, 100000};
    std::vector<qmoNetAsyncRequest *> m_requests;
    qmoEvent::List m_exitEvents;
};

/* The event processor's entry of a server: the listening socket's accept
** readiness, with the accept time-out. */
class VYR_EXPORT qmoNetBaseConnectionEvent : public qmoEventProcessor::Event {
public:
    explicit qmoNetBaseConnectionEvent(qmoNetBaseServer &server);
    bool OnEvent() override;
    bool OnTimeout() override;

private:
    qmoNetBaseServer *m_server;
};

/* Ping (1), version (2), stop (3), one command per connection. Every
** command the client waits on is acknowledged with the byte 1 first. */
class VYR_EXPORT qmoNetServer : public qmoNetBaseServer {
public:
    int HandleRequest(qmoSocketStream *stream) override;
    const char *GetVersion() const { return m_version; }

private:
    const char *m_version = "qmoNetServer Version 0.99";
};

/* A session thread of the multi-session server. */
class VYR_EXPORT qmoMTSession : public thrThread {
public:
    bool IsDone() const { return m_done; }

protected:
    std::atomic<bool> m_done{false};
};

/* 'R' starts a session for the client, 'S' stops the server. */
class VYR_EXPORT qmoMultiSessionServer : public qmoNetBaseServer {
public:
    ~qmoMultiSessionServer() override;
    /* A session that owns the stream, or null. */
    virtual qmoMTSession *CreateSession(qmoSocketStream *stream) = 0;
    virtual void DestroySession(qmoMTSession *session) { delete session; }

    int OnUnhandled(qmoSocketStream *stream, bool owned) override;
    int OnIdle() override;
    void Shutdown();
    size_t GetSessionCount() const { return m_sessions.size(); }

private:
    void ReapSessions();
    std::vector<qmoMTSession *> m_sessions;
};

VYR_EXPORT bool qmoMultiSessionOpen(qmoSocketStream *stream, qmoNetAddress &address, const qmoTimeval &timeout);

/* The server side of one HTTP connection. */
class VYR_EXPORT qmoHTTPStream : public qmoSocketStream {
public:
    qmoHTTPStream() = default;
    explicit qmoHTTPStream(qmoStreamSocket *socket) : qmoSocketStream(socket, nullptr) {}

    /* False (after answering 400) when no request could be read. */
    bool ReadRequest();
    bool HandleRequest();
    void HandleGet();
    void SendBadRequest();
    /* A location to send the client to instead; none by default. */
    virtual bool GetRedirect(const qmoString &uri, qmoString &location);

    /* Files are looked up under this folder only; the current directory
    ** when none is set. */
    void SetDocumentRoot(const char *path) { m_root = path; }
    /* The file a request URI names under the root; false for anything
    ** that would leave it. */
    bool MapURI(const char *uri, qmoString &path) const;

    httpRequest &GetRequest() { return m_request; }
    httpResponse &GetResponse() { return m_response; }

private:
    void Answer();

    httpRequest m_request;
    httpResponse m_response;
    qmoString m_root;
};
