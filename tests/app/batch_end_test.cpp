// How a batch ends: the end box says what happened to every article, the
// unwritten ones stay listed with their reasons, and a stop cuts the pause
// short without losing the finished article.

#include "WindowTestSupport.h"

#include "BatchEndBox.h"

#include "norvex/batch/BatchEvent.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QTextDocument>
#include <QPushButton>
#include <QRadioButton>

namespace norvex::test {
namespace {

using batch::BatchEvent;

// Builds an end event from makeEnd(stopped) and then assigns all six counts, so each table row
// states every outcome count in one call.
BatchEvent endWith(int written, int failed, int tooLong, int blank, int skipped, int notStarted, bool stopped)
{
    BatchEvent end = BatchEvent::makeEnd(stopped);
    end.writtenCount = written;
    end.failedCount = failed;
    end.tooLongCount = tooLong;
    end.blankCount = blank;
    end.skippedCount = skipped;
    end.notStartedCount = notStarted;
    return end;
}

// Each row fixes the exact box text and icon for one mix of counts. Rows with any unwritten
// article get the extra line pointing to the progress view. Stopped runs keep the Information icon
// even when nothing was written.
TEST(BatchEndBox, SaysWhatHappenedAndNeverClaimsSuccessForNothing)
{
    // what labels each row through SCOPED_TRACE, so a failing row is named in the gtest output.
    const struct {
        const char *what;
        BatchEvent end;
        QString text;
        QMessageBox::Icon icon;
    } cases[] = {
        {"all written", endWith(3, 0, 0, 0, 0, 0, false), QStringLiteral("写作完成\n写入 3 篇，失败 0 篇"),
         QMessageBox::Information},
        {"one of three failed", endWith(2, 1, 0, 0, 0, 0, false),
         QStringLiteral("写作完成，但有文章未写入\n写入 2 篇，失败 1 篇\n未写入的文章及原因列在流程显示框中。"),
         QMessageBox::Warning},
        {"every article failed", endWith(0, 23, 0, 0, 0, 0, false),
         QStringLiteral("写作失败：没有写入任何文章\n写入 0 篇，失败 23 篇\n未写入的文章及原因列在流程显示框中。"),
         QMessageBox::Warning},
        {"too long, blank and skipped are counted apart", endWith(1, 1, 2, 1, 4, 0, false),
         QStringLiteral("写作完成，但有文章未写入\n写入 1 篇，失败 1 篇，过长 2 篇，空白 1 篇，非文章 4 "
                        "个\n未写入的文章及原因列在流程显示框中。"),
         QMessageBox::Warning},
        {"stopped after one", endWith(1, 0, 0, 0, 0, 5, true),
         QStringLiteral("批量已停止\n写入 1 篇，失败 0 篇，未开始 5 篇"), QMessageBox::Information},
        {"stopped before any", endWith(0, 0, 0, 0, 0, 2, true),
         QStringLiteral("批量已停止，没有写入任何文章\n写入 0 篇，失败 0 篇，未开始 2 篇"), QMessageBox::Information},
        {"nothing pending", endWith(0, 0, 0, 0, 1, 0, false),
         QStringLiteral("没有需要写作的文章（输出文件夹已有同名文件，或源文件夹中没有 .txt/.docx 文章）\n写入 0 "
                        "篇，失败 0 篇，非文章 1 个"),
         QMessageBox::Warning},
    };
    // Rows are independent: each one builds its own event, and no state carries over between rows.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::batchEndText(c.end), c.text);
        EXPECT_EQ(app::batchEndIcon(c.end), c.icon);
        // Across all rows, rejects the text being only the success headline while the written
        // count is zero.
        EXPECT_FALSE(app::batchEndText(c.end) == QStringLiteral("写作完成") && c.end.writtenCount == 0);
    }
    // Articles that failed although held back for a further pass: the box says what to do.
    EXPECT_EQ(app::batchEndText(endWith(2, 1, 0, 0, 0, 0, false), true),
              QStringLiteral("写作完成，但有文章未写入\n写入 2 篇，失败 1 篇\n未写入的文章及原因列在流程显示框中。\n") +
                  app::kBlockedAdvice);
}

TEST(BatchEndBox, ReportLineFollowsTheCounts)
{
    BatchEvent end = endWith(2, 0, 0, 0, 0, 0, false);
    // The average is kept in tenths of a percent, so 625 is shown as "62.5%".
    end.averageOriginalityTenths = 625;
    // Only the file name of reportPath reaches the text; the "/out/" directory part is dropped.
    end.reportPath = QStringLiteral("/out/NorvexAI-报告-20261217-130501.csv");
    EXPECT_EQ(app::batchEndText(end), QStringLiteral("写作完成\n写入 2 篇，失败 0 篇\n平均原创度 62.5%，报告 "
                                                     "NorvexAI-报告-20261217-130501.csv"));
    // With the path cleared and a problem set, the report line switches to its failure form and
    // keeps the average.
    end.reportPath.clear();
    end.reportProblem = QStringLiteral("磁盘已满");
    EXPECT_TRUE(app::batchEndText(end).endsWith(QStringLiteral("平均原创度 62.5%，报告未能写入：磁盘已满")));
}

// BatchFailures keys its lists by the run's QObject pointer, so two runs never see each other's
// entries.
TEST(BatchEndBox, FailuresAreKeptPerRunWithTheirReasonsEscaped)
{
    app::BatchFailures failures;
    // Two plain QObjects serve only as distinct run keys; nothing else about them is used.
    QObject first;
    QObject second;
    BatchEvent explained = BatchEvent::makeFailed(QStringLiteral("b.txt"), QStringLiteral("raw"));
    explained.explanation = QStringLiteral("无法连接翻译服务");
    failures.add(&first, BatchEvent::makeFailed(QStringLiteral("<a>.txt"), QStringLiteral("refused")));
    // A written event adds nothing to the list, which is why the first run's header counts 3, not
    // 4.
    failures.add(&first, BatchEvent::makeWritten(QStringLiteral("ok.txt"), 3, 1));
    failures.add(&first, BatchEvent::makeTooLong(QStringLiteral("long.txt")));
    // When an explanation is set, it is shown in place of the raw reason: b.txt lists "无法连接翻译服务",
    // not "raw".
    failures.add(&first, explained);
    failures.add(&second, BatchEvent::makeBlank(QStringLiteral("empty.txt")));

    // Parsing the HTML and reading it back as plain text checks the escaping: unescaped, "<a>"
    // would be read as a tag and vanish from the name.
    QTextDocument shown;
    shown.setHtml(failures.html(&first));
    // Lines appear in the order the events were added.
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("未写入的文章（3 篇）：\n<a>.txt：refused\nlong.txt：长度超过限制\n"
                                                  "b.txt：无法连接翻译服务"));
    shown.setHtml(failures.html(&second));
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("未写入的文章（1 篇）：\nempty.txt：文章没有文字，未改写"));
    // A plain failure such as "refused" does not mark the run as blocked.
    EXPECT_FALSE(failures.blocked(&first));
    // After forget, the run yields an empty HTML string and an empty line list.
    failures.forget(&first);
    EXPECT_EQ(failures.html(&first), QString());
    EXPECT_EQ(failures.lines(&first), QStringList());

    // Held back for a further pass: listed apart, and gone once written or failed for good.
    const struct {
        // Each step is added to the second run, which already holds empty.txt from above.
        BatchEvent event;
        // Expected return of add: whether the shown list changed. The write of z.txt, which was
        // never held back, returns false.
        bool changed;
        // The held-back section has its own count. y.txt has no explanation, so its raw reason
        // "HTTP 403" is shown instead.
        QStringList lines;
        // Becomes true only at the last step, where y.txt, held back earlier, fails for good and
        // moves into the unwritten list.
        bool blocked;
    } steps[] = {
        {BatchEvent::makeDeferred(QStringLiteral("x.txt"), QStringLiteral("HTTP 429"), QStringLiteral("被限流"), 1),
         true,
         {QStringLiteral("未写入的文章（1 篇）："), QStringLiteral("empty.txt：文章没有文字，未改写"),
          QStringLiteral("稍后重试（1 篇）："), QStringLiteral("x.txt：被限流")},
         false},
        {BatchEvent::makeDeferred(QStringLiteral("y.txt"), QStringLiteral("HTTP 403"), QString(), 1),
         true,
         {QStringLiteral("未写入的文章（1 篇）："), QStringLiteral("empty.txt：文章没有文字，未改写"),
          QStringLiteral("稍后重试（2 篇）："), QStringLiteral("x.txt：被限流"), QStringLiteral("y.txt：HTTP 403")},
         false},
        {BatchEvent::makeWritten(QStringLiteral("z.txt"), 4, 1),
         false,
         {QStringLiteral("未写入的文章（1 篇）："), QStringLiteral("empty.txt：文章没有文字，未改写"),
          QStringLiteral("稍后重试（2 篇）："), QStringLiteral("x.txt：被限流"), QStringLiteral("y.txt：HTTP 403")},
         false},
        {BatchEvent::makeWritten(QStringLiteral("x.txt"), 4, 2),
         true,
         {QStringLiteral("未写入的文章（1 篇）："), QStringLiteral("empty.txt：文章没有文字，未改写"),
          QStringLiteral("稍后重试（1 篇）："), QStringLiteral("y.txt：HTTP 403")},
         false},
        {BatchEvent::makeFailed(QStringLiteral("y.txt"), QStringLiteral("HTTP 403")),
         true,
         {QStringLiteral("未写入的文章（2 篇）："), QStringLiteral("empty.txt：文章没有文字，未改写"),
          QStringLiteral("y.txt：HTTP 403")},
         true},
    };
    // Steps run in order on one object, so each expectation depends on every step before it.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.event.name.toStdString());
        EXPECT_EQ(failures.add(&second, step.event), step.changed);
        EXPECT_EQ(failures.lines(&second), step.lines);
        EXPECT_EQ(failures.blocked(&second), step.blocked);
    }
}

