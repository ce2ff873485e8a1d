#include "norvex/storage/SettingsStore.h"

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/storage/SettingsLocation.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <array>
#include <mutex>

namespace norvex::storage {
namespace {

// The file is a UTF-8 JSON object whose values are all strings: readable and
// editable by hand, and a damaged or cut-short file fails to parse instead of
// being taken for a smaller map.

// A new file holds these; saves may also set the replacement list's keys,
// which a file made before them simply lacks.
const std::array<QString, 3> keptKeys{keys::sourceFolder, keys::outputFolder, keys::announcement};
const std::array<QString, 5> savedKeys{keys::sourceFolder, keys::outputFolder, keys::announcement,
                                       keys::replacementSearch, keys::replacementWith};

// The interface thread saves while a batch worker may be reading; the one
// lock of the settings files keeps every read and every read-merge-write
// apart within the process.
std::mutex &storeMutex()
{
    return settingsFilesMutex();
}

SettingsMap defaultsMap()
{
    SettingsMap map;
    for (const QString &key : keptKeys)
        map.insert(key, QString());
    return map;
}

SettingsDamagedError damaged(const QString &path, const QString &why)
{
    return SettingsDamagedError(QStringLiteral("The settings file %1 is damaged (%2); correct it or delete it so that "
                                               "it is created afresh")
                                    .arg(path, why));
}

SettingsMap parse(const QByteArray &content, const QString &path)
{
    const auto damaged = [&path](const QString &why) { return storage::damaged(path, why); };

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        throw damaged(QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        throw damaged(QStringLiteral("it does not hold one object of keys and texts"));

    SettingsMap map;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            throw damaged(QStringLiteral("the value of \"%1\" is not a text").arg(it.key()));
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

QByteArray serialise(const SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Writes a complete new file beside the old one and renames it into place
// only when every byte reached the disk, so that any reader, in this process
// or another, sees either the old map or the new one; a failure (a full disk
// among them) leaves the old file as it was.
void writeWhole(const QString &path, const SettingsMap &map)
{
    try {
        files::writeFileAtomically(path, serialise(map));
    } catch (const FileError &error) {
        throw SettingsError(QStringLiteral("Cannot write the settings file %1 (%2); check that its folder "
                                           "exists and is writable and that the disk has room")
                                .arg(path, error.message()));
    }
}

// The read of readSettingsMap, for a caller that already holds the lock.
SettingsMap readLocked(const SettingsLocation &location)
{
    const QString &path = location.path;
    const QFileInfo info(path);
    if (info.isDir())
        throw SettingsUnreadableError(
            QStringLiteral("A folder stands at %1, where the settings file belongs; remove or rename it").arg(path));
    if (!info.exists()) {
        // A read-only install may still hold a prepared file beside the
        // program: the user's own file starts as a copy of it.
        SettingsMap initial = location.seed.isEmpty() ? defaultsMap() : readLocked({location.seed, {}});
        writeWhole(path, initial);
        return initial;
    }

    // Only a regular file is read (a pipe at this place would block the
    // window for good), and only up to the cap (a huge file would freeze it).
    QByteArray content;
    try {
        content = files::readRegularFile(path, kMaxSettingsFileSize);
    } catch (const FileTooLargeError &) {
        throw damaged(path, QStringLiteral("it is larger than %1 bytes, far more than any settings file holds")
                                .arg(kMaxSettingsFileSize));
    } catch (const FileError &error) {
        throw SettingsUnreadableError(
            QStringLiteral("Cannot read the settings file %1 (%2)").arg(path, error.message()));
    }
    return parse(content, path);
}

} // namespace

SettingsMap readSettingsMap()
{
    const std::lock_guard lock(storeMutex());
    return readLocked(locateSettings());
}

void saveSettings(const SettingsMap &values)
{
    const std::lock_guard lock(storeMutex());
    const SettingsLocation location = locateSettings();
    SettingsMap map = readLocked(location);
    for (const QString &key : savedKeys) {
        const auto it = values.constFind(key);
        if (it != values.constEnd())
            map.insert(key, it.value());
    }
    writeWhole(location.path, map);
}

Settings readSettings()
{
    const SettingsMap map = readSettingsMap();
    return Settings{map.value(keys::sourceFolder), map.value(keys::outputFolder), map.value(keys::announcement),
                    map.value(keys::replacementSearch), map.value(keys::replacementWith)};
}

} // namespace norvex::storage
