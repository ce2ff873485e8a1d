#pragma once

#include "norvex/test/UnwritableFolder.h"

#include <QString>

namespace norvex::test {

// A program folder as after an install into a prefix the user cannot write.
// Where this machine allows it, the folder really refuses new files
// (UnwritableFolder); otherwise the settings store's folder check is told
// so, and everything after that check runs as in a real read-only install.
// Undone when the object goes.
class ReadOnlyProgramFolder {
public:
    explicit ReadOnlyProgramFolder(const QString &path);
    ~ReadOnlyProgramFolder();
    ReadOnlyProgramFolder(const ReadOnlyProgramFolder &) = delete;
    ReadOnlyProgramFolder &operator=(const ReadOnlyProgramFolder &) = delete;

private:
    UnwritableFolder m_folder;
};

} // namespace norvex::test
