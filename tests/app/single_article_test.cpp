// The single-article workflow behind "生成AI版本 ->>": counter, stripping,
// the mode's pipeline against the loopback stand-ins, the replacement list
// and what the output box shows in each case.

#include "WindowTestSupport.h"

#include "norvex/batch/BatchEvent.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ScopedNetworkSettings.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace norvex::test {
namespace {

const QString kFailed = QStringLiteral("AI写作失败！");

// The failure text stands first; a classified request failure adds its
// Chinese explanation on one line below it.
QString failureTextOf(const QString &shown)
{
    const QStringList lines = shown.split(QLatin1Char('\n'));
    return lines.size() <= 2 && (lines.size() == 1 || !lines.at(1).isEmpty()) ? lines.first() : shown;
}
const QString kMarker = QStringLiteral("长度超过限制");

// What mode AI2 gives for a one-piece text with the stand-in's default answers.
QString googlefyOf(const QString &text)
{
    return QStringLiteral("ZH(EN(EN(%1)))").arg(text);
}

class SingleArticleTest : public WindowTest {
protected:
    void SetUp() override { openWindow(); }

    void chooseMode(const char *radioName) { QTest::mouseClick(widget<QRadioButton>(radioName), Qt::LeftButton); }
    // Presses the button and waits until the rewrite has returned: the
    // button is disabled while it runs.
    void generate()
    {
        click("generateButton");
        EXPECT_TRUE(waitUntil([this] { return !m_window->rewriteRunning(); }));
    }
    void setOutput(const QString &text) { widget<QTextBrowser>("outputBox")->setPlainText(text); }

    GoogleStandIn google;
    GoogleStandIn::Environment googleEnv = google.useForGoogle();
};

TEST_F(SingleArticleTest, CounterShowsCodePointsAndStrippedTextIsSent)
{
    const struct {
        const char *what;
        QString input;
        QString counter;
        QString sent; // first text sent to Google; empty: nothing may be sent
    } cases[] = {
        {"only an entity", QStringLiteral("&nbsp;"), QStringLiteral("6"), {}},
        {"only blanks and line breaks", QStringLiteral(" \t\n  \n"), QStringLiteral("6"), {}},
        {"only ideographic spaces", QStringLiteral("\u3000\u3000\n\u3000"), QStringLiteral("4"), {}},
        {"blanks around an entity", QStringLiteral("\u3000&nbsp; "), QStringLiteral("8"), {}},
        {"entity inside a word", QStringLiteral("a&amp;b"), QStringLiteral("7"), QStringLiteral("ab")},
        {"character beyond the BMP counts once", QStringLiteral("\U0001F600文章"), QStringLiteral("3"),
         QStringLiteral("\U0001F600文章")},
        {"semicolon only on a later line", QStringLiteral("x&y\nz;"), QStringLiteral("6"), QStringLiteral("x&y\nz;")},
        {"entities around Chinese text", QStringLiteral("&lt;标题&gt;正文"), QStringLiteral("12"),
         QStringLiteral("标题正文")},
    };
    chooseMode("modeAi2Radio");

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        google.clearRequests();
        boxes.clear();
        setOutput(QStringLiteral("上一次的结果"));
        typeInto("inputBox", c.input);
        generate();

        const auto *counter = widget<QLabel>("lengthCountLabel");
        EXPECT_EQ(counter->text(), c.counter);
        EXPECT_EQ(counter->styleSheet(), QStringLiteral("color:rgb(255,0,0);"));
        EXPECT_EQ(counter->alignment(), Qt::Alignment(Qt::AlignRight));
        EXPECT_EQ(widget<QTextEdit>("inputBox")->toPlainText(), c.input);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);

        if (c.sent.isEmpty()) {
            ASSERT_EQ(boxes.messages().size(), 1u);
            EXPECT_EQ(boxes.messages()[0].icon, QMessageBox::Warning);
            EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("提示"));
            EXPECT_EQ(boxes.messages()[0].text, QStringLiteral("文字输入框未输入文字"));
            EXPECT_EQ(output(), QStringLiteral("上一次的结果"));
            EXPECT_EQ(google.requestCount(), 0u);
        } else {
            EXPECT_TRUE(boxes.messages().empty());
            const auto requests = google.requests();
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests[0].q, c.sent);
            EXPECT_EQ(output(), googlefyOf(c.sent));
        }
    }
}

