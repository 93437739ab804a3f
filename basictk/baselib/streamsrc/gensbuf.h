/*
** The toolkit's own standard stream buffers.
**
** qmoIStreamBuf fills itself and qmoOStreamBuf drains itself through one
** raw operation each (RawRead, RawWrite: a positive count, 0 for "nothing
** yet, try again", -1 for the end or a failure). Their size and memory sit
** in two virtual bases, so qmoIOStreamBuf has one of each: its memory is
** twice the size, the first half for input, the second for output. Memory
** is allocated on first use and resizing copies only the unread or pending
** bytes.
**
** xstreambuf is the source of the CL streams: it owns one of these buffers,
** lends a read-only view of the bytes already buffered (the view has its
** own pointers, so reading it consumes nothing), makes the waitable event
** of its handle and carries a timeout. Its ended flag, once set, stays set.
*/
#pragma once

#include <cstdint>
#include <optional>
#include <streambuf>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

enum { QMO_STREAM_BUFFER_SIZE = 4096 };

class VYR_EXPORT qmoStreamBufferSize {
public:
    qmoStreamBufferSize() = default;
    virtual ~qmoStreamBufferSize();
    /* The base only stores the size. */
    virtual bool SetSize(int newSize);
    int GetSize() const { return size; }

protected:
    int size = QMO_STREAM_BUFFER_SIZE;
};

class VYR_EXPORT qmoStreamBufferBase {
public:
    qmoStreamBufferBase() = default;
    qmoStreamBufferBase(const qmoStreamBufferBase &) = delete;
    qmoStreamBufferBase &operator=(const qmoStreamBufferBase &) = delete;
    virtual ~qmoStreamBufferBase();

protected:
    char *buffer = nullptr; /* owned, an array */
};

class VYR_EXPORT qmoIStreamBuf : public virtual std::streambuf,
                                 public virtual qmoStreamBufferSize,
                                 public virtual qmoStreamBufferBase {
public:
    /* Memory, when given, is taken over (an array of at least size bytes). */
    explicit qmoIStreamBuf(int bufferSize = QMO_STREAM_BUFFER_SIZE, char *memory = nullptr);

    /* 1 when it allocated the buffer (with an empty get area), 0 when one
    ** existed. */
    virtual int AllocateBuffer();
    virtual int RawRead(char *data, int count) = 0;

    /* False when the unread bytes would not fit. */
    bool SetSize(int newSize) override;

    /* Moves the unread bytes to the start of the memory and reads once for
    ** the room behind them: the first unread byte, or EOF when the read
    ** reported the end (the unread bytes stay readable). */
    int_type Fill();

protected:
    int_type underflow() override;
    /* Input only: stops the process. */
    int_type overflow(int_type c) override;
    std::streamsize showmanyc() override;

    /* The fill over the input area starting at base. */
    int_type FillArea(char *base);
    bool MoveInput(char *to);
};

class VYR_EXPORT qmoOStreamBuf : public virtual std::streambuf,
                                 public virtual qmoStreamBufferSize,
                                 public virtual qmoStreamBufferBase {
public:
    explicit qmoOStreamBuf(int bufferSize = QMO_STREAM_BUFFER_SIZE, char *memory = nullptr);

    /* 1 when it allocated the buffer (with the put area over all of it),
    ** 0 when one existed. */
    virtual int AllocateBuffer();
    virtual int RawWrite(const char *data, int count) = 0;

    /* False when the pending bytes would not fit. */
    bool SetSize(int newSize) override;

protected:
    /* Writes every pending byte: 0, or -1 when a write failed. */
    int sync() override;
    int_type overflow(int_type c) override;
    /* Output only: stops the process. */
    int_type underflow() override;

    int Drain(char *base);
    int_type OverflowArea(char *base, int_type c);
    void MoveOutput(char *to);
};

