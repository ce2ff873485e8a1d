#pragma once

#include "norvex/net/ServiceFailure.h"

#include <QString>

#include <chrono>

namespace norvex::net {

// How requests to one service reach it.
struct ProxyChoice {
    enum class Kind {
        none,   // straight to the service, whatever the system says
        system, // the system's settings: proxy variables on Linux, Internet settings on Windows
        manual, // the proxy in `url`
    };
    Kind kind = Kind::system;
    // manual: http://[user:password@]host:port, socks5://… or socks5h://…
    QString url;

    // "none", "system" or a proxy address; throws norvex::Failure naming what
    // is wrong (never the password).
    static ProxyChoice parse(const QString &text);
    // As parse() reads it back: "none", "system" or the address, password included.
    QString text() const;
    // For messages and the settings dialog: the address with any password
    // replaced by "***".
    QString shownText() const;

    friend bool operator==(const ProxyChoice &, const ProxyChoice &) = default;
};

// The retry rule of every request to the translation services.
struct RetryRule {
    int retries = 2;                   // further tries after the first
    std::chrono::seconds firstWait{2}; // then doubled, with jitter
    std::chrono::seconds maxWait{60};  // cap of any one wait, Retry-After included

    friend bool operator==(const RetryRule &, const RetryRule &) = default;
};

// Everything about getting through, as the user set it.
struct NetworkSettings {
    ProxyChoice googleProxy;
    ProxyChoice baiduProxy;
    RetryRule retry;
    // A batch whose articles keep failing with a block or rate limit waits
    // this long before going on (doubled each time, at most 60 minutes);
    // zero: no waiting, the batch fails on.
    std::chrono::seconds blockWait{300};

    const ProxyChoice &proxyFor(Service service) const;

    friend bool operator==(const NetworkSettings &, const NetworkSettings &) = default;
};

} // namespace norvex::net