TEST_F(SingleArticleTest, EmptyInputWarnsWithoutRequest)
{
    setOutput(QStringLiteral("旧结果"));
    generate();
    EXPECT_EQ(widget<QLabel>("lengthCountLabel")->text(), QStringLiteral("0"));
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].text, QStringLiteral("文字输入框未输入文字"));
    EXPECT_EQ(output(), QStringLiteral("旧结果"));
    EXPECT_EQ(google.requestCount(), 0u);
}

TEST_F(SingleArticleTest, FailingServiceShowsFailureTextWithoutBox)
{
    const struct {
        const char *what;
        GoogleStandIn::Reply reply;
    } cases[] = {
        // A refusal is not tried again, so one reply is the whole story.
        {"service refusing the client",
         GoogleStandIn::Reply::raw(403, "text/html; charset=UTF-8", "<html><body>Forbidden</body></html>")},
        {"reply that is not the expected JSON", GoogleStandIn::Reply::json("{\"unexpected\": true}")},
        {"connection dropped mid-body", GoogleStandIn::Reply::closeMidBody()},
    };
    // A dropped connection is worth another try; without retries its first
    // failure is the whole story too.
    const ScopedNetworkSettings noRetries(ScopedNetworkSettings::withRetry(0));
    chooseMode("modeAi2Radio");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        google.enqueue(c.reply);
        typeInto("inputBox", QStringLiteral("今天天气很好"));
        generate();
        EXPECT_EQ(failureTextOf(output()), kFailed);
        EXPECT_EQ(widget<QLabel>("lengthCountLabel")->text(), QStringLiteral("6"));
        EXPECT_TRUE(boxes.messages().empty());
        EXPECT_EQ(widget<QTextEdit>("inputBox")->toPlainText(), QStringLiteral("今天天气很好"));
    }
}

TEST_F(SingleArticleTest, NoServiceReachableShowsFailureText)
{
    // The Baidu side of AI1 points at a refusing port.
    google.enqueue(GoogleStandIn::Reply::raw(403, "text/html; charset=UTF-8", "<html><body>Forbidden</body></html>"));
    typeInto("inputBox", QStringLiteral("文章"));
    generate();
    EXPECT_EQ(failureTextOf(output()), kFailed);
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(SingleArticleTest, TooLongArticleShowsMarkerInEveryMode)
{
    // Refused before any request, with the mode's limit and the article's length.
    const QString article(24001, QChar(u'字'));
    const struct {
        const char *radio;
        int limit;
    } modes[] = {{"modeAi1Radio", 24000}, {"modeAi2Radio", 24000}, {"modeAi3Radio", 20000}};
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.radio);
        google.clearRequests();
        boxes.clear();
        chooseMode(mode.radio);
        typeInto("inputBox", article);
        generate();
        EXPECT_EQ(widget<QLabel>("lengthCountLabel")->text(), QStringLiteral("24001"));
        EXPECT_EQ(output(), kMarker);
        EXPECT_EQ(google.requestCount(), 0u);
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_EQ(
            boxes.messages()[0].text,
            QStringLiteral("长度超过限制\n本模式最多 %1 字，本文 24001 字。请把文章分成几篇再写。").arg(mode.limit));
    }
}

TEST_F(SingleArticleTest, ReplacementListAppliesToTheResult)
{
    const struct {
        const char *what;
        QString search;
        QString replace;
        QString expected;
    } cases[] = {
        {"both fields empty change nothing", {}, {}, googlefyOf(QStringLiteral("文章"))},
        {"one pair", QStringLiteral("EN"), QStringLiteral("XX"), QStringLiteral("ZH(XX(XX(文章)))")},
        {"pairs chain, mixed commas", QStringLiteral("EN，XX"), QStringLiteral("XX,YY"),
         QStringLiteral("ZH(YY(YY(文章)))")},
        {"empty replacement deletes", QStringLiteral("EN("), QString(), QStringLiteral("ZH(文章)))")},
        {"surplus replacements ignored", QStringLiteral("ZH"), QStringLiteral("中,多余"),
         QStringLiteral("中(EN(EN(文章)))")},
    };
    chooseMode("modeAi2Radio");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        typeInto("searchTermsEdit", c.search);
        typeInto("replacementsEdit", c.replace);
        typeInto("inputBox", QStringLiteral("文章"));
        generate();
        EXPECT_EQ(output(), c.expected);
        EXPECT_TRUE(boxes.messages().empty());
    }
}

