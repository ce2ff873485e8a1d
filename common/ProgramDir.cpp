#include "norvex/ProgramDir.h"

#include <QDir>

#include <mutex>

namespace norvex {
namespace {
std::mutex dirMutex;
QString &dirValue()
{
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
    dirValue() = QDir::toNativeSeparators(QDir::cleanPath(dir));
}

QString resourcePath(const QString &fileName)
{
    return programDir() + QDir::separator() + fileName;
}

} // namespace norvex
