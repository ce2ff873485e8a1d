#include "EventLoopWait.h"

#include "norvex/Abort.h"

#include <algorithm>
#include <climits>

namespace norvex::net {
namespace {

constexpr int kAbortPollMs = 100;

} // namespace

EventLoopWait::EventLoopWait()
{
    m_limit.setSingleShot(true);
    // A coarse timer may fire a little early; a limit is a promise to the user.
    m_limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_limit, &QTimer::timeout, &m_loop, [this] { end(WaitEnd::limitReached); });
    m_abortPoll.setInterval(kAbortPollMs);
    QObject::connect(&m_abortPoll, &QTimer::timeout, &m_loop, [this] {
        if (AbortScope::aborted())
            end(WaitEnd::aborted);
    });
}

void EventLoopWait::finish()
{
    end(WaitEnd::finished);
}

void EventLoopWait::setLimit(SteadyClock::time_point limit)
{
    // Rounded up: the timer counts whole milliseconds, and must not end the
    // step before its time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - SteadyClock::now()).count();
    m_limit.start(static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
}

WaitEnd EventLoopWait::run(SteadyClock::time_point limit)
{
    if (AbortScope::aborted())
        end(WaitEnd::aborted);
    if (m_ended)
        return m_end;
    setLimit(limit);
    m_abortPoll.start();
    m_loop.exec();
    m_limit.stop();
    m_abortPoll.stop();
    // Only QCoreApplication::exit ends the loop without us: the program is
    // closing, which gives the step up like an abort.
    if (!m_ended)
        end(WaitEnd::aborted);
    return m_end;
}

void EventLoopWait::end(WaitEnd why)
{
    if (m_ended)
        return;
    m_ended = true;
    m_end = why;
    m_loop.quit();
}

} // namespace norvex::net
