// The batch area: folder pickers and the stored paths, start and stop with
// the start buttons' states, and how each batch event is displayed.

#include "WindowTestSupport.h"

#include "BatchEndBox.h"

#include "norvex/batch/BatchEvent.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/GoogleStandIn.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextEdit>

#include <optional>

namespace norvex::test {
namespace {

using batch::BatchEvent;

const QString kWaitText = QStringLiteral("正在读取文章列表,请稍等...");
const QString kNoneWritten = QStringLiteral("写作失败：没有写入任何文章");
const QString kStoppedNoneWritten = QStringLiteral("批量已停止，没有写入任何文章");

bool sameMessage(const app::ShownMessage &m, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    return m.icon == icon && m.title == title && m.text == text;
}

class BatchControlsTest : public WindowTest {
protected:
    void SetUp() override { openWindow(); }

    bool startEnabled() { return widget<QPushButton>("startBatchButton")->isEnabled(); }
    void reopenWindow()
    {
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
        const auto all = boxes.messages();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&text](const app::ShownMessage &m) {
            return m.text.section(QLatin1Char('\n'), 0, 0) == text;
        }));
    }

    // A source folder with one article and an empty output folder, stored as
    // the batch paths (the window shows what was stored when it opened).
    void storeFoldersWithOneArticle()
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
        dir.writeFile(QStringLiteral("in/a.txt"), QByteArray("文章"));
        storage::saveSettings({{QStringLiteral("path1"), dir.filePath(QStringLiteral("in"))},
                               {QStringLiteral("path2"), dir.filePath(QStringLiteral("out"))}});
    }
};

TEST_F(BatchControlsTest, EachEventKindIsShownAndClearedAfterItsBox)
{
    struct Expected {
        std::optional<app::ShownMessage> box;
        QString output;
        QString total; // totalCountLabel
        QString done;  // doneCountLabel
        bool startButtonsBack;
    };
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
         {std::nullopt, QStringLiteral("a.txt啊哦,失败了..."), QStringLiteral("/9"), QStringLiteral("3"), false}},
        {"too long",
         BatchEvent::makeTooLong(QStringLiteral("c.txt")),
         {std::nullopt, QStringLiteral("c.txt   长度超过限制"), QStringLiteral("/9"), QStringLiteral("3"), false}},
        {"blank",
         BatchEvent::makeBlank(QStringLiteral("d.txt")),
         {std::nullopt, QStringLiteral("d.txt   文章没有文字，未改写"), QStringLiteral("/9"), QStringLiteral("3"),
          false}},
        {"skipped: nothing changes",
         BatchEvent::makeSkipped(QStringLiteral("e.jpg")),
         {std::nullopt, QStringLiteral("旧内容"), QStringLiteral("/9"), QStringLiteral("3"), false}},
        // The failed, too long and blank articles above stay listed with their reasons.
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
        boxes.clear();
        widget<QTextBrowser>("outputBox")->setPlainText(QStringLiteral("旧内容"));
        widget<QLabel>("totalCountLabel")->setText(QStringLiteral("/9"));
        widget<QLabel>("doneCountLabel")->setText(QStringLiteral("3"));
        widget<QPushButton>("startBatchButton")->setEnabled(false);
        widget<QPushButton>("generateButton")->setEnabled(false);

        // While the box is open nothing has changed yet.
        std::optional<bool> enabledDuringBox;
        QString outputDuringBox;
        boxes.onShown([&](const app::ShownMessage &) {
            enabledDuringBox = startEnabled() || generateEnabled();
            outputDuringBox = output();
        });

        m_window->handleDisplay(c.event);

        const auto shown = boxes.messages();
        if (c.expected.box) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(sameMessage(shown[0], c.expected.box->icon, c.expected.box->title, c.expected.box->text))
                << shown[0].title.toStdString() << " / " << shown[0].text.toStdString();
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
        boxes.onShown({});
    }
}

