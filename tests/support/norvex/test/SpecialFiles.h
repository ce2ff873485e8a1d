#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <utility>

#ifndef _WIN32
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#endif

// Entries a folder of articles may hold besides regular files, and names
// that Qt cannot carry, made with the system's own calls.
namespace norvex::test {

#ifdef _WIN32

// Windows folders hold no pipes nor sockets, and its names are UTF-16 text,
// never stray bytes: the tests of such entries skip there.
inline constexpr bool kFoldersHoldSpecialEntries = false;

inline bool makeFifo(const QString &)
{
    return false;
}
inline bool makeSocketEntry(const QString &)
{
    return false;
}
inline bool writeRawNamedFile(const QString &, const QByteArray &, const QByteArray &)
{
    return false;
}
// Names are UTF-16 text here; the bytes are their UTF-8 (files::encodePath).
inline QByteArray readRawNamedFile(const QString &folder, const QByteArray &name)
{
    QFile file(folder + QLatin1Char('/') + QString::fromUtf8(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
}
inline void releaseFifoReader(const QString &) {}

class RawNamedFilesRemover {
public:
    explicit RawNamedFilesRemover(QString) {}
};

#else

inline constexpr bool kFoldersHoldSpecialEntries = true;

// Opens the FIFO for writing and closes it again, so that a reader blocked
// on it gets its end of file.
inline void releaseFifoReader(const QString &path)
{
    const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
}

inline bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// A Unix socket bound at the path; the entry stays after the socket closes.
inline bool makeSocketEntry(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    if (bytes.size() >= static_cast<int>(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// A file whose name is the given bytes, whatever the system's encoding.
inline bool writeRawNamedFile(const QString &folder, const QByteArray &name, const QByteArray &content)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
    return ::close(fd) == 0 && whole;
}

// The content of the file whose name is the given bytes; "<missing>" without one.
inline QByteArray readRawNamedFile(const QString &folder, const QByteArray &name)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return QByteArrayLiteral("<missing>");
    QByteArray content;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<int>(got));
    ::close(fd);
    return content;
}

// Removes every file of the folder by its bytes: QDir (and so QTemporaryDir)
// cannot see names that are not valid in the system's encoding. For a scope:
// declared after the folder, it runs first.
class RawNamedFilesRemover {
public:
    explicit RawNamedFilesRemover(QString folder) : m_folder(std::move(folder)) {}
    ~RawNamedFilesRemover()
    {
        const QByteArray folder = QFile::encodeName(m_folder);
        DIR *dir = ::opendir(folder.constData());
        if (dir == nullptr)
            return;
        while (const dirent *entry = ::readdir(dir))
            ::unlink((folder + '/' + entry->d_name).constData());
        ::closedir(dir);
    }
    RawNamedFilesRemover(const RawNamedFilesRemover &) = delete;
    RawNamedFilesRemover &operator=(const RawNamedFilesRemover &) = delete;

private:
    QString m_folder;
};

#endif

} // namespace norvex::test
