// The pipelines of AI1 (rewriteGoogleThenBaidu) and AI3 (rewriteBaiduThenGoogle) end to end, against the Google
// and the Baidu stand-ins together: which requests go out in which order,
// how pieces are joined, the console lines and the over-length paths.
//
// The stand-ins translate predictably: Google's to-English answer for q
// gives "EN(q)", its to-Chinese answer "ZH(q)" (each reply ends in a
// romanisation segment with a null translation, as the real service's do);
// Baidu turns each non-empty line into "EN<line>" or "ZH<line>".

#include "norvex/Errors.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/TextSplitting.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/test/EngineRun.h"
#include "norvex/test/TempProgramDir.h"

#include "ThrowsOverLength.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace norvex::engine {
namespace {

using test::BaiduStandIn;
using test::GoogleStandIn;
using test::throwsOverLength;

const QString kOverLengthLine = QStringLiteral("**********  写作的长度超过限制 **********\n");

// A text of count characters without line breaks, all of one UTF-16 unit.
QString chineseText(int count)
{
    static const QString cycle = QStringLiteral("春眠不觉晓处处闻啼鸟夜来风雨声花落知多少");
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text += cycle.at(i % cycle.size());
    return text;
}

QString asciiText(int count)
{
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text += QChar(u'a' + i % 26);
    return text;
}

QStringList cut(const QString &text, int size)
{
    QStringList pieces;
    for (int at = 0; at < text.size(); at += size)
        pieces.append(text.mid(at, size));
    return pieces;
}

// What the Google round trip makes of a text of one-unit characters.
QString googleRoundTrip(const QString &text)
{
    QString result;
    for (const QString &piece : cut(text, 1200))
        result += QStringLiteral("ZH(EN(") + piece + QStringLiteral("))");
    return result;
}

// What googleToEnglish makes of a text of one-unit characters.
QString googleToEnglish(const QString &text)
{
    QString result;
    for (const QString &piece : cut(text, 1200))
        result += QStringLiteral("EN(") + piece + QStringLiteral(")");
    return result;
}

class BaiduPipelines : public ::testing::Test {
protected:
    BaiduPipelines()
    {
        dir.copyResource(QStringLiteral("webtrans.js"));
        // How many Google requests had arrived when each Baidu request came.
        baidu.setObserver([this](const BaiduStandIn::Request &) {
            const std::lock_guard lock(mutex);
            googleCountAtBaidu.push_back(google.requestCount());
        });
    }

    std::vector<std::size_t> googleCounts() const
    {
        const std::lock_guard lock(mutex);
        return googleCountAtBaidu;
    }

    // The query of each Baidu translation request, in order.
    QStringList baiduQueries() const
    {
        QStringList queries;
        for (const auto &request : baidu.requests()) {
            if (request.endpoint == BaiduStandIn::Endpoint::Translate) {
                queries.append(request.field(QStringLiteral("query")));
                EXPECT_TRUE(request.accepted) << "refused sign or token";
            }
        }
        return queries;
    }

