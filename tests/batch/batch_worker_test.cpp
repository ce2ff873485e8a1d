#include "ReaddirOrder.h"
#include "ReportPart.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/Errors.h"
#include "norvex/batch/BatchWorker.h"
#include "norvex/batch/Docx.h"
#include "norvex/batch/DocxInPlace.h"
#include "norvex/test/TestConfig.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/ArticlePipeline.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/test/EngineRun.h"
#include "norvex/test/BatchRuns.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/ScopedNetworkSettings.h"
#include "norvex/test/TempProgramDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <memory>
#include <vector>

namespace norvex::batch {

// Readable failures: gtest prints events through this.
void PrintTo(const BatchEvent &event, std::ostream *os)
{
    static const char *const kinds[] = {"written", "failed",   "tooLong",     "blank",   "skipped",
                                        "end",     "notPath",  "startFailed", "waiting", "started",
                                        "pausing", "deferred", "passStarted"};
    *os << kinds[static_cast<int>(event.kind)] << "{name=\"" << event.name.toStdString() << "\", total=" << event.total
        << ", done=" << event.done << ", pass=" << event.pass << ", reason=\"" << event.reason.toStdString()
        << "\", stopped=" << event.stopped;
    if (event.formatLoss)
        *os << ", formatLoss=" << docx::formatLossNote(*event.formatLoss).toStdString();
    *os << "}";
}

namespace {

using namespace std::chrono_literals;
using test::GoogleStandIn;

// A failed article as the tests expect it: its reason is checked apart
// (runToEnd), since it words a failure of the moment.
BatchEvent failedEvent(const QString &name)
{
    return BatchEvent::makeFailed(name, QString());
}

// What the Google stand-in's default answers make of a one-piece article in
// mode AI2 (see GoogleStandIn.h).
QString rewriteOf(const QString &text)
{
    return QStringLiteral("ZH(EN(EN(%1)))").arg(text);
}

QByteArray crlf(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\r\n")).toUtf8();
}

engine::Mode googleMode(std::chrono::milliseconds pause)
{
    engine::Mode mode = engine::modeByName(QStringLiteral("AI2"));
    mode.batchPause = pause;
    return mode;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// What a run left in a folder, its report aside.
QStringList sortedEntries(const QString &folder)
{
    return withoutReports(
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name));
}

// Waits for the thread to end, then delivers the events still queued.
bool finish(BatchWorker &worker, std::chrono::milliseconds bound = 120s)
{
    return test::finishRun(worker, bound);
}

// The events as the tests of each article compare them: without the end's report part.
using EventLog = test::BatchEventLog;

class BatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_source.isValid());
        ASSERT_TRUE(m_output.isValid());
    }

    QString src(const QString &name) const { return m_source.path() + QLatin1Char('/') + name; }
    QString out(const QString &name) const { return m_output.path() + QLatin1Char('/') + name; }

    void article(const QString &name, const QByteArray &bytes) const { writeBytes(src(name), bytes); }
    void docxArticle(const QString &name, const QString &text) const { writeBytes(src(name), docx::build(text)); }

    std::unique_ptr<BatchWorker> worker(std::chrono::milliseconds pause = 0ms, QStringList searchTerms = {QString()},
                                        QStringList replacements = {QString()})
    {
        return workerFor(m_source.path(), m_output.path(), pause, std::move(searchTerms), std::move(replacements));
    }

    std::unique_ptr<BatchWorker> workerFor(const QString &source, const QString &output,
                                           std::chrono::milliseconds pause = 0ms, QStringList searchTerms = {QString()},
                                           QStringList replacements = {QString()})
    {
        return std::make_unique<BatchWorker>(googleMode(pause), std::move(searchTerms), std::move(replacements),
                                             BatchWorker::Folders{source, output}, &norvex::settings::currentSettings);
    }

    // Runs a worker to its end and returns what it sent; every failed
    // article must give a reason, which is then left out of the comparison.
    std::vector<BatchEvent> runToEnd(BatchWorker &thread)
    {
        EventLog log(thread, withoutReportPart);
        thread.start();
        EXPECT_TRUE(finish(thread)) << "the run did not end";
        for (BatchEvent &event : log.events) {
            if (event.kind == BatchEvent::Kind::failed) {
                EXPECT_FALSE(event.reason.isEmpty()) << event.name.toStdString();
                event.reason.clear();
                // Checked where the failure is a classified one (blocked_batch_test).
                event.explanation.clear();
            }
        }
        return log.events;
    }

    test::TempProgramDir m_programDir;
    QTemporaryDir m_source;
    QTemporaryDir m_output;
    GoogleStandIn m_google;
    const GoogleStandIn::Environment m_env = m_google.useForGoogle();
    // One try per request: a failing request fails its article at once.
    const test::ScopedNetworkSettings m_noRetries{test::ScopedNetworkSettings::withRetry(0)};
};

enum class Outcome { written, failed, tooLong, blank, skipped };

