#include "norvex/net/SystemProxy.h"

#include <QSettings>

namespace norvex::net {

std::optional<InternetSettings> readInternetSettings()
{
    const QSettings registry(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
        QSettings::NativeFormat);
    // AutoConfigURL (a PAC script) is not read: running it needs a JavaScript
    // host with the browser's helper functions; the static proxy is honoured.
    InternetSettings settings;
    settings.proxyEnabled = registry.value(QStringLiteral("ProxyEnable")).toInt() != 0;
    settings.proxyServer = registry.value(QStringLiteral("ProxyServer")).toString();
    settings.proxyOverride = registry.value(QStringLiteral("ProxyOverride")).toString();
    return settings;
}

} // namespace norvex::net
