/*
 * Drives each translation and rewrite back-end against loopback servers, and the hop runner
 * against scripted back-ends and a test clock. Back-end tests point a service at a server through
 * environment variables, make one or more requests, and check both the result and the requests the
 * server recorded. Failures are caught by failureOf and judged by their FailureInfo. The HopRunner
 * tests build a BackendLine of ScriptedBackend objects that all call one lambda, pass a
 * RewriteContext made by contextOn, and check retries, fall-over, cool-downs and the waits the
 * runner asked FakeTime for. The last tests run the whole hop and rewrite functions through
 * EngineRun contexts.
 */
#include "norvex/Abort.h"
#include "norvex/Errors.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/FailureInChinese.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/net/NetworkSettings.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/test/BaiduApiStandIn.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/ChatStandIn.h"
#include "norvex/test/ForwardProxy.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/LoopbackSocket.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/EngineRun.h"
#include "norvex/test/TempProgramDir.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using norvex::engine::Backend;
using norvex::engine::HopFamily;
using norvex::net::FailureKind;
using norvex::net::ServiceFailure;
using norvex::test::ChatStandIn;

namespace {

// One retry without waiting, so that a test of a retry takes no time.
const norvex::net::RetryRule kQuickRetry{1, 0s, 60s};

// A back-end of the hop runner's tests: every try is `attempt` of its kind,
// no request.
class ScriptedBackend final : public norvex::engine::TranslationBackend {
public:
    // The family is kept only to name the service through serviceOf, so the same kind reports a
    // Google or a Baidu service depending on the line it is built for.
    ScriptedBackend(Backend kind, HopFamily family, std::function<QString(Backend)> attempt)
        : m_kind(kind), m_family(family), m_attempt(std::move(attempt))
    {}
    Backend kind() const override { return m_kind; }
    norvex::net::Service service() const override { return norvex::engine::serviceOf(m_kind, m_family); }
    // The piece and the direction are ignored. attempt gets this back-end's kind, so one lambda
    // can script a whole line by switching on it, and a throw from attempt is this back-end's
    // failure.
    QString translate(const QString &, bool) override { return m_attempt(m_kind); }

private:
    Backend m_kind;
    HopFamily m_family;
    std::function<QString(Backend)> m_attempt;
};

// Every back-end of the line shares the same attempt, and the order given is the order the hop
// runner tries them.
norvex::engine::BackendLine scriptedLine(HopFamily family, const std::vector<Backend> &order,
                                         const std::function<QString(Backend)> &attempt)
{
    norvex::engine::BackendLine line;
    for (const Backend backend : order)
        line.push_back(std::make_unique<ScriptedBackend>(backend, family, attempt));
    return line;
}

// A context on `runner` with this retry rule, telling `heard` of every hop served.
norvex::engine::RewriteContext contextOn(norvex::engine::HopRunner &runner, const norvex::net::RetryRule &rule,
                                         std::vector<norvex::engine::HopOutcome> *heard = nullptr)
{
    // Only the retry rule, the runner and, when asked, the hop listener are set; everything else
    // keeps its defaults.
    norvex::engine::RewriteContext context;
    context.settings.network.retry = rule;
    context.runner = &runner;
    if (heard != nullptr)
        context.listeners.onHop = [heard](const norvex::engine::HopOutcome &outcome) { heard->push_back(outcome); };
    return context;
}

// Settings aimed at the chat server's base URL, using by default the key it accepts.
norvex::engine::ChatSettings standInChat(const ChatStandIn &standIn, const QString &key = ChatStandIn::kKey)
{
    return {standIn.baseUrl(), key, QString::fromLatin1(ChatStandIn::kModel), {}, 1500};
}

// Returns the ServiceFailure that action throws. Any other exception passes through.
ServiceFailure failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ServiceFailure &failure) {
        return failure;
    }
    // With nothing thrown, the test records a failure and gets an empty ServiceFailure, so the
    // caller's checks on info() still run and fail.
    ADD_FAILURE() << "no ServiceFailure";
    return ServiceFailure({});
}

TEST(GtxBackend, AsksTheTokenFreeEndpointAndReadsItLikeTheWebOne)
{
    norvex::test::GoogleStandIn google;
    // The gtx endpoint's URL comes from this variable for as long as gtx lives.
    const norvex::test::ScopedEnv gtx("NORVEX_GOOGLE_GTX_URL", google.baseUrl().toUtf8());
    EXPECT_EQ(
        norvex::engine::translateWithGtx(norvex::engine::GoogleDirection::ToEnglish, QStringLiteral("你好\n世界")),
        QStringLiteral("EN(你好\n世界)"));
    EXPECT_EQ(norvex::engine::translateWithGtx(norvex::engine::GoogleDirection::ToChinese, QStringLiteral("Hi")),
              QStringLiteral("ZH(Hi)"));
    const auto requests = google.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The query must open with client=gtx and the language pair, zh-CN to en for ToEnglish, before
    // q.
    EXPECT_TRUE(requests[0].rawQuery.startsWith("client=gtx&sl=zh-CN&tl=en&dt=t&q="))
        << requests[0].rawQuery.constData();
    EXPECT_TRUE(requests[0].tk.isEmpty()) << "the token-free endpoint gets no token";
    // The second request, ToChinese, asks from en.
    EXPECT_EQ(requests[1].sl, QStringLiteral("en"));
}

TEST(BaiduApiBackend, SignsEveryRequestAndShapesTheResultAsTheWebService)
{
    norvex::test::BaiduApiStandIn api;
    // environment keeps the open-API requests aimed at api until it goes out of scope.
    const auto environment = api.useForBaiduApi();
    const norvex::engine::baiduapi::Credentials credentials{norvex::test::BaiduApiStandIn::kAppid,
                                                            norvex::test::BaiduApiStandIn::kKey};
    // Both lines go in one request. Each result comes back followed by a blank line, as from the
    // web service.
    EXPECT_EQ(norvex::engine::translateWithBaiduApi(QStringLiteral("第一行\n\n第二行"), true, credentials),
              QStringLiteral("EN<第一行>\n\nEN<第二行>\n\n"));
    const auto requests = api.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].accepted);
    EXPECT_EQ(requests[0].to, QStringLiteral("en"));

    // Only the key differs, which gives the wrong sign that the server reports as serviceCode
    // 54001, with the sign phrase in the explanation.
    const ServiceFailure wrongKey = failureOf([&] {
        norvex::engine::translateWithBaiduApi(QStringLiteral("文"), false,
                                              {credentials.appid, QStringLiteral("wrong")});
    });
    EXPECT_EQ(wrongKey.info().serviceCode, 54001);
    EXPECT_NE(norvex::net::explainInChinese(wrongKey.info()).indexOf(QStringLiteral("签名错误")), -1);

    // A limit that clears is retried by the hop runner; the request then goes through.
    api.setErrorCode("54003", 1);
    EXPECT_EQ(norvex::engine::runWithRetries(
                  norvex::net::Service::baiduApi,
                  [&] { return norvex::engine::translateWithBaiduApi(QStringLiteral("a"), false, credentials); },
                  kQuickRetry),
              QStringLiteral("ZH<a>\n\n"));
}

