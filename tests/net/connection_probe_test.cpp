#include "norvex/Abort.h"
#include "norvex/Errors.h"
#include "norvex/net/ConnectionProbe.h"
#include "norvex/test/ForwardProxy.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/LoopbackSocket.h"
#include "norvex/test/ScopedEnv.h"

#include <gtest/gtest.h>

#include <string>

using norvex::net::ProbeResult;
using norvex::net::probeService;
using norvex::net::probeUrl;
using norvex::net::ProxyChoice;
using norvex::net::Service;
using norvex::test::ForwardProxy;
using norvex::test::GoogleStandIn;
using norvex::test::ScopedEnv;
using Reply = GoogleStandIn::Reply;
using Outcome = ProbeResult::Outcome;

namespace {

const ProxyChoice direct = ProxyChoice::parse(QStringLiteral("none"));

// Used only in failure messages, where gtest would print the enum as a number; the final return
// covers a value outside the three cases.
const char *outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::reachable:
        return "reachable";
    case Outcome::blocked:
        return "blocked";
    case Outcome::failed:
        return "failed";
    }
    return "?";
}

struct StatusCase {
    int status;
    Outcome outcome;
    const char *explanationPart; // in the explanation; nullptr: no explanation
};

class ProbeByStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ProbeByStatus, AnAnswerIsReachableOrBlockedByItsStatus)
{
    const StatusCase &c = GetParam();
    GoogleStandIn standIn;
    // Each case queues exactly one reply, and the count checked below shows the probe made one GET
    // of "/" with no retry or follow-up.
    standIn.enqueue(Reply::raw(c.status, "text/html", "<html></html>"));
    const ProbeResult result = probeService(Service::google, direct, standIn.baseUrl().toUtf8() + "/");
    EXPECT_EQ(result.outcome, c.outcome) << outcomeName(result.outcome);
    EXPECT_EQ(result.status, c.status);
    // A reachable result carries no explanation; the others must name their status, e.g. 503 gives
    // blocked with "503" in the text.
    if (c.explanationPart == nullptr)
        EXPECT_TRUE(result.explanation.isEmpty()) << result.explanation.toStdString();
    else
        EXPECT_TRUE(result.explanation.contains(QString::fromUtf8(c.explanationPart)))
            << result.explanation.toStdString();
    ASSERT_EQ(standIn.requestCount(), 1u);
    EXPECT_EQ(standIn.requests()[0].method, "GET");
    EXPECT_EQ(standIn.requests()[0].path, "/");
}

// 403, 429 and 503 count as blocked, 500 and 400 as failed, and 200, 302 and 404 as reachable; the
// generator names each row after its status, such as status403.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeByStatus,
    testing::Values(StatusCase{200, Outcome::reachable, nullptr},
                    StatusCase{302, Outcome::reachable, nullptr}, // no Location: not followed
                    StatusCase{404, Outcome::reachable, nullptr}, StatusCase{403, Outcome::blocked, "403"},
                    StatusCase{429, Outcome::blocked, "429"}, StatusCase{503, Outcome::blocked, "503"},
                    StatusCase{500, Outcome::failed, "500"}, StatusCase{400, Outcome::failed, "400"}),
    [](const testing::TestParamInfo<StatusCase> &info) { return "status" + std::to_string(info.param.status); });

TEST(ConnectionProbe, GooglesUnusualTrafficPageIsABlockWithItsWait)
{
    GoogleStandIn standIn;
    // A 429 whose page carries the unusual-traffic marker and a wait of 120 seconds; the
    // explanation must name the service and carry the number 120.
    standIn.enqueue(Reply::unusualTraffic(429, 120));
    const ProbeResult result = probeService(Service::google, direct, standIn.baseUrl().toUtf8() + "/");
    EXPECT_EQ(result.outcome, Outcome::blocked) << outcomeName(result.outcome);
    EXPECT_EQ(result.status, 429);
    EXPECT_TRUE(result.explanation.contains(QStringLiteral("Google 翻译"))) << result.explanation.toStdString();
    EXPECT_TRUE(result.explanation.contains(QStringLiteral("120"))) << result.explanation.toStdString();
}

