#include "norvex/FileSystem.h"

#include "FileSystemPlatform.h"

#include "norvex/Errors.h"
#include "norvex/Gbk.h"
#include "norvex/Utf8.h"

#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace norvex::files {
namespace {

// U+DC80..U+DCFF: one stray byte 0x80..0xFF of a name (see encodePath).
constexpr char16_t kEscapeBase = 0xDC00;

bool isEscapedByte(const QString &text, int i)
{
    const char16_t u = text.at(i).unicode();
    const bool pairedLow = i > 0 && text.at(i - 1).isHighSurrogate();
    return u >= 0xDC80 && u <= 0xDCFF && !pairedLow;
}

bool hasEscapedBytes(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (isEscapedByte(text, i))
            return true;
    }
    return false;
}

QString systemError(int error)
{
    return qt_error_string(error);
}

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Q_DISABLE_COPY_MOVE(Descriptor)

    int get() const { return m_descriptor; }
    int release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// Why a path is not a regular file, for a message; empty when it is one.
QString notRegularReason(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("is a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a pipe (FIFO), not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device, not a regular file");
    return QStringLiteral("is not a regular file");
}

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

// The file a link at the target points to, so that writing replaces the
// destination and keeps the link; the target itself otherwise (and for a
// dangling link, which is then replaced by the file).
QByteArray writeDestination(const QByteArray &target)
{
    struct stat info {};
    if (::lstat(target.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return target;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(target.constData(), nullptr), &std::free);
    return resolved ? QByteArray(resolved.get()) : target;
}

// A temporary file of ours beside the target. The name is short (a target
// name near the length limit leaves no room for a suffix) and ends in
// neither .txt nor .docx, so a leftover after a crash is never an article.
Descriptor createTemporaryBeside(const QByteArray &folder, QByteArray &temporaryPath, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath =
            folder + "/.norvex-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        const int descriptor = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0)
            return Descriptor(descriptor);
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    throw FileError(
        QStringLiteral("cannot create a file in %1: %2").arg(displayName(decodePath(folder)), systemError(error)));
}

} // namespace

QByteArray encodePath(const QString &path)
{
    if (!hasEscapedBytes(path))
        return path.toUtf8();
    QByteArray bytes;
    bytes.reserve(path.size() * 3);
    int runStart = 0;
    for (int i = 0; i < path.size(); ++i) {
        if (!isEscapedByte(path, i))
            continue;
        bytes += QStringView(path).mid(runStart, i - runStart).toUtf8();
        bytes += static_cast<char>(path.at(i).unicode() - kEscapeBase);
        runStart = i + 1;
    }
    bytes += QStringView(path).mid(runStart).toUtf8();
    return bytes;
}

QString decodePath(const QByteArray &bytes)
{
    QString text;
    int start = 0;
    while (start < bytes.size()) {
        const QByteArray rest = QByteArray::fromRawData(bytes.constData() + start, bytes.size() - start);
        const std::optional<int> bad = invalidUtf8Offset(rest);
        const int validLength = bad ? *bad : rest.size();
        text += decodeUtf8(QByteArray(rest.constData(), validLength));
        if (!bad)
            break;
        text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(rest.at(validLength))));
        start += validLength + 1;
    }
    return text;
}

QString displayName(const QString &name)
{
    if (!hasEscapedBytes(name))
        return name;
    // A name of ASCII and stray bytes only is most likely GBK from Windows;
    // a name that also holds valid UTF-8 beyond ASCII is not one encoding.
    bool onlyAsciiAndStrayBytes = true;
    for (int i = 0; i < name.size(); ++i) {
        if (name.at(i).unicode() >= 0x80 && !isEscapedByte(name, i))
            onlyAsciiAndStrayBytes = false;
    }
    if (onlyAsciiAndStrayBytes) {
        try {
            return decodeGbk(encodePath(name));
        } catch (const EncodingError &) {
        }
    }
    QString shown;
    for (int i = 0; i < name.size(); ++i) {
        if (isEscapedByte(name, i))
            shown +=
                QStringLiteral("\\x") +
                QString::number(name.at(i).unicode() - kEscapeBase, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += name.at(i);
    }
    return shown;
}

QStringList folderEntries(const QString &folder)
{
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(encodePath(folder).constData()));
    if (!dir) {
        const int error = errno;
        throw FileError(QStringLiteral("cannot list the folder %1: %2").arg(displayName(folder), systemError(error)));
    }
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                const int error = errno;
                throw FileError(
                    QStringLiteral("cannot list the folder %1: %2").arg(displayName(folder), systemError(error)));
            }
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(decodePath(name));
    }
    return names;
}