// A line longer than one request of the open API comes back as one line, as
// the web service gives it; lines cut at their ends keep their breaks.
TEST(BaiduApiBackend, JoinsThePartsOfOneLineWithoutABreak)
{
    norvex::test::BaiduApiStandIn api;
    const auto environment = api.useForBaiduApi();
    const norvex::engine::baiduapi::Credentials credentials{norvex::test::BaiduApiStandIn::kAppid,
                                                            norvex::test::BaiduApiStandIn::kKey};
    // 2001 three-byte ideographs make more than one request holds. The expected results show 2000
    // in the first request and 1 in the second.
    const QString longLine = QString(2001, QChar(0x4E2D)); // 6003 bytes: two requests
    const QString head = QString(2000, QChar(0x4E2D));
    const QString line = QString(1000, QChar(0x6587)) + QLatin1Char('\n'); // 3001 bytes: one request each
    // The line without its newline, as it comes back inside each result.
    const QString lineText = line.chopped(1);
    const struct {
        const char *what;
        QString text;
        bool toEnglish;
        QString expected;
        std::size_t requests;
    } cases[] = {
        {"a long line to Chinese", longLine, false, "ZH<" + head + ">ZH<中>\n\n", 2},
        {"a long line to English: its parts a blank apart", longLine, true, "EN<" + head + "> EN<中>\n\n", 2},
        {"a long line and a short one", longLine + QStringLiteral("\n短行"), false,
         "ZH<" + head + ">ZH<中>\n\nZH<短行>\n\n", 2},
        {"lines cut at their ends", line + line + line, false, ("ZH<" + lineText + ">\n\n").repeated(3), 3},
    };
    // sent follows the server's running request count, so each case checks only the requests it
    // made itself.
    std::size_t sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(norvex::engine::translateWithBaiduApi(c.text, c.toEnglish, credentials), c.expected);
        EXPECT_EQ(api.requests().size() - sent, c.requests);
        sent = api.requests().size();
    }
}

TEST(ChatBackend, AnswersWholeOrStreamedAlikeAndNamesEveryFailure)
{
    ChatStandIn standIn;
    const auto chat = standInChat(standIn);
    const QString instruction = norvex::engine::translationInstruction(true);
    // Without a callback the request is not streamed. With one, each call gets the answer so far,
    // the last being the whole answer.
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

    // The rejected key must appear neither in the Chinese explanation nor in the exception
    // message, while the explanation must mention the key (密钥).
    const QString wrongKey = QStringLiteral("sk-wrong-but-secret-key-123456");
    const ServiceFailure rejected = failureOf(
        [&] { norvex::engine::askChatModel(standInChat(standIn, wrongKey), instruction, QStringLiteral("x")); });
    EXPECT_EQ(rejected.info().kind, FailureKind::keyRejected);
    const QString explained = norvex::net::explainInChinese(rejected.info());
    EXPECT_NE(explained.indexOf(QStringLiteral("密钥")), -1) << explained.toStdString();
    EXPECT_EQ(explained.indexOf(wrongKey), -1) << "the key is named, never shown";
    EXPECT_EQ(rejected.message().indexOf(wrongKey), -1);

    // A model name the server does not know gives HTTP 404 in the failure.
    auto unknownModel = chat;
    unknownModel.model = QStringLiteral("no-such-model");
    EXPECT_EQ(failureOf([&] { norvex::engine::askChatModel(unknownModel, instruction, QStringLiteral("x")); })
                  .info()
                  .httpStatus,
              404);

    // With cut-by-length on, both the whole and the streamed answer fail as replyCut. A no-op
    // callback selects streaming and an empty std::function selects a whole reply. The flag is
    // reset so the later requests are answered normally.
    standIn.setCutByLength(true);
    for (const bool stream : {false, true}) {
        const ServiceFailure cut = failureOf([&] {
            norvex::engine::askChatModel(chat, instruction, QStringLiteral("很长的一段"),
                                         stream ? [](const QString &) {} : std::function<void(const QString &)>());
        });
        EXPECT_EQ(cut.info().kind, FailureKind::replyCut) << "stream " << stream;
    }
    standIn.setCutByLength(false);

    // The server answers with a 429 that clears. kQuickRetry's one retry then gets the
    // translation.
    standIn.setFault({429, 1, 0});
    EXPECT_EQ(norvex::engine::runWithRetries(
                  norvex::net::Service::llm,
                  [&] { return norvex::engine::askChatModel(chat, instruction, QStringLiteral("再试")); }, kQuickRetry),
              QStringLiteral("EN(再试)"))
        << "a rate limit that clears is retried";
}

TEST(ServeHop, FallsOverOnlyWhereAnotherBackEndCanGetAround)
{
    // No retries, so each back-end gets one try per serve.
    const norvex::net::RetryRule noRetries{0, 0s, 60s};
    // Makes a first attempt that throws a ServiceFailure with only its kind set.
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
    // The first five failures are the service's own, so gtx is tried and serves. Abort, empty
    // translation, over-length text and file errors are rethrown by serve without trying gtx.
    const std::vector<Case> cases = {
        {"rate limited", failing(FailureKind::rateLimited), true},
        {"cannot connect", failing(FailureKind::cannotConnect), true},
        {"refused", failing(FailureKind::refused), true},
        {"unreadable", []() -> QString { throw norvex::ReplyFormatError(QStringLiteral("garbled")); }, true},
        {"signing script broken", []() -> QString { throw norvex::ScriptError(QStringLiteral("no script")); }, true},
        {"aborted", []() -> QString { throw norvex::AbortedError(QStringLiteral("closing")); }, false},
        {"empty translation", []() -> QString { throw norvex::EmptyTranslationError(QStringLiteral("empty")); }, false},
        {"text over the limit", []() -> QString { throw norvex::OverLengthError(24001, 24000); }, false},
        {"a file problem", []() -> QString { throw norvex::FileError(QStringLiteral("disk")); }, false},
    };
    for (const Case &c : cases) {
        // A fresh runner and listener for each case, so no cool-down or outcome carries over
        // between cases.
        std::vector<norvex::engine::HopOutcome> heard;
        norvex::engine::HopRunner runner;
        const norvex::engine::RewriteContext context = contextOn(runner, noRetries, &heard);
        int secondCalls = 0;
        const auto attempt = [&](Backend backend) -> QString {
            if (backend == Backend::web)
                return c.first();
            ++secondCalls;
            return QStringLiteral("served by gtx");
        };
        const norvex::engine::BackendLine line = scriptedLine(HopFamily::google, {Backend::web, Backend::gtx}, attempt);
        const QString piece = QStringLiteral("片段");
        if (c.fallsOver) {
            EXPECT_EQ(runner.serve(QStringLiteral("Google 中→英"), line, piece, true, context),
                      QStringLiteral("served by gtx"))
                << c.what;
            // Exactly one outcome: served by gtx, with web as the only back-end passed over and a
            // non-empty reason for it.
            ASSERT_EQ(heard.size(), 1u) << c.what;
            EXPECT_EQ(heard[0].served, Backend::gtx);
            ASSERT_EQ(heard[0].passedOver.size(), 1);
            EXPECT_EQ(heard[0].passedOver[0].first, Backend::web);
            EXPECT_FALSE(heard[0].passedOver[0].second.isEmpty());
        } else {
            // secondCalls staying 0 shows that serve did not move on to gtx before rethrowing.
            EXPECT_ANY_THROW(runner.serve(QStringLiteral("Google 中→英"), line, piece, true, context)) << c.what;
            EXPECT_EQ(secondCalls, 0) << c.what;
        }
    }

    // Nobody serves: the first back-end's failure is the one seen.
    int tried = 0;
    // Both back-ends fail with a different kind and the same code 998.
    norvex::engine::HopRunner runner;
    const norvex::engine::BackendLine line =
        scriptedLine(HopFamily::baidu, {Backend::web, Backend::llm}, [&tried](Backend backend) -> QString {
            ++tried;
            norvex::net::FailureInfo info;
            info.kind = backend == Backend::web ? FailureKind::sessionRejected : FailureKind::keyRejected;
            info.serviceCode = 998;
            throw ServiceFailure(info);
        });
    // serve throws the first back-end's failure (sessionRejected). Each other back-end tried is
    // listed in alsoTried as its name, a full-width colon and its reason, and explainInChinese
    // adds it after a full-width semicolon. tried == 2 shows each was asked once.
    try {
        runner.serve(QStringLiteral("百度 英→中"), line, QStringLiteral("片段"), false, contextOn(runner, noRetries));
        ADD_FAILURE() << "no back-end served";
    } catch (const ServiceFailure &failure) {
        EXPECT_EQ(failure.info().kind, FailureKind::sessionRejected);
        // ... and names every other way through that was tried.
        ASSERT_EQ(failure.info().alsoTried.size(), 1);
        EXPECT_TRUE(failure.info().alsoTried[0].startsWith(QStringLiteral("llm："))) << failure.what();
        EXPECT_TRUE(norvex::net::explainInChinese(failure.info()).contains(QStringLiteral("；也试过 llm：")));
    }
    EXPECT_EQ(tried, 2);
}

