#include "norvex/test/ForwardProxy.h"

#include "norvex/test/LoopbackSocket.h"

#include <QList>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace norvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using loopback::Handle;
using loopback::kNoSocket;
using loopback::sendAll;
using Request = ForwardProxy::Request;

// serveHttp checks this cap before each read and answers 431 once the buffer reaches it, because
// readAtLeast itself refuses to read past the cap.
constexpr qsizetype kHeadCap = 64 * 1024;            // request line and headers
constexpr qsizetype kBodyCap = 16 * 1024 * 1024;     // a forwarded request body
// relay checks this total before each read, so the last chunk can push the relayed count up to 16
// KiB past it.
constexpr qint64 kRelayCap = 256LL * 1024 * 1024;    // everything one connection relays
// Every blocking wait is cut into slices no longer than this, so the stopping flag is seen at
// least this often.
constexpr std::chrono::milliseconds kStopCheck{100}; // how soon a waiting thread notices the proxy stopping

// One accepted client connection, its origin connection and its thread.
struct Connection {
    // Both handles are set and reset under connectionsMutex because the destructor shuts them down
    // from its own thread while serve may be closing them.
    Handle client = kNoSocket;   // guarded by State::connectionsMutex
    Handle upstream = kNoSocket; // guarded by State::connectionsMutex
    std::thread thread;
    // Set last by serve; acceptLoop joins and erases only entries with this set, so its join never
    // waits on a thread that is still serving.
    std::atomic<bool> finished{false};
};

// Reads into buffer from fd until it holds at least `size` bytes; false when
// the peer closed or failed, the deadline passed or the proxy is stopping.
// A read never takes more than `cap` bytes into the buffer.
bool readAtLeast(Handle fd, QByteArray &buffer, qsizetype size, Clock::time_point deadline,
                 const std::atomic<bool> &stopping, qsizetype cap)
{
    while (buffer.size() < size) {
        // Checked before each wait: a buffer already at cap returns false even when fewer than
        // size bytes are held.
        if (stopping.load() || Clock::now() >= deadline || buffer.size() >= cap)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The slice is the time left, clamped between 1 ms and kStopCheck: 3 s left gives 100 ms,
        // 40 ms left gives 40 ms, and a deadline already past gives 1 ms.
        const int slice = static_cast<int>(std::clamp(left, std::chrono::milliseconds(1), kStopCheck).count());
        // Any result other than 0 means fd did not become readable in this slice; the loop
        // rechecks stopping, the deadline and the cap.
        if (loopback::waitReadable(&fd, 1, slice) != 0)
            continue;
        char chunk[16384];
        // room keeps the buffer at or below cap: with cap 10 and 7 bytes held, only 3 bytes are
        // asked for even though chunk holds 16 KiB.
        const long room = static_cast<long>(std::min<qsizetype>(sizeof chunk, cap - buffer.size()));
        const long n = loopback::receive(fd, chunk, room);
        // 0 is an orderly close by the peer and a negative value an error; both end the read with
        // false.
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<int>(n));
    }
    return true;
}

// Copies bytes both ways until either side closes or fails, nothing moves for
// `idle`, the cap is reached or the proxy stops.
void relay(Handle client, Handle upstream, std::chrono::milliseconds idle, const std::atomic<bool> &stopping)
{
    // waitReadable's non-negative result is used as an index into this array, so 1 - ready names
    // the other side.
    const Handle both[2] = {client, upstream};
    Clock::time_point lastMoved = Clock::now();
    qint64 relayed = 0;
    // idle counts from the last chunk that moved in either direction, not per direction.
    while (!stopping.load() && relayed < kRelayCap && Clock::now() - lastMoved < idle) {
        const int ready = loopback::waitReadable(both, 2, static_cast<int>(kStopCheck.count()));
        // Negative means neither side became readable within kStopCheck; the loop condition then
        // rechecks stopping and idleness.
        if (ready < 0)
            continue;
        char chunk[16384];
        const long n = loopback::receive(both[ready], chunk, sizeof chunk);
        // A close or error on the readable side, or a failed send to the other, ends the relay;
        // serve then closes both sockets.
        if (n <= 0 || !sendAll(both[1 - ready], QByteArray(chunk, static_cast<int>(n))))
            return;
        relayed += n;
        lastMoved = Clock::now();
    }
}

