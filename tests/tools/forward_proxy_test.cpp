// The loopback forward proxy, driven by a bare libcurl client: each way in
// (HTTP, CONNECT, SOCKS5 with names or addresses) reaches the origin only
// through it, credentials are checked, unknown names are refused, and a
// stalled peer never holds a connection for long.

#include "CurlClient.h"

#include "norvex/test/ForwardProxy.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace norvex::test {
namespace {

using namespace std::chrono_literals;
using Kind = ForwardProxy::Request::Kind;
using Outcome = ForwardProxy::Request::Outcome;

constexpr const char kName[] = "google.standin";

// For failure messages; only the first 200 bytes of the body are shown.
std::string describe(const CurlAnswer &answer)
{
    return "curl code " + std::to_string(answer.code) + " (" + answer.error.toStdString() + "), status " +
           std::to_string(answer.status) + ", body " + answer.body.left(200).toStdString();
}

// Without credentials the proxy is built with none, and every case expects it to accept requests
// with no authentication.
ForwardProxy::Options optionsFor(const GoogleStandIn &google, std::optional<ForwardProxy::Credentials> credentials = {})
{
    ForwardProxy::Options options;
    options.names = {{kName, google.port()}};
    options.credentials = std::move(credentials);
    return options;
}

QByteArray proxyUrl(const ForwardProxy &proxy, const char *scheme)
{
    return QByteArray(scheme) + "://127.0.0.1:" + QByteArray::number(proxy.port());
}

QByteArray translateUrl(const QByteArray &host, quint16 port, const QByteArray &text)
{
    return "http://" + host + ':' + QByteArray::number(port) +
           "/translate_a/single?client=gtx&sl=zh-CN&tl=en&q=" + text;
}

// Every route to a name only the proxy knows, and to the loopback address.
TEST(ForwardProxyTest, EveryRouteReachesTheOriginThroughTheProxy)
{
    // Plain socks5 resolves names on the client, so that row uses the address. socks5h and the
    // HTTP routes hand the name to the proxy.
    const struct {
        const char *name;
        const char *scheme;
        bool tunnel;
        QByteArray host; // as the client names the origin
        Kind kind;
    } routes[] = {
        {"http proxy", "http", false, kName, Kind::Http},
        {"http proxy, tunnel", "http", true, kName, Kind::Connect},
        {"socks5h, name", "socks5h", false, kName, Kind::Socks5},
        {"socks5, address", "socks5", false, "127.0.0.1", Kind::Socks5},
        {"http proxy, localhost", "http", false, "localhost", Kind::Http},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.name);
        GoogleStandIn google;
        ForwardProxy proxy(optionsFor(google));
        CurlClient client(CurlRoute{proxyUrl(proxy, route.scheme), {}, {}, route.tunnel});

        // The query text differs per route ("hello" followed by the kind's number), so a request
        // left over from another route would show in the checks.
        const QByteArray text = "hello" + QByteArray::number(static_cast<int>(route.kind));
        const CurlAnswer answer = client.get(translateUrl(route.host, google.port(), text));
        ASSERT_EQ(answer.code, CURLE_OK) << describe(answer);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, GoogleStandIn::Reply::defaultBody(true, QString::fromLatin1(text)));

        ASSERT_EQ(google.requestCount(), 1u);
        EXPECT_EQ(google.requests().front().q, QString::fromLatin1(text));
        EXPECT_EQ(google.requests().front().path, "/translate_a/single");
        const auto requests = proxy.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, route.kind);
        EXPECT_EQ(requests[0].outcome, Outcome::Forwarded);
        // The target is recorded as the client named it, while originPort is where the proxy
        // actually connected.
        EXPECT_EQ(requests[0].target, route.host + ':' + QByteArray::number(google.port()));
        EXPECT_EQ(requests[0].originPort, google.port());
        EXPECT_FALSE(requests[0].credentialsGiven);
        if (route.kind == Kind::Http) {
            EXPECT_EQ(requests[0].method, "GET");
            // The proxy's record holds the request target in origin form, not the absolute URL the
            // client sends to an HTTP proxy.
            EXPECT_TRUE(requests[0].path.startsWith("/translate_a/single?")) << requests[0].path.toStdString();
            // What concerns the hop to the proxy stays there.
            EXPECT_FALSE(google.requests().front().hasHeader("Proxy-Connection"));
        } else if (route.kind == Kind::Connect) {
            EXPECT_EQ(requests[0].method, "CONNECT");
        }
    }
}

