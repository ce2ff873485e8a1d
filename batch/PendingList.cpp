#include "norvex/batch/PendingList.h"

#include "norvex/Errors.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

namespace norvex::batch {

QStringList listFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw FileError(QStringLiteral("folder %1 does not exist").arg(path));
    if (!info.isDir())
        throw FileError(QStringLiteral("%1 is not a folder").arg(path));
    if (!info.isReadable() || !info.isExecutable())
        throw FileError(QStringLiteral("folder %1 cannot be read").arg(path));

    // The iterator hands the entries over as the file system yields them;
    // QDir::entryList would be just as good only with QDir::Unsorted.
    QStringList names;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    return names;
}

QStringList pendingNames(const QStringList &sourceNames, const QStringList &outputNames)
{
    QSet<QString> present;
    present.reserve(outputNames.size());
    for (const QString &name : outputNames)
        present.insert(name);

    QStringList pending;
    for (const QString &name : sourceNames) {
        if (!present.contains(name))
            pending.append(name);
    }
    return pending;
}

} // namespace norvex::batch