// "host:port" or "[v6]:port" split; port 0 when absent or not a number.
std::pair<QByteArray, quint16> splitHostPort(const QByteArray &authority, quint16 defaultPort)
{
    // The last colon is taken so that a bracketed v6 literal with colons inside still splits at
    // its port.
    const int colon = authority.lastIndexOf(':');
    // A bracketed authority splits only when the bracket closes right before that colon:
    // "[::1]:8080" splits, while "[::1]" comes back whole with the default port.
    if (colon < 0 || authority.startsWith('[') != authority.left(colon).endsWith(']'))
        return {authority, defaultPort};
    bool ok = false;
    const uint port = authority.mid(colon + 1).toUInt(&ok);
    // The host keeps any brackets; a port that is empty, 0, above 65535 or not a number becomes 0,
    // e.g. "host:99999" gives ("host", 0), which serveHttp refuses.
    return {authority.left(colon), ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : quint16(0)};
}

QByteArray hostPort(const QByteArray &host, quint16 port)
{
    return host + ':' + QByteArray::number(port);
}

QByteArray httpStatusLine(int status, const QByteArray &reason)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
}

// A short answer of the proxy itself, after which the connection closes.
QByteArray proxyAnswer(int status, const QByteArray &reason, const QByteArray &text,
                       const QByteArray &extraHeaders = {})
{
    // extraHeaders must already end in CRLF, since it is joined between the status line and the
    // fixed headers.
    return httpStatusLine(status, reason) + extraHeaders +
           "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(text.size()) +
           "\r\nConnection: close\r\n\r\n" + text;
}

// One parsed request head.
struct Head {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    // Returns the first case-insensitive match or an empty array, so an absent header and an empty
    // one look the same to callers.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

bool parseHead(const QByteArray &bytes, Head &head)
{
    // Splitting on LF and then trimming or chopping a trailing CR accepts both CRLF and bare LF
    // line ends.
    const QList<QByteArray> lines = bytes.split('\n');
    const QByteArray requestLine = lines.first().trimmed();
    const QList<QByteArray> parts = requestLine.split(' ');
    // The request line must be exactly three space-separated parts, so a doubled space or a blank
    // inside the target fails the parse.
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/"))
        return false;
    head.method = parts[0];
    head.target = parts[1];
    head.version = parts[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const int colon = line.indexOf(':');
        // Lines with no colon, or starting with one, are dropped; the rest keep their order, and
        // duplicates are kept.
        if (colon > 0)
            head.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return true;
}

// Headers that concern the hop to the proxy, not the origin.
bool isHopHeader(const QByteArray &name)
{
    // None of these reaches the origin; serveHttp appends its own Connection: close, and Expect is
    // dropped because the proxy answers 100-continue itself.
    static const char *const hop[] = {"Proxy-Authorization", "Proxy-Connection", "Connection", "Keep-Alive", "Expect"};
    return std::any_of(std::begin(hop), std::end(hop),
                       [&name](const char *h) { return name.compare(h, Qt::CaseInsensitive) == 0; });
}

} // namespace

// Shared state owned through d and used by the accept thread and every connection thread.
// connectionsMutex guards the connection list and the sockets in it. mutex guards names,
// credentials, observer and the recorded requests, and changed is notified each time one is
// recorded.
struct ForwardProxy::State {
    Handle listenFd = kNoSocket;
    quint16 port = 0;
    std::thread acceptThread;
    // Written under connectionsMutex by the destructor and read under it by acceptLoop, so no
    // connection is added once shutdown starts; other threads poll it without the lock.
    std::atomic<bool> stopping{false};

    std::mutex connectionsMutex;
    // Entries are heap-allocated so a Connection stays at one address while its thread holds a
    // reference, even as other entries are erased.
    std::list<std::unique_ptr<Connection>> connections;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Keys are stored lower-cased by the constructor and mapName, and resolve lowers the host it
    // looks up, so matching ignores case.
    std::map<QByteArray, quint16> names;
    std::optional<Credentials> credentials;
    // Replaced by Options::idleTimeout in the constructor; it bounds each read deadline and the
    // relay's quiet period.
    std::chrono::milliseconds idle{5000};
    std::function<void(const Request &)> observer;
    std::vector<Request> requests;

