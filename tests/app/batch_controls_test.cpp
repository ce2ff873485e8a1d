// The batch area: folder pickers and the stored paths, start and stop with
// the start buttons' states, and how each batch event is displayed.

#include "WindowTestSupport.h"

#include "BatchEndBox.h"
#include "BatchStatusLine.h"

#include "norvex/batch/BatchEvent.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/GoogleStandIn.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>

#include <optional>

namespace norvex::test {
namespace {

using batch::BatchEvent;

// The output box's text right after a start, while the run reads its article list.
const QString kWaitText = QStringLiteral("正在读取文章列表,请稍等...");
// First lines of the end box for a run that wrote nothing: one not stopped, then one stopped.
// countBoxes compares first lines only, because the box may add a report line.
const QString kNoneWritten = QStringLiteral("写作失败：没有写入任何文章");
const QString kStoppedNoneWritten = QStringLiteral("批量已停止，没有写入任何文章");

// Only icon, title and text are compared; other fields of ShownMessage, such as the default
// button, do not matter.
bool sameMessage(const app::ShownMessage &m, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    return m.icon == icon && m.title == title && m.text == text;
}

// Every test starts with the window open. Tests that store settings afterwards reopen it, since
// the window shows what was stored when it opened.
class BatchControlsTest : public WindowTest {
protected:
    void SetUp() override { openWindow(); }

    bool startEnabled() { return widget<QPushButton>("startBatchButton")->isEnabled(); }
    void reopenWindow()
    {
        // The old window is destroyed before the new one is built, so the two never exist
        // together.
        m_window.reset();
        openWindow();
    }
    bool generateEnabled() { return widget<QPushButton>("generateButton")->isEnabled(); }
    QString labelText(const char *name) { return widget<QLabel>(name)->text(); }
    QString fieldText(const char *name) { return widget<QLineEdit>(name)->text(); }

    // Boxes whose first line is text (the end box adds the report's line
    // when a run kept a report).
    std::size_t countBoxes(const QString &text) const
    {
        // section('\n', 0, 0) keeps the text up to the first line break. An end box that adds a
        // report line still counts for its first line.
        const auto all = boxes.messages();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&text](const app::ShownMessage &m) {
            return m.text.section(QLatin1Char('\n'), 0, 0) == text;
        }));
    }

    // A source folder with one article and an empty output folder, stored as
    // the batch paths (the window shows what was stored when it opened).
    void storeFoldersWithOneArticle()
    {
        // Only path1 and path2 are passed to saveSettings. It merges them, so other keys keep what
        // the file held.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
        dir.writeFile(QStringLiteral("in/a.txt"), QByteArray("文章"));
        storage::saveSettings({{QStringLiteral("path1"), dir.filePath(QStringLiteral("in"))},
                               {QStringLiteral("path2"), dir.filePath(QStringLiteral("out"))}});
    }
};

