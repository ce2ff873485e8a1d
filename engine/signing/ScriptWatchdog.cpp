#include "ScriptWatchdog.h"

#include "norvex/Abort.h"

#include <QJSEngine>

#include <algorithm>
#include <utility>
#include <vector>

namespace norvex::engine::signing {
namespace {

// The engines alive in the process, each with the thread that runs it. The
// watchdog's thread reads it while the owning thread may make or delete an
// engine, hence the lock: an engine is only interrupted while it is known to
// be alive. Never destroyed, so that an engine deleted late in a thread's or
// the process's end still finds it.
struct EngineRegistry {
    std::mutex mutex;
    std::vector<std::pair<QJSEngine *, std::thread::id>> engines;
    std::vector<std::thread::id> interruptedThreads; // engines made there are interrupted at once

    static EngineRegistry &instance()
    {
        static auto *registry = new EngineRegistry;
        return *registry;
    }

    void setInterrupted(std::thread::id thread, bool interrupted)
    {
        const std::lock_guard lock(mutex);
        const auto listed = std::find(interruptedThreads.begin(), interruptedThreads.end(), thread);
        if (interrupted && listed == interruptedThreads.end())
            interruptedThreads.push_back(thread);
        if (!interrupted && listed != interruptedThreads.end())
            interruptedThreads.erase(listed);
        for (const auto &[engine, owner] : engines) {
            if (owner == thread)
                engine->setInterrupted(interrupted);
        }
    }
};

} // namespace

void registerEngine(QJSEngine *engine)
{
    EngineRegistry &registry = EngineRegistry::instance();
    const std::lock_guard lock(registry.mutex);
    const std::thread::id thread = std::this_thread::get_id();
    registry.engines.emplace_back(engine, thread);
    const auto &interrupted = registry.interruptedThreads;
    if (std::find(interrupted.begin(), interrupted.end(), thread) != interrupted.end())
        engine->setInterrupted(true);
}

void unregisterEngine(QJSEngine *engine)
{
    EngineRegistry &registry = EngineRegistry::instance();
    const std::lock_guard lock(registry.mutex);
    auto &engines = registry.engines;
    engines.erase(
        std::remove_if(engines.begin(), engines.end(), [engine](const auto &entry) { return entry.first == engine; }),
        engines.end());
}

ScriptWatchdog::ScriptWatchdog(std::chrono::milliseconds bound, const AbortFlag *abort)
    : m_owner(std::this_thread::get_id()), m_abort(abort)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    m_thread = std::thread([this, deadline] { watch(deadline); });
}

ScriptWatchdog::~ScriptWatchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
    if (fired())
        EngineRegistry::instance().setInterrupted(m_owner, false);
}

ScriptWatchdog::Outcome ScriptWatchdog::outcome() const
{
    const std::lock_guard lock(m_mutex);
    return m_outcome;
}

void ScriptWatchdog::watch(std::chrono::steady_clock::time_point deadline)
{
    // The abort flag has no way to wake anyone, so it is looked at often
    // enough that an abort ends a script run well within a second.
    constexpr auto kAbortPoll = std::chrono::milliseconds(50);
    std::unique_lock lock(m_mutex);
    while (!m_done) {
        Outcome outcome = Outcome::inTime;
        if (m_abort != nullptr && m_abort->isAborted())
            outcome = Outcome::aborted;
        else if (std::chrono::steady_clock::now() >= deadline)
            outcome = Outcome::overran;
        if (outcome != Outcome::inTime) {
            m_outcome = outcome;
            lock.unlock();
            EngineRegistry::instance().setInterrupted(m_owner, true);
            return;
        }
        m_wake.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kAbortPoll));
    }
}

} // namespace norvex::engine::signing
