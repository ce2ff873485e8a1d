#pragma once

#include <chrono>

// The user's request to stop norvex-standin: Ctrl+C, and SIGTERM or SIGHUP
// where they exist. One file per platform.
class StopSignal {
public:
    // Made before any server thread starts: on POSIX the threads inherit a
    // mask that leaves the stop signals to waitFor() alone.
    StopSignal();
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    // True once a stop has arrived; otherwise false after the bound.
    bool waitFor(std::chrono::milliseconds bound);
};
