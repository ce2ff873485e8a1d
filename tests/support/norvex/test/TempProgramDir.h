#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace norvex::test {

// A fresh program folder for one test: becomes norvex::programDir() for the
// scope's lifetime (the previous one is restored afterwards). Resource files
// of the source tree can be copied in by name.
class TempProgramDir {
public:
    TempProgramDir();
    ~TempProgramDir();
    TempProgramDir(const TempProgramDir &) = delete;
    TempProgramDir &operator=(const TempProgramDir &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Copies resources/<name> of the source tree into the folder.
    void copyResource(const QString &name) const;
    void copyAllResources() const;
    void writeFile(const QString &name, const QByteArray &content) const;
    QByteArray readFile(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

} // namespace norvex::test