    void acceptLoop();
    void serve(Connection &connection);
    void serveHttp(Connection &connection, QByteArray buffer);
    void serveSocks5(Connection &connection, QByteArray buffer);
    void record(const Request &request);
    // The port on 127.0.0.1 that host:port stands for, or nothing when only
    // a real resolver would know.
    std::optional<quint16> resolve(const QByteArray &host, quint16 port) const;
    // Connects to the origin and keeps the socket where the destructor finds it.
    Handle connectOrigin(Connection &connection, quint16 port);
    // Each phase asks for a fresh deadline, so a slow client gets idle per phase (head, body, each
    // SOCKS5 message), not per connection.
    Clock::time_point deadline() const { return Clock::now() + idle; }
};

void ForwardProxy::State::acceptLoop()
{
    for (;;) {
        // An accept that returns kNoSocket ends the loop.
        const Handle fd = loopback::accept(listenFd);
        if (fd == kNoSocket)
            return;
        loopback::setNoDelay(fd);
        const std::lock_guard lock(connectionsMutex);
        // A connection accepted once stopping is set is closed unserved and the loop ends, which
        // lets the destructor's join return.
        if (stopping.load()) {
            loopback::close(fd);
            return;
        }
        // Finished connections are reaped on each accept; since finished is set under this lock
        // just before serve returns, join only waits for the thread to exit.
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->finished.load()) {
                (*it)->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        auto connection = std::make_unique<Connection>();
        connection->client = fd;
        Connection &served = *connection;
        connections.push_back(std::move(connection));
        // The thread starts under the lock after its entry is in the list, so the destructor
        // always finds and joins it; the captured reference stays valid until the entry is erased.
        served.thread = std::thread([this, &served] { serve(served); });
    }
}

void ForwardProxy::State::serve(Connection &connection)
{
    try {
        QByteArray buffer;
        // One byte is enough to pick the protocol; it stays in the buffer, so the handler parses
        // it again as part of its message.
        if (readAtLeast(connection.client, buffer, 1, deadline(), stopping, kHeadCap)) {
            // A SOCKS5 greeting starts with version byte 5; anything else is handled as HTTP.
            if (buffer.at(0) == '\x05')
                serveSocks5(connection, std::move(buffer));
            else
                serveHttp(connection, std::move(buffer));
        }
    } catch (...) {
        // A proxy thread must never take the test process down.
    }
    // Closing and resetting under connectionsMutex keeps the destructor from shutting down a
    // handle that was already closed here.
    const std::lock_guard lock(connectionsMutex);
    for (Handle *fd : {&connection.client, &connection.upstream}) {
        if (*fd != kNoSocket)
            loopback::close(*fd);
        *fd = kNoSocket;
    }
    // Set last, under the lock, so acceptLoop reaps only threads that no longer touch this
    // Connection.
    connection.finished = true;
}

void ForwardProxy::State::record(const Request &request)
{
    // The observer is copied out and called after unlocking, so it may call requests() or mapName
    // without deadlocking; waiters are woken before it runs.
    std::function<void(const Request &)> observe;
    {
        const std::lock_guard lock(mutex);
        requests.push_back(request);
        observe = observer;
    }
    changed.notify_all();
    if (observe)
        observe(request);
}

std::optional<quint16> ForwardProxy::State::resolve(const QByteArray &host, quint16 port) const
{
    {
        const std::lock_guard lock(mutex);
        // A mapped name wins over the loopback rule below, so a test can send even localhost to
        // another port.
        const auto mapped = names.find(host.toLower());
        if (mapped != names.end())
            return mapped->second;
    }
    if ((host.compare("localhost", Qt::CaseInsensitive) == 0 || host == "127.0.0.1") && port != 0)
        return port;
    return std::nullopt;
}

Handle ForwardProxy::State::connectOrigin(Connection &connection, quint16 port)
{
    const Handle fd = loopback::connectTo(port);
    if (fd == kNoSocket)
        return kNoSocket;
    loopback::setNoDelay(fd);
    // Publishing the socket under the lock lets the destructor's shutdown wake a thread blocked on
    // the origin, and serve's cleanup closes it.
    const std::lock_guard lock(connectionsMutex);
    connection.upstream = fd;
    return fd;
}

void ForwardProxy::State::serveHttp(Connection &connection, QByteArray buffer)
{
    const Handle client = connection.client;
    // One deadline covers the whole head, so a client trickling header bytes cannot hold the
    // thread longer than idle.
    const Clock::time_point headDeadline = deadline();
    int headEnd = -1;
    while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        // Checked before reading because readAtLeast returns false once the buffer is at kHeadCap;
        // without this the client would be dropped with no answer.
        if (buffer.size() >= kHeadCap) {
            sendAll(client, proxyAnswer(431, "Request Header Fields Too Large", "request head too long\n"));
            return;
        }
        // Asking for one byte more than is held takes whatever arrives next, then the loop
        // searches for the blank line again.
        if (!readAtLeast(client, buffer, buffer.size() + 1, headDeadline, stopping, kHeadCap))
            return;
    }
    Head head;
    const bool parsed = parseHead(buffer.left(headEnd), head);
    // What follows the blank line stays in buffer: body bytes for HTTP, early tunnel bytes for
    // CONNECT.
    buffer.remove(0, headEnd + 4);

