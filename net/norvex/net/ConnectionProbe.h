#pragma once

#include "norvex/net/NetworkSettings.h"
#include "norvex/net/ServiceFailure.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace norvex::net {

// What "测试连接" found for one service over its route.
struct ProbeResult {
    enum class Outcome {
        reachable, // the service answered
        blocked,   // it answered with a refusal or a rate limit (403, 429, 503): see status
        failed,    // no answer: see explanation
    };
    Outcome outcome = Outcome::failed;
    long status = 0;     // the HTTP status when there was an answer
    QString explanation; // Chinese, for failed and blocked; never holds a password
    std::chrono::milliseconds took{0};
};

// One GET of `url` (the service's base page) over `route`, with short
// deadlines; never throws except AbortedError.
ProbeResult probeService(Service service, const ProxyChoice &route, const QByteArray &url);

// The base page that probeService is pointed at for a service, from Config.
QByteArray probeUrl(Service service);

} // namespace norvex::net
