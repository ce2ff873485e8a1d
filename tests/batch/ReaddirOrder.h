#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <dirent.h>

namespace norvex::batch {

// The order in which the operating system itself hands out a folder's
// entries, read without the code under test.
inline QStringList readdirOrder(const QString &path)
{
    QStringList names;
    DIR *dir = opendir(QFile::encodeName(path).constData());
    if (dir == nullptr)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    closedir(dir);
    return names;
}

} // namespace norvex::batch
