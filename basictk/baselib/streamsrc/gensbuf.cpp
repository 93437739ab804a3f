/*
** The toolkit's own standard stream buffers. See gensbuf.h.
*/
#include "basictk/baselib/streamsrc/gensbuf.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "platform/platwin32x.h"

namespace {

// Moves bytes between standard handles or pipes and the get and put areas of std::streambuf. Reads
// run from underflow through FillArea to RawRead, writes from overflow or sync through
// OverflowArea or Drain to RawWrite; the concrete classes add the raw operation, and pipes also a
// shortcut for bulk data. The areas point into the one array held in the virtual base, so whatever
// replaces that array must reset them with it. The CL sources on top lend views of bytes already
// buffered and record when their input has ended.
const char kSource[] = "basictk/baselib/streamsrc/gensbuf";

DWORD toMilliseconds(const qmoTimeval &t)
{
    // Tested first because an infinite time must become the INFINITE constant, not a count. Below,
    // a negative count becomes 0, a poll that does not wait.
    if (t.IsInfinite())
        return INFINITE;
    int32_t ms = t.msec();
    return ms < 0 ? 0 : (DWORD)ms;
}

/* Data waiting, or the writer gone: a read would not block. */
bool pipeReady(HANDLE h, DWORD ms) { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }

} // namespace

/* ---- Size and memory -------------------------------------------------------- */

qmoStreamBufferSize::~qmoStreamBufferSize() = default;

bool qmoStreamBufferSize::SetSize(int newSize)
{
    size = newSize;
    return true;
}

// Memory handed to a constructor is freed here as well, so it must come from new[].
qmoStreamBufferBase::~qmoStreamBufferBase() { delete[] buffer; }

/* ---- Input ------------------------------------------------------------------ */

qmoIStreamBuf::qmoIStreamBuf(int bufferSize, char *memory)
{
    /* The virtual bases belong to the most derived class: set them here so
    ** every class on the way gets the same values. */
    size = bufferSize;
    buffer = memory;
    // Three equal pointers mean nothing is buffered, so the first read goes to underflow; this
    // holds for null memory too.
    setg(memory, memory, memory);
}

int qmoIStreamBuf::AllocateBuffer()
{
    if (buffer)
        return 0;
    buffer = new char[size > 0 ? size : 1];
    setg(buffer, buffer, buffer);
    return 1;
}

bool qmoIStreamBuf::MoveInput(char *to)
{
    size_t unread = (size_t)(egptr() - gptr());
    // The old and new places can overlap in the same array, hence memmove. With 10 unread bytes at
    // offset 4, they land at 0 to 9 and the get area ends at 10.
    if (unread && to != gptr())
        memmove(to, gptr(), unread);
    setg(to, to, to + unread);
    return true;
}

