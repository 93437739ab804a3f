// Loopback sockets of the fuzz targets: listeners on 127.0.0.1 with a port
// of the system's choice, and sends, accepts and reads that each wait at
// most a given time, so a target never hangs on a peer.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A bound socket of the type on 127.0.0.1 (listening when a stream); *port
// in: the port wanted (0 any), out: the port it has. -1 on failure.
inline int fuzz_bind_loopback(int type, int *port)
{
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)*port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(fd, (sockaddr *)&sa, sizeof sa) != 0 || (type == SOCK_STREAM && listen(fd, 8) != 0) ||
        getsockname(fd, (sockaddr *)&sa, &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return fd;
}

inline int fuzz_connect_loopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr *)&sa, sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool fuzz_wait_fd(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    int n;
    do
        n = poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    return n == 1;
}

// An accepted connection within ms, or -1.
inline int fuzz_accept(int listener, int ms)
{
    if (!fuzz_wait_fd(listener, POLLIN, ms))
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Every byte, each wait for room at most ms.
inline bool fuzz_send_all(int fd, const void *data, size_t size, int ms = 2000)
{
    const char *p = (const char *)data;
    while (size > 0) {
        if (!fuzz_wait_fd(fd, POLLOUT, ms))
            return false;
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

// What arrives until the peer closes, nothing came for ms, or max bytes
// are there (never more).
inline std::string fuzz_read_until_quiet(int fd, int ms, size_t max = 1 << 20)
{
    std::string out;
    char chunk[4096];
    while (out.size() < max && fuzz_wait_fd(fd, POLLIN, ms)) {
        size_t want = max - out.size() < sizeof chunk ? max - out.size() : sizeof chunk;
        ssize_t n = recv(fd, chunk, want, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        out.append(chunk, (size_t)n);
    }
    return out;
}

// A peer on a loopback port that answers one connection: it accepts within
// the time-out, sends the answer, ends its output and reads what the client
// sends until the client closes (a close with unread input would reset the
// connection and could cost the client the answer). Join takes what was
// read.
class FuzzAnsweringPeer {
public:
    explicit FuzzAnsweringPeer(std::string answer, int ms = 2000) : m_answer(std::move(answer)), m_ms(ms)
    {
        m_listener = fuzz_bind_loopback(SOCK_STREAM, &m_port);
        if (m_listener >= 0)
            m_thread = std::thread([this] { Serve(); });
    }
    ~FuzzAnsweringPeer() { Join(); }
    int Port() const { return m_listener >= 0 ? m_port : -1; }
    const std::string &Join()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            close(m_listener);
        m_listener = -1;
        return m_received;
    }

private:
    void Serve()
    {
        int fd = fuzz_accept(m_listener, m_ms);
        if (fd < 0)
            return;
        fuzz_send_all(fd, m_answer.data(), m_answer.size(), m_ms);
        shutdown(fd, SHUT_WR);
        m_received = fuzz_read_until_quiet(fd, m_ms);
        close(fd);
    }

    std::string m_answer;
    int m_ms;
    int m_port = 0;
    int m_listener = -1;
    std::string m_received;
    std::thread m_thread;
};
