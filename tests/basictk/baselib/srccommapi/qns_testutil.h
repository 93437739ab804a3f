/*
** Peers for the name-server tests on loopback: the wire encodings written
** from the protocol's layout (big-endian 32-bit numbers, texts as a length
** and the bytes), a TCP daemon that answers scripted replies, and a UDP
** socket the tests drive by hand.
*/
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qnstest {

inline std::string be32(int32_t v)
{
    uint32_t n = htonl((uint32_t)v);
    return std::string((const char *)&n, 4);
}

inline std::string text(const std::string &s) { return be32((int32_t)s.size()) + s; }

inline std::string record(int32_t pid, const std::map<std::string, std::string> &fields)
{
    std::string out = be32(pid) + be32((int32_t)fields.size());
    for (const auto &f : fields)
        out += be32((int32_t)f.first.size()) + text(f.first) + be32((int32_t)f.second.size()) + text(f.second);
    return out;
}

inline std::string header(int code) { return std::string("\x64\0\0\0", 4) + (char)code; }

inline std::string be64double(double d)
{
    uint64_t bits;
    memcpy(&bits, &d, 8);
    std::string out(8, '\0');
    for (int i = 0; i < 8; i++)
        out[i] = (char)(bits >> (56 - 8 * i));
    return out;
}

/* Exact reads from a connected socket; false when the peer closed. */
inline bool readExact(int fd, std::string &out, size_t n)
{
    out.resize(n);
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, &out[got], n - got, 0);
        if (r <= 0)
            return false;
        got += (size_t)r;
    }
    return true;
}

/* A daemon on 127.0.0.1: for every request it reads the request through
** the test's reader (which consumes the body and answers the reply bytes;
** an empty answer with close set drops the connection). */
class FakeDaemon {
public:
    struct Reply {
        std::string bytes;
        bool close = false;
    };
    /* fd of the connection, the command code; reads the rest itself. */
    typedef std::function<Reply(int fd, int code)> Handler;

    explicit FakeDaemon(Handler handler) : m_handler(std::move(handler))
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, (sockaddr *)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_listen, (sockaddr *)&a, &len);
        m_port = ntohs(a.sin_port);
        listen(m_listen, 64);
        m_thread = std::thread([this] { Loop(); });
    }
    ~FakeDaemon()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_conns)
            close(fd);
        close(m_listen);
    }
    int Port() const { return m_port; }
    int Accepted() const { return m_accepted.load(); }
    int Closed() const { return m_closed.load(); }
    /* The raw bytes of every request, in arrival order. */
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_requests;
    }
    void Note(const std::string &bytes)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(bytes);
    }

private:
    void Loop()
    {
        while (!m_stop) {
            std::vector<pollfd> fds;
            fds.push_back({m_listen, POLLIN, 0});
            for (int fd : m_conns)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                int c = accept(m_listen, nullptr, nullptr);
                if (c >= 0) {
                    m_conns.push_back(c);
                    m_accepted++;
                }
            }
            for (size_t i = 1; i < fds.size(); i++) {
                if (!fds[i].revents)
                    continue;
                int fd = fds[i].fd;
                std::string head;
                bool keep = readExact(fd, head, 5);
                if (keep) {
                    Note(head);
                    Reply r = m_handler(fd, (unsigned char)head[4]);
                    if (!r.bytes.empty())
                        send(fd, r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL);
                    keep = !r.close;
                }
                if (!keep) {
                    close(fd);
                    m_closed++;
                    for (auto it = m_conns.begin(); it != m_conns.end(); ++it)
                        if (*it == fd) {
                            m_conns.erase(it);
                            break;
                        }
                }
            }
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_conns;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0}, m_closed{0};
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

/* A UDP socket bound to a loopback address (port 0: any). */
struct UdpPeer {
    int fd = -1;
    int port = 0;
    explicit UdpPeer(const char *address = "127.0.0.1", int wanted = 0)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)wanted);
        inet_pton(AF_INET, address, &a.sin_addr);
        bind(fd, (sockaddr *)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, (sockaddr *)&a, &len);
        port = ntohs(a.sin_port);
    }
    ~UdpPeer() { close(fd); }
    /* One datagram within ms, with its sender; false on time-out. */
    bool Receive(std::string &data, sockaddr_in &from, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        char buf[70000];
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, (sockaddr *)&from, &len);
        if (n < 0)
            return false;
        data.assign(buf, (size_t)n);
        return true;
    }
    void SendTo(const sockaddr_in &to, const std::string &data)
    {
        sendto(fd, data.data(), data.size(), 0, (const sockaddr *)&to, sizeof to);
    }
};

/* Sets QVLQNSPORT for the scope. */
struct PortEnv {
    explicit PortEnv(int port) { setenv("QVLQNSPORT", std::to_string(port).c_str(), 1); }
    ~PortEnv() { unsetenv("QVLQNSPORT"); }
};

} // namespace qnstest
