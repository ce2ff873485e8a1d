/*
 * Checks a report path against the run's folders. Each path is resolved through links first, then
 * tested in order: inside or equal to the source folder, a .txt or .docx name directly in the
 * output folder, then an existing file that is not an earlier report. The first match wins, and
 * every comparison ignores case.
 */
#include "norvex/batch/ReportPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace norvex::batch {
namespace {

// The path with every link resolved as far as the file system has it: the
// canonical path of the deepest part that exists, then the rest as written.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // Walks up one name at a time: for /a/b/c.csv with only /a existing, existing ends as /a and
    // rest as /b/c.csv.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        // No existing ancestor below the root, so the plain absolute path is used.
        if (slash <= 0)
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

bool isInsideOrSame(const QString &path, const QString &folder)
{
    if (path.compare(folder, Qt::CaseInsensitive) == 0)
        return true;
    // The added slash keeps /out2 from counting as inside /out.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix, Qt::CaseInsensitive);
}

bool hasArticleSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("docx"), Qt::CaseInsensitive) == 0;
}

} // namespace

bool isEarlierReport(const QString &path)
{
    const QByteArray start = QByteArray("\xEF\xBB\xBF") + QStringLiteral("文件名,模式,结果,").toUtf8();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than the header start reads fewer bytes and so compares unequal.
    return file.read(start.size()) == start;
}

ReportPathConflict reportPathConflict(const QString &reportPath, const QString &sourceFolder,
                                      const QString &outputFolder)
{
    const QString report = resolvedPath(reportPath);
    if (isInsideOrSame(report, resolvedPath(sourceFolder)))
        return ReportPathConflict::insideSourceFolder;
    const QString output = resolvedPath(outputFolder);
    const QString reportFolder = QFileInfo(report).absolutePath();
    if (reportFolder.compare(output, Qt::CaseInsensitive) == 0 && hasArticleSuffix(report))
        return ReportPathConflict::outputArticle;
    // An earlier report may be overwritten; any other existing file may not.
    if (QFileInfo::exists(report) && !isEarlierReport(report))
        return ReportPathConflict::existingFile;
    return ReportPathConflict::none;
}

} // namespace norvex::batch
