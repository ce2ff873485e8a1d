// What a start button checks before any request: the replacement list
// (and that it is remembered), the article's length against the mode's
// limit; and the counter that follows the typing.

#include "WindowTestSupport.h"

#include "norvex/storage/SettingsStore.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

namespace norvex::test {
namespace {

class StartChecksTest : public WindowTest {
protected:
    QString fieldText(const char *name) { return widget<QLineEdit>(name)->text(); }
    QString counter() { return widget<QLabel>("lengthCountLabel")->text(); }

    GoogleStandIn google;
    GoogleStandIn::Environment googleEnv = google.useForGoogle();
    BaiduStandIn baidu;
    BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
};

TEST_F(StartChecksTest, AMismatchedListStartsNoBatchAndSendsNothing)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    // Five real articles in the source folder mean that a batch which wrongly started would have
    // something to send and to write.
    for (int i = 1; i <= 5; ++i)
        dir.writeFile(QStringLiteral("in/%1.txt").arg(i), QStringLiteral("第%1篇文章。").arg(i).toUtf8());
    storage::saveSettings({{storage::keys::sourceFolder, dir.filePath(QStringLiteral("in"))},
                           {storage::keys::outputFolder, dir.filePath(QStringLiteral("out"))}});
    openWindow();
    typeInto("searchTermsEdit", QStringLiteral("a,b,c"));
    // Three search terms against two replacements leave the third term without a partner, which is
    // why the message names item 3.
    typeInto("replacementsEdit", QStringLiteral("x,y"));

    click("startBatchButton");
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("提示"));
    EXPECT_EQ(boxes.messages()[0].text,
              QStringLiteral("文本内容不对应!\n查找内容有 3 项，替换内容只有 2 项，第 3 项没有对应的替换内容。"));
    // Besides the box, nothing else may follow: no live run, the button still usable, no request,
    // and an empty output folder.
    EXPECT_EQ(m_window->liveBatchRuns(), 0u);
    EXPECT_TRUE(widget<QPushButton>("startBatchButton")->isEnabled());
    EXPECT_EQ(google.requestCount(), 0u);
    EXPECT_EQ(baidu.requestCount(), 0u);
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("out"))).isEmpty());
}

TEST_F(StartChecksTest, TheListIsRememberedAcrossARestartBesideTheKeptKeys)
{
    storage::saveSettings({{storage::keys::sourceFolder, QStringLiteral("D:/文章")},
                           {storage::keys::announcement, QStringLiteral("公告")}});
    openWindow();
    // The search list uses a full-width comma; the later checks compare the exact typed text, so
    // it must come back unchanged.
    typeInto("searchTermsEdit", QStringLiteral("人工智能，机器"));
    typeInto("replacementsEdit", QStringLiteral("AI,robot"));
    click("generateButton"); // the input box is empty: only its box follows
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].text, QStringLiteral("文字输入框未输入文字"));

    // Destroying the window and opening a new one acts as a restart, so both fields must be
    // refilled from stored settings.
    m_window.reset();
    openWindow();
    EXPECT_EQ(fieldText("searchTermsEdit"), QStringLiteral("人工智能，机器"));
    EXPECT_EQ(fieldText("replacementsEdit"), QStringLiteral("AI,robot"));
    // The stored map must still hold the two keys saved before opening, next to the two list keys.
    const storage::SettingsMap stored = storage::readSettingsMap();
    EXPECT_EQ(stored.value(storage::keys::sourceFolder), QStringLiteral("D:/文章"));
    EXPECT_EQ(stored.value(storage::keys::announcement), QStringLiteral("公告"));
    EXPECT_EQ(stored.value(storage::keys::replacementSearch), QStringLiteral("人工智能，机器"));
    EXPECT_EQ(stored.value(storage::keys::replacementWith), QStringLiteral("AI,robot"));
}

TEST_F(StartChecksTest, TheCounterFollowsTheTyping)
{
    openWindow();
    auto *input = widget<QTextEdit>("inputBox");
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("abc"));
    EXPECT_EQ(counter(), QStringLiteral("3"));
    QTest::keyClick(input, Qt::Key_Backspace);
    EXPECT_EQ(counter(), QStringLiteral("2"));
    // Pasted: a character beyond the Basic Multilingual Plane counts once.
    input->setPlainText(QStringLiteral("文章😀&amp;"));
    // Two Han characters, one emoji (two UTF-16 units, counted once) and the five characters of
    // "&amp;" make 8, so the counter keeps entity text as typed.
    EXPECT_EQ(counter(), QStringLiteral("8"));
    EXPECT_EQ(google.requestCount(), 0u);
}

TEST_F(StartChecksTest, AnArticleOverTheModesLimitIsRefusedWithBothFigures)
{
    const struct {
        const char *radio;
        int limit;
    } modes[] = {{"modeAi1Radio", 24000}, {"modeAi2Radio", 24000}, {"modeAi3Radio", 20000}};
    openWindow();
    // Entities are stripped before the pipeline: the figure is what it would get.
    widget<QTextEdit>("inputBox")->setPlainText(QString(30000, QChar(u'字')) + QStringLiteral("&nbsp;"));
    // The counter's 30006 includes the six characters of "&nbsp;", while the refusal below must
    // cite 30000, the length after stripping.
    EXPECT_EQ(counter(), QStringLiteral("30006"));
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.radio);
        // Cleared per mode so that the size check sees only this mode's box.
        boxes.clear();
        widget<QRadioButton>(mode.radio)->setChecked(true);
        click("generateButton");
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("文章过长"));
        EXPECT_TRUE(
            boxes.messages()[0].text.contains(QStringLiteral("本模式最多 %1 字，本文 30000 字").arg(mode.limit)))
            << boxes.messages()[0].text.toStdString();
        EXPECT_EQ(output(), QStringLiteral("长度超过限制"));
        EXPECT_TRUE(widget<QPushButton>("generateButton")->isEnabled());
    }
    EXPECT_EQ(google.requestCount(), 0u);
    EXPECT_EQ(baidu.requestCount(), 0u);

    // At the limit it goes out.
    widget<QRadioButton>("modeAi2Radio")->setChecked(true);
    // Exactly 24000 under AI2, whose limit is 24000, so a request must go out: the limit itself is
    // allowed.
    widget<QTextEdit>("inputBox")->setPlainText(QString(24000, QChar(u'字')));
    boxes.clear();
    click("generateButton");
    EXPECT_TRUE(google.waitForRequests(1));
    // The run is waited out, for up to 60 seconds, before checking that no box appeared.
    EXPECT_TRUE(waitUntil([&] { return !m_window->rewriteRunning(); }, std::chrono::milliseconds(60000)));
    EXPECT_TRUE(boxes.messages().empty());
}

} // namespace
} // namespace norvex::test
