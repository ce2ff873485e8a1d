#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <utility>

namespace norvex::net {

using SteadyClock = std::chrono::steady_clock;

// What ended an EventLoopWait.
enum class WaitEnd { finished, limitReached, aborted };

// One step of a socket conversation on this thread's own event loop (a name
// lookup, a connect, a write): the loop runs until finish() is called from
// one of the step's signals, its time limit passes, or this thread's work is
// given up (AbortScope). The abort flag is a plain flag, so it is polled at
// short intervals: closing the window ends the step within a fraction of a
// second. Qt's blocking waitFor… calls are not used, Qt documents them as
// unreliable on Windows.
class EventLoopWait {
public:
    EventLoopWait();
    Q_DISABLE_COPY_MOVE(EventLoopWait)

    // Ends run() with WaitEnd::finished; also when called before run().
    void finish();
    // Moves the time limit of the running step (a write that made progress).
    void setLimit(SteadyClock::time_point limit);

    // Ends the wait with WaitEnd::finished when the sender emits the signal.
    // The connection ends with the wait, so a later signal finds nobody.
    template <typename Sender, typename Signal> void finishOn(const Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_loop, [this] { finish(); });
    }
    // The same for a handler of one's own; it may call finish() or setLimit().
    template <typename Sender, typename Signal, typename Handler>
    void onSignal(const Sender *sender, Signal signal, Handler handler)
    {
        QObject::connect(sender, signal, &m_loop, std::move(handler));
    }

    // Runs the loop until one of the three ends; returns at once when the
    // step has already finished or the limit has already passed.
    WaitEnd run(SteadyClock::time_point limit);

private:
    void end(WaitEnd why);

    QEventLoop m_loop;
    QTimer m_limit;
    QTimer m_abortPoll;
    bool m_ended = false;
    WaitEnd m_end = WaitEnd::finished;
};

} // namespace norvex::net
