#include "norvex/net/HttpSession.h"
#include "norvex/net/NetworkSettings.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/test/ForwardProxy.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/LoopbackSocket.h"
#include "norvex/test/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

using norvex::net::FailureInfo;
using norvex::net::FailureKind;
using norvex::net::HttpReply;
using norvex::net::HttpSession;
using norvex::net::ProxyChoice;
using norvex::net::Service;
using norvex::net::ServiceFailure;
using norvex::test::ForwardProxy;
using norvex::test::GoogleStandIn;
using norvex::test::ScopedEnv;
using Reply = GoogleStandIn::Reply;
using namespace std::chrono_literals;

namespace {

// Whatever proxy the machine running the tests has set stays out of them.
class NoProxyVariables {
public:
    // Lower and upper case names are both cleared, since either spelling can be read.
    NoProxyVariables()
    {
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY"})
            m_unset.push_back(ScopedEnv::unset(name));
    }

private:
    // Kept as members so each unset lasts as long as this object.
    std::vector<ScopedEnv> m_unset;
};

// Every message Qt gives while one of these lives, kept instead of printed.
class QtWarnings {
public:
    // The list is cleared under the lock before the handler is taken over, so all() shows only
    // messages from this object's lifetime.
    QtWarnings()
    {
        {
            const std::lock_guard lock(mutex());
            messages().clear();
        }
        // The list is static and shared, so only one instance should live at a time; a second
        // would clear the first's messages, and the destructor puts back whatever handler was
        // there before.
        m_previous = qInstallMessageHandler(&QtWarnings::record);
    }
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    QtWarnings(const QtWarnings &) = delete;
    QtWarnings &operator=(const QtWarnings &) = delete;

    QStringList all() const
    {
        const std::lock_guard lock(mutex());
        return messages();
    }

private:
    // Qt calls the handler on whichever thread logs, hence the lock; message type and context are
    // dropped.
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        const std::lock_guard lock(mutex());
        messages().append(message);
    }
    // Function-local statics give the static handler one mutex and one list, built on first use.
    static std::mutex &mutex()
    {
        static std::mutex shared;
        return shared;
    }
    static QStringList &messages()
    {
        static QStringList recorded;
        return recorded;
    }

    QtMessageHandler m_previous = nullptr;
};

// Route text goes through ProxyChoice::parse, so "none", "system" and proxy URLs are all accepted
// here.
HttpSession::Options via(const QString &route, Service service = Service::google)
{
    HttpSession::Options options;
    options.service = service;
    options.proxy = ProxyChoice::parse(route);
    // One connection a request, so that the proxy records every request.
    options.freshConnectionPerRequest = true;
    return options;
}

struct Caught {
    FailureInfo info;
    QString message;
};

// The ServiceFailure the request ends with; a test failure when it ends otherwise.
std::optional<Caught> failureOf(const std::function<void()> &request)
{
    // On success or on any other exception a test failure is recorded and nullopt returned, so
    // callers ASSERT on the result before using it.
    try {
        request();
        ADD_FAILURE() << "the request succeeded";
    } catch (const ServiceFailure &failure) {
        return Caught{failure.info(), failure.message()};
    } catch (const std::exception &other) {
        ADD_FAILURE() << "not a ServiceFailure: " << other.what();
    }
    return std::nullopt;
}

// Names only the four kinds these tests expect; any other falls to "another kind", which is enough
// to show a mismatch.
const char *kindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::cannotConnect:
        return "cannotConnect";
    case FailureKind::connectionLost:
        return "connectionLost";
    case FailureKind::proxyFailed:
        return "proxyFailed";
    case FailureKind::tls:
        return "tls";
    default:
        return "another kind";
    }
}

// With no credentials the proxy asks for no password; google.standin is the only name it resolves.
ForwardProxy::Options namesFor(quint16 googlePort, std::optional<ForwardProxy::Credentials> credentials = {})
{
    ForwardProxy::Options options;
    options.names = {{"google.standin", googlePort}};
    options.credentials = std::move(credentials);
    return options;
}

class HttpSessionProxyTest : public testing::Test {
protected:
    QByteArray direct(const char *path) const { return standIn.baseUrl().toUtf8() + path; }

    // Members are built in declaration order: the variables are cleared first, and standIn exists
    // before proxy reads its port.
    NoProxyVariables clean;
    GoogleStandIn standIn;
    ForwardProxy proxy{namesFor(standIn.port())};
};

