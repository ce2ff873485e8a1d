#include "norvex/storage/SettingsLocation.h"

#include "norvex/ProgramDir.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <mutex>
#include <utility>

namespace norvex::storage {
namespace {

const QString fileName = QStringLiteral("Verification.ini");

std::mutex checkMutex;
std::function<bool(const QString &)> &writableCheck()
{
    static std::function<bool(const QString &)> check;
    return check;
}

bool programFolderWritable(const QString &folder)
{
    std::function<bool(const QString &)> check;
    {
        const std::lock_guard lock(checkMutex);
        check = writableCheck();
    }
    return check ? check(folder) : folderAcceptsNewFiles(folder);
}

QString besideProgram()
{
    return programDir() + QDir::separator() + fileName;
}

QString inUserConfigFolder()
{
    const QString folder = userConfigFolder();
    // A failure here shows as the failed write of the file, which names the path.
    QDir().mkpath(folder);
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + fileName);
}

} // namespace

QString userConfigFolder()
{
    // Named here, not after the running program: the window (norvexai) and
    // the command line (norvexai-cli) must find the same files.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/norvexai");
}

bool folderAcceptsNewFiles(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/.norvexai-write-test-XXXXXX"));
    return probe.open(); // removed again when probe goes
}

SettingsLocation locateSettings()
{
    const QString beside = besideProgram();
    // An installed program's bin/ is no place for a user's file, even when
    // it is writable (as for root).
    if (!runsFromSystemLayout() && programFolderWritable(programDir()))
        return {beside, {}};
    return {inUserConfigFolder(), QFileInfo(beside).isFile() ? beside : QString()};
}

QString settingsFilePath()
{
    return locateSettings().path;
}

std::mutex &settingsFilesMutex()
{
    static std::mutex mutex;
    return mutex;
}

void setProgramFolderWritableCheck(std::function<bool(const QString &)> check)
{
    const std::lock_guard lock(checkMutex);
    writableCheck() = std::move(check);
}

} // namespace norvex::storage
