/*
** Pipe streams. See qmopipestream.h.
*/
#include "basictk/baselib/srcstream/qmopipestream.h"

#include "basictk/baselib/baselibsrc/qmoprocess.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "platform/platerror.h"
#include "platform/platwin32x.h"

namespace {

qmoIOSerializer *orBinary(qmoIOSerializer *serializer)
{
    return serializer ? serializer : qmoBinarySerializer::GetInstance();
}

int descriptorOf(HANDLE pipe)
{
    // An invalid handle answers -1 at once, which is what GetHandle reports for a stream that
    // holds no pipe end.
    if (pipe == INVALID_HANDLE_VALUE)
        return -1;
    // The last-error value is put back after the lookup, so asking for a descriptor does not
    // disturb an error the caller has yet to read.
    DWORD keep = GetLastError();
    int fd = platHandleDescriptor(pipe);
    SetLastError(keep);
    return fd;
}

/* Takes the end out of the buffer (which then no longer closes it) and
** deletes the buffer. */
template <class Buf> HANDLE release(Buf *&buf)
{
    HANDLE h = buf->GetHandle();
    buf->ReleaseHandle();
    delete buf;
    buf = nullptr;
    return h;
}

} // namespace

/* ---- Input ---------------------------------------------------------------- */

qmoIPipeStream::qmoIPipeStream(HANDLE pipe, qmoIOSerializer *serializer) { Open(pipe, serializer); }

qmoIPipeStream::~qmoIPipeStream() { Close(); }

void qmoIPipeStream::Open(HANDLE pipe, qmoIOSerializer *serializer)
{
    // What was open must go first, because m_pipe and m_buf are overwritten below and the old
    // buffer would be lost.
    Close();
    // From here m_pipe and the buffer hold the same handle, and only one of them may close it.
    // DoClose and Detach therefore take it out of the buffer before deleting that buffer.
    m_pipe.Set(pipe);
    m_buf = new xipipebuf(pipe);
    OpenInput(m_buf, orBinary(serializer));
}

HANDLE qmoIPipeStream::Detach()
{
    if (!m_buf)
        return INVALID_HANDLE_VALUE;
    m_buf->pubsync();
    // Cleared before release deletes the buffer, so that m_ibuf is not left pointing at it.
    m_ibuf = nullptr;
    HANDLE h = release(m_buf);
    m_source = nullptr;
    m_pipe.Set(INVALID_HANDLE_VALUE);
    // m_buf is null by now, so DoClose returns before it reaches m_pipe.Close and the end handed
    // to the caller stays open.
    Close();
    return h;
}

bool qmoIPipeStream::DoClose()
{
    // The base class closes while the buffer still exists; only then is the buffer deleted, and
    // the pipe end is closed last.
    qmoICLStream::DoClose();
    if (!m_buf)
        return true;
    release(m_buf);
    m_source = nullptr;
    MarkClosed();
    m_pipe.Close();
    return true;
}

int qmoIPipeStream::GetHandle() { return descriptorOf(m_pipe.Get()); }

/* ---- Output --------------------------------------------------------------- */

qmoOPipeStream::qmoOPipeStream(HANDLE pipe, qmoIOSerializer *serializer) { Open(pipe, serializer); }

qmoOPipeStream::~qmoOPipeStream() { Close(); }

void qmoOPipeStream::Open(HANDLE pipe, qmoIOSerializer *serializer)
{
    Close();
    m_pipe.Set(pipe);
    m_buf = new xopipebuf(pipe);
    OpenOutput(m_buf, orBinary(serializer));
}

HANDLE qmoOPipeStream::Detach()
{
    if (!m_buf)
        return INVALID_HANDLE_VALUE;
    // Pending bytes are pushed out while the buffer still has its handle; release takes the handle
    // away and deletes the buffer.
    m_buf->pubsync();
    m_obuf = nullptr;
    HANDLE h = release(m_buf);
    m_source = nullptr;
    m_pipe.Set(INVALID_HANDLE_VALUE);
    Close();
    return h;
}

bool qmoOPipeStream::DoClose()
{
    bool ok = qmoOCLStream::DoClose(); /* writes what is pending */
    if (!m_buf)
        return ok;
    release(m_buf);
    m_source = nullptr;
    MarkClosed();
    m_pipe.Close();
    return true;
}

int qmoOPipeStream::GetHandle() { return descriptorOf(m_pipe.Get()); }

/* ---- Both ends ------------------------------------------------------------ */

qmoPipeStream::~qmoPipeStream() { Close(); }

bool qmoPipeStream::Open()
{
    Close();
    HANDLE r, w;
    // The write end comes first in this call and the read end second; m_in must get r and m_out
    // must get w.
    if (!qmoCreatePipe(&w, &r, false))
        return false;
    m_open = true;
    m_in.Open(r, qmoBinarySerializer::GetInstance());
    m_out.Open(w, qmoBinarySerializer::GetInstance());
    return true;
}

void qmoPipeStream::Close()
{
    // Makes a repeated Close harmless, such as the destructor's after an explicit one.
    if (!m_open)
        return;
    m_in.Close();
    m_out.Close();
    m_open = false;
}
