#pragma once

#include "norvex/net/NetworkSettings.h"

#include <chrono>

namespace norvex::test {

// Makes the given settings the process's current ones for the scope's
// lifetime and restores the previous ones afterwards.
class ScopedNetworkSettings {
public:
    explicit ScopedNetworkSettings(const net::NetworkSettings &settings) : m_previous(net::currentNetworkSettings())
    {
        net::setCurrentNetworkSettings(settings);
    }
    ~ScopedNetworkSettings() { net::setCurrentNetworkSettings(m_previous); }
    ScopedNetworkSettings(const ScopedNetworkSettings &) = delete;
    ScopedNetworkSettings &operator=(const ScopedNetworkSettings &) = delete;

    // The current settings with this retry rule.
    static net::NetworkSettings withRetry(int retries, std::chrono::seconds firstWait = std::chrono::seconds(0),
                                          std::chrono::seconds maxWait = std::chrono::seconds(60))
    {
        net::NetworkSettings settings = net::currentNetworkSettings();
        settings.retry = net::RetryRule{retries, firstWait, maxWait};
        return settings;
    }

private:
    net::NetworkSettings m_previous;
};

} // namespace norvex::test
