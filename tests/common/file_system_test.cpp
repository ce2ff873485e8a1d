// The file operations that must not lose data, hang or lose names: raw
// names, reads that refuse anything but a regular file and stop at a cap,
// writes that never replace a file unless every byte reached the disk.

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/test/SmallDisk.h"
#include "norvex/test/SpecialFiles.h"
#include "norvex/test/UnwritableFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

namespace norvex::files {
namespace {

using namespace std::chrono_literals;

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return file.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Temporary files of the writer left in a folder (hidden ones included).
QStringList strayTemporaryFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".norvex-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

void announce(const test::SmallDisk &disk)
{
    std::cout << (disk.realDisk() ? "[ real full disk: a small tmpfs ]\n"
                                  : "[ no tmpfs may be mounted here: injected write fault ]\n");
}

struct NameCase {
    const char *what;
    QByteArray bytes;
    QString shown;
};

// Names as bytes, and the stray bytes that are no valid text, exist only
// where names are byte strings; Windows names are UTF-16 text.
#ifndef _WIN32
TEST(FilePaths, EveryNameKeepsItsBytesAndIsShownReadably)
{
    const NameCase cases[] = {
        {"ascii", "a.txt", QStringLiteral("a.txt")},
        {"utf-8", "\xe6\x96\x87\xe7\xab\xa0.txt", QStringLiteral("文章.txt")},
        {"utf-8 with a leading mark",
         "\xef\xbb\xbf"
         "a.txt",
         QChar(0xFEFF) + QStringLiteral("a.txt")},
        {"gbk from a windows archive", "\xce\xc4\xd5\xc2.txt", QStringLiteral("文章.txt")},
        {"latin-1", "caf\xe9.txt", QStringLiteral("caf\\xE9.txt")},
        {"utf-8 and a stray byte", "\xe4\xb8\xad\xff.txt", QStringLiteral("中\\xFF.txt")},
        {"lone continuation bytes", "\x80\xbf", QStringLiteral("\\x80\\xBF")},
        // GBK as a whole only when every byte fits: a lone lead byte at the
        // end does not.
        {"cut-off utf-8", "a\xe4", QStringLiteral("a\\xE4")},
        {"gbk-like bytes, then one GBK lacks", "\xed\xa0\x80\xff", QStringLiteral("\\xED\\xA0\\x80\\xFF")},
    };
    QSet<QString> decoded;
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = decodePath(c.bytes);
        EXPECT_EQ(encodePath(name), c.bytes);
        EXPECT_EQ(displayName(name), c.shown);
        decoded.insert(name);
    }
    // Different bytes never meet in one text, so names stay told apart.
    EXPECT_EQ(decoded.size(), static_cast<int>(std::size(cases)));
}

TEST(FolderEntries, ListsNamesQtCannotCarryAndEachOpensItsOwnFile)
{
    const QTemporaryDir dir;
    const test::RawNamedFilesRemover cleanUp(dir.path());
    const QByteArray names[] = {"plain.txt", "\xce\xc4\xd5\xc2.txt", "caf\xe9.txt", "caf\xe8.txt", "\xe6\x96\x87.txt"};
    for (const QByteArray &name : names)
        ASSERT_TRUE(test::writeRawNamedFile(dir.path(), name, "content of " + name));

    QSet<QByteArray> listed;
    for (const QString &name : folderEntries(dir.path())) {
        listed.insert(encodePath(name));
        EXPECT_EQ(readRegularFile(dir.path() + QLatin1Char('/') + name, 1000), "content of " + encodePath(name));
    }
    EXPECT_EQ(listed, QSet<QByteArray>(std::begin(names), std::end(names)));
}
#endif

TEST(FolderEntries, ListsEveryNameAndRefusesWhatIsNoFolder)
{
    const QTemporaryDir dir;
    const QStringList names{QStringLiteral("文章.txt"), QStringLiteral("two words.docx"), QStringLiteral("表情😀.txt"),
                            QStringLiteral("no-extension")};
    for (const QString &name : names)
        writeBytes(dir.filePath(name), name.toUtf8());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QStringList listed = folderEntries(dir.path());
    listed.sort();
    QStringList expected = names + QStringList{QStringLiteral("sub")};
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const QString &name : names)
        EXPECT_EQ(readRegularFile(dir.filePath(name), 1000), name.toUtf8()) << name.toStdString();

