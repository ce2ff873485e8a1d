#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// The socket calls of the feedback sender, one file per platform
// (TcpStream_posix.cpp: BSD sockets; TcpStream_win.cpp: Winsock): an outgoing
// IPv4 TCP connection made within a deadline and written to within a stall
// limit. Failures come back classified, so FeedbackSender.cpp words its messages
// the same on every platform.
namespace norvex::net {

using SteadyClock = std::chrono::steady_clock;

struct SocketError {
    // deadlinePassed: our own deadline; timedOut: the system gave up;
    // aborted: the thread's abort flag was raised (AbortScope) while waiting.
    enum class Kind { refused, unreachable, timedOut, deadlinePassed, aborted, other };
    Kind kind = Kind::other;
    QString text; // the system's own description, empty for deadlinePassed
};

struct Ipv4Endpoint {
    std::uint8_t address[4] = {};
    quint16 port = 0;
};

struct Resolved {
    std::vector<Ipv4Endpoint> endpoints;
    QString failure; // why there are none
};

// The IPv4 endpoints of a dotted address or a host name; IPv6 addresses of a
// name are left out.
Resolved resolveIpv4(const QString &host, quint16 port);

// How the platform files wait for a socket: in slices of at most a fifth of
// a second, so that an abort (the window closing) is noticed at once. The
// length of the next slice, 0 once the deadline has passed:
int waitSliceMs(SteadyClock::time_point deadline);
// After a slice in which the socket did not become ready: false when the
// deadline has passed, Kind::aborted when this thread's work was given up
// (AbortScope), nothing when the caller should wait again.
std::optional<std::variant<bool, SocketError>> afterQuietSlice(SteadyClock::time_point deadline);

class TcpStream {
public:
    // Connects to one endpoint without blocking past the deadline (then the
    // error is Kind::deadlinePassed) nor long past an abort (Kind::aborted).
    static std::variant<TcpStream, SocketError> connect(const Ipv4Endpoint &endpoint, SteadyClock::time_point deadline);

    // Closing is what ends the connection (an orderly close).
    ~TcpStream();
    TcpStream(TcpStream &&other) noexcept;
    TcpStream(const TcpStream &) = delete;
    TcpStream &operator=(const TcpStream &) = delete;
    TcpStream &operator=(TcpStream &&) = delete;

    // Hands every byte to the connection; Kind::deadlinePassed when the peer
    // takes nothing for stallLimit, or at the deadline of the whole send;
    // Kind::aborted soon after an abort.
    std::optional<SocketError> sendAll(const QByteArray &bytes, std::chrono::seconds stallLimit,
                                       SteadyClock::time_point deadline);

private:
    explicit TcpStream(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle; // a descriptor or a SOCKET; -1 when moved from
};

} // namespace norvex::net