// The whole run over a folder of every kind of name: each pending name has
// its outcome, and the events follow the folder's listing order.
TEST_F(BatchRun, HandlesEveryKindOfNameInListingOrder)
{
    const QString gbkText = QStringLiteral("中文\n测试");
    std::map<QString, std::pair<Outcome, QString>> plan = {
        // name -> outcome, article text (as read)
        {QStringLiteral("utf8.txt"), {Outcome::written, QStringLiteral("春天\n第二行")}},
        {QStringLiteral("gbk.txt"), {Outcome::written, gbkText}},
        {QStringLiteral("entities.txt"), {Outcome::written, QStringLiteral("a&amp;b")}},
        {QStringLiteral(".txt"), {Outcome::written, QStringLiteral("只有扩展名")}},
        {QStringLiteral("several.dots.txt"), {Outcome::written, QStringLiteral("多个点")}},
        {QStringLiteral("word.docx"), {Outcome::written, QStringLiteral("段一\n段二")}},
        // As Windows users name them.
        {QStringLiteral("capitals.TXT"), {Outcome::written, QStringLiteral("大写扩展名")}},
        {QStringLiteral("capitals.DOCX"), {Outcome::written, QStringLiteral("大写文档")}},
        {QStringLiteral("ends-in-dot.txt."), {Outcome::skipped, {}}},
        {QStringLiteral("nodot"), {Outcome::skipped, {}}},
        {QStringLiteral("folder.txt"), {Outcome::failed, {}}},
        {QStringLiteral("neither.txt"), {Outcome::failed, {}}},
        {QStringLiteral("~$lock.docx"), {Outcome::failed, {}}},
        {QStringLiteral("long.txt"), {Outcome::tooLong, {}}},
        // Nothing but white space, ideographic spaces or entities: no request, nothing written.
        {QStringLiteral("blanks.txt"), {Outcome::blank, {}}},
        {QStringLiteral("ideographic.txt"), {Outcome::blank, {}}},
        {QStringLiteral("only-entities.docx"), {Outcome::blank, {}}},
    };
    article(QStringLiteral("utf8.txt"), "\xe6\x98\xa5\xe5\xa4\xa9\r\n\xe7\xac\xac\xe4\xba\x8c\xe8\xa1\x8c");
    article(QStringLiteral("gbk.txt"), "\xd6\xd0\xce\xc4\r\n\xb2\xe2\xca\xd4");
    article(QStringLiteral("entities.txt"), "a&amp;b");
    article(QStringLiteral(".txt"), QStringLiteral("只有扩展名").toUtf8());
    article(QStringLiteral("several.dots.txt"), QStringLiteral("多个点").toUtf8());
    docxArticle(QStringLiteral("word.docx"), QStringLiteral("段一\n段二"));
    article(QStringLiteral("capitals.TXT"), QStringLiteral("大写扩展名").toUtf8());
    docxArticle(QStringLiteral("capitals.DOCX"), QStringLiteral("大写文档"));
    for (const char *name : {"ends-in-dot.txt.", "nodot"})
        article(QString::fromUtf8(name), "never read");
    // Windows drops a name's trailing dots ("ends-in-dot.txt" is made): there
    // that name cannot occur.
    if (!readdirOrder(m_source.path()).contains(QStringLiteral("ends-in-dot.txt."))) {
        ASSERT_TRUE(QFile::remove(m_source.filePath(QStringLiteral("ends-in-dot.txt."))));
        plan.erase(QStringLiteral("ends-in-dot.txt."));
    }
    ASSERT_TRUE(QDir(m_source.path()).mkdir(QStringLiteral("folder.txt")));
    article(QStringLiteral("neither.txt"), "\xff\xfe\xfd");
    article(QStringLiteral("~$lock.docx"), QByteArray("\x05u\0s\0e\0r\0", 9) + QByteArray(150, '\0'));
    article(QStringLiteral("long.txt"), QByteArray(24001, 'x'));
    article(QStringLiteral("blanks.txt"), " \t\r\n  \r\n");
    article(QStringLiteral("ideographic.txt"), QStringLiteral("\u3000\u3000\n\u3000").toUtf8());
    docxArticle(QStringLiteral("only-entities.docx"), QStringLiteral("&nbsp;\n\u3000&amp;"));
    // Already done: not pending, not counted.
    article(QStringLiteral("done.txt"), "old");
    writeBytes(out(QStringLiteral("done.txt")), "kept as it is");

    auto thread = worker();
    const std::vector<BatchEvent> events = runToEnd(*thread);

    std::vector<BatchEvent> expected;
    int done = 0;
    // The run's total counts articles only.
    const int total = static_cast<int>(std::count_if(
        plan.begin(), plan.end(), [](const auto &entry) { return entry.second.first != Outcome::skipped; }));
    for (const QString &name : readdirOrder(m_source.path())) {
        if (name == QLatin1String("done.txt"))
            continue;
        const auto &[outcome, text] = plan.at(name);
        switch (outcome) {
        case Outcome::written:
            expected.push_back(BatchEvent::makeWritten(name, total, ++done));
            // The stand-in's brackets put the closing ones on a line of their
            // own: one line more than the paragraphs had, so a new document.
            if (articleKind(name) == ArticleKind::docx) {
                const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
                expected.back().formatLoss = docx::FormatLoss{docx::FormatLoss::Reason::lineCount, lines, lines + 1};
            }
            break;
        case Outcome::failed:
            expected.push_back(failedEvent(name));
            break;
        case Outcome::tooLong:
            expected.push_back(BatchEvent::makeTooLong(name));
            break;
        case Outcome::blank:
            expected.push_back(BatchEvent::makeBlank(name));
            break;
        case Outcome::skipped:
            expected.push_back(BatchEvent::makeSkipped(name));
            break;
        }
    }
    expected.push_back(BatchEvent::makeEnd());
    EXPECT_EQ(events, expected);

    // Written files: same names, UTF-8 with CR LF, or a document.
    for (const auto &[name, entry] : plan) {
        const auto &[outcome, text] = entry;
        const QString rewrite = rewriteOf(QString(text).replace(QLatin1String("&amp;"), QString()));
        if (outcome != Outcome::written)
            EXPECT_FALSE(QFile::exists(out(name))) << name.toStdString();
        else if (name.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive))
            EXPECT_EQ(docx::readText(out(name)), rewriteOf(text + QLatin1Char('\n')) + QLatin1Char('\n'));
        else
            EXPECT_EQ(readBytes(out(name)), crlf(rewrite)) << name.toStdString();
    }
    EXPECT_EQ(readBytes(out(QStringLiteral("done.txt"))), QByteArray("kept as it is"));
    // Nothing else appeared in the output folder, temporary files included.
    EXPECT_EQ(sortedEntries(m_output.path()).size(), done + 1);
}

