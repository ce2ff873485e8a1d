/*
 * Keeps the program folder as one text behind a mutex and finds resource files from it. A file is
 * looked for beside the program first, then under the installed resource folder.
 */
#include "norvex/ProgramDir.h"

#include "norvex/BuildConfig.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace norvex {
namespace {
std::mutex dirMutex;
QString &dirValue()
{
    // A function-local static, so the text exists before any caller first uses it.
    static QString value;
    return value;
}
} // namespace

QString programDir()
{
    const std::lock_guard lock(dirMutex);
    return dirValue();
}

void setProgramDir(const QString &dir)
{
    const std::lock_guard lock(dirMutex);
    // Stored cleaned and with native separators, so the joins with QDir::separator() below give
    // native paths.
    dirValue() = QDir::toNativeSeparators(QDir::cleanPath(dir));
}

namespace {

QString installedResourcePath(const QString &fileName)
{
    // Joined with '/' and then cleaned and converted, so the result has native separators like
    // besideProgram.
    return QDir::toNativeSeparators(QDir::cleanPath(
        programDir() + QLatin1Char('/') + QLatin1String(build::installedResourceDir) + QLatin1Char('/') + fileName));
}

} // namespace

QString resourcePath(const QString &fileName)
{
    const QString besideProgram = programDir() + QDir::separator() + fileName;
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    const QString installed = installedResourcePath(fileName);
    return QFileInfo::exists(installed) ? installed : besideProgram;
}

bool runsFromSystemLayout()
{
    // The signing script ships with every install; where it lies tells the layout.
    const QString marker = QStringLiteral("webtrans.js");
    return !QFileInfo::exists(programDir() + QDir::separator() + marker) &&
           QFileInfo::exists(installedResourcePath(marker));
}

} // namespace norvex