TEST(ForwardProxyTest, ForwardsAPostBodyWholeWithoutTheProxysHeaders)
{
    GoogleStandIn google;
    ForwardProxy proxy(optionsFor(google, ForwardProxy::Credentials{"norvex", "s3cret"}));
    CurlClient client(CurlRoute{proxyUrl(proxy, "http"), "norvex", "s3cret", false});
    // Long enough for curl to ask for "100 Continue" first.
    QByteArray body;
    // The body grows in fields such as "field0=aaaaaaa&" until it reaches at least 50000 bytes.
    for (int i = 0; body.size() < 50000; ++i)
        body += "field" + QByteArray::number(i) + "=" + QByteArray(7, static_cast<char>('a' + i % 26)) + '&';

    const CurlAnswer answer = client.post("http://google.standin/submit", body);
    ASSERT_EQ(answer.code, CURLE_OK) << describe(answer);
    ASSERT_EQ(google.requestCount(), 1u);
    const RecordedRequest received = google.requests().front();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/submit");
    EXPECT_EQ(received.body, body);
    // The proxy consumes its own authorization and answers curl's Expect itself, so neither
    // reaches the origin.
    EXPECT_FALSE(received.hasHeader("Proxy-Authorization"));
    EXPECT_FALSE(received.hasHeader("Expect"));
    EXPECT_EQ(received.header("Host"), "google.standin");
    // The name's port is the stand-in's, whatever port the URL named.
    EXPECT_EQ(proxy.requests().front().target, "google.standin:80");
    EXPECT_EQ(proxy.requests().front().originPort, google.port());
}

TEST(ForwardProxyTest, ChecksCredentialsOnEveryRoute)
{
    const struct {
        const char *name;
        const char *scheme;
        bool tunnel;
        QByteArray user;
        QByteArray password;
        bool accepted;
    } cases[] = {
        {"http, right", "http", false, "norvex", "s3cret", true},
        {"http, wrong password", "http", false, "norvex", "guess", false},
        {"http, wrong user", "http", false, "other", "s3cret", false},
        {"http, none", "http", false, {}, {}, false},
        {"tunnel, right", "http", true, "norvex", "s3cret", true},
        {"tunnel, wrong password", "http", true, "norvex", "guess", false},
        {"socks5h, right", "socks5h", false, "norvex", "s3cret", true},
        {"socks5h, wrong password", "socks5h", false, "norvex", "guess", false},
        {"socks5h, none", "socks5h", false, {}, {}, false},
    };
    // Every case requires the same credentials, norvex and s3cret, of a fresh proxy.
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        GoogleStandIn google;
        ForwardProxy proxy(optionsFor(google, ForwardProxy::Credentials{"norvex", "s3cret"}));
        CurlClient client(CurlRoute{proxyUrl(proxy, test.scheme), test.user, test.password, test.tunnel});
        const CurlAnswer answer = client.get(translateUrl(kName, google.port(), "x"));

        // On refused routes curl can return before the proxy has recorded the request, so the test
        // waits for the record.
        ASSERT_TRUE(proxy.waitForRequests(1, 10s));
        const ForwardProxy::Request recorded = proxy.requests().back();
        // The "none" rows send no credentials at all, because CurlClient sets proxy credentials
        // only when a user or password is given.
        EXPECT_EQ(recorded.credentialsGiven, !test.user.isEmpty());
        EXPECT_EQ(recorded.user, test.user);
        EXPECT_EQ(recorded.credentialsAccepted, test.accepted);
        if (test.accepted) {
            EXPECT_EQ(answer.code, CURLE_OK) << describe(answer);
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(recorded.outcome, Outcome::Forwarded);
            EXPECT_EQ(google.requestCount(), 1u);
            continue;
        }
        EXPECT_EQ(recorded.outcome, Outcome::AuthRefused);
        EXPECT_EQ(google.requestCount(), 0u);
        // On a refusal, a plain request still completes with the proxy's 407 answer. A tunnel
        // fails on the CONNECT answer, whose status is kept in connectStatus. SOCKS5 fails in its
        // handshake with no HTTP status.
        if (QByteArray(test.scheme) == "http" && !test.tunnel) {
            // A plain proxied request gets the proxy's own answer.
            EXPECT_EQ(answer.code, CURLE_OK) << describe(answer);
            EXPECT_EQ(answer.status, 407);
            EXPECT_EQ(answer.header("Proxy-Authenticate"), "Basic realm=\"norvex-standin\"");
        } else if (test.tunnel) {
            EXPECT_NE(answer.code, CURLE_OK);
            EXPECT_EQ(answer.connectStatus, 407);
        } else {
            EXPECT_NE(answer.code, CURLE_OK) << describe(answer);
        }
    }
}