TEST_F(BatchControlsTest, EachEventKindIsShownAndClearedAfterItsBox)
{
    // What the window must show after one event. total and done are the two count labels' texts;
    // startButtonsBack is whether both start buttons are enabled again.
    struct Expected {
        std::optional<app::ShownMessage> box;
        QString output;
        QString total; // totalCountLabel
        QString done;  // doneCountLabel
        bool startButtonsBack;
    };
    // The cases run in order on one window and depend on each other. The window keeps the run's
    // written and unwritten names itself and rebuilds the output from them. So the failed case
    // still shows b.docx from the written case, although each round presets different output text.
    // Skipped rewrites nothing, so the preset stays. End keeps only the unwritten list and empties
    // both counts.
    const struct {
        const char *what;
        BatchEvent event;
        Expected expected;
    } cases[] = {
        {"written",
         BatchEvent::makeWritten(QStringLiteral("b.docx"), 5, 1),
         {std::nullopt, QStringLiteral("b.docx\n"), QStringLiteral("/5"), QStringLiteral("1"), false}},
        {"failed",
         BatchEvent::makeFailed(QStringLiteral("a.txt"), QStringLiteral("no connection")),
         {std::nullopt, QStringLiteral("b.docx\n\n未写入的文章（1 篇）：\na.txt：no connection"), QStringLiteral("/9"),
          QStringLiteral("3"), false}},
        {"too long",
         BatchEvent::makeTooLong(QStringLiteral("c.txt")),
         {std::nullopt, QStringLiteral("b.docx\n\n未写入的文章（2 篇）：\na.txt：no connection\nc.txt：长度超过限制"),
          QStringLiteral("/9"), QStringLiteral("3"), false}},
        {"blank",
         BatchEvent::makeBlank(QStringLiteral("d.txt")),
         {std::nullopt,
          QStringLiteral("b.docx\n\n未写入的文章（3 篇）：\na.txt：no connection\nc.txt：长度超过限制\nd.txt："
                         "文章没有文字，未改写"),
          QStringLiteral("/9"), QStringLiteral("3"), false}},
        {"skipped: nothing changes",
         BatchEvent::makeSkipped(QStringLiteral("e.jpg")),
         {std::nullopt, QStringLiteral("旧内容"), QStringLiteral("/9"), QStringLiteral("3"), false}},
        // The failed, too long and blank articles above stay listed with their reasons, under the
        // written names while the run goes on, alone after its end.
        {"end",
         BatchEvent::makeEnd(),
         {app::ShownMessage{QMessageBox::Warning, app::kBatchEndTitle, app::batchEndText(BatchEvent::makeEnd())},
          QStringLiteral(
              "未写入的文章（3 篇）：\na.txt：no connection\nc.txt：长度超过限制\nd.txt：文章没有文字，未改写"),
          QString(), QString(), true}},
        {"not_path",
         BatchEvent::makeNotPath(),
         {app::ShownMessage{QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("请先选择文件路径")},
          QString(), QStringLiteral("/9"), QStringLiteral("3"), true}},
        {"start_failed",
         BatchEvent::makeStartFailed(QStringLiteral("无法读取文章目录：/不存在")),
         {app::ShownMessage{QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("无法读取文章目录：/不存在")},
          QString(), QStringLiteral("/9"), QStringLiteral("3"), true}},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round presets the output, both count labels and both start buttons (off), so any
        // change seen afterwards comes from this one event.
        boxes.clear();
        widget<QTextBrowser>("outputBox")->setPlainText(QStringLiteral("旧内容"));
        widget<QLabel>("totalCountLabel")->setText(QStringLiteral("/9"));
        widget<QLabel>("doneCountLabel")->setText(QStringLiteral("3"));
        widget<QPushButton>("startBatchButton")->setEnabled(false);
        widget<QPushButton>("generateButton")->setEnabled(false);

        // While the box is open nothing has changed yet.
        std::optional<bool> enabledDuringBox;
        QString outputDuringBox;
        // The hook samples the window while the box counts as open. For the three box cases,
        // buttons must then still be off and the preset output unchanged.
        boxes.onShown([&](const app::ShownMessage &) {
            enabledDuringBox = startEnabled() || generateEnabled();
            outputDuringBox = output();
        });

        // No batch runs here; handleDisplay is called directly, so only the display side of each
        // event is checked.
        m_window->handleDisplay(c.event);

        const auto shown = boxes.messages();
        if (c.expected.box) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(sameMessage(shown[0], c.expected.box->icon, c.expected.box->title, c.expected.box->text))
                << shown[0].title.toStdString() << " / " << shown[0].text.toStdString();
            // If the hook never ran, enabledDuringBox stays empty, which also fails this
            // comparison.
            EXPECT_EQ(enabledDuringBox, false);
            EXPECT_EQ(outputDuringBox, QStringLiteral("旧内容"));
        } else {
            EXPECT_TRUE(shown.empty());
        }
        EXPECT_EQ(output(), c.expected.output);
        EXPECT_EQ(labelText("totalCountLabel"), c.expected.total);
        EXPECT_EQ(labelText("doneCountLabel"), c.expected.done);
        EXPECT_EQ(startEnabled(), c.expected.startButtonsBack);
        EXPECT_EQ(generateEnabled(), c.expected.startButtonsBack);
        // The hook captures this round's locals by reference, so it is removed before they go out
        // of scope.
        boxes.onShown({});
    }
}