// Every back-end's one try against the same replies: how each is
// classified decides retries, fall-over, the run's cool-downs and the
// batch's block wait. One loopback server plays every service, fresh for
// each try, so the reply under test answers whichever request comes first
// (and the Baidu web exchange's later ones).
TEST(BackEndReplies, AreClassifiedAlikeByEveryBackEnd)
{
    using Reply = norvex::test::GoogleStandIn::Reply;
    constexpr int kBackEnds = 5; // Google web, gtx, Baidu web, Baidu open API, chat model
    const char *const names[kBackEnds] = {"Google web", "gtx", "Baidu web", "Baidu api", "llm"};
    // U abbreviates unreadableReply to keep the rows short.
    constexpr auto U = FailureKind::unreadableReply;
    const QByteArray sorryBody = "<html><head><title>Sorry...</title></head><body>Our systems have detected "
                                 "unusual traffic from your computer network.</body></html>";
    // Each row gives the reply, then the expected kind and HTTP status per back-end in the order
    // of names, where status 0 means none is reported. The 200 unusual-traffic page is a rate
    // limit only for the two Google back-ends; the others find it unreadable. A 401 is keyRejected
    // only for the chat model; the two Google back-ends still report its status.
    const struct {
        const char *what;
        std::optional<Reply> reply; // nullopt: nothing listens
        std::array<FailureKind, kBackEnds> kinds;
        std::array<long, kBackEnds> statuses;
        std::optional<std::chrono::seconds> retryAfter;
    } rows[] = {
        {"429",
         Reply::raw(429, "text/html", "<html>busy</html>"),
         {FailureKind::rateLimited, FailureKind::rateLimited, FailureKind::rateLimited, FailureKind::rateLimited,
          FailureKind::rateLimited},
         {429, 429, 429, 429, 429},
         std::nullopt},
        {"429 with Retry-After",
         Reply::raw(429, "text/html", "<html>busy</html>").withHeader("Retry-After", "120"),
         {FailureKind::rateLimited, FailureKind::rateLimited, FailureKind::rateLimited, FailureKind::rateLimited,
          FailureKind::rateLimited},
         {429, 429, 429, 429, 429},
         120s},
        {"the unusual-traffic page with 200 and Retry-After",
         Reply::raw(200, "text/html; charset=utf-8", sorryBody).withHeader("Retry-After", "30"),
         {FailureKind::rateLimited, FailureKind::rateLimited, U, U, U},
         {200, 200, 0, 0, 0},
         30s},
        {"403",
         Reply::raw(403, "text/html", "<html>Forbidden</html>"),
         {FailureKind::refused, FailureKind::refused, FailureKind::refused, FailureKind::refused, FailureKind::refused},
         {403, 403, 403, 403, 403},
         std::nullopt},
        {"502",
         Reply::raw(502, "text/html", "<html>Bad gateway</html>"),
         {FailureKind::serverError, FailureKind::serverError, FailureKind::serverError, FailureKind::serverError,
          FailureKind::serverError},
         {502, 502, 502, 502, 502},
         std::nullopt},
        {"refused connection",
         std::nullopt,
         {FailureKind::cannotConnect, FailureKind::cannotConnect, FailureKind::cannotConnect,
          FailureKind::cannotConnect, FailureKind::cannotConnect},
         {0, 0, 0, 0, 0},
         std::nullopt},
        {"dropped connection",
         Reply::closeMidBody(),
         {FailureKind::connectionLost, FailureKind::connectionLost, FailureKind::connectionLost,
          FailureKind::connectionLost, FailureKind::connectionLost},
         {0, 0, 0, 0, 0},
         std::nullopt},
        {"unreadable body",
         Reply::raw(200, "text/plain", "Service Unavailable"),
         {U, U, U, U, U},
         {200, 200, 0, 0, 0},
         std::nullopt},
        {"key refused",
         Reply::raw(401, "application/json", R"({"error":{"message":"Incorrect API key provided"}})"),
         {U, U, U, U, FailureKind::keyRejected},
         {401, 401, 0, 0, 401},
         std::nullopt},
    };
    const norvex::engine::baiduapi::Credentials credentials{norvex::test::BaiduApiStandIn::kAppid,
                                                            norvex::test::BaiduApiStandIn::kKey};
    const QString piece = QStringLiteral("春天");
    for (const auto &row : rows) {
        for (int backEnd = 0; backEnd < kBackEnds; ++backEnd) {
            SCOPED_TRACE(std::string(names[backEnd]) + ", " + row.what);
            // A new server for each try, so replies queued for one back-end never reach another.
            norvex::test::GoogleStandIn server;
            quint16 refusingPort = 0;
            // With no reply in the row, bindOnly gives a port where nothing listens, and
            // connecting to it is refused.
            const norvex::test::loopback::Handle refusing =
                row.reply ? norvex::test::loopback::kNoSocket : norvex::test::loopback::bindOnly(refusingPort);
            const QByteArray base =
                row.reply ? server.baseUrl().toUtf8() : "http://127.0.0.1:" + QByteArray::number(refusingPort);
            // Five copies, so that the Baidu web exchange's later requests meet the same reply as
            // its first.
            for (int i = 0; row.reply && i < 5; ++i)
                server.enqueue(*row.reply);
            // Every service's URL points at the one base, the Baidu portal under /portal, and the
            // Google token key is the fixed test value.
            const norvex::test::ScopedEnv google("NORVEX_GOOGLE_URL", base);
            const norvex::test::ScopedEnv tkk("NORVEX_GOOGLE_TKK", norvex::test::GoogleStandIn::kTestTokenKey);
            const norvex::test::ScopedEnv gtx("NORVEX_GOOGLE_GTX_URL", base);
            const norvex::test::ScopedEnv baidu("NORVEX_BAIDU_URL", base);
            const norvex::test::ScopedEnv portal("NORVEX_BAIDU_PORTAL_URL", base + "/portal");
            const norvex::test::ScopedEnv api("NORVEX_BAIDU_API_URL", base);
            // The chat model's base URL is the same server under /v1.
            const norvex::engine::ChatSettings chat{QString::fromUtf8(base) + QStringLiteral("/v1"),
                                                    QString::fromLatin1(ChatStandIn::kKey),
                                                    QString::fromLatin1(ChatStandIn::kModel),
                                                    {},
                                                    1500};
            const std::function<void()> oneTry[kBackEnds] = {
                [&] { norvex::engine::googleTranslate(norvex::engine::GoogleDirection::ToEnglish, QString(), piece); },
                [&] { norvex::engine::translateWithGtx(norvex::engine::GoogleDirection::ToEnglish, piece); },
                [&] { norvex::engine::translatePieceWithBaidu(piece); },
                [&] { norvex::engine::translateWithBaiduApi(piece, true, credentials); },
                [&] { norvex::engine::askChatModel(chat, norvex::engine::translationInstruction(true), piece); },
            };
            const ServiceFailure failure = failureOf(oneTry[backEnd]);
            // The bound port is released only after the try has failed.
            if (refusing != norvex::test::loopback::kNoSocket)
                norvex::test::loopback::close(refusing);
            EXPECT_EQ(failure.info().kind, row.kinds[backEnd]) << failure.what();
            EXPECT_EQ(failure.info().httpStatus, row.statuses[backEnd]) << failure.what();
            // Retry-After is checked only where the kind is rateLimited. For example, the 200
            // page's 30 must reach both Google failures, and the plain 429 must give none.
            if (row.kinds[backEnd] == FailureKind::rateLimited) {
                EXPECT_EQ(failure.info().retryAfter, row.retryAfter);
            }
            // True for rateLimited, refused, serverError and connectionLost; false for
            // cannotConnect, unreadableReply and keyRejected.
            EXPECT_EQ(norvex::net::isBlockOrRateLimit(failure.info()),
                      row.kinds[backEnd] != FailureKind::cannotConnect && row.kinds[backEnd] != U &&
                          row.kinds[backEnd] != FailureKind::keyRejected)
                << "only a block or a rate limit makes a batch wait or a run pass the service over";
        }
    }
}