    Request request;
    request.kind = head.method == "CONNECT" ? Request::Kind::Connect : Request::Kind::Http;
    request.method = head.method;
    // Each refusal is recorded before its answer is sent, so a test woken by waitForRequests has
    // the record even if the send fails.
    const auto refuse = [&](Request::Outcome outcome, const QByteArray &answer) {
        request.outcome = outcome;
        record(request);
        sendAll(client, answer);
    };
    if (!parsed) {
        refuse(Request::Outcome::BadRequest, proxyAnswer(400, "Bad Request", "not an HTTP request\n"));
        return;
    }

    const QByteArray authorization = head.header("Proxy-Authorization");
    // Any Proxy-Authorization value counts as given, including a scheme other than Basic.
    request.credentialsGiven = !authorization.isEmpty();
    std::optional<Credentials> wanted;
    {
        const std::lock_guard lock(mutex);
        wanted = credentials;
    }
    if (authorization.startsWith("Basic ")) {
        // Example: "Basic " followed by the Base64 of "u:p" gives user u and password p; a decoded
        // value without a colon becomes the user and cannot match configured credentials.
        const QByteArray decoded = QByteArray::fromBase64(authorization.mid(6).trimmed());
        const int colon = decoded.indexOf(':');
        request.user = colon < 0 ? decoded : decoded.left(colon);
        // With no credentials configured every request passes, even with a wrong password; the
        // user name is still recorded.
        request.credentialsAccepted =
            !wanted || (colon >= 0 && request.user == wanted->user && decoded.mid(colon + 1) == wanted->password);
    } else {
        // A missing or non-Basic authorization passes only when no credentials are configured.
        request.credentialsAccepted = !wanted;
    }

    // Where to: "host:port" for CONNECT, an absolute http URL otherwise.
    QByteArray authority;
    if (request.kind == Request::Kind::Connect) {
        authority = head.target;
        request.target = authority;
    } else {
        if (!head.target.startsWith("http://")) {
            refuse(Request::Outcome::BadRequest,
                   proxyAnswer(400, "Bad Request", "this proxy forwards absolute http:// requests and CONNECT only\n"));
            return;
        }
        const QByteArray rest = head.target.mid(7);
        // The path starts at the first '/' or '?', whichever comes first; -1 when neither appears.
        const int pathStart = [&rest] {
            const int slash = rest.indexOf('/');
            const int question = rest.indexOf('?');
            if (slash < 0)
                return question;
            return question < 0 ? slash : std::min(slash, question);
        }();
        authority = pathStart < 0 ? rest : rest.left(pathStart);
        request.path = pathStart < 0 ? QByteArray("/") : rest.mid(pathStart);
        if (request.path.startsWith('?'))
            request.path.prepend('/');
    }
    // CONNECT has no default port, so a bare "host" yields port 0 and a 400 below; plain HTTP
    // defaults to 80.
    const auto [host, port] = splitHostPort(authority, request.kind == Request::Kind::Connect ? 0 : 80);
    if (request.kind == Request::Kind::Http)
        request.target = hostPort(host, port);

    // Credentials are judged only after the target is known, so a refused request still records
    // where it wanted to go.
    if (!request.credentialsAccepted) {
        refuse(Request::Outcome::AuthRefused,
               proxyAnswer(407, "Proxy Authentication Required", "proxy credentials missing or wrong\n",
                           "Proxy-Authenticate: Basic realm=\"norvex-standin\"\r\n"));
        return;
    }
    if (host.isEmpty() || port == 0) {
        refuse(Request::Outcome::BadRequest, proxyAnswer(400, "Bad Request", "no host and port to go to\n"));
        return;
    }
    const std::optional<quint16> originPort = resolve(host, port);
    // Names that are neither mapped nor loopback get 502; resolve consults only the name table and
    // the loopback rule.
    if (!originPort) {
        refuse(Request::Outcome::UnknownHost,
               proxyAnswer(502, "Bad Gateway", "the stand-in proxy does not know the host " + host + "\n"));
        return;
    }

