/*
 * Blocks SIGINT, SIGTERM and SIGHUP on the constructing thread, so threads started later inherit
 * the block and those signals stay pending. waitFor then takes one of them with sigtimedwait.
 */
#include "StopSignal.h"

#include <csignal>
#include <ctime>

#include <pthread.h>

namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

StopSignal::StopSignal()
{
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignal::waitFor(std::chrono::milliseconds bound)
{
    const sigset_t set = stopSignals();
    // The bound is split for timespec: 200 ms gives {0 s, 200000000 ns}.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound);
    const timespec tick{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(bound - seconds).count())};
    // sigtimedwait returns the signal number, or -1 on timeout or error.
    return sigtimedwait(&set, nullptr, &tick) >= 0;
}
