#include "norvex/batch/BatchEvent.h"
#include "norvex/batch/BlockPause.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex::batch {
namespace {

using namespace std::chrono_literals;
using net::FailureInfo;
using net::FailureKind;
using net::Service;

FailureInfo failure(Service service, FailureKind kind, long status = 0, int code = 0)
{
    FailureInfo info;
    info.service = service;
    info.kind = kind;
    info.httpStatus = status;
    info.serviceCode = code;
    return info;
}

// One article's outcome, by letter: G a Google 429, g a Google time-out, B
// Baidu's 1022, U an unreadable Google reply, C a refused connection (nothing
// listens), F a failure that is not classified, W an article written.
void feed(BlockPause &rule, char outcome, std::vector<long> &waits)
{
    std::optional<BlockPause::Pause> pause;
    switch (outcome) {
    case 'W':
        rule.articleWentThrough();
        return;
    case 'G':
        pause = rule.articleFailed(failure(Service::google, FailureKind::rateLimited, 429));
        break;
    case 'g':
        pause = rule.articleFailed(failure(Service::google, FailureKind::connectionLost));
        break;
    case 'B':
        pause = rule.articleFailed(failure(Service::baidu, FailureKind::rateLimited, 0, 1022));
        break;
    case 'U':
        pause = rule.articleFailed(failure(Service::google, FailureKind::unreadableReply, 200));
        break;
    case 'C':
        pause = rule.articleFailed(failure(Service::google, FailureKind::cannotConnect));
        break;
    case 'F':
        pause = rule.articleFailed(std::nullopt);
        break;
    default:
        FAIL() << "unknown outcome " << outcome;
    }
    if (pause)
        waits.push_back(static_cast<long>(pause->wait.count()));
}

TEST(BlockPause, PausesAfterThreeBlocksInARowOfOneServiceDoublingUpToAnHour)
{
    struct Case {
        const char *outcomes;
        long firstWait;
        std::vector<long> waits; // the pauses made, in order
    };
    const std::vector<Case> cases = {
        {"GG", 300, {}},
        {"GGG", 300, {300}},
        {"GgG", 300, {300}}, // a time-out counts as a block too
        {"GGGGGG", 300, {300, 600}},
        {"GGGGGGGGGGGG", 300, {300, 600, 1200, 2400}},
        {"GGGGGGGGGGGGGGG", 1000, {1000, 2000, 3600, 3600, 3600}},
        {"GGWG", 300, {}},            // a success ends the row
        {"GGGWGGG", 300, {300, 300}}, // and starts the waits over
        {"GGBG", 300, {}},            // another service's block starts a new row
        {"GGBBB", 300, {300}},
        {"GGUG", 300, {}},  // an unreadable reply is no block
        {"CCCCC", 300, {}}, // nor is a service nobody answers for: waiting does not bring it
        {"GGCG", 300, {}},
        {"GGFG", 300, {}}, // nor is a failure without a class
        {"GGGGGG", 0, {}}, // zero: never wait
        {"BBB", 5, {5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.outcomes) + " from " + std::to_string(c.firstWait));
        BlockPause rule{std::chrono::seconds(c.firstWait)};
        std::vector<long> waits;
        for (const char *outcome = c.outcomes; *outcome != '\0'; ++outcome)
            feed(rule, *outcome, waits);
        EXPECT_EQ(waits, c.waits);
    }
}

TEST(BlockPause, TheLineNamesServiceWhatHappenedAndTheTimeToGoOn)
{
    const QDateTime resumeAt(QDate(2026, 12, 17), QTime(12, 40));
    struct Case {
        FailureInfo failure;
        QString line;
    };
    const std::vector<Case> cases = {
        {failure(Service::google, FailureKind::rateLimited, 429),
         QStringLiteral("Google 翻译 限制了访问（429），12:40 继续")},
        {failure(Service::google, FailureKind::rateLimited, 503),
         QStringLiteral("Google 翻译 限制了访问（503），12:40 继续")},
        {failure(Service::baidu, FailureKind::rateLimited, 0, 1022),
         QStringLiteral("百度翻译 限制了访问（1022），12:40 继续")},
        {failure(Service::google, FailureKind::refused, 403),
         QStringLiteral("Google 翻译 拒绝了访问（403），12:40 继续")},
        {failure(Service::baidu, FailureKind::serverError, 502),
         QStringLiteral("百度翻译 服务器出错（502），12:40 继续")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pauseLine(c.failure, resumeAt), c.line);
}

TEST(NoticeLine, AFailureWithAnExplanationShowsItAfterTheUsualText)
{
    BatchEvent failed = BatchEvent::makeFailed(QStringLiteral("a.txt"), QStringLiteral("HTTP 429"));
    EXPECT_EQ(noticeLine(failed), QStringLiteral("a.txt") + kFailedSuffix);
    failed.explanation = QStringLiteral("Google 翻译 限制了访问（429），请稍后再试或更换网络");
    EXPECT_EQ(noticeLine(failed), QStringLiteral("a.txt") + kFailedSuffix + QStringLiteral("  ") + failed.explanation);
    EXPECT_EQ(noticeLine(BatchEvent::makeWaiting(QStringLiteral("x"), QDateTime::currentDateTime())), QString());
}

} // namespace
} // namespace norvex::batch