    // The body comes before the origin is contacted, so that a client that
    // never sends it costs no origin connection.
    QByteArray body;
    if (request.kind == Request::Kind::Http) {
        // Any Transfer-Encoding value is refused, because the body length is taken from
        // Content-Length alone.
        if (!head.header("Transfer-Encoding").isEmpty()) {
            refuse(Request::Outcome::BadRequest,
                   proxyAnswer(501, "Not Implemented", "chunked request bodies are not forwarded\n"));
            return;
        }
        bool ok = true;
        const QByteArray lengthText = head.header("Content-Length");
        // No Content-Length means an empty body; a value that is not a number, is negative or
        // exceeds 16 MiB gets 413.
        const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
        if (!ok || length < 0 || length > kBodyCap) {
            refuse(Request::Outcome::BadRequest, proxyAnswer(413, "Payload Too Large", "request body refused\n"));
            return;
        }
        // The 100 Continue is sent here because Expect is stripped before forwarding, and the
        // client may hold the body back until it sees this line.
        if (head.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
            !sendAll(client, "HTTP/1.1 100 Continue\r\n\r\n"))
            return;
        // The cap equals length, so this read stops once the body is complete, and a zero length
        // returns true at once.
        if (!readAtLeast(client, buffer, length, deadline(), stopping, length))
            return;
        body = buffer.left(static_cast<int>(length));
        buffer.remove(0, static_cast<int>(length));
    }

    const Handle upstream = connectOrigin(connection, *originPort);
    if (upstream == kNoSocket) {
        refuse(Request::Outcome::OriginUnreachable,
               proxyAnswer(502, "Bad Gateway", "the origin " + request.target + " refused the connection\n"));
        return;
    }
    // The forward is recorded before anything goes to the client, so a test sees it even if the
    // client leaves right after.
    request.originPort = *originPort;
    request.outcome = Request::Outcome::Forwarded;
    record(request);