TEST(ForwardProxyTest, RefusesNamesItDoesNotKnowAndUnreachableOrigins)
{
    GoogleStandIn google;
    quint16 closedPort = 0;
    // A port held by bindOnly, mapped as closed.standin. The cases expect connecting to it to fail
    // with OriginUnreachable. It is held until the end of the test.
    const loopback::Handle reserved = loopback::bindOnly(closedPort);
    ForwardProxy proxy(optionsFor(google));
    proxy.mapName("closed.standin", closedPort);

    const struct {
        const char *name;
        const char *scheme;
        bool tunnel;
        QByteArray url;
        Outcome outcome;
        long status; // the proxy's answer to a plain proxied request; 0 when curl fails
    } cases[] = {
        {"http, unknown name", "http", false, "http://translate.example.com/", Outcome::UnknownHost, 502},
        {"http, other address", "http", false, "http://10.1.2.3:8080/", Outcome::UnknownHost, 502},
        {"tunnel, unknown name", "http", true, "http://translate.example.com/", Outcome::UnknownHost, 0},
        {"socks5h, unknown name", "socks5h", false, "http://translate.example.com/", Outcome::UnknownHost, 0},
        {"socks5, other address", "socks5", false, "http://10.1.2.3:8080/", Outcome::UnknownHost, 0},
        {"http, closed origin", "http", false, "http://closed.standin/", Outcome::OriginUnreachable, 502},
        {"socks5h, closed origin", "socks5h", false, "http://closed.standin/", Outcome::OriginUnreachable, 0},
    };
    // One proxy serves all cases. Clearing its records first makes back() this case's request.
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        proxy.clearRequests();
        CurlClient client(CurlRoute{proxyUrl(proxy, test.scheme), {}, {}, test.tunnel});
        const CurlAnswer answer = client.get(test.url);
        if (test.status != 0) {
            EXPECT_EQ(answer.code, CURLE_OK) << describe(answer);
            EXPECT_EQ(answer.status, test.status);
        } else {
            EXPECT_NE(answer.code, CURLE_OK) << describe(answer);
        }
        ASSERT_TRUE(proxy.waitForRequests(1, 10s));
        const ForwardProxy::Request recorded = proxy.requests().back();
        EXPECT_EQ(recorded.outcome, test.outcome);
        // A zero originPort shows that no origin connection was made for a refused request.
        EXPECT_EQ(recorded.originPort, 0);
    }
    EXPECT_EQ(google.requestCount(), 0u);
    loopback::close(reserved);
}

// A raw client on the proxy's port; every read waits at most `deadline`.
class RawClient {
public:
    explicit RawClient(quint16 port) : m_fd(loopback::connectTo(port)) {}
    ~RawClient()
    {
        if (m_fd != loopback::kNoSocket)
            loopback::close(m_fd);
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_fd != loopback::kNoSocket; }
    bool send(const QByteArray &bytes) { return loopback::sendAll(m_fd, bytes); }
    // Everything until the proxy closes the connection; nothing when the
    // deadline passes first.
    std::optional<QByteArray> readUntilClosed(std::chrono::milliseconds deadline)
    {
        QByteArray received;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (loopback::waitReadable(&m_fd, 1, 100) != 0)
                continue;
            char chunk[4096];
            const long n = loopback::receive(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                return received;
            received.append(chunk, static_cast<int>(n));
        }
        return std::nullopt;
    }

private:
    loopback::Handle m_fd;
};