TEST_F(BatchControlsTest, ProgressListsTheRunsNamesNewestFirstAndTheUnwrittenUnderThem)
{
    // Each progress names one article; the box lists all of the run's so far,
    // and a notice adds to the lines under the names instead of replacing them.
    BatchEvent explained = BatchEvent::makeFailed(QStringLiteral("g.txt"), QStringLiteral("HTTP 429"));
    // With an explanation, the output lists the explanation instead of the raw reason, as g.txt's
    // line shows near the end.
    explained.explanation = QStringLiteral("Google 翻译 限制了访问（429）");
    // Steps share one window, so each expected output holds everything so far. Written names come
    // newest first, then a blank line, the unwritten list with its count, and the deferred list
    // with its own count.
    const struct {
        BatchEvent event;
        QString output;
        QString done;
    } steps[] = {
        {BatchEvent::makeWritten(QStringLiteral("a.txt"), 5, 1), QStringLiteral("a.txt\n"), QStringLiteral("1")},
        {BatchEvent::makeWritten(QStringLiteral("b.docx"), 5, 2), QStringLiteral("b.docx\na.txt\n"),
         QStringLiteral("2")},
        {BatchEvent::makeFailed(QStringLiteral("c.txt"), QStringLiteral("refused")),
         QStringLiteral("b.docx\na.txt\n\n未写入的文章（1 篇）：\nc.txt：refused"), QStringLiteral("2")},
        {BatchEvent::makeTooLong(QStringLiteral("d.txt")),
         QStringLiteral("b.docx\na.txt\n\n未写入的文章（2 篇）：\nc.txt：refused\nd.txt：长度超过限制"),
         QStringLiteral("2")},
        // Held back for a further pass: no failure, listed apart.
        {BatchEvent::makeDeferred(QStringLiteral("g.txt"), QStringLiteral("HTTP 429"),
                                  QStringLiteral("Google 翻译 限制了访问（429）"), 1),
         QStringLiteral("b.docx\na.txt\n\n未写入的文章（2 篇）：\nc.txt：refused\nd.txt：长度超过限制\n稍后重试（1 "
                        "篇）：\ng.txt：Google 翻译 限制了访问（429）"),
         QStringLiteral("2")},
        {BatchEvent::makeDeferred(QStringLiteral("h.txt"), QStringLiteral("refused"), QString(), 1),
         QStringLiteral("b.docx\na.txt\n\n未写入的文章（2 篇）：\nc.txt：refused\nd.txt：长度超过限制\n稍后重试（2 "
                        "篇）：\ng.txt：Google 翻译 限制了访问（429）\nh.txt：refused"),
         QStringLiteral("2")},
        {BatchEvent::makeWritten(QStringLiteral("e.txt"), 5, 3),
         QStringLiteral(
             "e.txt\nb.docx\na.txt\n\n未写入的文章（2 篇）：\nc.txt：refused\nd.txt：长度超过限制\n稍后重试（2 "
             "篇）：\ng.txt：Google 翻译 限制了访问（429）\nh.txt：refused"),
         QStringLiteral("3")},
        // The further pass writes one and fails the other for good.
        {BatchEvent::makeWritten(QStringLiteral("h.txt"), 5, 4),
         QStringLiteral(
             "h.txt\ne.txt\nb.docx\na.txt\n\n未写入的文章（2 篇）：\nc.txt：refused\nd.txt：长度超过限制\n稍后"
             "重试（1 篇）：\ng.txt：Google 翻译 限制了访问（429）"),
         QStringLiteral("4")},
        {explained,
         QStringLiteral("h.txt\ne.txt\nb.docx\na.txt\n\n未写入的文章（3 篇）：\nc.txt：refused\nd.txt：长度超过限制\ng."
                        "txt：Google 翻译 限制了访问（429）"),
         QStringLiteral("4")},
        {BatchEvent::makeEnd(),
         QStringLiteral(
             "未写入的文章（3 篇）：\nc.txt：refused\nd.txt：长度超过限制\ng.txt：Google 翻译 限制了访问（429）"),
         QString()},
        // The next run's list starts afresh.
        {BatchEvent::makeWritten(QStringLiteral("f.txt"), 2, 1), QStringLiteral("f.txt\n"), QStringLiteral("1")},
    };
    // Worked through: h.txt, deferred as the second, is written in the further pass. The deferred
    // count drops to 1 and h.txt heads the names. g.txt then fails for good, so the deferred list
    // goes and the unwritten count rises from 2 to 3.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.event.name.toStdString());
        m_window->handleDisplay(step.event);
        EXPECT_EQ(output(), step.output);
        EXPECT_EQ(labelText("doneCountLabel"), step.done);
    }
    // g.txt failed after it had been held back: the end box said what to do.
    ASSERT_EQ(boxes.messages().size(), 1u);
    // Only the end event opens a box, and only its ending is checked.
    EXPECT_TRUE(boxes.messages()[0].text.endsWith(app::kBlockedAdvice)) << boxes.messages()[0].text.toStdString();
}