// A formatted document rewritten inside a copy of itself: what an
// independent reader (Python's zipfile and ElementTree) sees in the result
// is the original's structure with each paragraph's text the rewrite's line.
// A rewrite that merged two lines, and the plain choice, give today's new
// document, byte for byte; the merge says why in the report.
TEST_F(BatchRun, AWordDocumentKeepsItsFormattingWhenTheLinesMatch)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QString script = QString::fromUtf8(test::testDataDir) + QStringLiteral("/batch/docx_layout.py");
    const auto runScript = [&](const QStringList &arguments) {
        QProcess process;
        process.start(python, QStringList{script} + arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    };

    enum class Reply { everyLineThenBlank, firstTwoMerged };
    const struct {
        const char *folder;
        bool keep;
        Reply reply;
    } cases[] = {
        {"kept", true, Reply::everyLineThenBlank},
        {"merged", true, Reply::firstTwoMerged},
        {"plain", false, Reply::everyLineThenBlank},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const QString source = m_source.filePath(QString::fromUtf8(c.folder));
        const QString output = m_output.filePath(QString::fromUtf8(c.folder));
        ASSERT_TRUE(QDir().mkpath(source) && QDir().mkpath(output));
        const QString original = source + QStringLiteral("/layout.docx");
        runScript({QStringLiteral("make"), original});

        // The rewrite as the Baidu hop gives it: every line, then a blank one.
        QStringList lines;
        for (const QString &line : docx::readText(original).split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                lines.append(QStringLiteral("改") + line);
        }
        const int textLines = static_cast<int>(lines.size());
        if (c.reply == Reply::firstTwoMerged)
            lines.replace(0, lines.takeAt(0) + lines.at(0));
        const QString rewrite = lines.join(QLatin1String("\n\n")) + QLatin1Char('\n');
        for (int hop = 0; hop < 3; ++hop) {
            const QJsonArray segment{QJsonArray{rewrite, QStringLiteral("q")}};
            m_google.enqueue(GoogleStandIn::Reply::json(
                QJsonDocument(QJsonArray{segment, QJsonValue(), QStringLiteral("en")}).toJson(QJsonDocument::Compact)));
        }

        auto thread = workerFor(source, output);
        thread->setKeepDocxFormat(c.keep);
        const QString report = m_output.filePath(QStringLiteral("report-%1.csv").arg(QString::fromUtf8(c.folder)));
        thread->setReportPath(report);
        const std::vector<BatchEvent> events = runToEnd(*thread);
        ASSERT_EQ(events.size(), 2u);
        ASSERT_EQ(events[0].kind, BatchEvent::Kind::written);
        const QString written = output + QStringLiteral("/layout.docx");
        const QString note =
            QStringLiteral("格式未能保留：段落数不符（原 %1 段，译后 %2 段）").arg(textLines).arg(textLines - 1);
        EXPECT_EQ(QString::fromUtf8(readBytes(report)).contains(note), c.reply == Reply::firstTwoMerged);
        if (!c.keep || c.reply == Reply::firstTwoMerged) {
            EXPECT_EQ(events[0].formatLoss.has_value(), c.keep);
            EXPECT_EQ(readBytes(written), docx::build(rewrite));
            continue;
        }
        EXPECT_FALSE(events[0].formatLoss.has_value());

        const QJsonObject before = runScript({QStringLiteral("describe"), original});
        const QJsonObject after = runScript({QStringLiteral("describe"), written});
        for (const char *same : {"tables", "textBoxes", "section", "parts", "stored"})
            EXPECT_EQ(after.value(QLatin1String(same)), before.value(QLatin1String(same))) << same;
        EXPECT_TRUE(before.value(QStringLiteral("parts")).toObject().contains(QStringLiteral("word/media/image1.png")));
        EXPECT_TRUE(before.value(QStringLiteral("parts")).toObject().contains(QStringLiteral("word/header1.xml")));
        const QJsonArray paragraphsBefore = before.value(QStringLiteral("paragraphs")).toArray();
        const QJsonArray paragraphsAfter = after.value(QStringLiteral("paragraphs")).toArray();
        ASSERT_EQ(paragraphsAfter.size(), paragraphsBefore.size());
        for (int i = 0; i < paragraphsBefore.size(); ++i) {
            QJsonObject expected = paragraphsBefore.at(i).toObject();
            // Each non-blank line of a paragraph is the rewrite's line for it.
            QStringList paragraphLines = expected.value(QStringLiteral("text")).toString().split(QLatin1Char('\n'));
            for (QString &line : paragraphLines) {
                if (!line.trimmed().isEmpty())
                    line.prepend(QStringLiteral("改"));
            }
            expected.insert(QStringLiteral("text"), paragraphLines.join(QLatin1Char('\n')));
            EXPECT_EQ(paragraphsAfter.at(i).toObject(), expected)
                << "paragraph " << i << ": "
                << QJsonDocument(paragraphsAfter.at(i).toObject()).toJson(QJsonDocument::Compact).constData();
        }
    }
}