// A fake clock for the hop runner, and the retry waits it was asked for
// (none is slept).
struct FakeTime {
    // The runner's clock, starting at the epoch and moved by tests or by waits.
    std::chrono::steady_clock::time_point now{};
    // Every wait the runner asked for, in order.
    std::vector<std::chrono::milliseconds> waits;
    bool waitsPassTime = false; // a wait moves the clock on by its length

    // The runner reads the time through now and waits through the second lambda, which records the
    // wait, advances now if waitsPassTime is set, and returns true. Both lambdas capture this, so
    // the FakeTime must outlive the runner.
    norvex::engine::HopRunner runner()
    {
        return norvex::engine::HopRunner([this] { return now; },
                                         [this](std::chrono::milliseconds wait) {
                                             waits.push_back(wait);
                                             if (waitsPassTime)
                                                 now += wait;
                                             return true;
                                         });
    }
};

// A service that names a short wait is waited for when it is the only way
// through left, instead of failing the piece (and its article) at once; a
// wait longer than a retry may take still fails at once, for the batch to
// hold the article back.
TEST(HopRunner, AShortCoolDownOfEveryBackEndIsWaitedOut)
{
    // No retries, and 60s as maxWait, the longest wait a retry may take.
    const norvex::net::RetryRule rule{0, 0s, 60s};
    // 5s is within maxWait and is waited out on the next piece; 120s is over it, so the next piece
    // fails at once.
    for (const std::chrono::seconds retryAfter : {5s, 120s}) {
        SCOPED_TRACE(retryAfter.count());
        FakeTime time;
        time.waitsPassTime = true;
        norvex::engine::HopRunner runner = time.runner();
        int calls = 0;
        const norvex::engine::BackendLine line =
            scriptedLine(HopFamily::google, {Backend::gtx}, [&](Backend) -> QString {
                // Only the first call fails, naming retryAfter.
                if (++calls > 1)
                    return QStringLiteral("served");
                norvex::net::FailureInfo info;
                info.service = norvex::net::Service::googleGtx;
                info.kind = FailureKind::rateLimited;
                info.retryAfter = retryAfter;
                throw ServiceFailure(info);
            });
        const auto piece = [&] {
            return runner.serve(QStringLiteral("Google 中→英"), line, QStringLiteral("片段"), true,
                                contextOn(runner, rule));
        };
        // The first piece fails without waiting: with no retries the rate limit is thrown, and gtx
        // starts cooling for retryAfter.
        EXPECT_THROW(piece(), ServiceFailure);
        if (retryAfter <= rule.maxWait) {
            // gtx is the only back-end left and cools for 5s, within maxWait, so the second piece
            // waits exactly 5s (moving the clock) and is served.
            EXPECT_EQ(piece(), QStringLiteral("served"));
            EXPECT_EQ(time.waits, std::vector<std::chrono::milliseconds>{retryAfter});
            // The same for one service's tries with no line to walk (a model's rewrite).
            calls = 0;
            EXPECT_THROW(
                runner.run(norvex::net::Service::googleGtx, rule, [&] { return line[0]->translate({}, true); }),
                ServiceFailure);
            EXPECT_EQ(runner.run(norvex::net::Service::googleGtx, rule, [&] { return line[0]->translate({}, true); }),
                      QStringLiteral("served"));
            EXPECT_EQ(time.waits, (std::vector<std::chrono::milliseconds>{retryAfter, retryAfter}));
        } else {
            // At 120s the second piece fails too, sending nothing: calls stays 1 and no wait was
            // asked for.
            EXPECT_THROW(piece(), ServiceFailure);
            EXPECT_TRUE(time.waits.empty());
            EXPECT_EQ(calls, 1) << "nothing is sent while it cools down";
        }
    }
}

// The web endpoint keeps refusing: after two pieces (each with its retries)
// it is passed over at once, tried with one request when its cool-down
// ends, each cool-down twice the last (from one retry's longest wait up to
// ten minutes), and served again once it answers; a block after that starts
// from the short cool-down again.
TEST(HopRunner, PassesOverABlockingServiceForItsCoolDown)
{
    FakeTime time;
    norvex::engine::HopRunner runner = time.runner();
    bool webBlocks = true;
    int webCalls = 0;
    const auto attempt = [&](Backend backend) -> QString {
        if (backend == Backend::gtx)
            return QStringLiteral("gtx");
        ++webCalls;
        if (!webBlocks)
            return QStringLiteral("web");
        norvex::net::FailureInfo info;
        info.kind = FailureKind::rateLimited;
        info.httpStatus = 429;
        throw ServiceFailure(info);
    };
    std::vector<norvex::engine::HopOutcome> heard;
    // Two retries per piece without waiting, and 60s as maxWait, which becomes the first
    // cool-down's length.
    const norvex::engine::RewriteContext context = contextOn(runner, {2, 0s, 60s}, &heard);
    const norvex::engine::BackendLine line = scriptedLine(HopFamily::google, {Backend::web, Backend::gtx}, attempt);
    const auto piece = [&] {
        return runner.serve(QStringLiteral("Google 中→英"), line, QStringLiteral("片段"), true, context);
    };
    // Each step advances the clock, then serves one piece; webCalls counts web's tries for that
    // piece. Trace: the first two blocked pieces try web three times each (one try and two
    // retries), and the second starts a 60s cool-down. After 60s one request fails and the
    // cool-down doubles to 120s, then 240s and 480s, and it stays at 600s.
    const struct {
        const char *what;
        std::chrono::seconds advance; // before the piece
        bool webBlocks;
        QString servedBy;
        int webCalls; // for this piece
    } steps[] = {
        {"first block, with its retries", 0s, true, "gtx", 3},
        {"second block in a row: a cool-down as long as a retry's longest wait", 0s, true, "gtx", 3},
        {"cooling down", 0s, true, "gtx", 0},
        {"still cooling down", 59s, true, "gtx", 0},
        {"the cool-down is over: one request", 1s, true, "gtx", 1},
        {"the next cool-down is twice as long", 119s, true, "gtx", 0},
        {"over: one request", 1s, true, "gtx", 1},
        {"four minutes", 239s, true, "gtx", 0},
        {"over after four minutes", 1s, true, "gtx", 1},
        {"eight minutes", 479s, true, "gtx", 0},
        {"over after eight minutes", 1s, true, "gtx", 1},
        {"ten minutes at most", 599s, true, "gtx", 0},
        {"over after ten minutes", 1s, true, "gtx", 1},
        {"ten minutes again", 599s, true, "gtx", 0},
        {"over again, and the block is too", 1s, false, "web", 1},
        {"a service that answers gets its retries again", 0s, false, "web", 1},
        {"blocked anew", 0s, true, "gtx", 3},
        {"twice in a row: the short cool-down again", 0s, true, "gtx", 3},
        {"over after a minute", 60s, true, "gtx", 1},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        // The clock moves before the piece, so each cool-down is checked at one second short and
        // at its exact end.
        time.now += step.advance;
        webBlocks = step.webBlocks;
        webCalls = 0;
        heard.clear();
        EXPECT_EQ(piece(), step.servedBy);
        EXPECT_EQ(webCalls, step.webCalls);
        ASSERT_EQ(heard.size(), 1u) << "every hop served is told";
        // Every gtx-served step names web as passed over, with the 429 wording. The 暂不使用 wording
        // appears exactly when web was not called, that is, when it was skipped for its cool-down.
        if (step.servedBy == QLatin1String("gtx")) {
            ASSERT_EQ(heard[0].passedOver.size(), 1);
            EXPECT_EQ(heard[0].passedOver[0].first, Backend::web);
            EXPECT_TRUE(heard[0].passedOver[0].second.contains(QStringLiteral("限制了访问（429）")))
                << heard[0].passedOver[0].second.toStdString();
            EXPECT_EQ(heard[0].passedOver[0].second.contains(QStringLiteral("暂不使用")), step.webCalls == 0)
                << heard[0].passedOver[0].second.toStdString();
        }
    }
    // Eight zero-length waits: two retries in each of the four three-try steps. The single
    // requests after a cool-down add none.
    EXPECT_EQ(time.waits, (std::vector<std::chrono::milliseconds>(8, 0ms)))
        << "retries only before a cool-down; the requests after one are single";
}

