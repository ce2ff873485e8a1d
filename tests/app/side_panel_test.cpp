// The side panel and the top bar: announcement panel and its clear button,
// the feedback form against a loopback listener, the home-page button, the
// picture buttons' icons and the help and contact boxes.

#include "WindowTestSupport.h"

#include "norvex/Gbk.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/FeedbackListener.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/SilentListener.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTimer>

#include <optional>

namespace norvex::test {
namespace {

// Fixture for the side panel and top bar tests; every test opens the window through the WindowTest
// base, and the helpers below read the announcement box by its object name.
class SidePanelTest : public WindowTest {
protected:
    QTextEdit *panel() { return widget<QTextEdit>("announcementBox"); }

    // Format of the character at a position of the panel's text.
    QTextCharFormat formatAt(int position)
    {
        QTextCursor cursor(panel()->document());
        // A cursor's charFormat is the format of the character just before it, so stepping one
        // past the position gives the format of the character at it: position 0 puts the cursor at
        // 1 and reads the first character.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }

    // Checks the panel's template rather than its text: a grey root frame, a single block with no
    // margins or indents, and a SimSun 9 pt upright first character. It must hold with text loaded
    // and after clearing.
    void expectTemplateLook()
    {
        const QTextDocument *doc = panel()->document();
        EXPECT_EQ(doc->rootFrame()->frameFormat().background().color(), QColor(QStringLiteral("#eeeeee")));
        EXPECT_EQ(doc->blockCount(), 1);
        const QTextBlockFormat block = doc->begin().blockFormat();
        EXPECT_EQ(block.topMargin(), 0);
        EXPECT_EQ(block.bottomMargin(), 0);
        EXPECT_EQ(block.leftMargin(), 0);
        EXPECT_EQ(block.rightMargin(), 0);
        EXPECT_EQ(block.indent(), 0);
        EXPECT_EQ(block.textIndent(), 0);
        const QTextCharFormat chars = doc->begin().charFormat();
        EXPECT_EQ(chars.fontFamily(), QStringLiteral("SimSun"));
        EXPECT_EQ(chars.fontPointSize(), 9);
        EXPECT_FALSE(chars.fontItalic());
    }
};

TEST_F(SidePanelTest, AnnouncementComesFromTheSettingsWithItsMarkup)
{
    // boldFrom and boldTo form a half-open range; with -1 and -1 the test "i >= -1 && i < -1" is
    // false for every i, so no character may be bold.
    const struct {
        const char *what;
        QString announcement;
        QString plain;
        int boldFrom; // first bold character, -1 for none
        int boldTo;
    } cases[] = {
        {"first start: no announcement", QString(), QString(), -1, -1},
        {"plain text keeps its blanks", QStringLiteral("欢迎  使用"), QStringLiteral("欢迎  使用"), -1, -1},
        {"markup takes effect", QStringLiteral("<b>重要</b>通知"), QStringLiteral("重要通知"), 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The setting is written before the window is rebuilt, so the reopened window shows this
        // case's announcement and not the previous one's. For "<b>重要</b>通知" the plain text is 重要通知
        // and only positions 0 and 1 are bold.
        storage::saveSettings({{QStringLiteral("gonggao"), c.announcement}});
        m_window.reset();
        openWindow();

        EXPECT_EQ(panel()->toPlainText(), c.plain);
        expectTemplateLook();
        for (int i = 0; i < c.plain.size(); ++i) {
            const QTextCharFormat format = formatAt(i);
            EXPECT_EQ(format.foreground().color(), QColor(QStringLiteral("#ff0000"))) << i;
            // Any weight above Normal counts as bold, so the check does not depend on the exact
            // weight the markup produces.
            EXPECT_EQ(format.fontWeight() > QFont::Normal, i >= c.boldFrom && i < c.boldTo) << i;
        }
        EXPECT_FALSE(panel()->isReadOnly());
    }
}

TEST_F(SidePanelTest, ClearEmptiesThePanelButKeepsTheSetting)
{
    storage::saveSettings({{QStringLiteral("gonggao"), QStringLiteral("<i>公告</i>")}});
    openWindow();
    ASSERT_EQ(panel()->toPlainText(), QStringLiteral("公告"));

    // Clearing touches only the panel: the stored "gonggao" value is still the marked-up text, and
    // a reopened window shows it again.
    click("clearAnnouncementButton");
    EXPECT_EQ(panel()->toPlainText(), QString());
    expectTemplateLook();
    EXPECT_EQ(storage::readSettingsMap().value(QStringLiteral("gonggao")), QStringLiteral("<i>公告</i>"));

    // The next start shows the stored announcement again.
    m_window.reset();
    openWindow();
    EXPECT_EQ(panel()->toPlainText(), QStringLiteral("公告"));
}

TEST_F(SidePanelTest, FeedbackIsSentConfirmedAndCleared)
{
    // In the refusing case the optional listener is left empty, so no FeedbackListener exists
    // while that send is made.
    enum class Server { listening, refusing };
    const struct {
        const char *what;
        QString text;
        Server server;
        bool sent;
    } cases[] = {
        {"blanks only are sent as they are", QStringLiteral("   "), Server::listening, true},
        {"Chinese and ASCII go out as GBK", QStringLiteral("希望支持docx格式"), Server::listening, true},
        {"a character GBK lacks", QStringLiteral("好\U0001F600"), Server::listening, false},
        {"server not reachable", QStringLiteral("建议"), Server::refusing, false},
    };
    openWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes are cleared per case so the count of one below belongs to this send alone.
        boxes.clear();
        std::optional<FeedbackListener> listener;
        if (c.server == Server::listening)
            listener.emplace();
        typeInto("feedbackEdit", c.text);

        QString fieldDuringBox;
        // The callback copies the field while the box is up; a sent case must still see the typed
        // text there, which shows the field is cleared only after the box. It is reset right after
        // the wait so it stops referring to this iteration's locals.
        boxes.onShown([&](const app::ShownMessage &) { fieldDuringBox = widget<QLineEdit>("feedbackEdit")->text(); });
        click("sendFeedbackButton");
        // The send runs off the interface thread: its box comes when it ends.
        EXPECT_TRUE(waitUntil([&] { return !boxes.messages().empty(); }));
        boxes.onShown({});

        const auto shown = boxes.messages();
        ASSERT_EQ(shown.size(), 1u);
        if (c.sent) {
            EXPECT_EQ(shown[0].icon, QMessageBox::Information);
            EXPECT_EQ(shown[0].title, QStringLiteral("留言反馈"));
            EXPECT_EQ(shown[0].text, QStringLiteral("留言已发送，感谢您的反馈！"));
            EXPECT_EQ(fieldDuringBox, c.text); // cleared only after the box
            EXPECT_EQ(widget<QLineEdit>("feedbackEdit")->text(), QString());
            ASSERT_TRUE(listener->waitForClosed(1));
            const auto connections = listener->connections();
            ASSERT_EQ(connections.size(), 1u);
            // The listener must receive exactly the GBK bytes of the text; for "   " that is three
            // blank bytes.
            EXPECT_EQ(connections[0].received, encodeGbk(c.text));
        } else {
            EXPECT_EQ(shown[0].icon, QMessageBox::Warning);
            EXPECT_EQ(shown[0].title, QStringLiteral("提示"));
            // Only the success wording is ruled out; the failure text itself may vary, provided it
            // is not empty.
            EXPECT_NE(shown[0].text, QStringLiteral("留言已发送，感谢您的反馈！"));
            EXPECT_FALSE(shown[0].text.isEmpty());
            EXPECT_EQ(widget<QLineEdit>("feedbackEdit")->text(), c.text);
            if (listener) {
                // The connection may have been made, but nothing went over it.
                for (const auto &connection : listener->connections())
                    EXPECT_TRUE(connection.received.isEmpty());
            }
        }
    }
}

TEST_F(SidePanelTest, FeedbackThatCannotGoOutIsRefusedWithoutConnection)
{
    // These are refused before any connection: the box is already there right after the click,
    // with no wait, and the field keeps its text. Each unsendable character is named once, in the
    // order it first appears, so 😀 comes before 🎉.
    const struct {
        const char *what;
        QString text;
        QString message;
    } cases[] = {
        {"empty", QString(), QStringLiteral("请在留言框输入留言！")},
        // GBK has no emoji: the box names them, once each.
        {"characters GBK lacks", QStringLiteral("好用😀，谢谢🎉😀"),
         QStringLiteral("留言里有无法发送的字符：😀🎉\n留言只能使用中文、英文和常用符号，请删去这些字符后再发送。")},
    };
    FeedbackListener listener;
    openWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        typeInto("feedbackEdit", c.text);
        click("sendFeedbackButton");
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_EQ(boxes.messages()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("提示"));
        EXPECT_EQ(boxes.messages()[0].text, c.message);
        EXPECT_EQ(widget<QLineEdit>("feedbackEdit")->text(), c.text);
        EXPECT_TRUE(widget<QPushButton>("sendFeedbackButton")->isEnabled());
    }

