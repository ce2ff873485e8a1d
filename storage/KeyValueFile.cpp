/*
 * Shared reading and writing for the key=value settings files. readEntries checks what stands at
 * the path, reads it up to kMaxSettingsFileSize and parses it into entries in file order. Each
 * caller turns those entries into its own settings, using boundedNumber for numbers and damaged
 * for its own errors. A save takes entriesToReplace, updates it with setEntry and passes it to
 * writeEntries, which writes the heading and lines through QSaveFile. Callers hold fileMutex
 * across both the read and the write of a save.
 */
#include "KeyValueFile.h"

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/storage/SettingsStore.h"

#include <QFileInfo>
#include <QSaveFile>

namespace norvex::storage::keyvalue {
namespace {

Entries parseEntries(const FileKind &kind, const QByteArray &content, const QString &path)
{
    Entries entries;
    // Lines are split on \n alone; the \r of Windows line endings is removed by trimmed().
    const QList<QByteArray> lines = content.split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        const QString line = QString::fromUtf8(lines[index]).trimmed();
        // Any bracketed line is skipped; it is not checked against the file's own heading.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')) ||
            (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // A missing '=' gives -1 and a leading '=' gives 0 (an empty key), and both are rejected.
        // Only the first '=' splits, so a=b=c is key a with value b=c. The line number counts from
        // 1 over every line, blank ones included.
        if (equals <= 0)
            throw damaged(kind, path, QStringLiteral("line %1 is not key=value").arg(index + 1));
        entries.append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return entries;
}

QByteArray serialise(const FileKind &kind, const Entries &entries)
{
    QByteArray content = kind.heading + '\n';
    for (const auto &[key, value] : entries)
        content += key.toUtf8() + '=' + value.toUtf8() + '\n';
    return content;
}

} // namespace

std::mutex &fileMutex()
{
    // This is a function-local static, made once on first use and shared by every file of this
    // kind.
    static std::mutex mutex;
    return mutex;
}

SettingsDamagedError damaged(const FileKind &kind, const QString &path, const QString &why)
{
    return SettingsDamagedError(
        QStringLiteral("The %1 file %2 is damaged (%3); correct it or delete it so that it is created afresh")
            .arg(kind.what, path, why));
}

std::optional<Entries> readEntries(const FileKind &kind, const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw SettingsUnreadableError(
            QStringLiteral("A folder stands at %1, where the %2 file belongs; remove or rename it")
                .arg(path, kind.what));
    // A link whose target is missing is not taken for a missing file; it goes on to
    // readRegularFile.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QByteArray content;
    try {
        content = files::readRegularFile(path, kMaxSettingsFileSize);
    } catch (const FileTooLargeError &) {
        throw damaged(kind, path,
                      QStringLiteral("it is larger than %1 bytes, far more than any settings file holds")
                          .arg(kMaxSettingsFileSize));
    } catch (const FileError &error) {
        // Other read failures count as unreadable, not damage; entriesToReplace lets these
        // through, so a save never overwrites what it could not read.
        throw SettingsUnreadableError(
            QStringLiteral("Cannot read the %1 file %2 (%3)").arg(kind.what, path, error.message()));
    }
    return parseEntries(kind, content, path);
}

Entries entriesToReplace(const FileKind &kind, const QString &path)
{
    try {
        return readEntries(kind, path).value_or(Entries{});
    } catch (const SettingsDamagedError &) {
        // A damaged file has nothing worth keeping.
        return {};
    }
}

void setEntry(Entries &entries, const QString &key, const QString &value)
{
    // An existing key is changed in place at its first occurrence, keeping its position; a new key
    // goes to the end.
    for (auto &entry : entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries.append({key, value});
}

int boundedNumber(const FileKind &kind, const QString &path, const QString &key, const QString &value, int min, int max)
{
    bool ok = false;
    // toInt fails on anything that is not a whole number in int range, such as 12.5 or an empty
    // value. 3601 parses but fails a bound of 3600.
    const int number = value.toInt(&ok);
    if (!ok || number < min || number > max)
        throw damaged(kind, path, QStringLiteral("%1 must be a whole number from %2 to %3").arg(key).arg(min).arg(max));
    return number;
}

// A reader sees the old settings or the new ones, and a failure leaves the
// old file as it was.
void writeEntries(const FileKind &kind, const QString &path, const Entries &entries)
{
    const QByteArray content = serialise(kind, entries);
    const auto failed = [&](const QString &why) {
        return SettingsError(QStringLiteral("Cannot write the %1 file %2 (%3); check that its folder exists and is "
                                            "writable and that the disk has room")
                                 .arg(kind.what, path, why));
    };
    // QSaveFile writes to a temporary file beside path and replaces path only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failed(file.errorString());
    // Owner-only before the first byte goes in. Where the system has no such
    // permission bits (Windows) this does what it can; the file is still the
    // user's own in their folder.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure. cancelWriting ensures the temporary file never replaces
    // path, so the old contents stay.
    if (file.write(content) != content.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw failed(why);
    }
    // The rename into place happens here; if it fails, the old file is left as it was.
    if (!file.commit())
        throw failed(file.errorString());
}

} // namespace norvex::storage::keyvalue