    writeBytes(dir.filePath(QStringLiteral("file")), "x");
    for (const QString &notAFolder : {dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("file"))})
        EXPECT_THROW(folderEntries(notAFolder), FileError) << notAFolder.toStdString();
}

// Runs a read with a deadline; a read that blocks is a failure, and the FIFO
// it blocks on is then opened for writing so that the read ends.
void expectRefusedAtOnce(const QString &path, const QString &fifoToRelease)
{
    auto read = std::async(std::launch::async, [path] {
        try {
            readRegularFile(path, 1024 * 1024);
            return std::string("read without failing");
        } catch (const FileTooLargeError &e) {
            return std::string("read as a too-large file: ") + e.what();
        } catch (const FileError &) {
            return std::string();
        }
    });
    if (read.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << path.toStdString() << ": the read blocks";
        test::releaseFifoReader(fifoToRelease);
    }
    const std::string problem = read.get();
    EXPECT_TRUE(problem.empty()) << path.toStdString() << ": " << problem;
}

TEST(ReadRegularFile, RefusesAnythingButARegularFileWithoutBlocking)
{
    const QTemporaryDir dir;
#ifdef _WIN32
    // Windows folders hold no pipes nor sockets; a device name opens a
    // device wherever it stands.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    for (const QString &path :
         {dir.filePath(QStringLiteral("folder.txt")), dir.filePath(QStringLiteral("missing.txt")),
          dir.filePath(QStringLiteral("NUL.txt")), QStringLiteral("NUL"), QStringLiteral("//./NUL")})
        expectRefusedAtOnce(path, QString());
#else
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_TRUE(test::makeFifo(fifo));
    ASSERT_TRUE(test::makeSocketEntry(dir.filePath(QStringLiteral("socket.txt"))));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    const struct {
        const char *name;
        const char *target;
    } links[] = {{"zero.txt", "/dev/zero"},
                 {"null.txt", "/dev/null"},
                 {"random.txt", "/dev/urandom"},
                 {"to-pipe.txt", "pipe.txt"},
                 {"dangling.txt", "nowhere"}};
    for (const auto &link : links)
        ASSERT_TRUE(QFile::link(QString::fromUtf8(link.target), dir.filePath(QString::fromUtf8(link.name))));

    for (const char *name : {"pipe.txt", "socket.txt", "folder.txt", "zero.txt", "null.txt", "random.txt",
                             "to-pipe.txt", "dangling.txt", "missing.txt"})
        expectRefusedAtOnce(dir.filePath(QString::fromUtf8(name)), fifo);

    // A link to a regular file is that file.
    writeBytes(dir.filePath(QStringLiteral("real.txt")), "文章");
    ASSERT_TRUE(QFile::link(QStringLiteral("real.txt"), dir.filePath(QStringLiteral("link.txt"))));
    EXPECT_EQ(readRegularFile(dir.filePath(QStringLiteral("link.txt")), 100), QByteArray("文章"));
#endif
}

TEST(ReadRegularFile, ReadsUpToTheCapAndNoFurther)
{
    const QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("at-cap")), QByteArray(1000, 'a'));
    writeBytes(dir.filePath(QStringLiteral("over-cap")), QByteArray(1001, 'a'));
    EXPECT_EQ(readRegularFile(dir.filePath(QStringLiteral("at-cap")), 1000).size(), 1000);
    EXPECT_THROW(readRegularFile(dir.filePath(QStringLiteral("over-cap")), 1000), FileTooLargeError);

