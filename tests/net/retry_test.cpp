#include "norvex/Abort.h"
#include "norvex/net/NetworkSettings.h"
#include "norvex/net/Retry.h"
#include "norvex/net/ServiceFailure.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;
using norvex::net::FailureInfo;
using norvex::net::FailureKind;
using norvex::net::RetryRule;
using norvex::net::Service;
using norvex::net::ServiceFailure;

namespace {

FailureInfo failure(FailureKind kind, long status = 0, int code = 0, std::optional<std::chrono::seconds> after = {})
{
    FailureInfo info;
    info.service = Service::google;
    info.kind = kind;
    info.httpStatus = status;
    info.serviceCode = code;
    info.retryAfter = after;
    return info;
}

TEST(RetryWait, TransientFailuresWaitDoublingPermanentOnesFailAtOnce)
{
    const RetryRule rule; // 2 retries, 2 s, cap 60 s
    struct Case {
        const char *what;
        FailureInfo info;
        int retry;
        double jitter;
        std::optional<std::chrono::milliseconds> expected;
    };
    const std::vector<Case> cases = {
        {"time-out, first retry", failure(FailureKind::connectionLost), 0, 0.0, 2000ms},
        {"time-out, second retry doubles", failure(FailureKind::connectionLost), 1, 0.0, 4000ms},
        {"retries used up", failure(FailureKind::connectionLost), 2, 0.0, std::nullopt},
        {"full jitter adds a quarter", failure(FailureKind::serverError, 502), 0, 1.0, 2500ms},
        {"429 honours Retry-After", failure(FailureKind::rateLimited, 429, 0, 7s), 0, 1.0, 7000ms},
        {"Retry-After beyond the cap gives up", failure(FailureKind::rateLimited, 429, 0, 61s), 0, 0.0, std::nullopt},
        {"Baidu 997 is retried", failure(FailureKind::sessionRejected, 0, 997), 0, 0.0, 2000ms},
        {"Baidu 998 is not", failure(FailureKind::sessionRejected, 0, 998), 0, 0.0, std::nullopt},
        {"Baidu 1022 is retried", failure(FailureKind::rateLimited, 0, 1022), 1, 0.0, 4000ms},
        {"403 fails at once", failure(FailureKind::refused, 403), 0, 0.0, std::nullopt},
        {"unreadable reply fails at once", failure(FailureKind::unreadableReply, 200), 0, 0.0, std::nullopt},
        {"refused connection fails at once", failure(FailureKind::cannotConnect), 0, 0.0, std::nullopt},
        {"script time-out fails at once", failure(FailureKind::scriptTimeout), 0, 0.0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(norvex::net::retryWait(rule, c.info, c.retry, c.jitter), c.expected) << c.what;

    RetryRule small;
    small.firstWait = 40s;
    small.maxWait = 50s;
    EXPECT_EQ(norvex::net::retryWait(small, failure(FailureKind::connectionLost), 1, 0.0),
              std::optional<std::chrono::milliseconds>(50s))
        << "the cap bounds the doubled wait";
}

TEST(WithRetries, RetriesUntilSuccessAndCountsTriesOfTheFinalFailure)
{
    std::vector<std::chrono::milliseconds> waits;
    const norvex::net::RetryWaiter record = [&](std::chrono::milliseconds d) {
        waits.push_back(d);
        return true;
    };
    int calls = 0;
    const int value = norvex::net::withRetries(
        RetryRule{},
        [&] {
            if (++calls < 3)
                throw ServiceFailure(failure(FailureKind::rateLimited, 429, 0, 1s));
            return 42;
        },
        record);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms}));

    calls = 0;
    waits.clear();
    try {
        norvex::net::withRetries(
            RetryRule{},
            [&]() -> int {
                ++calls;
                throw ServiceFailure(failure(FailureKind::serverError, 503));
            },
            record);
        ADD_FAILURE() << "a failure that never clears must end in a ServiceFailure";
    } catch (const ServiceFailure &final) {
        EXPECT_EQ(final.info().tries, 3);
        EXPECT_EQ(calls, 3);
        EXPECT_NE(final.message().indexOf(QStringLiteral("已尝试 3 次")), -1) << final.message().toStdString();
    }

