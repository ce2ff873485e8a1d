/*
 * Makes a folder refuse new files by trying, in order, permission bits, a read-only bind mount and
 * the immutable attribute, and keeping the first one a probe file confirms. m_means records which
 * one holds so undo(), also run by the destructor, reverses exactly that one. A means that applies
 * but does not stop the probe is undone before the next is tried; if all three fail, the folder
 * stays writable with means None.
 */
#include "norvex/test/UnwritableFolder.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace norvex::test {
namespace {

// Runs fn on an open descriptor of the folder; false when it cannot be opened.
template <typename Fn> bool withFolder(const QString &path, Fn fn)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fn(fd);
    ::close(fd);
    return ok;
}

bool setImmutable(const QString &path, bool on)
{
    return withFolder(path, [on](int fd) {
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        // Changes only the immutable bit and keeps the folder's other attribute flags as read.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    });
}

} // namespace

bool folderRefusesNewFiles(const QString &path)
{
    const QByteArray probe = QFile::encodeName(path + QStringLiteral("/.unwritable-probe"));
    // O_EXCL either creates a fresh file or fails, so an existing file cannot pass for success;
    // any failure to create counts as refusal.
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
}

UnwritableFolder::UnwritableFolder(QString path) : m_path(std::move(path))
{
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return;
    // Keeps the permission and special bits, the part chmod restores in undo().
    m_savedMode = info.st_mode & 07777;
    // Each try leaves the folder as it was when it does not work.
    [[maybe_unused]] const bool refused = tryPermissions() || tryReadOnlyMount() || tryImmutable();
}

UnwritableFolder::~UnwritableFolder()
{
    undo();
}

const char *UnwritableFolder::describe(Means means)
{
    switch (means) {
    case Means::None:
        return "nothing (the folder stays writable)";
    case Means::Permissions:
        return "permission bits";
    case Means::ReadOnlyMount:
        return "a read-only bind mount";
    case Means::Immutable:
        return "the immutable attribute";
    }
    return "?";
}

bool UnwritableFolder::tryPermissions()
{
    const QByteArray name = QFile::encodeName(m_path);
    // 0555 takes away write permission, and the probe decides whether that alone stops creation.
    if (::chmod(name.constData(), 0555) != 0)
        return false;
    m_means = Means::Permissions;
    if (folderRefusesNewFiles(m_path))
        return true;
    undo();
    return false;
}

bool UnwritableFolder::tryReadOnlyMount()
{
    const QByteArray name = QFile::encodeName(m_path);
    // Binding the folder onto itself makes a mount of its own, which the read-only remount then
    // needs.
    if (::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    m_means = Means::ReadOnlyMount;
    if (::mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
        folderRefusesNewFiles(m_path))
        return true;
    // Detaches the bind mount when the remount failed or did not stop the probe.
    undo();
    return false;
}

bool UnwritableFolder::tryImmutable()
{
    if (!setImmutable(m_path, true))
        return false;
    m_means = Means::Immutable;
    if (folderRefusesNewFiles(m_path))
        return true;
    undo();
    return false;
}

void UnwritableFolder::undo()
{
    const QByteArray name = QFile::encodeName(m_path);
    switch (m_means) {
    case Means::None:
        return;
    case Means::Permissions:
        ::chmod(name.constData(), m_savedMode);
        break;
    case Means::ReadOnlyMount:
        ::umount2(name.constData(), MNT_DETACH);
        break;
    case Means::Immutable:
        setImmutable(m_path, false);
        break;
    }
    // Resetting to None makes a second undo(), such as the destructor's after a failed try, do
    // nothing.
    m_means = Means::None;
}

} // namespace norvex::test
