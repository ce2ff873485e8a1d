// The window grows into its article boxes and comes back as it was closed
// (Window.ini beside Network.ini); its copy and About buttons; closing it
// while a batch runs asks first.

#include "WindowPlacement.h"
#include "WindowTestSupport.h"

#include "norvex/BuildConfig.h"
#include "norvex/storage/SettingsLocation.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/GoogleStandIn.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextEdit>

namespace norvex::test {
namespace {

class WindowPlacementTest : public WindowTest {
protected:
    // Returns an invalid QSize when no widget has that name, so a comparison fails instead of
    // dereferencing null.
    QSize sizeOf(const char *name) const
    {
        const QWidget *w = widget<QWidget>(name);
        return w ? w->size() : QSize();
    }
    // Closes the window as a user does and makes a new one in the same folder.
    void closeAndReopen()
    {
        // close() returns false when the window refuses to close, as it does while a batch runs
        // and the answer is no.
        ASSERT_TRUE(m_window->close());
        // Destroys the closed window, so only the new one exists while it opens and reads the kept
        // placement.
        m_window.reset();
        openWindow();
    }
};

TEST_F(WindowPlacementTest, TheArticleBoxesTakeTheRoomAndTheWindowComesBackAsItWasClosed)
{
    openWindow();
    const QSize input = sizeOf("inputBox");
    const QSize output = sizeOf("outputBox");
    const QSize sidePanel = sizeOf("sidePanel");
    const QSize folderField = sizeOf("sourceFolderEdit");

    m_window->resize(1600, 1000);
    // The resize reaches the window asynchronously. The wait and the event pass let the layouts
    // settle before anything is measured.
    ASSERT_TRUE(waitUntil([&] { return m_window->size() == QSize(1600, 1000); }));
    QCoreApplication::processEvents();
    // Both boxes share the extra width and take the extra height; the fixed parts stay.
    EXPECT_EQ(sizeOf("inputBox"), input + QSize(260, 381));
    EXPECT_EQ(sizeOf("outputBox"), output + QSize(260, 381));
    EXPECT_EQ(sizeOf("sidePanel"), sidePanel);
    EXPECT_EQ(sizeOf("sourceFolderEdit"), folderField);
    // The side panel keeps to the right edge.
    EXPECT_EQ(widget<QWidget>("sidePanel")->mapTo(m_window.get(), QPoint(0, 0)).x(), 1600 - sidePanel.width());
    m_window->move(40, 30);
    const QRect placed = m_window->geometry(); // the client area, inside the frame
    // The mode is changed too, so the reopened window can show that the mode was kept.
    QTest::mouseClick(widget<QRadioButton>("modeAi3Radio"), Qt::LeftButton);

    // Snapshot of Verification.ini, or an empty array if it cannot be read, so the later
    // comparison holds whether or not the file exists.
    const QByteArray verificationBefore = [&] {
        QFile file(dir.filePath(QStringLiteral("Verification.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    closeAndReopen();
    EXPECT_EQ(m_window->geometry(), placed);
    EXPECT_TRUE(widget<QRadioButton>("modeAi3Radio")->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("modeAi1Radio")->isChecked());
    // Kept in a file of its own; Verification.ini is as it was.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Window.ini"))).isFile());
    // The settings path the window uses must resolve to that same file in the test folder.
    EXPECT_EQ(app::windowSettingsFilePath(), QFileInfo(dir.filePath(QStringLiteral("Window.ini"))).absoluteFilePath());
    QFile verification(dir.filePath(QStringLiteral("Verification.ini")));
    EXPECT_EQ(verification.open(QIODevice::ReadOnly) ? verification.readAll() : QByteArray(), verificationBefore);

    // Maximised, it opens maximised again, over the size it had before.
    m_window->showMaximized();
    ASSERT_TRUE(waitUntil([&] { return m_window->isMaximized(); }));
    closeAndReopen();
    EXPECT_TRUE(m_window->isMaximized());
    // The normal geometry keeps the 1600×1000 size from before maximising, so un-maximising gives
    // that size back.
    EXPECT_EQ(m_window->normalGeometry().size(), QSize(1600, 1000));
}

TEST_F(WindowPlacementTest, AKeptPlaceOffEveryScreenOrDamagedIsIgnored)
{
    // One screen of 1920×1040 at the origin.
    const QList<QRect> oneScreen{{0, 0, 1920, 1040}};
    const struct {
        const char *what;
        QRect geometry;
        bool used;
    } cases[] = {
        {"on the screen", {100, 80, 1200, 700}, true},
        {"larger than the screen, title bar on it", {0, 30, 2400, 1500}, true},
        {"half off to the right, title bar still grabbable", {1700, 80, 1080, 619}, true},
        {"on a second monitor that was removed", {2100, 80, 1080, 619}, false},
        {"above the screen: no title bar to grab", {100, -700, 1080, 619}, false},
        {"nothing kept", {}, false},
    };
    // Worked cases: at x 1700, the window's left 220 pixels stay on the 1920-wide screen. At x
    // 2100, no part of it is on the screen. At y −700 with height 619, the bottom is at −81, above
    // the screen.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::placementReachable(c.geometry, oneScreen), c.used);
    }

    // A hand-damaged file: the form's size and the first mode.
    dir.writeFile(QStringLiteral("Window.ini"),
                  "[Window]\nx=10\ny=10\nwidth=-5\nheight=nine\nmaximised=maybe\nmode=AI9\n");
    // Each value in the file is invalid, and the window falls back to the form's own size, is not
    // maximised, and selects the first mode.
    openWindow();
    EXPECT_EQ(m_window->size(), QSize(1080, 619));
    EXPECT_FALSE(m_window->isMaximized());
    EXPECT_TRUE(widget<QRadioButton>("modeAi1Radio")->isChecked());
}

TEST_F(WindowPlacementTest, CopyPutsTheResultsPlainTextOnTheClipboard)
{
    openWindow();
    auto *copy = widget<QPushButton>("copyResultButton");
    auto *output = widget<QTextBrowser>("outputBox");
    ASSERT_TRUE(copy && output);
    // Copy is disabled while the result box is empty.
    EXPECT_FALSE(copy->isEnabled());
    // The clipboard is filled first, so the test can see it change.
    QGuiApplication::clipboard()->setText(QStringLiteral("旧的"));
    output->setHtml(QStringLiteral("<p><b>改写</b>后的文章</p>"));
    ASSERT_TRUE(copy->isEnabled());
    click("copyResultButton");
    // Only the plain text reaches the clipboard; the bold markup is dropped.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("改写后的文章"));
    output->clear();
    // Clearing the result disables the button again.
    EXPECT_FALSE(copy->isEnabled());
}

TEST_F(WindowPlacementTest, AboutNamesTheVersionAndWhereTheSettingsLive)
{
    openWindow();
    click("aboutButton");
    // The About button shows exactly one message box.
    ASSERT_EQ(boxes.messages().size(), 1u);
    const app::ShownMessage box = boxes.messages()[0];
    EXPECT_EQ(box.title, QStringLiteral("关于"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("NorvexAI批量写作助手"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("版本：%1").arg(QLatin1String(build::version))))
        << box.text.toStdString();
    // Only the date's shape is checked: four digits, two digits, two digits.
    EXPECT_TRUE(box.text.contains(QRegularExpression(QStringLiteral("构建日期：\\d{4}-\\d\\d-\\d\\d"))))
        << box.text.toStdString();
    // Both the program folder and the settings file are shown with native separators.
    EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(QDir(dir.path()).absolutePath()))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QDir::toNativeSeparators(storage::settingsFilePath()))) << box.text.toStdString();
}

TEST_F(WindowPlacementTest, ClosingDuringABatchAsksFirst)
{
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    // Only the abort ends the hanging request.
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "600");
    google.enqueue(GoogleStandIn::Reply::hang());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    dir.writeFile(QStringLiteral("in/文章.txt"), QStringLiteral("一篇文章").toUtf8());
    // The folders are saved before the window opens, so the window starts with them.
    storage::saveSettings({{QStringLiteral("path1"), dir.filePath(QStringLiteral("in"))},
                           {QStringLiteral("path2"), dir.filePath(QStringLiteral("out"))}});
    openWindow();
    // AI2 asks Google first; the stand-in never answers.
    QTest::mouseClick(widget<QRadioButton>("modeAi2Radio"), Qt::LeftButton);
    click("startBatchButton");
    // Waiting for the first request means the run is in flight when the close is tried.
    ASSERT_TRUE(waitUntil([&] { return google.requestCount() == 1; }));

    // The next message box is answered "否", so the close must be refused.
    boxes.answer({QStringLiteral("否")});
    EXPECT_FALSE(m_window->close());
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].text, QStringLiteral("批量写作尚未完成，确定退出？"));
    EXPECT_EQ(boxes.messages()[0].buttons, QStringList({QStringLiteral("是"), QStringLiteral("否")}));
    // The refused close leaves the window shown and the run still live.
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->liveBatchRuns(), 1u);
    EXPECT_FALSE(widget<QPushButton>("startBatchButton")->isEnabled()) << "the run goes on";

    boxes.answer({QStringLiteral("是")});
    // Answering "是" lets the window close and ends the run, with a second question asked.
    EXPECT_TRUE(m_window->close());
    EXPECT_EQ(boxes.messages().size(), 2u);
    EXPECT_EQ(m_window->liveBatchRuns(), 0u);
    // No article, no temporary file: only the run's report.
    const QStringList left =
        QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The out folder must hold exactly one entry, listed with hidden files included.
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(left[0].startsWith(QStringLiteral("NorvexAI-报告-"))) << left[0].toStdString();

    // With no run left, closing asks nothing.
    boxes.clear();
    m_window->show();
    EXPECT_TRUE(m_window->close());
    EXPECT_TRUE(boxes.messages().empty());
}

} // namespace
} // namespace norvex::test
