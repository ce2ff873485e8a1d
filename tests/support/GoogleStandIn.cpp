/*
 * Runs a loopback HTTP server for tests that answers translation requests, recording each one and
 * replying with scripted replies, injected faults or a default JSON translation. An accept thread
 * starts one thread per client, and each thread reads requests in turn on a kept-alive connection
 * and calls answer. Under State::mutex, answer picks the reply in a fixed order: a set Fault while
 * it has uses left, then the queue of enqueued Replies, then a FaultMix draw, then the default
 * body. Replies may delay, hang, trickle, redirect, chunk or close early. releaseWaiting cuts
 * every wait short, and the destructor calls it before joining all threads.
 */
#include "norvex/test/GoogleStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QUrl>

#include "norvex/test/LoopbackSocket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace norvex::test {
namespace {

using namespace std::chrono_literals;

// HTML form decoding: '+' is a blank, %XX a byte, the bytes UTF-8.
QString formDecode(QByteArray value)
{
    // '+' becomes a blank before percent decoding, so an encoded %2B still ends up as a literal
    // plus.
    value.replace('+', ' ');
    // Decoded by hand: QUrl's decoding drops a leading U+FEFF, and a client's
    // text must be seen exactly as it was sent.
    const QByteArray bytes = QByteArray::fromPercentEncoding(value);
    QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    // When the bytes start with the UTF-8 encoding of U+FEFF and the decoded text lacks it, the
    // character is put back.
    if (bytes.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF)))
        text.prepend(QChar(0xFEFF));
    return text;
}

// The first value of name in a raw query string, form-decoded.
QString queryValue(const QByteArray &rawQuery, const QByteArray &name)
{
    // Keys compare raw and case-sensitively; a missing key or one without '=' gives an empty
    // string, and "q=a+b&q=c" gives "a b" for q.
    const QList<QByteArray> pairs = rawQuery.split('&');
    for (const QByteArray &pair : pairs) {
        const int equals = pair.indexOf('=');
        const QByteArray key = equals < 0 ? pair : pair.left(equals);
        if (key == name)
            return equals < 0 ? QString() : formDecode(pair.mid(equals + 1));
    }
    return {};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    // Any other status, e.g. 418, gets this generic phrase.
    default:
        return "Status";
    }
}

using loopback::Handle;
using loopback::kNoSocket;
using loopback::sendAll;

// One request as read off the wire.
struct WireRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// Closed covers a peer close or a failed receive partway through; Unsupported makes serve answer
// 501 and close.
enum class ReadResult { Request, Closed, Unsupported };

// Reads one request from fd; bytes beyond it stay in buffer for the next one.
ReadResult readRequest(Handle fd, QByteArray &buffer, WireRequest &request)
{
    // fill blocks in receive with no deadline; the wait ends when the client closes or the socket
    // is shut down.
    const auto fill = [&]() {
        char chunk[16384];
        const long n = loopback::receive(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<int>(n));
        return true;
    };

    int headEnd = -1;
    // A previous read may already hold the next head, so a pipelined request is parsed without
    // another receive.
    while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (!fill())
            return ReadResult::Closed;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    buffer.remove(0, headEnd + 4);

    const QByteArray requestLine = lines.first().trimmed();
    const int firstSpace = requestLine.indexOf(' ');
    // The target is everything between the first and last space, so a target with blanks still
    // parses, unlike ForwardProxy's three-part split.
    const int lastSpace = requestLine.lastIndexOf(' ');
    // A line with a single space, e.g. "GET /", has firstSpace equal to lastSpace and is
    // Unsupported.
    if (firstSpace < 0 || lastSpace <= firstSpace)
        return ReadResult::Unsupported;
    request.method = requestLine.left(firstSpace);
    request.target = requestLine.mid(firstSpace + 1, lastSpace - firstSpace - 1);
    request.version = requestLine.mid(lastSpace + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
    }
    if (!request.header("Transfer-Encoding").isEmpty())
        return ReadResult::Unsupported; // no client of ours sends chunked bodies

    // The 100 Continue goes out before the body is read, because a client waiting for it sends no
    // body until then.
    if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
        !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
        return ReadResult::Closed;
    bool ok = true;
    const QByteArray lengthText = request.header("Content-Length");
    const qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
    // A Content-Length that is not a number, or is negative, is Unsupported.
    if (!ok || length < 0)
        return ReadResult::Unsupported;
    while (buffer.size() < length) {
        if (!fill())
            return ReadResult::Closed;
    }
    // Bytes past the body stay in buffer for the next readRequest on this connection.
    request.body = buffer.left(static_cast<int>(length));
    buffer.remove(0, static_cast<int>(length));
    return ReadResult::Request;
}

