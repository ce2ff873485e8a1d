/*
 * Tests runInBackground, which runs a job on another thread under that thread's own AbortScope and
 * hands a BackgroundOutcome (the result, or the message and exception the job threw) to a callback
 * on the context object's thread. The returned task handle can abort the job; dropping it gives
 * the job up, waits for its thread and drops any delivery still pending. Each test spins the event
 * loop with qWaitFor, since the callback arrives only through that loop.
 */
#include "norvex/Abort.h"
#include "norvex/BackgroundTask.h"
#include "norvex/Errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

using norvex::AbortScope;
using norvex::BackgroundOutcome;
using norvex::BackgroundTask;
using norvex::runInBackground;
using namespace std::chrono_literals;

namespace {

// Long enough for a loaded machine; a job that never reports fails the wait.
constexpr int kWaitMs = 20'000;

// A job that waits on its own AbortFlag for an hour, so only an abort ends it
// in the test's time; `started` is raised once it waits.
auto waitsForItsAbort(std::atomic<bool> &started)
{
    // The job sleeps on the flag of its own AbortScope and turns a cut-short sleep into
    // AbortedError, whose message the abort test checks. It reads current() without a null check,
    // so it needs the scope the first test shows every job gets.
    return [&started] {
        started = true;
        if (!AbortScope::current()->sleepFor(1h))
            throw norvex::AbortedError(QStringLiteral("given up"));
        return 1;
    };
}

TEST(BackgroundTask, TheResultComesBackOnTheContextsThread)
{
    QObject context;
    std::atomic<QThread *> jobThread{nullptr};
    std::atomic<bool> jobHadAScope{false};
    QThread *callbackThread = nullptr;
    std::optional<QString> result;

    // The task is held until the test ends, because dropping it would give the job up before it
    // reports.
    const auto task = runInBackground(
        &context,
        [&] {
            jobThread = QThread::currentThread();
            jobHadAScope = AbortScope::current() != nullptr;
            return QStringLiteral("改写结果");
        },
        [&](const BackgroundOutcome<QString> &outcome) {
            callbackThread = QThread::currentThread();
            if (outcome.succeeded())
                result = outcome.result();
        });

    // qWaitFor processes events while it waits, which is what lets the callback run on this
    // thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return callbackThread != nullptr; }, kWaitMs));
    EXPECT_EQ(result, QStringLiteral("改写结果"));
    EXPECT_EQ(callbackThread, QThread::currentThread());
    EXPECT_NE(jobThread.load(), nullptr);
    EXPECT_NE(jobThread.load(), QThread::currentThread()) << "the job ran on the calling thread";
    EXPECT_TRUE(jobHadAScope) << "the job ran without an AbortScope of its own";
}

TEST(BackgroundTask, AJobWithoutResultReportsSuccess)
{
    QObject context;
    std::atomic<bool> ran{false};
    std::optional<bool> succeeded;

    const auto task = runInBackground(
        &context, [&] { ran = true; },
        [&](const BackgroundOutcome<void> &outcome) { succeeded = outcome.succeeded(); });

    ASSERT_TRUE(QTest::qWaitFor([&] { return succeeded.has_value(); }, kWaitMs));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(*succeeded);
}

// One thrown failure: the job that throws it, the message the outcome must carry, and whether the
// rethrown exception must still be a NetworkError.
struct FailureCase {
    const char *name;
    std::function<int()> job;
    QString message;
    bool isNetworkError;
};

// Lets gtest print a case by its name and not as raw bytes.
void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.name;
}

class BackgroundJobFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(BackgroundJobFailure, WhatTheJobThrowsComesBackAsTheFailure)
{
    const FailureCase &c = GetParam();
    QObject context;
    std::optional<BackgroundOutcome<int>> delivered;

