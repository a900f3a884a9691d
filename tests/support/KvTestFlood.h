#pragma once

// A flood of reconnecting clients on loopback, for tests of servers that
// must stay reachable under it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>

#include <atomic>
#include <thread>
#include <vector>

namespace kvtest {

// Clients that connect from 127.0.0.2 to .9, never send, and open a new
// connection whenever the server closes one, as a crowd of broken scripts
// does. Runs on its own threads until `made` connections were made or it is
// stopped. Holds threads × perThread descriptors of this process at once
// (see KvTestDescriptors.h for making room for them); a client that cannot
// be opened stays closed.
class ReconnectingFlood
{
public:
    ReconnectingFlood(quint16 port, int threads, int perThread, long made) : m_port(port), m_target(made)
    {
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this, t, perThread] { run(t, perThread); });
    }
    ~ReconnectingFlood() { stop(); }
    void stop()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
        m_threads.clear();
    }
    long made() const { return m_made; }

private:
    int open(int source)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return -1;
        // The flood's many local ports must not keep tests that run beside it
        // from listening on a port they were just given: with this set on both
        // sides, a connection's local port does not block a listener's bind.
        const int reuse = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + uint32_t(source % 8));
        ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        ++m_made;
        return fd;
    }
    bool done() const { return m_stop || m_made >= m_target; }
    void run(int t, int perThread)
    {
        std::vector<pollfd> polls;
        for (int i = 0; i < perThread && !done(); ++i)
            polls.push_back({open(t + i), POLLIN, 0});
        while (!done()) {
            if (::poll(polls.data(), polls.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < polls.size() && !done(); ++i) {
                if (polls[i].fd >= 0 && !(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (polls[i].fd >= 0)
                    ::close(polls[i].fd);
                polls[i].fd = open(t + int(i));
            }
        }
        for (const pollfd &p : polls)
            if (p.fd >= 0)
                ::close(p.fd);
    }

    quint16 m_port;
    long m_target;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_made{0};
    std::vector<std::thread> m_threads;
};

} // namespace kvtest