// A name only the proxy resolves is reached at all only through it.
TEST_F(HttpSessionProxyTest, EveryRequestTakesTheManualRoute)
{
    struct Route {
        QString url;
        ForwardProxy::Request::Kind kind;
    };
    // Run once through the HTTP proxy and once through socks5h, which leaves name resolution to
    // the proxy.
    for (const Route &route : {Route{proxy.httpUrl(), ForwardProxy::Request::Kind::Http},
                               Route{proxy.socks5hUrl(), ForwardProxy::Request::Kind::Socks5}}) {
        SCOPED_TRACE(route.url.toStdString());
        proxy.clearRequests();
        standIn.clearRequests();
        // Two replies, queued in the order the GET and the POST will take them.
        standIn.enqueue(Reply::raw(200, "text/plain", "got"));
        standIn.enqueue(Reply::raw(200, "text/plain", "posted"));
        HttpSession session(via(route.url));
        EXPECT_EQ(session.get("http://google.standin:1/single?q=1").body, "got");
        EXPECT_EQ(session.postForm("http://google.standin:1/post", "a=b").body, "posted");
        const auto requests = proxy.requests();
        ASSERT_EQ(requests.size(), 2u);
        for (const auto &request : requests) {
            EXPECT_EQ(request.kind, route.kind) << ForwardProxy::kindName(request.kind);
            EXPECT_EQ(request.outcome, ForwardProxy::Request::Outcome::Forwarded)
                << ForwardProxy::outcomeName(request.outcome);
            EXPECT_EQ(request.target, "google.standin:1");
        }
        // Only an HTTP proxy sees the request line, so method and path are checked just on that
        // route.
        if (route.kind == ForwardProxy::Request::Kind::Http) {
            EXPECT_EQ(requests[0].method, "GET");
            EXPECT_EQ(requests[0].path, "/single?q=1");
            EXPECT_EQ(requests[1].method, "POST");
        }
        EXPECT_EQ(standIn.requestCount(), 2u);
    }
}

// socks5://: the client resolves the name and hands the proxy an address.
TEST_F(HttpSessionProxyTest, Socks5WithoutHSendsTheAddress)
{
    standIn.enqueue(Reply::raw(200, "text/plain", "ok"));
    HttpSession session(via(proxy.socks5Url()));
    EXPECT_EQ(session.get(direct("/x")).body, "ok");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, ForwardProxy::Request::Kind::Socks5);
    EXPECT_EQ(requests[0].target, "127.0.0.1:" + QByteArray::number(standIn.port()));
}

// curl would take http_proxy by itself; "none" means none.
TEST_F(HttpSessionProxyTest, NoneGoesDirectWhateverTheEnvironmentSays)
{
    // All four variables point at the proxy; zero proxy requests prove "none" ignored them.
    const QByteArray proxyUrl = proxy.httpUrl().toUtf8();
    const ScopedEnv lower("http_proxy", proxyUrl);
    const ScopedEnv upper("HTTP_PROXY", proxyUrl);
    const ScopedEnv all("all_proxy", proxyUrl);
    const ScopedEnv allUpper("ALL_PROXY", proxyUrl);
    standIn.enqueue(Reply::raw(200, "text/plain", "direct"));
    HttpSession session(via(QStringLiteral("none")));
    EXPECT_EQ(session.get(direct("/d")).body, "direct");
    EXPECT_EQ(proxy.requestCount(), 0u);
    EXPECT_EQ(standIn.requestCount(), 1u);
}

TEST_F(HttpSessionProxyTest, SystemRouteFollowsTheEnvironmentVariables)
{
    const QByteArray proxyUrl = proxy.httpUrl().toUtf8();
    {
        // Upper case alone, which curl itself ignores for http.
        const ScopedEnv upper("HTTP_PROXY", proxyUrl);
        standIn.enqueue(Reply::raw(200, "text/plain", "proxied"));
        HttpSession session(via(QStringLiteral("system")));
        EXPECT_EQ(session.get("http://google.standin/s").body, "proxied");
        EXPECT_EQ(proxy.requestCount(), 1u);

        // Set after the first request, on the same session: it must then go direct, so no_proxy
        // has to be read at request time.
        const ScopedEnv exempt("no_proxy", "localhost,127.0.0.1");
        standIn.enqueue(Reply::raw(200, "text/plain", "exempt"));
        EXPECT_EQ(session.get(direct("/e")).body, "exempt");
        EXPECT_EQ(proxy.requestCount(), 1u) << "no_proxy was not honoured";
    }
    {
        // A manual route is the user's word, whatever no_proxy says.
        const ScopedEnv everything("NO_PROXY", "*");
        standIn.enqueue(Reply::raw(200, "text/plain", "manual"));
        HttpSession session(via(proxy.httpUrl()));
        EXPECT_EQ(session.get(direct("/m")).body, "manual");
        // The count includes the earlier proxied request, since the proxy's record is never
        // cleared in this test.
        EXPECT_EQ(proxy.requestCount(), 2u);
    }
}

