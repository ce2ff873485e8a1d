#pragma once

#include <QString>

namespace norvex::batch {

// Where a report asked for by path would do harm. A run reads its articles
// from the source folder and renames its results into the output folder, so
// a report there can replace an article before it is read, or be replaced
// by a result; and an existing file that is not an earlier report would be
// emptied by the first row.
enum class ReportPathConflict {
    none,
    insideSourceFolder, // in the source folder or below it
    outputArticle,      // a .txt or .docx name in the output folder itself
    existingFile,       // exists, and is no report of ours
};

// Checks the path against both folders before anything is read or written.
// Links are followed and names compared without regard to case, since the
// file systems our users keep articles on mostly ignore it.
ReportPathConflict reportPathConflict(const QString &reportPath, const QString &sourceFolder,
                                      const QString &outputFolder);

// Whether the file starts as every report does: the byte-order mark and the
// header's first cells.
bool isEarlierReport(const QString &path);

} // namespace norvex::batch
