#include "StopSignal.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<bool> stopRequested{false};

// Runs on a thread of its own that Windows starts for Ctrl+C, Ctrl+Break
// and the console window being closed.
BOOL WINAPI onConsoleControl(DWORD)
{
    stopRequested.store(true);
    return TRUE;
}

} // namespace

StopSignal::StopSignal()
{
    SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}

bool StopSignal::waitFor(std::chrono::milliseconds bound)
{
    // Short naps: the handler has no way to wake a waiting thread directly.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!stopRequested.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