// Fixture for whole runs through the window, checked through the end box, the progress text and
// the output folder.
class BatchEndTest : public WindowTest {
protected:
    // Source and output folders with the given articles, stored as the batch paths.
    void prepareFolders(const QStringList &articles)
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
        for (const QString &name : articles)
            dir.writeFile(QStringLiteral("in/") + name, QStringLiteral("今天天气很好。").toUtf8());
        // Both tests that use this call it before openWindow, so the stored folders are in place
        // when the window opens.
        storage::saveSettings({{storage::keys::sourceFolder, dir.filePath(QStringLiteral("in"))},
                               {storage::keys::outputFolder, dir.filePath(QStringLiteral("out"))}});
    }
    QStringList writtenArticles() const
    {
        // Counts only .txt files, so the run's CSV report in the same folder is not taken for an
        // article.
        return QDir(dir.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.txt")}, QDir::Files);
    }
    app::ShownMessage waitForEndBox(int timeoutMs = kWaitMs)
    {
        // The window's own end box is shown through the boxes recorder, which collects every
        // message instead of blocking.
        EXPECT_TRUE(waitUntil([&] { return !boxes.messages().empty(); }, std::chrono::milliseconds(timeoutMs)));
        // On a timeout the EXPECT records a failure, and a default message is returned so the
        // caller's checks fail rather than call back() on an empty list.
        return boxes.messages().empty() ? app::ShownMessage{} : boxes.messages().back();
    }
};