// A password with a percent-encoded '@' reaches the proxy decoded, over HTTP
// and SOCKS5 alike; a wrong one fails as the proxy's fault, and no message,
// nor any warning of Qt's on the way, holds a password in either form.
TEST_F(HttpSessionProxyTest, CredentialsAreSentAndAWrongPasswordIsTheProxysFailureWithoutThePassword)
{
    const QtWarnings warnings;
    // A second proxy that demands user joe and a password containing '@'.
    ForwardProxy guarded(namesFor(standIn.port(), ForwardProxy::Credentials{"joe", "right@horse"}));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(guarded.port());

    for (const char *scheme : {"http", "socks5h"}) {
        SCOPED_TRACE(scheme);
        guarded.clearRequests();
        standIn.enqueue(Reply::raw(200, "text/plain", "welcome"));
        // %40 is the encoded '@'; the proxy accepting the credentials shows they arrived decoded.
        HttpSession good(via(QString::fromLatin1(scheme) + QStringLiteral("://joe:right%40horse@") + address));
        EXPECT_EQ(good.get("http://google.standin/in").body, "welcome");
        ASSERT_EQ(guarded.requestCount(), 1u);
        EXPECT_TRUE(guarded.requests()[0].credentialsAccepted);
        EXPECT_EQ(guarded.requests()[0].user, "joe");
    }

    struct Case {
        QString route;
        QByteArray url;
        long status; // the proxy's answer, when it is HTTP
    };
    // Wrong password over HTTP for plain and https targets, no credentials at all, and a wrong
    // password over socks5h; HTTP routes expect the proxy's 407, SOCKS5 expects 0 as it has no
    // HTTP status.
    for (const Case &c :
         {Case{QStringLiteral("http://joe:wrong%40battery@") + address, "http://google.standin/p", 407},
          Case{QStringLiteral("http://joe:wrong%40battery@") + address, "https://google.standin/t", 407},
          Case{QStringLiteral("http://") + address, "http://google.standin/n", 407},
          Case{QStringLiteral("socks5h://joe:wrong%40battery@") + address, "http://google.standin/s", 0}}) {
        SCOPED_TRACE(c.url.toStdString() + " via " + ProxyChoice::parse(c.route).shownText().toStdString());
        HttpSession session(via(c.route));
        const auto caught = failureOf([&] { session.get(c.url); });
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->info.kind, FailureKind::proxyFailed) << kindName(caught->info.kind);
        EXPECT_EQ(caught->info.httpStatus, c.status);
        EXPECT_EQ(caught->info.service, Service::google);
        EXPECT_TRUE(caught->message.contains(address)) << caught->message.toStdString();
        // Both passwords are checked in encoded and decoded form.
        for (const char *password : {"wrong%40battery", "wrong@battery", "right%40horse", "right@horse"})
            EXPECT_FALSE(caught->message.contains(QLatin1String(password))) << caught->message.toStdString();
    }
    EXPECT_EQ(standIn.requestCount(), 2u) << "a refused request reached the service";
    // A Qt warning could carry the proxy URL outside the checked messages, so any warning at all
    // fails the test.
    EXPECT_TRUE(warnings.all().isEmpty()) << warnings.all().join(QLatin1Char('\n')).toStdString();
}

// A proxy that is not there is named as the proxy's failure, a service that
// is not there as a failure to connect.
TEST_F(HttpSessionProxyTest, RefusedConnectionsAreClassifiedByWhoRefused)
{
    // A bound but unlistened port, refusing whether it is used as proxy or as service.
    quint16 closedPort = 0;
    const norvex::test::loopback::Handle fd = norvex::test::loopback::bindOnly(closedPort);
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    struct Case {
        QString route;
        QByteArray url;
        FailureKind kind;
    };
    for (const Case &c :
         {Case{QStringLiteral("http://") + closed, "http://google.standin/", FailureKind::proxyFailed},
          Case{QStringLiteral("socks5h://") + closed, "http://google.standin/", FailureKind::proxyFailed},
          Case{QStringLiteral("none"), "http://" + closed.toUtf8() + "/", FailureKind::cannotConnect},
          // The proxy resolves only the names it knows; a CONNECT elsewhere is refused (502).
          Case{proxy.httpUrl(), "https://nowhere.standin/", FailureKind::proxyFailed},
          Case{proxy.socks5hUrl(), "http://nowhere.standin/", FailureKind::proxyFailed}}) {
        SCOPED_TRACE(c.route.toStdString() + " -> " + c.url.toStdString());
        HttpSession session(via(c.route));
        const auto caught = failureOf([&] { session.get(c.url); });
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->info.kind, c.kind) << kindName(caught->info.kind) << ": " << caught->message.toStdString();
        // Only proxy routes may mention the proxy in the message; the direct case must not.
        EXPECT_EQ(caught->message.contains(QStringLiteral("through the proxy")), c.route != QLatin1String("none"))
            << caught->message.toStdString();
    }
    norvex::test::loopback::close(fd);
}

// A tunnel to a server that does not speak TLS: the secure connection fails.
TEST_F(HttpSessionProxyTest, AFailedHandshakeThroughTheTunnelIsTls)
{
    // The CONNECT goes through the proxy, so the failure comes after the tunnel is up and must be
    // tls, not proxyFailed.
    HttpSession session(via(proxy.httpUrl()));
    const auto caught = failureOf([&] { session.get("https://google.standin/tls"); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->info.kind, FailureKind::tls)
        << kindName(caught->info.kind) << ": " << caught->message.toStdString();
    // ASSERT_GE allows more than one recorded request; only the first is checked to be a CONNECT
    // tunnel.
    ASSERT_GE(proxy.requestCount(), 1u);
    EXPECT_EQ(proxy.requests()[0].kind, ForwardProxy::Request::Kind::Connect);
}

} // namespace
