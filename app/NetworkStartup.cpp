/*
 * Loads the stored settings at start and hands each kind to the current-settings store, reporting
 * any problem on the debug console instead of failing. Network and engine settings come layered,
 * with a damaged file and a faulty environment variable reported separately. The protected terms
 * are read straight from their file, and a failed read skips setCurrentProtection altogether.
 */
#include "NetworkStartup.h"

#include "norvex/Errors.h"

#include "norvex/engine/EngineSettings.h"
#include "norvex/net/NetworkSettings.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/settings/Layering.h"
#include "norvex/settings/SettingsFiles.h"

#include <QDebug>

namespace norvex::app {

void applyStoredNetworkSettings()
{
    const auto layered = settings::layeredNetworkSettings();
    if (!layered.damagedFile.isEmpty())
        qWarning().noquote() << QStringLiteral("网络设置文件 %1 无法读取，改用默认设置").arg(layered.damagedFile);
    if (!layered.environmentFault.isEmpty())
        qWarning().noquote() << QStringLiteral("%1；不使用该变量").arg(layered.environmentFault);
    // Applied whatever was reported above, so the window always starts with some network settings.
    settings::setCurrentNetworkSettings(layered.settings);
}

void applyStoredEngineSettings()
{
    const auto layered = settings::layeredEngineSettings();
    if (!layered.damagedFile.isEmpty())
        qWarning().noquote() << QStringLiteral("引擎设置文件 %1 无法读取，改用默认设置").arg(layered.damagedFile);
    settings::setCurrentEngineSettings(layered.settings);
}

void applyStoredProtection()
{
    try {
        settings::setCurrentProtection(settings::readProtectionSettings());
    } catch (const Failure &error) {
        qWarning().noquote()
            << QStringLiteral("保护词设置文件 %1 无法读取，不保护任何词").arg(settings::protectionSettingsFilePath());
        // The failure's own message follows the file path on a second console line.
        qWarning().noquote() << error.message();
    }
}

} // namespace norvex::app
