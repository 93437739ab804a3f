/*
** Pipe streams: CL streams over the ends of an anonymous pipe, which a
** child process can take as its standard input or output.
**
** A stream opened over a pipe end owns it: closing the stream closes the
** end, unless Detach took it out first. GetHandle answers the end's
** descriptor (the OS handle a child takes on Linux), -1 when closed.
** qmoPipeStream joins both ends of one pipe inside the process; its ends
** are never inherited by children.
*/
#pragma once

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/baselib/baselibsrc/qmoprocess.h"
#include "basictk/baselib/srcstream/qmoclstream.h"
#include "basictk/baselib/streamsrc/gensbuf.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class VYR_EXPORT qmoIPipeStream : public qmoICLStream, public qmoProcess::IStream {
public:
    qmoIPipeStream() = default;
    /* A null serializer means the binary one. */
    explicit qmoIPipeStream(HANDLE pipe, qmoIOSerializer *serializer = nullptr);
    ~qmoIPipeStream() override;

    /* Closes what was open, then opens over the pipe end. */
    void Open(HANDLE pipe, qmoIOSerializer *serializer = nullptr);
    /* Closes the stream and hands the pipe end to the caller
    ** (INVALID_HANDLE_VALUE when none). */
    HANDLE Detach();
    bool DoClose() override;
    int GetHandle() override;
    HANDLE GetPipe() const { return m_pipe.Get(); }

private:
    qmoPipeHandle m_pipe;
    xipipebuf *m_buf = nullptr;
};

class VYR_EXPORT qmoOPipeStream : public qmoOCLStream, public qmoProcess::OStream {
public:
    qmoOPipeStream() = default;
    explicit qmoOPipeStream(HANDLE pipe, qmoIOSerializer *serializer = nullptr);
    ~qmoOPipeStream() override;

    void Open(HANDLE pipe, qmoIOSerializer *serializer = nullptr);
    /* Writes what is pending, closes the stream and hands the end over. */
    HANDLE Detach();
    bool DoClose() override;
    int GetHandle() override;
    HANDLE GetPipe() const { return m_pipe.Get(); }

private:
    qmoPipeHandle m_pipe;
    xopipebuf *m_buf = nullptr;
};

/* Both ends of one pipe: what goes into the output comes out of the input. */
class VYR_EXPORT qmoPipeStream : public qmoObject {
public:
    qmoPipeStream() = default;
    ~qmoPipeStream() override;

    /* A new pipe, both ends binary; false when it cannot be made. */
    bool Open();
    void Close();
    bool IsOpen() const { return m_open; }
    qmoIPipeStream &GetInput() { return m_in; }
    qmoOPipeStream &GetOutput() { return m_out; }

private:
    qmoIPipeStream m_in;
    qmoOPipeStream m_out;
    bool m_open = false;
};
