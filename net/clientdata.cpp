#include "norvex/net/clientdata.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/Gbk.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

namespace norvex::net {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one socket descriptor; closing it is what ends the connection, so every
// way out of a send (an encoding failure included) releases it.
class SocketFd {
public:
    explicit SocketFd(int fd) : m_fd(fd) {}
    ~SocketFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SocketFd(SocketFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    SocketFd(const SocketFd &) = delete;
    SocketFd &operator=(const SocketFd &) = delete;
    SocketFd &operator=(SocketFd &&) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};

// The end of the whole send, connection included: a server that takes a
// byte now and then cannot hold the window beyond it.
struct Deadline {
    explicit Deadline(long seconds) : seconds(seconds), at(Clock::now() + std::chrono::seconds(seconds)) {}

    NetworkError exceeded(const QString &server) const
    {
        return NetworkError(QStringLiteral("sending feedback to %1 took longer than %2 seconds, the limit of one "
                                           "request (NORVEX_REQUEST_TIMEOUT)")
                                .arg(server)
                                .arg(seconds));
    }

    long seconds;
    Clock::time_point at;
};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString serverName(const QString &host, quint16 port)
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

// IPv4 only: the feedback server is reached over IPv4, also when a name also
// has IPv6 addresses.
std::vector<sockaddr_in> resolveIpv4(const QString &host, quint16 port)
{
    const QByteArray hostBytes = host.toUtf8();
    sockaddr_in literal{};
    literal.sin_family = AF_INET;
    literal.sin_port = htons(port);
    if (::inet_pton(AF_INET, hostBytes.constData(), &literal.sin_addr) == 1)
        return {literal};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(hostBytes.constData(), nullptr, &hints, &found);
    if (rc != 0) {
        const QString reason = rc == EAI_SYSTEM ? systemText(errno) : QString::fromLocal8Bit(::gai_strerror(rc));
        throw NetworkError(
            QStringLiteral("cannot find the IPv4 address of the feedback server \"%1\": %2").arg(host, reason));
    }
    std::vector<sockaddr_in> addresses;
    for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof(sockaddr_in));
        address.sin_port = htons(port);
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    if (addresses.empty())
        throw NetworkError(QStringLiteral("the feedback server \"%1\" has no IPv4 address").arg(host));
    return addresses;
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Waits until fd is ready for the given events; false when the deadline passed.
bool waitReady(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int timeout = remainingMs(deadline);
        const int rc = ::poll(&entry, 1, timeout);
        if (rc > 0)
            return true;
        if (rc == 0) {
            if (Clock::now() >= deadline)
                return false;
            continue; // poll's single wait is capped; the deadline is not reached yet
        }
        if (errno != EINTR)
            throw NetworkError(QStringLiteral("waiting on the feedback connection failed: %1").arg(systemText(errno)));
    }
}

NetworkError connectError(int error, const QString &server)
{
    switch (error) {
    case ECONNREFUSED:
        return NetworkError(
            QStringLiteral("the feedback server %1 refused the connection (is it running?)").arg(server));
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return NetworkError(QStringLiteral("the feedback server %1 cannot be reached: %2; check the network connection")
                                .arg(server, systemText(error)));
    case ETIMEDOUT:
        return NetworkError(QStringLiteral("the feedback server %1 did not answer (connection timed out)").arg(server));
    default:
        return NetworkError(
            QStringLiteral("cannot connect to the feedback server %1: %2").arg(server, systemText(error)));
    }
}

// A non-blocking connect bounded by our own time-out, so a server that never
// answers cannot hold the window for the minutes the system would wait.
// Returns 0 once connected, otherwise the system's error code.
int connectOne(int fd, const sockaddr_in &address, const QString &server, const Deadline &whole)
{
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;

    const long timeoutSeconds = config::connectTimeoutSeconds();
    const Clock::time_point connectDeadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    if (!waitReady(fd, POLLOUT, std::min(connectDeadline, whole.at))) {
        if (Clock::now() >= whole.at)
            throw whole.exceeded(server);
        throw NetworkError(QStringLiteral("no connection to the feedback server %1 within %2 seconds")
                               .arg(server)
                               .arg(timeoutSeconds));
    }
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

SocketFd openConnection(const QString &host, quint16 port, const Deadline &whole)
{
    const QString server = serverName(host, port);
    int lastError = 0;
    for (const sockaddr_in &address : resolveIpv4(host, port)) {
        SocketFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
        if (socket.get() < 0)
            throw NetworkError(QStringLiteral("cannot create a network socket: %1").arg(systemText(errno)));
        lastError = connectOne(socket.get(), address, server, whole);
        if (lastError == 0)
            return socket;
    }
    throw connectError(lastError, server);
}

// Writes every byte: partial writes and interrupted calls continue where they
// stopped; MSG_NOSIGNAL turns a reset peer into an error instead of SIGPIPE.
void writeAll(int fd, const QByteArray &bytes, const QString &server, const Deadline &whole)
{
    const char *data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    const auto stallLimit = std::chrono::seconds(config::stallTimeoutSeconds());
    while (left > 0) {
        const ssize_t sent = ::send(fd, data, left, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            left -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(fd, POLLOUT, std::min(Clock::now() + stallLimit, whole.at))) {
                if (Clock::now() >= whole.at)
                    throw whole.exceeded(server);
                throw NetworkError(QStringLiteral("sending feedback to %1 failed: the server took no data for %2 "
                                                  "seconds")
                                       .arg(server)
                                       .arg(stallLimit.count()));
            }
            continue;
        }
        throw NetworkError(
            QStringLiteral("sending feedback to %1 failed: %2").arg(server, systemText(sent < 0 ? errno : EIO)));
    }
}

} // namespace

void client_send_liuyan(const QString &text)
{
    const QString host = config::feedbackHost();
    const quint16 port = config::feedbackPort();
    const Deadline whole(config::requestTimeoutSeconds());
    const SocketFd socket = openConnection(host, port, whole);
    // Encoded only now: a text GBK cannot hold still costs a connection, which
    // the server sees closing without any byte.
    const QByteArray bytes = encodeGbk(text);
    writeAll(socket.get(), bytes, serverName(host, port), whole);
}

} // namespace norvex::net
