#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>

namespace norvex {
class SettingsDamagedError;
}

// The shape Network.ini and Engines.ini share: "key=value" lines under one
// heading, readable and editable by hand, written whole and owner-only.
// Internal to the storage layer.
namespace norvex::storage::keyvalue {

using Entries = QList<std::pair<QString, QString>>; // in file order

// Which file a message is about: "network settings", "engine settings".
struct FileKind {
    QString what;       // for messages
    QByteArray heading; // "[network]"
};

// Held around each read and each save of these files, so that a save's
// read-modify-write is not interleaved with another's.
std::mutex &fileMutex();

SettingsDamagedError damaged(const FileKind &kind, const QString &path, const QString &why);

// The file's entries; nullopt when there is no file yet. Throws
// SettingsDamagedError / SettingsUnreadableError.
std::optional<Entries> readEntries(const FileKind &kind, const QString &path);

// The entries to save over: the file's own, none for a missing or damaged
// file (the user is replacing the settings as a whole).
Entries entriesToReplace(const FileKind &kind, const QString &path);

void setEntry(Entries &entries, const QString &key, const QString &value);

// A whole number within [min, max]; damaged() otherwise.
int boundedNumber(const FileKind &kind, const QString &path, const QString &key, const QString &value, int min,
                  int max);

// The heading and the entries, written beside the old file owner-only and
// renamed into place only when complete (SettingsError otherwise).
void writeEntries(const FileKind &kind, const QString &path, const Entries &entries);

} // namespace norvex::storage::keyvalue
