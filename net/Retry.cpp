/*
 * Works out the wait before the next retry of a failed request. It also provides the standard
 * waiter, which sleeps unless stopped or aborted, and the random jitter draw that feeds the wait.
 */
#include "norvex/net/Retry.h"

#include "norvex/Abort.h"

#include <QRandomGenerator>

#include <algorithm>

namespace norvex::net {

std::optional<std::chrono::milliseconds> retryWait(const RetryRule &rule, const FailureInfo &failure, int retry,
                                                   double jitter)
{
    using std::chrono::milliseconds;
    if (!isTransient(failure) || retry >= rule.retries)
        return std::nullopt;
    const milliseconds cap = rule.maxWait;
    // A server-requested wait is used as given, with no jitter or cap; one longer than maxWait
    // ends retrying instead.
    if (failure.retryAfter) {
        // Coming back sooner than asked only earns another refusal.
        if (*failure.retryAfter > rule.maxWait)
            return std::nullopt;
        return std::chrono::duration_cast<milliseconds>(*failure.retryAfter);
    }
    const int doublings = std::min(retry, 20);
    // firstWait doubles per retry, with the shift capped at 20. With firstWait 500 ms and retry 2
    // the base is 2000 ms; jitter adds up to 25%, giving at most 2500 ms before maxWait caps it.
    const milliseconds base = std::chrono::duration_cast<milliseconds>(rule.firstWait) * (qint64(1) << doublings);
    const double spread = std::clamp(jitter, 0.0, 1.0) * 0.25;
    const auto withJitter = milliseconds(static_cast<qint64>(static_cast<double>(base.count()) * (1.0 + spread)));
    return std::min(withJitter, cap);
}

RetryWaiter standardRetryWaiter()
{
    return [](std::chrono::milliseconds duration) { return sleepUnlessStoppedOrAborted(duration); };
}

double drawJitter()
{
    return QRandomGenerator::global()->generateDouble();
}

} // namespace norvex::net
