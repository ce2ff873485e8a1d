/*
 * Tests two parts of the batch logic. pendingNames keeps the source names that the output lacks,
 * and a table of cases checks that. listFolder returns a folder's entry names, and temporary
 * folders built with touch check what it returns, its order against readdirOrder, and the
 * FileError it throws for paths that are no folder.
 */
#include "ReaddirOrder.h"
#include "norvex/Errors.h"
#include "norvex/batch/PendingList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>

namespace norvex::batch {
namespace {

// Creates an empty file or truncates one. A failed open records a fatal failure naming the path.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

struct PendingCase {
    const char *what;
    QStringList source;
    QStringList output;
    QStringList pending;
};

TEST(PendingNames, KeepsSourceNamesTheOutputLacksInSourceOrder)
{
    // Names match exactly, with no case folding, no trimming and no Unicode normalisation. So a
    // composed é and an e followed by a combining accent are different names.
    const PendingCase cases[] = {
        {"nothing anywhere", {}, {}, {}},
        {"empty output", {"b.txt", "a.txt"}, {}, {"b.txt", "a.txt"}},
        {"same names", {"a.txt", "b.docx"}, {"b.docx", "a.txt"}, {}},
        {"some done", {"c.txt", "a.txt", "b.txt"}, {"a.txt"}, {"c.txt", "b.txt"}},
        {"case differs", {"A.txt", "a.txt"}, {"a.txt"}, {"A.txt"}},
        {"no trimming", {"a.txt ", " a.txt"}, {"a.txt"}, {"a.txt ", " a.txt"}},
        {"output has extras", {"a.txt"}, {"x.txt", "y", "a.txt"}, {}},
        {"composed vs decomposed",
         {QStringLiteral("é.txt")},
         {QStringLiteral("e\u0301.txt")},
         {QStringLiteral("é.txt")}},
    };
    for (const PendingCase &c : cases)
        EXPECT_EQ(pendingNames(c.source, c.output), c.pending) << c.what;
}

TEST(ListFolder, ListsEveryEntryOnceWithoutDescending)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    touch(root.filePath(QStringLiteral("a.txt")));
    touch(root.filePath(QStringLiteral(".hidden.txt")));
    touch(root.filePath(QStringLiteral("无扩展名")));
    ASSERT_TRUE(root.mkdir(QStringLiteral("sub.txt")));
    touch(root.filePath(QStringLiteral("sub.txt/inner.txt")));
    // A symlink to a path that does not exist, which must still be listed.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere")), root.filePath(QStringLiteral("broken.txt"))));

    QStringList names = listFolder(dir.path());
    // Sorted because this test checks only which names come back; the order has its own test.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral(".hidden.txt"), QStringLiteral("a.txt"), QStringLiteral("broken.txt"),
                                  QStringLiteral("sub.txt"), QStringLiteral("无扩展名")}));
}

TEST(ListFolder, KeepsTheFileSystemsOrder)
{
    QTemporaryDir dir;
    for (int i = 0; i < 300; ++i)
        touch(dir.filePath(QStringLiteral("%1.txt").arg((i * 7919) % 1000)));
    const QStringList system = readdirOrder(dir.path());
    QStringList sorted = system;
    sorted.sort();
    if (system == sorted)
        GTEST_SKIP() << "this file system lists names sorted; the order cannot be told apart";
    EXPECT_EQ(listFolder(dir.path()), system);
}

TEST(ListFolder, FailsForWhatIsNoFolder)
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("file.txt")));
    // A missing path, a regular file and the empty string.
    const QString cases[] = {dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("file.txt")),
                             QString()};
    for (const QString &path : cases)
        EXPECT_THROW(listFolder(path), FileError) << path.toStdString();
}

} // namespace
} // namespace norvex::batch