TEST_F(BatchRun, AByteOrderMarkReachesThePipeline)
{
    article(QStringLiteral("bom.txt"), "\xef\xbb\xbf\xe6\x9c\x89");
    auto thread = worker();
    runToEnd(*thread);
    const std::vector<test::RecordedRequest> requests = m_google.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.front().rawQuery.endsWith("&q=%EF%BB%BF%E6%9C%89")) << requests.front().rawQuery.constData();
}

// An article whose translation comes back empty is a failure, not an empty
// article: its notice is sent (with the reason, for the command line), no
// file appears, and the next run rewrites it.
TEST_F(BatchRun, AnEmptyTranslationFailsTheArticleAndTheNextRunRetriesIt)
{
    article(QStringLiteral("a.txt"), "今天天气很好。");
    m_google.enqueue(GoogleStandIn::Reply::json("[[]]"));

    auto first = worker();
    EventLog log(*first, withoutReportPart);
    first->start();
    ASSERT_TRUE(finish(*first));
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].kind, BatchEvent::Kind::failed);
    EXPECT_EQ(log.events[0].name, QStringLiteral("a.txt"));
    EXPECT_TRUE(log.events[0].reason.contains(QStringLiteral("empty translation")))
        << log.events[0].reason.toStdString();
    // The window's notice and the report's reason end with what it means, in Chinese.
    const QString explanation = QStringLiteral("Google 中→英 返回的结果为空，未写入；服务可能出错，请稍后再试");
    EXPECT_EQ(log.events[0].explanation, explanation);

    EXPECT_EQ(log.events[1], BatchEvent::makeEnd());
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("a.txt"))));

    auto second = worker();
    const std::vector<BatchEvent> again = runToEnd(*second);
    EXPECT_EQ(again,
              (std::vector<BatchEvent>{BatchEvent::makeWritten(QStringLiteral("a.txt"), 1, 1), BatchEvent::makeEnd()}));
    EXPECT_EQ(readBytes(out(QStringLiteral("a.txt"))), crlf(rewriteOf(QStringLiteral("今天天气很好。"))));
}

TEST_F(BatchRun, NothingPendingSendsOnlyEnd)
{
    article(QStringLiteral("a.txt"), "a");
    writeBytes(out(QStringLiteral("a.txt")), "done before");

    const QTemporaryDir empty;
    struct Case {
        const char *what;
        QString source;
        QString output;
    };
    const Case cases[] = {
        {"same folder", m_source.path(), m_source.path()},
        {"all present", m_source.path(), m_output.path()},
        {"empty source", empty.path(), m_output.path()},
    };
    for (const Case &c : cases) {
        auto thread = workerFor(c.source, c.output);
        EXPECT_EQ(runToEnd(*thread), std::vector<BatchEvent>{BatchEvent::makeEnd()}) << c.what;
    }
    EXPECT_EQ(m_google.requestCount(), 0u);
}

TEST_F(BatchRun, StartProblemsEndTheRunWithoutEnd)
{
    const QString missing = m_source.path() + QStringLiteral("/不存在");
    article(QStringLiteral("file.txt"), "x");
    struct Case {
        const char *what;
        QString sourceFolder;
        QString outputFolder;
        BatchEvent event;
    };
    const Case cases[] = {
        {"no source", QString(), m_output.path(), BatchEvent::makeNotPath()},
        {"no output", m_source.path(), QString(), BatchEvent::makeNotPath()},
        {"neither", QString(), QString(), BatchEvent::makeNotPath()},
        {"source missing", missing, m_output.path(),
         BatchEvent::makeStartFailed(QStringLiteral("无法读取文章目录：") + missing)},
        {"source is a file", src(QStringLiteral("file.txt")), m_output.path(),
         BatchEvent::makeStartFailed(QStringLiteral("无法读取文章目录：") + src(QStringLiteral("file.txt")))},
        {"output missing", m_source.path(), missing,
         BatchEvent::makeStartFailed(QStringLiteral("输出目录不存在：") + missing)},
    };
    for (const Case &c : cases) {
        auto thread = workerFor(c.sourceFolder, c.outputFolder);
        EXPECT_EQ(runToEnd(*thread), std::vector<BatchEvent>{c.event}) << c.what;
    }
    EXPECT_EQ(m_google.requestCount(), 0u);
}

