#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace norvex::test {

// A folder on a disk of a given size, for tests of what a full disk does.
//
// Where this process may mount file systems (root here), the folder is a
// tmpfs of that size mounted on a temporary folder: the full disk is real,
// and every write of the program meets it. Elsewhere it is a plain temporary
// folder, and the program's own file writer gets an injected fault instead
// (files::testing::replaceWriteCall): the writes of writeFileAtomically beyond
// the size fail with ENOSPC after a short write, as on a full disk. Either
// way the test tests something; realDisk() says which, and the test prints it.
//
// Only one SmallDisk may live at a time (the injected fault is process-wide).
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool realDisk() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Takes up every byte that is still free (a real disk: with the hidden
    // file ".filler"), so that the next write fails.
    void fill();
    // Makes room: the disk grows to the new size, and ".filler" is removed.
    void resize(qint64 bytes);

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    qint64 m_size = 0;
};

} // namespace norvex::test
