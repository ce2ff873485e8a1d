// What the user typed is kept (a batch start, the replacement fields across
// a restart), articles come in by drop and Ctrl+O and results go out by
// Ctrl+S, and the window's keys.

#include "WindowTestSupport.h"

#include "ArticleFileCommands.h"

#include "norvex/Gbk.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/GoogleStandIn.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QUrl>

#include <deque>

namespace norvex::test {
namespace {

// Opens the window for each test and answers every file dialog from the chosen queue, so no real
// dialog blocks a test.
class FilesAndKeysTest : public WindowTest {
protected:
    void SetUp() override
    {
        openWindow();
        // The file dialogs answer with the paths a test queues; none queued is a cancel.
        app::ArticleFileDialogs::setChooser([this](app::ArticleFileDialogs::Purpose purpose) {
            chosenFor.push_back(purpose);
            if (chosen.empty())
                return QString();
            const QString path = chosen.front();
            chosen.pop_front();
            return path;
        });
    }
    void TearDown() override
    {
        // Reset before the window is torn down, because the chooser captures this fixture and must
        // not be called once the fixture is gone.
        app::ArticleFileDialogs::setChooser({});
        WindowTest::TearDown();
    }

    // Shortcuts need the window to be the active one.
    void activate()
    {
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }
    // Control is the default modifier because most of the keys tested are Ctrl shortcuts; F1
    // passes Qt::NoModifier.
    void press(const char *focusName, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        auto *focus = widget<QWidget>(focusName);
        focus->setFocus();
        QTest::keyClick(focus, key, modifiers);
    }
    QTextEdit *input() const { return widget<QTextEdit>("inputBox"); }

