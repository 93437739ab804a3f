/*
** HTTP client streams whose transfers a host application's transfer service
** makes (a browser's download functions, say), reached through a table of
** process-wide callbacks that only a host installs. The stream keeps the
** whole request cycle of the plain client stream and replaces only the
** transport: URLs and header texts go to the service as wide strings, a
** POST body through a temporary file.
**
** For a service that must be driven from one thread of its own, the
** threaded adapters run each transfer on a ListeningStream's thread and
** hand commands and replies between the caller and that thread through a
** single-producer single-consumer signaller.
*/
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "basictk/baselib/baselibsrc/qmofsentry.h"
#include "basictk/baselib/srcnet/qmohttpstream.h"
#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/baselib/streamsrc/gensbuf.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class ListeningStream;

/* The transfer service's entries. Handles are the service's (pointer-sized,
** 0 = none). A successful open answers 0 and a non-zero handle; read gives
** the bytes copied, 0 when none are ready yet, -1 at the end or on failure;
** response is non-zero with the header text. */
typedef int (*qmoBrowserOpenFn)(const char16_t *url, const char16_t *headers, intptr_t *handle);
typedef int (*qmoBrowserOpenPostFn)(const char16_t *url, const char16_t *headers, const char16_t *bodyFile,
                                    intptr_t *handle);
typedef int (*qmoBrowserCloseFn)(intptr_t handle);
typedef int (*qmoBrowserFiveFn)(int a, int b, int c, int d, int e);
typedef int (*qmoBrowserReadFn)(intptr_t handle, void *buffer, int size);
typedef int (*qmoBrowserResponseFn)(intptr_t handle, char16_t **text);
typedef void (*qmoBrowserFreeTextFn)(char16_t **text);
typedef void (*qmoBrowserIdleFn)(void);
typedef void *(*qmoBrowserPollFn)(void);
/* Runs a call a transfer handed back to the caller's thread: the service's
** handle and the value of the call. */
typedef void (*qmoBrowserMarshalledCallFn)(void *data, intptr_t length);
/* What the service tells a threaded transfer, on the transfer's thread:
** kind 1 the response header is ready, 2 size bytes of data are ready, 3 a
** call (value) must run in the caller's thread; other kinds are ignored.
** Non-zero tells the service to abort the transfer. */
typedef int (*qmoBrowserProgressFn)(ListeningStream *stream, int kind, int size, intptr_t value);
/* Starts a transfer that reports to progress with stream; a POST has a body
** file, a GET none. 0 and the handle on success. */
typedef int (*qmoBrowserAsyncOpenFn)(const char16_t *url, const char16_t *headers, const char16_t *bodyFile,
                                     qmoBrowserProgressFn progress, ListeningStream *stream, intptr_t *handle);
/* Drives a started transfer to its end; its final status. */
typedef int (*qmoBrowserRunFn)(intptr_t handle);
/* Runs call(arg) in the caller's thread and returns once it has run. */
typedef void *(*qmoBrowserCallFn)(void *arg);
typedef void (*qmoBrowserMarshallerFn)(qmoBrowserCallFn call, void *arg);

