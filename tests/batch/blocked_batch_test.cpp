// A batch whose service blocks it: at most three articles fail before it
// waits, the wait is shown and ends at once on a stop or an abort, and each
// failure says in Chinese what happened. The run remembers the block: after
// two blocked articles the service is passed over until the batch has waited,
// then tried with one request.

#include "ReportPart.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/batch/BatchWorker.h"
#include "norvex/engine/Modes.h"
#include "norvex/test/BatchRuns.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/ScopedNetworkSettings.h"
#include "norvex/test/TempProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace norvex::batch {
namespace {

using namespace std::chrono_literals;
using test::GoogleStandIn;

using EventLog = test::BatchEventLog;

bool finish(BatchWorker &worker, std::chrono::milliseconds bound)
{
    return test::finishRun(worker, bound);
}

class BlockedBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_source.isValid());
        ASSERT_TRUE(m_output.isValid());
        m_programDir.copyResource(QStringLiteral("webtrans.js"));
    }

    // `count` articles, and Google answering each request with 429 and its
    // "unusual traffic" page.
    void blockedArticles(int count)
    {
        for (int i = 0; i < count; ++i) {
            QFile file(m_source.path() + QStringLiteral("/%1.txt").arg(i, 2, 10, QLatin1Char('0')));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const QByteArray bytes = QStringLiteral("第%1篇文章。").arg(i).toUtf8();
            ASSERT_EQ(file.write(bytes), bytes.size());
            m_google.enqueue(GoogleStandIn::Reply::raw(
                429, "text/html; charset=utf-8",
                "<html><body>Our systems have detected unusual traffic from your computer network.</body></html>"));
        }
    }

    std::unique_ptr<BatchWorker> ai1Worker()
    {
        engine::Mode mode = engine::modeByName(QStringLiteral("AI1"));
        mode.batchPause = 0ms;
        auto worker = std::make_unique<BatchWorker>(mode, QStringList{QString()}, QStringList{QString()},
                                                    BatchWorker::Folders{m_source.path(), m_output.path()},
                                                    &norvex::settings::currentSettings);
        // The block wait within one pass; further passes are the batch tests' business.
        worker->setMostPasses(1);
        return worker;
    }

    // Only the output folder's articles: the run's report aside.
    QStringList writtenArticles() const
    {
        return withoutReports(QDir(m_output.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name));
    }

    static test::ScopedNetworkSettings networkWith(std::chrono::seconds blockWait)
    {
        net::NetworkSettings settings = test::ScopedNetworkSettings::withRetry(0);
        settings.blockWait = blockWait;
        return test::ScopedNetworkSettings(settings);
    }

    test::TempProgramDir m_programDir;
    QTemporaryDir m_source;
    QTemporaryDir m_output;
    GoogleStandIn m_google;
    const GoogleStandIn::Environment m_env = m_google.useForGoogle();
};

TEST_F(BlockedBatch, WaitsAfterThreeFailuresSaysWhyAndGoesOn)
{
    blockedArticles(7);
    const test::ScopedNetworkSettings network = networkWith(1s);
    auto worker = ai1Worker();
    EventLog log(*worker);
    worker->start();
    ASSERT_TRUE(finish(*worker, 120s)) << "the run did not end";

    // Three failures, a wait of 1 s, three more, a wait of 2 s, the last one.
    std::vector<BatchEvent::Kind> kinds;
    for (const BatchEvent &event : log.events)
        kinds.push_back(event.kind);
    using K = BatchEvent::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::failed, K::failed, K::failed, K::waiting, K::failed, K::failed, K::failed,
                                     K::waiting, K::failed, K::end}));
    for (const BatchEvent &event : log.events) {
        if (event.kind == K::waiting) {
            EXPECT_TRUE(event.reason.startsWith(QStringLiteral("Google 翻译 限制了访问（429），")))
                << event.reason.toStdString();
            EXPECT_TRUE(
                event.reason.endsWith(event.resumeAt.toString(QStringLiteral("HH:mm")) + QStringLiteral(" 继续")))
                << event.reason.toStdString();
            EXPECT_TRUE(event.resumeAt.isValid());
        }
        if (event.kind == K::failed) {
            EXPECT_TRUE(event.explanation.contains(QStringLiteral("Google 翻译 限制了访问（429）")))
                << event.explanation.toStdString();
            const QString line = noticeLine(event);
            EXPECT_TRUE(line.startsWith(event.name + kFailedSuffix + QStringLiteral("  "))) << line.toStdString();
            EXPECT_TRUE(line.endsWith(event.explanation)) << line.toStdString();
        }
    }
    EXPECT_FALSE(log.events.back().stopped);
    EXPECT_TRUE(writtenArticles().isEmpty()) << "failed articles stay pending";
    // Articles 1 and 2, then one request after each wait (articles 4 and 7).
    EXPECT_EQ(m_google.requestCount(), 4u);
}

TEST_F(BlockedBatch, AStopEndsTheWaitAndTheRun)
{
    blockedArticles(20);
    // A wait no test would sit out: only the stop can end it.
    const test::ScopedNetworkSettings network = networkWith(3600s);
    auto worker = ai1Worker();
    EventLog log(*worker);
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return log.count(BatchEvent::Kind::waiting) > 0; }, 60s)) << "no waiting event";
    EXPECT_EQ(log.count(BatchEvent::Kind::failed), 3);
    worker->requestStop();
    ASSERT_TRUE(finish(*worker, 60s)) << "the stop did not end the wait";
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back().kind, BatchEvent::Kind::end);
    EXPECT_TRUE(log.events.back().stopped);
    EXPECT_EQ(log.count(BatchEvent::Kind::failed), 3);
    EXPECT_EQ(m_google.requestCount(), 2u) << "an article was tried after the stop, or the block was not remembered";
    EXPECT_TRUE(writtenArticles().isEmpty());
}

