/*
 * Uses Qt's standard-paths test mode in place of XDG_CONFIG_HOME, which is unset for the object's
 * life. The norvexai folder under the test-mode config location is removed on construction and on
 * destruction. Every lookup first checks that the location lies under a qttest folder and throws
 * otherwise.
 */
#include "norvex/test/UserConfigHome.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace norvex::test {
namespace {

QString testModeConfigFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!folder.contains(QStringLiteral("/qttest")))
        throw std::runtime_error("the configuration folder " + folder.toStdString() + " is not Qt's test folder");
    return folder + QStringLiteral("/norvexai");
}

} // namespace

UserConfigHome::UserConfigHome() : m_env("XDG_CONFIG_HOME", QByteArray())
{
    // Test mode is turned on before the lookup that follows, which demands a qttest location.
    QStandardPaths::setTestModeEnabled(true);
    QDir(testModeConfigFolder()).removeRecursively();
}

UserConfigHome::~UserConfigHome()
{
    QDir(testModeConfigFolder()).removeRecursively();
    QStandardPaths::setTestModeEnabled(false);
}

QString UserConfigHome::path() const
{
    const QString folder = testModeConfigFolder();
    // Creates the folder on demand, since construction removed it.
    QDir().mkpath(folder);
    return folder;
}

QString UserConfigHome::settingsFile() const
{
    return QDir::toNativeSeparators(testModeConfigFolder() + QStringLiteral("/Verification.ini"));
}

} // namespace norvex::test
