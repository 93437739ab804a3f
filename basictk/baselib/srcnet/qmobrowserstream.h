/*
** HTTP client streams whose transfers a host application's transfer service
** makes (a browser's download functions, say), reached through a table of
** process-wide callbacks that only a host installs. The stream keeps the
** whole request cycle of the plain client stream and replaces only the
** transport: URLs and header texts go to the service as wide strings, a
** POST body through a temporary file.
*/
#pragma once

#include <atomic>
#include <mutex>

#include "basictk/baselib/baselibsrc/qmofsentry.h"
#include "basictk/baselib/baselibsrc/qmosync.h"
#include "basictk/baselib/srcnet/qmohttpstream.h"
#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/baselib/streamsrc/gensbuf.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "platform/vyrexport.h"

/* The transfer service's entries. A successful open answers 0 and a
** non-zero handle; read gives the bytes copied, 0 when none are ready yet,
** -1 at the end or on failure; response is non-zero with the header text. */
typedef int (*qmoBrowserOpenFn)(const char16_t *url, const char16_t *headers, int *handle);
typedef int (*qmoBrowserOpenPostFn)(const char16_t *url, const char16_t *headers, const char16_t *bodyFile,
                                    int *handle);
typedef int (*qmoBrowserCloseFn)(int handle);
typedef int (*qmoBrowserFiveFn)(int a, int b, int c, int d, int e);
typedef int (*qmoBrowserReadFn)(int handle, void *buffer, int size);
typedef int (*qmoBrowserResponseFn)(int handle, char16_t **text);
typedef void (*qmoBrowserFreeTextFn)(char16_t **text);
typedef void (*qmoBrowserIdleFn)(void);
typedef void *(*qmoBrowserPollFn)(void);
/* Runs a call a transfer handed back to the caller's thread. */
typedef void (*qmoBrowserMarshalledCallFn)(void *data, intptr_t length);

/* The process-wide callback table; every entry null until a host installs
** it. */
VYR_EXPORT void qmoHTTPBrowserSetOpenGet(qmoBrowserOpenFn f);
VYR_EXPORT qmoBrowserOpenFn qmoHTTPBrowserGetOpenGet(void);
VYR_EXPORT void qmoHTTPBrowserSetOpenHead(qmoBrowserOpenFn f);
VYR_EXPORT qmoBrowserOpenFn qmoHTTPBrowserGetOpenHead(void);
VYR_EXPORT void qmoHTTPBrowserSetOpenPost(qmoBrowserOpenPostFn f);
VYR_EXPORT qmoBrowserOpenPostFn qmoHTTPBrowserGetOpenPost(void);
VYR_EXPORT void qmoHTTPBrowserSetClose(qmoBrowserCloseFn f);
VYR_EXPORT qmoBrowserCloseFn qmoHTTPBrowserGetClose(void);
VYR_EXPORT void qmoHTTPBrowserSetFive(qmoBrowserFiveFn f);
VYR_EXPORT qmoBrowserFiveFn qmoHTTPBrowserGetFive(void);
VYR_EXPORT void qmoHTTPBrowserSetRead(qmoBrowserReadFn f);
VYR_EXPORT qmoBrowserReadFn qmoHTTPBrowserGetRead(void);
VYR_EXPORT void qmoHTTPBrowserSetResponse(qmoBrowserResponseFn f);
VYR_EXPORT qmoBrowserResponseFn qmoHTTPBrowserGetResponse(void);
VYR_EXPORT void qmoHTTPBrowserSetFreeText(qmoBrowserFreeTextFn f);
VYR_EXPORT qmoBrowserFreeTextFn qmoHTTPBrowserGetFreeText(void);
VYR_EXPORT void qmoHTTPBrowserSetIdleNotify(qmoBrowserIdleFn f);
VYR_EXPORT qmoBrowserIdleFn qmoHTTPBrowserGetIdleNotify(void);
VYR_EXPORT void qmoHTTPBrowserSetPoll(qmoBrowserPollFn f);
VYR_EXPORT qmoBrowserPollFn qmoHTTPBrowserGetPoll(void);
VYR_EXPORT void qmoHTTPBrowserSetMarshalledCall(qmoBrowserMarshalledCallFn f);
VYR_EXPORT qmoBrowserMarshalledCallFn qmoHTTPBrowserGetMarshalledCall(void);

