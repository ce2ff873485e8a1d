#include "norvex/Errors.h"
#include "norvex/engine/GoogleToken.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/GoogleClient.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/HopRunner.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/EngineRun.h"

#include "ThrowsOverLength.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace norvex::engine;
using norvex::net::FailureKind;
using norvex::net::ServiceFailure;
using norvex::test::GoogleStandIn;
using norvex::test::RecordedRequest;
using norvex::test::throwsOverLength;
using Reply = GoogleStandIn::Reply;

namespace {

const QByteArray kToEnglishFixed = "client=webapp&sl=zh-CN&tl=en&hl=zh-CN&dt=at&dt=bd&dt=ex&dt=ld&dt=md&dt=qca&dt=rw"
                                   "&dt=rm&dt=ss&dt=t&swap=1&otf=2&ssel=5&tsel=5&kc=1&";
const QByteArray kToChineseFixed = "client=webapp&sl=en&tl=zh-CN&hl=zh-CN&dt=at&dt=bd&dt=ex&dt=ld&dt=md&dt=qca&dt=rw"
                                   "&dt=rm&dt=ss&dt=t&otf=2&ssel=5&tsel=5&kc=1&";

const std::string kOverLengthLine = "**********  写作的长度超过限制 **********\n";

class GoogleClient : public testing::Test {
protected:
    GoogleStandIn standIn;
    const GoogleStandIn::Environment env = standIn.useForGoogle();
    // One request per call unless a test asks for retries: the counts below are exact.
    norvex::test::EngineRun run{norvex::test::EngineRun::withRetry(0)};
    // The key of the environment above, for computing expected tokens.
    const GoogleToken token{norvex::config::TokenKey{406398, 2087938574}};

    // The texts the requests carried, in order, with their directions.
    QStringList sentQueries() const
    {
        QStringList queries;
        for (const RecordedRequest &request : standIn.requests())
            queries.append((request.sl == QLatin1String("en") ? QStringLiteral("zh:") : QStringLiteral("en:")) +
                           request.q);
        return queries;
    }
};

// Cuts ASCII or BMP-only text in pieces of 1200, independently of the engine.
QStringList piecesOf(const QString &text)
{
    QStringList pieces;
    for (int start = 0; start < text.size(); start += 1200)
        pieces.append(text.mid(start, 1200));
    if (pieces.isEmpty())
        pieces.append(QString());
    return pieces;
}

QString asciiText(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QLatin1Char(static_cast<char>('a' + i % 26)));
    return text;
}

struct QueryCase {
    QString text;
    QByteArray encoded;
};

TEST_F(GoogleClient, SendsTheExactQueryCharacterForCharacter)
{
    const QueryCase cases[] = {
        {QStringLiteral("你好 world"), "%E4%BD%A0%E5%A5%BD+world"},
        {QStringLiteral("a&b=c+d/e?f#g%h"), "a%26b%3Dc%2Bd%2Fe%3Ff%23g%25h"},
        {QStringLiteral("-._~*'()!"), "-._~%2A%27%28%29%21"},
        {QString(), ""},
        {QStringLiteral("😀é"), "%F0%9F%98%80%C3%A9"},
        {QStringLiteral("line1\r\nline2\t"), "line1%0D%0Aline2%09"},
        {QStringLiteral("，。：“”"), "%EF%BC%8C%E3%80%82%EF%BC%9A%E2%80%9C%E2%80%9D"},
    };
    for (const QueryCase &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        standIn.clearRequests();
        const QString tk = token.tokenFor(c.text);
        EXPECT_EQ(googleTranslate(GoogleDirection::ToEnglish, tk, c.text),
                  QStringLiteral("EN(") + c.text + QLatin1Char(')'));
        EXPECT_EQ(googleTranslate(GoogleDirection::ToChinese, tk, c.text),
                  QStringLiteral("ZH(") + c.text + QLatin1Char(')'));

        const std::vector<RecordedRequest> requests = standIn.requests();
        ASSERT_EQ(requests.size(), 2u);
        const QByteArray tail = "&tk=" + tk.toLatin1() + "&q=" + c.encoded;
        EXPECT_EQ(requests[0].rawQuery, kToEnglishFixed + tail);
        EXPECT_EQ(requests[1].rawQuery, kToChineseFixed + tail);
        for (const RecordedRequest &request : requests) {
            EXPECT_EQ(request.method, "GET");
            EXPECT_EQ(request.path, "/translate_a/single");
            EXPECT_EQ(request.q, c.text);
        }
    }
}

