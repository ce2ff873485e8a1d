// The batch folders are what their fields show: typed, pasted or picked,
// checked before the start, remembered, and never the same folder twice.

#include "WindowTestSupport.h"

#include "FolderField.h"

#include "norvex/storage/SettingsStore.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace norvex::test {
namespace {

// Each pasted form must come back from cleanFolderPath as the clean path: surrounding blanks and
// the newline trimmed, one pair of double quotes dropped, a trailing separator removed, and "."
// and ".." resolved, so /data/./in/../out becomes /data/out. Input that leaves nothing, whether
// blanks or an empty pair of quotes, must give a null QString rather than a path.
TEST(FolderPath, PastedPathsAreCleanedOfBlanksQuotesAndTrailingSeparators)
{
    const struct {
        QString typed;
        QString clean;
    } cases[] = {
        {QStringLiteral("  /data/文章 \n"), QStringLiteral("/data/文章")},
        {QStringLiteral("\"/data/my articles\""), QStringLiteral("/data/my articles")},
        {QStringLiteral("/data/out/"), QStringLiteral("/data/out")},
        {QStringLiteral("/data/./in/../out"), QStringLiteral("/data/out")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("\"\""), QString()},
    };
    // The typed text goes into the failure message, so a broken case names itself.
    for (const auto &c : cases)
        EXPECT_EQ(app::cleanFolderPath(c.typed), c.clean) << c.typed.toStdString();
}

// foldersOverlap must treat the same folder, a trailing slash and either folder holding the other
// as overlapping, and must not treat siblings or an output that does not exist as overlapping.
TEST(FolderPath, SameOrNestedFoldersOverlap)
{
    // The folders are made on disk so the cases run on real paths; not-yet is left unmade so that
    // one case has an output that does not exist.
    const TempProgramDir dir;
    for (const char *sub : {"in", "in/sub", "in2", "out"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
    // Turns a relative name into a path under the temporary directory.
    const auto at = [&dir](const char *sub) { return dir.filePath(QString::fromLatin1(sub)); };
    const struct {
        QString source;
        QString output;
        bool overlap;
    } cases[] = {
        {at("in"), at("in"), true},       {at("in"), at("in") + QStringLiteral("/"), true},
        {at("in"), at("in/sub"), true},   {at("in/sub"), at("in"), true},
        {at("in"), at("in/../in"), true}, {at("in"), at("in2"), false}, // a common prefix is no nesting
        {at("in"), at("out"), false},     {at("in"), at("not-yet"), false},
    };
    // Both paths go into the failure message, because a case is known only by the pair.
    for (const auto &c : cases)
        EXPECT_EQ(app::foldersOverlap(c.source, c.output), c.overlap)
            << c.source.toStdString() << " / " << c.output.toStdString();
}

// Each test starts with in/a.txt as the only article and with the settings remembering in and out,
// so a test can tell a changed folder apart from the stored one.
class FolderFieldTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The space in "typed out" makes the quotes of a pasted path matter.
        for (const char *sub : {"in", "out", "typed out"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
        // One article, so a finished batch must report exactly one written.
        dir.writeFile(QStringLiteral("in/a.txt"), QStringLiteral("今天天气很好。").toUtf8());
        // Saved before any window opens, so the fields and the picker start at in and out.
        storage::saveSettings(
            {{storage::keys::sourceFolder, folder("in")}, {storage::keys::outputFolder, folder("out")}});
    }
    QString folder(const char *sub) const { return dir.filePath(QString::fromUtf8(sub)); }
    QString field(const char *name) { return widget<QLineEdit>(name)->text(); }
    QString stored(const QString &key) const { return storage::readSettingsMap().value(key); }
    // Types into a field and leaves it, as a user does.
    void enterPath(const char *name, const QString &path)
    {
        // The focus is set first so that the Return and the leaving of the field reach the field
        // as they would from a user.
        auto *edit = widget<QLineEdit>(name);
        edit->setFocus();
        // Cleared first, because insert adds at the cursor and would otherwise append to the
        // stored path.
        edit->clear();
        edit->insert(path); // as a paste; marks the field changed
        QTest::keyClick(edit, Qt::Key_Return);
        // The check follows a moment after the field is left.
        QCoreApplication::processEvents();
    }
};

// The quotes must be stripped from the field's text and from the stored value, with no message; a
// batch must then write into the typed folder and not into the remembered one.
TEST_F(FolderFieldTest, ATypedOutputFolderIsWhereTheResultsGoAndIsRemembered)
{
    dir.copyResource(QStringLiteral("webtrans.js"));
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    BaiduStandIn baidu;
    const auto baiduEnv = baidu.useForBaidu();
    baidu.setDetectedLanguage(QStringLiteral("en"));
    openWindow();
    // Pasted with the quotes Explorer's "copy as path" adds.
    enterPath("outputFolderEdit", QStringLiteral("\"%1\"").arg(folder("typed out")));
    EXPECT_EQ(field("outputFolderEdit"), folder("typed out"));
    EXPECT_EQ(stored(storage::keys::outputFolder), folder("typed out"));
    // No message means the field's own check accepted the folder.
    EXPECT_TRUE(boxes.messages().empty());

    click("startBatchButton");
    // The batch runs in the background; the completion box is awaited for up to a minute.
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages().empty(); }, std::chrono::milliseconds(60000)));
    EXPECT_TRUE(boxes.messages()[0].text.startsWith(QStringLiteral("写作完成\n写入 1 篇")))
        << boxes.messages()[0].text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder("typed out") + QStringLiteral("/a.txt")));
    // The old output folder stays empty, so the typed folder replaced the stored one and was not
    // used beside it.
    EXPECT_FALSE(QFileInfo::exists(folder("out") + QStringLiteral("/a.txt")));
    // Waits for the run to end so the window is not torn down while a batch is still live.
    EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
}