/* The transport a browser stream uses. */
class VYR_EXPORT qmoHTTPBrowserStreamBase {
public:
    virtual int OpenGet(const char16_t *url, const char16_t *headers, int &handle) = 0;
    virtual int Close(int handle) = 0;
    virtual int Five(int a, int b, int c, int d, int e) = 0;
    virtual int OpenPost(const char16_t *url, const char16_t *headers, const char16_t *bodyFile, int &handle) = 0;
    virtual int Read(int handle, void *buffer, int size) = 0;
    virtual int OpenHead(const char16_t *url, const char16_t *headers, int &handle) = 0;
    virtual int GetResponse(int handle, char16_t *&text) = 0;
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
    int OpenGet(const char16_t *url, const char16_t *headers, int &handle) override;
    int Close(int handle) override;
    int Five(int a, int b, int c, int d, int e) override;
    int OpenPost(const char16_t *url, const char16_t *headers, const char16_t *bodyFile, int &handle) override;
    int Read(int handle, void *buffer, int size) override;
    int OpenHead(const char16_t *url, const char16_t *headers, int &handle) override;
    int GetResponse(int handle, char16_t *&text) override;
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
    xbrowserstreambuf(int handle, qmoHTTPBrowserStreamBase *transport);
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
    int m_handle;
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

    int GetHandle() const { return m_handle; }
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

    int m_handle = 0;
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
** back, through two auto-reset events. */
class VYR_EXPORT qmoThrSPSCSignaller {
public:
    qmoThrSPSCSignaller();
    qmoThrSPSCSignaller(const qmoThrSPSCSignaller &) = delete;
    qmoThrSPSCSignaller &operator=(const qmoThrSPSCSignaller &) = delete;
    virtual ~qmoThrSPSCSignaller();

    /* Run by a consumer in the main thread while it waits with pumping on. */
    virtual bool OnIdle(bool pumping) = 0;
    /* -1 the reply is final, -2 send the command again, else the next
    ** command. */
    virtual int ExamineReply(int reply) = 0;

    /* Producer side. */
    void SignalConsumer(int reply);
    bool WaitForConsumer();
    /* The command (bit 31 set when the main thread sent it), -1 on failure. */
    int TakeCommand();

    /* Consumer side: sends the command and waits for the final reply; -1
    ** when a wait fails. */
    int Request(int command);
    bool SignalProducer(const qmoTimeval &wait);
    bool WaitForProducer(int milliseconds);

private:
    std::atomic<int> m_command{-1};
    std::atomic<int> m_reply{-1};
    qmoThrEvent m_toProducer{false, false};
    qmoThrEvent m_toConsumer{false, false};
};

/* A transfer's holder: the service's handle of an open HEAD, and the
** consumer side of the signaller a threaded transfer answers through. */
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

    void SetCallData(void *data, intptr_t length)
    {
        m_data = data;
        m_length = length;
    }
    int GetHandle() const { return m_handle; }
    int *GetHandleSlot() { return &m_handle; }

private:
    void *m_data = nullptr;
    intptr_t m_length = 0;
    int m_count = 5;
    int m_state = 0;
    int m_handle = 0;
    HANDLE m_callEvent;
};

VYR_BEGIN_C
/* A new ListeningStream holding the handle of an open HEAD of url: 0 with
** *result the stream, else the service's status (-1 without the service)
** with *result null. */
VYR_EXPORT int qmoListeningStreamCreate(const char16_t *url, const char16_t *headers, ListeningStream **result);
/* Whether qmoListeningStreamCreate wraps the handle in a ListeningStream (on
** at load); off, *result is the service's handle itself, as a pointer-sized
** value. Set returns the previous state. */
VYR_EXPORT bool qmoListeningStreamSetWrapping(bool on);
VYR_EXPORT bool qmoListeningStreamGetWrapping(void);
VYR_END_C