class VYR_EXPORT qmoIOStreamBuf : public qmoIStreamBuf, public qmoOStreamBuf {
public:
    explicit qmoIOStreamBuf(int bufferSize = QMO_STREAM_BUFFER_SIZE, char *memory = nullptr);
    int AllocateBuffer() override;
    /* False when the unread or the pending bytes would not fit. */
    bool SetSize(int newSize) override;

protected:
    /* Drains the output half first. */
    int_type underflow() override;
    int sync() override;
    int_type overflow(int_type c) override;
};

/* Standard input. */
class VYR_EXPORT IStdSBuf : public qmoIStreamBuf {
public:
    IStdSBuf();
    /* A read of nothing counts as the end. */
    int RawRead(char *data, int count) override;

protected:
    HANDLE handle;
};

/* which: 0 standard output, 1 standard error, anything else an invalid
** handle whose writes fail. */
class VYR_EXPORT OStdSBuf : public qmoOStreamBuf {
public:
    explicit OStdSBuf(int which);
    ~OStdSBuf() override;
    int RawWrite(const char *data, int count) override;

protected:
    HANDLE handle;
};

/* The read end of a pipe, owned unless released. */
class VYR_EXPORT qmoIPipeSBuf : public qmoIStreamBuf {
public:
    explicit qmoIPipeSBuf(HANDLE pipe);
    ~qmoIPipeSBuf() override;
    /* With a finite timeout, waits at most that long for the pipe to be
    ** readable; a wait that runs out sets the timed-out flag and answers
    ** -1. A pipe whose writer has gone answers -1 without the flag. */
    int RawRead(char *data, int count) override;

    void SetTimeout(const qmoTimeval &t) { timeout = t; }
    const qmoTimeval &GetTimeout() const { return timeout; }
    bool IsTimedOut() const { return timedOut; }
    HANDLE GetHandle() const { return pipe; }
    /* The handle is no longer closed by the buffer. */
    void ReleaseHandle() { ownsHandle = false; }

protected:
    /* Reads of a buffer's size or more go straight into the caller's memory
    ** once the buffered bytes are taken: bulk data is copied once, not twice. */
    std::streamsize xsgetn(char *data, std::streamsize n) override;

    HANDLE pipe;
    bool ownsHandle = true;
    qmoTimeval timeout{INT_MAX, 0};
    bool timedOut = false;
};

/* The write end of a pipe, owned unless released. */
class VYR_EXPORT qmoOPipeSBuf : public qmoOStreamBuf {
public:
    explicit qmoOPipeSBuf(HANDLE pipe);
    ~qmoOPipeSBuf() override;
    int RawWrite(const char *data, int count) override;
    HANDLE GetHandle() const { return pipe; }
    void ReleaseHandle() { ownsHandle = false; }

protected:
    /* Writes of a buffer's size or more go out directly after what is
    ** pending, in order. */
    std::streamsize xsputn(const char *data, std::streamsize n) override;

    HANDLE pipe;
    bool ownsHandle = true;
};

/* The source of a CL stream. */
class VYR_EXPORT xstreambuf {
public:
    xstreambuf() = default;
    xstreambuf(const xstreambuf &) = delete;
    xstreambuf &operator=(const xstreambuf &) = delete;
    virtual ~xstreambuf();

    /* A view of the buffered input, or null when the source lends none. */
    virtual std::streambuf *AcquireInput();
    virtual void ReleaseInput();
    /* The waitable form of the source (the caller owns it), or null. */
    virtual qmoBaseEvent *CreateEvent() = 0;
    virtual std::streambuf *AcquireOutput();
    virtual void ReleaseOutput();
    /* Queries the networking buffers answer; 0 for every buffer here. */
    virtual int QueryFirst() { return 0; }
    virtual int QuerySecond() { return 0; }
    virtual int QueryThird(int) { return 0; }
    virtual void SetTimeout(int32_t seconds, int32_t microseconds);
    virtual qmoTimeval GetTimeout();
    virtual bool IsTimedOut();
    virtual std::streambuf *LendInput() = 0;
    virtual void ReturnInput() = 0;
    virtual std::streambuf *LendOutput() = 0;
    virtual void ReturnOutput() = 0;