TEST_F(SingleArticleTest, ReplacementMismatchWarnsAndLeavesOutputEmpty)
{
    const struct {
        const char *what;
        QString search;
        QString replace;
        QString detail;
    } cases[] = {
        {"two terms, one replacement", QStringLiteral("a,b"), QStringLiteral("x"),
         QStringLiteral("查找内容有 2 项，替换内容只有 1 项，第 2 项没有对应的替换内容。")},
        {"trailing comma in the search field alone", QStringLiteral("EN,"), QStringLiteral("XX"),
         QStringLiteral("查找内容有 2 项，替换内容只有 1 项，第 2 项没有对应的替换内容。")},
        {"a stray comma makes an empty term", QStringLiteral("a,,b"), QStringLiteral("x,y,z"),
         QStringLiteral("第 2 项查找内容是空的（多了一个逗号？），它的替换内容“y”会被插到每个字之间。")},
    };
    chooseMode("modeAi2Radio");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        setOutput(QStringLiteral("旧结果"));
        typeInto("searchTermsEdit", c.search);
        typeInto("replacementsEdit", c.replace);
        typeInto("inputBox", QStringLiteral("文章"));
        generate();
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_EQ(boxes.messages()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("提示"));
        EXPECT_EQ(boxes.messages()[0].text, QStringLiteral("文本内容不对应!\n") + c.detail);
        EXPECT_EQ(output(), QString());
    }
    // Found at the press: not one request was sent for any of them.
    EXPECT_EQ(google.requestCount(), 0u);
}

TEST_F(SingleArticleTest, FieldsAreReadAtThePressOnly)
{
    chooseMode("modeAi2Radio");
    typeInto("searchTermsEdit", QStringLiteral("EN"));
    typeInto("replacementsEdit", QStringLiteral("XX"));
    typeInto("inputBox", QStringLiteral("文章"));
    generate();
    EXPECT_EQ(output(), QStringLiteral("ZH(XX(XX(文章)))"));

    // Changing a field is seen by the next press, not before it.
    typeInto("replacementsEdit", QStringLiteral("YY"));
    generate();
    EXPECT_EQ(output(), QStringLiteral("ZH(YY(YY(文章)))"));
}

// While the service has not answered yet, the rewrite runs off the interface
// thread: the window goes on with everything else, and nothing can start a
// second rewrite or a batch.
class StalledRewriteTest : public SingleArticleTest {
protected:
    // The released request's 503 fails the rewrite rather than being tried again.
    const test::ScopedNetworkSettings m_noRetries{test::ScopedNetworkSettings::withRetry(0)};

    QPushButton *button(const char *name) { return widget<QPushButton>(name); }

    // Presses the button and waits until the first request has reached the
    // stand-in, which holds it.
    void startStalled()
    {
        chooseMode("modeAi2Radio");
        typeInto("inputBox", QStringLiteral("文章"));
        click("generateButton");
        ASSERT_TRUE(google.waitForRequests(1));
    }
    void waitForReturn()
    {
        ASSERT_TRUE(waitUntil([this] { return !m_window->rewriteRunning(); }));
    }
};

// Counts the paint and move events a widget receives.
class EventCounter : public QObject {
public:
    explicit EventCounter(QWidget *watched) { watched->installEventFilter(this); }
    int paints = 0;
    int moves = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        moves += event->type() == QEvent::Move ? 1 : 0;
        return false;
    }
};