TEST_F(BatchRun, FixedFoldersLeaveTheSettingsAlone)
{
    QFile::remove(m_programDir.filePath(QStringLiteral("Verification.ini")));
    article(QStringLiteral("a.txt"), "甲");
    BatchWorker thread(googleMode(0ms), {QString()}, {QString()},
                       BatchWorker::Folders{m_source.path(), m_output.path()}, &norvex::settings::currentSettings);
    EXPECT_EQ(runToEnd(thread),
              (std::vector<BatchEvent>{BatchEvent::makeWritten(QStringLiteral("a.txt"), 1, 1), BatchEvent::makeEnd()}));
    EXPECT_EQ(readBytes(out(QStringLiteral("a.txt"))), crlf(rewriteOf(QStringLiteral("甲"))));
    EXPECT_FALSE(QFile::exists(m_programDir.filePath(QStringLiteral("Verification.ini"))));
}

TEST_F(BatchRun, ReplacementsApplyToEveryResult)
{
    article(QStringLiteral("a.txt"), "甲");
    docxArticle(QStringLiteral("b.docx"), QStringLiteral("乙"));
    auto thread =
        worker(0ms, {QStringLiteral("EN"), QStringLiteral("ZH")}, {QStringLiteral("英"), QStringLiteral("中")});
    runToEnd(*thread);
    EXPECT_EQ(readBytes(out(QStringLiteral("a.txt"))), QStringLiteral("中(英(英(甲)))").toUtf8());
    EXPECT_EQ(docx::readText(out(QStringLiteral("b.docx"))), QStringLiteral("中(英(英(乙\n)))\n"));
}

TEST_F(BatchRun, AMissingReplacementFailsEveryArticleButOverLengthStillSaysSo)
{
    article(QStringLiteral("a.txt"), "甲");
    docxArticle(QStringLiteral("b.docx"), QStringLiteral("乙"));
    article(QStringLiteral("long.txt"), QByteArray(24001, 'x'));
    auto thread = worker(0ms, {QStringLiteral("甲"), QStringLiteral("乙")}, {QStringLiteral("丙")});
    std::vector<BatchEvent> expected;
    for (const QString &name : readdirOrder(m_source.path()))
        expected.push_back(name == QLatin1String("long.txt") ? BatchEvent::makeTooLong(name) : failedEvent(name));
    expected.push_back(BatchEvent::makeEnd());
    EXPECT_EQ(runToEnd(*thread), expected);
    EXPECT_TRUE(sortedEntries(m_output.path()).isEmpty());
}

// Too long is known before anything is written: no pause is spent on it,
// not even when a translation ran over the next service's limit.
TEST_F(BatchRun, TooLongArticlesCostNoPause)
{
    const QString longText(24001, QLatin1Char('x'));
    article(QStringLiteral("long.txt"), longText.toUtf8());
    docxArticle(QStringLiteral("long.docx"), longText);
    // Within the limit, but its English (20 pieces of "EN(...)") is not.
    article(QStringLiteral("long-english.txt"), QByteArray(24000, 'x'));
    // A pause far longer than the test may take: the run ends only without one.
    auto thread = worker(1h);
    std::vector<BatchEvent> expected;
    for (const QString &name : readdirOrder(m_source.path()))
        expected.push_back(BatchEvent::makeTooLong(name));
    expected.push_back(BatchEvent::makeEnd());
    EXPECT_EQ(runToEnd(*thread), expected);
    EXPECT_EQ(m_google.requestCount(), 20u);
    EXPECT_TRUE(sortedEntries(m_output.path()).isEmpty());
}