    // Drags one local file or folder onto the widget and drops it; true when
    // the drag was taken.
    static bool dropOn(QWidget *target, const QString &path)
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // The drop is sent only after an accepted enter, the same order a real drag follows; a
        // refused enter ends the drag with false.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // Paths are handed out first in, first out, one per dialog; when the queue is empty the dialog
    // counts as cancelled.
    std::deque<QString> chosen;
    std::vector<app::ArticleFileDialogs::Purpose> chosenFor;
};

TEST_F(FilesAndKeysTest, ADroppedArticleOpensAndAnythingElseIsToldInChinese)
{
    const QString article = QStringLiteral("今天天气很好，我们去公园散步。");
    const struct {
        const char *what;
        QString name;
        QByteArray bytes;
        QString opened;   // the input box afterwards; empty: unchanged, with a box
        QString boxStart; // the box's first words
    } cases[] = {
        {"GBK text, the extension in capitals", QStringLiteral("文章.TXT"), encodeGbk(article), article, {}},
        {"UTF-8 text", QStringLiteral("a.txt"), article.toUtf8(), article, {}},
        {"a picture",
         QStringLiteral("photo.png"),
         QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         {},
         QStringLiteral("只能打开 .txt 或 .docx 文章")},
        {"bytes that are no text",
         QStringLiteral("b.txt"),
         QByteArray("\xff\xfe\x00\x41", 4),
         {},
         QStringLiteral("无法读取这篇文章")},
        {"a damaged document",
         QStringLiteral("c.docx"),
         QByteArray("PK not really a zip"),
         {},
         QStringLiteral("无法读取这个 Word 文档")},
    };
    // The text box's drag and drop events go to its viewport, so the drops are sent there and not
    // to the text box itself.
    QWidget *const target = input()->viewport();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        // Text typed before the drop lets a failing case show the box unchanged and a good case
        // show that undo brings the text back.
        typeInto("inputBox", QStringLiteral("typed before"));
        dir.writeFile(c.name, c.bytes);
        EXPECT_TRUE(dropOn(target, dir.filePath(c.name)));
        if (c.opened.isEmpty()) {
            ASSERT_EQ(boxes.messages().size(), 1u);
            EXPECT_EQ(boxes.messages()[0].icon, QMessageBox::Warning);
            EXPECT_TRUE(boxes.messages()[0].text.startsWith(c.boxStart)) << boxes.messages()[0].text.toStdString();
            // The box names the dropped file in native separators, so the user can tell which file
            // failed.
            EXPECT_TRUE(boxes.messages()[0].text.contains(QDir::toNativeSeparators(dir.filePath(c.name))));
            EXPECT_EQ(input()->toPlainText(), QStringLiteral("typed before"));
            continue;
        }
        EXPECT_TRUE(boxes.messages().empty());
        EXPECT_EQ(input()->toPlainText(), c.opened);
        // What was typed before is one undo away.
        QTest::keyClick(input(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(input()->toPlainText(), QStringLiteral("typed before"));
    }
}

TEST_F(FilesAndKeysTest, AFolderDroppedOnAFolderFieldIsTakenAsTyped)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
    const QString folder = dir.filePath(QStringLiteral("in"));
    auto *field = widget<QLineEdit>("sourceFolderEdit");
    EXPECT_TRUE(dropOn(field, folder));
    EXPECT_EQ(field->text(), folder);
    // Dropping a folder on the field saves it straight to the settings as path1, as typing it
    // would.
    EXPECT_EQ(storage::readSettingsMap().value(QStringLiteral("path1")), folder);

    // A file is no folder: the drag is refused and the field stays.
    dir.writeFile(QStringLiteral("a.txt"), "text");
    auto *output = widget<QLineEdit>("outputFolderEdit");
    const QString before = output->text();
    // The drag is refused at the enter, so dropOn returns false and no box is shown.
    EXPECT_FALSE(dropOn(output, dir.filePath(QStringLiteral("a.txt"))));
    EXPECT_EQ(output->text(), before);
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(FilesAndKeysTest, CtrlOOpensCtrlEnterRewritesAndCtrlSSavesTheResult)
{
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    QTest::mouseClick(widget<QRadioButton>("modeAi2Radio"), Qt::LeftButton);
    activate();

    // Nothing rewritten yet: nothing to save, and no dialog asked.
    press("inputBox", Qt::Key_S);
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_TRUE(boxes.messages()[0].text.startsWith(QStringLiteral("没有可保存的结果")));
    EXPECT_TRUE(chosenFor.empty());

    const QString article = QStringLiteral("春天来了，花都开了。");
    batch::writeArticle(dir.filePath(QStringLiteral("article.docx")), batch::ArticleKind::docx, article);
    chosen.push_back(dir.filePath(QStringLiteral("article.docx")));
    press("inputBox", Qt::Key_O);
    EXPECT_EQ(input()->toPlainText(), article);

    // rewriteRunning is already true after the key press returns, so Ctrl+Return only starts the
    // rewrite and the result is waited for.
    press("inputBox", Qt::Key_Return);
    EXPECT_TRUE(m_window->rewriteRunning());
    ASSERT_TRUE(waitUntil([this] { return !m_window->rewriteRunning(); }));
    const QString result = output();
    // The expected text nests the article in three markers, one for each translation hop the
    // server made.
    EXPECT_EQ(result, QStringLiteral("ZH(EN(EN(%1)))").arg(article));

    // The capital suffix is kept as typed, and a name without a suffix is saved with .txt added,
    // as the written path below shows.
    for (const char *name : {"result.docx", "result.TXT", "result"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        chosen.push_back(path);
        press("outputBox", Qt::Key_S);
        const QString written = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".txt") : path;
        ASSERT_TRUE(QFileInfo::exists(written));
        // The kind follows the written name, so a .docx is read back as a document, and its text
        // then ends with one extra line break.
        const batch::ArticleKind kind = batch::articleKind(QFileInfo(written).fileName());
        // A document's text ends its one paragraph with a line break.
        EXPECT_EQ(batch::readArticle(written, kind),
                  kind == batch::ArticleKind::docx ? result + QLatin1Char('\n') : result);
        // Opened again, it is the result as it was shown.
        chosen.push_back(written);
        press("inputBox", Qt::Key_O);
        EXPECT_EQ(input()->toPlainText(), result);
    }
    // The only box is the one shown by the first Ctrl+S, so none of the saves or reopenings raised
    // another.
    EXPECT_EQ(boxes.messages().size(), 1u);
}

TEST_F(FilesAndKeysTest, F1OpensTheHelpOfTheAreaWithTheFocus)
{
    const struct {
        const char *focus;
        QString title;
    } cases[] = {
        {"sourceFolderEdit", QStringLiteral("批量写作说明")},
        {"startBatchButton", QStringLiteral("批量写作说明")},
        {"replacementsEdit", QStringLiteral("文本替换说明")},
        {"inputBox", QStringLiteral("写作模式说明")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.focus);
        // The help box that was just closed took the activation, and shortcuts need the window
        // active again.
        activate(); // again after each box
        QString shown;
        // The handler records the title and closes the box, so the modal help returns and the loop
        // can go on to the next area.
        whenModalAppears([&shown](QWidget *box) {
            shown = box->windowTitle();
            box->close();
        });
        press(c.focus, Qt::Key_F1, Qt::NoModifier);
        EXPECT_TRUE(waitUntil([&shown] { return !shown.isEmpty(); }));
        EXPECT_EQ(shown, c.title);
    }
}

TEST_F(FilesAndKeysTest, ReplacementFieldsAreAsTheUserLeftThemAtTheNextStart)
{
    const struct {
        const char *what;
        QString search;
        QString replacements;
    } cases[] = {
        {"both cleared", QString(), QString()},
        {"changed", QStringLiteral("天气"), QStringLiteral("气候")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        storage::saveSettings({{storage::keys::replacementSearch, QStringLiteral("旧词")},
                               {storage::keys::replacementWith, QStringLiteral("新词")}});
        // Destroying the window closes it; the fields seeded above must come back in the new
        // window before any typing.
        m_window.reset();
        openWindow();
        // Checking the seeded value first proves the settings were loaded, so the final check
        // shows the edit and not a failed load.
        ASSERT_EQ(widget<QLineEdit>("searchTermsEdit")->text(), QStringLiteral("旧词"));
        typeInto("searchTermsEdit", c.search);
        typeInto("replacementsEdit", c.replacements);
        // Closed without any start.
        m_window.reset();
        openWindow();
        EXPECT_EQ(widget<QLineEdit>("searchTermsEdit")->text(), c.search);
        EXPECT_EQ(widget<QLineEdit>("replacementsEdit")->text(), c.replacements);
    }
}

TEST_F(FilesAndKeysTest, TheArticleInTheInputBoxOutlivesABatch)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    dir.writeFile(QStringLiteral("in/a.txt"), QByteArray("文章"));
    typeInto("sourceFolderEdit", dir.filePath(QStringLiteral("in")));
    typeInto("outputFolderEdit", dir.filePath(QStringLiteral("out")));
    const QString article = QStringLiteral("一篇贴进来的文章。\n第二段。");
    typeInto("inputBox", article);

    // Offline, the run's one article fails and the run ends with its box.
    click("startBatchButton");
    ASSERT_TRUE(waitUntil([this] { return !boxes.messages().empty(); }));
    // Waiting until no batch run is live makes sure the window has handled the end of the run
    // before the input box is checked.
    EXPECT_TRUE(waitUntil([this] { return m_window->liveBatchRuns() == 0; }));
    EXPECT_TRUE(widget<QPushButton>("generateButton")->isEnabled());
    // The pasted article, line break included, is still in the input box; the batch did not clear
    // or replace it.
    EXPECT_EQ(input()->toPlainText(), article);
}

} // namespace
} // namespace norvex::test