#ifndef _WIN32
    // Files under /proc claim a size of 0: what is read counts, not the claim.
    const QByteArray status = readRegularFile(QStringLiteral("/proc/self/status"), 1024 * 1024);
    EXPECT_TRUE(status.startsWith("Name:")) << status.left(40).toStdString();
    EXPECT_THROW(readRegularFile(QStringLiteral("/proc/self/status"), 10), FileTooLargeError);
#endif
}

TEST(WriteFileAtomically, AFullDiskNeverReplacesNorLeavesAFile)
{
    test::SmallDisk disk(64 * 1024);
    announce(disk);
    const QString existing = disk.filePath(QStringLiteral("existing.txt"));
    const QString fresh = disk.filePath(QStringLiteral("fresh.txt"));
    const QByteArray old("the old content, whole");
    writeFileAtomically(existing, old);
    const QByteArray large(200 * 1024, 'x'); // more than the whole disk

    // Some room, not enough: the write is cut short, then refused.
    EXPECT_THROW(writeFileAtomically(existing, large), FileError);
    EXPECT_THROW(writeFileAtomically(fresh, large), FileError);
    EXPECT_EQ(readBytes(existing), old);
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_TRUE(strayTemporaryFiles(disk.path()).isEmpty()) << strayTemporaryFiles(disk.path()).join(' ').toStdString();

    // No room at all: even a few bytes fail (a buffered writer notices only
    // when it flushes, and must not go on to the rename).
    disk.fill();
    try {
        writeFileAtomically(existing, "short");
        ADD_FAILURE() << "a write to a full disk must fail";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("existing.txt"))) << e.what();
    }
    EXPECT_THROW(writeFileAtomically(fresh, "short"), FileError);
    EXPECT_EQ(readBytes(existing), old);
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_TRUE(strayTemporaryFiles(disk.path()).isEmpty());

    // With room again, the same writes go through whole.
    disk.resize(1024 * 1024);
    writeFileAtomically(existing, large);
    writeFileAtomically(fresh, "short");
    EXPECT_EQ(readBytes(existing), large);
    EXPECT_EQ(readBytes(fresh), QByteArray("short"));
}

#ifdef _WIN32
// Windows refuses to replace a file another program holds open without
// sharing it (a second instance, a virus scanner): the save waits a moment
// for it, and fails cleanly when it stays held.
TEST(WriteFileAtomically, WaitsBrieflyForAFileAnotherProgramHolds)
{
    const QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("held.txt"));
    writeBytes(target, "old");
    const auto hold = [&target] {
        return CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()), GENERIC_READ, 0,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };

    HANDLE held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread releaser([held] {
        std::this_thread::sleep_for(300ms);
        CloseHandle(held);
    });
    EXPECT_NO_THROW(writeFileAtomically(target, "new"));
    releaser.join();
    EXPECT_EQ(readBytes(target), QByteArray("new"));

    held = hold();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(writeFileAtomically(target, "newer"), FileError);
    CloseHandle(held);
    EXPECT_EQ(readBytes(target), QByteArray("new"));
    EXPECT_TRUE(strayTemporaryFiles(dir.path()).isEmpty());
}
#else
TEST(WriteFileAtomically, ReplacesTheDestinationOfALinkAndKeepsPermissions)
{
    const QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    writeBytes(target, "old");
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(QFile::link(QStringLiteral("target.txt"), dir.filePath(QStringLiteral("link.txt"))));

    writeFileAtomically(dir.filePath(QStringLiteral("link.txt")), "new");
    EXPECT_EQ(readBytes(target), QByteArray("new"));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("link.txt"))).symLinkTarget(), target);
    EXPECT_EQ(QFile::permissions(target),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_TRUE(strayTemporaryFiles(dir.path()).isEmpty());
}

#endif