TEST_F(BatchControlsTest, DoubleClickingAWrittenNameOpensTheArticle)
{
    storeFoldersWithOneArticle();
    // The written articles exist in the output folder. The window is reopened so it knows that
    // folder from the stored path2, against which a double-clicked name is resolved.
    dir.writeFile(QStringLiteral("out/a.txt"), QByteArray("改写"));
    dir.writeFile(QStringLiteral("out/b.txt"), QByteArray("改写"));
    reopenWindow();
    // Registered for file URLs, so the window's openings land here instead of the desktop.
    UrlCatcher files(QStringLiteral("file"));
    m_window->handleDisplay(BatchEvent::makeWritten(QStringLiteral("a.txt"), 3, 1));
    m_window->handleDisplay(BatchEvent::makeWritten(QStringLiteral("b.txt"), 3, 2));
    m_window->handleDisplay(BatchEvent::makeFailed(QStringLiteral("c.txt"), QStringLiteral("refused")));
    // Paragraphs here: 0 is b.txt, 1 is a.txt, 2 the blank line, 3 the heading, 4 c.txt's line.
    ASSERT_EQ(output(), QStringLiteral("b.txt\na.txt\n\n未写入的文章（1 篇）：\nc.txt：refused"));

    auto *box = widget<QTextBrowser>("outputBox");
    // The cursor rectangle at the block's start lies in viewport coordinates. Four pixels to the
    // right puts the point inside the first character.
    const auto lineCentre = [box](int paragraph) {
        QTextCursor cursor(box->document()->findBlockByNumber(paragraph));
        return box->cursorRect(cursor).center() + QPoint(4, 0);
    };
    const struct {
        const char *what;
        int paragraph;
        std::vector<QUrl> opened;
    } clicks[] = {
        {"the newest name", 0, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("out/b.txt")))}},
        {"the older name", 1, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("out/a.txt")))}},
        {"the blank line", 2, {}},
        {"an unwritten one", 4, {}},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.what);
        files.opened.clear();
        // Only the name paragraphs open anything; the blank line and an unwritten name's line open
        // nothing.
        QTest::mouseDClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, lineCentre(c.paragraph));
        EXPECT_EQ(files.opened, c.opened);
    }
}

