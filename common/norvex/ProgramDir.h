#pragma once

#include <QString>

namespace norvex {

// The folder that holds the running executable. Resource files are looked
// up from it (resourcePath), and the settings file lives in it while it is
// writable (storage/SettingsLocation.h). Set once at start (from
// QCoreApplication::applicationDirPath()); tests point it at a temporary folder.
QString programDir();
void setProgramDir(const QString &dir);

// Where a resource file is: beside the program (the portable folder and the
// build tree) or else in the system layout's share/norvexai folder. A file
// found in neither gives its path beside the program, so a missing file is
// reported there.
QString resourcePath(const QString &fileName);

// True when the program runs from the system install layout: its resources
// are not beside it but in share/norvexai next to its bin/ folder.
bool runsFromSystemLayout();

} // namespace norvex