// A program killed between writing and renaming leaves a complete temporary
// file behind; the next cleanup removes exactly those that no commit can
// still be writing, and nothing that only looks like one.
TEST(AbandonedTemporaryFiles, OnlyOldFilesOfTheWritersOwnNameGo)
{
    const QTemporaryDir folder;
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const auto make = [&](const QString &name, bool old) {
        writeBytes(folder.filePath(name), "complete but never renamed");
        if (old) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
    };
    const struct {
        const char *name;
        bool old;
        bool removed;
    } cases[] = {
        {".norvex-3w5e11264sgsf.tmp", true, true},
        {".norvex-0.tmp", true, true},
        {".norvex-1a2b3c.tmp", false, false}, // a commit may be writing it right now
        {".norvex-UPPER.tmp", true, false},   // not a name the writer gives
        {".norvex-1a2b3c.tmp.txt", true, false},
        {"norvex-1a2b3c.tmp", true, false},
        {".norvex-12345678901234.tmp", true, false}, // longer than any 64-bit number in base 36
        {"article.txt", true, false},
    };
    for (const auto &c : cases)
        make(QString::fromLatin1(c.name), c.old);
    // A folder of that name is no file of ours either, nor a link to the user's file.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(".norvex-dir.tmp")));
#ifndef _WIN32
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("article.txt")),
                            folder.filePath(QStringLiteral(".norvex-link.tmp"))));
#endif

    EXPECT_EQ(removeAbandonedTemporaryFiles(folder.path()), 2);
    for (const auto &c : cases)
        EXPECT_EQ(QFile::exists(folder.filePath(QString::fromLatin1(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral(".norvex-dir.tmp"))).isDir());
#ifndef _WIN32
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral(".norvex-link.tmp"))).isSymLink());
#endif
    // The age is the caller's to choose: with none, the young one goes too.
    EXPECT_EQ(removeAbandonedTemporaryFiles(folder.path(), std::chrono::seconds(-60)), 1);
    // A folder that cannot be listed is left alone.
    EXPECT_EQ(removeAbandonedTemporaryFiles(folder.filePath(QStringLiteral("missing"))), 0);
}

TEST(CheckFolderWritable, RefusesWhatCannotTakeANewFile)
{
    const QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("file")), "x");
    EXPECT_NO_THROW(checkFolderWritable(dir.path()));
    EXPECT_THROW(checkFolderWritable(dir.filePath(QStringLiteral("missing"))), FileError);
    EXPECT_THROW(checkFolderWritable(dir.filePath(QStringLiteral("file"))), FileError);

    const QTemporaryDir refusing;
    const test::UnwritableFolder readOnly(refusing.path());
    if (!readOnly.refusesWrites())
        GTEST_SKIP() << "no folder refuses this process here (neither permissions, a read-only mount nor the immutable "
                        "attribute)";
    EXPECT_THROW(checkFolderWritable(refusing.path()), FileError);
}

#ifndef _WIN32
// A write over the file-size limit (ulimit -f) raises SIGXFSZ, which ends
// the process unless ignored. In a child process with a lowered limit: with
// the signal ignored the write fails like any other and leaves no file;
// without, the child dies (which shows the limit really bites here).
void writeOverTheLimit(const QString &path, bool ignoreSignal)
{
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (ignoreSignal)
        ignoreFileSizeSignal();
    try {
        writeFileAtomically(path, QByteArray(8192, 'x'));
        std::_Exit(2);
    } catch (const FileError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(QFile::exists(path) || !strayTemporaryFiles(QFileInfo(path).path()).isEmpty() ? 3 : 0);
    }
}

TEST(FileSizeLimitDeathTest, AWriteOverTheLimitFailsInsteadOfEndingTheProcess)
{
    // The "fast" style: the child is forked right here (this test program
    // runs no other thread), and the folder stays the parent's to remove.
    GTEST_FLAG_SET(death_test_style, "fast");
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    EXPECT_EXIT(writeOverTheLimit(path, true), ::testing::ExitedWithCode(0), "File too large");
    EXPECT_EXIT(writeOverTheLimit(path, false), ::testing::KilledBySignal(SIGXFSZ), "");
}
#endif

} // namespace
} // namespace norvex::files