TEST(ForwardProxyTest, ClosesOnAClientThatStallsOrSendsTooMuch)
{
    GoogleStandIn google;
    ForwardProxy::Options options = optionsFor(google);
    // The 300 ms idle limit is far below the 10-second read deadline, so closing on a stall shows
    // up as an answer rather than a timeout.
    options.idleTimeout = 300ms;
    ForwardProxy proxy(std::move(options));

    const struct {
        const char *name;
        QByteArray sent;
        // Partial input should be closed without an answer once idle. An oversized head should get
        // a 431 answer, and bytes that are not HTTP a 400 answer.
        QByteArray answerStart; // empty: closed without an answer
    } cases[] = {
        {"half an HTTP head", "GET http://google.standin/ HTTP/1.1\r\nHost: goo", {}},
        {"half a SOCKS5 greeting", QByteArray("\x05\x02\x00", 3), {}},
        {"an endless HTTP head", "GET http://google.standin/ HTTP/1.1\r\nX-Filler: " + QByteArray(100000, 'x'),
         "HTTP/1.1 431 "},
        {"not HTTP", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 "},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        RawClient raw(proxy.port());
        ASSERT_TRUE(raw.connected());
        ASSERT_TRUE(raw.send(test.sent));
        const std::optional<QByteArray> answer = raw.readUntilClosed(10s);
        ASSERT_TRUE(answer.has_value()) << "the proxy kept the connection open";
        if (test.answerStart.isEmpty())
            EXPECT_TRUE(answer->isEmpty()) << answer->toStdString();
        else
            EXPECT_TRUE(answer->startsWith(test.answerStart)) << answer->left(100).toStdString();
    }
    EXPECT_EQ(google.requestCount(), 0u);
}

TEST(ForwardProxyTest, ClosesAnIdleTunnelAndAStalledOrigin)
{
    GoogleStandIn google;
    ForwardProxy::Options options = optionsFor(google);
    options.idleTimeout = 300ms;
    ForwardProxy proxy(std::move(options));

    RawClient idle(proxy.port());
    // The tunnel is accepted with 200, then carries no traffic, so only the idle limit can close
    // it.
    ASSERT_TRUE(idle.send("CONNECT google.standin:443 HTTP/1.1\r\nHost: google.standin:443\r\n\r\n"));
    const std::optional<QByteArray> idleAnswer = idle.readUntilClosed(10s);
    ASSERT_TRUE(idleAnswer.has_value()) << "an idle tunnel stayed open";
    EXPECT_TRUE(idleAnswer->startsWith("HTTP/1.1 200 ")) << idleAnswer->toStdString();

    // An origin that never answers: the proxy gives up, not the client's
    // 20-second deadline.
    google.enqueue(GoogleStandIn::Reply::hang());
    CurlClient client(CurlRoute{proxyUrl(proxy, "http"), {}, {}, false});
    const auto start = std::chrono::steady_clock::now();
    const CurlAnswer answer = client.get(translateUrl(kName, google.port(), "x"));
    // The proxy closes the connection without an answer, which curl reports as CURLE_GOT_NOTHING.
    // The 15-second bound shows this came before curl's own 20-second limit.
    EXPECT_EQ(answer.code, CURLE_GOT_NOTHING) << describe(answer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST(ForwardProxyTest, StoppingClosesOpenTunnels)
{
    GoogleStandIn google;
    ForwardProxy::Options options = optionsFor(google);
    options.idleTimeout = 10min; // only the proxy's end may close these
    // Held in an optional so that the proxy can be destroyed while both clients still hold their
    // connections.
    std::optional<ForwardProxy> proxy(std::in_place, std::move(options));

    RawClient tunnel(proxy->port());
    ASSERT_TRUE(tunnel.send("CONNECT google.standin:443 HTTP/1.1\r\n\r\n"));
    RawClient socks(proxy->port());
    // A SOCKS5 greeting offering one method, no authentication.
    ASSERT_TRUE(socks.send(QByteArray("\x05\x01\x00", 3)));
    // A SOCKS5 CONNECT request by domain name: a length of 14 for "google.standin", then the port
    // bytes 0x01 0xBB, which is 443.
    ASSERT_TRUE(socks.send(QByteArray("\x05\x01\x00\x03\x0Egoogle.standin\x01\xBB", 21)));
    ASSERT_TRUE(proxy->waitForRequests(2, 10s));
    for (const auto &request : proxy->requests())
        EXPECT_EQ(request.outcome, Outcome::Forwarded) << ForwardProxy::kindName(request.kind);

    // Destroying the proxy must close both forwarded connections. With a 10-minute idle limit,
    // each client seeing its connection end within 10 seconds can only come from this.
    proxy.reset();
    for (RawClient *client : {&tunnel, &socks}) {
        const std::optional<QByteArray> answer = client->readUntilClosed(10s);
        EXPECT_TRUE(answer.has_value()) << "a tunnel outlived the proxy";
    }
}

} // namespace
} // namespace norvex::test
