#include "norvex/FileSystem.h"

#include "FileSystemPlatform.h"

#include "norvex/Errors.h"

#include <QDir>
#include <QRandomGenerator>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace norvex::files {
namespace {

// Windows refuses to open or replace a file that another program (a second
// instance, a virus scanner, the search indexer) holds at that instant; such
// a refusal is tried again for a short while before it counts.
constexpr int kBusyAttempts = 40;
constexpr auto kBusyPause = std::chrono::milliseconds(25);

// Paths near MAX_PATH need the long-path prefix, which takes only a clean,
// absolute path with backslashes.
std::wstring nativePath(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    if (native.size() >= MAX_PATH - 14 && QDir::isAbsolutePath(path) && !native.startsWith(QLatin1String("\\\\")))
        native = QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(QDir::cleanPath(path));
    return native.toStdWString();
}

QString windowsError(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed()
                                 : QStringLiteral("system error %1").arg(error);
    LocalFree(text);
    return message;
}

// The C runtime's error numbers (from _write, _read, _close).
QString runtimeError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A C runtime descriptor (what libzip and the write seam take) over a
// Windows handle.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::_close(m_descriptor);
    }
    Q_DISABLE_COPY_MOVE(Descriptor)

    int get() const { return m_descriptor; }
    int release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (valid())
            CloseHandle(m_handle);
    }
    Q_DISABLE_COPY_MOVE(Handle)

    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }

private:
    HANDLE m_handle;
};

struct FindCloser {
    HANDLE handle;
    ~FindCloser() { FindClose(handle); }
};

// Hands the handle over to a C runtime descriptor.
Descriptor descriptorFor(Handle &handle, int flags, const QString &path)
{
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags | _O_BINARY);
    if (descriptor < 0)
        throw FileError(QStringLiteral("cannot open %1: %2").arg(path, runtimeError(errno)));
    handle.release();
    return Descriptor(descriptor);
}

// Opens, trying again while another program holds the file.
HANDLE openRetrying(const std::wstring &path, DWORD access, DWORD creation, DWORD flags)
{
    for (int attempt = 1;; ++attempt) {
        const HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, creation, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || attempt == kBusyAttempts)
            return handle;
        std::this_thread::sleep_for(kBusyPause);
    }
}

// The file a link at the target points to, so that writing replaces the
// destination and keeps the link; the target itself otherwise.
std::wstring writeDestination(const std::wstring &target)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return target;
    const Handle link(CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!link.valid())
        return target;
    std::wstring resolved(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(link.get(), resolved.data(), static_cast<DWORD>(resolved.size()),
                                                   FILE_NAME_NORMALIZED);
    if (length == 0 || length >= resolved.size())
        return target;
    resolved.resize(length);
    return resolved;
}

std::wstring folderOf(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return L".";
    if (slash == 0 || (slash == 2 && path[1] == L':'))
        return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// A new file of ours in the folder, open for writing. The name is short and
// ends in neither .txt nor .docx, so a leftover after a crash is never an
// article.
Handle createTemporaryIn(const std::wstring &folder, std::wstring &temporaryPath, DWORD flags)
{
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        temporaryPath = folder + L"\\.norvex-" +
                        QString::number(QRandomGenerator::global()->generate64(), 36).toStdWString() + L".tmp";
        Handle file(CreateFileW(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, flags, nullptr));
        if (file.valid())
            return Handle(file.release());
        error = GetLastError();
    }
    throw FileError(QStringLiteral("cannot create a file in %1: %2")
                        .arg(QDir::fromNativeSeparators(QString::fromStdWString(folder)), windowsError(error)));
}

} // namespace

// Windows names are UTF-16 text already: nothing is escaped, and the
// conversions only serve callers that want bytes.
QByteArray encodePath(const QString &path)
{
    return path.toUtf8();
}

QString decodePath(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

QString displayName(const QString &name)
{
    return name;
}

QStringList folderEntries(const QString &folder)
{
    const auto failed = [&folder](DWORD error) {
        return FileError(QStringLiteral("cannot list the folder %1: %2").arg(folder, windowsError(error)));
    };
    // An empty path would list the current drive's root.
    if (folder.isEmpty())
        throw failed(ERROR_PATH_NOT_FOUND);
    const std::wstring pattern = nativePath(folder + QStringLiteral("/*"));
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only an empty drive has no entry at all, not even ".".
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        throw failed(error);
    }
    const FindCloser closer{search};
    QStringList names;
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    } while (FindNextFileW(search, &entry));
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES)
        throw failed(error);
    return names;
}