    const auto task =
        runInBackground(&context, c.job, [&](const BackgroundOutcome<int> &outcome) { delivered = outcome; });

    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, kWaitMs));
    EXPECT_FALSE(delivered->succeeded());
    EXPECT_EQ(delivered->failureMessage(), c.message);
    ASSERT_NE(delivered->exception(), nullptr);
    // Rethrowing the stored exception shows the failure kept its type and not just its message.
    bool caughtAsNetworkError = false;
    try {
        std::rethrow_exception(delivered->exception());
    } catch (const norvex::NetworkError &) {
        caughtAsNetworkError = true;
    } catch (...) {
    }
    EXPECT_EQ(caughtAsNetworkError, c.isNetworkError) << "the failure lost its type";
}

// Three kinds of throw: the program's own NetworkError, a standard exception whose what() becomes
// the message, and a non-exception value, which comes back as "unknown failure"; each case's name
// also names its test.
INSTANTIATE_TEST_SUITE_P(
    Thrown, BackgroundJobFailure,
    ::testing::Values(FailureCase{"OurOwnFailure",
                                  []() -> int { throw norvex::NetworkError(QStringLiteral("连接被拒绝")); },
                                  QStringLiteral("连接被拒绝"), true},
                      FailureCase{"StandardException", []() -> int { throw std::runtime_error("out of range"); },
                                  QStringLiteral("out of range"), false},
                      FailureCase{"AnythingElse", []() -> int { throw 42; }, QStringLiteral("unknown failure"), false}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST(BackgroundTask, AbortEndsAJobThatWaitsOnItsFlag)
{
    QObject context;
    std::atomic<bool> started{false};
    std::optional<BackgroundOutcome<int>> delivered;

    const auto task = runInBackground(&context, waitsForItsAbort(started),
                                      [&](const BackgroundOutcome<int> &outcome) { delivered = outcome; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, kWaitMs));
    // Abort comes only after the job has started; even if it lands just before the sleep begins,
    // sleepFor on an aborted flag returns at once.
    task->abort();

    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, kWaitMs)) << "the abort did not end the job";
    EXPECT_FALSE(delivered->succeeded());
    EXPECT_EQ(delivered->failureMessage(), QStringLiteral("given up"));
}

// The window closing drops its tasks: the job is given up, the thread waited
// for, and no callback reaches a window on its way out.
TEST(BackgroundTask, DroppingARunningTaskEndsItsJobAndNeverCallsBack)
{
    QObject context;
    std::atomic<bool> started{false};
    bool calledBack = false;

    auto task = runInBackground(&context, waitsForItsAbort(started),
                                [&](const BackgroundOutcome<int> &) { calledBack = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, kWaitMs));

    QElapsedTimer clock;
    clock.start();
    // Dropping the task must return well within 5 s, against an hour-long sleep, so it has to
    // abort the job and not wait it out.
    task.reset();
    EXPECT_LT(clock.elapsed(), 5000) << "the job was not given up";

    // The job's delivery was posted before its thread ended; dropped with the task.
    QCoreApplication::sendPostedEvents();
    // Any delivery still queued would run here, so a callback that survived the drop would set
    // calledBack.
    QCoreApplication::processEvents();
    EXPECT_FALSE(calledBack);
}

// The window's pattern: the callback takes the task over and drops it, while
// it still reads the outcome.
TEST(BackgroundTask, TheCallbackMayDropItsOwnTask)
{
    QObject context;
    std::unique_ptr<BackgroundTask> task;
    std::optional<int> result;

    task = runInBackground(
        &context, [] { return 7; },
        [&](const BackgroundOutcome<int> &outcome) {
            ASSERT_NE(task, nullptr);
            // After this reset the callback still reads outcome, so the outcome must stay valid
            // once its task is destroyed.
            task.reset(); // waits for the job's thread, which is ending
            result = outcome.result();
        });

    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs));
    EXPECT_EQ(*result, 7);
    EXPECT_EQ(task, nullptr);
}

} // namespace
