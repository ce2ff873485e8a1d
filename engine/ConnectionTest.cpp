/*
 * Checks a translation family by translating one short fixed Chinese piece through its backend
 * line, with retries off. The result holds the hop that served the piece or the failure, and the
 * time taken.
 */
#include "norvex/engine/ConnectionTest.h"

#include "norvex/Errors.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/HopRunner.h"

namespace norvex::engine {

QString connectionTestPiece()
{
    return QStringLiteral("你好");
}

ConnectionTestResult testConnection(HopFamily family, RunSettings settings)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point startedAt = Clock::now();
    // With no retries, the time measures one attempt per backend.
    settings.network.retry.retries = 0;
    HopRunner runner;
    ConnectionTestResult result;
    RewriteContext context;
    context.settings = std::move(settings);
    context.runner = &runner;
    // result is captured by reference, and each hop overwrites it, so the last hop reported wins.
    context.listeners.onHop = [&result](const HopOutcome &outcome) { result.served = outcome; };
    // The engine's diagnostic lines belong to a rewrite's console, not to a test.
    context.listeners.onDiagnostic = [](const QString &) {};
    try {
        const BackendLine backends = backendsFor(family, context.settings);
        (void)translatePiece(family, backends, connectionTestPiece(), true, context);
    } catch (const AbortedError &) {
        // Cancellation propagates instead of being reported as a failed test.
        throw;
    } catch (...) {
        // A failed test carries no served hop.
        result.served.reset();
        result.failure = std::current_exception();
    }
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startedAt);
    return result;
}

} // namespace norvex::engine