/* The process-wide callback table (qmoHTTPBrowserCallbacks); every entry
** null until a host installs it. */
VYR_EXPORT void qmoHTTPBrowserSetOpenGet(qmoBrowserOpenFn f);
VYR_EXPORT qmoBrowserOpenFn qmoHTTPBrowserGetOpenGet(void);
VYR_EXPORT void qmoHTTPBrowserSetAsyncOpen(qmoBrowserAsyncOpenFn f);
VYR_EXPORT qmoBrowserAsyncOpenFn qmoHTTPBrowserGetAsyncOpen(void);
VYR_EXPORT void qmoHTTPBrowserSetRun(qmoBrowserRunFn f);
VYR_EXPORT qmoBrowserRunFn qmoHTTPBrowserGetRun(void);
VYR_EXPORT void qmoHTTPBrowserSetMarshalledCall(qmoBrowserMarshalledCallFn f);
VYR_EXPORT qmoBrowserMarshalledCallFn qmoHTTPBrowserGetMarshalledCall(void);
VYR_EXPORT void qmoHTTPBrowserSetFive(qmoBrowserFiveFn f);
VYR_EXPORT qmoBrowserFiveFn qmoHTTPBrowserGetFive(void);
VYR_EXPORT void qmoHTTPBrowserSetOpenPost(qmoBrowserOpenPostFn f);
VYR_EXPORT qmoBrowserOpenPostFn qmoHTTPBrowserGetOpenPost(void);
VYR_EXPORT void qmoHTTPBrowserSetRead(qmoBrowserReadFn f);
VYR_EXPORT qmoBrowserReadFn qmoHTTPBrowserGetRead(void);
VYR_EXPORT void qmoHTTPBrowserSetResponse(qmoBrowserResponseFn f);
VYR_EXPORT qmoBrowserResponseFn qmoHTTPBrowserGetResponse(void);
VYR_EXPORT void qmoHTTPBrowserSetClose(qmoBrowserCloseFn f);
VYR_EXPORT qmoBrowserCloseFn qmoHTTPBrowserGetClose(void);
VYR_EXPORT void qmoHTTPBrowserSetOpenHead(qmoBrowserOpenFn f);
VYR_EXPORT qmoBrowserOpenFn qmoHTTPBrowserGetOpenHead(void);
VYR_EXPORT void qmoHTTPBrowserSetFreeText(qmoBrowserFreeTextFn f);
VYR_EXPORT qmoBrowserFreeTextFn qmoHTTPBrowserGetFreeText(void);
VYR_EXPORT void qmoHTTPBrowserSetIdleNotify(qmoBrowserIdleFn f);
VYR_EXPORT qmoBrowserIdleFn qmoHTTPBrowserGetIdleNotify(void);
VYR_EXPORT void qmoHTTPBrowserSetPoll(qmoBrowserPollFn f);
VYR_EXPORT qmoBrowserPollFn qmoHTTPBrowserGetPoll(void);
VYR_EXPORT void qmoHTTPBrowserSetMarshaller(qmoBrowserMarshallerFn f);
VYR_EXPORT qmoBrowserMarshallerFn qmoHTTPBrowserGetMarshaller(void);

/* The transport a browser stream uses. */
class VYR_EXPORT qmoHTTPBrowserStreamBase {
public:
    virtual int OpenGet(const char16_t *url, const char16_t *headers, intptr_t &handle) = 0;
    virtual int Close(intptr_t handle) = 0;
    virtual int Five(int a, int b, int c, int d, int e) = 0;
    virtual int OpenPost(const char16_t *url, const char16_t *headers, const char16_t *bodyFile, intptr_t &handle) = 0;
    virtual int Read(intptr_t handle, void *buffer, int size) = 0;
    virtual int OpenHead(const char16_t *url, const char16_t *headers, intptr_t &handle) = 0;
    virtual int GetResponse(intptr_t handle, char16_t *&text) = 0;
    virtual void FreeText(char16_t *&text) = 0;
    /* Waits the interval (seconds), letting the host do its work. */
    virtual void Idle(double seconds) = 0;
    virtual void *GetContext() = 0;
    virtual void Release() = 0;
    virtual ~qmoHTTPBrowserStreamBase() = default;
};

/* The transport through the callback table; a missing entry fails. */
class VYR_EXPORT qmoHTTPBrowserStreamBaseImp : public qmoHTTPBrowserStreamBase {
public:
    qmoHTTPBrowserStreamBaseImp();
    int OpenGet(const char16_t *url, const char16_t *headers, intptr_t &handle) override;
    int Close(intptr_t handle) override;
    int Five(int a, int b, int c, int d, int e) override;
    int OpenPost(const char16_t *url, const char16_t *headers, const char16_t *bodyFile, intptr_t &handle) override;
    int Read(intptr_t handle, void *buffer, int size) override;
    int OpenHead(const char16_t *url, const char16_t *headers, intptr_t &handle) override;
    int GetResponse(intptr_t handle, char16_t *&text) override;
    void FreeText(char16_t *&text) override;
    /* Sleeps, then notifies the host at most once a second. */
    void Idle(double seconds) override;
    void *GetContext() override;
    void Release() override { delete this; }

private:
    std::mutex m_lock;
    qmoTimeval m_lastNotify;
};

/* Reads a transfer's body through the transport. */
class VYR_EXPORT xbrowserstreambuf : public xstreambuf, public qmoIStreamBuf {
public:
    xbrowserstreambuf(intptr_t handle, qmoHTTPBrowserStreamBase *transport);
    int RawRead(char *data, int count) override;
    qmoBaseEvent *CreateEvent() override;
    void SetTimeout(int32_t seconds, int32_t microseconds) override { m_timeout = qmoTimeval(seconds, microseconds); }
    qmoTimeval GetTimeout() override { return m_timeout; }
    bool IsTimedOut() override;
    std::streambuf *LendInput() override { return this; }
    void ReturnInput() override {}
    std::streambuf *LendOutput() override { return nullptr; }
    void ReturnOutput() override {}

private:
    intptr_t m_handle;
    qmoHTTPBrowserStreamBase *m_transport;
    qmoTimeval m_timeout;
    qmoTimeval m_lastData;
    bool m_end = false;
};

