#include "norvex/Abort.h"

namespace norvex {

void AbortFlag::abort()
{
    {
        const std::lock_guard lock(m_mutex);
        m_aborted.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

bool AbortFlag::sleepFor(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return isAborted(); });
}

namespace {
thread_local AbortFlag *currentFlag = nullptr;
}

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

} // namespace norvex
