#pragma once

#include "norvex/net/NetworkSettings.h"
#include "norvex/net/ServiceFailure.h"

#include <chrono>
#include <functional>
#include <optional>

namespace norvex::net {

// How long to wait before try number `retry` + 1 (retry counts from 0) after
// `failure`, or nullopt when the failure is not worth another try: it is
// permanent, the retries are used up, or the service asks for a longer wait
// than the rule's cap. The doubling wait (firstWait, 2 x firstWait, ...) is
// spread by `jitter` (0..1, a quarter of the wait at most) so that clients
// blocked together do not come back together; a Retry-After replaces it.
std::optional<std::chrono::milliseconds> retryWait(const RetryRule &rule, const FailureInfo &failure, int retry,
                                                   double jitter);

// Waits the given time; false when the wait was cut short (a stop or an abort).
using RetryWaiter = std::function<bool(std::chrono::milliseconds)>;

// The real waiter: sleepUnlessStoppedOrAborted.
RetryWaiter standardRetryWaiter();

// A uniformly drawn jitter in 0..1.
double drawJitter();

// Runs `attempt` and, while it throws a ServiceFailure that retryWait allows,
// waits and runs it again. The failure that ends it is thrown with its number
// of tries. A wait cut short by a stop or an abort throws the last failure
// at once (an abort then surfaces as AbortedError from the next request).
template <typename Attempt>
auto withRetries(const RetryRule &rule, Attempt &&attempt, const RetryWaiter &wait = standardRetryWaiter())
    -> decltype(attempt())
{
    for (int retry = 0;; ++retry) {
        try {
            return attempt();
        } catch (const ServiceFailure &failure) {
            FailureInfo info = failure.info();
            info.tries = retry + 1;
            const std::optional<std::chrono::milliseconds> pause = retryWait(rule, info, retry, drawJitter());
            if (!pause || !wait(*pause))
                throw ServiceFailure(info);
        }
    }
}

} // namespace norvex::net
