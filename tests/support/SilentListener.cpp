#include "norvex/test/SilentListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace norvex::test {
namespace {

// For a listening socket Linux reports the accept queue's length and limit in
// tcpi_unacked and tcpi_sacked.
bool queueInfo(int fd, tcp_info &info)
{
    socklen_t length = sizeof(info);
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
}

bool queueFull(int fd)
{
    tcp_info info{};
    return queueInfo(fd, info) && info.tcpi_unacked > info.tcpi_sacked;
}

unsigned queued(int fd)
{
    tcp_info info{};
    return queueInfo(fd, info) ? info.tcpi_unacked : 0;
}

// One more connection the listener never accepts; true once the queue shows it.
bool addFiller(int listener, const sockaddr_in &address, std::vector<std::intptr_t> &fillers)
{
    const unsigned before = queued(listener);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    fillers.push_back(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)
        return false;
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, 5000) != 1)
        return false;
    // The final ACK reaches the listener right after the client sees the
    // SYN-ACK; wait for the queue to show it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (queued(listener) <= before) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

SilentListener::SilentListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_socket = fd;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 0) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    for (int i = 0; i < 8 && !queueFull(fd); ++i) {
        if (!addFiller(fd, address, m_fillers))
            return;
    }
    m_ready = queueFull(fd);
}

SilentListener::~SilentListener()
{
    for (const std::intptr_t fd : m_fillers)
        ::close(static_cast<int>(fd));
    ::close(static_cast<int>(m_socket));
}

} // namespace norvex::test
