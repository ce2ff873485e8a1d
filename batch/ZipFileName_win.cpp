/*
 * Gives libzip the path as UTF-8, whatever the system code page.
 */
#include "ZipFileName.h"

namespace norvex::batch {

QByteArray zipFileName(const QString &path)
{
    return path.toUtf8();
}

} // namespace norvex::batch