// One accepted client connection and the thread that serves it.
struct Connection {
    Handle fd = kNoSocket; // kNoSocket once closed; guarded by State::connectionsMutex
    // The client's source port, copied into each RecordedRequest so tests can tell connections
    // apart.
    int remotePort = 0;
    std::thread thread;
    std::atomic<bool> finished{false};
};

} // namespace

// Shared state owned through d. connectionsMutex guards the connection list, each fd and stopping.
// mutex guards the scripting (queue, fault, renames, mix), the recorded requests and released.
// changed wakes both waitForRequests and every delayed reply.
struct GoogleStandIn::State {
    Handle listenFd = kNoSocket;
    quint16 port = 0;
    std::thread acceptThread;

    std::mutex connectionsMutex;
    std::list<std::unique_ptr<Connection>> connections;
    bool stopping = false;

    mutable std::mutex mutex;
    mutable std::condition_variable changed; // request recorded, or waiting released
    std::deque<Reply> queue;
    std::optional<Fault> fault;
    Renames renames;
    int faultsLeft = 0; // Fault::kAll: no end
    std::shared_ptr<FaultMix> mix;
    // Counts replies taken from fault only, not those drawn from the mix.
    std::size_t faulted = 0;
    std::vector<RecordedRequest> requests;
    // Once set it stays set, so every later delay, hang or trickle on this instance returns at
    // once.
    bool released = false;

    void acceptLoop();
    void serve(Connection &connection);
    // Answers one request; false when the connection must close afterwards.
    bool answer(Handle fd, const WireRequest &request, int remotePort, bool keepAlive);
    void closeConnection(Connection &connection);
    // Waits for the given time; false when waiting was released first.
    bool waitUnlessReleased(std::chrono::milliseconds duration);
};

void GoogleStandIn::State::acceptLoop()
{
    for (;;) {
        quint16 peerPort = 0;
        // peerPort receives the client's source port for the Connection.
        const Handle fd = loopback::accept(listenFd, &peerPort);
        if (fd == kNoSocket)
            return;               // the listening socket was shut down
        loopback::setNoDelay(fd); // answers go out at once, not after a delayed ACK
        const std::lock_guard lock(connectionsMutex);
        // A connection accepted once stopping is set is closed unserved, and the loop ends so the
        // destructor's join returns.
        if (stopping) {
            loopback::close(fd);
            return;
        }
        // Reap connections whose clients have gone.
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->finished.load()) {
                (*it)->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->remotePort = peerPort;
        Connection &served = *connection;
        connections.push_back(std::move(connection));
        // Started under the lock after its entry is in the list, so the destructor always finds
        // and joins it.
        served.thread = std::thread([this, &served] { serve(served); });
    }
}

