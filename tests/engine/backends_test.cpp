#include "norvex/Abort.h"
#include "norvex/Errors.h"
#include "norvex/engine/Backends.h"
#include "norvex/net/NetworkSettings.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/test/BaiduApiStandIn.h"
#include "norvex/test/ChatStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ScopedEnv.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using norvex::engine::Backend;
using norvex::net::FailureKind;
using norvex::net::ServiceFailure;
using norvex::test::ChatStandIn;

namespace {

// Retries without waiting, so that a test of a retry takes no time.
class QuickRetries {
public:
    QuickRetries() : m_saved(norvex::net::currentNetworkSettings())
    {
        norvex::net::NetworkSettings quick = m_saved;
        quick.retry.retries = 1;
        quick.retry.firstWait = 0s;
        norvex::net::setCurrentNetworkSettings(quick);
    }
    ~QuickRetries() { norvex::net::setCurrentNetworkSettings(m_saved); }

private:
    norvex::net::NetworkSettings m_saved;
};

norvex::engine::ChatSettings standInChat(const ChatStandIn &standIn, const QString &key = ChatStandIn::kKey)
{
    return {standIn.baseUrl(), key, QString::fromLatin1(ChatStandIn::kModel), {}, 1500};
}

ServiceFailure failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ServiceFailure &failure) {
        return failure;
    }
    ADD_FAILURE() << "no ServiceFailure";
    return ServiceFailure({});
}

TEST(GtxBackend, AsksTheTokenFreeEndpointAndReadsItLikeTheWebOne)
{
    norvex::test::GoogleStandIn google;
    const norvex::test::ScopedEnv gtx("NORVEX_GOOGLE_GTX_URL", google.baseUrl().toUtf8());
    EXPECT_EQ(
        norvex::engine::translateWithGtx(norvex::engine::GoogleDirection::ToEnglish, QStringLiteral("你好\n世界")),
        QStringLiteral("EN(你好\n世界)"));
    EXPECT_EQ(norvex::engine::translateWithGtx(norvex::engine::GoogleDirection::ToChinese, QStringLiteral("Hi")),
              QStringLiteral("ZH(Hi)"));
    const auto requests = google.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].rawQuery.startsWith("client=gtx&sl=zh-CN&tl=en&dt=t&q="))
        << requests[0].rawQuery.constData();
    EXPECT_TRUE(requests[0].tk.isEmpty()) << "the token-free endpoint gets no token";
    EXPECT_EQ(requests[1].sl, QStringLiteral("en"));

    google.enqueue(norvex::test::GoogleStandIn::Reply::raw(403, "text/html", "<html>Forbidden</html>"));
    const ServiceFailure refused = failureOf(
        [] { norvex::engine::translateWithGtx(norvex::engine::GoogleDirection::ToEnglish, QStringLiteral("你好")); });
    EXPECT_EQ(refused.info().kind, FailureKind::refused);
    EXPECT_EQ(refused.info().service, norvex::net::Service::googleGtx);
}

TEST(BaiduApiBackend, SignsEveryRequestAndShapesTheResultAsTheWebService)
{
    norvex::test::BaiduApiStandIn api;
    const auto environment = api.useForBaiduApi();
    const norvex::engine::baiduapi::Credentials credentials{norvex::test::BaiduApiStandIn::kAppid,
                                                            norvex::test::BaiduApiStandIn::kKey};
    EXPECT_EQ(norvex::engine::translateWithBaiduApi(QStringLiteral("第一行\n\n第二行"), true, credentials),
              QStringLiteral("EN<第一行>\n\nEN<第二行>\n\n"));
    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].accepted);
    EXPECT_EQ(requests[0].to, QStringLiteral("en"));

    const ServiceFailure wrongKey = failureOf([&] {
        norvex::engine::translateWithBaiduApi(QStringLiteral("文"), false,
                                              {credentials.appid, QStringLiteral("wrong")});
    });
    EXPECT_EQ(wrongKey.info().serviceCode, 54001);
    EXPECT_NE(norvex::net::explainInChinese(wrongKey.info()).indexOf(QStringLiteral("签名错误")), -1);

    // A limit that clears is retried; the request then goes through.
    const QuickRetries quick;
    api.setErrorCode("54003", 1);
    EXPECT_EQ(norvex::engine::translateWithBaiduApi(QStringLiteral("a"), false, credentials),
              QStringLiteral("ZH<a>\n\n"));
}