// The route under test is the one given, not the stored one: a name only the
// proxy resolves is reachable through it.
TEST(ConnectionProbe, TriesTheGivenRoute)
{
    GoogleStandIn standIn;
    ForwardProxy::Options options;
    options.names = {{"google.standin", standIn.port()}};
    ForwardProxy proxy(options);
    standIn.enqueue(Reply::raw(200, "text/html", "home"));
    const ProbeResult result =
        probeService(Service::google, ProxyChoice::parse(proxy.httpUrl()), "http://google.standin/");
    EXPECT_EQ(result.outcome, Outcome::reachable) << result.explanation.toStdString();
    EXPECT_EQ(result.status, 200);
    // One request at the proxy shows the probe made a single attempt, and made it through the
    // proxy.
    EXPECT_EQ(proxy.requestCount(), 1u);
}

TEST(ConnectionProbe, NoAnswerIsAFailureExplainedWithoutThePassword)
{
    // Binding without listening holds a port that refuses connections, and keeps it from being
    // handed to anything else until the close at the end.
    quint16 closedPort = 0;
    const norvex::test::loopback::Handle fd = norvex::test::loopback::bindOnly(closedPort);
    const QByteArray closed = "127.0.0.1:" + QByteArray::number(closedPort);

    const ProbeResult refused = probeService(Service::baidu, direct, "http://" + closed + "/");
    EXPECT_EQ(refused.outcome, Outcome::failed) << outcomeName(refused.outcome);
    // Status 0 marks that no HTTP answer arrived.
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.explanation.contains(QStringLiteral("无法连接 百度翻译"))) << refused.explanation.toStdString();

    // The same closed port as a proxy with a password: the explanation must blame the proxy yet
    // leave the password out.
    const ProbeResult viaProxy = probeService(
        Service::google, ProxyChoice::parse(QStringLiteral("http://joe:s3cret-pw@") + QString::fromUtf8(closed)),
        "http://google.standin/");
    EXPECT_EQ(viaProxy.outcome, Outcome::failed) << outcomeName(viaProxy.outcome);
    EXPECT_TRUE(viaProxy.explanation.contains(QStringLiteral("代理"))) << viaProxy.explanation.toStdString();
    EXPECT_FALSE(viaProxy.explanation.contains(QStringLiteral("s3cret-pw")));
    norvex::test::loopback::close(fd);
}

// A person waits for the answer: a silent service ends the probe at the
// connect time-out, long before a request's own limits.
TEST(ConnectionProbe, ASilentServiceEndsAtTheConnectTimeOut)
{
    // Connect limit of 1 second, stall and request limits of 60; ending under 30 seconds shows the
    // connect limit ended the probe.
    const ScopedEnv connect("NORVEX_CONNECT_TIMEOUT", "1");
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "60");
    const ScopedEnv request("NORVEX_REQUEST_TIMEOUT", "60");
    GoogleStandIn standIn;
    standIn.enqueue(Reply::hang());
    const ProbeResult result = probeService(Service::google, direct, standIn.baseUrl().toUtf8() + "/");
    // The hung reply is released only after the probe has given up, so the service stays silent
    // for the whole probe.
    standIn.releaseWaiting();
    EXPECT_EQ(result.outcome, Outcome::failed) << outcomeName(result.outcome);
    EXPECT_TRUE(result.explanation.contains(QStringLiteral("超时"))) << result.explanation.toStdString();
    EXPECT_LT(result.took, std::chrono::seconds(30));
}

TEST(ConnectionProbe, ProbesEachServicesConfiguredBasePage)
{
    // probeUrl adds a trailing slash to the configured base: .../google becomes .../google/ and a
    // bare host gets "/".
    const ScopedEnv google("NORVEX_GOOGLE_URL", "http://127.0.0.1:1/google");
    const ScopedEnv baidu("NORVEX_BAIDU_URL", "http://127.0.0.1:2");
    EXPECT_EQ(probeUrl(Service::google), QByteArray("http://127.0.0.1:1/google/"));
    EXPECT_EQ(probeUrl(Service::baidu), QByteArray("http://127.0.0.1:2/"));
}

TEST(ConnectionProbe, AnAbortEndsItWithAbortedError)
{
    GoogleStandIn standIn;
    norvex::AbortFlag flag;
    flag.abort();
    const norvex::AbortScope scope(flag);
    EXPECT_THROW(probeService(Service::google, direct, standIn.baseUrl().toUtf8() + "/"), norvex::AbortedError);
    EXPECT_EQ(standIn.requestCount(), 0u);
}

} // namespace
