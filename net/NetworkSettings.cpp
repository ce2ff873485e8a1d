/*
 * Parses and prints the per-service proxy choice: no proxy, the system's proxy, or a manual URL. A
 * manual URL is checked here and then kept exactly as typed. Bad input throws a Failure whose
 * Chinese message shows the address without its password.
 */
#include "norvex/net/NetworkSettings.h"

#include "norvex/Errors.h"

#include <QUrl>

namespace norvex::net {

ProxyChoice ProxyChoice::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return {Kind::none, {}};
    // Blank input falls back to the system proxy, so a direct connection needs "none" to be typed.
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0)
        return {Kind::system, {}};

    const QUrl url(trimmed, QUrl::StrictMode);
    // The address as shown in messages: without the password.
    const QString shown = url.isValid() ? url.toDisplayString(QUrl::RemovePassword) : QStringLiteral("（无效地址）");
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty())
        throw Failure(
            QStringLiteral("代理地址无效：%1（应为 none、system 或 http://主机:端口、socks5://主机:端口）").arg(shown));
    if (scheme != QLatin1String("http") && scheme != QLatin1String("socks5") && scheme != QLatin1String("socks5h"))
        throw Failure(
            QStringLiteral("代理地址 %1 的类型“%2”不受支持（可用 http、socks5、socks5h）").arg(shown, url.scheme()));
    if (url.port() < 0)
        throw Failure(QStringLiteral("代理地址 %1 缺少端口").arg(shown));
    if (url.port() == 0)
        throw Failure(QStringLiteral("代理地址 %1 的端口 0 无效（应为 1–65535）").arg(shown));
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        throw Failure(QStringLiteral("代理地址 %1 不应带路径").arg(shown));
    // The stored text keeps any password; shownText masks it for display.
    return {Kind::manual, trimmed};
}

QString ProxyChoice::text() const
{
    switch (kind) {
    case Kind::none:
        return QStringLiteral("none");
    case Kind::system:
        return QStringLiteral("system");
    case Kind::manual:
        return url;
    }
    return {};
}

QString ProxyChoice::shownText() const
{
    if (kind != Kind::manual)
        return text();
    // The password is replaced with *** rather than dropped, so the display still shows that one
    // is set.
    QUrl parsed(url);
    if (!parsed.password().isEmpty())
        parsed.setPassword(QStringLiteral("***"));
    return parsed.toString();
}

const ProxyChoice &NetworkSettings::proxyFor(Service service) const
{
    // Every service other than baidu, baiduApi included, takes the Google proxy setting.
    return service == Service::baidu ? baiduProxy : googleProxy;
}

} // namespace norvex::net
