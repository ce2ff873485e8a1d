#include "norvex/engine/ScriptSigning.h"

#include "norvex/Abort.h"
#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/net/ServiceFailure.h"

#include "signing/FreshEngine.h"
#include "signing/ReusableEngine.h"
#include "signing/ScriptWatchdog.h"

#include <chrono>
#include <exception>
#include <optional>

namespace norvex::engine {
namespace {

[[noreturn]] void throwInterrupted(signing::ScriptWatchdog::Outcome outcome, long boundSeconds)
{
    if (outcome == signing::ScriptWatchdog::Outcome::aborted)
        throw AbortedError(QStringLiteral("the signing script was stopped: the work was abandoned"));
    net::FailureInfo info;
    info.service = net::Service::baidu;
    info.kind = net::FailureKind::scriptTimeout;
    info.detail = QStringLiteral("the signing script ran longer than %1 s and was stopped").arg(boundSeconds);
    throw net::ServiceFailure(std::move(info));
}

// Runs `sign` under a watchdog: a run past the bound, or one under way when
// this thread's work is abandoned, is interrupted, and whatever it gave is
// replaced by the failure that says why. `afterInterrupt` puts right what
// the interrupted run left behind.
template <typename Sign, typename AfterInterrupt> QString watched(Sign &&sign, AfterInterrupt &&afterInterrupt)
{
    const long bound = config::scriptTimeoutSeconds();
    std::optional<QString> result;
    std::exception_ptr failure;
    signing::ScriptWatchdog::Outcome outcome = signing::ScriptWatchdog::Outcome::inTime;
    {
        const signing::ScriptWatchdog watchdog(std::chrono::seconds(bound), AbortScope::current());
        try {
            result = sign();
        } catch (const ScriptError &) {
            failure = std::current_exception(); // an interrupted run fails like a broken script
        }
        outcome = watchdog.outcome();
    }
    if (outcome != signing::ScriptWatchdog::Outcome::inTime) {
        afterInterrupt();
        throwInterrupted(outcome, bound);
    }
    if (failure)
        std::rethrow_exception(failure);
    return *result;
}

} // namespace

QString signWithScript(const QString &script, const QString &text)
{
    signing::ReusableEngine &engine = signing::threadEngine();
    return watched([&] { return engine.sign(script, text); }, [&] { engine.forget(); });
}

QString signWithScriptInFreshEngine(const QString &script, const QString &text)
{
    return watched([&] { return signing::signInFreshEngine(script, text); }, [] {});
}

quint64 signingEnginesMadeOnThisThread()
{
    return signing::CountedEngine::madeOnThisThread();
}

qint64 signingEnginesAlive()
{
    return signing::CountedEngine::alive();
}

} // namespace norvex::engine