TEST(ChatBackend, AnswersWholeOrStreamedAlikeAndNamesEveryFailure)
{
    ChatStandIn standIn;
    const auto chat = standInChat(standIn);
    const QString instruction = norvex::engine::translationInstruction(true);
    EXPECT_EQ(norvex::engine::askChatModel(chat, instruction, QStringLiteral("原文")), QStringLiteral("EN(原文)"));
    std::vector<QString> seen;
    EXPECT_EQ(norvex::engine::askChatModel(chat, instruction, QStringLiteral("流式的原文"),
                                           [&seen](const QString &soFar) { seen.push_back(soFar); }),
              QStringLiteral("EN(流式的原文)"));
    ASSERT_GE(seen.size(), 2u) << "the answer arrives in more than one part";
    EXPECT_EQ(seen.back(), QStringLiteral("EN(流式的原文)"));
    const auto requests = standIn.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].instruction, instruction);
    EXPECT_EQ(requests[0].text, QStringLiteral("原文"));
    EXPECT_FALSE(requests[0].stream);
    EXPECT_TRUE(requests[1].stream);

    const QString wrongKey = QStringLiteral("sk-wrong-but-secret-key-123456");
    const ServiceFailure rejected = failureOf(
        [&] { norvex::engine::askChatModel(standInChat(standIn, wrongKey), instruction, QStringLiteral("x")); });
    EXPECT_EQ(rejected.info().kind, FailureKind::keyRejected);
    const QString explained = norvex::net::explainInChinese(rejected.info());
    EXPECT_NE(explained.indexOf(QStringLiteral("密钥")), -1) << explained.toStdString();
    EXPECT_EQ(explained.indexOf(wrongKey), -1) << "the key is named, never shown";
    EXPECT_EQ(rejected.message().indexOf(wrongKey), -1);

    auto unknownModel = chat;
    unknownModel.model = QStringLiteral("no-such-model");
    EXPECT_EQ(failureOf([&] { norvex::engine::askChatModel(unknownModel, instruction, QStringLiteral("x")); })
                  .info()
                  .httpStatus,
              404);

    standIn.setCutByLength(true);
    for (const bool stream : {false, true}) {
        const ServiceFailure cut = failureOf([&] {
            norvex::engine::askChatModel(chat, instruction, QStringLiteral("很长的一段"),
                                         stream ? [](const QString &) {} : std::function<void(const QString &)>());
        });
        EXPECT_EQ(cut.info().kind, FailureKind::replyCut) << "stream " << stream;
    }
    standIn.setCutByLength(false);

    const QuickRetries quick;
    standIn.setFault({429, 1, 0});
    EXPECT_EQ(norvex::engine::askChatModel(chat, instruction, QStringLiteral("再试")), QStringLiteral("EN(再试)"))
        << "a rate limit that clears is retried";
}