TEST_F(BatchControlsTest, TheStatusLineSaysWhatTheRunDoesNowAndIsClearedAtTheEnd)
{
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char *what;
        BatchEvent event;
        // The steps run in order on one window, so each expected line follows from the events
        // before it.
        QString status;
    } steps[] = {
        {"an article begun", BatchEvent::makeStarted(QStringLiteral("a.txt"), 1, 4, 1), QStringLiteral("第 1/4 篇")},
        {"the mode's pause", BatchEvent::makePausing(QStringLiteral("AI2 每篇之间"), now.addSecs(18)),
         QStringLiteral("暂停 18 秒（AI2 每篇之间）")},
        {"an outcome leaves the line", BatchEvent::makeWritten(QStringLiteral("a.txt"), 4, 1),
         QStringLiteral("暂停 18 秒（AI2 每篇之间）")},
        {"a blocked service waited out",
         BatchEvent::makeWaiting(QStringLiteral("Google 翻译 限制了访问（429），21:45 继续"), now.addSecs(600)),
         QStringLiteral("Google 翻译 限制了访问（429），21:45 继续")},
        {"a further pass", BatchEvent::makePassStarted(2, 3, QDateTime()), QStringLiteral("第 2 轮：重试 3 篇")},
        {"an article of the pass", BatchEvent::makeStarted(QStringLiteral("b.txt"), 1, 3, 2),
         QStringLiteral("第 2 轮：第 1/3 篇")},
        {"a notice leaves the line", BatchEvent::makeFailed(QStringLiteral("b.txt"), QStringLiteral("refused")),
         QStringLiteral("第 2 轮：第 1/3 篇")},
        {"the end clears it", BatchEvent::makeEnd(), QString()},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        m_window->handleDisplay(step.event);
        // A waiting event's line is its text as given; the time in it is not computed from the
        // deadline.
        EXPECT_EQ(statusLine(), step.status);
    }

    // A pause counts down once a second.
    m_window->handleDisplay(
        BatchEvent::makePausing(QStringLiteral("AI3 每篇之间"), QDateTime::currentDateTime().addMSecs(2500)));
    // A deadline 2.5 s ahead shows as 3 seconds at once. The countdown then passes 2 and stays at
    // 0 after the deadline.
    EXPECT_EQ(statusLine(), QStringLiteral("暂停 3 秒（AI3 每篇之间）"));
    EXPECT_TRUE(waitUntil([&] { return statusLine() == QStringLiteral("暂停 2 秒（AI3 每篇之间）"); }));
    EXPECT_TRUE(waitUntil([&] { return statusLine() == QStringLiteral("暂停 0 秒（AI3 每篇之间）"); }));
    // not_path clears the line, as the end event does.
    m_window->handleDisplay(BatchEvent::makeNotPath());
    EXPECT_EQ(statusLine(), QString());
}

TEST(BatchStatusLine, OnceAFewArticlesAreHandledTheTimeLeftIsEstimated)
{
    QLabel label;
    // A fixed size gives the status line a known width to fit its text into.
    label.resize(325, 16);
    QDateTime now = QDateTime::currentDateTime();
    // The clock is a lambda reading the local now, so the test moves time by assigning to now.
    app::BatchStatusLine status(label, [&now] { return now; });
    status.start();
    // Two minutes an article; the estimate counts the article under way.
    const struct {
        int minutesLater;
        BatchEvent event;
        QString text;
    } steps[] = {
        {0, BatchEvent::makeStarted(QStringLiteral("1.txt"), 1, 10, 1), QStringLiteral("第 1/10 篇")},
        {2, BatchEvent::makeWritten(QStringLiteral("1.txt"), 10, 1), QStringLiteral("第 1/10 篇")},
        {2, BatchEvent::makeStarted(QStringLiteral("2.txt"), 2, 10, 1), QStringLiteral("第 2/10 篇")},
        {4, BatchEvent::makeFailed(QStringLiteral("2.txt"), QStringLiteral("refused")), QStringLiteral("第 2/10 篇")},
        {4, BatchEvent::makeStarted(QStringLiteral("3.txt"), 3, 10, 1), QStringLiteral("第 3/10 篇")},
        {6, BatchEvent::makeDeferred(QStringLiteral("3.txt"), QStringLiteral("429"), QString(), 1),
         QStringLiteral("第 3/10 篇")},
        {6, BatchEvent::makeStarted(QStringLiteral("4.txt"), 4, 10, 1), QStringLiteral("第 4/10 篇，约剩 14 分钟")},
        {7, BatchEvent::makePausing(QStringLiteral("AI2 每篇之间"), {}),
         QStringLiteral("暂停 0 秒（AI2 每篇之间），约剩 17 分钟")},
    };
    // Before three articles are handled there is no estimate; starting article 3 at minute 4 shows
    // none. At minute 6, three handled in 6 minutes gives 2 each. Starting article 4 of 10 leaves
    // 7 counting the one under way, so 14 minutes. At minute 7 the same three took longer each,
    // and the estimate grows to 17. An empty deadline shows 0 seconds.
    const QDateTime begun = now;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        now = begun.addSecs(step.minutesLater * 60);
        status.show(step.event);
        EXPECT_EQ(status.text(), step.text);
        EXPECT_EQ(label.text(), step.text);
    }
    // clear() empties the label too, not only the text.
    status.clear();
    EXPECT_EQ(label.text(), QString());
}

