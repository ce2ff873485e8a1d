// The window's side of the alternative back-ends: Engines.ini at start, the
// console line of a fall-over, and mode AI4's rewrite streaming into the
// output box.

#include "EngineSettingsDialog.h"
#include "HopOutcomeLine.h"
#include "NetworkStartup.h"
#include "WindowTestSupport.h"

#include "norvex/settings/CurrentSettings.h"
#include "norvex/engine/EngineSettings.h"
#include "norvex/settings/Layering.h"
#include "norvex/settings/SettingsFiles.h"
#include "norvex/test/BaiduApiStandIn.h"
#include "norvex/test/ChatStandIn.h"
#include "norvex/test/GoogleStandIn.h"

#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QRadioButton>
#include <QTextBrowser>

#include <optional>

namespace norvex::test {
namespace {

using engine::Backend;
using engine::EngineSettings;

// Every test leaves the process's back-end settings as it found them.
class EngineSettingsWindowTest : public WindowTest {
protected:
    EngineSettingsWindowTest() { norvex::settings::setCurrentEngineSettings(EngineSettings{}); }
    ~EngineSettingsWindowTest() override { norvex::settings::setCurrentEngineSettings(EngineSettings{}); }
};

EngineSettings storedExample()
{
    EngineSettings settings;
    settings.googleOrder = {Backend::gtx, Backend::web};
    settings.baiduApi = {QStringLiteral("appid-1"), QStringLiteral("baidu-key-0123456789")};
    settings.chat.url = QStringLiteral("http://127.0.0.1:9/v1");
    settings.chat.key = QStringLiteral("sk-stored-0123456789");
    settings.chat.model = QStringLiteral("stored-model");
    settings.chat.pieceLength = 900;
    return settings;
}

// At start the window takes the file's settings with the NORVEX_LLM_* and
// NORVEX_BAIDU_* variables over them; a damaged file gives the defaults.
TEST_F(EngineSettingsWindowTest, StartUpAppliesTheFileAndTheEnvironment)
{
    settings::saveEngineSettings(storedExample());
    {
        // Tests point the model at a refusing port by default; here no variable is set.
        const ScopedEnv noUrl("NORVEX_LLM_URL", "");
        app::applyStoredEngineSettings();
        EXPECT_EQ(norvex::settings::currentSettings().engines, storedExample());
    }

    {
        const ScopedEnv model("NORVEX_LLM_MODEL", "env-model");
        const ScopedEnv url("NORVEX_LLM_URL", "http://127.0.0.1:7/v2/");
        const ScopedEnv appid("NORVEX_BAIDU_APPID", " env-appid ");
        const ScopedEnv key("NORVEX_BAIDU_KEY", "env-baidu-key-0123");
        app::applyStoredEngineSettings();
        EngineSettings expected = storedExample();
        expected.chat.model = QStringLiteral("env-model");
        expected.chat.url = QStringLiteral("http://127.0.0.1:7/v2");
        expected.baiduApi = {QStringLiteral("env-appid"), QStringLiteral("env-baidu-key-0123")};
        EXPECT_EQ(norvex::settings::currentSettings().engines, expected);
    }

    dir.writeFile(QStringLiteral("Engines.ini"), "not a settings line\n");
    ASSERT_EQ(settings::engineSettingsFilePath(), dir.filePath(QStringLiteral("Engines.ini")));
    app::applyStoredEngineSettings();
    EXPECT_EQ(norvex::settings::currentSettings().engines, settings::layered(EngineSettings{}).settings);
}

TEST(HopOutcomeLine, NamesWhatWasPassedOverAndWhatServed)
{
    engine::HopOutcome first;
    first.hop = QStringLiteral("Google 中→英");
    first.served = Backend::web;
    EXPECT_EQ(app::hopOutcomeLine(first), std::nullopt);

    engine::HopOutcome one = first;
    one.served = Backend::gtx;
    one.passedOver = {{Backend::web, QStringLiteral("服务器拒绝（HTTP 403）")}};
    EXPECT_EQ(app::hopOutcomeLine(one),
              QStringLiteral("Google 中→英：web 未成功（服务器拒绝（HTTP 403）），由 gtx 完成"));

    engine::HopOutcome two;
    two.hop = QStringLiteral("百度 英→中");
    two.served = Backend::llm;
    two.passedOver = {{Backend::web, QStringLiteral("无法连接")}, {Backend::api, QStringLiteral("请求过于频繁")}};
    EXPECT_EQ(app::hopOutcomeLine(two),
              QStringLiteral("百度 英→中：web 未成功（无法连接），api 未成功（请求过于频繁），由 llm 完成"));
}

// The output box shows the model's rewrite while it is still coming in,
// then the finished result.
TEST_F(EngineSettingsWindowTest, Ai4SingleRewriteStreamsIntoTheOutputBox)
{
    ChatStandIn chat;
    const ChatStandIn::Environment chatEnv = chat.useForLlm();
    app::applyStoredEngineSettings();
    chat.holdReplies(true);
    openWindow();
    QTest::mouseClick(widget<QRadioButton>("modeAi4Radio"), Qt::LeftButton);
    const QString article = QStringLiteral("今天天气很好，我们去公园散步。");
    typeInto("inputBox", article);
    click("generateButton");

    const QString whole = ChatStandIn::answerFor(engine::defaultRewriteInstruction(), article);
    // Something of the rewrite is shown before the reply is complete.
    ASSERT_TRUE(waitUntil([&] { return !output().isEmpty() && whole.startsWith(output()); })) << output().toStdString();
    const QString partial = output();
    EXPECT_NE(partial, whole);
    EXPECT_TRUE(m_window->rewriteRunning());

    chat.releaseReplies();
    ASSERT_TRUE(waitUntil([this] { return !m_window->rewriteRunning(); }));
    EXPECT_EQ(output(), whole);
    ASSERT_FALSE(chat.requests().empty());
    EXPECT_TRUE(chat.requests().front().stream);
    EXPECT_EQ(chat.requests().front().text, article);
}

// A model's reply that is no rewrite never passes for one: a stream of
// nothing but its end, or of thoughts that never close, fails with the
// reason on the line below the failure text, as an unreadable delta does;
// and nothing of a reasoning model's thoughts is ever shown, whether an
// answer follows them or not.
TEST_F(EngineSettingsWindowTest, Ai4ShowsNeitherThoughtsNorAnEmptyRewrite)
{
    using Reply = ChatStandIn::Reply;
    ChatStandIn chat;
    const ChatStandIn::Environment chatEnv = chat.useForLlm();
    app::applyStoredEngineSettings();
    openWindow();
    QTest::mouseClick(widget<QRadioButton>("modeAi4Radio"), Qt::LeftButton);
    auto *box = widget<QTextBrowser>("outputBox");
    std::vector<QString> everShown;
    QObject::connect(box, &QTextBrowser::textChanged, box, [&] { everShown.push_back(box->toPlainText()); });

    const QString empty = QStringLiteral("AI写作失败！\n大模型接口 返回的结果为空，未写入；服务可能出错，请稍后再试");
    const struct {
        const char *what;
        Reply reply;
        QString shown;
    } cases[] = {
        {"nothing but the end", Reply::stream({"data: [DONE]\n\n"}), empty},
        {"thoughts, then the answer",
         Reply::streamOf({QStringLiteral("<think>先想"), QStringLiteral("一想。</th"), QStringLiteral("ink>\n\n改写"),
                          QStringLiteral("好了")}),
         QStringLiteral("改写好了")},
        {"thoughts that never close",
         Reply::streamOf({QStringLiteral("<think>先想"), QStringLiteral("一想，想了很久")}), empty},
        {"an escaped NUL in a delta",
         Reply::stream({"data: {\"choices\":[{\"delta\":{\"content\":\"改\\u0000写\"}}]}\n\n", "data: [DONE]\n\n"}),
         QStringLiteral("AI写作失败！\n大模型接口 的回复无法读取，服务可能已改版或回复被网络拦截")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        chat.enqueue(c.reply);
        everShown.clear();
        typeInto("inputBox", QStringLiteral("春天来了。"));
        click("generateButton");
        ASSERT_TRUE(waitUntil([this] { return !m_window->rewriteRunning(); }));
        EXPECT_EQ(output(), c.shown);
        for (const QString &shown : everShown) {
            EXPECT_FALSE(shown.contains(QStringLiteral("想"))) << "thoughts shown: " << shown.toStdString();
            EXPECT_FALSE(shown.contains(QStringLiteral("think"))) << shown.toStdString();
        }
        EXPECT_TRUE(boxes.messages().empty());
    }
    EXPECT_EQ(chat.requests().size(), std::size(cases));
}

// The dialog shows the stored settings without any key, keeps a stored key
// when its field is left empty, and saves and applies what is entered.
TEST_F(EngineSettingsWindowTest, TheDialogKeepsKeysOutOfSightAndSavesWhatIsEntered)
{
    const EngineSettings stored = storedExample();
    app::EngineSettingsDialog dialog(stored);
    const auto field = [&dialog](const char *name) {
        auto *edit = dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
        EXPECT_NE(edit, nullptr) << name;
        return edit;
    };
    // The stored order first and ticked, the family's other back-ends after it.
    const auto listed = [&dialog](const char *prefix) {
        QStringList rows;
        const auto *list = dialog.findChild<QListWidget *>(QString::fromLatin1(prefix) + QStringLiteral("OrderList"));
        EXPECT_NE(list, nullptr) << prefix;
        for (int row = 0; list != nullptr && row < list->count(); ++row)
            rows << list->item(row)->text().section(QStringLiteral("："), 0, 0) +
                        (list->item(row)->checkState() == Qt::Checked ? QStringLiteral("+") : QStringLiteral("-"));
        return rows.join(QLatin1Char(' '));
    };
    EXPECT_EQ(listed("google"), QStringLiteral("gtx+ web+ llm-"));
    EXPECT_EQ(field("baiduAppidEdit")->text(), QStringLiteral("appid-1"));
    EXPECT_EQ(field("llmModelEdit")->text(), QStringLiteral("stored-model"));
    for (const char *key : {"baiduKeyEdit", "llmKeyEdit"}) {
        EXPECT_TRUE(field(key)->text().isEmpty()) << key;
        EXPECT_EQ(field(key)->echoMode(), QLineEdit::Password) << key;
    }
    // No text a person can read holds a key.
    for (const QWidget *widget : dialog.findChildren<QWidget *>()) {
        QStringList texts{widget->toolTip()};
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
            texts << edit->text() << edit->placeholderText();
        for (const QString &text : texts) {
            EXPECT_FALSE(text.contains(stored.chat.key)) << text.toStdString();
            EXPECT_FALSE(text.contains(stored.baiduApi.key)) << text.toStdString();
        }
    }

    // Baidu: api moved to the top and llm ticked below web; Google: gtx unticked.
    const auto list = [&dialog](const char *name) {
        return dialog.findChild<QListWidget *>(QString::fromLatin1(name));
    };
    const auto press = [&dialog](const char *name) {
        QTest::mouseClick(dialog.findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
    };
    ASSERT_EQ(listed("baidu"), QStringLiteral("web+ api+ llm-"));
    list("baiduOrderList")->setCurrentRow(1);
    press("baiduMoveUpButton");
    press("baiduMoveUpButton"); // at the top already: nothing moves
    list("baiduOrderList")->item(0)->setCheckState(Qt::Checked);
    list("baiduOrderList")->item(2)->setCheckState(Qt::Checked);
    list("baiduOrderList")->setCurrentRow(2);
    press("baiduMoveDownButton"); // at the bottom already
    list("googleOrderList")->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(listed("baidu"), QStringLiteral("api+ web+ llm+"));
    field("llmKeyEdit")->setText(QStringLiteral("sk-new-0123456789"));
    dialog.findChild<QPlainTextEdit *>(QStringLiteral("llmInstructionEdit"))
        ->setPlainText(QStringLiteral("改写。\n保持段落。"));
    dialog.findChild<QSpinBox *>(QStringLiteral("llmPieceLengthSpinBox"))->setValue(2000);
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EngineSettings expected = stored;
    expected.googleOrder = {Backend::web};
    expected.baiduOrder = {Backend::api, Backend::web, Backend::llm};
    expected.chat.key = QStringLiteral("sk-new-0123456789");
    expected.chat.rewriteInstruction = QStringLiteral("改写。\n保持段落。");
    expected.chat.pieceLength = 2000;
    EXPECT_EQ(settings::readEngineSettings(), expected) << "the Baidu key, left empty, is kept";

    EXPECT_EQ(settings::readEngineSettings().baiduOrder,
              engine::parseBackendOrder(QStringLiteral("api,web,llm"), engine::HopFamily::baidu));

    // A family with nothing ticked is refused with a box naming it; nothing is saved.
    app::EngineSettingsDialog wrong(expected);
    auto *googleList = wrong.findChild<QListWidget *>(QStringLiteral("googleOrderList"));
    for (int row = 0; row < googleList->count(); ++row)
        googleList->item(row)->setCheckState(Qt::Unchecked);
    wrong.accept();
    EXPECT_NE(wrong.result(), QDialog::Accepted);
    ASSERT_FALSE(boxes.messages().empty());
    EXPECT_EQ(boxes.messages().back().text, QStringLiteral("Google 翻译：至少要勾选一个引擎"));
    EXPECT_EQ(settings::readEngineSettings(), expected);
}

// Each test button sends its back-end one short text and says what came of it.
TEST_F(EngineSettingsWindowTest, TheTestButtonsReachEveryBackEndOfTheStandIns)
{
    GoogleStandIn google;
    const ScopedEnv gtx("NORVEX_GOOGLE_GTX_URL", google.baseUrl().toUtf8());
    BaiduApiStandIn api;
    const auto apiEnv = api.useForBaiduApi();
    ChatStandIn chat;
    const ScopedEnv noUrl("NORVEX_LLM_URL", "");

    EngineSettings settings;
    settings.baiduApi = {QString::fromLatin1(BaiduApiStandIn::kAppid), QString::fromLatin1(BaiduApiStandIn::kKey)};
    settings.chat = {
        chat.baseUrl(), QString::fromLatin1(ChatStandIn::kKey), QString::fromLatin1(ChatStandIn::kModel), {}, 1500};
    app::EngineSettingsDialog dialog(settings);
    auto *result = dialog.findChild<QLabel *>(QStringLiteral("engineTestLabel"));
    ASSERT_NE(result, nullptr);
    for (const auto &[button, name] :
         {std::pair{"testGtxButton", "gtx"}, {"testApiButton", "api"}, {"testLlmButton", "llm"}}) {
        QTest::mouseClick(dialog.findChild<QPushButton *>(QString::fromLatin1(button)), Qt::LeftButton);
        const QString reachable = QString::fromLatin1(name) + QStringLiteral("：可以连接");
        EXPECT_TRUE(waitUntil([&] { return result->text().startsWith(reachable); })) << result->text().toStdString();
    }
    EXPECT_EQ(google.requestCount(), 1u);
    EXPECT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(chat.requests().size(), 1u);

    EXPECT_FALSE(result->text().contains(QStringLiteral("注意"))) << "no variable is set";

    // A wrong key typed is the one tested, named and not shown, even where a
    // variable holds the right one; the line says that a rewrite takes the
    // variable's.
    const QString wrongKey = QStringLiteral("sk-wrong-0123456789");
    const struct {
        const char *button;
        const char *field;
        const char *variable; // set to the right key; nullptr: none
        QByteArray rightKey;
        const char *refused;
    } wrongKeys[] = {
        {"testLlmButton", "llmKeyEdit", nullptr, {}, "401"},
        {"testLlmButton", "llmKeyEdit", "NORVEX_LLM_KEY", ChatStandIn::kKey, "401"},
        {"testApiButton", "baiduKeyEdit", "NORVEX_BAIDU_KEY", BaiduApiStandIn::kKey, "54001"},
    };
    for (const auto &c : wrongKeys) {
        SCOPED_TRACE(c.variable != nullptr ? c.variable : c.button);
        std::optional<ScopedEnv> rightKey;
        if (c.variable != nullptr)
            rightKey.emplace(c.variable, c.rightKey);
        app::EngineSettingsDialog typed(settings);
        typed.findChild<QLineEdit *>(QString::fromLatin1(c.field))->setText(wrongKey);
        auto *line = typed.findChild<QLabel *>(QStringLiteral("engineTestLabel"));
        QTest::mouseClick(typed.findChild<QPushButton *>(QString::fromLatin1(c.button)), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return line->text().contains(QLatin1String(c.refused)); }))
            << line->text().toStdString();
        EXPECT_FALSE(line->text().contains(wrongKey)) << line->text().toStdString();
        if (!c.rightKey.isEmpty()) {
            EXPECT_FALSE(line->text().contains(QString::fromLatin1(c.rightKey))) << line->text().toStdString();
        }
        const QString note = QStringLiteral("注意：环境变量 %1 已设置，改写时使用它而不是这里的密钥")
                                 .arg(QLatin1String(c.variable != nullptr ? c.variable : ""));
        EXPECT_EQ(line->text().contains(note), c.variable != nullptr) << line->text().toStdString();
    }
}

} // namespace
} // namespace norvex::test