TEST_F(BlockedBatch, AnAbortEndsTheWaitWithoutAnEnd)
{
    blockedArticles(5);
    const test::ScopedNetworkSettings network = networkWith(3600s);
    auto worker = ai1Worker();
    EventLog log(*worker);
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return log.count(BatchEvent::Kind::waiting) > 0; }, 60s)) << "no waiting event";
    worker->abort();
    ASSERT_TRUE(finish(*worker, 60s)) << "the abort did not end the wait";
    EXPECT_EQ(log.count(BatchEvent::Kind::end), 0);
    EXPECT_EQ(m_google.requestCount(), 2u);
}

TEST_F(BlockedBatch, ZeroBlockWaitFailsOnThroughTheFolder)
{
    blockedArticles(5);
    const test::ScopedNetworkSettings network = networkWith(0s);
    auto worker = ai1Worker();
    EventLog log(*worker);
    worker->start();
    ASSERT_TRUE(finish(*worker, 120s));
    EXPECT_EQ(log.count(BatchEvent::Kind::waiting), 0);
    EXPECT_EQ(log.count(BatchEvent::Kind::failed), 5);
    EXPECT_EQ(m_google.requestCount(), 2u) << "the block is remembered for the cool-down";
}

// With further passes, what a block refuses is held back, not failed: no wait
// in the passes before the last, where a block that lasts is waited out as
// ever. The run's memory of the block keeps each pass to one request.
TEST_F(BlockedBatch, HeldBackArticlesCostNoWaitBeforeTheLastPass)
{
    constexpr int kArticles = 5;
    blockedArticles(kArticles);
    const test::ScopedNetworkSettings network = networkWith(3600s);
    auto worker = ai1Worker();
    worker->setMostPasses(3);
    EventLog log(*worker);
    worker->start();
    ASSERT_TRUE(test::waitUntil([&] { return log.count(BatchEvent::Kind::waiting) > 0; }, 60s)) << "no waiting event";
    worker->requestStop();
    ASSERT_TRUE(finish(*worker, 60s)) << "the stop did not end the wait";

    std::vector<std::pair<BatchEvent::Kind, int>> deferredAndPasses;
    for (const BatchEvent &event : log.progress) {
        if (event.kind == BatchEvent::Kind::deferred || event.kind == BatchEvent::Kind::passStarted)
            deferredAndPasses.emplace_back(event.kind, event.pass);
    }
    using K = BatchEvent::Kind;
    std::vector<std::pair<K, int>> expected(kArticles, {K::deferred, 1});
    expected.emplace_back(K::passStarted, 2);
    expected.insert(expected.end(), kArticles, {K::deferred, 2});
    expected.emplace_back(K::passStarted, 3);
    EXPECT_EQ(deferredAndPasses, expected);
    // In the last pass: three failures, then the wait the stop ended.
    std::vector<K> kinds;
    for (const BatchEvent &event : log.events)
        kinds.push_back(event.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::failed, K::failed, K::failed, K::waiting, K::failed, K::failed, K::end}));
    EXPECT_TRUE(log.events.back().stopped);
    // Two before the block is remembered, then one at the start of each further pass.
    EXPECT_EQ(m_google.requestCount(), 4u);
    EXPECT_TRUE(writtenArticles().isEmpty());
}

// Google's web endpoint refuses everything, its token-free endpoint answers:
// every article is written through gtx, and the web endpoint gets its tries
// on the first two pieces only, not on every piece of every article.
TEST_F(BlockedBatch, AWebEndpointThatRefusesEverythingIsPassedOverForTheRun)
{
    constexpr int kArticles = 6;
    for (int i = 0; i < kArticles; ++i) {
        QFile file(m_source.path() + QStringLiteral("/%1.txt").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = QStringLiteral("第%1篇文章。").arg(i).toUtf8();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    GoogleStandIn::Fault refuseWeb;
    refuseWeb.status = 429;
    refuseWeb.webOnly = true;
    m_google.setFault(refuseWeb);
    const test::ScopedEnv gtx("NORVEX_GOOGLE_GTX_URL", m_google.baseUrl().toUtf8());
    constexpr int kRetries = 2;
    const test::ScopedNetworkSettings network(test::ScopedNetworkSettings::withRetry(kRetries));
    engine::Mode mode = engine::modeByName(QStringLiteral("AI2"));
    mode.batchPause = 0ms;
    BatchWorker worker(mode, QStringList{QString()}, QStringList{QString()},
                       BatchWorker::Folders{m_source.path(), m_output.path()}, &norvex::settings::currentSettings);
    EventLog log(worker);
    worker.start();
    ASSERT_TRUE(finish(worker, 120s)) << "the run did not end";

    EXPECT_EQ(log.count(BatchEvent::Kind::written), kArticles);
    EXPECT_EQ(log.count(BatchEvent::Kind::waiting), 0);
    std::size_t web = 0;
    std::size_t tokenFree = 0;
    for (const test::RecordedRequest &request : m_google.requests())
        (request.rawQuery.startsWith("client=gtx") ? tokenFree : web) += 1;
    EXPECT_EQ(web, static_cast<std::size_t>(engine::HopRunner::kBlocksBeforeCoolDown * (kRetries + 1)));
    EXPECT_EQ(tokenFree, static_cast<std::size_t>(3 * kArticles)) << "three hops of one piece per article";
}

} // namespace
} // namespace norvex::batch