/* A body with nothing in it. */
class VYR_EXPORT xfakebuf : public xstreambuf, public qmoIStreamBuf {
public:
    xfakebuf();
    int RawRead(char *, int) override { return -1; }
    qmoBaseEvent *CreateEvent() override;
    qmoTimeval GetTimeout() override { return qmoTimeval(INT_MAX, 0); }
    bool IsTimedOut() override { return false; }
    std::streambuf *LendInput() override { return this; }
    void ReturnInput() override {}
    std::streambuf *LendOutput() override { return nullptr; }
    void ReturnOutput() override {}
};

class VYR_EXPORT qmoHTTPBrowserStream : public qmoIHTTPStream {
public:
    /* The transport is the caller's. */
    explicit qmoHTTPBrowserStream(qmoHTTPBrowserStreamBase *transport);
    ~qmoHTTPBrowserStream() override;

    bool Connect(const char *host, int port) override;
    bool Disconnect() override;
    bool SendRequest() override;
    bool FlushRequest() override;
    bool WaitForData(const qmoTimeval &timeout) override;
    bool ReadResponse() override;
    xstreambuf *GetInputSource() override;
    std::streambuf *GetOutputBuffer() override;
    bool ParseURL(const char *url, qmoString &scheme, qmoString &host, int &port, qmoString &path) override;
    bool AcceptLocation(const char *scheme, const char *host, int port, const char *path) override;
    void SetState(int bits) override { qmoHTTPStreamBase::SetState(bits); }

    intptr_t GetHandle() const { return m_handle; }
    const qmoFSEntry &GetBodyFile() const { return m_bodyFile; }

protected:
    /* Where a POST body is written: a new temporary file, which the stream
    ** deletes with the transfer. */
    virtual bool CreateBodyFile(qmoFSEntry &file);

private:
    void FreeResponseText();
    void DropBodyFile();
    qmoWString BuildURL();
    qmoWString BuildHeaders();

    intptr_t m_handle = 0;
    qmoFileStream m_body;
    char16_t *m_responseText = nullptr;
    qmoString m_browserScheme{"http"}, m_browserHost{""};
    qmoFSEntry m_bodyFile;
    bool m_bodyFileMade = false;
    int m_browserPort = -1;
    xstreambuf *m_input = nullptr;
    qmoHTTPBrowserStreamBase *m_transport;
};

/* One command at a time from a consumer to a producer thread and one reply
** back, through two auto-reset events. Waits answer as the platform's do:
** WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. In sandbox runs every signal
** is a soft synchronisation point and every wait a value event under the
** operation's name; a replay sets no event and waits for nothing, the
** recorded order alone carrying the hand-over. */
class VYR_EXPORT qmoThrSPSCSignaller {
public:
    qmoThrSPSCSignaller();
    qmoThrSPSCSignaller(const qmoThrSPSCSignaller &) = delete;
    qmoThrSPSCSignaller &operator=(const qmoThrSPSCSignaller &) = delete;
    virtual ~qmoThrSPSCSignaller();

    /* Run by a waiting consumer: in the main thread with pumping (true),
    ** elsewhere between time-outs (false); true asks for the next wait to
    ** be a zero one. */
    virtual bool OnIdle(bool pumping) = 0;
    /* -1 the reply is final, -2 send the command again, else the next
    ** command. */
    virtual int ExamineReply(int reply) = 0;

    /* Whether both events were made. */
    bool IsReady() const { return m_toProducer && m_toConsumer; }

    /* Producer side. */
    void SignalConsumer(int reply);
    DWORD WaitForConsumer();
    /* The command (bit 31 set when the main thread sent it), -1 when the
    ** wait failed. */
    int TakeCommand();