qmoIStreamBuf::int_type qmoIStreamBuf::FillArea(char *base)
{
    MoveInput(base);
    // After the move eback equals gptr, so this counts just the unread bytes. With size 4096 and
    // 96 unread, room is 4000 and the read lands at base + 96.
    int unread = (int)(egptr() - eback());
    int room = size - unread;
    if (room > 0) {
        int n;
        do
            n = RawRead(base + unread, room);
        while (n == 0);
        if (n < 1)
            return traits_type::eof();
        setg(base, base, base + unread + n);
    }
    // With no room the area is already full of unread bytes: nothing is read and the first of them
    // is the answer.
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

qmoIStreamBuf::int_type qmoIStreamBuf::Fill()
{
    if (!buffer && !AllocateBuffer())
        return traits_type::eof();
    return FillArea(buffer);
}

qmoIStreamBuf::int_type qmoIStreamBuf::underflow()
{
    // Unlike Fill, which reads even while bytes are unread, this answers from the buffer and so
    // avoids a raw read that might block.
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    return Fill();
}

qmoIStreamBuf::int_type qmoIStreamBuf::overflow(int_type)
{
    qmoAbort("qmoIStreamBuf::overflow () can not be called", kSource, 162);
    return traits_type::eof();
}

std::streamsize qmoIStreamBuf::showmanyc() { return egptr() - gptr(); }

bool qmoIStreamBuf::SetSize(int newSize)
{
    int unread = (int)(egptr() - gptr());
    // Refused before anything changes. With 100 bytes unread, 99 fails and 100 succeeds.
    if (newSize < unread || newSize < 1)
        return false;
    if (buffer) {
        char *fresh = new char[newSize];
        if (unread)
            memcpy(fresh, gptr(), (size_t)unread);
        setg(fresh, fresh, fresh + unread);
        delete[] buffer;
        buffer = fresh;
    }
    // Without a buffer just the number changes, and AllocateBuffer uses it later.
    size = newSize;
    return true;
}

/* ---- Output ----------------------------------------------------------------- */

qmoOStreamBuf::qmoOStreamBuf(int bufferSize, char *memory)
{
    size = bufferSize;
    buffer = memory;
    // Without memory the put area stays empty, so the first character goes to overflow, which
    // allocates.
    if (memory)
        setp(memory, memory + bufferSize);
}

int qmoOStreamBuf::AllocateBuffer()
{
    if (buffer)
        return 0;
    buffer = new char[size > 0 ? size : 1];
    setp(buffer, buffer + size);
    return 1;
}

void qmoOStreamBuf::MoveOutput(char *to)
{
    ptrdiff_t pending = pptr() - pbase();
    if (pending && to != pbase())
        memmove(to, pbase(), (size_t)pending);
    // setp puts pptr back to the start, so the pending count is taken beforehand and restored with
    // pbump.
    setp(to, to + size);
    pbump((int)pending);
}

int qmoOStreamBuf::Drain(char *base)
{
    char *p = pbase();
    while (p < pptr()) {
        // A write may take only part of the bytes; p advances by that part, and 0 simply repeats
        // the attempt.
        int n = RawWrite(p, (int)(pptr() - p));
        if (n < 0) {
            /* What was not written stays pending. */
            ptrdiff_t left = pptr() - p;
            // If 10 bytes are pending and a write fails after 4, the last 6 move to base and pptr
            // stands at base + 6, so a later sync resumes without repeating or losing any.
            memmove(base, p, (size_t)left);
            setp(base, base + size);
            pbump((int)left);
            return -1;
        }
        p += n;
    }
    setp(base, base + size);
    return 0;
}

int qmoOStreamBuf::sync() { return buffer ? Drain(buffer) : 0; }

qmoOStreamBuf::int_type qmoOStreamBuf::OverflowArea(char *base, int_type c)
{
    // EOF here asks for a flush with no character to store. not_eof changes it on success, since
    // returning c itself would signal failure.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return Drain(base) == 0 ? traits_type::not_eof(c) : traits_type::eof();
    // One write that takes something makes enough room, so the rest stays buffered. With 4096
    // pending and 1000 taken, 3096 bytes move to base and c goes behind them.
    if (pptr() > pbase()) {
        int n;
        do
            n = RawWrite(pbase(), (int)(pptr() - pbase()));
        while (n == 0);
        if (n < 0)
            return traits_type::eof();
        char *rest = pbase() + n;
        ptrdiff_t left = pptr() - rest;
        if (left)
            memmove(base, rest, (size_t)left);
        setp(base, base + size);
        pbump((int)left);
    }
    if (pptr() == epptr())
        return traits_type::eof();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

qmoOStreamBuf::int_type qmoOStreamBuf::overflow(int_type c)
{
    if (!buffer && !AllocateBuffer())
        return traits_type::eof();
    return OverflowArea(buffer, c);
}

qmoOStreamBuf::int_type qmoOStreamBuf::underflow()
{
    qmoAbort("qmoOStreamBuf::underflow () can not be called", kSource, 316);
    return traits_type::eof();
}

bool qmoOStreamBuf::SetSize(int newSize)
{
    int pending = (int)(pptr() - pbase());
    if (newSize < pending || newSize < 1)
        return false;
    if (buffer) {
        char *fresh = new char[newSize];
        if (pending)
            memcpy(fresh, pbase(), (size_t)pending);
        setp(fresh, fresh + newSize);
        pbump(pending);
        delete[] buffer;
        buffer = fresh;
    }
    size = newSize;
    return true;
}

/* ---- Input and output ------------------------------------------------------- */

qmoIOStreamBuf::qmoIOStreamBuf(int bufferSize, char *memory)
    : qmoIStreamBuf(bufferSize, memory), qmoOStreamBuf(bufferSize, memory)
{
    // The qmoOStreamBuf constructor has just laid the put area over the input half, so it is moved
    // here. Memory passed in must hold 2 * bufferSize bytes.
    if (memory) /* the second half is the output's */
        setp(memory + bufferSize, memory + 2 * bufferSize);
}

int qmoIOStreamBuf::AllocateBuffer()
{
    if (buffer)
        return 0;
    int s = size > 0 ? size : 1;
    // With s = 4096 the array has 8192 bytes: input in 0 to 4095, output in 4096 to 8191.
    buffer = new char[2 * (size_t)s];
    setg(buffer, buffer, buffer);
    setp(buffer + s, buffer + 2 * s);
    return 1;
}

// The inherited version would drain to buffer, where the unread input lies.
int qmoIOStreamBuf::sync() { return buffer ? Drain(buffer + size) : 0; }

qmoIOStreamBuf::int_type qmoIOStreamBuf::overflow(int_type c)
{
    if (!buffer && !AllocateBuffer())
        return traits_type::eof();
    return OverflowArea(buffer + size, c);
}

qmoIOStreamBuf::int_type qmoIOStreamBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!buffer && !AllocateBuffer())
        return traits_type::eof();
    // Pending output leaves before the read may block, so a peer that waits for it can answer. If
    // it cannot be written, no read is tried.
    if (Drain(buffer + size) != 0)
        return traits_type::eof();
    return FillArea(buffer);
}

