// The stand-ins' fault plans, read with a bare libcurl client: Google's
// refusals (status, the unusual-traffic page, Retry-After) for the next N
// requests or all, Baidu's error codes on the translation endpoint, and the
// seeded fault mix of a busy service.

#include "CurlClient.h"

#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/FaultMix.h"
#include "norvex/test/GoogleStandIn.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvex::test {
namespace {

using Fault = GoogleStandIn::Fault;

QByteArray translateUrl(const GoogleStandIn &google, int n)
{
    return google.baseUrl().toUtf8() + "/translate_a/single?client=gtx&sl=zh-CN&tl=en&q=t" + QByteArray::number(n);
}

std::string describe(const CurlAnswer &answer)
{
    return "curl code " + std::to_string(answer.code) + " (" + answer.error.toStdString() + "), status " +
           std::to_string(answer.status) + ", body " + answer.body.left(200).toStdString();
}

TEST(StandInFaultsTest, GoogleRefusesTheNextRequestsThenAnswersAgain)
{
    const struct {
        Fault fault;
        bool unusualTrafficPage;
    } cases[] = {
        {{429, 2, 30}, true},
        {{503, 1, std::nullopt}, true},
        {{500, 1, 5}, false},
        {{429, Fault::kAll, 120}, true},
    };
    constexpr int kRequests = 4;
    for (const auto &test : cases) {
        SCOPED_TRACE("status " + std::to_string(test.fault.status) + ", count " + std::to_string(test.fault.count));
        GoogleStandIn google;
        google.setFault(test.fault);
        CurlClient client;
        const int faulted = test.fault.count == Fault::kAll ? kRequests : test.fault.count;
        for (int n = 1; n <= kRequests; ++n) {
            SCOPED_TRACE("request " + std::to_string(n));
            const CurlAnswer answer = client.get(translateUrl(google, n));
            ASSERT_EQ(answer.code, CURLE_OK) << describe(answer);
            if (n > faulted) {
                EXPECT_EQ(answer.status, 200);
                EXPECT_EQ(answer.body, GoogleStandIn::Reply::defaultBody(true, QStringLiteral("t%1").arg(n)));
                EXPECT_TRUE(answer.header("Retry-After").isEmpty());
                continue;
            }
            EXPECT_EQ(answer.status, test.fault.status);
            EXPECT_TRUE(answer.header("Content-Type").startsWith("text/html")) << answer.head.toStdString();
            EXPECT_EQ(answer.header("Retry-After"),
                      test.fault.retryAfterSeconds ? QByteArray::number(*test.fault.retryAfterSeconds) : QByteArray());
            EXPECT_EQ(answer.body.contains("<title>Sorry...</title>"), test.unusualTrafficPage);
            EXPECT_EQ(answer.body.contains("Our systems have detected unusual traffic from your computer network"),
                      test.unusualTrafficPage);
        }
        EXPECT_EQ(google.requestCount(), static_cast<std::size_t>(kRequests));
        EXPECT_EQ(google.faultedCount(), static_cast<std::size_t>(faulted));
    }
}

TEST(StandInFaultsTest, GoogleFaultPlanComesBeforeQueuedRepliesAndCanBeCleared)
{
    GoogleStandIn google;
    google.enqueue(GoogleStandIn::Reply::raw(200, "text/plain", "queued"));
    google.setFault(Fault{503, Fault::kAll, 2});
    CurlClient client;
    EXPECT_EQ(client.get(translateUrl(google, 1)).status, 503);
    EXPECT_EQ(client.get(translateUrl(google, 2)).status, 503);
    google.clearFault();
    EXPECT_EQ(client.get(translateUrl(google, 3)).body, "queued");
    EXPECT_EQ(client.get(translateUrl(google, 4)).body, GoogleStandIn::Reply::defaultBody(true, QStringLiteral("t4")));

    // A new plan counts from the next request, not from the stand-in's start.
    google.setFault(Fault{429, 1, std::nullopt});
    EXPECT_EQ(client.get(translateUrl(google, 5)).status, 429);
    EXPECT_EQ(client.get(translateUrl(google, 6)).status, 200);
    EXPECT_EQ(google.faultedCount(), 3u);
}

// What a client saw of one request under the fault mix.
std::string seenUnderMix(const CurlAnswer &answer)
{
    if (answer.code == CURLE_GOT_NOTHING)
        return "dropped before the answer";
    if (answer.code != CURLE_OK)
        return "dropped mid-answer";
    std::string seen = std::to_string(answer.status);
    if (answer.body.contains("Our systems have detected unusual traffic"))
        seen += " unusual traffic";
    if (!answer.header("Retry-After").isEmpty())
        seen += ", Retry-After " + answer.header("Retry-After").toStdString();
    return seen;
}

// The requests of one endpoint (client=webapp or gtx) under a fresh mix of
// the seed, each on a connection of its own, as the stand-in answered them.
std::vector<std::string> playMix(quint64 seed, const QByteArray &endpoint, int requests)
{
    GoogleStandIn google;
    google.setFaultMix(std::make_shared<FaultMix>(seed));
    std::vector<std::string> seen;
    for (int n = 1; n <= requests; ++n) {
        // A new client each time: libcurl would silently send a request again
        // whose reused connection died before the answer.
        CurlClient client;
        seen.push_back(seenUnderMix(client.get(google.baseUrl().toUtf8() + "/translate_a/single?client=" + endpoint +
                                               "&sl=zh-CN&tl=en&q=t" + QByteArray::number(n))));
    }
    return seen;
}

TEST(StandInFaultsTest, FaultMixPlaysTheSameFaultsForASeedAndTheWebEndpointRefusesAll)
{
    constexpr int kRequests = 300;
    const std::vector<std::string> gtx = playMix(7, "gtx", kRequests);
    EXPECT_EQ(playMix(7, "gtx", kRequests), gtx);
    EXPECT_NE(playMix(8, "gtx", kRequests), gtx);
    // Answers, refusals in bursts with the wait asked for, and both ways of
    // losing a connection, all in one sequence of this length.
    for (const char *kind : {"200", "429 unusual traffic, Retry-After 1", "429 unusual traffic, Retry-After 2",
                             "dropped before the answer", "dropped mid-answer"}) {
        EXPECT_GT(std::count(gtx.begin(), gtx.end(), kind), 0) << kind;
    }
    const auto answered = std::count(gtx.begin(), gtx.end(), "200");
    EXPECT_GT(answered, kRequests * 3 / 4);

    // The web endpoint answers nothing but the unusual-traffic page, without
    // a wait to honour; some of its connections are dropped too.
    const std::vector<std::string> web = playMix(7, "webapp", kRequests);
    const auto refused = std::count(web.begin(), web.end(), "429 unusual traffic");
    const auto dropped =
        std::count_if(web.begin(), web.end(), [](const std::string &seen) { return seen.rfind("dropped", 0) == 0; });
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(refused + dropped, kRequests);
}

// A Baidu web session as a browser holds it: the portal's and the page's
// cookies, then signed translation requests.
class BaiduSession {
public:
    explicit BaiduSession(const BaiduStandIn &baidu) : m_baidu(baidu)
    {
        EXPECT_EQ(m_client.get(baidu.portalUrl().toUtf8()).status, 200);
        EXPECT_EQ(m_client.get(baidu.baseUrl().toUtf8() + '/').status, 200);
    }