    // A send made afterwards is the first connection the listener sees.
    typeInto("feedbackEdit", QStringLiteral("ok"));
    click("sendFeedbackButton");
    ASSERT_TRUE(listener.waitForClosed(1));
    const auto connections = listener.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].received, QByteArray("ok"));
}

TEST_F(SidePanelTest, TwoSendsUseTwoConnections)
{
    FeedbackListener listener;
    openWindow();
    for (const QString &text : {QStringLiteral("第一条"), QStringLiteral("second")}) {
        typeInto("feedbackEdit", text);
        click("sendFeedbackButton");
        // The button stays disabled while a send runs; waiting for it to come back keeps the
        // second press from being dropped.
        EXPECT_TRUE(waitUntil([this] { return widget<QPushButton>("sendFeedbackButton")->isEnabled(); }));
    }
    ASSERT_TRUE(listener.waitForClosed(2));
    const auto connections = listener.connections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].received, encodeGbk(QStringLiteral("第一条")));
    EXPECT_EQ(connections[1].received, QByteArray("second"));
}

// A feedback server that never answers: the window goes on answering, the
// button takes no second send meanwhile, and closing the window gives the
// send up at once instead of after the connect limit.
TEST_F(SidePanelTest, ASilentFeedbackServerNeitherFreezesTheWindowNorHoldsItsClose)
{
    const SilentListener silent;
    if (!silent.ready())
        GTEST_SKIP() << "cannot make an unanswering loopback listener on this system";
    // These variables point the feedback send at the silent listener and set the connect limit,
    // which the window's close must not wait for.
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    const ScopedEnv port("NORVEX_FEEDBACK_PORT", QByteArray::number(silent.port()));
    const ScopedEnv connectLimit("NORVEX_CONNECT_TIMEOUT", "60");
    openWindow();
    typeInto("feedbackEdit", QStringLiteral("还在吗"));
    click("sendFeedbackButton");
    EXPECT_FALSE(widget<QPushButton>("sendFeedbackButton")->isEnabled());

    bool timerFired = false;
    // A single-shot timer that fires shows the event loop keeps running while the send hangs.
    QTimer::singleShot(10, m_window.get(), [&timerFired] { timerFired = true; });
    EXPECT_TRUE(waitUntil([&] { return timerFired; }));
    QTest::keyClicks(widget<QLineEdit>("searchTermsEdit"), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(widget<QLineEdit>("searchTermsEdit")->text(), QStringLiteral("typed meanwhile"));
    click("sendFeedbackButton");
    m_window->sendFeedback(); // the handler reached directly starts no second send either
    // No box within 300 ms means neither the extra click nor the direct call started a send that
    // came back.
    EXPECT_FALSE(waitUntil([this] { return !boxes.messages().empty(); }, std::chrono::milliseconds(300)));

    QElapsedTimer clock;
    clock.start();
    // Destroying the window must give up the hanging send within 2000 ms, and no box may come from
    // the abandoned send afterwards.
    m_window.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(SidePanelTest, HomePageOpensTheConfiguredAddress)
{
    const QByteArray home = "https://home.norvex.test/start?from=app";
    const ScopedEnv homeEnv("NORVEX_HOME_URL", home);
    // UrlCatcher records the https addresses handed to the desktop instead of opening them, so
    // exactly one must arrive and no box.
    UrlCatcher browser(QStringLiteral("https"));
    openWindow();
    click("homePageButton");
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened[0], QUrl(QString::fromLatin1(home)));
    EXPECT_TRUE(boxes.messages().empty());
}

// No browser to hand the address to (the offscreen platform opens nothing):
// the box gives the address instead of the button doing nothing.
TEST_F(SidePanelTest, WithoutABrowserTheHomePageButtonGivesTheAddress)
{
    const ScopedEnv homeEnv("NORVEX_HOME_URL", "https://home.norvex.test/start");
    openWindow();
    click("homePageButton");
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].text,
              QStringLiteral("无法打开浏览器。请在浏览器中访问：\nhttps://home.norvex.test/start"));
}

