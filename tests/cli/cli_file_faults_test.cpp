// norvexai-cli batch against a file system that fails it: a file-size limit
// (ulimit -f), a full disk, an output folder that cannot be written. The
// real executable, against the loopback stand-ins.

#include "norvex/FileSystem.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/test/EngineRun.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/SmallDisk.h"
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/TestConfig.h"
#include "norvex/test/UnwritableFolder.h"

#include <QDir>
#include <QFile>
#include "norvex/test/ScopedEnv.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace norvex::test {
namespace {

struct CliRun {
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    QByteArray err;
};

// Runs norvexai-cli through the shell, so that a ulimit can be set first.
CliRun runCli(const QStringList &arguments, const QString &ulimit = QString())
{
    const QString cli = QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai-cli");
    const QString script = (ulimit.isEmpty() ? QString() : QStringLiteral("ulimit %1 && ").arg(ulimit)) +
                           QStringLiteral("exec \"$0\" \"$@\"");
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, cli} + arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::CrashExit, process.exitCode(), process.readAllStandardError()};
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
}

class CliFileFaults : public ::testing::Test {
protected:
    CliFileFaults() { dir.copyResource(QStringLiteral("webtrans.js")); }

    // The program's words are checked in English whatever the test's locale.
    ScopedEnv englishMessages{"LC_ALL", "C.UTF-8"};
    QStringList batchArgs(const QString &output) const
    {
        return {QStringLiteral("batch"), QStringLiteral("--mode=AI1"), QStringLiteral("--source=") + source.path(),
                QStringLiteral("--output=") + output};
    }
    // What the window's engine makes of the article, as written to a .txt.
    QByteArray expectedTxt(const QString &name)
    {
        const QString article = batch::readArticle(source.filePath(name), batch::ArticleKind::txt);
        return batch::encodeTxt(engine::modeByName(QStringLiteral("AI1"))
                                    .pipeline(engine::stripEntities(article), norvex::test::EngineRun().context()));
    }

    TempProgramDir dir;
    GoogleStandIn google;
    BaiduStandIn baidu;
    GoogleStandIn::Environment googleEnv = google.useForGoogle();
    BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
    QTemporaryDir source;
};

// Over the limit, a write raises SIGXFSZ, which would end the program
// without a word, and every later run on the same article.
TEST_F(CliFileFaults, AFileSizeLimitFailsTheArticleInsteadOfEndingTheProgram)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (ulimit -f) nor its signal";
#endif
    const QTemporaryDir output;
    writeBytes(source.filePath(QStringLiteral("small.txt")), "短文。");
    writeBytes(source.filePath(QStringLiteral("big.txt")), QByteArray(3000, 'a'));
    const QByteArray small = expectedTxt(QStringLiteral("small.txt"));
    ASSERT_LT(small.size(), 1024);

    // ulimit -f counts blocks of 512 bytes in the POSIX shell: 1 KiB.
    const CliRun run = runCli(batchArgs(output.path()), QStringLiteral("-f 2"));
    EXPECT_FALSE(run.crashed) << "ended by a signal: " << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("big.txt")) << run.err.toStdString();
    // The run's report aside, only the small article.
    EXPECT_EQ(QDir(output.path()).entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("small.txt")});
    EXPECT_EQ(readBytes(output.filePath(QStringLiteral("small.txt"))), small);
}

TEST_F(CliFileFaults, AnOutputFolderThatCannotBeWrittenExitsWithFailureBeforeAnyRequest)
{
    const QTemporaryDir output;
    writeBytes(source.filePath(QStringLiteral("a.txt")), "文章");
    const UnwritableFolder readOnly(output.path());
    if (!readOnly.refusesWrites())
        GTEST_SKIP() << "no folder refuses this process here (neither permissions, a read-only mount nor the immutable "
                        "attribute)";
    const CliRun run = runCli(batchArgs(output.path()));
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("无法写入输出目录").toUtf8())) << run.err.toStdString();
    EXPECT_EQ(google.requestCount() + baidu.requests().size(), 0u);
}

// The run the issue saw: a full 64 KiB folder, "60 written", exit 0 and 48
// empty or cut files. Only a real full disk reaches another process.
TEST_F(CliFileFaults, AFullDiskLeavesOnlyWholeArticlesAndTheNextRunFinishesTheRest)
{
    SmallDisk disk(64 * 1024);
    if (!disk.realDisk())
        GTEST_SKIP() << "no tmpfs may be mounted here; the in-process batch test covers the full disk";
    std::map<QString, QByteArray> expected;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        writeBytes(source.filePath(name),
                   QStringLiteral("第%1篇。").arg(i).toUtf8() + QByteArray(2000 + (i * 997) % 3000, 'a' + i % 26));
        expected[name] = expectedTxt(name);
    }

    const CliRun first = runCli(batchArgs(disk.path()));
    EXPECT_FALSE(first.crashed);
    EXPECT_EQ(first.exitCode, 5) << "a run that failed articles is incomplete";
    QSet<QString> writtenFirst;
    // The run's report (.csv) aside: it is no article.
    for (const QString &name : QDir(disk.path()).entryList(QDir::Files | QDir::Hidden)) {
        if (name.endsWith(QLatin1String(".csv")))
            continue;
        ASSERT_TRUE(expected.count(name)) << "stray file " << name.toStdString();
        EXPECT_EQ(readBytes(disk.filePath(name)), expected.at(name)) << name.toStdString() << " is empty or cut";
        writtenFirst.insert(name);
    }
    ASSERT_GT(writtenFirst.size(), 0);
    ASSERT_LT(writtenFirst.size(), 30) << "the disk never filled up; the test shows nothing";

    disk.resize(4 * 1024 * 1024);
    const CliRun second = runCli(batchArgs(disk.path()));
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    for (const auto &[name, bytes] : expected) {
        EXPECT_EQ(readBytes(disk.filePath(name)), bytes) << name.toStdString();
        // Only the failed ones were rewritten this time.
        EXPECT_EQ(second.err.contains(name.toUtf8()), !writtenFirst.contains(name)) << name.toStdString();
    }
}

} // namespace
} // namespace norvex::test
