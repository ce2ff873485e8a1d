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

// Makes an AbortFlag the current one of this thread for the scope's lifetime.
// Per thread on purpose: the flag has to reach libcurl's progress callback,
// the signing script's watchdog and the network layer's event-loop waits,
// which the window's other background work (feedback, the connection test)
// shares with the engine; whoever owns the thread (BackgroundTask,
// BatchWorker) sets it once at the top. Everything else a rewrite works with
// travels in its engine::RewriteContext.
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

// Makes a flag this thread's "stop requested" switch for the scope's
// lifetime. A user's stop lets the request under way finish, but nothing
// should then start a long wait on the outside world: waits between retries
// and a batch's wait for a blocked service end at once when it is raised.
class StopScope {
public:
    explicit StopScope(AbortFlag &flag);
    ~StopScope();
    Q_DISABLE_COPY_MOVE(StopScope)

    // The flag of the innermost scope on this thread, or nullptr.
    static AbortFlag *current();
    static bool stopRequested();

private:
    AbortFlag *m_previous;
};

// Waits for the given time on this thread; false as soon as the current
// AbortScope's flag or the current StopScope's flag is raised (whichever
// scopes exist), true when the whole time has passed.
bool sleepUnlessStoppedOrAborted(std::chrono::milliseconds duration);

} // namespace norvex