// A solid picture whose colour identifies it in a picture box.
void writeSolidPicture(const TempProgramDir &dir, const QString &name, const QColor &colour)
{
    // QImage::save picks the format from the suffix, so a .jpg name gives a JPEG and a .png name a
    // PNG.
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(dir.filePath(name))) << name.toStdString();
}

bool closeTo(const QColor &a, const QColor &b)
{
    // JPEG shifts a solid colour a little.
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

struct PictureBoxSeen {
    bool appeared = false;
    bool modal = false;
    std::vector<QColor> pictures; // centre colour of each picture shown, in order
    QStringList buttons;
};

// Looks at the picture box that the click opens, then closes it with its button.
PictureBoxSeen openPictureBox(const std::function<void()> &click)
{
    PictureBoxSeen seen;
    // The handler is registered before the click so it can inspect the box while it is open and
    // close it, letting click() return.
    whenModalAppears([&seen](QWidget *box) {
        seen.appeared = true;
        seen.modal = box->isModal();
        const auto labels = box->findChildren<QLabel *>();
        for (const QLabel *label : labels) {
            const QPixmap picture = label->pixmap(Qt::ReturnByValue);
            // Labels without a pixmap (text labels) are skipped, so pictures holds one colour per
            // picture shown.
            if (!picture.isNull()) {
                const QImage image = picture.toImage();
                // The centre pixel is read, away from any border the box may draw.
                seen.pictures.push_back(image.pixelColor(image.width() / 2, image.height() / 2));
            }
        }
        const auto buttons = box->findChildren<QPushButton *>();
        QPushButton *ok = nullptr;
        for (QPushButton *button : buttons) {
            // Every button's text is recorded with '&' mnemonic markers removed; ok ends as the
            // last button found and is the one pressed.
            seen.buttons << button->text().remove(QLatin1Char('&'));
            ok = button;
        }
        if (ok)
            QTest::mouseClick(ok, Qt::LeftButton);
        // If pressing the button left the box open, it is closed directly so the test cannot hang
        // on it.
        if (box->isVisible())
            box->close();
    });
    click();
    return seen;
}

TEST_F(SidePanelTest, HelpAndContactButtonsShowTheirPictures)
{
    // Each picture file gets its own colour and is written before the window opens, so each box's
    // colours show which files it loaded and in what order.
    const QColor red(220, 20, 20), green(20, 200, 20), blue(20, 20, 220), yellow(230, 220, 20), purple(160, 20, 200);
    writeSolidPicture(dir, QStringLiteral("功能.jpg"), red);
    writeSolidPicture(dir, QStringLiteral("批量.jpg"), green);
    writeSolidPicture(dir, QStringLiteral("替换功能.jpg"), blue);
    writeSolidPicture(dir, QStringLiteral("gzh.jpg"), yellow);
    writeSolidPicture(dir, QStringLiteral("wechat.jpg"), purple);
    openWindow();

    const struct {
        const char *button;
        std::vector<QColor> pictures;
    } cases[] = {
        {"modesHelpButton", {red}},
        {"batchHelpButton", {green}},
        {"replacementHelpButton", {blue}},
        {"contactButton", {yellow, purple}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        const PictureBoxSeen seen = openPictureBox([&] { click(c.button); });
        ASSERT_TRUE(seen.appeared);
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("确定")});
        ASSERT_EQ(seen.pictures.size(), c.pictures.size());
        for (std::size_t i = 0; i < c.pictures.size(); ++i)
            EXPECT_TRUE(closeTo(seen.pictures[i], c.pictures[i])) << i << " " << seen.pictures[i].name().toStdString();
        // After each box no modal widget is left active, so the next click starts from a clean
        // state.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(SidePanelTest, ContactBoxWithoutPicturesStillOpensAndCloses)
{
    // No pictures are written for this test: the box must still open and close with no picture
    // labels and no warning box.
    openWindow();
    const PictureBoxSeen seen = openPictureBox([&] { click("contactButton"); });
    EXPECT_TRUE(seen.appeared);
    EXPECT_TRUE(seen.pictures.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(SidePanelTest, TopBarButtonsCarryTheirIcons)
{
    const struct {
        const char *what;
        bool pictures;
    } cases[] = {{"icons beside the program", true}, {"icons missing", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &name : {QStringLiteral("主页.png"), QStringLiteral("微信.png")}) {
            // The icon files are removed and, in the first case only, rewritten before the window
            // is rebuilt, so each case shows the icons as found when the window opens.
            QFile::remove(dir.filePath(name));
            if (c.pictures)
                writeSolidPicture(dir, name, Qt::darkCyan);
        }
        m_window.reset();
        openWindow();
        for (const char *button : {"homePageButton", "contactButton"}) {
            SCOPED_TRACE(button);
            const auto *b = widget<QPushButton>(button);
            EXPECT_EQ(b->iconSize(), QSize(40, 40));
            // The icon is null exactly when the files are missing, while the 40 x 40 icon size and
            // the empty text hold either way.
            EXPECT_EQ(b->icon().isNull(), !c.pictures);
            EXPECT_EQ(b->text(), QString());
        }
    }
}

} // namespace
} // namespace norvex::test
