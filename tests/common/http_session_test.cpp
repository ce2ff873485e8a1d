/*
 * Drives HttpSession against a local scripted HTTP server that queues canned replies and records
 * each request it receives, so tests check both what the session returns and what it sent. Cases
 * cover passing replies through, redirects, form posts, the exact header set, cookie scope,
 * connection reuse, aborts from another thread, the stall, deadline and size limits, and network
 * failures. Timing limits are set through environment variables with ScopedEnv objects.
 * SilentListener and loopback::bindOnly provide endpoints that never answer or that refuse
 * connections.
 */
#include "norvex/Abort.h"
#include "norvex/Errors.h"
#include "norvex/net/HttpSession.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/LoopbackSocket.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/SilentListener.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

using norvex::net::HttpReply;
using norvex::net::HttpSession;
using norvex::test::GoogleStandIn;
using norvex::test::RecordedRequest;
using norvex::test::ScopedEnv;
using Reply = GoogleStandIn::Reply;
using namespace std::chrono_literals;

namespace {

// The stand-in serves here as a plain HTTP server with scripted replies.
class HttpSessionTest : public testing::Test {
protected:
    // Builds an absolute URL on the server's base address; path may carry a query string.
    QByteArray url(const char *path) const { return standIn.baseUrl().toUtf8() + path; }

    // gtest builds a new fixture for each TEST_F, so every test starts with its own server, queue
    // and request log.
    GoogleStandIn standIn;
};

// Each of these helpers sets one option and leaves the rest at their defaults.
HttpSession::Options withCookies()
{
    HttpSession::Options options;
    options.cookies = true;
    return options;
}

HttpSession::Options freshConnections()
{
    HttpSession::Options options;
    options.freshConnectionPerRequest = true;
    return options;
}

HttpSession::Options userAgent(const QByteArray &agent)
{
    HttpSession::Options options;
    options.userAgent = agent;
    return options;
}

TEST_F(HttpSessionTest, ReturnsStatusContentTypeAndBodyAsReceived)
{
    // The explicit size keeps the NUL bytes, so truncation at a NUL or any text conversion of the
    // body would show.
    const QByteArray body("\x00\x01 binary \xFF", 12);
    // Even a 503 must come back as a reply, not an exception, with the content type's charset
    // passed through untouched.
    standIn.enqueue(Reply::raw(503, "text/plain; charset=GBK", body));
    HttpSession session;
    const HttpReply reply = session.get(url("/x?a=1"));
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.contentType, "text/plain; charset=GBK");
    EXPECT_EQ(reply.body, body);
}

TEST_F(HttpSessionTest, FollowsRedirects)
{
    standIn.enqueue(Reply::redirect());
    standIn.enqueue(Reply::redirect());
    standIn.enqueue(Reply::raw(200, "text/plain", "arrived"));
    HttpSession session;
    const HttpReply reply = session.get(url("/start?k=v"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "arrived");
    const auto requests = standIn.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The expected path shows each of the two redirects adding one /moved segment before the
    // original path, and the query k=v must survive both hops.
    EXPECT_EQ(requests[2].path, "/moved/moved/start");
    EXPECT_EQ(requests[2].rawQuery, "k=v");
}

TEST_F(HttpSessionTest, PostsTheFormBodyAsGiven)
{
    standIn.enqueue(Reply::raw(200, "application/json", "{}"));
    HttpSession session(userAgent("Agent/1.0"));
    // The form body is sent as given, not re-encoded: the percent escapes and the plus sign must
    // arrive byte for byte.
    session.postForm(url("/v2transapi"), "from=zh&to=en&query=%E4%BD%A0+x");
    const auto requests = standIn.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "from=zh&to=en&query=%E4%BD%A0+x");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // The expected list holds exactly four lower-case names in alphabetical order, so any extra
    // header, Accept included, fails the test.
    EXPECT_EQ(requests[0].headerNames(), (QList<QByteArray>{"content-length", "content-type", "host", "user-agent"}));
}