TEST_F(GoogleClient, EveryRequestStandsAloneWithCurlDefaultHeaders)
{
    // A cookie offered by one reply must not come back with the next request.
    standIn.enqueue(
        Reply::json(Reply::defaultBody(true, QStringLiteral("一"))).withHeader("Set-Cookie", "NID=abc; Path=/"));
    const QStringList texts{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    for (const QString &text : texts)
        googleTranslate(GoogleDirection::ToEnglish, token.tokenFor(text), text);

    const std::vector<RecordedRequest> requests = standIn.requests();
    ASSERT_EQ(requests.size(), 3u);
    QSet<int> ports;
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.headerNames(), (QList<QByteArray>{"accept", "host"}));
        EXPECT_EQ(request.header("Accept"), "*/*");
        EXPECT_FALSE(request.hasHeader("Cookie"));
        ports.insert(request.remotePort);
    }
    EXPECT_EQ(ports.size(), 3) << "a connection was reused";
}

struct ReplyCase {
    const char *name;
    std::function<std::vector<Reply>()> replies;
    bool toEnglish;
    std::optional<QString> result; // nullopt: a failure is expected
    bool networkFailure = false;   // a transfer failure rather than a classified reply
    int requests = 1;
    FailureKind kind = FailureKind::unreadableReply; // of a classified reply
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class GoogleClientReplies : public GoogleClient, public testing::WithParamInterface<ReplyCase> {};

TEST_P(GoogleClientReplies, ReadsOrRejectsTheReply)
{
    const ReplyCase &c = GetParam();
    for (Reply reply : c.replies())
        standIn.enqueue(std::move(reply));
    const QString text = QStringLiteral("你好");
    const auto send = [&] {
        return c.toEnglish ? googleTranslate(GoogleDirection::ToEnglish, token.tokenFor(text), text)
                           : googleTranslate(GoogleDirection::ToChinese, token.tokenFor(text), text);
    };
    if (c.result) {
        EXPECT_EQ(send(), *c.result);
    } else if (c.networkFailure) {
        EXPECT_THROW(send(), norvex::NetworkError);
    } else {
        try {
            send();
            ADD_FAILURE() << "the reply was taken";
        } catch (const ServiceFailure &failure) {
            EXPECT_EQ(failure.info().kind, c.kind) << failure.what();
            EXPECT_EQ(failure.info().service, norvex::net::Service::google);
        }
    }
    EXPECT_EQ(standIn.requestCount(), static_cast<std::size_t>(c.requests));
}

std::vector<Reply> one(Reply reply)
{
    return {std::move(reply)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoogleClientReplies,
    testing::Values(
        ReplyCase{"NullLastSegmentSkippedToEnglish",
                  [] { return one(Reply::json(R"([[["Hi ","你"],[null,null,null,"Nǐ"]],null,"zh-CN"])")); }, true,
                  QStringLiteral("Hi ")},
        ReplyCase{"NullLastSegmentSkippedToChinese",
                  [] { return one(Reply::json(R"([[["你好","Hi"],[null,null,"Nǐ hǎo"]],null,"en"])")); }, false,
                  QStringLiteral("你好")},
        ReplyCase{"WithoutRomanisationNothingIsLostToEnglish",
                  [] { return one(Reply::json(R"([[["Good morning"]],null,"zh-CN"])")); }, true,
                  QStringLiteral("Good morning")},
        ReplyCase{"EmptySegmentsToEnglish", [] { return one(Reply::json(R"([[],null,"zh-CN"])")); }, true, QString()},
        ReplyCase{"EmptySegmentsToChinese", [] { return one(Reply::json(R"([[],null,"en"])")); }, false, QString()},
        ReplyCase{"WithoutRomanisationNothingIsLostToChinese", [] { return one(Reply::json(R"([[["你好吗"]]])")); },
                  false, QStringLiteral("你好吗")},
        ReplyCase{"StatusNotLookedAt", [] { return one(Reply::raw(404, "application/json", R"([[["x"]]])")); }, true,
                  QStringLiteral("x")},
        ReplyCase{"GbkDeclared",
                  [] { return one(Reply::raw(200, "application/json; charset=gbk", "[[[\"\xC4\xE3\xBA\xC3\"]]]")); },
                  true, QStringLiteral("你好")},
        ReplyCase{"RedirectFollowed", [] { return one(Reply::redirect()); }, true, QStringLiteral("EN(你好)"), false,
                  2},
        ReplyCase{"DelayedAnswerAwaited",
                  [] { return one(Reply::json(R"([[["late"]]])").withDelay(std::chrono::milliseconds(300))); }, true,
                  QStringLiteral("late")},
        ReplyCase{"HtmlErrorPage", [] { return one(Reply::htmlError500()); }, true, std::nullopt, false, 1,
                  FailureKind::serverError},
        ReplyCase{"NotJson", [] { return one(Reply::raw(200, "text/plain", "Service Unavailable")); }, false,
                  std::nullopt},
        ReplyCase{"NullInPlaceOfSegments", [] { return one(Reply::json(R"([null,null,"en"])")); }, true, std::nullopt},
        ReplyCase{"ClosedMidBody", [] { return one(Reply::closeMidBody()); }, true, std::nullopt, true}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

TEST_F(GoogleClient, RedirectSecondLegCarriesTheSameQuery)
{
    standIn.enqueue(Reply::redirect());
    const QString text = QStringLiteral("转向");
    googleTranslate(GoogleDirection::ToEnglish, token.tokenFor(text), text);
    const std::vector<RecordedRequest> requests = standIn.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/moved/translate_a/single");
    EXPECT_EQ(requests[1].rawQuery, requests[0].rawQuery);
}

TEST_F(GoogleClient, ToEnglishJoinsEveryPieceWhole)
{
    const QString one = asciiText(10);
    EXPECT_EQ(googleToEnglish(one, run.context()), QStringLiteral("EN(") + one + QLatin1Char(')'));

    standIn.clearRequests();
    const QString two = asciiText(1201);
    const QStringList pieces = piecesOf(two);
    EXPECT_EQ(googleToEnglish(two, run.context()), QStringLiteral("EN(%1)EN(%2)").arg(pieces[0], pieces[1]));
    const std::vector<RecordedRequest> requests = standIn.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].q, pieces[static_cast<int>(i)]);
        EXPECT_EQ(requests[i].tk, token.tokenFor(pieces[static_cast<int>(i)])) << "the token must be the piece's own";
        EXPECT_EQ(requests[i].sl, QLatin1String("zh-CN"));
    }
}

TEST_F(GoogleClient, RoundTripTranslatesEveryPieceThereAndBack)
{
    const QString text = QString(1300, QChar(0x6587));
    const QStringList pieces = piecesOf(text);
    QString expected;
    QStringList expectedQueries;
    for (const QString &piece : pieces) {
        const QString english = QStringLiteral("EN(") + piece + QLatin1Char(')');
        expected += QStringLiteral("ZH(") + english + QLatin1Char(')');
        expectedQueries << QStringLiteral("en:") + piece << QStringLiteral("zh:") + english;
    }
    EXPECT_EQ(googleRoundTrip(text, run.context()), expected);
    EXPECT_EQ(sentQueries(), expectedQueries);
    for (const RecordedRequest &request : standIn.requests())
        EXPECT_EQ(request.tk, token.tokenFor(request.q));
}

struct GooglefyCase {
    int length;
    bool overLengthAfterFanyi1 = false; // the English text outgrows the 24000 characters the round trip takes
};

class Googlefy : public GoogleClient, public testing::WithParamInterface<GooglefyCase> {};

TEST_P(Googlefy, SendsNPlusTwoMRequestsInOrder)
{
    const QString text = asciiText(GetParam().length);
    // What the stand-in will answer, worked out independently of the engine.
    const QStringList pieces = piecesOf(text);
    QString english;
    QStringList expectedQueries;
    for (const QString &piece : pieces) {
        english += QStringLiteral("EN(") + piece + QLatin1Char(')');
        expectedQueries << QStringLiteral("en:") + piece;
    }
    QString expected;
    if (english.size() <= 24000) {
        for (const QString &piece : piecesOf(english)) {
            const QString back = QStringLiteral("EN(") + piece + QLatin1Char(')');
            expectedQueries << QStringLiteral("en:") + piece << QStringLiteral("zh:") + back;
            expected += QStringLiteral("ZH(") + back + QLatin1Char(')');
        }
    }
    ASSERT_EQ(english.size() > 24000, GetParam().overLengthAfterFanyi1);

    if (GetParam().overLengthAfterFanyi1)
        EXPECT_THAT([&] { return rewriteViaGoogle(text, run.context()); }, throwsOverLength(english.size(), 24000));
    else
        EXPECT_EQ(rewriteViaGoogle(text, run.context()), expected);
    EXPECT_EQ(run.takeDiagnostics(), GetParam().overLengthAfterFanyi1 ? kOverLengthLine : "");
    EXPECT_EQ(sentQueries(), expectedQueries);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Googlefy,
                         testing::Values(GooglefyCase{0}, GooglefyCase{7}, GooglefyCase{1190}, GooglefyCase{1200},
                                         GooglefyCase{2500}, GooglefyCase{3600}, GooglefyCase{24000, true}));

TEST_F(GoogleClient, TooLongTextIsRefusedWithItsLengthWithoutARequest)
{
    const QString text = asciiText(24001);
    const std::vector<std::pair<const char *, norvex::engine::Pipeline>> pipelines{
        {"googleToEnglish", &googleToEnglish},
        {"googleRoundTrip", &googleRoundTrip},
        {"rewriteViaGoogle", &rewriteViaGoogle}};
    for (const auto &[name, pipeline] : pipelines) {
        SCOPED_TRACE(name);
        EXPECT_THAT([&] { return pipeline(text, run.context()); }, throwsOverLength(24001, 24000));
        EXPECT_EQ(run.takeDiagnostics(), kOverLengthLine);
    }
    EXPECT_EQ(standIn.requestCount(), 0u);
}

// "Too long" travels as OverLengthError, so a text or piece that reads
// like the words shown for it is translated like any other.
TEST_F(GoogleClient, TheWordsShownForTooLongAreTranslatedLikeAnyText)
{
    struct Case {
        const char *name;
        norvex::engine::Pipeline pipeline;
        QString text;
        QString expected;
        std::size_t requests;
    };
    const QString words = QStringLiteral("长度超过限制");
    const QString first = asciiText(1200);
    const Case cases[] = {
        {"googleToEnglish of the words", &googleToEnglish, words, QStringLiteral("EN(长度超过限制)"), 1},
        {"googleRoundTrip of the words", &googleRoundTrip, words, QStringLiteral("ZH(EN(长度超过限制))"), 2},
        {"rewriteViaGoogle of the words", &rewriteViaGoogle, words, QStringLiteral("ZH(EN(EN(长度超过限制)))"), 3},
        {"googleToEnglish, the words last", &googleToEnglish, first + words,
         QStringLiteral("EN(%1)EN(长度超过限制)").arg(first), 2},
        {"googleRoundTrip, the words last", &googleRoundTrip, first + words,
         QStringLiteral("ZH(EN(%1))ZH(EN(长度超过限制))").arg(first), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standIn.clearRequests();
        EXPECT_EQ(c.pipeline(c.text, run.context()), c.expected);
        EXPECT_EQ(run.takeDiagnostics(), "");
        EXPECT_EQ(standIn.requestCount(), c.requests);
    }
}

// A reply with no segments, or with nothing but white space or null segments, is no
// translation of an article that had text: AI2 fails as soon as a stage comes
// back empty, for every caller of the mode table, and sends nothing more.
TEST_F(GoogleClient, AnEmptyTranslationFailsTheRewrite)
{
    struct Case {
        const char *name;
        std::vector<QByteArray> replies;
        std::size_t requests;
    };
    const Case cases[] = {
        {"no segments to English", {"[[]]"}, 1},
        {"nothing but the romanisation segment", {R"([[[null,null,null,"Jīntiān"]]])"}, 1},
        {"no segments back to Chinese", {R"([[["Hello"]]])", R"([[["Hello again"]]])", "[[]]"}, 3},
        {"only white space back to Chinese",
         {R"([[["Hello"]]])", R"([[["Hello again"]]])", R"([[[" \n\t"],[null,null,"Nǐ"]]])"},
         3},
    };
    const Pipeline rewrite = modeByName(QStringLiteral("AI2")).pipeline;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standIn.clearRequests();
        for (const QByteArray &body : c.replies)
            standIn.enqueue(Reply::json(body));
        try {
            const QString result = rewrite(QStringLiteral("今天天气很好。"), run.context());
            ADD_FAILURE() << "an empty translation was taken for a rewrite: \"" << result.toStdString() << "\"";
        } catch (const norvex::EmptyTranslationError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("empty"))) << error.what();
        }
        EXPECT_EQ(standIn.requestCount(), c.requests);
    }
    // An article that is itself empty has nothing to lose: its translation may be empty.
    standIn.enqueue(Reply::json("[[]]"));
    standIn.enqueue(Reply::json("[[]]"));
    standIn.enqueue(Reply::json("[[]]"));
    EXPECT_EQ(rewrite(QString(), run.context()), QString());
}

