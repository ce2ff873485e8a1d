/*
 * Implements TcpStream with BSD sockets. resolveIpv4 turns a host into IPv4 endpoints, connect
 * opens a non-blocking socket and waits until it is writable, and sendAll pushes bytes whenever
 * the kernel accepts them. Every wait goes through waitWritable, whose sliced polling keeps
 * deadlines and aborts honoured. classify maps every errno to the shared kinds.
 */
#include "TcpStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace norvex::net {
namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Unlisted codes become Kind::other but keep the system's text.
SocketError classify(int error)
{
    switch (error) {
    case ECONNREFUSED:
        return {SocketError::Kind::refused, systemText(error)};
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return {SocketError::Kind::unreachable, systemText(error)};
    case ETIMEDOUT:
        return {SocketError::Kind::timedOut, systemText(error)};
    default:
        return {SocketError::Kind::other, systemText(error)};
    }
}

sockaddr_in toSockaddr(const Ipv4Endpoint &endpoint)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    // The address bytes are copied as stored, already in network order; only the port needs htons.
    std::memcpy(&address.sin_addr, endpoint.address, sizeof endpoint.address);
    return address;
}

Ipv4Endpoint fromInAddr(const in_addr &address, quint16 port)
{
    Ipv4Endpoint endpoint;
    std::memcpy(endpoint.address, &address, sizeof endpoint.address);
    endpoint.port = port;
    return endpoint;
}

// Waits until fd is writable: true when ready, false when the deadline passed,
// the error of poll otherwise.
std::variant<bool, SocketError> waitWritable(int fd, SteadyClock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        const int rc = ::poll(&entry, 1, waitSliceMs(deadline));
        if (rc > 0)
            return true;
        if (rc == 0) {
            if (auto outcome = afterQuietSlice(deadline))
                return *outcome;
            continue; // poll's single wait is capped; the deadline is not reached yet
        }
        // EINTR retries the poll with a freshly computed slice; other errors end the wait.
        if (errno != EINTR)
            return classify(errno);
    }
}

} // namespace

Resolved resolveIpv4(const QString &host, quint16 port)
{
    const QByteArray hostBytes = host.toUtf8();
    in_addr literal{};
    // A dotted-quad literal skips the resolver and yields exactly one endpoint.
    if (::inet_pton(AF_INET, hostBytes.constData(), &literal) == 1)
        return {{fromInAddr(literal, port)}, {}};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(hostBytes.constData(), nullptr, &hints, &found);
    if (rc != 0)
        return {{}, rc == EAI_SYSTEM ? systemText(errno) : QString::fromLocal8Bit(::gai_strerror(rc))};
    Resolved resolved;
    for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        // Entries are filtered despite the AF_INET hint, and the length check guards the memcpy
        // below.
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof(sockaddr_in));
        resolved.endpoints.push_back(fromInAddr(address.sin_addr, port));
    }
    ::freeaddrinfo(found);
    // This can hold no endpoints and an empty failure when no entry passed the filter.
    return resolved;
}

std::variant<TcpStream, SocketError> TcpStream::connect(const Ipv4Endpoint &endpoint, SteadyClock::time_point deadline)
{
    // Non-blocking, so connect returns at once and the wait below is bounded by the deadline.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return classify(errno);
    // From here the stream owns the descriptor, so every early return closes it.
    TcpStream stream(fd);

    const sockaddr_in address = toSockaddr(endpoint);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
        return stream;
    // EINTR is treated like EINPROGRESS, since the attempt carries on in the background.
    if (errno != EINPROGRESS && errno != EINTR)
        return classify(errno);

    const std::variant<bool, SocketError> ready = waitWritable(fd, deadline);
    if (const auto *error = std::get_if<SocketError>(&ready))
        return *error;
    if (!std::get<bool>(ready))
        return SocketError{SocketError::Kind::deadlinePassed, {}};
    // Writability only says the attempt ended; SO_ERROR says how, e.g. ECONNREFUSED becomes
    // Kind::refused.
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return classify(errno);
    if (error != 0)
        return classify(error);
    return stream;
}

TcpStream::~TcpStream()
{
    // -1 marks a moved-from stream.
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

TcpStream::TcpStream(TcpStream &&other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

// Partial writes and interrupted calls continue where they stopped;
// MSG_NOSIGNAL turns a reset peer into an error instead of SIGPIPE.
std::optional<SocketError> TcpStream::sendAll(const QByteArray &bytes, std::chrono::seconds stallLimit,
                                              SteadyClock::time_point deadline)
{
    const int fd = static_cast<int>(m_handle);
    const char *data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    // send may accept only part of the data, so the pointer and the remaining count advance by
    // what it took.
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
            // The stall limit restarts from now on each wait, so any progress resets it, but never
            // past the overall deadline.
            const std::variant<bool, SocketError> ready =
                waitWritable(fd, std::min(SteadyClock::now() + stallLimit, deadline));
            if (const auto *error = std::get_if<SocketError>(&ready))
                return *error;
            if (!std::get<bool>(ready))
                return SocketError{SocketError::Kind::deadlinePassed, {}};
            continue;
        }
        // send returning 0 sets no errno, so EIO stands in.
        return classify(sent < 0 ? errno : EIO);
    }
    return std::nullopt;
}

} // namespace norvex::net