// A missing path and a path to a plain file are both refused twice, on leaving the field and again
// at the start, each time naming the path.
TEST_F(FolderFieldTest, APathThatIsNoFolderIsRefusedAndNamed)
{
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    // A plain file, so that one case is a path that exists but is no folder.
    dir.writeFile(QStringLiteral("a file"), QByteArray("x"));
    const struct {
        const char *what;
        QString path;
    } cases[] = {
        {"missing", folder("no such folder")},
        {"a file", folder("a file")},
    };
    openWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the count of one is that case's message only.
        boxes.clear();
        enterPath("sourceFolderEdit", c.path);
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("文件夹路径"));
        // The path is expected in native separators, as the user sees it on this platform.
        EXPECT_TRUE(boxes.messages()[0].text.contains(QDir::toNativeSeparators(c.path)))
            << boxes.messages()[0].text.toStdString();
        // A refused path must not overwrite the remembered source folder.
        EXPECT_EQ(stored(storage::keys::sourceFolder), folder("in")) << "the remembered folder stays";

        // The start refuses it again, before any run or request.
        boxes.clear();
        click("startBatchButton");
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_TRUE(boxes.messages()[0].text.contains(QDir::toNativeSeparators(c.path)));
        EXPECT_EQ(m_window->liveBatchRuns(), 0u);
        // The start button stays enabled after a refusal, so the user can correct the folder and
        // start again.
        EXPECT_TRUE(widget<QPushButton>("startBatchButton")->isEnabled());
    }
    // Neither case may reach the service with a request.
    EXPECT_EQ(google.requestCount(), 0u);
}

// Pressing start straight after typing must give one message, not the field's check and the
// start's check one after the other.
TEST_F(FolderFieldTest, LeavingAFieldForTheStartButtonIsToldOnce)
{
    openWindow();
    auto *edit = widget<QLineEdit>("outputFolderEdit");
    edit->setFocus();
    edit->clear();
    // No Return is sent, so the field is left only by the click on start.
    edit->insert(folder("missing")); // typed, and the start button pressed at once
    click("startBatchButton");
    // Lets the delayed check of the left field run; were it not dropped, a second box would appear
    // here.
    QCoreApplication::processEvents(); // the field's own check, had it not been dropped
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_TRUE(boxes.messages()[0].text.contains(QDir::toNativeSeparators(folder("missing"))));
    EXPECT_EQ(m_window->liveBatchRuns(), 0u);
}

// No is tried first and yes second on the same missing path, so the no run must leave nothing
// behind that would change the yes run.
TEST_F(FolderFieldTest, AMissingOutputFolderIsMadeOnYesAndNothingChangesOnNo)
{
    dir.copyResource(QStringLiteral("webtrans.js"));
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    BaiduStandIn baidu;
    const auto baiduEnv = baidu.useForBaidu();
    baidu.setDetectedLanguage(QStringLiteral("en"));
    openWindow();
    // Two levels deep: new does not exist either, so creating the folder has to make its parent as
    // well.
    const QString missing = folder("new/results");
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        // setText does not leave the field, so only the start's check sees the missing folder.
        widget<QLineEdit>("outputFolderEdit")->setText(missing);
        boxes.clear();
        // Queues the answer the question box receives.
        boxes.answer({yes ? QStringLiteral("是") : QStringLiteral("否")});
        click("startBatchButton");
        ASSERT_FALSE(boxes.messages().empty());
        const app::ShownMessage question = boxes.messages()[0];
        EXPECT_EQ(question.text, QStringLiteral("输出文件夹不存在，是否创建？\n") + QDir::toNativeSeparators(missing));
        EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("是"), QStringLiteral("否")}));
        // No is the default button, so a stray Enter does not create a folder.
        EXPECT_EQ(question.defaultButton, QStringLiteral("否"));
        if (!yes) {
            EXPECT_EQ(boxes.messages().size(), 1u);
            EXPECT_FALSE(QFileInfo::exists(folder("new")));
            EXPECT_EQ(m_window->liveBatchRuns(), 0u);
            EXPECT_EQ(field("outputFolderEdit"), missing);
            EXPECT_EQ(stored(storage::keys::outputFolder), folder("out"));
            EXPECT_TRUE(widget<QPushButton>("startBatchButton")->isEnabled());
            continue;
        }
        // Made, remembered and written into.
        EXPECT_TRUE(QFileInfo(missing).isDir());
        // On yes the made folder becomes the remembered output folder; on no the stored out stays.
        EXPECT_EQ(stored(storage::keys::outputFolder), missing);
        // The question is message 0 and the completion is message 1.
        ASSERT_TRUE(waitUntil([&] { return boxes.messages().size() == 2; }, std::chrono::milliseconds(60000)));
        EXPECT_TRUE(boxes.messages()[1].text.startsWith(QStringLiteral("写作完成\n写入 1 篇")))
            << boxes.messages()[1].text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(missing + QStringLiteral("/a.txt")));
        EXPECT_TRUE(waitUntil([&] { return m_window->liveBatchRuns() == 0; }));
    }
}

