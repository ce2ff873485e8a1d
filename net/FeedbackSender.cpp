#include "norvex/net/FeedbackSender.h"

#include "TcpStream.h"
#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/Gbk.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

namespace norvex::net {
namespace {

// The end of the whole send, connection included: a server that takes a
// byte now and then cannot hold the window beyond it.
struct Deadline {
    explicit Deadline(long seconds) : seconds(seconds), at(SteadyClock::now() + std::chrono::seconds(seconds)) {}

    bool passed() const { return SteadyClock::now() >= at; }

    NetworkError exceeded(const QString &server) const
    {
        return NetworkError(QStringLiteral("sending feedback to %1 took longer than %2 seconds, the limit of one "
                                           "request (NORVEX_REQUEST_TIMEOUT)")
                                .arg(server)
                                .arg(seconds));
    }

    long seconds;
    SteadyClock::time_point at;
};

QString serverName(const QString &host, quint16 port)
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

AbortedError abandoned(const QString &server)
{
    return AbortedError(QStringLiteral("sending feedback to %1 was given up (the program is closing)").arg(server));
}

NetworkError connectError(const SocketError &error, const QString &server)
{
    switch (error.kind) {
    case SocketError::Kind::refused:
        return NetworkError(
            QStringLiteral("the feedback server %1 refused the connection (is it running?)").arg(server));
    case SocketError::Kind::unreachable:
        return NetworkError(QStringLiteral("the feedback server %1 cannot be reached: %2; check the network connection")
                                .arg(server, error.text));
    case SocketError::Kind::timedOut:
        return NetworkError(QStringLiteral("the feedback server %1 did not answer (connection timed out)").arg(server));
    default:
        return NetworkError(QStringLiteral("cannot connect to the feedback server %1: %2").arg(server, error.text));
    }
}

// IPv4 only: the feedback server is reached over IPv4, also when a name also
// has IPv6 addresses. Each connect is bounded by our own time-out, so a server
// that never answers cannot hold the window for the minutes the system would
// wait.
TcpStream openConnection(const QString &host, quint16 port, const Deadline &whole)
{
    const QString server = serverName(host, port);
    const Resolved resolved = resolveIpv4(host, port);
    if (resolved.endpoints.empty()) {
        if (!resolved.failure.isEmpty())
            throw NetworkError(QStringLiteral("cannot find the IPv4 address of the feedback server \"%1\": %2")
                                   .arg(host, resolved.failure));
        throw NetworkError(QStringLiteral("the feedback server \"%1\" has no IPv4 address").arg(host));
    }

    const long timeoutSeconds = config::connectTimeoutSeconds();
    SocketError lastError;
    for (const Ipv4Endpoint &endpoint : resolved.endpoints) {
        const auto connectDeadline = SteadyClock::now() + std::chrono::seconds(timeoutSeconds);
        std::variant<TcpStream, SocketError> attempt =
            TcpStream::connect(endpoint, std::min(connectDeadline, whole.at));
        if (auto *stream = std::get_if<TcpStream>(&attempt))
            return std::move(*stream);
        lastError = std::get<SocketError>(attempt);
        if (lastError.kind == SocketError::Kind::aborted)
            throw abandoned(server);
        if (lastError.kind == SocketError::Kind::deadlinePassed) {
            if (whole.passed())
                throw whole.exceeded(server);
            throw NetworkError(QStringLiteral("no connection to the feedback server %1 within %2 seconds")
                                   .arg(server)
                                   .arg(timeoutSeconds));
        }
    }
    throw connectError(lastError, server);
}

} // namespace

void sendFeedback(const QString &text)
{
    const QString host = config::feedbackHost();
    const quint16 port = config::feedbackPort();
    const Deadline whole(config::requestTimeoutSeconds());
    TcpStream connection = openConnection(host, port, whole);
    // Encoded only now: a text GBK cannot hold still costs a connection, which
    // the server sees closing without any byte.
    const QByteArray bytes = encodeGbk(text);
    const auto stallLimit = std::chrono::seconds(config::stallTimeoutSeconds());
    if (const std::optional<SocketError> failure = connection.sendAll(bytes, stallLimit, whole.at)) {
        const QString server = serverName(host, port);
        if (failure->kind == SocketError::Kind::aborted)
            throw abandoned(server);
        if (failure->kind != SocketError::Kind::deadlinePassed)
            throw NetworkError(QStringLiteral("sending feedback to %1 failed: %2").arg(server, failure->text));
        if (whole.passed())
            throw whole.exceeded(server);
        throw NetworkError(QStringLiteral("sending feedback to %1 failed: the server took no data for %2 seconds")
                               .arg(server)
                               .arg(stallLimit.count()));
    }
}

} // namespace norvex::net