// A service that names its wait is taken at its word once, not per piece:
// its Retry-After is the cool-down, at most an hour.
TEST(HopRunner, ARetryAfterIsTheCoolDown)
{
    // Two retries without waiting, and 60s as maxWait.
    const norvex::net::RetryRule rule{2, 0s, 60s};
    const struct {
        std::optional<std::chrono::seconds> retryAfter;
        int piecesToCool;
        std::vector<std::chrono::milliseconds> waits; // the retries' waits until it cools
        std::chrono::seconds coolDown;
    } cases[] = {
        {std::nullopt, 2, std::vector<std::chrono::milliseconds>(4, 0ms), rule.maxWait},
        {7s, 1, {7s, 7s}, 7s},
        {120s, 1, {}, 120s},
        {7200s, 1, {}, norvex::engine::HopRunner::kLongestCoolDown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.retryAfter ? c.retryAfter->count() : -1);
        FakeTime time;
        norvex::engine::HopRunner runner = time.runner();
        const auto limited = [&c]() -> QString {
            norvex::net::FailureInfo info;
            info.service = norvex::net::Service::llm;
            info.kind = FailureKind::rateLimited;
            info.httpStatus = 429;
            info.retryAfter = c.retryAfter;
            throw ServiceFailure(info);
        };
        for (int i = 0; i < c.piecesToCool; ++i) {
            // No cool-down before any of the pieces that set one.
            EXPECT_FALSE(runner.coolDownLeft(norvex::net::Service::llm).has_value());
            EXPECT_THROW(runner.run(norvex::net::Service::llm, rule, limited), ServiceFailure);
        }
        EXPECT_EQ(time.waits, c.waits);
        // Waits here do not move the clock, so the whole cool-down is left.
        EXPECT_EQ(runner.coolDownLeft(norvex::net::Service::llm), std::optional<std::chrono::milliseconds>(c.coolDown));
        int calls = 0;
        const auto counted = [&calls]() -> QString {
            ++calls;
            return QStringLiteral("done");
        };
        // One second short of the end, run throws without calling; at the end the request is sent
        // and served.
        time.now += c.coolDown - 1s;
        EXPECT_THROW(runner.run(norvex::net::Service::llm, rule, counted), ServiceFailure) << "not sent while cooling";
        EXPECT_EQ(calls, 0);
        time.now += 1s;
        EXPECT_EQ(runner.run(norvex::net::Service::llm, rule, counted), QStringLiteral("done"));
        EXPECT_EQ(calls, 1);
    }
}

