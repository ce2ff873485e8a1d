#pragma once

#include "norvex/net/NetworkSettings.h"
#include "norvex/settings/CurrentSettings.h"

#include <chrono>

namespace norvex::test {

// Makes the given settings the ones the window's and the command line's
// next actions start with, for the scope's lifetime, and restores the
// previous ones afterwards.
class ScopedNetworkSettings {
public:
    explicit ScopedNetworkSettings(const net::NetworkSettings &settings)
        : m_previous(settings::currentSettings().network)
    {
        settings::setCurrentNetworkSettings(settings);
    }
    ~ScopedNetworkSettings() { settings::setCurrentNetworkSettings(m_previous); }
    ScopedNetworkSettings(const ScopedNetworkSettings &) = delete;
    ScopedNetworkSettings &operator=(const ScopedNetworkSettings &) = delete;

    // The current settings with this retry rule.
    static net::NetworkSettings withRetry(int retries, std::chrono::seconds firstWait = std::chrono::seconds(0),
                                          std::chrono::seconds maxWait = std::chrono::seconds(60))
    {
        net::NetworkSettings settings = settings::currentSettings().network;
        settings.retry = net::RetryRule{retries, firstWait, maxWait};
        return settings;
    }

private:
    net::NetworkSettings m_previous;
};

} // namespace norvex::test
