#include "NetworkStartup.h"

#include "Messages.h"

#include "norvex/Errors.h"
#include "norvex/storage/NetworkSettingsFile.h"

namespace norvex::cli {
namespace {

void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool applyNetworkSettings(const NetworkOverrides &overrides, std::FILE *err)
{
    net::NetworkSettings stored;
    try {
        stored = storage::readNetworkSettings();
    } catch (const Failure &) {
        // Only the path: the file's own words may include a proxy password.
        printLine(err, messages::networkSettingsDamaged(storage::networkSettingsFilePath()));
    }
    try {
        stored = net::withEnvironmentProxy(stored);
    } catch (const Failure &failure) {
        printLine(err, messages::withProgramName(failure.message()));
        return false;
    }
    net::setCurrentNetworkSettings(overrides.appliedTo(stored));
    return true;
}

} // namespace norvex::cli
