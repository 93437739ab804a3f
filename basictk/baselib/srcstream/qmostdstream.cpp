/*
** Console streams. See qmostdstream.h.
*/
#include "basictk/baselib/srcstream/qmostdstream.h"

#include <fcntl.h>
#include <unistd.h>

#include "basictk/baselib/srcstream/qmoserializer.h"

namespace {

// Each constructor opens the terminal anew and attaches a file buffer of its own to the stream.
// Each destructor calls Close() while that buffer still exists, and the two output streams then
// push what it holds to the terminal.
const char kConsole[] = "/dev/tty";

/* Opens the device; without it the stream stays closed and bad. */
template <class Stream>
void openConsole(Stream &s, std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> &buf, std::ios_base::openmode mode)
{
    int fd = open(kConsole, (mode & std::ios_base::out ? O_WRONLY : O_RDONLY) | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        buf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, mode);
        if (buf->is_open()) {
            s.Attach(buf.get(), qmoAsciiSerializer::GetInstance());
            return;
        }
        buf.reset();
        // A buffer that failed to open has not taken the descriptor over, so it is closed here; an
        // open one closes it when it is destroyed.
        close(fd);
    }
    s.SetState(QMO_STREAM_BAD);
}

} // namespace

qmoStdinStream::qmoStdinStream() { openConsole(*this, m_buf, std::ios_base::in); }

qmoStdinStream::~qmoStdinStream() { Close(); }

qmoStdoutStream::qmoStdoutStream() { openConsole(*this, m_buf, std::ios_base::out); }

qmoStdoutStream::~qmoStdoutStream()
{
    Close();
    if (m_buf)
        m_buf->pubsync();
}

qmoStderrStream::qmoStderrStream() { openConsole(*this, m_buf, std::ios_base::out); }

qmoStderrStream::~qmoStderrStream()
{
    Close();
    if (m_buf)
        m_buf->pubsync();
}