void checkFolderWritable(const QString &folder)
{
    const QByteArray path = encodePath(folder);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        const int error = errno;
        throw FileError(QStringLiteral("folder %1: %2").arg(displayName(folder), systemError(error)));
    }
    if (!S_ISDIR(info.st_mode))
        throw FileError(QStringLiteral("%1 is not a folder").arg(displayName(folder)));
    // access() answers for this process's rights and for read-only mounts alike.
    if (::access(path.constData(), W_OK | X_OK) != 0) {
        const int error = errno;
        throw FileError(
            QStringLiteral("cannot write into the folder %1: %2").arg(displayName(folder), systemError(error)));
    }
}

RegularFile::RegularFile(const QString &path)
{
    const QByteArray bytes = encodePath(path);
    const auto refuse = [&path](const QString &why) {
        return FileError(QStringLiteral("%1 %2").arg(displayName(path), why));
    };
    const auto failed = [&path](const char *what, int error) {
        return FileError(
            QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), displayName(path), systemError(error)));
    };

    // The type is looked at before opening, so that no device is ever
    // opened (some act on open), and again on the descriptor, which is what
    // is read (the path may have been swapped in between).
    struct stat info {};
    if (::stat(bytes.constData(), &info) != 0)
        throw failed("open", errno);
    if (const QString why = notRegularReason(info.st_mode); !why.isEmpty())
        throw refuse(why);

    Descriptor file(::open(bytes.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        throw failed("open", errno);
    if (::fstat(file.get(), &info) != 0)
        throw failed("read", errno);
    if (const QString why = notRegularReason(info.st_mode); !why.isEmpty())
        throw refuse(why);
    // Non-blocking means nothing for a regular file; cleared for whoever
    // takes the descriptor over.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    m_size = static_cast<qint64>(info.st_size);
    m_ownerOnly = (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    m_descriptor = file.release();
}

RegularFile::~RegularFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int RegularFile::release()
{
    return std::exchange(m_descriptor, -1);
}

void writeFileAtomically(const QString &path, const QByteArray &bytes, FileRights rights)
{
    const bool ownerOnly = rights == FileRights::ownerOnly;
    const QByteArray target = writeDestination(encodePath(path));
    QByteArray temporaryPath;
    Descriptor file = createTemporaryBeside(folderOf(target), temporaryPath, ownerOnly ? 0600 : 0666);

    // Until the rename has happened, every way out removes the temporary file.
    struct TemporaryRemover {
        const QByteArray &path;
        bool keep = false;
        ~TemporaryRemover()
        {
            if (!keep)
                ::unlink(path.constData());
        }
    } remover{temporaryPath};

    const auto failed = [&path](const char *step, int error) {
        return FileError(
            QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(step), displayName(path), systemError(error)));
    };

    // A file being replaced keeps its permissions, those of others aside
    // when it is to be the owner's alone.
    struct stat old {};
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(file.get(), old.st_mode & (ownerOnly ? 0700 : 07777));

    writeAll(file.get(), bytes, path);
    // The content (and the size that goes with it) on the disk before the
    // rename; some file systems report a full disk or a broken medium only
    // here. The file's other metadata need not wait for it.
    if (::fdatasync(file.get()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS)
        throw failed("write", errno);
    if (::close(file.release()) != 0)
        throw failed("write", errno);
    if (::rename(temporaryPath.constData(), target.constData()) != 0)
        throw failed("save", errno);
    remover.keep = true;
}

void ignoreFileSizeSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

namespace platform {

std::int64_t readSome(int descriptor, char *data, std::size_t size)
{
    return ::read(descriptor, data, size);
}

std::int64_t writeSome(int descriptor, const char *data, std::size_t size)
{
    return ::write(descriptor, data, size);
}

void closeDescriptor(int descriptor)
{
    ::close(descriptor);
}

QString errorText(int error)
{
    return systemError(error);
}

} // namespace platform

} // namespace norvex::files