// An over-long text is an outcome with its figures, whether the article ran
// over its mode's limit before any request or its translation over the next
// hop's; both reached the mode, so both cost the pause.
TEST_F(BatchRun, TooLongCarriesTheRefusedTextsFigures)
{
    struct Case {
        const char *what;
        int articleLength;
        LengthExcess excess;
        std::size_t requests;
    };
    const Case cases[] = {
        {"the article", 24001, {24001, 24000}, 0},
        {"its English", 24000, {24080, 24000}, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_google.clearRequests();
        const ArticleOutcome outcome =
            rewriteText(QString(c.articleLength, QLatin1Char('x')), RewriteJob{googleMode(0ms), {}, {}},
                        engine::RewriteContext{{}, {{}, {}, [](const QString &) {}}, nullptr});
        EXPECT_EQ(outcome.kind, ArticleOutcome::Kind::tooLong);
        ASSERT_TRUE(outcome.excess.has_value());
        EXPECT_EQ(outcome.excess->characters, c.excess.characters);
        EXPECT_EQ(outcome.excess->limit, c.excess.limit);
        EXPECT_FALSE(outcome.costsPause) << "too long is too long: no pause is spent on it";
        EXPECT_FALSE(outcome.failure);
        EXPECT_EQ(m_google.requestCount(), c.requests);
    }
}

// Protected terms come back as typed before the replacement list applies to
// them; one no way through keeps is written out, named and counted, and no
// placeholder is left in the rewrite.
TEST_F(BatchRun, ProtectedTermsComeBackBeforeTheReplacementList)
{
    const struct {
        const char *what;
        test::Renames renames;
        QString rewrite;
        int kept;
        QStringList lost;
    } cases[] = {
        {"kept",
         {{QStringLiteral("诺维"), QStringLiteral("诺威")}},
         QStringLiteral("ZH(EN(EN(诺维集团，诺威)))"),
         1,
         {}},
        {"every form altered",
         {{QStringLiteral("诺维"), QStringLiteral("诺威")},
          {QStringLiteral("ZX0Q"), QStringLiteral("ZX0 Q")},
          {QStringLiteral("{{0}}"), QStringLiteral("{0}")}},
         QStringLiteral("ZH(EN(EN(诺威科技，诺威)))"),
         0,
         {QStringLiteral("诺维科技")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        m_google.setRenames(c.renames);
        engine::RewriteContext context{{}, {{}, {}, [](const QString &) {}}, nullptr};
        context.settings.protection.terms = QStringList{QStringLiteral("诺维科技")};
        const ArticleOutcome outcome = rewriteText(
            QStringLiteral("诺维科技，诺维"),
            RewriteJob{googleMode(0ms), {QStringLiteral("诺维科技")}, {QStringLiteral("诺维集团")}}, context);
        ASSERT_EQ(outcome.kind, ArticleOutcome::Kind::rewritten);
        EXPECT_EQ(outcome.rewrite, c.rewrite);
        EXPECT_EQ(outcome.protectedHeld, 1);
        EXPECT_EQ(outcome.protectedKept, c.kept);
        EXPECT_EQ(outcome.lostTerms, c.lost);
    }
    m_google.setRenames({});
}

// A server error is a passing failure: the article is held back, the others
// go on, and a further pass writes it.
TEST_F(BatchRun, AnArticleAPassingFailureHeldBackIsWrittenInTheNextPass)
{
    const QStringList texts = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    for (int i = 0; i < texts.size(); ++i)
        article(QStringLiteral("%1.txt").arg(i), texts[i].toUtf8());
    const QStringList order = readdirOrder(m_source.path());
    const QString first = texts[order[0].left(1).toInt()];
    // The first article gets the stand-in's usual answers, queued by hand;
    // the second one's first request then meets a server error.
    m_google.enqueue(GoogleStandIn::Reply::json(GoogleStandIn::Reply::defaultBody(true, first)));
    m_google.enqueue(GoogleStandIn::Reply::json(GoogleStandIn::Reply::defaultBody(true, "EN(" + first + ")")));
    m_google.enqueue(GoogleStandIn::Reply::json(GoogleStandIn::Reply::defaultBody(false, "EN(EN(" + first + "))")));
    m_google.enqueue(GoogleStandIn::Reply::htmlError500());

    auto thread = worker();
    EventLog log(*thread, withoutReportPart);
    thread->start();
    ASSERT_TRUE(finish(*thread));
    BatchEvent second = BatchEvent::makeWritten(order[1], 3, 3);
    second.pass = 2;
    EXPECT_EQ(log.events,
              (std::vector<BatchEvent>{BatchEvent::makeWritten(order[0], 3, 1), BatchEvent::makeWritten(order[2], 3, 2),
                                       second, BatchEvent::makeEnd()}));
    std::vector<std::pair<BatchEvent::Kind, QString>> progress;
    for (const BatchEvent &event : log.progress)
        progress.emplace_back(event.kind, event.name);
    using Kind = BatchEvent::Kind;
    EXPECT_EQ(progress, (std::vector<std::pair<Kind, QString>>{{Kind::started, order[0]},
                                                               {Kind::started, order[1]},
                                                               {Kind::deferred, order[1]},
                                                               {Kind::started, order[2]},
                                                               {Kind::passStarted, QString()},
                                                               {Kind::started, order[1]}}));
    ASSERT_EQ(log.ends.size(), 1u);
    EXPECT_EQ(log.ends[0].passCount, 2);
    for (const QString &name : order)
        EXPECT_EQ(readBytes(out(name)), crlf(rewriteOf(texts[name.left(1).toInt()])));
    // Three requests for each article written, one for the failed try.
    EXPECT_EQ(m_google.requestCount(), 10u);
}

// A failure that stays through every pass is reported once, at the end,
// saying how many passes it had; one that no pass would mend (an article
// that cannot be read) is reported at once and never tried again.
TEST_F(BatchRun, APassingFailureThatStaysIsReportedAfterTheLastPass)
{
    article(QStringLiteral("a.txt"), "甲");
    article(QStringLiteral("bad.docx"), "not a zip archive");
    for (int i = 0; i < BatchWorker::kMostPasses; ++i)
        m_google.enqueue(GoogleStandIn::Reply::htmlError500());
    auto thread = worker();
    EventLog log(*thread);
    thread->start();
    ASSERT_TRUE(finish(*thread));
    ASSERT_EQ(log.count(BatchEvent::Kind::failed), 2);
    EXPECT_EQ(static_cast<int>(
                  std::count_if(log.progress.begin(), log.progress.end(),
                                [](const BatchEvent &event) { return event.kind == BatchEvent::Kind::deferred; })),
              BatchWorker::kMostPasses - 1)
        << "the unreadable document is never held back";
    ASSERT_EQ(log.ends.size(), 1u);
    EXPECT_EQ(log.ends[0].failedCount, 2);
    EXPECT_EQ(log.ends[0].passCount, BatchWorker::kMostPasses);
    EXPECT_EQ(m_google.requestCount(), static_cast<std::size_t>(BatchWorker::kMostPasses));
    const QString report = QString::fromUtf8(readBytes(log.ends[0].reportPath));
    EXPECT_TRUE(report.contains(QStringLiteral("（已试 %1 轮）").arg(BatchWorker::kMostPasses)))
        << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("answered"))) << "the report's reasons are Chinese";
}

// A run killed while committing leaves its complete temporary file behind;
// the next run over that output folder clears it away, also when nothing is
// pending, and leaves a file a commit could still be writing.
TEST_F(BatchRun, TheNextRunClearsWhatAKilledCommitLeftBehind)
{
    const QString abandoned = out(QStringLiteral(".norvex-k1ll3d.tmp"));
    const QString young = out(QStringLiteral(".norvex-y0ung.tmp"));
    for (const QString &path : {abandoned, young})
        writeBytes(path, crlf(rewriteOf(QStringLiteral("甲"))));
    {
        QFile file(abandoned);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    article(QStringLiteral("a.txt"), "甲");
    writeBytes(out(QStringLiteral("a.txt")), "written before the kill");

    auto thread = worker();
    EXPECT_EQ(runToEnd(*thread), std::vector<BatchEvent>{BatchEvent::makeEnd()});
    EXPECT_FALSE(QFile::exists(abandoned));
    EXPECT_TRUE(QFile::exists(young));
    EXPECT_EQ(readBytes(out(QStringLiteral("a.txt"))), QByteArray("written before the kill"));
}

TEST_F(BatchRun, StopBeforeTheFirstArticleSendsOnlyEnd)
{
    article(QStringLiteral("a.txt"), "甲");
    auto thread = worker();
    thread->requestStop();
    EXPECT_EQ(runToEnd(*thread), std::vector<BatchEvent>{BatchEvent::makeEnd(/*stopped=*/true)});
    EXPECT_EQ(m_google.requestCount(), 0u);
    EXPECT_FALSE(QFile::exists(out(QStringLiteral("a.txt"))));
}

TEST_F(BatchRun, StopDuringThePauseEndsItAtOnceAndWritesTheArticle)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        article(QString::fromUtf8(name), "正文");
    const QString first = readdirOrder(m_source.path()).first();
    // A pause far longer than the test may take: only the stop can end it.
    auto thread = worker(1h);
    EventLog log(*thread, withoutReportPart);
    thread->start();
    // The third request is the last of the first article: its pause follows.
    ASSERT_TRUE(m_google.waitForRequests(3));
    thread->requestStop();
    ASSERT_TRUE(finish(*thread, 60s));
    EXPECT_EQ(log.events,
              (std::vector<BatchEvent>{BatchEvent::makeWritten(first, 3, 1), BatchEvent::makeEnd(/*stopped=*/true)}));
    ASSERT_EQ(log.ends.size(), 1u);
    EXPECT_EQ(log.ends[0].writtenCount, 1);
    EXPECT_EQ(log.ends[0].notStartedCount, 2);
    EXPECT_EQ(sortedEntries(m_output.path()).filter(QStringLiteral(".txt")), QStringList{first});
    EXPECT_EQ(readBytes(out(first)), crlf(rewriteOf(QStringLiteral("正文"))));
    EXPECT_EQ(m_google.requestCount(), 3u);
}

TEST_F(BatchRun, EndCountsWhatBecameOfEveryName)
{
    article(QStringLiteral("ok.txt"), "正文");
    article(QStringLiteral("blank.txt"), "  \r\n");
    article(QStringLiteral("long.txt"), QString(24001, QChar(u'长')).toUtf8());
    // No zip archive: it cannot be read and fails.
    article(QStringLiteral("bad.docx"), "not a zip archive");
    article(QStringLiteral("notes.md"), "not an article");
    article(QStringLiteral("pic.jpg"), "not an article");
    auto thread = worker();
    EventLog log(*thread, withoutReportPart);
    thread->start();
    ASSERT_TRUE(finish(*thread));
    ASSERT_EQ(log.ends.size(), 1u);
    const BatchEvent &end = log.ends[0];
    EXPECT_EQ(end.writtenCount, 1);
    EXPECT_EQ(end.failedCount, 1); // too long and blank are counted apart
    EXPECT_EQ(end.tooLongCount, 1);
    EXPECT_EQ(end.blankCount, 1);
    EXPECT_EQ(end.skippedCount, 2);
    EXPECT_EQ(end.notStartedCount, 0);
    EXPECT_FALSE(end.stopped);
}

TEST_F(BatchRun, AbortLeavesAtOnceWritingNothing)
{
    enum class Where { inRequest, inPause };
    for (const Where where : {Where::inRequest, Where::inPause}) {
        SCOPED_TRACE(where == Where::inRequest ? "in request" : "in pause");
        m_google.clearRequests();
        article(QStringLiteral("a.txt"), "甲");
        article(QStringLiteral("b.docx"), docx::build(QStringLiteral("乙")));
        if (where == Where::inRequest)
            m_google.enqueue(GoogleStandIn::Reply::hang());
        // A pause far longer than the test may take.
        auto thread = worker(where == Where::inPause ? 1h : 0ms);
        EventLog log(*thread, withoutReportPart);
        thread->start();
        ASSERT_TRUE(m_google.waitForRequests(where == Where::inRequest ? 1 : 3));
        thread->abort();
        EXPECT_TRUE(finish(*thread, 30s)) << "abort did not end the run";
        EXPECT_TRUE(log.events.empty());
        EXPECT_TRUE(sortedEntries(m_output.path()).isEmpty());
        EXPECT_EQ(m_google.requestCount(), where == Where::inRequest ? 1u : 3u);
    }
}

// Holds a run inside its pipeline until the test lets it go, so the order
// of two runs' writes is the test's choice rather than the clock's.
class PipelineGate {
public:
    static PipelineGate &instance()
    {
        static PipelineGate gate;
        return gate;
    }
    static QString gatedGooglefy(const QString &text, const engine::RewriteContext &context)
    {
        instance().pass();
        return engine::rewriteViaGoogle(text, context);
    }
    void reset()
    {
        const std::lock_guard lock(m_mutex);
        m_open = false;
        m_waiting = false;
    }
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [this] { return m_waiting; });
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        // An abort (a failing test dropping the worker) must not hang here.
        while (!m_open && !AbortScope::aborted())
            m_changed.wait_for(lock, 20ms);
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_waiting = false;
};

