// A batch run against what a file system can throw at it: a disk that fills
// up, a folder that cannot be written, entries that are no regular files,
// names Qt cannot carry, an article far too large to be one.

#include "ReportPart.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/test/BatchRuns.h"
#include "norvex/FileSystem.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/BatchWorker.h"
#include "norvex/batch/Docx.h"
#include "norvex/engine/Modes.h"
#include "norvex/test/EngineRun.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/SmallDisk.h"
#include "norvex/test/SpecialFiles.h"
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/UnwritableFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace norvex::batch {
namespace {

using namespace std::chrono_literals;
using test::GoogleStandIn;

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every entry of a folder with its bytes, raw names included.
std::map<QByteArray, QByteArray> folderContents(const QString &folder)
{
    std::map<QByteArray, QByteArray> contents;
    for (const QString &name : withoutReports(files::folderEntries(folder)))
        contents[files::encodePath(name)] = test::readRawNamedFile(folder, files::encodePath(name));
    return contents;
}

// Runs one worker over fixed folders to its end (the settings stay out of
// it: the injected full-disk fault would count their writes too) and returns
// what it sent, through the same queued connection the window uses.
// A run that has not ended after a minute is stuck; unstick (when given) is
// then called to free it, so that a failing test still ends.
std::vector<BatchEvent> runBatch(const QString &source, const QString &output,
                                 const std::function<void()> &unstick = {})
{
    engine::Mode mode = engine::modeByName(QStringLiteral("AI2"));
    mode.batchPause = 0ms;
    BatchWorker worker(mode, {QString()}, {QString()}, BatchWorker::Folders{source, output},
                       &norvex::settings::currentSettings);
    std::vector<BatchEvent> events;
    QObject context;
    // The outcomes; the progress between them is the batch tests' business.
    QObject::connect(&worker, &BatchWorker::data, &context, [&events](const BatchEvent &event) {
        if (!test::BatchEventLog::isProgress(event))
            events.push_back(withoutReportPart(event));
    });
    worker.start();
    QElapsedTimer timer;
    timer.start();
    while (!worker.isFinished() && timer.elapsed() < 60000)
        QTest::qWait(5);
    EXPECT_TRUE(worker.isFinished()) << "the run did not end within a minute";
    if (!worker.isFinished() && unstick) {
        unstick();
        while (!worker.isFinished() && timer.elapsed() < 120000)
            QTest::qWait(5);
    }
    QCoreApplication::sendPostedEvents();
    return events;
}

// The name an event is about, without its notice suffix.
struct Outcomes {
    QSet<QString> written;
    QSet<QString> failed;
    QSet<QString> tooLong;
    bool ended = false;
};

Outcomes outcomesOf(const std::vector<BatchEvent> &events)
{
    Outcomes outcomes;
    for (const BatchEvent &event : events) {
        switch (event.kind) {
        case BatchEvent::Kind::written:
            outcomes.written.insert(event.name);
            break;
        case BatchEvent::Kind::failed:
            EXPECT_FALSE(event.reason.isEmpty()) << event.name.toStdString();
            outcomes.failed.insert(event.name);
            break;
        case BatchEvent::Kind::tooLong:
            outcomes.tooLong.insert(event.name);
            break;
        case BatchEvent::Kind::end:
            outcomes.ended = true;
            break;
        default:
            ADD_FAILURE() << "unexpected event of kind " << static_cast<int>(event.kind);
        }
    }
    return outcomes;
}

class BatchFileFaults : public ::testing::Test {
protected:
    QString src(const QString &name) const { return m_source.filePath(name); }

    test::TempProgramDir m_programDir;
    QTemporaryDir m_source;
    GoogleStandIn m_google;
    const GoogleStandIn::Environment m_env = m_google.useForGoogle();
};

// The disk of the output folder fills up halfway through the run: every
// article is either written whole or fails with its notice and leaves no
// file, and the next run (with room again) rewrites exactly the failed ones.
TEST_F(BatchFileFaults, AFullDiskLeavesNoEmptyOrCutArticleAndTheNextRunRewritesTheFailedOnes)
{
    test::SmallDisk disk(64 * 1024);
    std::cout << (disk.realDisk() ? "[ real full disk: a 64 KiB tmpfs ]\n"
                                  : "[ no tmpfs may be mounted here: injected write fault ]\n");

    // Articles of two to eight pieces (one to three pages of the disk each);
    // every fourth one a document. What each becomes is worked out first.
    engine::Mode mode = engine::modeByName(QStringLiteral("AI2"));
    std::map<QString, QByteArray> expected;
    for (int i = 0; i < 24; ++i) {
        const QString text =
            QStringLiteral("第%1篇文章。").arg(i) + QString(1500 + (i * 1777) % 7000, QChar(u'a' + i % 26));
        const bool document = i % 4 == 3;
        const QString name = QStringLiteral("%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(document ? "docx" : "txt");
        writeBytes(src(name), document ? docx::build(text) : text.toUtf8());
        const QString rewrite =
            mode.pipeline(readArticle(src(name), articleKind(name)), norvex::test::EngineRun().context());
        expected[name] = document ? docx::build(rewrite) : encodeTxt(rewrite);
    }
    m_google.clearRequests();

    const Outcomes first = outcomesOf(runBatch(m_source.path(), disk.path()));
    EXPECT_TRUE(first.ended);
    EXPECT_TRUE(first.tooLong.isEmpty());
    ASSERT_FALSE(first.failed.isEmpty()) << "the disk never filled up; the test shows nothing";
    ASSERT_FALSE(first.written.isEmpty());
    EXPECT_EQ(first.written.size() + first.failed.size(), 24);
    std::cout << "[ " << first.written.size() << " written, " << first.failed.size() << " failed ]\n";
    const std::map<QByteArray, QByteArray> afterFirst = folderContents(disk.path());
    for (const auto &[name, bytes] : afterFirst) {
        if (name == ".filler")
            continue;
        const QString article = QString::fromUtf8(name);
        ASSERT_TRUE(first.written.contains(article)) << "stray or failed file " << name.constData();
        if (article.endsWith(QLatin1String(".docx")))
            EXPECT_EQ(docx::textFromBytes(bytes), docx::textFromBytes(expected.at(article))) << name.constData();
        else
            EXPECT_EQ(bytes, expected.at(article)) << name.constData() << " is not the whole rewrite";
    }
    EXPECT_EQ(afterFirst.size(), static_cast<std::size_t>(first.written.size()));

    // Room again: the failed articles are pending, and only they.
    disk.resize(4 * 1024 * 1024);
    m_google.clearRequests();
    const Outcomes second = outcomesOf(runBatch(m_source.path(), disk.path()));
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(second.written, first.failed);
    EXPECT_TRUE(second.failed.isEmpty());
    const std::map<QByteArray, QByteArray> afterSecond = folderContents(disk.path());
    EXPECT_EQ(afterSecond.size(), expected.size());
    for (const auto &[name, bytes] : afterFirst)
        EXPECT_EQ(afterSecond.at(name), bytes) << name.constData() << " was written again";
    for (const QString &name : second.written) {
        const QByteArray bytes = afterSecond.at(name.toUtf8());
        if (name.endsWith(QLatin1String(".docx")))
            EXPECT_EQ(docx::textFromBytes(bytes), docx::textFromBytes(expected.at(name))) << name.toStdString();
        else
            EXPECT_EQ(bytes, expected.at(name)) << name.toStdString();
    }
}

TEST_F(BatchFileFaults, AnOutputFolderThatCannotBeWrittenStopsTheStartBeforeAnyRequest)
{
    const QTemporaryDir output;
    writeBytes(src(QStringLiteral("a.txt")), "甲");
    const test::UnwritableFolder readOnly(output.path());
    if (!readOnly.refusesWrites())
        GTEST_SKIP() << "no folder refuses this process here (neither permissions, a read-only mount nor the immutable "
                        "attribute)";

    EXPECT_EQ(runBatch(m_source.path(), output.path()),
              std::vector<BatchEvent>{BatchEvent::makeStartFailed(
                  QStringLiteral("无法写入输出目录（只读或没有写入权限）：") + output.path())});
    EXPECT_EQ(m_google.requestCount(), 0u);

    // Nothing to write, nothing to refuse: a read-only archive of finished
    // articles simply has nothing pending.
    const QTemporaryDir empty;
    EXPECT_EQ(runBatch(empty.path(), output.path()), std::vector<BatchEvent>{BatchEvent::makeEnd()});
}

// Entries named like articles that are no regular files: the run must end,
// each gets the failure notice at once, without a request, every time.
TEST_F(BatchFileFaults, OnlyRegularFilesAreArticlesAndNoneBlocksTheRun)
{
    if (!test::kFoldersHoldSpecialEntries)
        GTEST_SKIP() << "Windows folders hold no pipes, sockets nor links to devices";
    const QTemporaryDir output;
    ASSERT_TRUE(test::makeFifo(src(QStringLiteral("pipe.txt"))));
    ASSERT_TRUE(test::makeFifo(src(QStringLiteral("pipe.docx"))));
    ASSERT_TRUE(test::makeSocketEntry(src(QStringLiteral("socket.txt"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), src(QStringLiteral("zero.txt"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), src(QStringLiteral("zero.docx"))));
    writeBytes(src(QStringLiteral("ok.txt")), "正文");

    // A run stuck on a FIFO gets a writer for it, so that the test ends.
    const auto openPipes = [this] {
        for (const char *name : {"pipe.txt", "pipe.docx"})
            test::releaseFifoReader(src(QString::fromUtf8(name)));
    };
    const QSet<QString> refused{"pipe.txt", "pipe.docx", "socket.txt", "zero.txt", "zero.docx"};
    for (const bool rerun : {false, true}) {
        SCOPED_TRACE(rerun ? "next run" : "first run");
        m_google.clearRequests();
        const Outcomes outcomes = outcomesOf(runBatch(m_source.path(), output.path(), openPipes));
        EXPECT_TRUE(outcomes.ended);
        EXPECT_EQ(outcomes.failed, refused);
        EXPECT_EQ(outcomes.written, rerun ? QSet<QString>() : QSet<QString>{"ok.txt"});
        EXPECT_EQ(m_google.requestCount(), rerun ? 0u : 3u) << "requests only for ok.txt";
    }
    EXPECT_EQ(folderContents(output.path()),
              (std::map<QByteArray, QByteArray>{{"ok.txt", encodeTxt(QStringLiteral("ZH(EN(EN(正文)))"))}}));
}

// Every byte of a .txt article counts (a NUL fails it instead of cutting it;
// a file far over any rewritable length is too long at once), and every name
// counts: names that are not UTF-8 are rewritten under their own bytes,
// shown readably, and found done by the next run.
TEST_F(BatchFileFaults, EveryByteOfAnArticleAndEveryNameCounts)
{
    const QTemporaryDir output;
    const test::RawNamedFilesRemover cleanSource(m_source.path());
    const test::RawNamedFilesRemover cleanOutput(output.path());
    writeBytes(src(QStringLiteral("with-nul.txt")),
               QByteArray("\xe5\x89\x8d\xe5\x8d\x8a\0\xe5\x90\x8e\xe5\x8d\x8a\xe3\x80\x82", 16)); // 前半\0后半。
    writeBytes(src(QStringLiteral("utf16.txt")), QByteArray("H\0e\0l\0l\0o\0\r\0\n\0", 14));
    writeBytes(src(QStringLiteral("huge.txt")), QByteArray(kMaxTxtBytes + 1, 'a'));
    writeBytes(src(QStringLiteral("ok.txt")), "正文");
    // Names that are no valid text exist only where names are bytes (not on
    // Windows, where names are UTF-16 text).
    const bool rawNames = test::kFoldersHoldSpecialEntries;
    const QByteArray gbkName("\xce\xc4\xd5\xc2.txt"); // 文章.txt in GBK
    const QByteArray latinName("caf\xe9.txt");        // café.txt in Latin-1
    if (rawNames) {
        ASSERT_TRUE(test::writeRawNamedFile(m_source.path(), gbkName, "\xe6\x96\x87"));   // 文
        ASSERT_TRUE(test::writeRawNamedFile(m_source.path(), latinName, "\xe5\x92\x96")); // 咖
    }

    const Outcomes outcomes = outcomesOf(runBatch(m_source.path(), output.path()));
    EXPECT_TRUE(outcomes.ended);
    EXPECT_EQ(outcomes.failed, (QSet<QString>{"with-nul.txt", "utf16.txt"}));
    EXPECT_EQ(outcomes.tooLong, QSet<QString>{"huge.txt"});
    QSet<QString> written{"ok.txt"};
    std::map<QByteArray, QByteArray> expected{{"ok.txt", encodeTxt(QStringLiteral("ZH(EN(EN(正文)))"))}};
    if (rawNames) {
        written += {QStringLiteral("文章.txt"), QStringLiteral("caf\\xE9.txt")};
        expected[gbkName] = encodeTxt(QStringLiteral("ZH(EN(EN(文)))"));
        expected[latinName] = encodeTxt(QStringLiteral("ZH(EN(EN(咖)))"));
    }
    EXPECT_EQ(outcomes.written, written);
    // Three requests for each article written, none for the rest.
    EXPECT_EQ(m_google.requestCount(), 3u * static_cast<unsigned>(written.size()));
    EXPECT_EQ(folderContents(output.path()), expected);

    m_google.clearRequests();
    const Outcomes again = outcomesOf(runBatch(m_source.path(), output.path()));
    EXPECT_TRUE(again.written.isEmpty());
    EXPECT_EQ(again.failed, outcomes.failed);
    EXPECT_EQ(again.tooLong, outcomes.tooLong);
    EXPECT_EQ(m_google.requestCount(), 0u);
}

} // namespace
} // namespace norvex::batch