    void Init(std::streambuf *served)
    {
        buffer = served;
        ended = false;
    }
    void SetEnded() { ended = true; }
    bool IsEnded() const { return ended; }
    bool IsViewLent() const { return viewLent; }
    /* The standard buffer that ordinary reads and writes go through. */
    std::streambuf *GetBuffer() const { return buffer; }

protected:
    std::streambuf *buffer = nullptr;
    bool viewLent = false;
    bool ended = false;
};

/* Marks buffers whose values can be tried without consuming them. */
class VYR_EXPORT xtrystreambuf {};

/* A read-only view over bytes another buffer holds. */
class VYR_EXPORT qmoViewBuf : public std::streambuf {
public:
    qmoViewBuf(char *begin, char *end) { setg(begin, begin, end); }
};

class VYR_EXPORT xistdbuf : public xstreambuf, public IStdSBuf, public xtrystreambuf {
public:
    xistdbuf();
    qmoBaseEvent *CreateEvent() override;
    std::streambuf *LendInput() override;
    void ReturnInput() override { view.reset(); }
    std::streambuf *LendOutput() override { return nullptr; }
    void ReturnOutput() override {}

private:
    std::optional<qmoViewBuf> view;
};

class VYR_EXPORT xostdbuf : public xstreambuf, public OStdSBuf, public xtrystreambuf {
public:
    explicit xostdbuf(int which);
    qmoBaseEvent *CreateEvent() override { return nullptr; }
    std::streambuf *LendInput() override { return nullptr; }
    void ReturnInput() override {}
    std::streambuf *LendOutput() override { return nullptr; }
    void ReturnOutput() override {}
};

class VYR_EXPORT xipipebuf : public xstreambuf, public qmoIPipeSBuf, public xtrystreambuf {
public:
    explicit xipipebuf(HANDLE pipe);
    qmoBaseEvent *CreateEvent() override;
    void SetTimeout(int32_t seconds, int32_t microseconds) override;
    qmoTimeval GetTimeout() override { return qmoIPipeSBuf::GetTimeout(); }
    bool IsTimedOut() override { return qmoIPipeSBuf::IsTimedOut(); }
    std::streambuf *LendInput() override;
    void ReturnInput() override { view.reset(); }
    std::streambuf *LendOutput() override { return nullptr; }
    void ReturnOutput() override {}

private:
    std::optional<qmoViewBuf> view;
};

class VYR_EXPORT xopipebuf : public xstreambuf, public qmoOPipeSBuf, public xtrystreambuf {
public:
    explicit xopipebuf(HANDLE pipe);
    qmoBaseEvent *CreateEvent() override { return nullptr; }
    std::streambuf *LendInput() override { return nullptr; }
    void ReturnInput() override {}
    std::streambuf *LendOutput() override { return nullptr; }
    void ReturnOutput() override {}
};

/* Ready while the pipe holds data or its writer has gone. */
class VYR_EXPORT PipeEventImpl : public qmoAppEvent {
public:
    explicit PipeEventImpl(HANDLE h) : pipe(h) {}
    /* Waits at most the given time for the pipe. */
    bool Poll(const qmoTimeval &wait) override;

    HANDLE pipe;
};

class VYR_EXPORT qmoPipeEvent : public qmoEvent {
public:
    explicit qmoPipeEvent(HANDLE h) : qmoEvent(new PipeEventImpl(h)), pipe(h) {}
    int32_t GetKind() const override { return Kind; }
    void *Self() override { return this; }

    HANDLE pipe;
    /* The kind number of pipe events, taken at load. */
    static int32_t Kind;
};
