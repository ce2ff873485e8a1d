#include "norvex/storage/sjcl.h"

#include "norvex/Errors.h"
#include "norvex/storage/SettingsLocation.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

namespace norvex::storage {
namespace {

// The file is a UTF-8 JSON object whose values are all strings: readable and
// editable by hand, and a damaged or cut-short file fails to parse instead of
// being taken for a smaller map.

const std::array<QString, 3> keptKeys{QStringLiteral("path1"), QStringLiteral("path2"), QStringLiteral("gonggao")};

// The interface thread saves while a batch worker may be reading; one lock
// keeps every read and every read-merge-write apart within the process.
std::mutex &storeMutex()
{
    static std::mutex mutex;
    return mutex;
}

SettingsMap defaultsMap()
{
    SettingsMap map;
    for (const QString &key : keptKeys)
        map.insert(key, QString());
    return map;
}

SettingsMap parse(const QByteArray &content, const QString &path)
{
    const auto damaged = [&path](const QString &why) {
        return SettingsError(QStringLiteral("The settings file %1 is damaged (%2); correct it or delete it so that "
                                            "it is created afresh")
                                 .arg(path, why));
    };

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

// Windows refuses to replace a file that another program (a second
// instance, a virus scanner) holds open, and to open one at the instant it is
// being replaced; both are tried again for a short while. Elsewhere neither
// happens.
constexpr int busyAttempts = 40;
constexpr auto busyPause = std::chrono::milliseconds(25);

// Writes a complete new file beside the old one and renames it into place, so
// that any reader, in this process or another, sees either the old map or the
// new one; a failure leaves the old file as it was.
void writeWhole(const QString &path, const SettingsMap &map)
{
    const auto failed = [&path](const QString &why) {
        return SettingsError(QStringLiteral("Cannot write the settings file %1 (%2); check that its folder "
                                            "exists and is writable")
                                 .arg(path, why));
    };

    const QByteArray content = serialise(map);
    for (int attempt = 1;; ++attempt) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw failed(file.errorString());
        if (file.write(content) != content.size()) {
            const QString why = file.errorString();
            file.cancelWriting();
            throw failed(why);
        }
        if (file.commit())
            return;
        if (file.error() != QFileDevice::RenameError || attempt == busyAttempts)
            throw failed(file.errorString());
        std::this_thread::sleep_for(busyPause);
    }
}

// The read of get_data, for a caller that already holds the lock.
SettingsMap readLocked(const SettingsLocation &location)
{
    const QString &path = location.path;
    const QFileInfo info(path);
    if (info.isDir())
        throw SettingsError(QStringLiteral("A folder stands at %1, where the settings file belongs; remove or rename "
                                           "it")
                                .arg(path));
    if (!info.exists()) {
        // A read-only install may still hold a prepared file beside the
        // program: the user's own file starts as a copy of it.
        SettingsMap initial = location.seed.isEmpty() ? defaultsMap() : readLocked({location.seed, {}});
        writeWhole(path, initial);
        return initial;
    }

    QFile file(path);
    for (int attempt = 1; !file.open(QIODevice::ReadOnly); ++attempt) {
        if (attempt == busyAttempts || !file.exists())
            throw SettingsError(QStringLiteral("Cannot read the settings file %1 (%2)").arg(path, file.errorString()));
        std::this_thread::sleep_for(busyPause);
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SettingsError(QStringLiteral("Cannot read the settings file %1 (%2)").arg(path, file.errorString()));
    file.close();
    return parse(content, path);
}

} // namespace

SettingsMap get_data()
{
    const std::lock_guard lock(storeMutex());
    return readLocked(locateSettings());
}

void save_data(const SettingsMap &values)
{
    const std::lock_guard lock(storeMutex());
    const SettingsLocation location = locateSettings();
    SettingsMap map = readLocked(location);
    for (const QString &key : keptKeys) {
        const auto it = values.constFind(key);
        if (it != values.constEnd())
            map.insert(key, it.value());
    }
    writeWhole(location.path, map);
}

Settings read_settings()
{
    const SettingsMap map = get_data();
    return Settings{map.value(QStringLiteral("path1")), map.value(QStringLiteral("path2")),
                    map.value(QStringLiteral("gonggao"))};
}

} // namespace norvex::storage
