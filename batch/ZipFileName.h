#pragma once

#include <QByteArray>
#include <QString>

namespace norvex::batch {

// A path as libzip's zip_open takes it, one file per platform: the file
// system's own bytes on POSIX (ZipFileName_posix.cpp), UTF-8 on Windows,
// where libzip opens names through the wide-character calls
// (ZipFileName_win.cpp). The system's code page could not spell every name.
QByteArray zipFileName(const QString &path);

} // namespace norvex::batch