    /* Consumer side: sends the command and waits for the final reply; -1
    ** when a wait fails. The adapters always pump. */
    int Request(int command, bool pumping = true);
    /* Sets the producer's event and waits for the reply (INFINITE: no
    ** limit). */
    DWORD SignalProducer(DWORD milliseconds);
    DWORD WaitForProducer(DWORD milliseconds);

protected:
    std::atomic<int> m_command{-1};
    std::atomic<int> m_reply{-1};
    HANDLE m_toProducer;
    HANDLE m_toConsumer;

private:
    /* One round of a request: the producer signalled, the reply awaited. */
    DWORD SendAndWait(int command, bool pumping);
};

/* A transfer's holder. Made by the threaded adapters below, it runs the
** transfer on a thread of its own (the producer), where a service that must
** be driven from one apartment thread gets it, and answers the caller (the
** consumer) through the signaller. Made by the factory it only holds the
** handle of an open HEAD.
**
** Commands: 0 open, 1 status, 2 read, 3 close. Replies: 0 open done (or
** the thread ends), 1 not answered yet (send again), 2 run the marshalled
** call here and send again, 3 status values there, 4 data copied, 5 no more
** data. */
class VYR_EXPORT ListeningStream : public thrThread, public qmoThrSPSCSignaller {
public:
    ListeningStream();
    ~ListeningStream() override;

    /* In the main thread runs the poll hook: true; elsewhere false. */
    bool OnIdle(bool pumping) override;
    /* Reply 2 in the main thread runs the marshalled call with the stored
    ** data: -2; reply 1: -2; anything else: -1. */
    int ExamineReply(int reply) override;
    /* Clears the state word and opens HEAD into the handle. */
    int Open(const char16_t *url, const char16_t *headers);
    /* The producer: takes commands until a close, or until the open fails. */
    void Run() override;

    /* The threaded operations of a running stream; a holder passes each to
    ** the service with its handle. Close deletes the stream. */
    int OpenThreaded(const char16_t *url, const char16_t *headers, const char16_t *bodyFile);
    int Read(void *buffer, int size);
    int Status(char16_t **value);
    int Close();

    void SetCallData(void *data, intptr_t length)
    {
        m_data = data;
        m_length = length;
    }
    intptr_t GetHandle() const { return m_handle; }
    intptr_t *GetHandleSlot() { return &m_handle; }
    bool IsRunning() const { return m_running; }

private:
    static int Progress(ListeningStream *stream, int kind, int size, intptr_t value);
    /* Kind 3 for a caller that is not the main thread. */
    void RunMarshalledCall(intptr_t value);

    void *m_data = nullptr;
    intptr_t m_length = 0;
    int m_count = 5; /* the last reply: 5 no more data */
    int m_state = 0;
    const char16_t *m_args[3] = {};
    char *m_buffer = nullptr;
    int m_remaining = 0;
    char16_t *m_statusValue = nullptr;
    int m_statusResult = 0;
    int m_openResult = 0;
    int m_finalStatus = 0;
    intptr_t m_handle = 0;
    bool m_running = false;
    HANDLE m_callEvent;
};

VYR_BEGIN_C
/* The threaded transfer adapters, each with its callback's signature. With
** the listening-thread switch on an open starts a ListeningStream, whose
** address is the handle (500 when its thread cannot start; threading must
** be on); with it off the service's own entry answers. Read, status and
** close run through the ListeningStream a handle names and pass any other
** handle to the service. Status answers like the response entry. */
VYR_EXPORT int qmoListeningStreamOpenGet(const char16_t *url, const char16_t *headers, intptr_t *handle);
VYR_EXPORT int qmoListeningStreamOpenPost(const char16_t *url, const char16_t *headers, const char16_t *bodyFile,
                                          intptr_t *handle);
VYR_EXPORT int qmoListeningStreamRead(intptr_t handle, void *buffer, int size);
VYR_EXPORT int qmoListeningStreamStatus(intptr_t handle, char16_t **value);
VYR_EXPORT int qmoListeningStreamClose(intptr_t handle);
/* The open-HEAD adapter: a new ListeningStream holding the handle of an open
** HEAD of url, not threaded: 0 with *result the stream, else the service's
** status (-1 without the service) with *result null. */
VYR_EXPORT int qmoListeningStreamCreate(const char16_t *url, const char16_t *headers, ListeningStream **result);
/* The listening-thread switch (on at load); off, the opens go to the
** service and qmoListeningStreamCreate answers the service's handle itself
** in *result. Set returns the previous state. */
VYR_EXPORT bool qmoListeningStreamSetWrapping(bool on);
VYR_EXPORT bool qmoListeningStreamGetWrapping(void);
VYR_END_C
