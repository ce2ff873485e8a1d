#include "norvex/test/FeedbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace norvex::test {
namespace {

[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(std::string("feedback listener: ") + what + ": " + std::strerror(errno));
}

} // namespace

FeedbackListener::FeedbackListener()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listenFd);
        fail("bind/listen");
    }
    m_port = ntohs(address.sin_port);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        ::close(m_listenFd);
        fail("eventfd");
    }
    m_hostEnv.emplace("NORVEX_FEEDBACK_HOST", QByteArray("127.0.0.1"));
    m_portEnv.emplace("NORVEX_FEEDBACK_PORT", QByteArray::number(m_port));
    m_thread = std::thread([this] { serve(); });
}

FeedbackListener::~FeedbackListener()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof(one));
    m_thread.join();
    ::close(m_wakeFd);
    ::close(m_listenFd);
}

std::vector<FeedbackListener::Connection> FeedbackListener::connections() const
{
    const std::lock_guard lock(m_mutex);
    return m_connections;
}

bool FeedbackListener::waitForClosed(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        std::size_t closed = 0;
        for (const Connection &connection : m_connections)
            closed += connection.closed ? 1 : 0;
        return closed >= count;
    });
}

void FeedbackListener::serve()
{
    struct Open {
        int fd;
        std::size_t index; // into m_connections
    };
    std::vector<Open> open;

    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        for (const Open &entry : open)
            fds.push_back({entry.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        const std::size_t polled = open.size(); // connections accepted below were not polled yet

        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0)
                    break;
                const std::lock_guard lock(m_mutex);
                m_connections.push_back({});
                open.push_back({client, m_connections.size() - 1});
                m_changed.notify_all();
            }
        }

        // Read what each ready connection holds; an orderly end or a reset
        // marks it closed.
        std::vector<Open> stillOpen;
        for (std::size_t i = 0; i < open.size(); ++i) {
            const Open entry = open[i];
            const short events = i < polled ? fds[i + 2].revents : 0;
            bool ended = false;
            bool reset = false;
            if (events != 0) {
                char buffer[4096];
                for (;;) {
                    const ssize_t got = ::recv(entry.fd, buffer, sizeof(buffer), 0);
                    if (got > 0) {
                        const std::lock_guard lock(m_mutex);
                        m_connections[entry.index].received.append(buffer, static_cast<int>(got));
                        continue;
                    }
                    if (got == 0) {
                        ended = true;
                    } else if (errno == EINTR) {
                        continue;
                    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                        ended = true;
                        reset = true;
                    }
                    break;
                }
            }
            if (ended) {
                ::close(entry.fd);
                const std::lock_guard lock(m_mutex);
                m_connections[entry.index].closed = true;
                m_connections[entry.index].reset = reset;
            } else {
                stillOpen.push_back(entry);
            }
        }
        open = std::move(stillOpen);
        const std::lock_guard lock(m_mutex);
        m_changed.notify_all();
    }
    for (const Open &entry : open)
        ::close(entry.fd);
}

} // namespace norvex::test
