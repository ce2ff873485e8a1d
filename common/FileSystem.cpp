// The file operations that do not depend on the platform; the rest is in
// FileSystemPosix.cpp and FileSystemWin.cpp.

#include "FileSystemPlatform.h"
#include "norvex/Errors.h"
#include "norvex/FileSystem.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace norvex::files {
namespace {

// A write hook for tests; null means the platform's own write. It is atomic because it may be
// swapped while other threads are writing.
std::atomic<testing::WriteCall> currentWriteCall{nullptr};

// Builds a message such as "cannot read <name>: <error text>" from the errno value.
FileError failed(const char *step, const QString &path, int error)
{
    return FileError(
        QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(step), displayName(path), platform::errorText(error)));
}

// Closes the descriptor on every exit from readOpened, whether by return or by throw.
class DescriptorCloser {
public:
    explicit DescriptorCloser(int descriptor) : m_descriptor(descriptor) {}
    ~DescriptorCloser() { platform::closeDescriptor(m_descriptor); }
    Q_DISABLE_COPY_MOVE(DescriptorCloser)

private:
    int m_descriptor;
};

// The rest of an opened file, as readRegularFile() reads it.
QByteArray readOpened(RegularFile &file, const QString &path, qint64 maxBytes)
{
    const auto tooLarge = [&] {
        return FileTooLargeError(
            QStringLiteral("%1 holds more than %2 bytes, more than any article").arg(displayName(path)).arg(maxBytes));
    };
    // An early refusal based on the reported size. The loop below still enforces the limit on the
    // bytes actually read.
    if (file.size() > maxBytes)
        throw tooLarge();

    // The size is only a hint: the file may grow meanwhile, and some (under
    // /proc) claim none at all. At most maxBytes + 1 bytes are read.
    const int descriptor = file.release();
    const DescriptorCloser closer(descriptor);
    QByteArray content;
    content.reserve(static_cast<int>(file.size()) + 1);
    constexpr qint64 chunk = 64 * 1024;
    for (;;) {
        // room is what may still be read before content passes maxBytes + 1 bytes. With maxBytes
        // at 100000, the reads ask for 65536 and then 34465 bytes. A file of exactly 100000 bytes
        // ends on a read that returns 0, while one byte more leaves room at 0 and throws.
        const qint64 room = std::min(chunk, maxBytes + 1 - content.size());
        if (room <= 0)
            throw tooLarge();
        const int old = content.size();
        content.resize(old + static_cast<int>(room));
        const std::int64_t got = platform::readSome(descriptor, content.data() + old, static_cast<std::size_t>(room));
        if (got < 0) {
            const int error = errno;
            // The resize is undone, so a retried read appends at the same place. An interrupted
            // read (EINTR) is simply retried.
            content.resize(old);
            if (error == EINTR)
                continue;
            throw failed("read", path, error);
        }
        content.resize(old + static_cast<int>(got));
        // A read that returns zero bytes means end of file.
        if (got == 0)
            break;
    }
    return content;
}

} // namespace

QByteArray readRegularFile(const QString &path, qint64 maxBytes)
{
    RegularFile file(path);
    return readOpened(file, path, maxBytes);
}

QByteArray readOwnerOnlyFile(const QString &path, qint64 maxBytes)
{
    RegularFile file(path);
    if (!file.ownerOnly())
        throw FileOpenToOthersError(
            QStringLiteral("%1 may be read or changed by users other than its owner").arg(displayName(path)));
    return readOpened(file, path, maxBytes);
}

void writeAll(int descriptor, const QByteArray &bytes, const QString &path)
{
    // Loaded once, so a single call uses one write function throughout, even if the hook is
    // replaced meanwhile.
    const testing::WriteCall call = currentWriteCall.load();
    const char *data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const std::int64_t written =
            call != nullptr ? call(descriptor, data, left) : platform::writeSome(descriptor, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw failed("write", path, errno);
        }
        // A write that makes no progress is reported as a full disk, instead of looping forever.
        if (written == 0)
            throw failed("write", path, ENOSPC);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

namespace testing {

WriteCall replaceWriteCall(WriteCall call)
{
    // Returns the previous hook, so that a test can put it back afterwards.
    return currentWriteCall.exchange(call);
}

} // namespace testing

bool isTemporaryFileName(const QString &name)
{
    // The platform files name them ".norvex-" + a random 64-bit number in base 36 + ".tmp".
    static const QRegularExpression pattern(QStringLiteral("^\\.norvex-[0-9a-z]{1,13}\\.tmp$"));
    // The anchors make the whole name match, so a name that only contains the pattern is not
    // taken.
    return pattern.match(name).hasMatch();
}

// Removes matching temporary files in folder that are older than olderThan, and returns how many
// were removed. A folder that cannot be listed gives 0.
int removeAbandonedTemporaryFiles(const QString &folder, std::chrono::seconds olderThan)
{
    QStringList names;
    try {
        names = folderEntries(folder);
    } catch (const FileError &) {
        return 0;
    }
    // For example, an olderThan of 3600 s keeps any file modified within the last hour.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-olderThan.count());
    int removed = 0;
    for (const QString &name : std::as_const(names)) {
        if (!isTemporaryFileName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        // Symbolic links and anything that is not a regular file are left alone, even when the
        // name matches.
        if (info.isSymLink() || !info.isFile() || info.lastModified().toUTC() >= cutoff)
            continue;
        // A removal that fails is skipped and not counted.
        if (QFile::remove(path))
            ++removed;
    }
    return removed;
}

} // namespace norvex::files
