#pragma once

#include <QString>

namespace norvex::test {

// Makes an existing folder refuse new files to this process for the
// object's lifetime, in the first of these ways that works here:
//  - permission bits (r-x), which stop an ordinary user but not root;
//  - a read-only bind mount of the folder onto itself, or
//  - the immutable attribute, which stop root as well.
// Each way counts only once a trial create in the folder has failed. When
// none works, means() is None and the folder is left as it was.
class UnwritableFolder {
public:
    enum class Means { None, Permissions, ReadOnlyMount, Immutable };

    explicit UnwritableFolder(QString path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;

    Means means() const { return m_means; }
    bool refusesWrites() const { return m_means != Means::None; }
    static const char *describe(Means means);

private:
    bool tryPermissions();
    bool tryReadOnlyMount();
    bool tryImmutable();
    void undo();

    QString m_path;
    Means m_means = Means::None;
    unsigned m_savedMode = 0;
};

// True when creating a file in the folder fails right now.
bool folderRefusesNewFiles(const QString &path);

} // namespace norvex::test
