#include "norvex/storage/NetworkSettingsFile.h"

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/storage/SettingsLocation.h"
#include "norvex/storage/SettingsStore.h"

#include <QFileInfo>
#include <QList>
#include <QSaveFile>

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

using Entries = QList<std::pair<QString, QString>>; // in file order

std::mutex &fileMutex()
{
    static std::mutex mutex;
    return mutex;
}

SettingsDamagedError damaged(const QString &path, const QString &why)
{
    return SettingsDamagedError(QStringLiteral("The network settings file %1 is damaged (%2); correct it or delete "
                                               "it so that it is created afresh")
                                    .arg(path, why));
}

Entries parseEntries(const QByteArray &content, const QString &path)
{
    Entries entries;
    const QList<QByteArray> lines = content.split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        const QString line = QString::fromUtf8(lines[index]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')) ||
            (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            throw damaged(path, QStringLiteral("line %1 is not key=value").arg(index + 1));
        entries.append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return entries;
}

int boundedNumber(const QString &path, const QString &key, const QString &value, int max)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < 0 || number > max)
        throw damaged(path, QStringLiteral("%1 must be a whole number from 0 to %2").arg(key).arg(max));
    return number;
}

net::ProxyChoice proxyValue(const QString &path, const QString &key, const QString &value)
{
    try {
        return net::ProxyChoice::parse(value);
    } catch (const Failure &error) {
        // ProxyChoice's message never shows the password.
        throw damaged(path, QStringLiteral("%1: %2").arg(key, error.message()));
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

// The file's entries; nullopt when there is no file yet.
std::optional<Entries> readEntries(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw SettingsUnreadableError(
            QStringLiteral("A folder stands at %1, where the network settings file belongs; remove or rename it")
                .arg(path));
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QByteArray content;
    try {
        content = files::readRegularFile(path, kMaxSettingsFileSize);
    } catch (const FileTooLargeError &) {
        throw damaged(path, QStringLiteral("it is larger than %1 bytes, far more than any settings file holds")
                                .arg(kMaxSettingsFileSize));
    } catch (const FileError &error) {
        throw SettingsUnreadableError(
            QStringLiteral("Cannot read the network settings file %1 (%2)").arg(path, error.message()));
    }
    return parseEntries(content, path);
}

void setEntry(Entries &entries, const QString &key, const QString &value)
{
    for (auto &entry : entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries.append({key, value});
}

QByteArray serialise(const Entries &entries)
{
    QByteArray content("[network]\n");
    for (const auto &[key, value] : entries)
        content += key.toUtf8() + '=' + value.toUtf8() + '\n';
    return content;
}

// A new file beside the old one, owner-only before the first byte goes in,
// renamed into place only when complete: a reader sees the old settings or
// the new ones, and a failure leaves the old file as it was.
void writeWhole(const QString &path, const QByteArray &content)
{
    const auto failed = [&path](const QString &why) {
        return SettingsError(QStringLiteral("Cannot write the network settings file %1 (%2); check that its folder "
                                            "exists and is writable and that the disk has room")
                                 .arg(path, why));
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file.errorString());
    // Where the system has no such permission bits (Windows) this does what
    // it can; the file is still the user's own in their folder.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(content) != content.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw failed(why);
    }
    if (!file.commit())
        throw failed(file.errorString());
}

} // namespace

QString networkSettingsFilePath()
{
    return QFileInfo(settingsFilePath()).absolutePath() + QStringLiteral("/Network.ini");
}

net::NetworkSettings readNetworkSettings()
{
    const std::lock_guard lock(fileMutex());
    const QString path = networkSettingsFilePath();
    const std::optional<Entries> entries = readEntries(path);
    return entries ? settingsFrom(*entries, path) : net::NetworkSettings{};
}

void saveNetworkSettings(const net::NetworkSettings &settings)
{
    const std::lock_guard lock(fileMutex());
    const QString path = networkSettingsFilePath();
    Entries entries;
    try {
        entries = readEntries(path).value_or(Entries{});
    } catch (const SettingsDamagedError &) {
        // The user is replacing the settings as a whole; a damaged file has
        // nothing worth keeping.
    }
    setEntry(entries, googleProxyKey, settings.googleProxy.text());
    setEntry(entries, baiduProxyKey, settings.baiduProxy.text());
    // Stored within the bounds a read accepts, so that a save is always read back.
    const auto bounded = [](long long value, int max) { return QString::number(std::clamp<long long>(value, 0, max)); };
    setEntry(entries, retriesKey, bounded(settings.retry.retries, kMaxRetries));
    setEntry(entries, maxWaitKey, bounded(settings.retry.maxWait.count(), kMaxWaitSeconds));
    setEntry(entries, blockWaitKey, bounded(settings.blockWait.count(), kMaxWaitSeconds));
    writeWhole(path, serialise(entries));
}

} // namespace norvex::storage
