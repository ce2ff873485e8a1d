/*
 * Decides which proxy a URL goes through when the route says "system". If the Internet Settings
 * proxy is enabled, that proxy and its bypass list decide alone; otherwise the *_proxy environment
 * variables and no_proxy do. Each source first reduces the URL to a lower-case Target and then
 * matches its rules against it. Results are proxy URLs with an explicit scheme, or nothing for a
 * direct connection.
 */
#include "norvex/net/SystemProxy.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace norvex::net {
namespace {

struct Target {
    QString scheme; // lower case
    QString host;   // lower case, without brackets or a trailing dot
    int port = 0;
};

Target targetOf(const QByteArray &url)
{
    const QUrl parsed(QString::fromUtf8(url));
    Target target;
    target.scheme = parsed.scheme().toLower();
    target.host = parsed.host().toLower();
    if (target.host.endsWith(QLatin1Char('.')))
        target.host.chop(1);
    target.port = parsed.port(target.scheme == QLatin1String("https") ? 443 : 80);
    return target;
}

// curl takes a bare "host:port" as an HTTP proxy; saying so keeps the address
// unambiguous wherever it is shown or handed on.
QString withScheme(const QString &proxy)
{
    return proxy.contains(QLatin1String("://")) ? proxy : QStringLiteral("http://") + proxy;
}

// An entry's host and optional port: "name", "name:8080", "[::1]:8080";
// a bare IPv6 address has no port.
std::pair<QString, int> splitHostPort(const QString &entry)
{
    // Without a closing bracket, the whole entry is kept as a name with port 0.
    if (entry.startsWith(QLatin1Char('['))) {
        const int close = entry.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {entry, 0};
        const QString host = entry.mid(1, close - 1);
        const QString rest = entry.mid(close + 1);
        // Text after ']' that is not ":port" is ignored, and a non-numeric port reads as 0,
        // meaning any port.
        return {host, rest.startsWith(QLatin1Char(':')) ? rest.mid(1).toInt() : 0};
    }
    // Exactly one colon means host:port, and "name:abc" gives -1, which matches nothing. More
    // colons mean a bare IPv6 address.
    if (entry.count(QLatin1Char(':')) == 1) {
        const int colon = entry.indexOf(QLatin1Char(':'));
        bool ok = false;
        const int port = entry.mid(colon + 1).toInt(&ok);
        return {entry.left(colon), ok ? port : -1};
    }
    return {entry, 0};
}

bool matchesNoProxyEntry(const Target &target, QString entry)
{
    entry = entry.trimmed().toLower();
    if (entry.isEmpty())
        return false;
    if (entry == QLatin1String("*"))
        return true;

    const QHostAddress hostAddress(target.host);
    if (entry.contains(QLatin1Char('/'))) {
        const auto subnet = QHostAddress::parseSubnet(entry);
        return !hostAddress.isNull() && !subnet.first.isNull() && hostAddress.isInSubnet(subnet);
    }

    auto [host, port] = splitHostPort(entry);
    // Port 0 means the entry named no port and so covers every port.
    if (port < 0 || (port > 0 && port != target.port))
        return false;
    const QHostAddress entryAddress(host);
    // If either side is an address, both must be the same address, so a name never matches an IP
    // entry.
    if (!entryAddress.isNull() || !hostAddress.isNull())
        return !entryAddress.isNull() && entryAddress.isEqual(hostAddress);

    // A name covers itself and its subdomains; a leading "." or "*." says the same.
    if (host.startsWith(QLatin1String("*.")))
        host.remove(0, 2);
    else if (host.startsWith(QLatin1Char('.')))
        host.remove(0, 1);
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    // The added dot stops entry "b.c" from matching host "ab.c".
    return !host.isEmpty() && (target.host == host || target.host.endsWith(QLatin1Char('.') + host));
}

bool exemptByNoProxy(const Target &target, const QString &noProxy)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    // One matching entry is enough to exempt the URL.
    const QStringList entries = noProxy.split(separators, Qt::SkipEmptyParts);
    return std::any_of(entries.begin(), entries.end(),
                       [&target](const QString &entry) { return matchesNoProxyEntry(target, entry); });
}

// The lower-case variable wins over the upper-case one; an empty value counts as unset.
QString variable(const EnvironmentLookup &lookup, const char *lower, const char *upper)
{
    QByteArray value = lookup(lower).trimmed();
    if (value.isEmpty())
        value = lookup(upper).trimmed();
    return QString::fromLocal8Bit(value);
}