// With every service refused, the end box must report total failure, and the failure list must
// outlive the box.
TEST_F(BatchEndTest, WithTheServicesDownNoneIsWrittenAndEveryFailureStaysListed)
{
    // Every service points at a refusing port (WindowTest's OfflineServices).
    prepareFolders({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    openWindow();
    QString outputDuringBox;
    bool reapedDuringBox = false;
    // The callback runs while the box is up, which is the moment the window must already have
    // released the run.
    boxes.onShown([&](const app::ShownMessage &) {
        outputDuringBox = output();
        // A real box runs its own event loop: the run's thread ends meanwhile
        // and the window lets go of the run before 确定 is pressed.
        reapedDuringBox = waitUntil([&] { return m_window->liveBatchRuns() == 0; });
    });
    click("startBatchButton");

    const app::ShownMessage end = waitForEndBox();
    EXPECT_TRUE(reapedDuringBox);
    EXPECT_EQ(end.title, app::kBatchEndTitle);
    EXPECT_EQ(end.icon, QMessageBox::Warning);
    // The header states failure outright, and all three articles are counted as failed.
    EXPECT_TRUE(end.text.startsWith(QStringLiteral("写作失败：没有写入任何文章\n写入 0 篇，失败 3 篇")))
        << end.text.toStdString();
    EXPECT_FALSE(end.text.contains(QStringLiteral("写作完成")));
    // The services never came back through the further passes: the box says what to do.
    EXPECT_TRUE(end.text.endsWith(app::kBlockedAdvice)) << end.text.toStdString();
    EXPECT_EQ(writtenArticles(), QStringList());

    // After OK the list stays, one line per article with its reason beside it.
    const QStringList lines = output().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << output().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("未写入的文章（3 篇）："));
    QStringList names;
    for (int i = 1; i < lines.size(); ++i) {
        // Name and reason are split at the first full-width colon; the reason keeps the rest of
        // the line, even if it holds more colons.
        const QString name = lines[i].section(QStringLiteral("："), 0, 0);
        const QString reason = lines[i].section(QStringLiteral("："), 1);
        names << name;
        EXPECT_FALSE(reason.trimmed().isEmpty()) << lines[i].toStdString();
    }
    // Sorting makes the check independent of the order in which the articles failed.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    EXPECT_TRUE(widget<QPushButton>("startBatchButton")->isEnabled());

    // The next start clears it.
    click("startBatchButton");
    // The list is cleared as soon as the next start is clicked, before that run ends.
    EXPECT_FALSE(output().contains(QStringLiteral("未写入的文章")));
    // The second run meets the same refused services and also ends in a box, bringing the count to
    // 2.
    ASSERT_TRUE(waitUntil([&] { return boxes.messages().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
}

TEST_F(BatchEndTest, OneFailingArticleOfThreeIsCountedAndNamed)
{
    dir.copyResource(QStringLiteral("webtrans.js"));
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    BaiduStandIn baidu;
    const auto baiduEnv = baidu.useForBaidu();
    baidu.setDetectedLanguage(QStringLiteral("en"));
    // The second article's Baidu translation gets the service's error object.
    baidu.setFault(BaiduStandIn::Endpoint::Translate, BaiduStandIn::Fault::NoTransResult, 2);
    prepareFolders({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    openWindow();
    // Both of the end box's buttons are pressed before 确定; the box stays until then.
    UrlCatcher files(QStringLiteral("file"));
    // Each answered button reopens the box until 确定, so one end shows the same box three times
    // (checked below).
    boxes.answer({app::kOpenOutputFolderButton, app::kOpenReportButton});
    click("startBatchButton");

    const app::ShownMessage end = waitForEndBox(60000);
    EXPECT_TRUE(end.text.startsWith(QStringLiteral("写作完成，但有文章未写入\n写入 2 篇，失败 1 篇")))
        << end.text.toStdString();
    // The service's error object is no block: nothing to say about proxies.
    EXPECT_FALSE(end.text.contains(app::kBlockedAdvice)) << end.text.toStdString();
    ASSERT_EQ(boxes.messages().size(), 3u);
    for (const app::ShownMessage &shown : boxes.messages()) {
        EXPECT_EQ(shown.text, end.text);
        EXPECT_EQ(shown.buttons,
                  (QStringList{QStringLiteral("确定"), app::kOpenOutputFolderButton, app::kOpenReportButton}));
    }
    const QStringList reports =
        QDir(dir.filePath(QStringLiteral("out"))).entryList({QStringLiteral("NorvexAI-报告-*.csv")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    // The output folder is opened first and the report second, matching the order of the answered
    // buttons.
    EXPECT_EQ(files.opened,
              (std::vector<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("out"))),
                                 QUrl::fromLocalFile(dir.filePath(QStringLiteral("out/")) + reports[0])}));
    EXPECT_EQ(writtenArticles().size(), 2);
    const QStringList lines = output().split(QLatin1Char('\n'));
    // Only the single failed article is listed under its header.
    ASSERT_EQ(lines.size(), 2) << output().toStdString();
    const QString failedName = lines[1].section(QStringLiteral("："), 0, 0);
    // The failed article has no output file, and its source stays in the input folder.
    EXPECT_FALSE(writtenArticles().contains(failedName)) << failedName.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("in/") + failedName)));
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
}

TEST_F(BatchEndTest, StopDuringTheAi3PauseEndsAtOnceAndWritesTheFinishedArticle)
{
    dir.copyResource(QStringLiteral("webtrans.js"));
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    BaiduStandIn baidu;
    const auto baiduEnv = baidu.useForBaidu();
    prepareFolders({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    openWindow();
    // AI3 is the mode whose pause between articles this test interrupts.
    widget<QRadioButton>("modeAi3Radio")->setChecked(true);
    click("startBatchButton");

    // AI3 ends an article with Google's round trip (to English, back to
    // Chinese); then the run sits in its 30-second pause.
    ASSERT_TRUE(google.waitForRequests(2));
    // The pointer is taken before the click so the button's label and state can be checked at both
    // ends of the stop.
    auto *stop = widget<QPushButton>("stopBatchButton");
    click("stopBatchButton");
    // The button shows the stopping state at once and stays disabled until the run has ended.
    EXPECT_EQ(stop->text(), QStringLiteral("正在停止…"));
    EXPECT_FALSE(stop->isEnabled());

    // Well within the 30-second pause: the stop woke it.
    const app::ShownMessage end = waitForEndBox(15000);
    EXPECT_TRUE(end.text.startsWith(QStringLiteral("批量已停止\n写入 1 篇，失败 0 篇，未开始 1 篇")))
        << end.text.toStdString();
    EXPECT_EQ(writtenArticles().size(), 1);
    // Two requests are one round trip for the first article, so the second article sent nothing.
    EXPECT_EQ(google.requests().size(), 2u) << "the second article was never begun";
    // Once the run has ended, the button gets its normal label back and is enabled again.
    EXPECT_EQ(stop->text(), QStringLiteral("停止批量"));
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
}

} // namespace
} // namespace norvex::test
