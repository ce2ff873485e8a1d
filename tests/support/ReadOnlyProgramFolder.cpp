/*
 * Makes the program folder refuse writes for a test. Where nothing can make it refuse, a
 * replacement writability check is installed instead, and the destructor passes an empty check.
 */
#include "norvex/test/ReadOnlyProgramFolder.h"

#include "norvex/storage/SettingsLocation.h"

#include <QDir>

#include <iostream>

namespace norvex::test {

ReadOnlyProgramFolder::ReadOnlyProgramFolder(const QString &path) : m_folder(path)
{
    if (m_folder.refusesWrites()) {
        std::cout << "[ info     ] program folder made unwritable by " << UnwritableFolder::describe(m_folder.means())
                  << '\n';
        return;
    }
    std::cout << "[ info     ] no way to make a folder refuse this process here; the folder check is replaced\n";
    // Only the given path is reported unwritable; other folders still get the real check.
    storage::setProgramFolderWritableCheck(
        [path](const QString &folder) { return QDir(folder) != QDir(path) && storage::folderAcceptsNewFiles(folder); });
}

ReadOnlyProgramFolder::~ReadOnlyProgramFolder()
{
    storage::setProgramFolderWritableCheck({});
}

} // namespace norvex::test