// "<local>": a name without a dot; otherwise a pattern with '*' wildcards
// matched against the host, with or without its port.
bool matchesOverride(const Target &target, const QString &entry)
{
    if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0)
        return !target.host.contains(QLatin1Char('.'));
    QString pattern = QRegularExpression::escape(entry.toLower());
    pattern.replace(QLatin1String("\\*"), QLatin1String(".*"));
    const QRegularExpression wildcard(QRegularExpression::anchoredPattern(pattern));
    return wildcard.match(target.host).hasMatch() ||
           wildcard.match(target.host + QLatin1Char(':') + QString::number(target.port)).hasMatch();
}

} // namespace

// The scheme's own variable comes first, then all_proxy; schemes other than http and https use
// all_proxy only.
std::optional<QString> proxyFromEnvironment(const QByteArray &url, const EnvironmentLookup &lookup)
{
    const Target target = targetOf(url);
    QString proxy;
    if (target.scheme == QLatin1String("https"))
        proxy = variable(lookup, "https_proxy", "HTTPS_PROXY");
    else if (target.scheme == QLatin1String("http"))
        proxy = variable(lookup, "http_proxy", "HTTP_PROXY");
    if (proxy.isEmpty())
        proxy = variable(lookup, "all_proxy", "ALL_PROXY");
    if (proxy.isEmpty() || exemptByNoProxy(target, variable(lookup, "no_proxy", "NO_PROXY")))
        return std::nullopt;
    return withScheme(proxy);
}

// The bypass list is checked before ProxyServer is parsed, so a matching override means a direct
// connection.
std::optional<QString> proxyFromInternetSettings(const QByteArray &url, const InternetSettings &settings)
{
    const QString server = settings.proxyServer.trimmed();
    if (!settings.proxyEnabled || server.isEmpty())
        return std::nullopt;
    const Target target = targetOf(url);
    const QStringList overrides = settings.proxyOverride.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &entry : overrides) {
        if (!entry.trimmed().isEmpty() && matchesOverride(target, entry.trimmed()))
            return std::nullopt;
    }

    // Without '=', ProxyServer is one proxy for all schemes, and only the text before any ';' is
    // used.
    if (!server.contains(QLatin1Char('='))) {
        const QString proxy = server.section(QLatin1Char(';'), 0, 0).trimmed();
        return proxy.isEmpty() ? std::nullopt : std::optional<QString>(withScheme(proxy));
    }
    QString sameScheme;
    QString socks;
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    // This is the per-scheme form, such as "http=h:80;https=h:443;socks=h:1080"; a later entry for
    // a scheme replaces an earlier one.
    for (const QString &part : server.split(separators, Qt::SkipEmptyParts)) {
        const int equals = part.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString scheme = part.left(equals).trimmed().toLower();
        const QString address = part.mid(equals + 1).trimmed();
        if (scheme == target.scheme)
            sameScheme = address;
        else if (scheme == QLatin1String("socks"))
            socks = address;
    }
    // A proxy for the URL's own scheme beats the socks entry, and a socks entry without a scheme
    // is given socks4a.
    if (!sameScheme.isEmpty())
        return withScheme(sameScheme);
    if (!socks.isEmpty())
        return socks.contains(QLatin1String("://")) ? socks : QStringLiteral("socks4a://") + socks;
    return std::nullopt;
}

std::optional<QString> systemProxyFor(const QByteArray &url)
{
    // An enabled Internet Settings proxy decides alone, even when its bypass list yields none; the
    // environment is only the fallback.
    if (const std::optional<InternetSettings> settings = readInternetSettings(); settings && settings->proxyEnabled)
        return proxyFromInternetSettings(url, *settings);
    return proxyFromEnvironment(url, [](const char *name) { return qgetenv(name); });
}

std::optional<QString> proxyForRoute(const ProxyChoice &route, const QByteArray &url)
{
    switch (route.kind) {
    case ProxyChoice::Kind::none:
        return std::nullopt;
    case ProxyChoice::Kind::manual:
        return route.url;
    case ProxyChoice::Kind::system:
        return systemProxyFor(url);
    }
    return std::nullopt;
}

// Keeps only scheme, host and port, dropping credentials and path; an IPv6 host is put back in
// brackets.
QString shownProxyAddress(const QString &proxy)
{
    const QUrl parsed(withScheme(proxy));
    QString shown = parsed.scheme() + QStringLiteral("://") + parsed.host(QUrl::FullyEncoded);
    if (parsed.host().contains(QLatin1Char(':')))
        shown = parsed.scheme() + QStringLiteral("://[") + parsed.host(QUrl::FullyEncoded) + QLatin1Char(']');
    if (parsed.port() > 0)
        shown += QLatin1Char(':') + QString::number(parsed.port());
    return shown;
}

} // namespace norvex::net
