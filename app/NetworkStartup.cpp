#include "NetworkStartup.h"

#include "norvex/Errors.h"
#include "norvex/engine/EngineSettings.h"
#include "norvex/net/NetworkSettings.h"
#include "norvex/storage/EngineSettingsFile.h"
#include "norvex/storage/NetworkSettingsFile.h"

#include <QDebug>

namespace norvex::app {

void applyStoredNetworkSettings()
{
    net::NetworkSettings stored;
    try {
        stored = storage::readNetworkSettings();
    } catch (const Failure &) {
        // Only the path: the file's own words may include a proxy password.
        qWarning().noquote()
            << QStringLiteral("网络设置文件 %1 无法读取，改用默认设置").arg(storage::networkSettingsFilePath());
    }
    try {
        stored = net::withEnvironmentProxy(stored);
    } catch (const Failure &error) {
        qWarning().noquote() << QStringLiteral("%1；不使用该变量").arg(error.message());
    }
    net::setCurrentNetworkSettings(stored);
}

void applyStoredEngineSettings()
{
    engine::EngineSettings stored;
    try {
        stored = storage::readEngineSettings();
    } catch (const Failure &) {
        // Only the path: the file holds keys.
        qWarning().noquote()
            << QStringLiteral("引擎设置文件 %1 无法读取，改用默认设置").arg(storage::engineSettingsFilePath());
    }
    engine::setCurrentEngineSettings(engine::withEnvironment(stored));
}

} // namespace norvex::app
