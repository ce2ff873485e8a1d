#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <cstdint>

// The file operations whose failures must be seen: reads that never block on
// a pipe or a device and stop at a cap, writes that never replace a file
// unless every byte reached the disk, and folder listings that keep every
// name. One implementation per platform (FileSystemPosix.cpp,
// FileSystemWin.cpp); the rest of the program never asks which platform it
// runs on.
namespace norvex::files {

// Paths as texts. Windows names are UTF-16 text and pass unchanged. On
// POSIX systems a name is a string of bytes, normally
// UTF-8; a byte that is not part of valid UTF-8 (a name written in GBK or
// Latin-1, as a Windows archive unpacked here leaves them) is carried in the
// text as the lone surrogate U+DC80..U+DCFF, so that a name read from a
// folder opens and writes exactly the file of that name. Qt's own conversion
// would turn such bytes into U+FFFD and lose the file.
QByteArray encodePath(const QString &path);
QString decodePath(const QByteArray &bytes);

// A name as a person should read it: unchanged when it is valid text; when
// its bytes are valid GBK as a whole, that reading (Chinese names from
// Windows); otherwise each stray byte written as \xHH.
QString displayName(const QString &name);

// Every entry name of the folder except "." and "..", in the order the file
// system lists them, with names that are not valid UTF-8 kept (see
// encodePath). Throws FileError when the folder cannot be listed.
QStringList folderEntries(const QString &folder);

// Throws FileError unless new files can be created in the folder: it exists,
// is a folder (after following links) and this process may write into it
// (a read-only mount counts as not writable).
void checkFolderWritable(const QString &folder);

// The whole content of a regular file (links are followed). Anything else (a
// folder, a pipe, a device, a socket) is refused without blocking: the file
// is opened non-blocking and its type checked on the open descriptor, so it
// cannot be swapped between check and read. Throws FileTooLargeError when
// the file holds more than maxBytes (only maxBytes + 1 are ever read) and
// FileError for every other failure.
QByteArray readRegularFile(const QString &path, qint64 maxBytes);

// As readRegularFile(), for a file that holds a secret (a key): refused with
// FileOpenToOthersError, before a byte is read, when users other than its
// owner have any rights to it, as ssh refuses such a private key. Windows
// keeps those rights in access lists, which a user's own folder keeps
// private, and is not asked.
QByteArray readOwnerOnlyFile(const QString &path, qint64 maxBytes);

// A regular file open for reading, refused and opened as readRegularFile()
// does, for readers that want a descriptor (libzip). Closes it on destruction
// unless it was handed over.
class RegularFile {
public:
    explicit RegularFile(const QString &path); // throws FileError
    ~RegularFile();
    Q_DISABLE_COPY_MOVE(RegularFile)

    qint64 size() const { return m_size; }
    int descriptor() const { return m_descriptor; }
    // False when the file's permissions give its group or others any right.
    bool ownerOnly() const { return m_ownerOnly; }
    // Hands the descriptor over to the caller, who closes it from now on.
    int release();

private:
    int m_descriptor = -1;
    qint64 m_size = 0;
    bool m_ownerOnly = true;
};

// Writes the bytes to a new temporary file beside the target, makes sure
// they reached the disk (every write, the sync and the close checked), then
// renames it over the target in one step. Any failure (a full disk, a file
// size limit, a folder that cannot be written) removes the temporary file,
// leaves the target as it was and throws FileError. A link at the target is
// followed, so its destination is replaced.
//
// Rights: `asBefore` gives a replaced file its old permissions and a new one
// the usual ones; `ownerOnly` (files holding keys or passwords) creates the
// temporary file for its owner alone, so the secret is never readable by
// others, not even for the moment between write and rename. Windows keeps
// rights in access lists, which the user's own folder keeps private, and
// does the same for both.
enum class FileRights { asBefore, ownerOnly };
void writeFileAtomically(const QString &path, const QByteArray &bytes, FileRights rights = FileRights::asBefore);

// Whether a name is one writeFileAtomically gives its temporary files
// (".norvex-" and up to 13 digits or small letters, then ".tmp").
bool isTemporaryFileName(const QString &name);

// No commit takes anywhere near this long: a temporary file whose last write
// is older was left behind by a program killed while committing.
inline constexpr std::chrono::minutes kAbandonedTemporaryFileAge{10};

// Removes from the folder the temporary files writeFileAtomically left when
// its program was killed between writing and renaming: regular files (not
// links) with such a name, last written more than olderThan ago, so that no
// commit still under way loses its file. Nothing else is touched. Returns how
// many were removed; a folder that cannot be listed, or a file that cannot be
// removed, is left as it is.
int removeAbandonedTemporaryFiles(const QString &folder, std::chrono::seconds olderThan = kAbandonedTemporaryFileAge);

// A write over the file-size limit (ulimit -f) must fail like a full disk
// instead of killing the process with SIGXFSZ; called once at the start of
// each executable.
void ignoreFileSizeSignal();

namespace testing {

// Every write of writeFileAtomically goes through this call: the system's
// write unless a test replaces it to give a full disk where it cannot mount
// one. Same contract as POSIX write(): bytes written, or -1 with errno set.
using WriteCall = std::int64_t (*)(int descriptor, const char *data, std::size_t size);
// Installs the call (nullptr: the system's again) and returns the previous one.
WriteCall replaceWriteCall(WriteCall call);

} // namespace testing

} // namespace norvex::files