TEST_F(BatchRun, TwoLiveRunsWritingOneNameLeaveOneWholeFile)
{
    // Some kilobytes, though under the stand-in's 8 KiB limit on a request line.
    const QString text = QStringLiteral("段落").repeated(300);
    article(QStringLiteral("same.txt"), text.toUtf8());
    const std::vector<BatchEvent> written{BatchEvent::makeWritten(QStringLiteral("same.txt"), 1, 1),
                                          BatchEvent::makeEnd()};
    const QString rewrite = rewriteOf(text);

    PipelineGate::instance().reset();
    engine::Mode gated = googleMode(0ms);
    gated.pipeline = &PipelineGate::gatedGooglefy;
    BatchWorker older(gated, {QStringLiteral("ZH")}, {QStringLiteral("旧")},
                      BatchWorker::Folders{m_source.path(), m_output.path()}, &norvex::settings::currentSettings);
    EventLog olderLog(older, withoutReportPart);
    older.start();
    ASSERT_TRUE(PipelineGate::instance().waitUntilHeld());
    older.requestStop();

    // The newer run starts while the stopped one is still on its article;
    // the name is still pending for it, and it writes first.
    auto newer = worker(0ms, {QStringLiteral("ZH")}, {QStringLiteral("新")});
    EXPECT_EQ(runToEnd(*newer), written);
    EXPECT_EQ(readBytes(out(QStringLiteral("same.txt"))), crlf(QString(rewrite).replace("ZH", "新")));

    PipelineGate::instance().open();
    ASSERT_TRUE(finish(older));
    EXPECT_EQ(olderLog.events, written);
    // The later write replaced the earlier one as a whole.
    EXPECT_EQ(readBytes(out(QStringLiteral("same.txt"))), crlf(QString(rewrite).replace("ZH", "旧")));
    EXPECT_EQ(sortedEntries(m_output.path()), QStringList{QStringLiteral("same.txt")});
}

