/*
 * Keeps one process-wide RunSettings behind a mutex: each setter replaces one part (network,
 * engines or protection) under the lock, and currentSettings copies the whole under that same
 * lock, so a reader never sees a part half-written.
 */
#include "norvex/settings/CurrentSettings.h"

#include <mutex>

namespace norvex::settings {
namespace {

// The window's thread sets them, a batch's thread may start meanwhile.
std::mutex currentMutex;

engine::RunSettings &current()
{
    // A function-local static is built once, on first call, and holds default values until a
    // setter runs.
    static engine::RunSettings settings;
    return settings;
}

} // namespace

engine::RunSettings currentSettings()
{
    const std::lock_guard lock(currentMutex);
    return current();
}

void setCurrentNetworkSettings(const net::NetworkSettings &network)
{
    const std::lock_guard lock(currentMutex);
    current().network = network;
}

void setCurrentEngineSettings(const engine::EngineSettings &engines)
{
    const std::lock_guard lock(currentMutex);
    current().engines = engines;
}

void setCurrentProtection(const engine::TermProtection &protection)
{
    const std::lock_guard lock(currentMutex);
    current().protection = protection;
}

} // namespace norvex::settings
