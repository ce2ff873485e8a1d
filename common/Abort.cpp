/*
 * Provides cooperative cancellation. An AbortFlag, once set, wakes every thread sleeping on it.
 * AbortScope and StopScope each make a flag the current one for the calling thread, and each
 * restores the previous flag when it is destroyed, so scopes nest. sleepUnlessStoppedOrAborted
 * sleeps in short slices, checks both current flags between slices, and returns false as soon as
 * either flag is set.
 */
#include "norvex/Abort.h"

#include <algorithm>
#include <thread>

namespace norvex {

void AbortFlag::abort()
{
    {
        // The flag is stored under the mutex, so a sleeper that sits between its predicate check
        // and its wait cannot miss the notify.
        const std::lock_guard lock(m_mutex);
        m_aborted.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

bool AbortFlag::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    // Returns true when the whole duration passes without an abort. It returns false when woken by
    // an abort, and also at once when the flag is already set on entry, because wait_for checks
    // the predicate first.
    return !m_wake.wait_for(lock, duration, [this] { return isAborted(); });
}

namespace {
thread_local AbortFlag *currentFlag = nullptr;
}

// Scopes on one thread must end in the reverse order of their creation, or the wrong flag is
// restored.
AbortScope::AbortScope(AbortFlag &flag) : m_previous(currentFlag)
{
    currentFlag = &flag;
}

AbortScope::~AbortScope()
{
    currentFlag = m_previous;
}

AbortFlag *AbortScope::current()
{
    return currentFlag;
}

bool AbortScope::aborted()
{
    return currentFlag != nullptr && currentFlag->isAborted();
}

namespace {
thread_local AbortFlag *currentStopFlag = nullptr;
}

StopScope::StopScope(AbortFlag &flag) : m_previous(currentStopFlag)
{
    currentStopFlag = &flag;
}

StopScope::~StopScope()
{
    currentStopFlag = m_previous;
}

AbortFlag *StopScope::current()
{
    return currentStopFlag;
}

bool StopScope::stopRequested()
{
    return currentStopFlag != nullptr && currentStopFlag->isAborted();
}

bool sleepUnlessStoppedOrAborted(std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    // Two flags cannot share one condition variable; the abort flag is
    // waited on in short slices and the stop flag checked between them.
    constexpr std::chrono::milliseconds kSlice{100};
    const auto until = Clock::now() + duration;
    for (;;) {
        if (AbortScope::aborted() || StopScope::stopRequested())
            return false;
        // Rounded up: the wait never ends before its time (a cool-down waited out must be over).
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return true;
        const auto slice = std::min(left, kSlice);
        // A set abort flag wakes this sleep at once. A stop request made meanwhile is only noticed
        // after the slice ends, at most 100 ms later. For example, 250 ms is slept as slices of
        // 100, 100 and 50 ms.
        if (AbortFlag *abort = AbortScope::current(); abort != nullptr) {
            if (!abort->sleepFor(slice))
                return false;
        } else if (AbortFlag *stop = StopScope::current(); stop != nullptr) {
            if (!stop->sleepFor(slice))
                return false;
        } else {
            std::this_thread::sleep_for(slice);
        }
    }
}

} // namespace norvex
