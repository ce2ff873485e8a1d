// The settings in use: stored → environment → command line (for the
// back-ends: → key files → options), each layer over the one below, for
// both files; and the same over the files as they are, damaged ones included.

#include "norvex/Config.h"
#include "norvex/settings/Layering.h"
#include "norvex/settings/SettingsFiles.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/TempProgramDir.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace norvex::settings {
namespace {

using engine::Backend;
using engine::EngineSettings;
using net::NetworkSettings;
using net::ProxyChoice;
using test::ScopedEnv;
using namespace std::chrono_literals;

using Environment = std::vector<std::pair<const char *, const char *>>;

// Every variable of the environment layer, unset, then the case's own.
std::vector<ScopedEnv> environment(const Environment &variables)
{
    std::vector<ScopedEnv> scoped;
    for (const char *name : {"NORVEX_PROXY", "NORVEX_LLM_URL", "NORVEX_LLM_KEY", "NORVEX_LLM_MODEL",
                             "NORVEX_BAIDU_APPID", "NORVEX_BAIDU_KEY"})
        scoped.push_back(ScopedEnv::unset(name));
    for (const auto &[name, value] : variables)
        scoped.emplace_back(name, value);
    return scoped;
}

ProxyChoice proxy(const char *text)
{
    return ProxyChoice::parse(QString::fromUtf8(text));
}

NetworkSettings storedNetwork()
{
    NetworkSettings stored;
    stored.googleProxy = proxy("http://10.0.0.1:8080");
    stored.baiduProxy = proxy("none");
    stored.retry.retries = 5;
    stored.blockWait = 60s;
    return stored;
}

TEST(Layering, NetworkStoredThenEnvironmentThenOptions)
{
    NetworkOverrides bothNone;
    bothNone.proxy = proxy("none");
    bothNone.googleProxy = proxy("socks5h://127.0.0.1:1080"); // one service's route wins over both
    NetworkOverrides baiduAndRetries;
    baiduAndRetries.baiduProxy = proxy("system");
    baiduAndRetries.retries = 1;
    baiduAndRetries.maxWait = 5s;
    baiduAndRetries.blockWait = 0s;

    const struct {
        const char *name;
        Environment environment;
        NetworkOverrides options;
        const char *google;
        const char *baidu;
        int retries;
        std::chrono::seconds maxWait;
        std::chrono::seconds blockWait;
        bool fault;
    } cases[] = {
        {"the file alone", {}, {}, "http://10.0.0.1:8080", "none", 5, 60s, 60s, false},
        {"a blank variable is no variable",
         {{"NORVEX_PROXY", "  "}},
         {},
         "http://10.0.0.1:8080",
         "none",
         5,
         60s,
         60s,
         false},
        {"the environment over the file",
         {{"NORVEX_PROXY", "socks5://127.0.0.1:1080"}},
         {},
         "socks5://127.0.0.1:1080",
         "socks5://127.0.0.1:1080",
         5,
         60s,
         60s,
         false},
        {"options over both",
         {{"NORVEX_PROXY", "socks5://127.0.0.1:1080"}},
         baiduAndRetries,
         "socks5://127.0.0.1:1080",
         "system",
         1,
         5s,
         0s,
         false},
        {"--proxy and --google-proxy over the environment",
         {{"NORVEX_PROXY", "http://127.0.0.1:3128"}},
         bothNone,
         "socks5h://127.0.0.1:1080",
         "none",
         5,
         60s,
         60s,
         false},
        {"an unreadable variable is left out and named",
         {{"NORVEX_PROXY", "ftp://alice:s3cret@127.0.0.1:21"}},
         baiduAndRetries,
         "http://10.0.0.1:8080",
         "system",
         1,
         5s,
         0s,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto scoped = environment(c.environment);
        const Layered<NetworkSettings> result = layered(storedNetwork(), c.options);
        EXPECT_EQ(result.settings.googleProxy.text(), QString::fromUtf8(c.google));
        EXPECT_EQ(result.settings.baiduProxy.text(), QString::fromUtf8(c.baidu));
        EXPECT_EQ(result.settings.retry.retries, c.retries);
        EXPECT_EQ(result.settings.retry.maxWait, c.maxWait);
        EXPECT_EQ(result.settings.retry.firstWait, storedNetwork().retry.firstWait);
        EXPECT_EQ(result.settings.blockWait, c.blockWait);
        EXPECT_TRUE(result.damagedFile.isEmpty());
        EXPECT_EQ(result.environmentFault.startsWith(QStringLiteral("NORVEX_PROXY：")), c.fault)
            << result.environmentFault.toStdString();
        EXPECT_FALSE(result.environmentFault.contains(QStringLiteral("s3cret")));
    }
}

TEST(Layering, EnginesStoredThenEnvironmentThenKeyFilesThenOptions)
{
    EngineSettings stored;
    stored.baiduApi = {QStringLiteral("stored-appid"), QStringLiteral("stored-baidu-key")};
    stored.chat.url = QStringLiteral("http://stored/v1//");
    stored.chat.key = QStringLiteral("stored-chat-key");
    stored.chat.model = QStringLiteral("stored-model");
    stored.chat.rewriteInstruction = QStringLiteral("stored instruction");
    EngineSettings noAddress = stored;
    noAddress.chat.url.clear();

    EngineOverrides keyFiles;
    keyFiles.llmKey = QStringLiteral("file-chat-key");
    keyFiles.baiduKey = QStringLiteral("file-baidu-key");
    EngineOverrides options;
    options.googleOrder = QVector<Backend>{Backend::llm, Backend::gtx};
    options.baiduOrder = QVector<Backend>{Backend::api};
    options.baiduAppid = QStringLiteral("option-appid");
    options.llmKey = QStringLiteral("option-chat-key");
    options.llmUrl = QStringLiteral("http://option/v1");
    options.rewriteInstruction = QStringLiteral("option instruction");
    const Environment everyVariable = {{"NORVEX_LLM_URL", "http://127.0.0.1:7/v2/"},
                                       {"NORVEX_LLM_KEY", "env-chat-key"},
                                       {"NORVEX_LLM_MODEL", "env-model"},
                                       {"NORVEX_BAIDU_APPID", " env-appid "},
                                       {"NORVEX_BAIDU_KEY", "env-baidu-key"}};

    const struct {
        const char *name;
        const EngineSettings &stored;
        Environment environment;
        EngineOverrides keyFiles;
        EngineOverrides options;
        const char *appid;
        const char *baiduKey;
        const char *url; // nullptr: the built-in default address
        const char *chatKey;
        const char *model;
        const char *instruction;
        QVector<Backend> googleOrder;
    } cases[] = {
        {"the file alone",
         stored,
         {},
         {},
         {},
         "stored-appid",
         "stored-baidu-key",
         "http://stored/v1",
         "stored-chat-key",
         "stored-model",
         "stored instruction",
         EngineSettings{}.googleOrder},
        {"no address anywhere: the default",
         noAddress,
         {},
         {},
         {},
         "stored-appid",
         "stored-baidu-key",
         nullptr,
         "stored-chat-key",
         "stored-model",
         "stored instruction",
         EngineSettings{}.googleOrder},
        {"the environment over the file",
         stored,
         everyVariable,
         {},
         {},
         "env-appid",
         "env-baidu-key",
         "http://127.0.0.1:7/v2",
         "env-chat-key",
         "env-model",
         "stored instruction",
         EngineSettings{}.googleOrder},
        {"blank variables are no variables",
         stored,
         {{"NORVEX_LLM_KEY", " "}, {"NORVEX_BAIDU_APPID", ""}},
         {},
         {},
         "stored-appid",
         "stored-baidu-key",
         "http://stored/v1",
         "stored-chat-key",
         "stored-model",
         "stored instruction",
         EngineSettings{}.googleOrder},
        {"key files over the environment",
         stored,
         everyVariable,
         keyFiles,
         {},
         "env-appid",
         "file-baidu-key",
         "http://127.0.0.1:7/v2",
         "file-chat-key",
         "env-model",
         "stored instruction",
         EngineSettings{}.googleOrder},
        {"options over key files", stored, everyVariable, keyFiles, options, "option-appid", "file-baidu-key",
         "http://option/v1", "option-chat-key", "env-model", "option instruction",
         QVector<Backend>{Backend::llm, Backend::gtx}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto scoped = environment(c.environment);
        const Layered<EngineSettings> result = layered(c.stored, c.keyFiles, c.options);
        const EngineSettings &s = result.settings;
        EXPECT_EQ(s.baiduApi.appid, QString::fromUtf8(c.appid));
        EXPECT_EQ(s.baiduApi.key, QString::fromUtf8(c.baiduKey));
        EXPECT_EQ(s.chat.url, c.url != nullptr ? QString::fromUtf8(c.url) : config::llmUrl());
        EXPECT_EQ(s.chat.key, QString::fromUtf8(c.chatKey));
        EXPECT_EQ(s.chat.model, QString::fromUtf8(c.model));
        EXPECT_EQ(s.chat.rewriteInstruction, QString::fromUtf8(c.instruction));
        EXPECT_EQ(s.googleOrder, c.googleOrder);
        EXPECT_EQ(s.baiduOrder, c.options.baiduOrder.value_or(EngineSettings{}.baiduOrder));
        EXPECT_EQ(s.chat.pieceLength, c.stored.chat.pieceLength);
        EXPECT_TRUE(result.environmentFault.isEmpty());
        // What the engine dialog names as overriding its fields.
        EXPECT_EQ(environmentOverrides(Backend::llm).size(), c.environment.size() == everyVariable.size() ? 3 : 0);
    }
}

// Over the files as they are: a good file is the stored layer; a damaged one
// counts as the defaults and is named by its path alone.
TEST(Layering, OverTheFilesADamagedOneGivesTheDefaultsAndItsPath)
{
    const test::TempProgramDir dir;
    const auto scoped = environment({{"NORVEX_PROXY", "none"}, {"NORVEX_LLM_MODEL", "env-model"}});
    NetworkOverrides options;
    options.retries = 0;

    saveNetworkSettings(storedNetwork());
    EngineSettings stored;
    stored.chat.model = QStringLiteral("stored-model");
    stored.chat.key = QStringLiteral("sk-stored-0123");
    saveEngineSettings(stored);
    EXPECT_TRUE(environmentRoutesBothServices());
    const Layered<NetworkSettings> network = layeredNetworkSettings(options);
    EXPECT_EQ(network.settings, layered(storedNetwork(), options).settings);
    EXPECT_EQ(network.settings.googleProxy.text(), QStringLiteral("none"));
    EXPECT_TRUE(network.damagedFile.isEmpty());
    const Layered<EngineSettings> engines = layeredEngineSettings();
    EXPECT_EQ(engines.settings, layered(stored).settings);
    EXPECT_EQ(engines.settings.chat.model, QStringLiteral("env-model"));
    EXPECT_TRUE(engines.damagedFile.isEmpty());

    dir.writeFile(QStringLiteral("Network.ini"), "google_proxy http://alice:s3cret@10.0.0.1:8080\n");
    dir.writeFile(QStringLiteral("Engines.ini"), "llm_key=sk-s3cret\nllm_piece_length=lots\n");
    const Layered<NetworkSettings> damagedNetwork = layeredNetworkSettings(options);
    EXPECT_EQ(damagedNetwork.damagedFile, networkSettingsFilePath());
    EXPECT_EQ(damagedNetwork.settings, layered(NetworkSettings{}, options).settings);
    const Layered<EngineSettings> damagedEngines = layeredEngineSettings();
    EXPECT_EQ(damagedEngines.damagedFile, engineSettingsFilePath());
    EXPECT_EQ(damagedEngines.settings, layered(EngineSettings{}).settings);
    EXPECT_TRUE(damagedEngines.settings.chat.key.isEmpty());
}

} // namespace
} // namespace norvex::settings