// A settings dialog saved during a long run counts from the next article:
// the run asks for its settings before each one, never in the middle of one.
TEST_F(BatchRun, TakesItsSettingsAgainBeforeEveryArticle)
{
    const test::ScopedEnv gtx("NORVEX_GOOGLE_GTX_URL", m_google.baseUrl().toUtf8());
    article(QStringLiteral("a.txt"), QStringLiteral("第一篇").toUtf8());
    article(QStringLiteral("b.txt"), QStringLiteral("第二篇").toUtf8());
    int asked = 0;
    // Asked at the start and before a.txt: the web endpoint; before b.txt: the token-free one.
    const BatchWorker::SettingsSource source = [&asked] {
        engine::RunSettings settings;
        settings.network.retry.retries = 0;
        settings.engines.googleOrder = {++asked <= 2 ? engine::Backend::web : engine::Backend::gtx};
        return settings;
    };
    BatchWorker thread(googleMode(0ms), {QString()}, {QString()},
                       BatchWorker::Folders{m_source.path(), m_output.path()}, source);
    const std::vector<BatchEvent> events = runToEnd(thread);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(asked, 3);
    // Three requests an article (AI2), in the folder's listing order.
    QStringList clients;
    for (const test::RecordedRequest &request : m_google.requests())
        clients.append(QString::fromLatin1(request.rawQuery.left(request.rawQuery.indexOf('&'))));
    EXPECT_EQ(clients, (QStringList{QStringLiteral("client=webapp"), QStringLiteral("client=webapp"),
                                    QStringLiteral("client=webapp"), QStringLiteral("client=gtx"),
                                    QStringLiteral("client=gtx"), QStringLiteral("client=gtx")}));
}

// The window's constructor takes the row of the mode table by name: AI1
// (no pause) runs Google to English and Baidu back, through both stand-ins.
TEST_F(BatchRun, RunsTheModeOfTheTable)
{
    test::BaiduStandIn baidu;
    const test::BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
    m_programDir.copyResource(QStringLiteral("webtrans.js"));
    const QString text = QStringLiteral("春天来了&nbsp;\n花开了");
    article(QStringLiteral("a.txt"), text.toUtf8());

    BatchWorker thread(engine::modeByName(QStringLiteral("AI1")), {QString()}, {QString()},
                       BatchWorker::Folders{m_source.path(), m_output.path()}, &norvex::settings::currentSettings);
    EXPECT_EQ(runToEnd(thread),
              (std::vector<BatchEvent>{BatchEvent::makeWritten(QStringLiteral("a.txt"), 1, 1), BatchEvent::makeEnd()}));
    EXPECT_EQ(
        readBytes(out(QStringLiteral("a.txt"))),
        encodeTxt(engine::rewriteGoogleThenBaidu(engine::stripEntities(text), norvex::test::EngineRun().context())));
}

} // namespace
} // namespace norvex::batch
