#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

namespace norvex::storage {

// One map of text keys to text values, kept in Verification.ini beside the
// program or in the user's configuration folder (SettingsLocation.h).
using SettingsMap = QMap<QString, QString>;

// The keys of the kept values, as the file has always named them.
namespace keys {
inline const QString sourceFolder = QStringLiteral("path1");
inline const QString outputFolder = QStringLiteral("path2");
inline const QString announcement = QStringLiteral("gonggao");
// The replacement list's two fields as last used, so it survives a restart.
// Added later: a file without them is as valid as before.
inline const QString replacementSearch = QStringLiteral("replaceSearch");
inline const QString replacementWith = QStringLiteral("replaceWith");
} // namespace keys

// A real settings file holds a few short texts; anything beyond this is not
// read (a huge file would freeze the window) and counts as damaged.
inline constexpr qint64 kMaxSettingsFileSize = qint64(4) * 1024 * 1024;

// The whole map as the file holds it now; creates the file with the three
// kept keys (path1, path2, gonggao: empty texts) when it does not exist, or
// as a copy of the program folder's file when the user's file is used.
// Throws SettingsDamagedError for a file that is not a settings map (empty,
// cut short, garbled, over kMaxSettingsFileSize), SettingsUnreadableError
// when what stands there cannot be read as a file, SettingsError when a
// missing file cannot be created; the file is left untouched.
SettingsMap readSettingsMap();

// Merges the named kept keys (path1, path2, gonggao, replaceSearch,
// replaceWith) into the stored map and
// replaces the file as a whole; other names are ignored, unknown keys already
// in the file survive. Throws like readSettingsMap(), and SettingsError when the new
// file cannot be written (a read-only folder, a full disk), which leaves the
// old file as it was.
void saveSettings(const SettingsMap &values);

// The kept values, with the empty text for any the map lacks.
struct Settings {
    QString sourceFolder;
    QString outputFolder;
    QString announcement;
    QString replacementSearch; // the search field's text
    QString replacementWith;   // the replacement field's text
};
Settings readSettings(); // readSettingsMap(), typed; throws like readSettingsMap()

} // namespace norvex::storage
