#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace norvex {

// A one-way switch that abandons long work on purpose: an in-flight request
// and a waiting pause notice it within a fraction of a second. Used when the
// program closes while a batch is still running; a user's stop request is a
// different thing (it lets the current article finish).
class AbortFlag {
public:
    AbortFlag() = default;
    Q_DISABLE_COPY_MOVE(AbortFlag)

    void abort();
    bool isAborted() const { return m_aborted.load(std::memory_order_acquire); }

    // Sleeps for the given time; returns false at once when aborted.
    bool sleepFor(std::chrono::milliseconds duration);

private:
    std::atomic<bool> m_aborted{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// Makes an AbortFlag the current one of this thread for the scope's lifetime,
// so that the network layer can notice it without threading it through every
// engine function.
class AbortScope {
public:
    explicit AbortScope(AbortFlag &flag);
    ~AbortScope();
    Q_DISABLE_COPY_MOVE(AbortScope)

    // The flag of the innermost scope on this thread, or nullptr.
    static AbortFlag *current();
    // True when this thread's current flag has been raised.
    static bool aborted();

private:
    AbortFlag *m_previous;
};

} // namespace norvex
