#pragma once

#include <QString>

#include <functional>
#include <mutex>

namespace norvex::storage {

// Where Verification.ini lives. Beside the program while the program folder
// takes new files (a portable folder, as it always was); otherwise, as in a
// read-only install or the system layout, in the user's own configuration
// folder (userConfigFolder()), which is created when needed. Same file, same
// format either way.
struct SettingsLocation {
    QString path; // the file to read and write
    // The program folder's copy when `path` is the user's file and that copy
    // exists: a user's file that does not exist yet starts as a copy of it.
    QString seed;
};
SettingsLocation locateSettings();
// The user's own folder of this program's settings, the same for the window
// and the command line: ~/.config/norvexai ($XDG_CONFIG_HOME) on Linux,
// %LOCALAPPDATA%\norvexai on Windows.
QString userConfigFolder();
QString settingsFilePath(); // locateSettings().path

// Whether a new file can be created in the folder, found out by creating
// and removing one: permission bits alone say nothing for an administrator,
// a read-only mount or a Windows ACL.
bool folderAcceptsNewFiles(const QString &folder);

// Held around every read and every save of the settings files in that
// folder (Verification.ini and the files beside it): the interface thread
// saves while a worker may be reading, and a save's read-merge-write must
// not interleave with another's. Never held while taking it again.
std::mutex &settingsFilesMutex();

// Test seam for machines where no folder refuses this process: replaces the
// program-folder check. An empty function restores the real one.
void setProgramFolderWritableCheck(std::function<bool(const QString &folder)> check);

} // namespace norvex::storage