void checkFolderWritable(const QString &folder)
{
    const std::wstring path = nativePath(folder);
    const DWORD attributes = folder.isEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw FileError(QStringLiteral("folder %1: %2")
                            .arg(folder, windowsError(folder.isEmpty() ? ERROR_PATH_NOT_FOUND : GetLastError())));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw FileError(QStringLiteral("%1 is not a folder").arg(folder));
    // The read-only attribute means nothing on a folder, and the rights are
    // the folder's access list: only creating a file answers. The probe goes
    // away when its handle closes.
    std::wstring probePath;
    try {
        const Handle probe = createTemporaryIn(path, probePath, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    } catch (const FileError &error) {
        throw FileError(QStringLiteral("cannot write into the folder %1: %2").arg(folder, error.message()));
    }
}

RegularFile::RegularFile(const QString &path)
{
    const std::wstring native = nativePath(path);
    const auto refuse = [&path](const QString &why) { return FileError(QStringLiteral("%1 %2").arg(path, why)); };
    const auto failed = [&path](const char *what, DWORD error) {
        return FileError(QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), path, windowsError(error)));
    };

    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw failed("open", GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        throw refuse(QStringLiteral("is a folder, not a file"));

    Handle file(openRetrying(native, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    if (!file.valid())
        throw failed("open", GetLastError());
    // A device name ("NUL.txt", "COM1.txt" on older systems) or a pipe opens
    // as something else than a file on a disk.
    switch (GetFileType(file.get())) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        throw refuse(QStringLiteral("is a pipe, not a regular file"));
    case FILE_TYPE_CHAR:
        throw refuse(QStringLiteral("is a device, not a regular file"));
    default:
        throw refuse(QStringLiteral("is not a regular file"));
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        throw failed("read", GetLastError());
    m_size = static_cast<qint64>(size.QuadPart);
    m_descriptor = descriptorFor(file, _O_RDONLY, path).release();
}

RegularFile::~RegularFile()
{
    if (m_descriptor >= 0)
        ::_close(m_descriptor);
}

int RegularFile::release()
{
    return std::exchange(m_descriptor, -1);
}

void writeFileAtomically(const QString &path, const QByteArray &bytes, FileRights /*rights: see FileSystem.h*/)
{
    const std::wstring target = writeDestination(nativePath(path));

    // Until the rename has happened, every way out removes the temporary
    // file. Declared before the file's handle, so that the handle is closed
    // first: Windows deletes no file that is still open.
    struct TemporaryRemover {
        std::wstring path;
        bool keep = false;
        ~TemporaryRemover()
        {
            if (!keep && !path.empty())
                DeleteFileW(path.c_str());
        }
    } remover;
    std::wstring temporaryPath;
    Handle handle = createTemporaryIn(folderOf(target), temporaryPath, FILE_ATTRIBUTE_NORMAL);
    remover.path = temporaryPath;

    const auto failedRuntime = [&path](const char *step, int error) {
        return FileError(QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(step), path, runtimeError(error)));
    };
    const auto failedSystem = [&path](const char *step, DWORD error) {
        return FileError(QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(step), path, windowsError(error)));
    };

    Descriptor file = descriptorFor(handle, _O_WRONLY, path);
    writeAll(file.get(), bytes, path);
    // Some media report a full disk or a fault only when flushed.
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(file.get()))))
        throw failedSystem("write", GetLastError());
    if (::_close(file.release()) != 0)
        throw failedRuntime("write", errno);

    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(temporaryPath.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            break;
        const DWORD error = GetLastError();
        const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
        if (!busy || attempt == kBusyAttempts)
            throw failedSystem("save", error);
        std::this_thread::sleep_for(kBusyPause);
    }
    remover.keep = true;
}

// Windows has no signal for a file-size limit.
void ignoreFileSizeSignal() {}

namespace platform {

std::int64_t readSome(int descriptor, char *data, std::size_t size)
{
    return ::_read(descriptor, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

std::int64_t writeSome(int descriptor, const char *data, std::size_t size)
{
    return ::_write(descriptor, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

void closeDescriptor(int descriptor)
{
    ::_close(descriptor);
}

QString errorText(int error)
{
    return runtimeError(error);
}

} // namespace platform

} // namespace norvex::files