// A file named blocker sits where the parent folder would have to be made, so creating fails even
// after yes; a second box, a warning, must say so, no run may start and the remembered folder
// stays out.
TEST_F(FolderFieldTest, AnOutputFolderThatCannotBeMadeIsTold)
{
    // A file where a parent folder would have to be.
    dir.writeFile(QStringLiteral("blocker"), QByteArray("x"));
    openWindow();
    const QString impossible = folder("blocker/results");
    widget<QLineEdit>("outputFolderEdit")->setText(impossible);
    boxes.answer({QStringLiteral("是")});
    click("startBatchButton");
    ASSERT_EQ(boxes.messages().size(), 2u);
    EXPECT_EQ(boxes.messages()[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.messages()[1].text.startsWith(QStringLiteral("无法创建输出文件夹")))
        << boxes.messages()[1].text.toStdString();
    EXPECT_EQ(m_window->liveBatchRuns(), 0u);
    EXPECT_EQ(stored(storage::keys::outputFolder), folder("out"));
}

// Three kinds of overlap are each refused at the start with one message, before any run or
// request, and nothing is written into in/results.
TEST_F(FolderFieldTest, OverlappingSourceAndOutputAreRefusedBeforeAnyRequest)
{
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    // Made beforehand so every output in the table exists.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in/results")));
    const struct {
        const char *what;
        QString output;
    } cases[] = {
        {"the same folder", folder("in")},
        {"inside the source", folder("in/results")},
        {"holding the source", dir.path()},
    };
    openWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        enterPath("outputFolderEdit", c.output);
        // Cleared after enterPath, so only the start's message is counted and not one from leaving
        // the field.
        boxes.clear();
        click("startBatchButton");
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_TRUE(boxes.messages()[0].text.startsWith(
            QStringLiteral("源文件夹和输出文件夹不能是同一个文件夹，也不能一个在另一个里面")))
            << boxes.messages()[0].text.toStdString();
        EXPECT_EQ(m_window->liveBatchRuns(), 0u);
        EXPECT_TRUE(widget<QPushButton>("startBatchButton")->isEnabled());
    }
    EXPECT_EQ(google.requestCount(), 0u);
    // No article was copied into the nested output folder.
    EXPECT_FALSE(QFileInfo::exists(folder("in/results") + QStringLiteral("/a.txt")));
}

// Cancelled first and chosen second: a cancel must leave the field and the stored folder at out, a
// choice must put typed out in both, and each time the dialog must open at the field's folder.
TEST_F(FolderFieldTest, ThePickerOpensAtTheFieldsFolderAndACancelChangesNothing)
{
    openWindow();
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "chosen");
        QString openedAt;
        // Runs when a modal window appears; anything but a file dialog is closed so that the test
        // cannot hang on it.
        whenModalAppears([&](QWidget *modal) {
            auto *picker = qobject_cast<QFileDialog *>(modal);
            if (!picker) {
                modal->close();
                return;
            }
            // Records the folder the dialog opened in, before the choice changes it.
            openedAt = picker->directory().absolutePath();
            if (cancel) {
                picker->reject();
            } else {
                picker->setDirectory(folder("typed out"));
                static_cast<QDialog *>(picker)->accept(); // QFileDialog hides accept()
            }
        });
        click("browseOutputButton");
        // Compared as canonical paths, so two spellings of the same folder still match.
        EXPECT_EQ(QFileInfo(openedAt).canonicalFilePath(), QFileInfo(folder("out")).canonicalFilePath());
        const QString expected = cancel ? folder("out") : folder("typed out");
        EXPECT_EQ(QFileInfo(field("outputFolderEdit")).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
        EXPECT_EQ(QFileInfo(stored(storage::keys::outputFolder)).canonicalFilePath(),
                  QFileInfo(expected).canonicalFilePath());
    }
    // Neither picking nor cancelling shows a message.
    EXPECT_TRUE(boxes.messages().empty());
}

} // namespace
} // namespace norvex::test