TEST_F(BatchControlsTest, StartWithoutStoredPathsTellsTheUserAndGivesButtonsBack)
{
    // The window opened before the folders were stored: the output field is
    // empty, so the run asks for paths although the source is typed in.
    storeFoldersWithOneArticle();
    // Emptying path1 leaves path2 stored, yet the run still asks for paths; it goes by what the
    // window shows.
    storage::saveSettings({{QStringLiteral("path1"), QString()}});
    typeInto("sourceFolderEdit", dir.filePath(QStringLiteral("in")));
    // An earlier run's counts and output. The asking-for-paths end keeps the counts and empties
    // the output.
    m_window->handleDisplay(BatchEvent::makeWritten(QStringLiteral("x.txt"), 4, 1));
    // Text in the input box, which starting a batch must leave alone.
    typeInto("inputBox", QStringLiteral("stays"));

    click("startBatchButton");
    // Checked right after the click, before the run reports back.
    EXPECT_FALSE(startEnabled());
    EXPECT_FALSE(generateEnabled());
    EXPECT_TRUE(widget<QPushButton>("stopBatchButton")->isEnabled());
    EXPECT_EQ(widget<QTextEdit>("inputBox")->toPlainText(), QStringLiteral("stays"));
    EXPECT_EQ(output(), kWaitText);

    ASSERT_TRUE(waitUntil([&] { return countBoxes(QStringLiteral("请先选择文件路径")) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return startEnabled() && generateEnabled(); }));
    EXPECT_EQ(output(), QString());
    EXPECT_EQ(labelText("totalCountLabel"), QStringLiteral("/4"));
    EXPECT_EQ(labelText("doneCountLabel"), QStringLiteral("1"));
    EXPECT_EQ(fieldText("sourceFolderEdit"), dir.filePath(QStringLiteral("in")));
    // Nothing was written into the output folder.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("out"))).isEmpty());
    // The finished run is reaped, so no run outlives the test.
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
}

TEST_F(BatchControlsTest, NothingPendingEndsAtOnceAndSaysSo)
{
    storeFoldersWithOneArticle();
    // The only article already has its output, so nothing is pending.
    dir.writeFile(QStringLiteral("out/a.txt"), QByteArray("已写"));
    reopenWindow();
    m_window->handleDisplay(BatchEvent::makeWritten(QStringLiteral("x.txt"), 4, 1));

    click("startBatchButton");
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages().empty(); }));
    EXPECT_TRUE(boxes.messages()[0].text.startsWith(QStringLiteral("没有需要写作的文章")))
        << boxes.messages()[0].text.toStdString();
    // Unlike the not-path case, this end also clears both counts.
    EXPECT_EQ(boxes.messages().size(), 1u);
    EXPECT_TRUE(startEnabled());
    EXPECT_EQ(output(), QString());
    EXPECT_EQ(labelText("totalCountLabel"), QString());
    EXPECT_EQ(labelText("doneCountLabel"), QString());
}