TEST_F(HttpSessionTest, HeaderSetIsCurlsDefaultOrTheUserAgentAlone)
{
    struct Case {
        const char *name;
        HttpSession::Options options;
        QList<QByteArray> headers;
    };
    // With no options only Accept and Host are sent; setting a user agent gives Host and
    // User-Agent instead, with no Accept.
    const Case cases[] = {
        {"defaults", HttpSession::Options{}, {"accept", "host"}},
        {"user agent", userAgent("Mozilla/5.0 (Test)"), {"host", "user-agent"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture's server, so its request log is cleared before each one.
        standIn.clearRequests();
        HttpSession session(c.options);
        session.get(url("/?sl=en"));
        const auto requests = standIn.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].headerNames(), c.headers);
        // Only the case that sets a user agent checks the header's value as well as its name.
        if (!c.options.userAgent.isEmpty()) {
            EXPECT_EQ(requests[0].header("User-Agent"), c.options.userAgent);
        }
    }
}

TEST_F(HttpSessionTest, CookiesTravelOnlyWhenEnabledAndOnlyWithinTheSession)
{
    struct Case {
        const char *name;
        HttpSession::Options options;
        bool cookieSentBack;
    };
    const Case cases[] = {{"enabled", withCookies(), true}, {"disabled", HttpSession::Options{}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standIn.clearRequests();
        // The cookie is set on the first request's reply. Only the second request, on the same
        // session, may send it back; the third uses a new session with the same options.
        standIn.enqueue(Reply::raw(200, "text/plain", "set").withHeader("Set-Cookie", "BAIDUID=abc123; Path=/"));
        HttpSession session(c.options);
        session.get(url("/first?sl=en"));
        session.get(url("/second?sl=en"));
        HttpSession other(c.options);
        other.get(url("/third?sl=en"));

        const auto requests = standIn.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_FALSE(requests[0].hasHeader("Cookie"));
        // Only the name=value pair may come back, without the Path attribute. When cookies are off
        // the header is compared with an empty QByteArray.
        EXPECT_EQ(requests[1].header("Cookie"), c.cookieSentBack ? QByteArray("BAIDUID=abc123") : QByteArray());
        EXPECT_FALSE(requests[2].hasHeader("Cookie")) << "a cookie crossed into another session";
    }
}

TEST_F(HttpSessionTest, FreshConnectionPerRequestWhenAsked)
{
    struct Case {
        const char *name;
        HttpSession::Options options;
        bool distinctConnections;
    };
    const Case cases[] = {{"fresh", freshConnections(), true}, {"reused", HttpSession::Options{}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standIn.clearRequests();
        HttpSession session(c.options);
        for (int i = 0; i < 3; ++i)
            session.get(url("/?sl=en"));
        const auto requests = standIn.requests();
        ASSERT_EQ(requests.size(), 3u);
        // remotePort is the client-side port the server saw. A new connection normally gets a new
        // ephemeral port, so differing ports between consecutive requests show fresh connections,
        // and equal ports show reuse.
        EXPECT_EQ(requests[0].remotePort != requests[1].remotePort, c.distinctConnections);
        EXPECT_EQ(requests[1].remotePort != requests[2].remotePort, c.distinctConnections);
    }
}

TEST_F(HttpSessionTest, AbortFromAnotherThreadCancelsAnInFlightRequest)
{
    standIn.enqueue(Reply::hang());
    norvex::AbortFlag flag;
    // The request runs on another thread inside an AbortScope bound to flag, while this thread
    // sets the flag.
    auto result = std::async(std::launch::async, [&] {
        const norvex::AbortScope scope(flag);
        HttpSession session;
        session.get(url("/hang"));
    });
    // Waiting until the server has recorded the request makes the abort land mid-transfer rather
    // than before the request is sent.
    ASSERT_TRUE(standIn.waitForRequests(1));
    const auto abortedAt = std::chrono::steady_clock::now();
    flag.abort();
    // The stall limit (60 s unless configured) would end it too, but much later.
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "the request ignored the abort";
    EXPECT_LT(std::chrono::steady_clock::now() - abortedAt, 2s);
    // get rethrows the worker thread's exception, which must be AbortedError rather than a network
    // error.
    EXPECT_THROW(result.get(), norvex::AbortedError);
}

// However the request is held up (no connection, no answer, an answer that
// trickles in), an abort ends it within two seconds: closing the window and
// the command line's second Ctrl-C rely on that.
TEST_F(HttpSessionTest, AbortEndsARequestInEveryPhaseWithinTwoSeconds)
{
    // Created before the cases so that the connecting case has a port that never completes a
    // connection.
    const norvex::test::SilentListener silent;
    // With all three limits at 60 s, only the abort can end a request within the two seconds
    // allowed.
    const ScopedEnv connectLimit("NORVEX_CONNECT_TIMEOUT", "60");
    const ScopedEnv stallLimit("NORVEX_STALL_TIMEOUT", "60");
    const ScopedEnv deadline("NORVEX_REQUEST_TIMEOUT", "60");
    struct Case {
        const char *phase;
        std::function<QByteArray()> prepare; // queues the reply, returns the address
        std::function<bool()> underway;      // true once the request is held up
    };
    const Case cases[] = {
        {"connecting", [&] { return "http://127.0.0.1:" + QByteArray::number(silent.port()) + "/"; },
         [] {
             std::this_thread::sleep_for(1500ms); // well into the SYN retries
             return true;
         }},
        {"waiting for the answer",
         [&] {
             standIn.enqueue(Reply::hang());
             return url("/hang");
         },
         [&] { return standIn.waitForRequests(standIn.requestCount() + 1); }},
        {"receiving a trickle",
         [&] {
             // At one byte per 300 ms, the 1000 bytes would take about five minutes, far longer
             // than the wait before the abort.
             standIn.enqueue(Reply::trickle(QByteArray(1000, 'x'), 300ms));
             return url("/trickle");
         },
         [&] {
             // Waits for one more request than already recorded, because all cases share the
             // server and the earlier ones left their requests in its log.
             const bool arrived = standIn.waitForRequests(standIn.requestCount() + 1);
             std::this_thread::sleep_for(1s); // some bytes are in
             return arrived;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phase);
        // Without a silent listener the connecting case is reported as failed, and the remaining
        // phases still run.
        if (std::string(c.phase) == "connecting" && !silent.ready()) {
            ADD_FAILURE() << "cannot make an unanswering loopback listener on this system";
            continue;
        }
        const QByteArray target = c.prepare();
        norvex::AbortFlag flag;
        auto result = std::async(std::launch::async, [&] {
            const norvex::AbortScope scope(flag);
            HttpSession session;
            session.get(target);
        });
        ASSERT_TRUE(c.underway());
        // The request must still be running here, so that it is the abort that ends it.
        ASSERT_EQ(result.wait_for(0s), std::future_status::timeout) << "the request ended before the abort";
        const auto abortedAt = std::chrono::steady_clock::now();
        flag.abort();
        ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "the request ignored the abort";
        EXPECT_LT(std::chrono::steady_clock::now() - abortedAt, 2s);
        EXPECT_THROW(result.get(), norvex::AbortedError);
    }
}

TEST_F(HttpSessionTest, AnAbortedScopeSendsNothing)
{
    norvex::AbortFlag flag;
    // The flag is set before the scope exists, so get and postForm must both throw before sending
    // anything; a request count of zero confirms it.
    flag.abort();
    const norvex::AbortScope scope(flag);
    HttpSession session;
    EXPECT_THROW(session.get(url("/")), norvex::AbortedError);
    EXPECT_THROW(session.postForm(url("/"), "a=b"), norvex::AbortedError);
    EXPECT_EQ(standIn.requestCount(), 0u);
}

TEST_F(HttpSessionTest, StallLimitEndsAHangingTransfer)
{
    // With a one-second stall limit the hanging reply must end as NetworkError. The count of 1
    // shows the session made no retry.
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "1");
    standIn.enqueue(Reply::hang());
    HttpSession session;
    EXPECT_THROW(session.get(url("/hang")), norvex::NetworkError);
    EXPECT_EQ(standIn.requestCount(), 1u);
}

// A server that sends a byte now and then never trips the stall limit; the
// overall deadline ends the request all the same, also in the connect phase.
TEST_F(HttpSessionTest, DeadlineEndsARequestThatNeverStalls)
{
    const norvex::test::SilentListener silent;
    struct Case {
        const char *name;
        const char *connectLimit;
        std::function<QByteArray()> prepare; // queues the reply, returns the address
    };
    const Case cases[] = {
        {"a trickling answer", "60",
         [&] {
             // 1000 bytes at five a second: minutes, but never a second without data.
             standIn.enqueue(Reply::trickle(QByteArray(1000, 'x'), 200ms));
             return url("/trickle");
         }},
        {"a connection never made", "60",
         [&] { return "http://127.0.0.1:" + QByteArray::number(silent.port()) + "/"; }},
    };
    // curl reckons the transfer speed once a second, so a stall limit of a
    // single second could fire before it has counted the first bytes.
    const ScopedEnv stallLimit("NORVEX_STALL_TIMEOUT", "2");
    // The stall limit is 2 s and every connect limit is 60 s, so only this 3 s deadline can end
    // either case within the bounds checked below.
    const ScopedEnv deadline("NORVEX_REQUEST_TIMEOUT", "3");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "a connection never made" && !silent.ready()) {
            ADD_FAILURE() << "cannot make an unanswering loopback listener on this system";
            continue;
        }
        // Each case sets its connect limit anew inside the loop.
        const ScopedEnv connectLimit("NORVEX_CONNECT_TIMEOUT", c.connectLimit);
        const QByteArray target = c.prepare();
        const auto startedAt = std::chrono::steady_clock::now();
        HttpSession session;
        try {
            session.get(target);
            ADD_FAILURE() << "the request outlived its deadline";
        } catch (const norvex::NetworkError &error) {
            // The message must name NORVEX_REQUEST_TIMEOUT, the deadline, rather than the stall or
            // connect limit.
            EXPECT_TRUE(error.message().contains(QStringLiteral("NORVEX_REQUEST_TIMEOUT"))) << error.what();
        }
        const auto took = std::chrono::steady_clock::now() - startedAt;
        // 2900 ms leaves a little slack below the 3 s deadline. 7 s allows for slow machines yet
        // stays far below both the 60 s connect limit and the trickle's full length.
        EXPECT_GE(took, 2900ms);
        EXPECT_LT(took, 7s);
    }
}

