#pragma once

#include <QTest>

#include <chrono>
#include <functional>

namespace norvex::test {

// A generous bound for anything a test waits on; the usual wait is milliseconds.
inline constexpr std::chrono::milliseconds kWaitBound{20000};

// Runs the event loop until the condition holds; false when the bound passes.
inline bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound = kWaitBound)
{
    return QTest::qWaitFor(condition, static_cast<int>(bound.count()));
}

} // namespace norvex::test
