// The window's side of the alternative back-ends: Engines.ini at start, the
// console line of a fall-over, and mode AI4's rewrite streaming into the
// output box.

#include "HopOutcomeLine.h"
#include "NetworkStartup.h"
#include "WindowTestSupport.h"

#include "norvex/engine/EngineSettings.h"
#include "norvex/storage/EngineSettingsFile.h"
#include "norvex/test/ChatStandIn.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>

namespace norvex::test {
namespace {

using engine::Backend;
using engine::EngineSettings;

// Every test leaves the process's back-end settings as it found them.
class EngineSettingsWindowTest : public WindowTest {
protected:
    EngineSettingsWindowTest() { engine::setCurrentEngineSettings(EngineSettings{}); }
    ~EngineSettingsWindowTest() override { engine::setCurrentEngineSettings(EngineSettings{}); }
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

// At start the window takes the file's settings with the NORVEX_LLM_*
// variables over them; a damaged file gives the defaults.
TEST_F(EngineSettingsWindowTest, StartUpAppliesTheFileAndTheEnvironment)
{
    storage::saveEngineSettings(storedExample());
    {
        // Tests point the model at a refusing port by default; here no variable is set.
        const ScopedEnv noUrl("NORVEX_LLM_URL", "");
        app::applyStoredEngineSettings();
        EXPECT_EQ(engine::currentEngineSettings(), storedExample());
    }

    {
        const ScopedEnv model("NORVEX_LLM_MODEL", "env-model");
        const ScopedEnv url("NORVEX_LLM_URL", "http://127.0.0.1:7/v2/");
        app::applyStoredEngineSettings();
        EngineSettings expected = storedExample();
        expected.chat.model = QStringLiteral("env-model");
        expected.chat.url = QStringLiteral("http://127.0.0.1:7/v2");
        EXPECT_EQ(engine::currentEngineSettings(), expected);
    }

    dir.writeFile(QStringLiteral("Engines.ini"), "not a settings line\n");
    ASSERT_EQ(storage::engineSettingsFilePath(), dir.filePath(QStringLiteral("Engines.ini")));
    app::applyStoredEngineSettings();
    EXPECT_EQ(engine::currentEngineSettings(), engine::withEnvironmentChat(EngineSettings{}));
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
    chat.holdStreams(true);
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
    EXPECT_FALSE(widget<QPushButton>("generateButton")->isEnabled()) << "the rewrite is still under way";

    chat.releaseStream();
    ASSERT_TRUE(waitUntil([this] { return widget<QPushButton>("generateButton")->isEnabled(); }));
    EXPECT_EQ(output(), whole);
    ASSERT_FALSE(chat.requests().empty());
    EXPECT_TRUE(chat.requests().front().stream);
    EXPECT_EQ(chat.requests().front().text, article);
}

} // namespace
} // namespace norvex::test
