// A signing script that never returns: its run is interrupted after the
// bound, or at once when the work is abandoned, and the engine kept for the
// thread signs correctly afterwards.

#include "norvex/Abort.h"
#include "norvex/Errors.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/engine/HopRunner.h"
#include "norvex/engine/ScriptSigning.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/TempProgramDir.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace norvex::engine {
namespace {

using namespace std::chrono_literals;

// Far longer than any interrupted run takes; only reached when the
// interruption does not work, and then the test must not hang.
constexpr auto kGenerousDeadline = 60s;

// Runs `work` on a thread of its own (signing keeps an engine per thread)
// and gives what it returned; a run that outlives the deadline fails the
// test and ends the process, since the looping script cannot be stopped.
std::string onOwnThread(const std::function<std::string()> &work)
{
    std::string outcome;
    std::unique_ptr<QThread> thread(QThread::create([&] { outcome = work(); }));
    thread->start();
    if (!thread->wait(static_cast<unsigned long>(std::chrono::milliseconds(kGenerousDeadline).count()))) {
        ADD_FAILURE() << "the script run was never interrupted";
        std::abort();
    }
    return outcome;
}

// How a sign ended, as text.
std::string outcomeOf(const std::function<QString()> &sign)
{
    try {
        return "signed " + sign().toStdString();
    } catch (const net::ServiceFailure &failure) {
        return failure.info().kind == net::FailureKind::scriptTimeout ? "timeout" : "other service failure";
    } catch (const AbortedError &) {
        return "aborted";
    } catch (const Failure &failure) {
        return std::string("failed: ") + failure.what();
    }
}

const QString kGoodScript = QStringLiteral("function e(r) { return 'sign:' + r.length; }");

struct LoopCase {
    const char *name;
    QString script;
};

class EndlessScript : public ::testing::TestWithParam<LoopCase> {
protected:
    test::ScopedEnv bound{"NORVEX_SCRIPT_TIMEOUT", "1"};
};

TEST_P(EndlessScript, FailsByNameAfterTheBoundAndTheEngineSignsAgain)
{
    const QString script = GetParam().script;
    const std::string outcome = onOwnThread([&] {
        std::string result = outcomeOf([&] { return signWithScript(script, QStringLiteral("文本")); });
        // The same thread's kept engine, right after the interruption.
        result += " / " + outcomeOf([] { return signWithScript(kGoodScript, QStringLiteral("文本")); });
        result += " / " + outcomeOf([] { return signWithScript(kGoodScript, QStringLiteral("三个字")); });
        return result;
    });
    EXPECT_EQ(outcome, "timeout / signed sign:2 / signed sign:3");

    const std::string fresh = onOwnThread(
        [&] { return outcomeOf([&] { return signWithScriptInFreshEngine(script, QStringLiteral("文")); }); });
    EXPECT_EQ(fresh, "timeout");
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndlessScript,
    ::testing::Values(LoopCase{"loop_in_e", QStringLiteral("function e(r) { for (;;) {} }")},
                      LoopCase{"loop_at_the_top", QStringLiteral("while (true) {}\nfunction e(r) { return r; }")},
                      LoopCase{"loop_that_catches_everything",
                               QStringLiteral("function e(r) { for (;;) { try { while (true) {} } catch (x) {} } }")},
                      LoopCase{"recursion_that_never_ends",
                               QStringLiteral("function f(n) { for (var i = 0; i < 1e9; i++) {} return f(n); }\n"
                                              "function e(r) { return f(1); }")}),
    [](const ::testing::TestParamInfo<LoopCase> &info) { return std::string(info.param.name); });

TEST(EndlessScriptAbort, AnAbortEndsTheRunLongBeforeTheBound)
{
    // A bound no test waits for: only the abort can end the run.
    const test::ScopedEnv bound("NORVEX_SCRIPT_TIMEOUT", "3600");
    AbortFlag flag;
    std::unique_ptr<QThread> aborter(QThread::create([&flag] {
        QThread::msleep(300); // the script is running by then, most likely; an earlier abort works too
        flag.abort();
    }));
    aborter->start();
    const std::string outcome = onOwnThread([&flag] {
        const AbortScope scope(flag);
        return outcomeOf([] { return signWithScript(QStringLiteral("function e(r) { for (;;) {} }"), "x"); });
    });
    aborter->wait();
    EXPECT_EQ(outcome, "aborted");
}

TEST(EndlessScriptInTheClient, FailsThePieceWithoutRetriesOrAFurtherRequest)
{
    const test::ScopedEnv bound("NORVEX_SCRIPT_TIMEOUT", "1");
    test::TempProgramDir dir;
    dir.writeFile(QStringLiteral("webtrans.js"), "function e(r) { while (true) {} }");
    test::BaiduStandIn baidu;
    const test::BaiduStandIn::Environment environment = baidu.useForBaidu();
    const net::RetryRule rule{2, std::chrono::seconds(0), std::chrono::seconds(60)};
    const std::string outcome = onOwnThread([&rule] {
        return outcomeOf([&rule] {
            return runWithRetries(
                net::Service::baidu, [] { return translatePieceWithBaidu(QStringLiteral("文本")); }, rule);
        });
    });
    EXPECT_EQ(outcome, "timeout");
    // Portal and the two page visits; nothing is sent after the script.
    EXPECT_EQ(baidu.requestCount(), 3u);
    net::FailureInfo timedOut;
    timedOut.service = net::Service::baidu;
    timedOut.kind = net::FailureKind::scriptTimeout;
    EXPECT_TRUE(net::explainInChinese(timedOut).contains(QStringLiteral("签名脚本超时")));
}

} // namespace
} // namespace norvex::engine
