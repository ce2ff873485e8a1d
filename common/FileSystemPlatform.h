#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// What FileSystem.cpp, the part shared by every platform, needs from the
// platform's file (FileSystemPosix.cpp, FileSystemWin.cpp): the C runtime's
// calls on a descriptor, with POSIX's contract (a count, or -1 with errno).
namespace norvex::files::platform {

std::int64_t readSome(int descriptor, char *data, std::size_t size);
std::int64_t writeSome(int descriptor, const char *data, std::size_t size);
void closeDescriptor(int descriptor);
// The text of an errno value.
QString errorText(int error);

} // namespace norvex::files::platform

namespace norvex::files {

// Hands every byte to the descriptor through the write call tests may
// replace (testing::replaceWriteCall); throws FileError naming the path.
void writeAll(int descriptor, const QByteArray &bytes, const QString &path);

} // namespace norvex::files