TEST_F(BatchControlsTest, StopGivesButtonsBackAndLateEventsOfEveryRunStillShow)
{
    GoogleStandIn google;
    // googleEnv keeps Google's variables pointing at the queued-reply server for the whole test;
    // Baidu still points at the refusing port.
    const auto googleEnv = google.useForGoogle();
    storeFoldersWithOneArticle();
    reopenWindow();

    // Stop with no run: only the buttons, which are enabled already.
    click("stopBatchButton");
    EXPECT_TRUE(startEnabled());
    EXPECT_TRUE(boxes.messages().empty());

    // The first run hangs in its first request (AI1 asks Google first).
    google.enqueue(GoogleStandIn::Reply::hang());
    click("startBatchButton");
    // This makes sure the first run is inside its hanging request before it is stopped.
    ASSERT_TRUE(google.waitForRequests(1));
    click("stopBatchButton");
    // Stop gives the start buttons back at once, although the run still hangs. The stop button's
    // text shows the stop is pending.
    EXPECT_TRUE(startEnabled());
    EXPECT_TRUE(generateEnabled());
    EXPECT_EQ(widget<QPushButton>("stopBatchButton")->text(), QStringLiteral("正在停止…"));
    EXPECT_EQ(output(), kWaitText);
    EXPECT_TRUE(boxes.messages().empty());

    // A new run while the stopped one still hangs: two runs are alive. The
    // new one gets Google's answer, then fails at the refusing Baidu port.
    click("startBatchButton");
    EXPECT_FALSE(startEnabled());
    // The stopped run is not waited for before the new one starts.
    EXPECT_EQ(m_window->liveBatchRuns(), 2u);
    EXPECT_EQ(widget<QPushButton>("stopBatchButton")->text(), QStringLiteral("停止批量")); // the new run's to stop
    // The new run's article fails at Baidu, so its end box is the none-written one.
    ASSERT_TRUE(waitUntil([&] { return countBoxes(kNoneWritten) == 1; }));
    EXPECT_TRUE(startEnabled());
    // The finished run is reaped; the hanging one lives on.
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 1; }));

    // The stopped run finishes its article (it fails, with no further pass
    // after the stop), then its own end shows.
    google.releaseWaiting();
    // The stopped run's end box uses the stopped wording, so it is counted apart from the first
    // run's.
    ASSERT_TRUE(waitUntil([&] { return countBoxes(kStoppedNoneWritten) == 1; }));
    EXPECT_EQ(countBoxes(QStringLiteral("a.txt啊哦,失败了...")), 0u); // notices go to the output box, not a box
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
    // No article was written; each run left its report, and says so.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.txt")}, QDir::Files),
              QStringList());
    // Each run left one report file, two in all. The whole listing is printed if the count
    // differs.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList({QStringLiteral("NorvexAI-报告-*.csv")}).size(), 2)
        << QDir(dir.filePath(QStringLiteral("out"))).entryList().join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(boxes.messages().size(), 2u);
    // Both end boxes carry the run's counts line and a report line.
    for (const app::ShownMessage &box : boxes.messages())
        EXPECT_TRUE(box.text.contains(QStringLiteral("\n写入 0 篇，失败 1 篇")) &&
                    box.text.contains(QStringLiteral("\n报告 NorvexAI-报告-")))
            << box.text.toStdString();
}

