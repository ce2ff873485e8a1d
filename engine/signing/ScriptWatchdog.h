#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QJSEngine;

namespace norvex {
class AbortFlag;
}

namespace norvex::engine::signing {

// Every script engine alive, with the thread that made it, so that a
// watchdog can interrupt whichever of its thread's engines is running when
// time is up. CountedEngine registers itself for its lifetime.
void registerEngine(QJSEngine *engine);
void unregisterEngine(QJSEngine *engine);

// Guards the script runs made on this thread during its lifetime: a helper
// thread interrupts every engine of this thread (QJSEngine::setInterrupted)
// when `bound` has passed or `abort` (may be nullptr) is raised, whichever
// comes first; the running script then stops at once. The destructor ends
// the helper and lets the engines run again. Whoever runs the scripts asks
// fired() afterwards: what an interrupted run returned means nothing.
class ScriptWatchdog {
public:
    enum class Outcome {
        inTime,  // nothing was interrupted
        overran, // the bound passed
        aborted, // the abort flag was raised
    };

    ScriptWatchdog(std::chrono::milliseconds bound, const AbortFlag *abort);
    ~ScriptWatchdog();
    Q_DISABLE_COPY_MOVE(ScriptWatchdog)

    Outcome outcome() const;
    bool fired() const { return outcome() != Outcome::inTime; }

private:
    void watch(std::chrono::steady_clock::time_point deadline);

    std::thread::id m_owner; // the thread whose engines are watched
    const AbortFlag *m_abort;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    Outcome m_outcome = Outcome::inTime;
    std::thread m_thread;
};

} // namespace norvex::engine::signing
