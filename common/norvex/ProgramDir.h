#pragma once

#include <QString>

namespace norvex {

// The folder that holds the running executable. Every resource file and the
// settings file are opened from it. Set once at start (from
// QCoreApplication::applicationDirPath()); tests point it at a temporary folder.
QString programDir();
void setProgramDir(const QString &dir);

// programDir() joined with fileName by the platform's separator.
QString resourcePath(const QString &fileName);

} // namespace norvex