bool qmoIOStreamBuf::SetSize(int newSize)
{
    int unread = (int)(egptr() - gptr());
    int pending = (int)(pptr() - pbase());
    if (newSize < unread || newSize < pending || newSize < 1)
        return false;
    if (buffer) {
        char *fresh = new char[2 * (size_t)newSize];
        if (unread)
            memcpy(fresh, gptr(), (size_t)unread);
        // The output half begins at the size, so its offset changes: growing from 4096 to 8192
        // moves the start of the pending bytes from 4096 to 8192.
        if (pending)
            memcpy(fresh + newSize, pbase(), (size_t)pending);
        setg(fresh, fresh, fresh + unread);
        setp(fresh + newSize, fresh + 2 * newSize);
        pbump(pending);
        delete[] buffer;
        buffer = fresh;
    }
    size = newSize;
    return true;
}

/* ---- Standard handles ------------------------------------------------------- */

IStdSBuf::IStdSBuf() : handle(GetStdHandle(STD_INPUT_HANDLE)) {}

int IStdSBuf::RawRead(char *data, int count)
{
    int n = qmoReadFile(handle, data, count);
    // FillArea takes 0 as "try again" and would loop at the end of the input, so 0 becomes -1.
    return n <= 0 ? -1 : n;
}

OStdSBuf::OStdSBuf(int which)
    : handle(which == 0   ? GetStdHandle(STD_OUTPUT_HANDLE)
             : which == 1 ? GetStdHandle(STD_ERROR_HANDLE)
                          : INVALID_HANDLE_VALUE)
{
}

// The flush has to happen in this class: once its destructor is done, RawWrite is pure virtual
// again. The handle is left open.
OStdSBuf::~OStdSBuf() { sync(); }

int OStdSBuf::RawWrite(const char *data, int count) { return qmoWriteFile(handle, data, count); }

/* ---- Pipes ------------------------------------------------------------------ */

qmoIPipeSBuf::qmoIPipeSBuf(HANDLE h) : pipe(h) {}

qmoIPipeSBuf::~qmoIPipeSBuf()
{
    if (ownsHandle) {
        ownsHandle = false;
        CloseHandle(pipe);
    }
}

int qmoIPipeSBuf::RawRead(char *data, int count)
{
    // Cleared on each call, so the flag describes the latest read alone.
    timedOut = false;
    if (!timeout.IsInfinite() && !pipeReady(pipe, toMilliseconds(timeout))) {
        timedOut = true;
        return -1;
    }
    int n = qmoReadFile(pipe, data, count);
    return n <= 0 ? -1 : n;
}

std::streamsize qmoIPipeSBuf::xsgetn(char *data, std::streamsize n)
{
    std::streamsize got = 0;
    if (n <= 0)
        return 0;
    std::streamsize have = egptr() - gptr();
    if (have > 0) {
        got = std::min(n, have);
        memcpy(data, gptr(), (size_t)got);
        gbump((int)got);
    }
    // With size 4096, 96 bytes buffered and n = 10000, 9904 bytes remain after the copy. Raw reads
    // fill data directly until fewer than 4096 are missing, and the base class fetches those
    // through the buffer.
    while (n - got >= size) {
        int r = RawRead(data + got, (int)std::min<std::streamsize>(n - got, INT_MAX));
        // A short count is how the caller learns of the end or a timeout; bytes already delivered
        // still count.
        if (r <= 0)
            return got;
        got += r;
    }
    return got < n ? got + std::streambuf::xsgetn(data + got, n - got) : got;
}

qmoOPipeSBuf::qmoOPipeSBuf(HANDLE h) : pipe(h) {}

