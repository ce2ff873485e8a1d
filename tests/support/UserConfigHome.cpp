/*
 * Points XDG_CONFIG_HOME at a temporary folder for the object's life, so Qt's generic config
 * location resolves there. settingsFile() checks that it does before naming the Verification.ini
 * inside it, and throws otherwise.
 */
#include "norvex/test/UserConfigHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <stdexcept>

namespace norvex::test {

UserConfigHome::UserConfigHome() : m_env("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()))
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary configuration folder");
}

UserConfigHome::~UserConfigHome() = default;

QString UserConfigHome::path() const
{
    return m_dir.path();
}

QString UserConfigHome::settingsFile() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // A location other than the temporary folder throws instead of yielding a path outside it.
    if (folder != m_dir.path())
        throw std::runtime_error("the configuration folder " + folder.toStdString() + " is not the test's own");
    return QDir::toNativeSeparators(folder + QStringLiteral("/norvexai/Verification.ini"));
}

} // namespace norvex::test