TEST_F(BatchControlsTest, ProgressListsTheRunsNamesNewestFirstAcrossNotices)
{
    // Each progress names one article; the box lists all of the run's so far.
    const struct {
        BatchEvent event;
        QString output;
        QString done;
    } steps[] = {
        {BatchEvent::makeWritten(QStringLiteral("a.txt"), 5, 1), QStringLiteral("a.txt\n"), QStringLiteral("1")},
        {BatchEvent::makeWritten(QStringLiteral("b.docx"), 5, 2), QStringLiteral("b.docx\na.txt\n"),
         QStringLiteral("2")},
        {BatchEvent::makeFailed(QStringLiteral("c.txt"), QStringLiteral("refused")),
         QStringLiteral("c.txt啊哦,失败了..."), QStringLiteral("2")},
        {BatchEvent::makeTooLong(QStringLiteral("d.txt")), QStringLiteral("d.txt   长度超过限制"), QStringLiteral("2")},
        {BatchEvent::makeWritten(QStringLiteral("e.txt"), 5, 3), QStringLiteral("e.txt\nb.docx\na.txt\n"),
         QStringLiteral("3")},
        {BatchEvent::makeEnd(), QStringLiteral("未写入的文章（2 篇）：\nc.txt：refused\nd.txt：长度超过限制"),
         QString()},
        // The next run's list starts afresh.
        {BatchEvent::makeWritten(QStringLiteral("f.txt"), 2, 1), QStringLiteral("f.txt\n"), QStringLiteral("1")},
    };
    for (const auto &step : steps) {
        m_window->handleDisplay(step.event);
        EXPECT_EQ(output(), step.output);
        EXPECT_EQ(labelText("doneCountLabel"), step.done);
    }
}

TEST_F(BatchControlsTest, StartWithoutStoredPathsTellsTheUserAndGivesButtonsBack)
{
    // The window opened before the folders were stored: the output field is
    // empty, so the run asks for paths although the source is typed in.
    storeFoldersWithOneArticle();
    storage::saveSettings({{QStringLiteral("path1"), QString()}});
    typeInto("sourceFolderEdit", dir.filePath(QStringLiteral("in")));
    m_window->handleDisplay(BatchEvent::makeWritten(QStringLiteral("x.txt"), 4, 1));
    typeInto("inputBox", QStringLiteral("will be cleared"));

    click("startBatchButton");
    EXPECT_FALSE(startEnabled());
    EXPECT_FALSE(generateEnabled());
    EXPECT_TRUE(widget<QPushButton>("stopBatchButton")->isEnabled());
    EXPECT_EQ(widget<QTextEdit>("inputBox")->toPlainText(), QString());
    EXPECT_EQ(output(), kWaitText);

    ASSERT_TRUE(waitUntil([&] { return countBoxes(QStringLiteral("请先选择文件路径")) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return startEnabled() && generateEnabled(); }));
    EXPECT_EQ(output(), QString());
    EXPECT_EQ(labelText("totalCountLabel"), QStringLiteral("/4"));
    EXPECT_EQ(labelText("doneCountLabel"), QStringLiteral("1"));
    EXPECT_EQ(fieldText("sourceFolderEdit"), dir.filePath(QStringLiteral("in")));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("out"))).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
}

TEST_F(BatchControlsTest, NothingPendingEndsAtOnceAndSaysSo)
{
    storeFoldersWithOneArticle();
    dir.writeFile(QStringLiteral("out/a.txt"), QByteArray("已写"));
    reopenWindow();
    m_window->handleDisplay(BatchEvent::makeWritten(QStringLiteral("x.txt"), 4, 1));

    click("startBatchButton");
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages().empty(); }));
    EXPECT_TRUE(boxes.messages()[0].text.startsWith(QStringLiteral("没有需要写作的文章")))
        << boxes.messages()[0].text.toStdString();
    EXPECT_EQ(boxes.messages().size(), 1u);
    EXPECT_TRUE(startEnabled());
    EXPECT_EQ(output(), QString());
    EXPECT_EQ(labelText("totalCountLabel"), QString());
    EXPECT_EQ(labelText("doneCountLabel"), QString());
}