struct FailureCase {
    const char *name;
    norvex::engine::Pipeline pipeline;
    int goodReplies; // answered normally before the failing one
    bool network;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class PipelineFailure : public GoogleClient, public testing::WithParamInterface<FailureCase> {};

TEST_P(PipelineFailure, StopsAtOnceAndReturnsNothing)
{
    const FailureCase &c = GetParam();
    const QString text = asciiText(3000); // three pieces
    // The good replies are the stand-in's defaults; then the failure is scripted.
    for (int i = 0; i < c.goodReplies; ++i)
        standIn.enqueue(Reply::json(R"([[["ok"]]])"));
    standIn.enqueue(c.network ? Reply::closeMidBody() : Reply::htmlError500());
    if (c.network)
        EXPECT_THROW(c.pipeline(text, run.context()), norvex::NetworkError);
    else
        EXPECT_THROW(c.pipeline(text, run.context()), ServiceFailure);
    EXPECT_EQ(standIn.requestCount(), static_cast<std::size_t>(c.goodReplies + 1)) << "a later piece was sent";
}

INSTANTIATE_TEST_SUITE_P(Table, PipelineFailure,
                         testing::Values(FailureCase{"Fanyi1FirstPiece", &googleToEnglish, 0, false},
                                         FailureCase{"Fanyi1SecondPiece", &googleToEnglish, 1, false},
                                         FailureCase{"Fanyi1LastPieceBroken", &googleToEnglish, 2, true},
                                         FailureCase{"FanyiToChineseLeg", &googleRoundTrip, 1, false},
                                         FailureCase{"FanyiSecondPiece", &googleRoundTrip, 2, true},
                                         FailureCase{"GooglefyInFanyiStage", &rewriteViaGoogle, 4, false}),
                         [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

struct ClassifiedCase {
    const char *name;
    std::vector<Reply> replies; // then the stand-in's default answer
    int retries;
    std::optional<FailureKind> kind; // nullopt: the text comes through
    int requests;
    int tries = 0; // of the failure that ends it
};

void PrintTo(const ClassifiedCase &c, std::ostream *os)
{
    *os << c.name;
}

Reply status(int code)
{
    return Reply::raw(code, "text/html; charset=utf-8", "<html><body>no</body></html>");
}

Reply sorryPage(int code)
{
    return Reply::raw(code, "text/html; charset=utf-8",
                      "<html><head><title>Sorry...</title></head><body>Our systems have detected unusual traffic "
                      "from your computer network.</body></html>");
}

class GoogleFailures : public GoogleClient, public testing::WithParamInterface<ClassifiedCase> {};

TEST_P(GoogleFailures, AreNamedAndRetriedWhenTransient)
{
    const ClassifiedCase &c = GetParam();
    for (const Reply &reply : c.replies)
        standIn.enqueue(reply);
    // No wait between tries: the rule's doubling starts at zero seconds.
    const QString text = QStringLiteral("你好");
    // The tries are the hop runner's, as every piece of a mode gets them.
    const auto translate = [&] {
        return runWithRetries(
            norvex::net::Service::google,
            [&] { return googleTranslate(GoogleDirection::ToEnglish, token.tokenFor(text), text); },
            norvex::net::RetryRule{c.retries, std::chrono::seconds(0), std::chrono::seconds(60)});
    };
    if (!c.kind) {
        EXPECT_EQ(translate(), QStringLiteral("EN(你好)"));
    } else {
        try {
            translate();
            ADD_FAILURE() << "no failure";
        } catch (const ServiceFailure &failure) {
            EXPECT_EQ(failure.info().kind, *c.kind);
            EXPECT_EQ(failure.info().tries, c.tries);
            EXPECT_FALSE(norvex::net::explainInChinese(failure.info()).isEmpty());
        }
    }
    EXPECT_EQ(standIn.requestCount(), static_cast<std::size_t>(c.requests));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoogleFailures,
    testing::Values(ClassifiedCase{"TwoRateLimitsThenThrough", {status(429), status(429)}, 2, std::nullopt, 3},
                    ClassifiedCase{"RateLimitedThroughout",
                                   {status(429), status(429), status(429), status(429)},
                                   2,
                                   FailureKind::rateLimited,
                                   3,
                                   3},
                    ClassifiedCase{"SorryPageWithStatus200", {sorryPage(200)}, 0, FailureKind::rateLimited, 1, 1},
                    ClassifiedCase{"SorryPageRetried", {sorryPage(429)}, 1, std::nullopt, 2},
                    ClassifiedCase{"ServiceUnavailable", {status(503)}, 0, FailureKind::rateLimited, 1, 1},
                    ClassifiedCase{"ServerErrorRetried", {status(502)}, 1, std::nullopt, 2},
                    ClassifiedCase{"RefusedIsNotRetried", {status(403)}, 2, FailureKind::refused, 1, 1},
                    ClassifiedCase{"UnreadableIsNotRetried",
                                   {Reply::raw(200, "text/plain", "Service Unavailable")},
                                   2,
                                   FailureKind::unreadableReply,
                                   1,
                                   1}),
    [](const testing::TestParamInfo<ClassifiedCase> &info) { return std::string(info.param.name); });

TEST_F(GoogleClient, UnreadableReplyKeepsItsEnglishAccount)
{
    standIn.enqueue(Reply::raw(200, "text/plain", "Service Unavailable"));
    const QString text = QStringLiteral("你好");
    try {
        googleTranslate(GoogleDirection::ToEnglish, token.tokenFor(text), text);
        FAIL() << "the reply was taken";
    } catch (const ServiceFailure &failure) {
        EXPECT_EQ(failure.info().httpStatus, 200);
        EXPECT_TRUE(failure.info().detail.contains(QStringLiteral("the Google reply"))) << failure.what();
        EXPECT_TRUE(failure.message().contains(failure.info().detail)) << failure.what();
        EXPECT_TRUE(failure.message().contains(QStringLiteral("Service Unavailable"))) << failure.what();
    }
}

TEST_F(GoogleClient, RetryAfterBeyondTheCapIsNotWaitedFor)
{
    // The service asks for an hour; the rule waits a minute at most, so the
    // failure comes back at once with the service's wish in it.
    standIn.enqueue(status(429).withHeader("Retry-After", "3600"));
    const QString text = QStringLiteral("你好");
    try {
        runWithRetries(
            norvex::net::Service::google,
            [&] { return googleTranslate(GoogleDirection::ToEnglish, token.tokenFor(text), text); },
            norvex::net::RetryRule{2, std::chrono::seconds(0), std::chrono::seconds(60)});
        FAIL() << "the reply was taken";
    } catch (const ServiceFailure &failure) {
        EXPECT_EQ(failure.info().kind, FailureKind::rateLimited);
        ASSERT_TRUE(failure.info().retryAfter.has_value());
        EXPECT_EQ(failure.info().retryAfter->count(), 3600);
    }
    EXPECT_EQ(standIn.requestCount(), 1u);
}

TEST(GoogleSorryPage, IsToldFromTranslations)
{
    EXPECT_TRUE(isGoogleSorryPage("<html><body>unusual traffic from your computer network</body></html>"));
    EXPECT_TRUE(isGoogleSorryPage("\n  <!DOCTYPE html><p>Our systems have detected unusual traffic</p>"));
    EXPECT_FALSE(isGoogleSorryPage(R"([[["unusual traffic","异常流量"]]])"));
    EXPECT_FALSE(isGoogleSorryPage("<html><body>Server Error</body></html>"));
}

} // namespace
