#pragma once

#include <QString>
#include <QStringList>

namespace norvex::batch {

// Every entry name of the folder (files, subfolders, hidden and special
// entries alike, not descending), in the order the file system lists them:
// no sorting. A name that is not valid in the system's encoding is kept as
// files::decodePath() carries it, so it opens and writes under its own bytes.
// Throws FileError when the folder cannot be listed.
QStringList listFolder(const QString &path);

// The source names that the output names lack, compared exactly, in source
// order. Linear in the two lists: the output names go into a hash set.
QStringList pendingNames(const QStringList &sourceNames, const QStringList &outputNames);

} // namespace norvex::batch