void GoogleStandIn::State::serve(Connection &connection)
{
    const Handle fd = connection.fd; // stays valid until closeConnection below
    try {
        QByteArray buffer;
        for (;;) {
            WireRequest request;
            const ReadResult result = readRequest(fd, buffer, request);
            if (result == ReadResult::Closed)
                break;
            if (result == ReadResult::Unsupported) {
                // The connection closes after the 501 because the bytes left in the buffer can no
                // longer be framed.
                sendAll(fd, "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            }
            const QByteArray connectionHeader = request.header("Connection").toLower();
            // HTTP/1.1 stays open unless Connection: close is sent; any other version stays open
            // only with keep-alive, so HTTP/1.0 without the header closes after one reply.
            const bool keepAlive =
                request.version == "HTTP/1.1" ? connectionHeader != "close" : connectionHeader == "keep-alive";
            if (!answer(fd, request, connection.remotePort, keepAlive))
                break;
        }
    } catch (...) {
        // A stand-in thread must never take the test process down.
    }
    closeConnection(connection);
}

void GoogleStandIn::State::closeConnection(Connection &connection)
{
    const std::lock_guard lock(connectionsMutex);
    // Closed under connectionsMutex so the destructor never calls shutdownBoth on a handle that is
    // already closed.
    loopback::close(connection.fd);
    connection.fd = kNoSocket;
    connection.finished = true;
}

bool GoogleStandIn::State::waitUnlessReleased(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex);
    // wait_for with a predicate returns true if released became true, so this returns true only
    // when the whole duration passed unreleased.
    return !changed.wait_for(lock, duration, [this] { return released; });
}

bool GoogleStandIn::State::answer(Handle fd, const WireRequest &request, int remotePort, bool keepAlive)
{
    RecordedRequest record;
    record.method = request.method;
    const int question = request.target.indexOf('?');
    record.path = question < 0 ? request.target : request.target.left(question);
    record.rawQuery = question < 0 ? QByteArray() : request.target.mid(question + 1);
    record.body = request.body;
    record.headers = request.headers;
    record.remotePort = remotePort;
    // Values are form-decoded; a missing parameter reads as an empty string.
    record.q = queryValue(record.rawQuery, "q");
    record.tk = queryValue(record.rawQuery, "tk");
    record.sl = queryValue(record.rawQuery, "sl");
    record.tl = queryValue(record.rawQuery, "tl");
    const QString sl = record.sl;
    const QString q = record.q;
    // client=webapp marks a web request; Fault::webOnly filters on it, and it picks the FaultMix
    // stream.
    const bool fromWeb = queryValue(record.rawQuery, "client") == QLatin1String("webapp");

    std::optional<Reply> scripted;
    std::shared_ptr<FaultMix> mixed;
    Renames renaming;
    {
        const std::lock_guard lock(mutex);
        renaming = renames;
        // The request is recorded before the reply is chosen or any delay starts, so
        // waitForRequests returns even while this reply hangs.
        requests.push_back(std::move(record));
        // Only a positive faultsLeft is decremented: a count of 3 serves three fault replies,
        // after which the queue takes over again. A webOnly fault lets non-web requests fall
        // through.
        if (fault && faultsLeft != 0 && (fromWeb || !fault->webOnly)) {
            scripted = fault->reply();
            ++faulted;
            if (faultsLeft > 0)
                --faultsLeft;
        } else if (!queue.empty()) {
            // Enqueued replies are used in order, one per request, and only when no fault applies.
            scripted = std::move(queue.front());
            queue.pop_front();
        } else {
            // The mix is copied as a shared_ptr so the draw can run outside the lock while
            // setFaultMix may replace it.
            mixed = mix;
        }
    }
    changed.notify_all();
    if (mixed) {
        const FaultMix::Fault drawn = mixed->next(fromWeb ? FaultMix::Stream::googleWeb : FaultMix::Stream::googleGtx);
        // A midAnswer drop sends the first 20 bytes of the default body; a drawn fault that
        // neither drops nor refuses leaves scripted empty, so the default reply follows.
        if (drawn.drop == FaultMix::Fault::Drop::beforeAnswer)
            scripted = Reply::closeWithoutAnswer();
        else if (drawn.drop == FaultMix::Fault::Drop::midAnswer)
            scripted = Reply::closeMidBody(Reply::defaultBody(sl != QLatin1String("en"), q).left(20));
        else if (drawn.refused)
            scripted = Reply::unusualTraffic(429, fromWeb ? std::nullopt : std::optional<int>(drawn.retryAfterSeconds));
    }

    Reply reply;
    // sl=zh-CN asks defaultBody for English and sl=en for Chinese, with renames applied to q; any
    // other sl gets a 400.
    if (scripted)
        reply = std::move(*scripted);
    else if (sl == QLatin1String("zh-CN") || sl == QLatin1String("en"))
        reply = Reply::json(Reply::defaultBody(sl == QLatin1String("zh-CN"), renamed(q, renaming)));
    else
        reply = Reply::raw(400, "text/plain; charset=utf-8",
                           "the Google stand-in answers sl=zh-CN or sl=en only; got \"" + sl.toUtf8() + "\"");

    // A wait cut short by releaseWaiting ends in 503 and closes the connection.
    const auto unavailable = [fd] {
        sendAll(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return false;
    };
    // The delay runs after recording and before any byte is sent.
    if (reply.delay > 0ms && !waitUnlessReleased(reply.delay))
        return unavailable();
    // A hang lasts until releaseWaiting or 24 hours, then answers 503 and closes.
    if (reply.kind == Reply::Kind::Hang) {
        waitUnlessReleased(std::chrono::hours(24));
        return unavailable();
    }
    // Nothing is sent; returning false makes serve close the socket.
    if (reply.kind == Reply::Kind::CloseWithoutAnswer)
        return false;

    QByteArray body = reply.body;
    qsizetype declaredLength = body.size();
    if (reply.kind == Reply::Kind::Redirect) {
        // The whole original target follows "/moved", e.g. "/t?q=x" becomes "/moved/t?q=x".
        reply.headers.emplace_back("Location", "/moved" + request.target);
        body.clear();
        declaredLength = 0;
    } else if (reply.kind == Reply::Kind::CloseMidBody) {
        declaredLength = body.size() + 1000; // promise more than will come
        // Closing after the short body is what shows the client a truncated reply.
        keepAlive = false;
    } else if (reply.kind == Reply::Kind::Trickle) {
        keepAlive = false; // a released trickle ends the connection
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // A redirect carries no Content-Type, even when the Reply has one set.
    if (!reply.contentType.isEmpty() && reply.kind != Reply::Kind::Redirect)
        head += "Content-Type: " + reply.contentType + "\r\n";
    // Chunked replies declare no length; all others declare one, either the real size or the
    // larger CloseMidBody promise.
    if (reply.kind == Reply::Kind::Chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(declaredLength) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    // HEAD gets the full head, with the length the body would have, and no body.
    if (request.method == "HEAD")
        return sendAll(fd, head) && keepAlive;

    if (reply.kind == Reply::Kind::Trickle) {
        if (!sendAll(fd, head))
            return false;
        // One byte goes out per interval; a released wait or a failed send ends it, and a trickle
        // always ends by closing the connection.
        for (const char byte : std::as_const(body)) {
            if (!waitUnlessReleased(reply.interval) || !sendAll(fd, QByteArray(1, byte)))
                return false;
        }
        return false;
    }
    if (reply.kind == Reply::Kind::Chunked) {
        constexpr qsizetype kChunk = 64 * 1024;
        QByteArray chunked;
        for (qsizetype at = 0; at < body.size(); at += kChunk) {
            const QByteArray piece = body.mid(at, kChunk);
            // Chunk sizes are hex: a 70000-byte body goes out as a 10000 chunk and a 1170 chunk,
            // then the final zero chunk.
            chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        chunked += "0\r\n\r\n";
        return sendAll(fd, head + chunked) && keepAlive;
    }
    // keepAlive decides only the return value; a failed send closes the connection as well.
    return sendAll(fd, head + body) && keepAlive;
}

GoogleStandIn::Reply GoogleStandIn::Reply::json(const QByteArray &body)
{
    // Only the body is set; status, content type and kind keep Reply's defaults.
    Reply reply;
    reply.body = body;
    return reply;
}

GoogleStandIn::Reply GoogleStandIn::Reply::raw(int status, const QByteArray &contentType, const QByteArray &body)
{
    Reply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

GoogleStandIn::Reply GoogleStandIn::Reply::htmlError500()
{
    return raw(500, "text/html; charset=UTF-8",
               "<!DOCTYPE html><html><head><title>Error 500 (Server Error)</title></head>"
               "<body><p>That's an error.</p></body></html>");
}

GoogleStandIn::Reply GoogleStandIn::Reply::unusualTraffic(int status, std::optional<int> retryAfterSeconds)
{
    Reply reply = raw(status, "text/html; charset=UTF-8",
                      "<html>\n<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
                      "<title>Sorry...</title></head>\n"
                      "<body><div style=\"max-width:400px;\"><hr noshade size=\"1\"><br>\n"
                      "<div style=\"font-size:13px;\"><b>About this page</b><br><br>\n"
                      "Our systems have detected unusual traffic from your computer network. "
                      "This page checks to see if it&#39;s really you sending the requests, and not a robot.\n"
                      "</div></div></body>\n</html>\n");
    // Retry-After is added only when a value is given; answer passes none for web requests drawn
    // from the mix.
    if (retryAfterSeconds)
        reply.withHeader("Retry-After", QByteArray::number(*retryAfterSeconds));
    return reply;
}

GoogleStandIn::Reply GoogleStandIn::Fault::reply() const
{
    // 429 and 503 reuse the unusual-traffic page with their own status; any other status gets a
    // short HTML error page.
    if (status == 429 || status == 503)
        return Reply::unusualTraffic(status, retryAfterSeconds);
    Reply reply = Reply::raw(status, "text/html; charset=UTF-8",
                             "<!DOCTYPE html><html><head><title>Error " + QByteArray::number(status) +
                                 "</title></head><body><p>That's an error.</p></body></html>");
    if (retryAfterSeconds)
        reply.withHeader("Retry-After", QByteArray::number(*retryAfterSeconds));
    return reply;
}

GoogleStandIn::Reply GoogleStandIn::Reply::redirect()
{
    // answer adds the Location header from the request target and drops any body.
    Reply reply;
    reply.kind = Kind::Redirect;
    reply.status = 302;
    return reply;
}

GoogleStandIn::Reply GoogleStandIn::Reply::hang()
{
    Reply reply;
    reply.kind = Kind::Hang;
    return reply;
}

GoogleStandIn::Reply GoogleStandIn::Reply::closeMidBody(const QByteArray &partialBody)
{
    // answer declares 1000 more bytes than partialBody holds, sends it and then closes.
    Reply reply;
    reply.kind = Kind::CloseMidBody;
    reply.body = partialBody;
    return reply;
}

GoogleStandIn::Reply GoogleStandIn::Reply::trickle(const QByteArray &body, std::chrono::milliseconds interval)
{
    Reply reply;
    reply.kind = Kind::Trickle;
    reply.body = body;
    reply.interval = interval;
    return reply;
}

GoogleStandIn::Reply GoogleStandIn::Reply::chunked(const QByteArray &body)
{
    Reply reply;
    reply.kind = Kind::Chunked;
    reply.body = body;
    return reply;
}

GoogleStandIn::Reply GoogleStandIn::Reply::closeWithoutAnswer()
{
    Reply reply;
    reply.kind = Kind::CloseWithoutAnswer;
    return reply;
}

QByteArray GoogleStandIn::Reply::defaultBody(bool toEnglish, const QString &q)
{
    // Example: toEnglish with q "x" gives
    // [[["EN(x)","x"],[null,null,null,"Pinyin"]],null,"zh-CN"], the last element naming the source
    // language.
    const QString text = (toEnglish ? QStringLiteral("EN(") : QStringLiteral("ZH(")) + q + QLatin1Char(')');
    // As the real service does for Chinese on either side, the reply ends in
    // a romanisation segment whose translation is null.
    const QJsonArray romanisation{QJsonValue::Null, QJsonValue::Null, QJsonValue::Null, QStringLiteral("Pinyin")};
    const QJsonArray segments{QJsonArray{text, q}, romanisation};
    const QJsonArray reply{segments, QJsonValue::Null, toEnglish ? QStringLiteral("zh-CN") : QStringLiteral("en")};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

GoogleStandIn::Reply &GoogleStandIn::Reply::withHeader(const QByteArray &name, const QByteArray &value)
{
    // Headers are appended, so a name may appear twice; returning *this lets calls chain.
    headers.emplace_back(name, value);
    return *this;
}

GoogleStandIn::Reply &GoogleStandIn::Reply::withDelay(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QList<QByteArray> RecordedRequest::headerNames() const
{
    // Names are lower-cased and sorted with duplicates kept, so tests can compare header sets
    // regardless of order and case.
    QList<QByteArray> names;
    for (const auto &header : headers)
        names.append(header.first.toLower());
    std::sort(names.begin(), names.end());
    return names;
}

GoogleStandIn::GoogleStandIn() : d(std::make_unique<State>())
{
    // listen fills d->port, which is copied into m_port before the accept thread starts.
    d->listenFd = loopback::listen(d->port, 512, "the Google stand-in");
    m_port = d->port;
    d->acceptThread = std::thread([state = d.get()] { state->acceptLoop(); });
}

GoogleStandIn::~GoogleStandIn()
{
    // Releasing first makes threads in a delay, hang or trickle return; shutdown then follows the
    // same order as in ForwardProxy.
    releaseWaiting();
    {
        const std::lock_guard lock(d->connectionsMutex);
        d->stopping = true;
    }
    loopback::wakeAccept(d->listenFd, d->port);
    d->acceptThread.join();
    loopback::close(d->listenFd);
    {
        // Wake every connection thread that still reads from its client.
        const std::lock_guard lock(d->connectionsMutex);
        for (const auto &connection : d->connections) {
            if (connection->fd != kNoSocket)
                loopback::shutdownBoth(connection->fd);
        }
    }
    for (const auto &connection : d->connections)
        connection->thread.join();
}

QString GoogleStandIn::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

GoogleStandIn::Environment GoogleStandIn::useForGoogle(const QByteArray &tokenKey) const
{
    // Both variables are set through ScopedEnv objects held in the returned Environment.
    return Environment{ScopedEnv("NORVEX_GOOGLE_URL", baseUrl().toUtf8()), ScopedEnv("NORVEX_GOOGLE_TKK", tokenKey)};
}

void GoogleStandIn::enqueue(Reply reply)
{
    const std::lock_guard lock(d->mutex);
    d->queue.push_back(std::move(reply));
}

void GoogleStandIn::setFault(const Fault &fault)
{
    const std::lock_guard lock(d->mutex);
    d->fault = fault;
    // A negative count means no end; a count of 0 leaves the fault inactive, since answer needs
    // faultsLeft to be nonzero. faulted is not reset.
    d->faultsLeft = fault.count < 0 ? Fault::kAll : fault.count;
}

void GoogleStandIn::setRenames(Renames renames)
{
    const std::lock_guard lock(d->mutex);
    d->renames = std::move(renames);
}

void GoogleStandIn::clearFault()
{
    const std::lock_guard lock(d->mutex);
    // Queued replies and the mix stay in place.
    d->fault.reset();
    d->faultsLeft = 0;
}

std::size_t GoogleStandIn::faultedCount() const
{
    const std::lock_guard lock(d->mutex);
    return d->faulted;
}

void GoogleStandIn::setFaultMix(std::shared_ptr<FaultMix> mix)
{
    const std::lock_guard lock(d->mutex);
    d->mix = std::move(mix);
}

std::vector<RecordedRequest> GoogleStandIn::requests() const
{
    const std::lock_guard lock(d->mutex);
    return d->requests;
}

std::size_t GoogleStandIn::requestCount() const
{
    const std::lock_guard lock(d->mutex);
    return d->requests.size();
}

bool GoogleStandIn::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    // True once at least count requests are recorded since the last clearRequests; false if the
    // timeout passes first.
    return d->changed.wait_for(lock, timeout, [&] { return d->requests.size() >= count; });
}

void GoogleStandIn::clearRequests()
{
    const std::lock_guard lock(d->mutex);
    d->requests.clear();
}

void GoogleStandIn::releaseWaiting()
{
    {
        const std::lock_guard lock(d->mutex);
        // There is no reset, so the release holds for the rest of this instance's life.
        d->released = true;
    }
    d->changed.notify_all();
}

} // namespace norvex::test
