#pragma once

#include "norvex/net/NetworkSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace norvex::net {

// The proxy a request to `url` goes through on `route`: nullopt for none,
// the address for manual, systemProxyFor() for system.
std::optional<QString> proxyForRoute(const ProxyChoice &route, const QByteArray &url);

// A proxy address as messages show it: scheme://host:port, never a user name
// or a password.
QString shownProxyAddress(const QString &proxy);

// The proxy the system's settings give a request to `url`: a proxy address
// for curl ("http://host:port", "socks5://…") or nullopt for a direct
// connection. On Windows the user's Internet settings when they enable a
// proxy, otherwise (and everywhere else) the proxy environment variables.
std::optional<QString> systemProxyFor(const QByteArray &url);

// The value of an environment variable, empty when unset (qgetenv-like), so
// that tests can hand in their own environment.
using EnvironmentLookup = std::function<QByteArray(const char *name)>;

// The proxy the usual variables name for `url`: http_proxy or https_proxy by
// the url's scheme, then all_proxy; each in lower case first, then upper case;
// nullopt when none is set or no_proxy exempts the host. no_proxy entries are
// separated by commas: "*" (every host), a name ("example.com" also covers its
// subdomains, ".example.com" only them and the name), "name:port", an IP
// address or an IPv4/IPv6 network ("10.0.0.0/8"). A proxy value without a
// scheme is an HTTP proxy.
std::optional<QString> proxyFromEnvironment(const QByteArray &url, const EnvironmentLookup &lookup);

// The three values of the Windows Internet settings that say which proxy the
// user set (HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings).
struct InternetSettings {
    bool proxyEnabled = false; // ProxyEnable
    // ProxyServer: "host:port" for every scheme, or per scheme
    // "http=host:port;https=host:port;socks=host:port".
    QString proxyServer;
    // ProxyOverride: hosts that go direct, ';'-separated, with '*' wildcards
    // ("*.corp;10.*"); "<local>" means names without a dot.
    QString proxyOverride;
};

// The proxy those settings give a request to `url`; nullopt for direct.
// "socks=" is a SOCKS4 proxy to Windows, so it becomes "socks4a://" (the
// proxy resolves names, as it would for Windows itself).
std::optional<QString> proxyFromInternetSettings(const QByteArray &url, const InternetSettings &settings);

// The user's Internet settings as stored; nullopt where there are none
// (every system but Windows). SystemProxy_win.cpp / SystemProxy_posix.cpp.
std::optional<InternetSettings> readInternetSettings();

} // namespace norvex::net
