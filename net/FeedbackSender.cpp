#include "norvex/net/FeedbackSender.h"

#include "EventLoopWait.h"
#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/Gbk.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <memory>

namespace norvex::net {
namespace {

// The end of the whole send, connection included: a server that takes a
// byte now and then cannot hold the window beyond it.
struct Deadline {
    explicit Deadline(long seconds) : seconds(seconds), at(SteadyClock::now() + std::chrono::seconds(seconds)) {}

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

// The end of one phase (finding the server, connecting to one address, a
// write waiting for the server to take more): its own limit, or the whole
// send's deadline when that comes first. Which of the two it is, is decided
// here, not by reading the clock once the timer has fired: a timer may fire
// a hair before or after the clock says the time has come.
struct PhaseLimit {
    PhaseLimit(std::chrono::seconds own, const Deadline &whole)
    {
        const SteadyClock::time_point ownEnd = SteadyClock::now() + own;
        wholeFirst = whole.at <= ownEnd;
        at = std::min(ownEnd, whole.at);
    }

    SteadyClock::time_point at{};
    bool wholeFirst = false; // the whole send's deadline ends this phase
};

QString serverName(const QString &host, quint16 port)
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

AbortedError abandoned(const QString &server)
{
    return AbortedError(QStringLiteral("sending feedback to %1 was given up (the program is closing)").arg(server));
}

struct ConnectFailure {
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QString text; // the socket's own description
};

NetworkError connectError(const ConnectFailure &failure, const QString &server)
{
    switch (failure.error) {
    case QAbstractSocket::ConnectionRefusedError:
        return NetworkError(
            QStringLiteral("the feedback server %1 refused the connection (is it running?)").arg(server));
    // Qt reports an unreachable network or host (and the system giving up on
    // the connect) as this one; its text tells which.
    case QAbstractSocket::NetworkError:
        return NetworkError(QStringLiteral("the feedback server %1 cannot be reached: %2; check the network connection")
                                .arg(server, failure.text));
    case QAbstractSocket::SocketTimeoutError:
        return NetworkError(QStringLiteral("the feedback server %1 did not answer (connection timed out)").arg(server));
    default:
        return NetworkError(QStringLiteral("cannot connect to the feedback server %1: %2").arg(server, failure.text));
    }
}

// IPv4 only: the feedback server is reached over IPv4, also when a name also
// has IPv6 addresses. A dotted address is used as it is; a name is looked up
// within the connect time-out, since the system's resolver may wait far
// longer for a name server that does not answer.
QList<QHostAddress> ipv4Addresses(const QString &host, const QString &server, const Deadline &whole)
{
    if (const QHostAddress literal(host); literal.protocol() == QAbstractSocket::IPv4Protocol)
        return {literal};

    const long timeoutSeconds = config::connectTimeoutSeconds();
    // Made first: its event loop gives this thread the event dispatcher the
    // lookup answers through.
    EventLoopWait wait;
    QHostInfo found;
    QObject answer; // a lookup that answers after we gave up finds nobody
    const int lookup = QHostInfo::lookupHost(host, &answer, [&](const QHostInfo &info) {
        found = info;
        wait.finish();
    });
    const PhaseLimit limit(std::chrono::seconds(timeoutSeconds), whole);
    const WaitEnd end = wait.run(limit.at);
    if (end != WaitEnd::finished) {
        QHostInfo::abortHostLookup(lookup);
        if (end == WaitEnd::aborted)
            throw abandoned(server);
        if (limit.wholeFirst)
            throw whole.exceeded(server);
        throw NetworkError(
            QStringLiteral("cannot find the IPv4 address of the feedback server \"%1\": no answer within %2 seconds")
                .arg(host)
                .arg(timeoutSeconds));
    }
    if (found.error() != QHostInfo::NoError)
        throw NetworkError(QStringLiteral("cannot find the IPv4 address of the feedback server \"%1\": %2")
                               .arg(host, found.errorString()));

    QList<QHostAddress> addresses = found.addresses();
    addresses.erase(
        std::remove_if(addresses.begin(), addresses.end(),
                       [](const QHostAddress &address) { return address.protocol() != QAbstractSocket::IPv4Protocol; }),
        addresses.end());
    if (addresses.isEmpty())
        throw NetworkError(QStringLiteral("the feedback server \"%1\" has no IPv4 address").arg(host));
    return addresses;
}

// One connect to one address, until it is made or fails or the limit
// passes. Qt on Windows gives a connect up after 30 seconds of its own
// (SocketTimeoutError); a longer time-out of ours goes on trying until it has
// passed.
WaitEnd connectWithin(QTcpSocket &socket, const QHostAddress &address, quint16 port, SteadyClock::time_point limit)
{
    for (;;) {
        EventLoopWait wait;
        wait.finishOn(&socket, &QAbstractSocket::connected);
        wait.finishOn(&socket, &QAbstractSocket::errorOccurred);
        socket.connectToHost(address, port, QIODevice::WriteOnly);
        const WaitEnd end = wait.run(limit);
        const bool qtGaveUpEarly = end == WaitEnd::finished && socket.state() != QAbstractSocket::ConnectedState &&
                                   socket.error() == QAbstractSocket::SocketTimeoutError && SteadyClock::now() < limit;
        if (!qtGaveUpEarly)
            return end;
        socket.abort();
    }
}

// Each address in turn, each connect bounded by our own time-out, so a
// server that never answers cannot hold the window for the minutes the
// system would wait. The socket is opened for writing only: nothing from the
// server is wanted, and whatever it might send is dropped, never collected.
std::unique_ptr<QTcpSocket> openConnection(const QString &host, quint16 port, const Deadline &whole)
{
    const QString server = serverName(host, port);
    const QList<QHostAddress> addresses = ipv4Addresses(host, server, whole);

    const long timeoutSeconds = config::connectTimeoutSeconds();
    ConnectFailure lastFailure;
    for (const QHostAddress &address : addresses) {
        auto socket = std::make_unique<QTcpSocket>();
        // Straight to the server, whatever proxy the program might set for Qt.
        socket->setProxy(QNetworkProxy::NoProxy);
        const PhaseLimit limit(std::chrono::seconds(timeoutSeconds), whole);
        const WaitEnd end = connectWithin(*socket, address, port, limit.at);
        if (end == WaitEnd::aborted)
            throw abandoned(server);
        if (end == WaitEnd::limitReached) {
            if (limit.wholeFirst)
                throw whole.exceeded(server);
            throw NetworkError(QStringLiteral("no connection to the feedback server %1 within %2 seconds")
                                   .arg(server)
                                   .arg(timeoutSeconds));
        }
        if (socket->state() == QAbstractSocket::ConnectedState)
            return socket;
        lastFailure = {socket->error(), socket->errorString()};
    }
    throw connectError(lastFailure, server);
}

// Hands every byte to the connection: Qt keeps what the system has not taken
// yet, and the wait lasts until none is left. Each batch the system takes
// restarts the stall limit; the whole send's deadline stays.
void sendAll(QTcpSocket &socket, const QByteArray &bytes, const QString &server, const Deadline &whole)
{
    const std::chrono::seconds stallLimit(config::stallTimeoutSeconds());
    const auto failed = [&] {
        return NetworkError(QStringLiteral("sending feedback to %1 failed: %2").arg(server, socket.errorString()));
    };

    PhaseLimit limit(stallLimit, whole);
    EventLoopWait wait;
    wait.onSignal(&socket, &QAbstractSocket::bytesWritten, [&] {
        if (socket.bytesToWrite() == 0) {
            wait.finish();
        } else {
            limit = PhaseLimit(stallLimit, whole);
            wait.setLimit(limit.at);
        }
    });
    wait.finishOn(&socket, &QAbstractSocket::errorOccurred);
    wait.finishOn(&socket, &QAbstractSocket::disconnected);
    if (socket.write(bytes) != bytes.size())
        throw failed();
    if (socket.bytesToWrite() == 0)
        wait.finish();

    switch (wait.run(limit.at)) {
    case WaitEnd::aborted:
        throw abandoned(server);
    case WaitEnd::limitReached:
        if (limit.wholeFirst)
            throw whole.exceeded(server);
        throw NetworkError(QStringLiteral("sending feedback to %1 failed: the server took no data for %2 seconds")
                               .arg(server)
                               .arg(stallLimit.count()));
    case WaitEnd::finished:
        if (socket.bytesToWrite() > 0 || socket.state() != QAbstractSocket::ConnectedState)
            throw failed();
        break;
    }
}

} // namespace

void sendFeedback(const QString &text)
{
    const QString host = config::feedbackHost();
    const quint16 port = config::feedbackPort();
    const Deadline whole(config::requestTimeoutSeconds());
    // Dropping the socket closes it; on every path below, after a failure too.
    const std::unique_ptr<QTcpSocket> connection = openConnection(host, port, whole);
    // Encoded only now: a text GBK cannot hold still costs a connection, which
    // the server sees closing without any byte.
    const QByteArray bytes = encodeGbk(text);
    sendAll(*connection, bytes, serverName(host, port), whole);
    // Nothing is left to write, so this closes at once, in order.
    connection->disconnectFromHost();
}

} // namespace norvex::net
