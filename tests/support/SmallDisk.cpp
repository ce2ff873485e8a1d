#include "norvex/test/SmallDisk.h"

#include "norvex/FileSystem.h"

#include <QByteArray>
#include <QFile>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace norvex::test {
namespace {

constexpr unsigned long kMountFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;

// Bytes the injected fault still lets through.
std::atomic<qint64> roomLeft{0};

std::int64_t writeWithinRoom(int descriptor, const char *data, std::size_t size)
{
    const qint64 room = roomLeft.load();
    if (room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const std::size_t allowed = std::min<std::size_t>(size, static_cast<std::size_t>(room));
    const ssize_t written = ::write(descriptor, data, allowed);
    if (written > 0)
        roomLeft -= written;
    return written;
}

QByteArray tmpfsOptions(qint64 bytes)
{
    return "size=" + QByteArray::number(bytes) + ",mode=0755";
}

} // namespace

SmallDisk::SmallDisk(qint64 bytes) : m_size(bytes)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    const QByteArray path = QFile::encodeName(m_dir.path());
    m_mounted = ::mount("norvex-test", path.constData(), "tmpfs", kMountFlags, tmpfsOptions(bytes).constData()) == 0;
    if (!m_mounted) {
        roomLeft = bytes;
        files::testing::replaceWriteCall(&writeWithinRoom);
    }
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    else
        files::testing::replaceWriteCall(nullptr);
}

void SmallDisk::fill()
{
    if (!m_mounted) {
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
        QFile::remove(filePath(QStringLiteral(".filler")));
        if (::mount("norvex-test", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_REMOUNT | kMountFlags,
                    tmpfsOptions(bytes).constData()) != 0)
            throw std::runtime_error("cannot resize the tmpfs");
    } else {
        roomLeft = std::max<qint64>(roomLeft.load(), 0) + (bytes - m_size);
    }
    m_size = bytes;
}

} // namespace norvex::test