    // The reply of /v2transapi, parsed; an empty object when not JSON.
    QJsonObject translate(const QString &query)
    {
        const QByteArray form = "from=zh&to=en&query=" + QUrl::toPercentEncoding(query) + "&simple_means_flag=3&sign=" +
                                QUrl::toPercentEncoding(BaiduStandIn::expectedSign(query, m_baidu.gtk())) +
                                "&token=" + QUrl::toPercentEncoding(m_baidu.token()) + "&domain=common";
        const CurlAnswer answer = m_client.post(m_baidu.baseUrl().toUtf8() + "/v2transapi", form);
        EXPECT_EQ(answer.code, CURLE_OK) << describe(answer);
        EXPECT_EQ(answer.status, 200);
        return QJsonDocument::fromJson(answer.body).object();
    }

    QByteArray detectLanguage(const QString &query)
    {
        return m_client.post(m_baidu.baseUrl().toUtf8() + "/langdetect", "query=" + QUrl::toPercentEncoding(query))
            .body;
    }

private:
    const BaiduStandIn &m_baidu;
    CurlClient m_client;
};

TEST(StandInFaultsTest, BaiduAnswersTheServiceErrorToTheNextTranslationsThenTranslatesAgain)
{
    const struct {
        BaiduStandIn::ServiceError error;
        QString errmsg;
    } cases[] = {
        {{997, 1}, QStringLiteral("未知错误")},
        {{998, 2}, QStringLiteral("sign校验失败")},
        {{1022, BaiduStandIn::ServiceError::kAll}, QStringLiteral("访问出现异常，请刷新后重试！")},
    };
    constexpr int kRequests = 3;
    for (const auto &test : cases) {
        SCOPED_TRACE("errno " + std::to_string(test.error.code));
        BaiduStandIn baidu;
        BaiduSession session(baidu);
        baidu.setServiceError(test.error);
        // Language detection is not the translation endpoint: untouched.
        EXPECT_TRUE(session.detectLanguage(QStringLiteral("你好")).contains("\"lan\":\"zh\""));

        const int faulted = test.error.count == BaiduStandIn::ServiceError::kAll ? kRequests : test.error.count;
        for (int n = 1; n <= kRequests; ++n) {
            SCOPED_TRACE("request " + std::to_string(n));
            const QString query = QStringLiteral("第%1句").arg(n);
            const QJsonObject reply = session.translate(query);
            if (n > faulted) {
                EXPECT_FALSE(reply.contains(QStringLiteral("errno")));
                EXPECT_EQ(reply.value(QStringLiteral("trans_result"))
                              .toObject()
                              .value(QStringLiteral("data"))
                              .toArray()
                              .at(0)
                              .toObject()
                              .value(QStringLiteral("dst"))
                              .toString(),
                          QStringLiteral("EN<%1>").arg(query));
                continue;
            }
            EXPECT_EQ(reply.value(QStringLiteral("errno")).toInt(), test.error.code);
            EXPECT_EQ(reply.value(QStringLiteral("errmsg")).toString(), test.errmsg);
            EXPECT_EQ(reply.value(QStringLiteral("query")).toString(), query);
            EXPECT_FALSE(reply.contains(QStringLiteral("trans_result")));
        }
        EXPECT_EQ(baidu.serviceErrorCount(), static_cast<std::size_t>(faulted));
        // The session itself was right all along.
        for (const auto &request : baidu.requests()) {
            if (request.endpoint == BaiduStandIn::Endpoint::Translate) {
                EXPECT_TRUE(request.accepted);
            }
        }
    }
}

} // namespace
} // namespace norvex::test