TEST_F(BatchControlsTest, FolderPickersFillTheFieldAndStoreOneKey)
{
    // A name with a space and non-ASCII characters, to check that the field and the file keep it
    // whole.
    const QString chosen = dir.filePath(QStringLiteral("文章 目录"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QString old1 = dir.filePath(QStringLiteral("旧一"));
    const QString old2 = dir.filePath(QStringLiteral("旧二"));
    ASSERT_TRUE(QDir().mkpath(old1));
    ASSERT_TRUE(QDir().mkpath(old2));

    const struct {
        const char *button;
        const char *field;
        const char *key;
        const char *otherKey;
        QString before;
    } pickers[] = {
        {"browseSourceButton", "sourceFolderEdit", "path1", "path2", old1},
        {"browseOutputButton", "outputFolderEdit", "path2", "path1", old2},
    };
    for (const auto &picker : pickers) {
        // Each picker is tried once chosen and once cancelled. Each try starts from the same
        // state: both keys reset to the old folders and the field set to its old value.
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(picker.button) + (cancel ? " cancelled" : " chosen"));
            storage::saveSettings({{QStringLiteral("path1"), old1}, {QStringLiteral("path2"), old2}});
            widget<QLineEdit>(picker.field)->setText(picker.before);
            // The other key's stored value, to show that a pick stores only its own key.
            const QString otherBefore = storage::readSettingsMap().value(QLatin1String(picker.otherKey));

            bool sawPicker = false;
            whenModalAppears([&](QWidget *modal) {
                auto *picker = qobject_cast<QFileDialog *>(modal);
                // Any other modal is closed and leaves sawPicker false, failing the check below.
                sawPicker = picker != nullptr;
                if (!picker) {
                    modal->close();
                    return;
                }
                if (cancel) {
                    picker->reject();
                } else {
                    picker->setDirectory(chosen);
                    static_cast<QDialog *>(picker)->accept(); // QFileDialog hides accept()
                }
            });
            click(picker.button);

            EXPECT_TRUE(sawPicker);
            const QString field = fieldText(picker.field);
            const QString stored = storage::readSettingsMap().value(QLatin1String(picker.key));
            // A cancelled picker changes nothing.
            const QString expected = cancel ? picker.before : chosen;
            // Compared by canonical path, since the field and the expected folder may spell the
            // same path differently.
            EXPECT_EQ(QFileInfo(field).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
            // Stored text equals the field exactly, after a cancel too, where both stay at the old
            // folder.
            EXPECT_EQ(stored, field);
            EXPECT_EQ(storage::readSettingsMap().value(QLatin1String(picker.otherKey)), otherBefore);
            EXPECT_TRUE(boxes.messages().empty());
        }
    }
}

TEST_F(BatchControlsTest, CancelledPickerKeepsTheRememberedFolderForTheNextStart)
{
    storeFoldersWithOneArticle();
    reopenWindow();
    whenModalAppears([](QWidget *modal) {
        if (auto *picker = qobject_cast<QFileDialog *>(modal))
            picker->reject();
        else
            modal->close();
    });
    click("browseOutputButton");
    // The cancel leaves path2 and the field at the stored output folder.
    EXPECT_EQ(storage::readSettingsMap().value(QStringLiteral("path2")), dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(fieldText("outputFolderEdit"), dir.filePath(QStringLiteral("out")));

    // The run starts with both folders (its article then fails offline).
    click("startBatchButton");
    // The run got both folders. There is no ask-for-paths box, only the end box of a run whose
    // article failed at the refusing services.
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages().empty(); }));
    EXPECT_EQ(countBoxes(QStringLiteral("请先选择文件路径")), 0u);
    EXPECT_EQ(countBoxes(kNoneWritten), 1u);
    EXPECT_TRUE(startEnabled());
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
}

TEST_F(BatchControlsTest, UnreadableSettingsLeaveFieldsEmptyAndAFailedSaveIsTold)
{
    storeFoldersWithOneArticle();
    // A settings file that cannot be read or replaced: a folder in its place.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Verification.ini"))));
    // A folder named like the settings file makes every read and every save throw.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Verification.ini")));
    m_window.reset();
    openWindow();
    // A failed read while the window opens leaves the fields empty and shows no box.
    EXPECT_EQ(fieldText("sourceFolderEdit"), QString());
    EXPECT_EQ(fieldText("outputFolderEdit"), QString());
    EXPECT_TRUE(boxes.messages().empty());

    // The pick still fills the field, and the failed save of path1 shows one warning box.
    pickFolder("browseSourceButton", dir.filePath(QStringLiteral("in")));
    EXPECT_EQ(QFileInfo(fieldText("sourceFolderEdit")).canonicalFilePath(),
              QFileInfo(dir.filePath(QStringLiteral("in"))).canonicalFilePath());
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("提示"));
    // Only a non-empty text is required, not its wording.
    EXPECT_FALSE(boxes.messages()[0].text.isEmpty());
}

} // namespace
} // namespace norvex::test
