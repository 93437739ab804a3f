/*
** Console streams: text streams over the controlling terminal (/dev/tty),
** not over the process's standard input, output or error. The runtime's
** file buffer holds a descriptor no child inherits.
**
** A process without a controlling terminal gets streams that stay closed
** with state bit 4, so every read and write does nothing. Closing is a
** no-op: a console stream is open from construction to destruction.
*/
#pragma once

#include <ext/stdio_filebuf.h>
#include <memory>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoStdinStream : public qmoIStream {
public:
    qmoStdinStream();
    ~qmoStdinStream() override;
    bool DoClose() override { return true; }

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buf;
};

class VYR_EXPORT qmoStdoutStream : public qmoOStream {
public:
    qmoStdoutStream();
    ~qmoStdoutStream() override;
    bool DoClose() override { return true; }

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buf;
};

class VYR_EXPORT qmoStderrStream : public qmoOStream {
public:
    qmoStderrStream();
    ~qmoStderrStream() override;
    bool DoClose() override { return true; }

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buf;
};