    test::TempProgramDir dir;
    GoogleStandIn google;
    BaiduStandIn baidu;
    GoogleStandIn::Environment googleEnvironment = google.useForGoogle();
    BaiduStandIn::Environment baiduEnvironment = baidu.useForBaidu();
    // One try per request: the request counts below are exact.
    test::EngineRun run{test::EngineRun::withRetry(0)};
    mutable std::mutex mutex;
    std::vector<std::size_t> googleCountAtBaidu;
};

TEST_F(BaiduPipelines, Ai3SendsBaiduFirstThenTheGoogleRoundTrip)
{
    const QString article = QStringLiteral("春天来了。\n花都开了。");
    const QString baiduText = QStringLiteral("EN<春天来了。>\n\nEN<花都开了。>\n\n");
    EXPECT_EQ(rewriteBaiduThenGoogle(article, run.context()),
              QStringLiteral("ZH(EN(") + baiduText + QStringLiteral("))"));

    EXPECT_EQ(baidu.requestCount(), 5u);
    EXPECT_EQ(googleCounts(), std::vector<std::size_t>(5, 0));
    EXPECT_EQ(baiduQueries(), QStringList{article});
    const auto googleRequests = google.requests();
    ASSERT_EQ(googleRequests.size(), 2u);
    EXPECT_EQ(googleRequests[0].sl, QStringLiteral("zh-CN"));
    EXPECT_EQ(googleRequests[0].q, baiduText);
    EXPECT_EQ(googleRequests[1].sl, QStringLiteral("en"));
    EXPECT_EQ(googleRequests[1].q, QStringLiteral("EN(") + baiduText + QStringLiteral(")"));
}

TEST_F(BaiduPipelines, Ai1SendsGoogleFirstThenBaiduBack)
{
    const struct {
        QString article;
        QString result;
    } cases[] = {
        // English detected: back into Chinese.
        {QStringLiteral("Spring has come."), QStringLiteral("ZH<EN(Spring has come.)>\n\n")},
        // Chinese detected (the stand-in's English keeps the ideographs): into English.
        {QStringLiteral("春天"), QStringLiteral("EN<EN(春天)>\n\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.article.toStdString());
        google.clearRequests();
        baidu.clearRequests();
        {
            const std::lock_guard lock(mutex);
            googleCountAtBaidu.clear();
        }
        EXPECT_EQ(rewriteGoogleThenBaidu(c.article, run.context()), c.result);
        const auto googleRequests = google.requests();
        ASSERT_EQ(googleRequests.size(), 1u);
        EXPECT_EQ(googleRequests[0].sl, QStringLiteral("zh-CN"));
        EXPECT_EQ(googleRequests[0].q, c.article);
        EXPECT_EQ(googleCounts(), std::vector<std::size_t>(5, 1));
        EXPECT_EQ(baiduQueries(), QStringList{QStringLiteral("EN(") + c.article + QLatin1Char(')')});
    }
}

// Every reply of the stand-in ends, as the real service's do, in a
// romanisation segment whose translation is null. It adds nothing to any
// stage: no "None" between the pieces of a long article, none sent on to be
// translated again, and no character of the translation cut off for it.
TEST_F(BaiduPipelines, EveryModeKeepsTheWholeTranslationOfOneAndTwoPieceArticles)
{
    const QString onePiece = QStringLiteral("春天来了。");
    const QString twoPieces = chineseText(1300); // two Google pieces, one Baidu piece
    const auto toEnglish = [](const QString &text) {
        QString english;
        for (const QString &piece : cut(text, 1200))
            english += QStringLiteral("EN(") + piece + QLatin1Char(')');
        return english;
    };
    const auto baiduBack = [](const QString &text) {
        // The stand-in's English keeps the ideographs, so Baidu sees Chinese.
        return BaiduStandIn::fakeTranslation(text, QStringLiteral("en"));
    };
    const struct {
        const char *mode;
        QString article;
        QString expected;
    } cases[] = {
        {"AI1", onePiece, baiduBack(toEnglish(onePiece))},
        {"AI1", twoPieces, baiduBack(toEnglish(twoPieces))},
        {"AI2", onePiece, googleRoundTrip(toEnglish(onePiece))},
        {"AI2", twoPieces, googleRoundTrip(toEnglish(twoPieces))},
        {"AI3", onePiece, googleRoundTrip(baiduBack(onePiece))},
        {"AI3", twoPieces, googleRoundTrip(baiduBack(twoPieces))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(c.article.size()) + " characters");
        google.clearRequests();
        const QString result = modeByName(QString::fromLatin1(c.mode)).pipeline(c.article, run.context());
        EXPECT_EQ(result, c.expected);
        EXPECT_FALSE(result.contains(QStringLiteral("None")));
        for (const auto &request : google.requests())
            EXPECT_FALSE(request.q.contains(QStringLiteral("None"))) << "sent on: " << request.q.toStdString();
    }
}

TEST_F(BaiduPipelines, Ai3CutsALongArticleIntoBaiduPiecesAndJoinsThem)
{
    const QString article = chineseText(5000);
    const QString result = rewriteBaiduThenGoogle(article, run.context());
    EXPECT_EQ(run.takeDiagnostics(), "1.25\n");

    const QStringList pieces = {article.left(4000), article.mid(4000)};
    EXPECT_EQ(baiduQueries(), pieces);
    EXPECT_EQ(baidu.requestCount(), 10u);
    // Each piece has its own session: the second portal visit carries no cookie.
    const auto requests = baidu.requests();
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_EQ(requests[5].endpoint, BaiduStandIn::Endpoint::Portal);
    EXPECT_TRUE(requests[5].cookies.empty());

    const QString baiduText = QStringLiteral("EN<%1>\n\nEN<%2>\n\n").arg(pieces[0], pieces[1]);
    EXPECT_EQ(result, googleRoundTrip(baiduText));
    EXPECT_EQ(google.requestCount(), 2u * cut(baiduText, 1200).size());
    EXPECT_EQ(googleCounts(), std::vector<std::size_t>(10, 0));
}

TEST_F(BaiduPipelines, Ai1CutsALongEnglishTextIntoBaiduPiecesAndJoinsThem)
{
    const QString article = asciiText(5000);
    const QString english = googleToEnglish(article);
    ASSERT_EQ(english.size(), 5020);
    const QString result = rewriteGoogleThenBaidu(article, run.context());
    EXPECT_EQ(run.takeDiagnostics(), "1.255\n");

    EXPECT_EQ(google.requestCount(), 5u);
    EXPECT_EQ(googleCounts(), std::vector<std::size_t>(10, 5));
    EXPECT_EQ(baiduQueries(), QStringList({english.left(4000), english.mid(4000)}));
    EXPECT_EQ(result, QStringLiteral("ZH<%1>\n\nZH<%2>\n\n").arg(english.left(4000), english.mid(4000)));
}

using Pipeline = Pipeline;

struct OverLengthCase {
    const char *name;
    Pipeline pipeline;
    QString article;
    std::string console;
    std::size_t baiduRequests;
    std::size_t googleRequests;
    // The refused text's length and the limit it ran over; nullopt for an
    // article that is translated whole, into `translation`.
    std::optional<std::pair<int, int>> refused;
    QString translation = {};
};

class OverLength : public BaiduPipelines, public ::testing::WithParamInterface<OverLengthCase> {};

TEST_P(OverLength, IsRefusedWithItsFiguresAfterExactlyTheRequestsBeforeTheLimit)
{
    const OverLengthCase &c = GetParam();
    std::optional<QString> result;
    std::optional<std::pair<int, int>> refused;
    try {
        result = c.pipeline(c.article, run.context());
    } catch (const OverLengthError &error) {
        refused = std::pair{error.characters(), error.limit()};
    }
    EXPECT_EQ(run.takeDiagnostics(), c.console);
    EXPECT_EQ(refused, c.refused);
    if (!c.refused) {
        EXPECT_EQ(result, c.translation);
    }
    EXPECT_EQ(baidu.requestCount(), c.baiduRequests);
    EXPECT_EQ(google.requestCount(), c.googleRequests);
}

QString linesOfOneCharacter(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("字\n");
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Articles, OverLength,
    ::testing::Values(
        // Too long for the Baidu profile: the quotient line and nothing sent.
        OverLengthCase{"ai3_article_over_20000", &rewriteBaiduThenGoogle, chineseText(20001), "5.00025\n", 0, 0,
                       std::pair{20001, 20000}},
        // Too long for Google: the over-length line, no quotient line, nothing sent.
        OverLengthCase{"ai1_article_over_24000", &rewriteGoogleThenBaidu, chineseText(24001),
                       kOverLengthLine.toStdString(), 0, 0, std::pair{24001, 24000}},
        // The English text (17 pieces, each "EN(...)") outgrows the Baidu
        // profile: 17 Google requests, no Baidu one.
        OverLengthCase{"ai1_english_over_20000", &rewriteGoogleThenBaidu, asciiText(20000), "5.017\n", 0, 17,
                       std::pair{20068, 20000}},
        // Each "字" line comes back as "EN<字>" and two line feeds: 70000
        // characters for Google after all 25 Baidu requests.
        OverLengthCase{"ai3_baidu_text_over_24000", &rewriteBaiduThenGoogle, linesOfOneCharacter(10000),
                       "5.0\n" + kOverLengthLine.toStdString(), 25, 0, std::pair{70000, 24000}},
        // An article of the very words shown for "too long" is an article like
        // any other: one Baidu exchange (five requests) and Google's. (The web
        // service detects the language: English holding Chinese goes to English.)
        OverLengthCase{"ai3_article_is_the_marker", &rewriteBaiduThenGoogle, QStringLiteral("长度超过限制"), "", 5, 2,
                       std::nullopt, googleRoundTrip(QStringLiteral("EN<长度超过限制>\n\n"))},
        OverLengthCase{"ai1_article_is_the_marker", &rewriteGoogleThenBaidu, QStringLiteral("长度超过限制"), "", 5, 1,
                       std::nullopt, QStringLiteral("EN<EN(长度超过限制)>\n\n")}),
    [](const ::testing::TestParamInfo<OverLengthCase> &info) { return std::string(info.param.name); });

// The limit the window names before any request is the one the mode's
// pipeline enforces on the article itself: one more character is refused
// without a request, the limit itself passes the first splitting.
TEST_F(BaiduPipelines, EachModesArticleLimitIsWhereItsPipelineStopsBeforeAnyRequest)
{
    for (const Mode &mode : modeTable()) {
        SCOPED_TRACE(mode.name.toStdString());
        if (mode.byChatModel()) {
            EXPECT_EQ(articleLengthLimit(mode), std::nullopt) << "a model rewrite cuts, it does not refuse";
            continue;
        }
        const int limit = articleLengthLimit(mode).value_or(-1);
        const bool baiduFirst = mode.name == QLatin1String("AI3");
        EXPECT_EQ(limit, baiduFirst ? 20000 : 24000);
        {
            EXPECT_THAT([&] { return mode.pipeline(chineseText(limit + 1), run.context()); },
                        throwsOverLength(limit + 1, limit));
        }
        EXPECT_EQ(baidu.requestCount(), 0u);
        EXPECT_EQ(google.requestCount(), 0u);
        EXPECT_NO_THROW(baiduFirst ? splitForBaidu(chineseText(limit)) : splitForGoogle(chineseText(limit), {}));
    }
}

TEST_F(BaiduPipelines, AFailedPieceEndsAi3WithoutGoogle)
{
    baidu.setFault(BaiduStandIn::Endpoint::Translate, BaiduStandIn::Fault::NoTransResult, 2);
    EXPECT_THROW(rewriteBaiduThenGoogle(chineseText(9000), run.context()), net::ServiceFailure);
    EXPECT_EQ(run.takeDiagnostics(), "2.25\n");
    EXPECT_EQ(baidu.requestCount(), 10u);
    EXPECT_EQ(google.requestCount(), 0u);
}

TEST_F(BaiduPipelines, AFailedBaiduRequestEndsAi1AfterGoogle)
{
    baidu.setFault(BaiduStandIn::Endpoint::LangDetect, BaiduStandIn::Fault::Reset);
    EXPECT_THROW(rewriteGoogleThenBaidu(QStringLiteral("文章"), run.context()), NetworkError);
    EXPECT_EQ(google.requestCount(), 1u);
    EXPECT_EQ(baidu.requestCount(), 4u);
}

// A stage that gives nothing for a text that had something ends the
// pipeline: an empty result is no rewrite, and nothing more is sent after it.
TEST_F(BaiduPipelines, AnEmptyTranslationEndsEitherPipeline)
{
    struct Case {
        const char *name;
        Pipeline pipeline;
        std::function<void()> script;
        std::size_t googleRequests;
        std::size_t baiduRequests;
    };
    const Case cases[] = {
        {"ai1, Google gives no segments", &rewriteGoogleThenBaidu,
         [this] { google.enqueue(GoogleStandIn::Reply::json("[[]]")); }, 1, 0},
        {"ai1, Baidu gives no passages", &rewriteGoogleThenBaidu,
         [this] { baidu.setFault(BaiduStandIn::Endpoint::Translate, BaiduStandIn::Fault::NoPassages); }, 1, 5},
        {"ai3, Baidu gives no passages", &rewriteBaiduThenGoogle,
         [this] { baidu.setFault(BaiduStandIn::Endpoint::Translate, BaiduStandIn::Fault::NoPassages); }, 0, 5},
        {"ai3, Google gives only blanks back", &rewriteBaiduThenGoogle,
         [this] {
             google.enqueue(GoogleStandIn::Reply::json(R"([[["In English"],[null,null,"Pinyin"]]])"));
             google.enqueue(GoogleStandIn::Reply::json(R"([[["\n \n"],[null]]])"));
         },
         2, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        google.clearRequests();
        baidu.clearRequests();
        baidu.clearFaults();
        c.script();
        EXPECT_THROW(c.pipeline(QStringLiteral("今天天气很好。"), run.context()), EmptyTranslationError);
        EXPECT_EQ(google.requestCount(), c.googleRequests);
        EXPECT_EQ(baidu.requestCount(), c.baiduRequests);
    }
}

// A translation that begins with U+FEFF keeps it on its way through AI1,
// from the Google reply into the Baidu request and the result.
TEST_F(BaiduPipelines, Ai1KeepsALeadingByteOrderMarkOfTheEnglishText)
{
    google.enqueue(GoogleStandIn::Reply::json("[[[\"\xEF\xBB\xBFSpring has come.\"],[null,null,\"Pinyin\"]]]"));
    const QString english = QChar(0xFEFF) + QStringLiteral("Spring has come.");
    EXPECT_EQ(rewriteGoogleThenBaidu(QStringLiteral("\uFEFF春天来了。"), run.context()),
              QStringLiteral("ZH<") + english + QStringLiteral(">\n\n"));
    EXPECT_EQ(baiduQueries(), QStringList{english});
}

} // namespace
} // namespace norvex::engine