    if (request.kind == Request::Kind::Connect) {
        // The 200 goes out only after the origin accepted; a refused origin gets a 502 above
        // instead.
        if (!sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n"))
            return;
        // Bytes the client sent after the head already belong to the tunnel.
        if (!buffer.isEmpty() && !sendAll(upstream, buffer))
            return;
    } else {
        // One request per connection: the origin closes after its answer,
        // which ends the relay and tells the client the same.
        QByteArray forwarded = head.method + ' ' + request.path + ' ' + head.version + "\r\n";
        // The request line is rebuilt in origin form with the original method and version, e.g.
        // "GET /?x=1 HTTP/1.1".
        for (const auto &[name, value] : head.headers) {
            // Hop headers, including the client's own Connection, are dropped; Host and every
            // other header pass unchanged and in order.
            if (!isHopHeader(name))
                forwarded += name + ": " + value + "\r\n";
        }
        forwarded += "Connection: close\r\n\r\n" + body;
        if (!sendAll(upstream, forwarded))
            return;
    }
    // The relay carries the origin's answer back and ends when the origin closes, or after idle
    // with nothing moving.
    relay(client, upstream, idle, stopping);
}

void ForwardProxy::State::serveSocks5(Connection &connection, QByteArray buffer)
{
    const Handle client = connection.client;
    // Each read is capped at the total it waits for, so no bytes of the next SOCKS5 message are
    // read early.
    const auto readTo = [&](qsizetype size) { return readAtLeast(client, buffer, size, deadline(), stopping, size); };
    const auto byteAt = [&buffer](qsizetype at) { return static_cast<quint8>(buffer.at(at)); };

    // Greeting: VER NMETHODS METHODS...
    if (!readTo(2) || !readTo(2 + byteAt(1)))
        return;
    // byteAt(1) is the method count: with 2, the methods are bytes 2 and 3 and the greeting takes
    // 4 bytes.
    const QByteArray methods = buffer.mid(2, byteAt(1));
    buffer.remove(0, 2 + methods.size());
    std::optional<Credentials> wanted;
    {
        const std::lock_guard lock(mutex);
        wanted = credentials;
    }
    Request request;
    request.kind = Request::Kind::Socks5;
    const bool offersNone = methods.contains('\x00');
    const bool offersPassword = methods.contains('\x02');
    // With credentials configured only the password method is chosen, even if no-authentication is
    // offered; without them no-authentication is preferred, and password is taken when it is the
    // only offer.
    const char method = wanted           ? (offersPassword ? '\x02' : '\xFF')
                        : offersNone     ? '\x00'
                        : offersPassword ? '\x02'
                                         : '\xFF';
    if (!sendAll(client, QByteArray("\x05", 1) + method))
        return;
    // The method reply has already gone out; with no usable method the connection closes, recorded
    // as AuthRefused only when credentials were required.
    if (method == '\xFF') {
        request.outcome = wanted ? Request::Outcome::AuthRefused : Request::Outcome::BadRequest;
        record(request);
        return;
    }
    // Marks the no-authentication path as accepted; the password branch below may overwrite it.
    request.credentialsAccepted = true;
    if (method == '\x02') {
        // VER ULEN UNAME PLEN PASSWD
        if (!readTo(2) || !readTo(2 + byteAt(1) + 1) || !readTo(2 + byteAt(1) + 1 + byteAt(2 + byteAt(1))))
            return;
        // The three reads above take version and ULEN, then up to PLEN, then the password: user
        // "ab" with password "xyz" is 1+1+2+1+3 = 8 bytes.
        const int userLength = byteAt(1);
        request.credentialsGiven = true;
        request.user = buffer.mid(2, userLength);
        const QByteArray password = buffer.mid(3 + userLength, byteAt(2 + userLength));
        buffer.remove(0, 3 + userLength + password.size());
        // Without configured credentials any user and password pass, and the user is still
        // recorded.
        request.credentialsAccepted = !wanted || (request.user == wanted->user && password == wanted->password);
        if (!sendAll(client, request.credentialsAccepted ? QByteArray("\x01\x00", 2) : QByteArray("\x01\x01", 2)))
            return;
        if (!request.credentialsAccepted) {
            request.outcome = Request::Outcome::AuthRefused;
            record(request);
            return;
        }
    }

    // Request: VER CMD RSV ATYP DST.ADDR DST.PORT
    const auto reply = [client](char code) {
        // Every reply has the same fixed tail after its code, whatever address was asked for.
        sendAll(client, QByteArray("\x05", 1) + code + QByteArray("\x00\x01\x7F\x00\x00\x01\x00\x00", 8));
    };
    // Five bytes are enough to know the command, the address type and, for a domain name, its
    // length in byte 4.
    if (!readTo(5))
        return;
    const quint8 command = byteAt(1);
    const quint8 addressType = byteAt(3);
    QByteArray host;
    qsizetype portAt = 0;
    if (addressType == 1) {
        if (!readTo(4 + 4 + 2))
            return;
        host = QByteArray::number(byteAt(4)) + '.' + QByteArray::number(byteAt(5)) + '.' +
               QByteArray::number(byteAt(6)) + '.' + QByteArray::number(byteAt(7));
        portAt = 8;
    } else if (addressType == 3) {
        if (!readTo(5 + byteAt(4) + 2))
            return;
        host = buffer.mid(5, byteAt(4));
        // For a domain name byte 4 holds its length: length 9 puts the port at offset 14, and the
        // request is 16 bytes.
        portAt = 5 + byteAt(4);
    } else {
        request.outcome = Request::Outcome::BadRequest;
        record(request);
        reply('\x08'); // address type not supported (IPv6 never leaves this machine's tests)
        return;
    }
    // The port is big-endian: bytes 0x1F and 0x90 give 8080.
    const quint16 port = static_cast<quint16>(byteAt(portAt) << 8 | byteAt(portAt + 1));
    // Anything after the request already belongs to the tunnel and is sent to the origin once it
    // is connected.
    buffer.remove(0, portAt + 2);
    request.target = hostPort(host, port);
    // Only command 1 (CONNECT) is served; any other command is recorded with its target and then
    // refused.
    if (command != 1) {
        request.outcome = Request::Outcome::BadRequest;
        record(request);
        reply('\x07'); // command not supported
        return;
    }
    const std::optional<quint16> originPort = resolve(host, port);
    if (!originPort) {
        request.outcome = Request::Outcome::UnknownHost;
        record(request);
        reply(addressType == 1 ? '\x02' : '\x04'); // not allowed / host unreachable
        return;
    }
    const Handle upstream = connectOrigin(connection, *originPort);
    if (upstream == kNoSocket) {
        request.outcome = Request::Outcome::OriginUnreachable;
        record(request);
        reply('\x05'); // connection refused
        return;
    }
    request.originPort = *originPort;
    request.outcome = Request::Outcome::Forwarded;
    record(request);
    reply('\x00');
    if (!buffer.isEmpty() && !sendAll(upstream, buffer))
        return;
    relay(client, upstream, idle, stopping);
}

ForwardProxy::ForwardProxy() : ForwardProxy(Options()) {}

// Names are lower-cased to match resolve; listen fills d->port, which is copied into m_port before
// the accept thread starts.
ForwardProxy::ForwardProxy(Options options) : d(std::make_unique<State>())
{
    for (const auto &[name, port] : options.names)
        d->names[name.toLower()] = port;
    d->credentials = std::move(options.credentials);
    d->idle = options.idleTimeout;
    d->listenFd = loopback::listen(d->port, 128, "the stand-in proxy");
    m_port = d->port;
    // The thread holds the raw State pointer, which stays valid because the destructor joins this
    // thread before d is released.
    d->acceptThread = std::thread([state = d.get()] { state->acceptLoop(); });
}

// The order matters: stopping first so acceptLoop adds nothing more, then wake and join the accept
// thread, then shut down live sockets, then join the connection threads.
ForwardProxy::~ForwardProxy()
{
    {
        const std::lock_guard lock(d->connectionsMutex);
        d->stopping = true;
    }
    loopback::wakeAccept(d->listenFd, d->port);
    d->acceptThread.join();
    loopback::close(d->listenFd);
    {
        // A thread blocked in a send to a peer that stopped reading wakes up.
        const std::lock_guard lock(d->connectionsMutex);
        for (const auto &connection : d->connections) {
            for (const Handle fd : {connection->client, connection->upstream}) {
                if (fd != kNoSocket)
                    loopback::shutdownBoth(fd);
            }
        }
    }
    // Walked without the lock because the accept thread, the only thread that changes the list,
    // has already been joined.
    for (const auto &connection : d->connections)
        connection->thread.join();
}

QString ForwardProxy::httpUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString ForwardProxy::socks5Url() const
{
    return QStringLiteral("socks5://127.0.0.1:%1").arg(m_port);
}

// socks5h asks the client to send host names to the proxy unresolved, which lets mapped names take
// effect.
QString ForwardProxy::socks5hUrl() const
{
    return QStringLiteral("socks5h://127.0.0.1:%1").arg(m_port);
}

// Affects only requests resolved after this call; an existing mapping for the name is overwritten.
void ForwardProxy::mapName(const QByteArray &name, quint16 port)
{
    const std::lock_guard lock(d->mutex);
    d->names[name.toLower()] = port;
}

// The observer runs on a connection thread, after the request is stored and outside mutex.
void ForwardProxy::setObserver(std::function<void(const Request &)> observer)
{
    const std::lock_guard lock(d->mutex);
    d->observer = std::move(observer);
}

std::vector<ForwardProxy::Request> ForwardProxy::requests() const
{
    const std::lock_guard lock(d->mutex);
    return d->requests;
}

std::size_t ForwardProxy::requestCount() const
{
    const std::lock_guard lock(d->mutex);
    return d->requests.size();
}

// True once at least count requests are recorded since the last clearRequests; false if the
// timeout passes first.
bool ForwardProxy::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout, [&] { return d->requests.size() >= count; });
}

void ForwardProxy::clearRequests()
{
    const std::lock_guard lock(d->mutex);
    d->requests.clear();
}

// Returned for a value outside the listed enumerators.
const char *ForwardProxy::kindName(Request::Kind kind)
{
    switch (kind) {
    case Request::Kind::Http:
        return "http";
    case Request::Kind::Connect:
        return "connect";
    case Request::Kind::Socks5:
        return "socks5";
    }
    return "?";
}

const char *ForwardProxy::outcomeName(Request::Outcome outcome)
{
    switch (outcome) {
    case Request::Outcome::Forwarded:
        return "forwarded";
    case Request::Outcome::AuthRefused:
        return "credentials refused";
    case Request::Outcome::UnknownHost:
        return "unknown host refused";
    case Request::Outcome::OriginUnreachable:
        return "origin unreachable";
    case Request::Outcome::BadRequest:
        return "bad request";
    }
    return "?";
}

} // namespace norvex::test