TEST(ServeHop, FallsOverOnlyWhereAnotherBackEndCanGetAround)
{
    const auto failing = [](FailureKind kind) {
        return [kind]() -> QString {
            norvex::net::FailureInfo info;
            info.kind = kind;
            throw ServiceFailure(info);
        };
    };
    struct Case {
        const char *what;
        std::function<QString()> first;
        bool fallsOver;
    };
    const std::vector<Case> cases = {
        {"rate limited", failing(FailureKind::rateLimited), true},
        {"cannot connect", failing(FailureKind::cannotConnect), true},
        {"refused", failing(FailureKind::refused), true},
        {"unreadable", []() -> QString { throw norvex::ReplyFormatError(QStringLiteral("garbled")); }, true},
        {"signing script broken", []() -> QString { throw norvex::ScriptError(QStringLiteral("no script")); }, true},
        {"aborted", []() -> QString { throw norvex::AbortedError(QStringLiteral("closing")); }, false},
        {"empty translation", []() -> QString { throw norvex::EmptyTranslationError(QStringLiteral("empty")); }, false},
        {"a file problem", []() -> QString { throw norvex::FileError(QStringLiteral("disk")); }, false},
    };
    for (const Case &c : cases) {
        std::vector<norvex::engine::HopOutcome> heard;
        const norvex::engine::HopObserverScope observer(
            [&heard](const norvex::engine::HopOutcome &outcome) { heard.push_back(outcome); });
        int secondCalls = 0;
        const auto attempt = [&](Backend backend) -> QString {
            if (backend == Backend::web)
                return c.first();
            ++secondCalls;
            return QStringLiteral("served by gtx");
        };
        const auto setUp = [](Backend) { return true; };
        if (c.fallsOver) {
            EXPECT_EQ(
                norvex::engine::serveHop(QStringLiteral("Google 中→英"), {Backend::web, Backend::gtx}, setUp, attempt),
                QStringLiteral("served by gtx"))
                << c.what;
            ASSERT_EQ(heard.size(), 1u) << c.what;
            EXPECT_EQ(heard[0].served, Backend::gtx);
            ASSERT_EQ(heard[0].passedOver.size(), 1);
            EXPECT_EQ(heard[0].passedOver[0].first, Backend::web);
            EXPECT_FALSE(heard[0].passedOver[0].second.isEmpty());
        } else {
            EXPECT_ANY_THROW(
                norvex::engine::serveHop(QStringLiteral("Google 中→英"), {Backend::web, Backend::gtx}, setUp, attempt))
                << c.what;
            EXPECT_EQ(secondCalls, 0) << c.what;
        }
    }

    // Nobody serves: the first back-end's failure is the one seen; those not set up are skipped.
    int tried = 0;
    try {
        norvex::engine::serveHop(
            QStringLiteral("百度 英→中"), {Backend::web, Backend::api, Backend::llm},
            [](Backend backend) { return backend != Backend::api; },
            [&tried](Backend backend) -> QString {
                ++tried;
                norvex::net::FailureInfo info;
                info.kind = backend == Backend::web ? FailureKind::sessionRejected : FailureKind::keyRejected;
                info.serviceCode = 998;
                throw ServiceFailure(info);
            });
        ADD_FAILURE() << "no back-end served";
    } catch (const ServiceFailure &failure) {
        EXPECT_EQ(failure.info().kind, FailureKind::sessionRejected);
    }
    EXPECT_EQ(tried, 2);
}

TEST(ModelRewrite, RewritesEachPieceAloneAndKeepsTheArticlesBreaks)
{
    ChatStandIn standIn;
    const auto saved = norvex::engine::currentEngineSettings();
    auto settings = saved;
    settings.chat = standInChat(standIn);
    settings.chat.pieceLength = 6;
    norvex::engine::setCurrentEngineSettings(settings);

    std::vector<QString> streamed;
    QString result;
    {
        const norvex::engine::RewriteStreamScope scope(
            [&streamed](const QString &soFar) { streamed.push_back(soFar); });
        result = norvex::engine::rewriteWithModel(QStringLiteral("　　第一段。\n\n　　第二段很长。还有一句。\n"));
    }
    norvex::engine::setCurrentEngineSettings(saved);

    EXPECT_EQ(result, QStringLiteral("　　AI(第一段。)\n\n　　AI(第二段很长。)AI(还有一句。)\n"));
    ASSERT_FALSE(streamed.empty());
    EXPECT_EQ(streamed.back(), result);
    for (const auto &request : standIn.requests()) {
        EXPECT_EQ(request.instruction, norvex::engine::defaultRewriteInstruction());
        EXPECT_TRUE(request.stream) << "the rewrite streams while someone watches";
    }
    EXPECT_EQ(standIn.requests().size(), 3u);
}

} // namespace
