/*
 * Gives a test a folder that runs out of space. Where a tmpfs of the given size can be mounted on
 * a temporary folder, that tmpfs is used. Otherwise the files library's write call is swapped for
 * one that fails with ENOSPC once a shared byte budget is spent. fill() uses up the space,
 * resize() changes the limit, and the destructor unmounts or restores the write call.
 */
#include "norvex/test/SmallDisk.h"

#include "norvex/FileSystem.h"

#include <QByteArray>
#include <QFile>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace norvex::test {
namespace {

#ifdef _WIN32
// Windows mounts nothing on a folder: the injected fault it is.
bool mountTmpfs(const QString &, qint64, bool)
{
    return false;
}

void unmount(const QString &) {}

std::int64_t systemWrite(int descriptor, const char *data, std::size_t size)
{
    return ::_write(descriptor, data, static_cast<unsigned>(size));
}
#else
bool mountTmpfs(const QString &folder, qint64 bytes, bool remount)
{
    const unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC | (remount ? MS_REMOUNT : 0);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    return ::mount("norvex-test", QFile::encodeName(folder).constData(), "tmpfs", flags, options.constData()) == 0;
}

void unmount(const QString &folder)
{
    ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
}

std::int64_t systemWrite(int descriptor, const char *data, std::size_t size)
{
    return ::write(descriptor, data, size);
}
#endif

// Bytes the injected fault still lets through.
std::atomic<qint64> roomLeft{0};

std::int64_t writeWithinRoom(int descriptor, const char *data, std::size_t size)
{
    const qint64 room = roomLeft.load();
    if (room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    // Cuts a write down to the room left: a 10-byte write with 4 bytes left writes 4, and the next
    // write fails with ENOSPC.
    const std::size_t allowed = std::min<std::size_t>(size, static_cast<std::size_t>(room));
    const std::int64_t written = systemWrite(descriptor, data, allowed);
    // A failed write (-1) or a zero-byte write leaves the budget as it was.
    if (written > 0)
        roomLeft -= written;
    return written;
}

} // namespace

SmallDisk::SmallDisk(qint64 bytes) : m_size(bytes)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_mounted = mountTmpfs(m_dir.path(), bytes, false);
    if (!m_mounted) {
        roomLeft = bytes;
        files::testing::replaceWriteCall(&writeWithinRoom);
    }
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        unmount(m_dir.path());
    else
        files::testing::replaceWriteCall(nullptr);
}

void SmallDisk::fill()
{
    if (!m_mounted) {
        // Without a mount, filling is just an empty budget.
        roomLeft = 0;
        return;
    }
    QFile filler(filePath(QStringLiteral(".filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw std::runtime_error("cannot create the filler file");
    const QByteArray block(4096, 'f');
    while (filler.write(block) > 0) {
    }
    // The last page may still take a few bytes: take those too.
    while (filler.write("f", 1) > 0) {
    }
}

void SmallDisk::resize(qint64 bytes)
{
    if (m_mounted) {
        // Removes the filler so the space fill() took is free again under the new size.
        QFile::remove(filePath(QStringLiteral(".filler")));
        if (!mountTmpfs(m_dir.path(), bytes, true))
            throw std::runtime_error("cannot resize the tmpfs");
    } else {
        // Shifts the budget by the change in size, counting an overdrawn budget as zero: with 100
        // bytes left, growing from 1000 to 1500 leaves 600.
        roomLeft = std::max<qint64>(roomLeft.load(), 0) + (bytes - m_size);
    }
    m_size = bytes;
}

} // namespace norvex::test
