#include "norvex/test/UnwritableFolder.h"

#include <QFile>
#include <QUuid>

#include <utility>

namespace norvex::test {

// None of the POSIX ways exists on Windows, and an access-list entry denying
// new files, the Windows way, is not enforced by Wine, where these tests run:
// the folder stays as it is and means() is None.
UnwritableFolder::UnwritableFolder(QString path) : m_path(std::move(path)) {}

UnwritableFolder::~UnwritableFolder() = default;

const char *UnwritableFolder::describe(Means means)
{
    return means == Means::None ? "nothing (the folder stays writable)" : "?";
}

bool UnwritableFolder::tryPermissions()
{
    return false;
}

bool UnwritableFolder::tryReadOnlyMount()
{
    return false;
}

bool UnwritableFolder::tryImmutable()
{
    return false;
}

void UnwritableFolder::undo() {}

bool folderRefusesNewFiles(const QString &path)
{
    QFile probe(path + QStringLiteral("/.unwritable-probe-") + QUuid::createUuid().toString(QUuid::Id128));
    if (!probe.open(QIODevice::NewOnly))
        return true;
    probe.close();
    probe.remove();
    return false;
}

} // namespace norvex::test