TEST_F(StalledRewriteTest, TheWindowRepaintsMovesAndTakesInputMeanwhile)
{
    google.enqueue(GoogleStandIn::Reply::hang());
    startStalled();
    EXPECT_EQ(button("generateButton")->text(), QStringLiteral("取消"));
    EXPECT_FALSE(button("startBatchButton")->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // Timers fire, paint and move events arrive, typed keys land at once.
    bool timerFired = false;
    QTimer::singleShot(10, m_window.get(), [&timerFired] { timerFired = true; });
    EXPECT_TRUE(waitUntil([&] { return timerFired; }));
    EventCounter counter(m_window.get());
    m_window->update();
    EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }));
    const QPoint from = m_window->pos();
    m_window->move(from + QPoint(30, 20));
    EXPECT_TRUE(waitUntil([&] { return counter.moves > 0; }));
    EXPECT_EQ(m_window->pos(), from + QPoint(30, 20));
    QTest::keyClicks(widget<QLineEdit>("feedbackEdit"), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(widget<QLineEdit>("feedbackEdit")->text(), QStringLiteral("typed meanwhile"));
    EXPECT_EQ(google.requestCount(), 1u); // still waiting for the first answer

    // The released request fails: the failure text, as before, and then the
    // buttons and the cursor come back.
    google.releaseWaiting();
    waitForReturn();
    EXPECT_EQ(failureTextOf(output()), kFailed);
    EXPECT_TRUE(button("startBatchButton")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(widget<QLineEdit>("feedbackEdit")->text(), QStringLiteral("typed meanwhile"));
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(StalledRewriteTest, PressesMeanwhileStartNothingAndAreNotReplayed)
{
    google.enqueue(GoogleStandIn::Reply::hang());
    startStalled();

    // Clicks on the disabled batch button, and its handler reached directly.
    click("startBatchButton");
    m_window->onStartClicked(app::MainWindow::StartKind::batch);
    EXPECT_EQ(m_window->liveBatchRuns(), 0u);
    // The stop button and a late end of an earlier run do not free the buttons.
    click("stopBatchButton");
    m_window->handleDisplay(batch::BatchEvent::makeEnd());
    EXPECT_TRUE(m_window->rewriteRunning());
    EXPECT_EQ(button("generateButton")->text(), QStringLiteral("取消"));
    EXPECT_FALSE(button("startBatchButton")->isEnabled());

    google.releaseWaiting();
    waitForReturn();
    // A press replayed now would send its first request at once: none comes
    // while the window goes on taking its events.
    EXPECT_FALSE(waitUntil([this] { return google.requestCount() > 1; }, std::chrono::milliseconds(500)));
    EXPECT_EQ(google.requestCount(), 1u);
    EXPECT_EQ(m_window->liveBatchRuns(), 0u);
    EXPECT_EQ(failureTextOf(output()), kFailed);
}

TEST_F(StalledRewriteTest, CancelEndsTheRequestAtOnceAndTheNextRewriteShowsItsOwnResult)
{
    const QString generateText = button("generateButton")->text();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    const struct {
        const char *what;
        std::function<void()> cancel;
    } ways[] = {
        {"the 取消 button", [this] { click("generateButton"); }},
        {"Esc", [this] { QTest::keyClick(widget<QTextEdit>("inputBox"), Qt::Key_Escape); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.what);
        google.clearRequests();
        setOutput(QStringLiteral("上一次的结果"));
        google.enqueue(GoogleStandIn::Reply::hang());
        startStalled();
        ASSERT_EQ(button("generateButton")->text(), QStringLiteral("取消"));

        way.cancel();
        // Free at once: the next rewrite can start, nothing waits.
        EXPECT_FALSE(m_window->rewriteRunning());
        EXPECT_EQ(button("generateButton")->text(), generateText);
        EXPECT_TRUE(button("startBatchButton")->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(output(), QStringLiteral("上一次的结果"));

        // The next one starts before the cancelled one has even reported back.
        typeInto("inputBox", QStringLiteral("新文章"));
        click("generateButton");
        EXPECT_TRUE(m_window->rewriteRunning());
        // The abandoned request ends well within its deadline, not at the stall limit.
        EXPECT_TRUE(waitUntil([this] { return m_window->abandonedRewrites() == 0; }, std::chrono::seconds(2)));
        waitForReturn();
        EXPECT_EQ(output(), googlefyOf(QStringLiteral("新文章")));
        EXPECT_TRUE(boxes.messages().empty());
    }
}

TEST_F(StalledRewriteTest, ASlowAnswerIsShownWithTheReplacementListOfThePress)
{
    typeInto("searchTermsEdit", QStringLiteral("EN"));
    typeInto("replacementsEdit", QStringLiteral("XX"));
    // The first answer comes late; the rest as usual.
    google.enqueue(GoogleStandIn::Reply::json(GoogleStandIn::Reply::defaultBody(true, QStringLiteral("文章")))
                       .withDelay(std::chrono::milliseconds(400)));
    startStalled();
    // Changed while the rewrite runs: only the next press reads it.
    typeInto("replacementsEdit", QStringLiteral("YY"));
    waitForReturn();
    EXPECT_EQ(output(), QStringLiteral("ZH(XX(XX(文章)))"));

    // A mismatch is found at the press: the box and the empty output come
    // at once, and no request goes out.
    typeInto("searchTermsEdit", QStringLiteral("EN,ZH"));
    typeInto("replacementsEdit", QStringLiteral("XX"));
    google.clearRequests();
    click("generateButton");
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_TRUE(boxes.messages()[0].text.startsWith(QStringLiteral("文本内容不对应!\n")));
    EXPECT_EQ(output(), QString());
    EXPECT_TRUE(button("generateButton")->isEnabled());
    EXPECT_EQ(google.requestCount(), 0u);
}

// All three modes, with both stand-ins and the signing script in place.
class ModeRowTest : public SingleArticleTest {
protected:
    void SetUp() override
    {
        dir.copyResource(QStringLiteral("webtrans.js"));
        SingleArticleTest::SetUp();
    }

    BaiduStandIn baidu;
    BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
};

TEST_F(ModeRowTest, EachModeRunsItsPipeline)
{
    const QString article = QStringLiteral("春天来了\n花开了");
    // AI1: Google to English, Baidu back. AI3: Baidu to English, then the Google round trip.
    const QString ai1 = BaiduStandIn::fakeTranslation(QStringLiteral("EN(%1)").arg(article), QStringLiteral("zh"));
    const QString ai3 = QStringLiteral("ZH(EN(%1))").arg(BaiduStandIn::fakeTranslation(article, QStringLiteral("en")));
    const struct {
        const char *what;
        const char *radio; // nullptr: the mode row as the window opened
        QString baiduSees; // language the Baidu stage is given, as the real service would detect it
        QString expected;
        std::size_t googleRequests;
        QString baiduTarget; // "to" of the translation request; empty: Baidu not asked
    } cases[] = {
        {"AI1 is the mode at start", nullptr, QStringLiteral("en"), ai1, 1, QStringLiteral("zh")},
        {"AI2", "modeAi2Radio", {}, googlefyOf(article), 3, {}},
        {"AI3", "modeAi3Radio", QStringLiteral("zh"), ai3, 2, QStringLiteral("en")},
        {"AI1 chosen again", "modeAi1Radio", QStringLiteral("en"), ai1, 1, QStringLiteral("zh")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        google.clearRequests();
        baidu.clearRequests();
        baidu.setDetectedLanguage(c.baiduSees);
        if (c.radio)
            chooseMode(c.radio);
        typeInto("inputBox", article);
        generate();
        EXPECT_EQ(output(), c.expected);
        EXPECT_EQ(google.requestCount(), c.googleRequests);
        QString target;
        for (const auto &request : baidu.requests()) {
            if (request.endpoint == BaiduStandIn::Endpoint::Translate)
                target = request.field(QStringLiteral("to"));
        }
        EXPECT_EQ(target, c.baiduTarget);
        EXPECT_TRUE(boxes.messages().empty());
    }
}

TEST_F(ModeRowTest, BaiduErrorReplyShowsFailureText)
{
    baidu.setFault(BaiduStandIn::Endpoint::Translate, BaiduStandIn::Fault::NoTransResult);
    typeInto("inputBox", QStringLiteral("文章"));
    generate();
    EXPECT_EQ(failureTextOf(output()), kFailed);
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(ModeRowTest, MissingSigningScriptShowsFailureText)
{
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("webtrans.js"))));
    typeInto("inputBox", QStringLiteral("文章"));
    generate();
    EXPECT_EQ(failureTextOf(output()), kFailed);
    EXPECT_TRUE(boxes.messages().empty());
}

} // namespace
} // namespace norvex::test