    calls = 0;
    EXPECT_THROW(norvex::net::withRetries(
                     RetryRule{},
                     [&]() -> int {
                         ++calls;
                         throw ServiceFailure(failure(FailureKind::refused, 403));
                     },
                     record),
                 ServiceFailure);
    EXPECT_EQ(calls, 1) << "a permanent failure is not sent again";

    calls = 0;
    const norvex::net::RetryWaiter cutShort = [](std::chrono::milliseconds) { return false; };
    EXPECT_THROW(norvex::net::withRetries(
                     RetryRule{},
                     [&]() -> int {
                         ++calls;
                         throw ServiceFailure(failure(FailureKind::connectionLost));
                     },
                     cutShort),
                 ServiceFailure);
    EXPECT_EQ(calls, 1) << "a stop during the wait ends the retries";
}

TEST(StopScope, EndsAWaitAtOnceFromAnotherThread)
{
    norvex::AbortFlag stop;
    const norvex::StopScope scope(stop);
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.abort();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(norvex::sleepUnlessStoppedOrAborted(30s));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(norvex::sleepUnlessStoppedOrAborted(0ms) == false) << "a raised stop stays raised";
}

TEST(ExplainInChinese, NamesTheServiceAndWhatToDo)
{
    struct Case {
        FailureInfo info;
        QString expectedPart;
    };
    FailureInfo baidu = failure(FailureKind::rateLimited, 200, 1022);
    baidu.service = Service::baidu;
    const std::vector<Case> cases = {
        {failure(FailureKind::cannotConnect), QStringLiteral("无法连接 Google 翻译，可能需要在网络设置中配置代理")},
        {failure(FailureKind::rateLimited, 429, 0, 30s), QStringLiteral("限制了访问（429）")},
        {failure(FailureKind::rateLimited, 429, 0, 30s), QStringLiteral("等待 30 秒")},
        {failure(FailureKind::proxyFailed, 407), QStringLiteral("407")},
        {baidu, QStringLiteral("百度翻译 限制了访问（1022")},
        {failure(FailureKind::refused, 403), QStringLiteral("403")},
    };
    for (const Case &c : cases) {
        const QString text = norvex::net::explainInChinese(c.info);
        EXPECT_NE(text.indexOf(c.expectedPart), -1) << text.toStdString();
    }
}

TEST(ProxyChoice, ReadsEveryKindAndRefusesWhatCurlCannotUse)
{
    using Kind = norvex::net::ProxyChoice::Kind;
    using norvex::net::ProxyChoice;
    EXPECT_EQ(ProxyChoice::parse(QStringLiteral("none")).kind, Kind::none);
    EXPECT_EQ(ProxyChoice::parse(QStringLiteral("SYSTEM")).kind, Kind::system);
    for (const char *url : {"http://127.0.0.1:8080", "socks5://proxy.lan:1080", "socks5h://u:p@proxy.lan:1080"}) {
        const ProxyChoice choice = ProxyChoice::parse(QString::fromLatin1(url));
        EXPECT_EQ(choice.kind, Kind::manual) << url;
        EXPECT_EQ(ProxyChoice::parse(choice.text()), choice) << url;
    }
    const struct {
        const char *text;
        const char *says;
    } bad[] = {
        {"ftp://host:21", "不受支持"},           {"http://host", "缺少端口"},
        {"http://host:0", "端口 0 无效"},        {"http://:8080", "代理地址无效"},
        {"http://host:8080/path", "不应带路径"}, {"nonsense", "代理地址无效"},
    };
    for (const auto &c : bad) {
        try {
            ProxyChoice::parse(QString::fromLatin1(c.text));
            ADD_FAILURE() << c.text << " is refused";
        } catch (const norvex::Failure &error) {
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.says))) << error.message().toStdString();
        }
    }

    const ProxyChoice secret = ProxyChoice::parse(QStringLiteral("http://alice:s3cret@proxy.lan:3128"));
    EXPECT_EQ(secret.shownText().indexOf(QStringLiteral("s3cret")), -1);
    EXPECT_NE(secret.shownText().indexOf(QStringLiteral("alice")), -1);
    try {
        ProxyChoice::parse(QStringLiteral("http://alice:s3cret@proxy.lan"));
        ADD_FAILURE() << "a proxy without port is refused";
    } catch (const norvex::Failure &error) {
        EXPECT_EQ(error.message().indexOf(QStringLiteral("s3cret")), -1) << "the password never shows";
    }
}

} // namespace
