#include "norvex/batch/PendingList.h"

#include "norvex/FileSystem.h"

#include <QSet>

namespace norvex::batch {

QStringList listFolder(const QString &path)
{
    // Straight from the system, not through QDir: Qt drops names that are
    // not valid in the system's encoding, and those articles would vanish
    // from the run without a word.
    return files::folderEntries(path);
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
