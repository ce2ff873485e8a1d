#include "norvex/storage/NetworkSettingsFile.h"

#include "KeyValueFile.h"
#include "norvex/Errors.h"
#include "norvex/storage/SettingsLocation.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace norvex::storage {
namespace {

// The file is "key=value" lines under one "[network]" heading, readable and
// editable by hand. Keys this version does not know are kept on save, so that
// a later version's settings in the same file survive an older program.
const QString googleProxyKey = QStringLiteral("google_proxy");
const QString baiduProxyKey = QStringLiteral("baidu_proxy");
const QString retriesKey = QStringLiteral("retries");
const QString maxWaitKey = QStringLiteral("max_wait");
const QString blockWaitKey = QStringLiteral("block_wait");

// Bounds that keep a hand-edited value from making a request wait for days.
constexpr int kMaxRetries = 10;
constexpr int kMaxWaitSeconds = 3600;

using keyvalue::Entries;

const keyvalue::FileKind networkFile{QStringLiteral("network settings"), QByteArrayLiteral("[network]")};

int boundedNumber(const QString &path, const QString &key, const QString &value, int max)
{
    return keyvalue::boundedNumber(networkFile, path, key, value, 0, max);
}

net::ProxyChoice proxyValue(const QString &path, const QString &key, const QString &value)
{
    try {
        return net::ProxyChoice::parse(value);
    } catch (const Failure &error) {
        // ProxyChoice's message never shows the password.
        throw keyvalue::damaged(networkFile, path, QStringLiteral("%1: %2").arg(key, error.message()));
    }
}

net::NetworkSettings settingsFrom(const Entries &entries, const QString &path)
{
    net::NetworkSettings settings;
    for (const auto &[key, value] : entries) {
        if (key == googleProxyKey)
            settings.googleProxy = proxyValue(path, key, value);
        else if (key == baiduProxyKey)
            settings.baiduProxy = proxyValue(path, key, value);
        else if (key == retriesKey)
            settings.retry.retries = boundedNumber(path, key, value, kMaxRetries);
        else if (key == maxWaitKey)
            settings.retry.maxWait = std::chrono::seconds(boundedNumber(path, key, value, kMaxWaitSeconds));
        else if (key == blockWaitKey)
            settings.blockWait = std::chrono::seconds(boundedNumber(path, key, value, kMaxWaitSeconds));
    }
    return settings;
}

} // namespace

QString networkSettingsFilePath()
{
    return QFileInfo(settingsFilePath()).absolutePath() + QStringLiteral("/Network.ini");
}

net::NetworkSettings readNetworkSettings()
{
    const std::lock_guard lock(keyvalue::fileMutex());
    const QString path = networkSettingsFilePath();
    const std::optional<Entries> entries = keyvalue::readEntries(networkFile, path);
    return entries ? settingsFrom(*entries, path) : net::NetworkSettings{};
}

void saveNetworkSettings(const net::NetworkSettings &settings)
{
    const std::lock_guard lock(keyvalue::fileMutex());
    const QString path = networkSettingsFilePath();
    Entries entries = keyvalue::entriesToReplace(networkFile, path);
    keyvalue::setEntry(entries, googleProxyKey, settings.googleProxy.text());
    keyvalue::setEntry(entries, baiduProxyKey, settings.baiduProxy.text());
    // Stored within the bounds a read accepts, so that a save is always read back.
    const auto bounded = [](long long value, int max) { return QString::number(std::clamp<long long>(value, 0, max)); };
    keyvalue::setEntry(entries, retriesKey, bounded(settings.retry.retries, kMaxRetries));
    keyvalue::setEntry(entries, maxWaitKey, bounded(settings.retry.maxWait.count(), kMaxWaitSeconds));
    keyvalue::setEntry(entries, blockWaitKey, bounded(settings.blockWait.count(), kMaxWaitSeconds));
    keyvalue::writeEntries(networkFile, path, entries);
}

} // namespace norvex::storage
