/*
** CL streams: toolkit streams over asynchronous sources (console input,
** pipes, and in the networking layer sockets).
**
** The source is an xstreambuf (gensbuf.h): ordinary reads and writes go
** through its own buffer, while the try operations run the serializer on a
** view of the bytes it has already buffered, so a try tells whether a
** whole value has arrived without taking it. Waits go through the event
** the source makes for its handle (qmoevent.h).
**
** Try statuses: 0 complete; 1 incomplete while the source is open; 2 the
** source has ended; 3 and 4 as for the serializers; 5 the source lends no
** view. Tries never change the stream's state.
**
** A read that runs into the end after a timeout marks the stream bad (bit
** 4), not ended (bit 1): the data may still come. The timed-out flag,
** once set, stays set. Streams are not synchronised.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/baselib/streamsrc/gensbuf.h"
#include "platform/vyrexport.h"

class qmoString;

/* The event of a CL stream's source: the one the source makes while the
** stream is open, rebuilt before a wait when the stream's source has
** changed since. */
class VYR_EXPORT qmoCLSourceEvent : public qmoEvent {
public:
    void Refresh() override;

protected:
    qmoCLSourceEvent(const qmoStreamBase &stream, xstreambuf *const &source);

private:
    void Rebuild();
    const qmoStreamBase *m_stream;
    xstreambuf *const *m_source; /* the stream's own field */
    xstreambuf *m_seen = nullptr;
};

class VYR_EXPORT qmoICLStream : public qmoIStream {
public:
    class VYR_EXPORT Event : public qmoCLSourceEvent {
    public:
        explicit Event(qmoICLStream &stream) : qmoCLSourceEvent(stream, stream.m_source) {}
    };

    /* No source, closed. */
    qmoICLStream() = default;
    /* Open over the source's own buffer; the source is not owned. */
    qmoICLStream(xstreambuf *source, qmoIOSerializer *serializer);
    ~qmoICLStream() override;

    /* Whether a sliced wait goes on after a slice without input. */
    virtual bool KeepWaiting() { return true; }
    void SetState(int bits) override;
    bool DoClose() override;

    int TryRead(char &c);
    int TryRead(int32_t &value);
    int TryRead(double &value);
    int TryRead(qmoString &s, char delimiter);
    /* The bytes in the source's view, or else in the stream's own buffer. */
    int Available();

    /* True when input became available within t. */
    bool Wait(const qmoTimeval &t);
    /* Also passed to the source, which times its reads with it. */
    void SetTimeout(int32_t seconds, int32_t microseconds);
    void SetWaitSlice(int32_t seconds, int32_t microseconds);
    /* Without a complete char now and without input within t: timed out
    ** and state bit 2. */
    void WaitForInput(const qmoTimeval &t);
    void WaitForInput() { WaitForInput(qmoTimeval(INT_MAX, 0)); }
    bool IsTimedOut();

    xstreambuf *GetSource() const { return m_source; }
    const qmoTimeval &GetTimeout() const { return m_timeout; }
    const qmoTimeval &GetWaitSlice() const { return m_waitSlice; }

protected:
    /* For derived streams that open later: keeps the source and attaches
    ** its buffer. */
    void OpenInput(xstreambuf *source, qmoIOSerializer *serializer);
    template <class Op> int Try(Op op);

    xstreambuf *m_source = nullptr;
    qmoTimeval m_timeout{INT_MAX, 0};
    bool m_timedOut = false;
    qmoTimeval m_waitSlice{INT_MAX, 0};
};

class VYR_EXPORT qmoOCLStream : public qmoOStream {
public:
    class VYR_EXPORT Event : public qmoCLSourceEvent {
    public:
        explicit Event(qmoOCLStream &stream) : qmoCLSourceEvent(stream, stream.m_source) {}
    };

    qmoOCLStream() = default;
    qmoOCLStream(xstreambuf *source, qmoIOSerializer *serializer);
    ~qmoOCLStream() override;
    bool DoClose() override;

    /* Statuses as for the tries of input; 1 (the value does not fit the
    ** view yet) becomes 2 once the source has ended. */
    int TryWrite(char c);
    int TryWrite(int32_t value);
    int TryWrite(double value);
    int TryWrite(const char *text);

    /* One wait on the output event. */
    bool Wait(const qmoTimeval &t);
    void SetTimeout(int32_t seconds, int32_t microseconds) { m_timeout = qmoTimeval(seconds, microseconds); }
    const qmoTimeval &GetTimeout() const { return m_timeout; }
    xstreambuf *GetSource() const { return m_source; }

protected:
    void OpenOutput(xstreambuf *source, qmoIOSerializer *serializer);
    template <class Op> int Try(Op op);

    xstreambuf *m_source = nullptr;
    qmoTimeval m_timeout{INT_MAX, 0};
};

/* Both directions over one source and one stream base. */
class VYR_EXPORT qmoCLStream : public qmoICLStream, public qmoOCLStream {
public:
    qmoCLStream() = default;
    qmoCLStream(xstreambuf *source, qmoIOSerializer *serializer);
    ~qmoCLStream() override;
    void SetState(int bits) override { qmoICLStream::SetState(bits); }
    bool DoClose() override;

    xstreambuf *GetSource() const { return qmoICLStream::GetSource(); }
    /* Waits for input. */
    bool Wait(const qmoTimeval &t) { return qmoICLStream::Wait(t); }
    void SetTimeout(int32_t seconds, int32_t microseconds)
    {
        qmoICLStream::SetTimeout(seconds, microseconds);
        qmoOCLStream::SetTimeout(seconds, microseconds);
    }
    const qmoTimeval &GetTimeout() const { return qmoICLStream::GetTimeout(); }
};

/* Timed manipulators: applied to a CL input stream, kind 0 sets the
** timeout, 1 the wait slice, 2 waits for input. */
struct qmoCLTimed {
    int kind;
    int32_t seconds;
    int32_t microseconds;
};
inline qmoCLTimed qmoCLSetTimeout(int32_t s, int32_t us) { return qmoCLTimed{0, s, us}; }
inline qmoCLTimed qmoCLSetWaitSlice(int32_t s, int32_t us) { return qmoCLTimed{1, s, us}; }
inline qmoCLTimed qmoCLWaitForInput(int32_t s, int32_t us) { return qmoCLTimed{2, s, us}; }
VYR_EXPORT qmoICLStream &operator>>(qmoICLStream &in, const qmoCLTimed &manipulator);