std::streamsize qmoOPipeSBuf::xsputn(const char *data, std::streamsize n)
{
    if (n < size)
        return std::streambuf::xsputn(data, n);
    // Pending bytes must leave first, or the new data would overtake them. If they cannot, 0 says
    // that nothing of data was taken.
    if (buffer && Drain(buffer) != 0)
        return 0;
    std::streamsize done = 0;
    while (done < n) {
        int w = RawWrite(data + done, (int)std::min<std::streamsize>(n - done, INT_MAX));
        // Direct bytes are not kept for a retry, so the returned count tells the caller where to
        // resume.
        if (w < 0)
            break;
        done += w;
    }
    return done;
}

qmoOPipeSBuf::~qmoOPipeSBuf()
{
    if (ownsHandle) {
        // The flush needs the open handle, so it comes before CloseHandle. A released pipe skips
        // both, so its pending bytes need a sync earlier.
        sync();
        ownsHandle = false;
        CloseHandle(pipe);
    }
}

int qmoOPipeSBuf::RawWrite(const char *data, int count) { return qmoWriteFile(pipe, data, count); }

/* ---- Sources of CL streams -------------------------------------------------- */

xstreambuf::~xstreambuf() = default;

std::streambuf *xstreambuf::AcquireInput()
{
    std::streambuf *v = LendInput();
    // A source that lends nothing leaves the flag as it was.
    if (v)
        viewLent = true;
    return v;
}

void xstreambuf::ReleaseInput()
{
    viewLent = false;
    ReturnInput();
}

std::streambuf *xstreambuf::AcquireOutput()
{
    std::streambuf *v = LendOutput();
    if (v)
        viewLent = true;
    return v;
}

void xstreambuf::ReleaseOutput()
{
    viewLent = false;
    ReturnOutput();
}

void xstreambuf::SetTimeout(int32_t, int32_t) {}

qmoTimeval xstreambuf::GetTimeout() { return qmoTimeval(INT_MAX, 0); }

bool xstreambuf::IsTimedOut() { return false; }

// Source and buffer are one object, so GetBuffer returns a part of it that must not be deleted on
// its own.
xistdbuf::xistdbuf() { Init(static_cast<IStdSBuf *>(this)); }

qmoBaseEvent *xistdbuf::CreateEvent() { return new qmoSTDINEvent; }

std::streambuf *xistdbuf::LendInput()
{
    int fd = platHandleDescriptor(handle);
    // A terminal is asked for pending keys, other handles are polled with a wait of 0; Fill runs
    // only if input is reported.
    bool waiting = fd >= 0 && isatty(fd) ? qmoConsoleKeyPending(handle) : pipeReady(handle, 0);
    if (waiting && traits_type::eq_int_type(Fill(), traits_type::eof()))
        SetEnded();
    // The bounds are a snapshot: a later fill or SetSize can move the bytes, and the view does not
    // follow. emplace also destroys the view lent before. Before the first fill the view is empty.
    view.emplace(gptr(), egptr());
    return &*view;
}

xostdbuf::xostdbuf(int which) : OStdSBuf(which) { Init(static_cast<OStdSBuf *>(this)); }

xipipebuf::xipipebuf(HANDLE h) : qmoIPipeSBuf(h) { Init(static_cast<qmoIPipeSBuf *>(this)); }

qmoBaseEvent *xipipebuf::CreateEvent() { return new PipeEventImpl(pipe); }

void xipipebuf::SetTimeout(int32_t seconds, int32_t microseconds)
{
    // The two-integer SetTimeout of this class hides the inherited one, so the call is qualified.
    // The value lands in the field RawRead consults.
    qmoIPipeSBuf::SetTimeout(qmoTimeval(seconds, microseconds));
}

std::streambuf *xipipebuf::LendInput()
{
    /* A fill runs only when a read would not block, so a timeout cannot
    ** stop it; at the end of the pipe it marks the source ended. */
    if (pipeReady(pipe, 0) && traits_type::eq_int_type(Fill(), traits_type::eof()) && !timedOut)
        SetEnded();
    view.emplace(gptr(), egptr());
    return &*view;
}

xopipebuf::xopipebuf(HANDLE h) : qmoOPipeSBuf(h) { Init(static_cast<qmoOPipeSBuf *>(this)); }

/* ---- Pipe events ------------------------------------------------------------ */

bool PipeEventImpl::Poll(const qmoTimeval &wait) { return pipeReady(pipe, toMilliseconds(wait)); }

// Stays 0 until pipeKindLoad has run, so comparisons with GetKind belong after that load row.
int32_t qmoPipeEvent::Kind = 0;

namespace {

void pipeKindLoad() { qmoPipeEvent::Kind = qmoEvent::NewKind(); }

} // namespace

QMO_LOAD_ROW(qmoLoadRowPipeEventKind, QMO_LOAD_PIPE_EVENT_KIND, pipeKindLoad, nullptr);
