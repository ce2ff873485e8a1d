/*
 * Provides the Windows side of TcpStream: resolving a host to IPv4 endpoints, opening a
 * non-blocking TCP connection bounded by a deadline, and sending a whole buffer. Each public entry
 * first makes sure Winsock is started through winsockReady. resolveIpv4 reports failures as text
 * inside Resolved, while connect and sendAll return SocketError values that classify builds from
 * Winsock codes. connect and sendAll share waitWritable, which runs select in slices until the
 * socket is ready or afterQuietSlice ends the wait. A TcpStream owns its SOCKET, stored as an
 * intptr_t handle where -1 means none, and closes it when destroyed.
 */
#include "TcpStream.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace norvex::net {
namespace {

// Winsock wants one WSAStartup before any other call; it is never undone,
// the end of the process releases it.
bool winsockReady()
{
    // A static local is initialised once, even across threads, so a failed WSAStartup is
    // remembered and never retried.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

QString systemText(int error)
{
    wchar_t *buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which is why the address
    // of buffer is passed and LocalFree follows.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length > 0 ? QString::fromWCharArray(buffer, static_cast<int>(length)).trimmed() : QString();
    LocalFree(buffer);
    // The final trimmed drops the leading blank when no system text was found; for example, error
    // 5 with no text gives "(Winsock error 5)".
    return QStringLiteral("%1 (Winsock error %2)").arg(text).arg(error).trimmed();
}

SocketError classify(int error)
{
    // Only connection-level causes get their own kind; every other code becomes other, and every
    // kind still carries the system text.
    switch (error) {
    case WSAECONNREFUSED:
        return {SocketError::Kind::refused, systemText(error)};
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
        return {SocketError::Kind::unreachable, systemText(error)};
    case WSAETIMEDOUT:
        return {SocketError::Kind::timedOut, systemText(error)};
    default:
        return {SocketError::Kind::other, systemText(error)};
    }
}

SocketError notStarted()
{
    return {SocketError::Kind::other, QStringLiteral("Winsock could not be started")};
}

sockaddr_in toSockaddr(const Ipv4Endpoint &endpoint)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Only the port needs htons; the address bytes are copied verbatim, as fromInAddr copies them
    // back, so an endpoint keeps in_addr's byte order.
    address.sin_port = htons(endpoint.port);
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

// Waits until the socket is writable or its connect failed (select, not
// WSAPoll: older WSAPoll never reports a refused connect). True when one of
// them happened, false when the deadline passed.
std::variant<bool, SocketError> waitWritable(SOCKET socket, SteadyClock::time_point deadline)
{
    for (;;) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(socket, &writable);
        fd_set failed;
        FD_ZERO(&failed);
        FD_SET(socket, &failed);
        const int ms = waitSliceMs(deadline);
        // Splits the slice into seconds and microseconds; 1500 ms becomes {1, 500000}.
        timeval timeout{ms / 1000, (ms % 1000) * 1000};
        // Winsock ignores select's first argument. The socket is also in the failed set, so a
        // refused connect wakes the wait as well.
        const int rc = ::select(0, nullptr, &writable, &failed, &timeout);
        // Ready can mean failure; callers read SO_ERROR to tell the two apart.
        if (rc > 0)
            return true;
        if (rc == 0) {
            if (auto outcome = afterQuietSlice(deadline))
                return *outcome;
            continue; // a single wait is capped; the deadline is not reached yet
        }
        return classify(WSAGetLastError());
    }
}

} // namespace

Resolved resolveIpv4(const QString &host, quint16 port)
{
    if (!winsockReady())
        return {{}, notStarted().text};
    const QByteArray hostBytes = host.toUtf8();
    in_addr literal{};
    // A dotted IPv4 literal needs no lookup and yields exactly one endpoint.
    if (::inet_pton(AF_INET, hostBytes.constData(), &literal) == 1)
        return {{fromInAddr(literal, port)}, {}};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    // No service is passed to getaddrinfo; the port is attached afterwards through fromInAddr.
    const int rc = ::getaddrinfo(hostBytes.constData(), nullptr, &hints, &found);
    if (rc != 0)
        return {{}, systemText(rc)};
    Resolved resolved;
    for (const addrinfo *entry = found; entry != nullptr; entry = entry->ai_next) {
        // Skips entries that are not IPv4 or are too short to copy as sockaddr_in.
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof(sockaddr_in));
        resolved.endpoints.push_back(fromInAddr(address.sin_addr, port));
    }
    ::freeaddrinfo(found);
    return resolved;
}

std::variant<TcpStream, SocketError> TcpStream::connect(const Ipv4Endpoint &endpoint, SteadyClock::time_point deadline)
{
    if (!winsockReady())
        return notStarted();
    // Not inherited by child processes, like SOCK_CLOEXEC elsewhere.
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return classify(WSAGetLastError());
    // Wrapping the socket at once lets every early return below close it through the destructor.
    TcpStream stream(static_cast<std::intptr_t>(socket));
    u_long nonBlocking = 1;
    // Non-blocking mode makes connect return at once, so waitWritable can bound the wait by the
    // deadline.
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
        return classify(WSAGetLastError());

    const sockaddr_in address = toSockaddr(endpoint);
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
        return stream;
    const int started = WSAGetLastError();
    // On a non-blocking socket, WSAEWOULDBLOCK means the connect is in progress; any other code is
    // a real failure.
    if (started != WSAEWOULDBLOCK)
        return classify(started);

    const std::variant<bool, SocketError> ready = waitWritable(socket, deadline);
    if (const auto *error = std::get_if<SocketError>(&ready))
        return *error;
    // False from waitWritable means the deadline passed before any outcome.
    if (!std::get<bool>(ready))
        return SocketError{SocketError::Kind::deadlinePassed, {}};
    int error = 0;
    int length = sizeof(error);
    // SO_ERROR holds the connect's own result, which is zero only when it succeeded.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0)
        return classify(WSAGetLastError());
    if (error != 0)
        return classify(error);
    return stream;
}

TcpStream::~TcpStream()
{
    if (m_handle != -1)
        ::closesocket(static_cast<SOCKET>(m_handle));
}

// The moved-from stream is left at -1, so its destructor closes nothing.
TcpStream::TcpStream(TcpStream &&other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

// Windows raises no signal for a reset peer; partial sends continue where
// they stopped.
std::optional<SocketError> TcpStream::sendAll(const QByteArray &bytes, std::chrono::seconds stallLimit,
                                              SteadyClock::time_point deadline)
{
    const auto socket = static_cast<SOCKET>(m_handle);
    const char *data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        // send takes an int length, so a larger buffer goes out in INT_MAX pieces.
        const int chunk = static_cast<int>(std::min<std::size_t>(left, INT_MAX));
        const int sent = ::send(socket, data, chunk, 0);
        if (sent > 0) {
            data += sent;
            left -= static_cast<std::size_t>(sent);
            continue;
        }
        // A send that returns 0 is treated as a reset peer.
        const int error = sent < 0 ? WSAGetLastError() : WSAECONNRESET;
        if (error == WSAEWOULDBLOCK) {
            const std::variant<bool, SocketError> ready =
                waitWritable(socket, std::min(SteadyClock::now() + stallLimit, deadline));
            if (const auto *failure = std::get_if<SocketError>(&ready))
                return *failure;
            if (!std::get<bool>(ready))
                return SocketError{SocketError::Kind::deadlinePassed, {}};
            continue;
        }
        return classify(error);
    }
    return std::nullopt;
}

} // namespace norvex::net