// No real reply comes near the cap; a larger one is refused whether its size
// is declared up front or only shows while it arrives.
TEST_F(HttpSessionTest, RepliesAboveTheSizeCapAreRefused)
{
    // A body of exactly kMaxReplyBytes must be accepted and one byte more refused, both when
    // Content-Length declares the size and when only chunked transfer reveals it.
    const QByteArray atCap(norvex::net::kMaxReplyBytes, 'a');
    const QByteArray overCap = atCap + 'b';
    struct Case {
        const char *name;
        Reply reply;
        bool accepted;
    };
    const Case cases[] = {
        {"declared, at the cap", Reply::raw(200, "text/plain", atCap), true},
        {"declared, over the cap", Reply::raw(200, "text/plain", overCap), false},
        {"chunked, at the cap", Reply::chunked(atCap), true},
        {"chunked, over the cap", Reply::chunked(overCap), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standIn.enqueue(c.reply);
        // A fresh connection for each case keeps leftover bytes of a refused transfer from
        // reaching the next case's request.
        HttpSession session(freshConnections());
        if (c.accepted) {
            EXPECT_EQ(session.get(url("/big")).body.size(), atCap.size());
            continue;
        }
        try {
            session.get(url("/big"));
            ADD_FAILURE() << "a reply over the cap was accepted";
        } catch (const norvex::ReplyFormatError &error) {
            // The message must state the limit and name the URL's path, so the user can see which
            // request was refused.
            EXPECT_TRUE(error.message().contains(QStringLiteral("larger than 16 MiB"))) << error.what();
            EXPECT_TRUE(error.message().contains(QStringLiteral("/big"))) << error.what();
        }
    }
}

TEST_F(HttpSessionTest, ABrokenTransferIsANetworkError)
{
    // A connection that closes before the body is complete must raise NetworkError naming the URL,
    // rather than return the partial body.
    standIn.enqueue(Reply::closeMidBody("[[[\"half"));
    HttpSession session;
    try {
        session.get(url("/broken"));
        ADD_FAILURE() << "the short body was accepted";
    } catch (const norvex::NetworkError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("/broken"))) << error.what();
    }
}

// A plain TEST, since no scripted server is needed.
TEST(HttpSession, ConnectionRefusedIsANetworkError)
{
    // A bound socket that never listens: its port is taken, and connecting is refused.
    quint16 port = 0;
    // bindOnly writes the bound port into port, which the target URL then uses.
    const norvex::test::loopback::Handle fd = norvex::test::loopback::bindOnly(port);
    const QByteArray target = "http://127.0.0.1:" + QByteArray::number(port) + "/";

    HttpSession session;
    try {
        session.get(target);
        ADD_FAILURE() << "a refused connection gave a reply";
    } catch (const norvex::NetworkError &error) {
        // The message must contain the full target URL.
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(target))) << error.what();
    }
    // The socket is closed only after the request, so the port stays taken while the session tries
    // to connect.
    norvex::test::loopback::close(fd);
}

} // namespace
