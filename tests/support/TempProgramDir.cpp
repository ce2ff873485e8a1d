/*
 * Points the program folder at a fresh temporary folder for the object's life and restores the
 * previous one on destruction. Helpers copy the test resources in and write or read files there,
 * and every failure throws std::runtime_error.
 */
#include "norvex/test/TempProgramDir.h"

#include "norvex/ProgramDir.h"
#include "norvex/test/TestConfig.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace norvex::test {

// The current folder is saved before any change so the destructor can put it back.
TempProgramDir::TempProgramDir() : m_previous(programDir())
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary program folder");
    setProgramDir(m_dir.path());
}

TempProgramDir::~TempProgramDir()
{
    setProgramDir(m_previous);
}

void TempProgramDir::copyResource(const QString &name) const
{
    const QString source = QString::fromUtf8(resourcesDir) + QLatin1Char('/') + name;
    // Removes any existing copy first, since QFile::copy does not overwrite an existing file.
    QFile::remove(filePath(name));
    if (!QFile::copy(source, filePath(name)))
        throw std::runtime_error("cannot copy resource " + name.toStdString());
}

void TempProgramDir::copyAllResources() const
{
    const QDir resources(QString::fromUtf8(resourcesDir));
    // Only plain files are copied; subfolders are left out.
    const QStringList names = resources.entryList(QDir::Files);
    for (const QString &name : names)
        copyResource(name);
}

void TempProgramDir::writeFile(const QString &name, const QByteArray &content) const
{
    QFile file(filePath(name));
    // A short write fails just as a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + name.toStdString());
}

QByteArray TempProgramDir::readFile(const QString &name) const
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + name.toStdString());
    return file.readAll();
}

} // namespace norvex::test
