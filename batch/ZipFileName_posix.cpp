/*
 * Hands libzip the path encoded as the file system's bytes.
 */
#include "ZipFileName.h"

#include <QFile>

namespace norvex::batch {

QByteArray zipFileName(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace norvex::batch
