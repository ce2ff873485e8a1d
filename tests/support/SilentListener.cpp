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

// For a listening socket Linux reports the accept queue's length and limit
// in tcpi_unacked and tcpi_sacked.
bool queueInfo(int fd, tcp_info &info)
{
    socklen_t length = sizeof(info);
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
}

} // namespace

SilentListener::SilentListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 || ::listen(m_fd, 0) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    for (int i = 0; i < 8 && !queueFull(); ++i) {
        if (!addFiller(address))
            return;
    }
    m_ready = queueFull();
}

SilentListener::~SilentListener()
{
    for (const int fd : m_fillers)
        ::close(fd);
    ::close(m_fd);
}

bool SilentListener::queueFull() const
{
    tcp_info info{};
    return queueInfo(m_fd, info) && info.tcpi_unacked > info.tcpi_sacked;
}

unsigned SilentListener::queued() const
{
    tcp_info info{};
    return queueInfo(m_fd, info) ? info.tcpi_unacked : 0;
}

bool SilentListener::addFiller(const sockaddr_in &address)
{
    const unsigned before = queued();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    m_fillers.push_back(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)
        return false;
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, 5000) != 1)
        return false;
    // The final ACK reaches the listener right after the client sees the
    // SYN-ACK; wait for the queue to show it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (queued() <= before) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace norvex::test