TEST_F(BatchControlsTest, StopGivesButtonsBackAndLateEventsOfEveryRunStillShow)
{
    GoogleStandIn google;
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
    ASSERT_TRUE(google.waitForRequests(1));
    click("stopBatchButton");
    EXPECT_TRUE(startEnabled());
    EXPECT_TRUE(generateEnabled());
    EXPECT_EQ(widget<QPushButton>("stopBatchButton")->text(), QStringLiteral("正在停止…"));
    EXPECT_EQ(output(), kWaitText);
    EXPECT_TRUE(boxes.messages().empty());

    // A new run while the stopped one still hangs: two runs are alive. The
    // new one gets Google's answer, then fails at the refusing Baidu port.
    click("startBatchButton");
    EXPECT_FALSE(startEnabled());
    EXPECT_EQ(m_window->liveBatchRuns(), 2u);
    EXPECT_EQ(widget<QPushButton>("stopBatchButton")->text(), QStringLiteral("停止批量")); // the new run's to stop
    ASSERT_TRUE(waitUntil([&] { return countBoxes(kNoneWritten) == 1; }));
    EXPECT_TRUE(startEnabled());
    // The finished run is reaped; the hanging one lives on.
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 1; }));

    // The stopped run finishes its article (it fails, with no further pass
    // after the stop), then its own end shows.
    google.releaseWaiting();
    ASSERT_TRUE(waitUntil([&] { return countBoxes(kStoppedNoneWritten) == 1; }));
    EXPECT_EQ(countBoxes(QStringLiteral("a.txt啊哦,失败了...")), 0u); // notices go to the output box, not a box
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
    // No article was written; each run left its report, and says so.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.txt")}, QDir::Files),
              QStringList());
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList({QStringLiteral("NorvexAI-报告-*.csv")}).size(), 2)
        << QDir(dir.filePath(QStringLiteral("out"))).entryList().join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(boxes.messages().size(), 2u);
    for (const app::ShownMessage &box : boxes.messages())
        EXPECT_TRUE(box.text.contains(QStringLiteral("\n写入 0 篇，失败 1 篇")) &&
                    box.text.contains(QStringLiteral("\n报告 NorvexAI-报告-")))
            << box.text.toStdString();
}

TEST_F(BatchControlsTest, FolderPickersFillTheFieldAndStoreOneKey)
{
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
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(picker.button) + (cancel ? " cancelled" : " chosen"));
            storage::saveSettings({{QStringLiteral("path1"), old1}, {QStringLiteral("path2"), old2}});
            widget<QLineEdit>(picker.field)->setText(picker.before);
            const QString otherBefore = storage::readSettingsMap().value(QLatin1String(picker.otherKey));

            bool sawPicker = false;
            whenModalAppears([&](QWidget *modal) {
                auto *picker = qobject_cast<QFileDialog *>(modal);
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
            EXPECT_EQ(QFileInfo(field).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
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
    EXPECT_EQ(storage::readSettingsMap().value(QStringLiteral("path2")), dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(fieldText("outputFolderEdit"), dir.filePath(QStringLiteral("out")));

    // The run starts with both folders (its article then fails offline).
    click("startBatchButton");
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
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Verification.ini")));
    m_window.reset();
    openWindow();
    EXPECT_EQ(fieldText("sourceFolderEdit"), QString());
    EXPECT_EQ(fieldText("outputFolderEdit"), QString());
    EXPECT_TRUE(boxes.messages().empty());

    pickFolder("browseSourceButton", dir.filePath(QStringLiteral("in")));
    EXPECT_EQ(QFileInfo(fieldText("sourceFolderEdit")).canonicalFilePath(),
              QFileInfo(dir.filePath(QStringLiteral("in"))).canonicalFilePath());
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("提示"));
    EXPECT_FALSE(boxes.messages()[0].text.isEmpty());
}

} // namespace
} // namespace norvex::test
