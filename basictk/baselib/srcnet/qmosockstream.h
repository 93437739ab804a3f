/*
** Socket streams: CL streams whose bytes travel over a connected stream
** socket, through a buffer that reads with an optional time-out, lends
** non-blocking views and makes the socket's read and write events; and the
** client side of the small servers' one-byte control requests.
**
** Read errors, peer closes and time-outs all end a read as end of data; the
** buffer's timed-out flag tells a time-out from a close. A stream owns its
** socket and buffer: closing the stream closes and deletes both.
*/
#pragma once

#include <optional>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoprocess.h"
#include "basictk/baselib/srcnet/qmonetaddress.h"
#include "basictk/baselib/srcnet/qmosocket.h"
#include "basictk/baselib/srcstream/qmoclstream.h"
#include "basictk/baselib/streamsrc/gensbuf.h"
#include "platform/vyrexport.h"

/* Buffered reads and writes on a stream socket (not owned). */
class VYR_EXPORT qmoSocketStreamBuf : public qmoIOStreamBuf {
public:
    explicit qmoSocketStreamBuf(qmoStreamSocket *socket);

    /* A positive count, or -1 for a close, an error or a time-out. */
    int ReadSome(char *data, int size);
    int WriteSome(const char *data, int size);
    int RawRead(char *data, int count) override { return ReadSome(data, count); }
    int RawWrite(const char *data, int count) override { return WriteSome(data, count); }

    SOCKET GetSocketHandle() const;
    int GetSocketLastStatus() const;

protected:
    qmoStreamSocket *socket;
    qmoTimeval readTimeout{INT_MAX, 0};
    bool timedOut = false;
};

class VYR_EXPORT xsocketbuf : public xstreambuf, public qmoSocketStreamBuf, public xtrystreambuf {
public:
    explicit xsocketbuf(qmoStreamSocket *socket);

    /* The read event; the caller owns it. */
    qmoBaseEvent *CreateEvent() override { return CreateReadEvent(); }
    qmoBaseEvent *CreateReadEvent();
    qmoBaseEvent *CreateWriteEvent();
    void SetTimeout(int32_t seconds, int32_t microseconds) override;
    qmoTimeval GetTimeout() override { return readTimeout; }
    bool TimedOut() const { return timedOut; }
    bool IsTimedOut() override { return timedOut; }

    /* Reads what the socket has now, then lends the unread input. */
    std::streambuf *TryInput();
    /* Sends what is pending when the socket takes data now, then lends the
    ** free room of the output. */
    std::streambuf *TryOutput();
    std::streambuf *LendInput() override { return TryInput(); }
    void ReturnInput() override { inView.reset(); }
    std::streambuf *LendOutput() override { return TryOutput(); }
    void ReturnOutput() override { outView.reset(); }

private:
    struct PutView : std::streambuf {
        PutView(char *b, char *e) { setp(b, e); }
    };
    std::optional<qmoViewBuf> inView;
    std::optional<PutView> outView;
};

class VYR_EXPORT qmoSocketStream : public qmoCLStream, public qmoProcess::IStream, public qmoProcess::OStream {
public:
    /* Waits for urgent data on the stream's current socket. */
    class VYR_EXPORT OOBEvent : public qmoEvent {
    public:
        explicit OOBEvent(qmoSocketStream &owner);
        void Refresh() override;

    private:
        qmoSocketStream *m_owner;
        qmoStreamSocket *m_seen;
    };

    qmoSocketStream() = default;
    /* The stream takes the socket over; a null serializer means XDR. */
    explicit qmoSocketStream(qmoStreamSocket *socket, qmoIOSerializer *serializer = nullptr);
    ~qmoSocketStream() override;

    virtual void Attach(qmoStreamSocket *socket, qmoIOSerializer *serializer);
    virtual void AttachSocket(qmoStreamSocket *socket) { Attach(socket, nullptr); }
    virtual bool Connect(qmoNetAddress &address, int seconds, int microseconds);
    virtual qmoStreamSocket *CreateSocket() { return new qmoStreamSocket; }

    /* Sends what is pending and hands the socket to the caller. */
    qmoStreamSocket *DetachSocket();
    bool GetPeerAddress(qmoNetAddress &address);
    bool SendUrgent(char byte);
    bool ReceiveUrgent(char &byte);
    bool DoClose() override;
    int GetHandle() override;

    qmoStreamSocket *GetSocket() const { return m_socket; }
    xsocketbuf *GetBuffer() const { return m_buffer; }

private:
    void Release(bool deleteSocket);

    qmoStreamSocket *m_socket = nullptr;
    xsocketbuf *m_buffer = nullptr;
};

VYR_EXPORT bool qmoSocketStreamConnectAddress(qmoSocketStream *stream, qmoNetAddress &address, int seconds,
                                              int microseconds);

/* A counted list of words read from a stream: a count, then that many
** words. The words belong to the list. */
struct VYR_EXPORT qmoWordList {
    int count = 0;
    char **words = nullptr;
    std::vector<char *> storage;

    qmoWordList() = default;
    qmoWordList(const qmoWordList &) = delete;
    qmoWordList &operator=(const qmoWordList &) = delete;
    ~qmoWordList() { Clear(); }
    void Clear();
};

/* Reads a word list; a count below 0 or above QMO_WORDLIST_MAX fails the
** stream. */
enum { QMO_WORDLIST_MAX = 65536 };
VYR_EXPORT qmoIStream &operator>>(qmoIStream &in, qmoWordList &list);

/* Control requests to the small servers. */
VYR_EXPORT bool qmoNetServerPing(qmoNetAddress &address);
VYR_EXPORT qmoString qmoNetServerGetVersion(qmoNetAddress &address);
VYR_EXPORT bool qmoNetServerStop(qmoNetAddress &address);
VYR_EXPORT bool qmoNetSocketStreamHandshake(qmoSocketStream &stream, qmoNetAddress &address, int seconds,
                                            int microseconds);
/* stream may be null: a stream of its own is used then and deleted. */
VYR_EXPORT bool qmoNetSendStopRequest(qmoNetAddress &address, qmoSocketStream *stream);