// Back from a cool-down, a service that refused gets one request; one whose
// connections dropped gets its tries, since a dropped connection is as often
// a bad line as a block. A short wait the service named before does not
// count towards the length of the cool-downs of our own.
TEST(HopRunner, AfterACoolDownOnlyARefusingServiceIsAskedOnce)
{
    const norvex::net::RetryRule rule{2, 0s, 60s};
    const struct {
        FailureKind kind;
        int callsAfterCoolDown; // the next piece fails twice, then would pass
        bool served;
    } cases[] = {{FailureKind::rateLimited, 1, false}, {FailureKind::connectionLost, 3, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        FakeTime time;
        norvex::engine::HopRunner runner = time.runner();
        // Six failures: two pieces of three tries each, which starts the 60s cool-down.
        int failuresLeft = 6;
        int calls = 0;
        const auto attempt = [&]() -> QString {
            ++calls;
            if (failuresLeft-- > 0) {
                norvex::net::FailureInfo info;
                info.service = norvex::net::Service::llm;
                info.kind = c.kind;
                throw ServiceFailure(info);
            }
            return QStringLiteral("done");
        };
        // A short wait the service named first does not lengthen the cool-down that follows.
        const auto limitedBriefly = []() -> QString {
            norvex::net::FailureInfo info;
            info.service = norvex::net::Service::llm;
            info.kind = FailureKind::rateLimited;
            info.retryAfter = 2s;
            throw ServiceFailure(info);
        };
        EXPECT_THROW(runner.run(norvex::net::Service::llm, rule, limitedBriefly), ServiceFailure);
        time.now += 2s;
        for (int piece = 0; piece < 2; ++piece)
            EXPECT_THROW(runner.run(norvex::net::Service::llm, rule, attempt), ServiceFailure);
        // 60s shows that the earlier 2s cool-down did not count toward lengthening this one.
        ASSERT_EQ(runner.coolDownLeft(norvex::net::Service::llm), std::optional<std::chrono::milliseconds>(60s));
        time.now += 60s;
        calls = 0;
        // Two more failures, then success. The rate-limited service gets a single request and
        // fails; the one whose connections dropped gets all three tries and is served on the
        // third.
        failuresLeft = 2;
        if (c.served)
            EXPECT_EQ(runner.run(norvex::net::Service::llm, rule, attempt), QStringLiteral("done"));
        else
            EXPECT_THROW(runner.run(norvex::net::Service::llm, rule, attempt), ServiceFailure);
        EXPECT_EQ(calls, c.callsAfterCoolDown);
    }
}

// When every back-end of a hop is cooling down, for no longer than a retry
// may wait, the hop waits for the soonest; for longer, it fails with the
// first one's block, sending nothing (a batch then holds its article back or
// waits it out); the batch's wait ends the cool-downs. A service that cannot
// be reached is no block: it is tried every time.
TEST(HopRunner, AllCoolingFailsWithTheBlockAndUnreachableNeverCools)
{
    // No retries, 60s as maxWait, and a clock moved by waits.
    const norvex::net::RetryRule rule{0, 0s, 60s};
    FakeTime time;
    time.waitsPassTime = true;
    norvex::engine::HopRunner runner = time.runner();
    std::map<Backend, int> calls;
    // web is always rate-limited and gtx always refuses. Both are blocks, so both cool.
    std::map<Backend, FailureKind> answers{{Backend::web, FailureKind::rateLimited},
                                           {Backend::gtx, FailureKind::refused}};
    const auto attempt = [&](Backend backend) -> QString {
        ++calls[backend];
        norvex::net::FailureInfo info;
        info.service = norvex::engine::serviceOf(backend, HopFamily::google);
        info.kind = answers[backend];
        throw ServiceFailure(info);
    };
    const norvex::engine::BackendLine line = scriptedLine(HopFamily::google, {Backend::web, Backend::gtx}, attempt);
    // Returns the kind of the failure serve throws, after checking it came from web's service.
    // serviceError marks a serve that did not throw.
    const auto servedBy = [&](norvex::engine::HopRunner &hopRunner) {
        try {
            hopRunner.serve(QStringLiteral("Google 中→英"), line, QStringLiteral("片段"), true,
                            contextOn(hopRunner, rule));
        } catch (const ServiceFailure &failure) {
            EXPECT_EQ(failure.info().service, norvex::net::Service::google) << "the first back-end's failure";
            return failure.info().kind;
        }
        return FailureKind::serviceError;
    };
    const auto piece = [&] { return servedBy(runner); };
    // Two pieces, each trying both back-ends once; the second makes both cool for 60s.
    EXPECT_EQ(piece(), FailureKind::rateLimited);
    EXPECT_EQ(piece(), FailureKind::rateLimited);
    calls.clear();
    // All cooling for 60s, within maxWait, so the hop waits 60s for the soonest, then tries each
    // once and both fail again.
    EXPECT_EQ(piece(), FailureKind::rateLimited) << "all cooling for a minute: waited for, then blocked again";
    EXPECT_EQ(calls, (std::map<Backend, int>{{Backend::web, 1}, {Backend::gtx, 1}}));
    EXPECT_EQ(time.waits, (std::vector<std::chrono::milliseconds>{60s}));
    calls.clear();
    // Their cool-downs have doubled to 120s, over maxWait, so the piece fails with web's block at
    // once, sending nothing and waiting nothing.
    EXPECT_EQ(piece(), FailureKind::rateLimited) << "all cooling for two minutes: the block, for the batch";
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(time.waits.size(), 1u);
    // endCoolDowns stands for the end of a batch's wait. Each back-end then gets one request and,
    // failing, cools again.
    runner.endCoolDowns();
    EXPECT_EQ(piece(), FailureKind::rateLimited);
    EXPECT_EQ(calls, (std::map<Backend, int>{{Backend::web, 1}, {Backend::gtx, 1}})) << "one request each";
    calls.clear();
    EXPECT_EQ(piece(), FailureKind::rateLimited);
    EXPECT_TRUE(calls.empty()) << "blocked again: cooling again";

    FakeTime other;
    norvex::engine::HopRunner fresh = other.runner();
    // cannotConnect is no block: in four pieces both back-ends are tried every time, and nothing
    // cools.
    answers = {{Backend::web, FailureKind::cannotConnect}, {Backend::gtx, FailureKind::cannotConnect}};
    calls.clear();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(servedBy(fresh), FailureKind::cannotConnect);
    EXPECT_EQ(calls, (std::map<Backend, int>{{Backend::web, 4}, {Backend::gtx, 4}}));
    EXPECT_FALSE(fresh.coolDownLeft(norvex::net::Service::google).has_value());
}

TEST(ModelRewrite, RewritesEachPieceAloneAndKeepsTheArticlesBreaks)
{
    ChatStandIn standIn;
    norvex::test::EngineRun run;
    run.context().settings.engines.chat = standInChat(standIn);
    // A piece of at most 6 characters. The second paragraph's two sentences (6 and 5 characters)
    // become separate pieces, so three requests in all.
    run.context().settings.engines.chat.pieceLength = 6;
    std::vector<QString> streamed;
    run.context().listeners.onStream = [&streamed](const QString &soFar) { streamed.push_back(soFar); };
    const QString result =
        norvex::engine::rewriteWithModel(QStringLiteral("　　第一段。\n\n　　第二段很长。还有一句。\n"), run.context());

    // Each piece comes back wrapped as AI(...). The indents and breaks between pieces are the
    // article's own, so they stay outside the wrapping.
    EXPECT_EQ(result, QStringLiteral("　　AI(第一段。)\n\n　　AI(第二段很长。)AI(还有一句。)\n"));
    ASSERT_FALSE(streamed.empty());
    // The last streamed value is the whole rewritten article, not only its last piece.
    EXPECT_EQ(streamed.back(), result);
    for (const auto &request : standIn.requests()) {
        EXPECT_EQ(request.instruction, norvex::engine::defaultRewriteInstruction());
        // A stream listener is set, so every piece's request streams.
        EXPECT_TRUE(request.stream) << "the rewrite streams while someone watches";
    }
    EXPECT_EQ(standIn.requests().size(), 3u);
}

// Each back-end takes its service's route from the run's settings: with
// Google's set to a proxy and Baidu's to none, the token-free endpoint's
// request goes through the proxy and Baidu's web exchange goes direct.
TEST(BackendsFor, EachTakesItsServicesRouteFromTheRunsSettings)
{
    // The proxy variables are unset for the test, so only the settings decide each route.
    std::vector<norvex::test::ScopedEnv> noProxyVariables;
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        noProxyVariables.push_back(norvex::test::ScopedEnv::unset(name));
    norvex::test::TempProgramDir dir;
    // webtrans.js is put in the temporary program folder, where resource lookup looks first.
    dir.copyResource(QStringLiteral("webtrans.js"));
    norvex::test::GoogleStandIn google;
    const norvex::test::ScopedEnv gtxEnv{"NORVEX_GOOGLE_GTX_URL", google.baseUrl().toUtf8()};
    norvex::test::BaiduStandIn baidu;
    const norvex::test::BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
    norvex::test::ForwardProxy proxy;

    norvex::engine::RunSettings settings;
    // Google's route goes through the local proxy, Baidu's goes direct.
    settings.network.googleProxy = norvex::net::ProxyChoice::parse(proxy.httpUrl());
    settings.network.baiduProxy = norvex::net::ProxyChoice::parse(QStringLiteral("none"));
    settings.engines.googleOrder = {Backend::gtx};
    settings.engines.baiduOrder = {Backend::web};
    const QString piece = QStringLiteral("春天");
    const norvex::engine::BackendLine googleLine = norvex::engine::backendsFor(HopFamily::google, settings);
    ASSERT_EQ(googleLine.size(), 1u);
    EXPECT_EQ(googleLine[0]->translate(piece, true), QStringLiteral("EN(春天)"));
    ASSERT_EQ(proxy.requestCount(), 1u);
    // The proxy saw one request, whose target is the gtx server's host and port.
    EXPECT_EQ(proxy.requests()[0].target, "127.0.0.1:" + QByteArray::number(google.port()));

    const norvex::engine::BackendLine baiduLine = norvex::engine::backendsFor(HopFamily::baidu, settings);
    ASSERT_EQ(baiduLine.size(), 1u);
    EXPECT_EQ(baiduLine[0]->translate(piece, true),
              norvex::test::BaiduStandIn::fakeTranslation(piece, QStringLiteral("en")));
    // Baidu's web exchange made five requests to its own server, none of them through the proxy.
    EXPECT_EQ(proxy.requestCount(), 1u) << "Baidu's requests went through Google's proxy";
    EXPECT_EQ(baidu.requestCount(), 5u);
}

// The back-ends a hop is offered: the settings' order, less those that lack
// what they need.
TEST(BackendsFor, LeavesOutWhatIsNotSetUp)
{
    norvex::engine::RunSettings settings;
    settings.engines.googleOrder = {Backend::llm, Backend::gtx, Backend::web};
    settings.engines.baiduOrder = {Backend::api, Backend::llm, Backend::web};
    const auto kinds = [&settings](HopFamily family) {
        std::vector<Backend> made;
        for (const auto &backend : norvex::engine::backendsFor(family, settings))
            made.push_back(backend->kind());
        return made;
    };
    // With no chat settings and no open-API credentials, llm and api are left out; gtx and web
    // keep their order.
    EXPECT_EQ(kinds(HopFamily::google), (std::vector<Backend>{Backend::gtx, Backend::web}));
    EXPECT_EQ(kinds(HopFamily::baidu), (std::vector<Backend>{Backend::web}));
    // Once chat has a URL and a model (its key left empty) and the open API has an appid and a
    // key, every back-end is kept in the settings' order.
    settings.engines.chat = {QStringLiteral("http://127.0.0.1:9/v1"), {}, QStringLiteral("model"), {}, 1500};
    settings.engines.baiduApi = {QStringLiteral("appid"), QStringLiteral("key")};
    EXPECT_EQ(kinds(HopFamily::google), (std::vector<Backend>{Backend::llm, Backend::gtx, Backend::web}));
    EXPECT_EQ(kinds(HopFamily::baidu), (std::vector<Backend>{Backend::api, Backend::llm, Backend::web}));
}

// Every back-end of both hops: a reply whose text holds what no document
// can hold, a value of the wrong kind where the text belongs, or a text far
// longer than any translation of the piece is that back-end's failure. The
// piece goes to the next back-end, and the one passed over is named with
// its Chinese sentence.
class RepliesNoTextCanBe : public ::testing::Test {
protected:
    // The members are declared so that each server exists before the environment that names it.
    // run is built before this body, which fills in its open-API and chat settings.
    RepliesNoTextCanBe()
    {
        dir.copyResource(QStringLiteral("webtrans.js"));
        norvex::engine::EngineSettings &engines = run.context().settings.engines;
        engines.baiduApi = {norvex::test::BaiduApiStandIn::kAppid, norvex::test::BaiduApiStandIn::kKey};
        engines.chat = standInChat(chat);
    }

    // Replaces one hop's back-end order in the run's settings.
    void useOrder(bool googleHop, QVector<Backend> order)
    {
        norvex::engine::EngineSettings &engines = run.context().settings.engines;
        (googleHop ? engines.googleOrder : engines.baiduOrder) = std::move(order);
    }

    norvex::test::TempProgramDir dir;
    norvex::test::GoogleStandIn google;
    const norvex::test::GoogleStandIn::Environment googleEnv = google.useForGoogle();
    const norvex::test::ScopedEnv gtxEnv{"NORVEX_GOOGLE_GTX_URL", google.baseUrl().toUtf8()};
    norvex::test::BaiduStandIn baidu;
    const norvex::test::BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
    norvex::test::BaiduApiStandIn api;
    const norvex::test::ScopedEnv apiEnv = api.useForBaiduApi();
    ChatStandIn chat;
    // One try per back-end: a bad reply is not worth another.
    norvex::test::EngineRun run{norvex::test::EngineRun::withRetry(0)};
};

// A whole chat reply whose content is the raw JSON value given, so values that are no string can
// be sent too.
QByteArray chatReplyWithContent(const QByteArray &content)
{
    return R"({"choices":[{"index":0,"message":{"role":"assistant","content":)" + content +
           R"(},"finish_reason":"stop"}]})";
}

TEST_F(RepliesNoTextCanBe, FailTheirBackEndAndTheNextOneServes)
{
    const QString piece = QStringLiteral("春天");
    const QString baiduShaped = norvex::test::BaiduStandIn::fakeTranslation(piece, QStringLiteral("en"));
    struct BackendCase {
        const char *name;
        bool googleHop;
        QVector<Backend> order;
        norvex::net::Service service;
        std::function<void(const QByteArray &value)> answerWith; // the value where the text belongs
        QString served;                                          // the next back-end's answer
    };
    // Each back-end goes first, with a second one that answers normally. answerWith queues one
    // reply carrying the bad value where the text belongs.
    const std::vector<BackendCase> backends = {
        {"Google web",
         true,
         {Backend::web, Backend::gtx},
         norvex::net::Service::google,
         [this](const QByteArray &value) {
             google.enqueue(norvex::test::GoogleStandIn::Reply::json(R"([[[)" + value + R"(,"春天"]],null,"zh-CN"])"));
         },
         QStringLiteral("EN(春天)")},
        {"Google gtx",
         true,
         {Backend::gtx, Backend::web},
         norvex::net::Service::googleGtx,
         [this](const QByteArray &value) {
             google.enqueue(norvex::test::GoogleStandIn::Reply::json(R"([[[)" + value + R"(,"春天"]],null,"zh-CN"])"));
         },
         QStringLiteral("EN(春天)")},
        {"chat model for Google",
         true,
         {Backend::llm, Backend::gtx},
         norvex::net::Service::llm,
         [this](const QByteArray &value) { chat.enqueue(ChatStandIn::Reply::whole(chatReplyWithContent(value))); },
         QStringLiteral("EN(春天)")},
        {"Baidu web",
         false,
         {Backend::web, Backend::api},
         norvex::net::Service::baidu,
         [this](const QByteArray &value) {
             baidu.enqueueTranslation(R"({"trans_result":{"data":[{"dst":)" + value + R"(,"src":"春天"}]}})");
         },
         baiduShaped},
        {"Baidu open API",
         false,
         {Backend::api, Backend::web},
         norvex::net::Service::baiduApi,
         [this](const QByteArray &value) {
             api.enqueueReply(R"({"from":"zh","to":"en","trans_result":[{"src":"春天","dst":)" + value + "}]}");
         },
         baiduShaped},
        {"chat model for Baidu",
         false,
         {Backend::llm, Backend::api},
         norvex::net::Service::llm,
         [this](const QByteArray &value) { chat.enqueue(ChatStandIn::Reply::whole(chatReplyWithContent(value))); },
         baiduShaped},
    };
    // The last value, 5000 letters for a two-character piece, is judged too long, not unreadable.
    const struct {
        const char *what;
        QByteArray value;
        const char *sentence; // what the Chinese sentence says
    } values[] = {
        {"an escaped NUL", R"("春\u0000天")", "无法读取"},
        {"another control character", R"("\u001b[2J")", "无法读取"},
        {"a lone high surrogate", R"("\ud800")", "无法读取"},
        {"a lone low surrogate", R"("a\udc00")", "无法读取"},
        {"a non-character", R"("\uffff")", "无法读取"},
        {"a number", "123", "无法读取"},
        {"true", "true", "无法读取"},
        {"a text far longer than any translation", '"' + QByteArray(5000, 'a') + '"', "回复过长"},
    };
    // The order is set once per back-end. Each value then queues one bad reply, and every later
    // answer from the servers is a normal one.
    for (const BackendCase &backend : backends) {
        useOrder(backend.googleHop, backend.order);
        for (const auto &value : values) {
            SCOPED_TRACE(std::string(backend.name) + ", " + value.what);
            backend.answerWith(value.value);
            std::vector<norvex::engine::HopOutcome> heard;
            run.context().listeners.onHop = [&heard](const norvex::engine::HopOutcome &outcome) {
                heard.push_back(outcome);
            };
            const QString translation = backend.googleHop
                                            ? norvex::engine::googleToEnglish(piece, run.context())
                                            : norvex::engine::translateWithBaidu(piece, true, run.context());
            EXPECT_EQ(translation, backend.served);
            ASSERT_EQ(heard.size(), 1u);
            EXPECT_EQ(heard[0].served, backend.order[1]);
            ASSERT_EQ(heard[0].passedOver.size(), 1);
            EXPECT_EQ(heard[0].passedOver[0].first, backend.order[0]);
            const QString sentence = heard[0].passedOver[0].second;
            // The reason starts with the service's display name followed by a blank and 的, then
            // carries the expected wording.
            EXPECT_TRUE(sentence.startsWith(norvex::net::serviceDisplayName(backend.service) + QStringLiteral(" 的")))
                << sentence.toStdString();
            EXPECT_TRUE(sentence.contains(QString::fromUtf8(value.sentence))) << sentence.toStdString();
        }
    }
    // Each bad reply was read once, none being worth another try: the chat
    // model failed twice per value, the open API failed once and served twice.
    EXPECT_EQ(chat.requests().size(), 2 * std::size(values));
    EXPECT_EQ(api.requests().size(), 3 * std::size(values));
}

// Mode AI4, whole and streamed: what a reply holds once a leading think
// block is dropped is the piece's rewrite; nothing at all (a stream of
// nothing but its end, white space, thoughts that never close) fails the
// article with its Chinese sentence, as does an unreadable delta. Nothing
// of the thoughts is ever shown while the stream comes in.
TEST(ModelRewrite, EachReplyShapeGivesTheAnswerOrFailsSayingWhy)
{
    using Reply = ChatStandIn::Reply;
    // One stream event whose delta content is the raw JSON value given.
    const auto delta = [](const QByteArray &content) {
        return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":" + content + "}}]}\n\n";
    };
    const QByteArray done = "data: [DONE]\n\n";
    // A stream's bytes in parts of seven, cutting events, lines and characters.
    const auto inSevens = [](const Reply &reply) {
        QByteArray all;
        for (const QByteArray &part : reply.parts)
            all += part;
        std::vector<QByteArray> parts;
        for (qsizetype at = 0; at < all.size(); at += 7)
            parts.push_back(all.mid(at, 7));
        return Reply::stream(parts);
    };
    // The tags and the answer are spread over deltas, after leading white space; the expected
    // answer is 改写好了.
    const Reply thinkingAcrossChunks =
        Reply::streamOf({QStringLiteral(" \n<thi"), QStringLiteral("nk>先想"), QStringLiteral("一想。</th"),
                         QStringLiteral("ink>"), QStringLiteral("\n\n改写"), QStringLiteral("好了")});
    // answer is the expected result; an empty answer means the rewrite must fail with sentence in
    // its Chinese explanation.
    const struct {
        const char *what;
        bool streamed;
        Reply reply;
        QString answer;       // empty: the article fails
        const char *sentence; // the failure's Chinese sentence says this
    } cases[] = {
        {"content, then the end", true, Reply::streamOf({QStringLiteral("改写"), QStringLiteral("好了")}),
         QStringLiteral("改写好了"), ""},
        {"nothing but the end", true, Reply::stream({done}), {}, "返回的结果为空"},
        {"a role and a keep-alive, then the end",
         true,
         Reply::stream({": keep-alive\n\n", "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n", done}),
         {},
         "返回的结果为空"},
        {"nothing but white space",
         true,
         Reply::streamOf({QStringLiteral("\n"), QStringLiteral(" \u3000\n")}),
         {},
         "返回的结果为空"},
        {"a think block in one delta", true, Reply::streamOf({QStringLiteral("<think>先想一想。</think>\n\n改写好了")}),
         QStringLiteral("改写好了"), ""},
        {"a think block across deltas", true, thinkingAcrossChunks, QStringLiteral("改写好了"), ""},
        {"a think block across cut events", true, inSevens(thinkingAcrossChunks), QStringLiteral("改写好了"), ""},
        {"reasoning_content beside the content", true,
         Reply::stream({"data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"先想一想\",\"content\":null}}]}\n\n",
                        delta(R"("改写好了")"), done}),
         QStringLiteral("改写好了"), ""},
        {"a think block that never closes",
         true,
         Reply::streamOf({QStringLiteral("<think>先想"), QStringLiteral("一想，想了很久")}),
         {},
         "返回的结果为空"},
        {"a think tag further on is text", true,
         Reply::streamOf({QStringLiteral("改写"), QStringLiteral("<think>好了</think>")}),
         QStringLiteral("改写<think>好了</think>"), ""},
        {"a NUL in a delta", true, Reply::stream({delta(R"("改写")"), delta(R"("\u0000")"), done}), {}, "无法读取"},
        {"a number as a delta", true, Reply::stream({delta("7"), done}), {}, "无法读取"},
        {"a lone surrogate in a delta", true, Reply::stream({delta(R"("\udc00")"), done}), {}, "无法读取"},
        {"whole: an answer", false, Reply::whole(chatReplyWithContent(R"("改写好了")")), QStringLiteral("改写好了"),
         ""},
        {"whole: an empty content", false, Reply::whole(chatReplyWithContent(R"("")")), {}, "返回的结果为空"},
        {"whole: a null content", false, Reply::whole(chatReplyWithContent("null")), {}, "返回的结果为空"},
        {"whole: a think block", false,
         Reply::whole(chatReplyWithContent(R"("\n<think>先想一想。</think>\n\n改写好了")")), QStringLiteral("改写好了"),
         ""},
        {"whole: a think block that never closes",
         false,
         Reply::whole(chatReplyWithContent(R"("<think>先想一想。")")),
         {},
         "返回的结果为空"},
        {"whole: a boolean content", false, Reply::whole(chatReplyWithContent("false")), {}, "无法读取"},
        {"whole: an escaped NUL", false, Reply::whole(chatReplyWithContent(R"("改\u0000写")")), {}, "无法读取"},
    };

    // One server for all cases; each case queues its reply and makes its own run, so only the chat
    // settings and stream listener carry the case.
    ChatStandIn standIn;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        standIn.enqueue(c.reply);
        std::vector<QString> shown;
        norvex::test::EngineRun run;
        run.context().settings.engines.chat = standInChat(standIn);
        // Only streamed cases set a listener, and the last request's stream flag must follow that
        // choice.
        if (c.streamed)
            run.context().listeners.onStream = [&shown](const QString &soFar) { shown.push_back(soFar); };
        try {
            const QString result = norvex::engine::rewriteWithModel(QStringLiteral("春天来了。"), run.context());
            EXPECT_EQ(result, c.answer);
        } catch (const norvex::Failure &failure) {
            EXPECT_TRUE(c.answer.isEmpty()) << failure.what();
            const QString sentence = norvex::engine::failureInChinese(std::current_exception());
            EXPECT_TRUE(sentence.contains(QString::fromUtf8(c.sentence))) << sentence.toStdString();
        }
        // Every value shown must hold none of the thoughts and must not be blank. Where there is
        // an answer, it must be a prefix of it.
        for (const QString &soFar : shown) {
            EXPECT_FALSE(soFar.contains(QStringLiteral("想"))) << "thoughts shown: " << soFar.toStdString();
            EXPECT_FALSE(soFar.trimmed().isEmpty()) << "nothing is shown before there is something to show";
            if (!c.answer.isEmpty()) {
                EXPECT_TRUE(c.answer.startsWith(soFar)) << "shown: " << soFar.toStdString();
            }
        }
        ASSERT_FALSE(standIn.requests().empty());
        EXPECT_EQ(standIn.requests().back().stream, c.streamed);
    }
}

} // namespace
