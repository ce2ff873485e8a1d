#include "norvex/settings/Layering.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/settings/SettingsFiles.h"

namespace norvex::settings {
namespace {

// The variable's value, trimmed; empty when it is unset or blank.
QString environmentValue(const char *name)
{
    return qEnvironmentVariable(name).trimmed();
}

// Each variable a user may set instead of a stored field (a key kept out of
// Engines.ini and the command line), and the field of the layer it fills.
struct EnvironmentField {
    const char *name;
    engine::Backend backend;
    std::optional<QString> EngineOverrides::*field;
};

const EnvironmentField kEnvironmentFields[] = {
    {"NORVEX_LLM_URL", engine::Backend::llm, &EngineOverrides::llmUrl},
    {"NORVEX_LLM_KEY", engine::Backend::llm, &EngineOverrides::llmKey},
    {"NORVEX_LLM_MODEL", engine::Backend::llm, &EngineOverrides::llmModel},
    {"NORVEX_BAIDU_APPID", engine::Backend::api, &EngineOverrides::baiduAppid},
    {"NORVEX_BAIDU_KEY", engine::Backend::api, &EngineOverrides::baiduKey},
};

const char kProxyVariable[] = "NORVEX_PROXY";

// NORVEX_PROXY as a layer; a value that cannot be read leaves the layer
// empty and says why in fault.
NetworkOverrides networkEnvironment(QString &fault)
{
    NetworkOverrides layer;
    const QString value = environmentValue(kProxyVariable);
    if (value.isEmpty())
        return layer;
    try {
        layer.proxy = net::ProxyChoice::parse(value);
    } catch (const Failure &error) {
        // ProxyChoice's message never shows the password.
        fault = QStringLiteral("%1：%2").arg(QLatin1String(kProxyVariable), error.message());
    }
    return layer;
}

EngineOverrides engineEnvironment()
{
    EngineOverrides layer;
    for (const EnvironmentField &variable : kEnvironmentFields) {
        const QString value = environmentValue(variable.name);
        if (!value.isEmpty())
            layer.*variable.field = value;
    }
    return layer;
}

// What the file holds, or the defaults with its path noted.
template <typename Settings> Settings storedOrDefaults(Settings (*read)(), QString (*path)(), QString &damagedFile)
{
    try {
        return read();
    } catch (const Failure &) {
        // Only the path: the file's own words may hold a key or a password.
        damagedFile = path();
        return Settings{};
    }
}

} // namespace

net::NetworkSettings NetworkOverrides::appliedTo(net::NetworkSettings below) const
{
    // The route for one service is more specific than the one for both, in
    // whatever order they were typed.
    if (proxy)
        below.googleProxy = below.baiduProxy = *proxy;
    if (googleProxy)
        below.googleProxy = *googleProxy;
    if (baiduProxy)
        below.baiduProxy = *baiduProxy;
    if (retries)
        below.retry.retries = *retries;
    if (maxWait)
        below.retry.maxWait = *maxWait;
    if (blockWait)
        below.blockWait = *blockWait;
    return below;
}

engine::EngineSettings EngineOverrides::appliedTo(engine::EngineSettings below) const
{
    if (googleOrder)
        below.googleOrder = *googleOrder;
    if (baiduOrder)
        below.baiduOrder = *baiduOrder;
    if (baiduAppid)
        below.baiduApi.appid = *baiduAppid;
    if (baiduKey)
        below.baiduApi.key = *baiduKey;
    if (llmUrl)
        below.chat.url = *llmUrl;
    if (llmKey)
        below.chat.key = *llmKey;
    if (llmModel)
        below.chat.model = *llmModel;
    if (rewriteInstruction)
        below.chat.rewriteInstruction = *rewriteInstruction;
    return below;
}

Layered<net::NetworkSettings> layered(const net::NetworkSettings &stored, const NetworkOverrides &options)
{
    Layered<net::NetworkSettings> result;
    const NetworkOverrides environment = networkEnvironment(result.environmentFault);
    result.settings = options.appliedTo(environment.appliedTo(stored));
    return result;
}

Layered<engine::EngineSettings> layered(const engine::EngineSettings &stored, const EngineOverrides &keyFiles,
                                        const EngineOverrides &options)
{
    engine::EngineSettings settings = engineEnvironment().appliedTo(stored);
    if (settings.chat.url.isEmpty())
        settings.chat.url = config::llmUrl();
    while (settings.chat.url.endsWith(QLatin1Char('/')))
        settings.chat.url.chop(1);
    return {options.appliedTo(keyFiles.appliedTo(settings)), {}, {}};
}

Layered<net::NetworkSettings> layeredNetworkSettings(const NetworkOverrides &options)
{
    QString damagedFile;
    const net::NetworkSettings stored = storedOrDefaults(&readNetworkSettings, &networkSettingsFilePath, damagedFile);
    Layered<net::NetworkSettings> result = layered(stored, options);
    result.damagedFile = damagedFile;
    return result;
}

Layered<engine::EngineSettings> layeredEngineSettings(const EngineOverrides &keyFiles, const EngineOverrides &options)
{
    QString damagedFile;
    const engine::EngineSettings stored = storedOrDefaults(&readEngineSettings, &engineSettingsFilePath, damagedFile);
    Layered<engine::EngineSettings> result = layered(stored, keyFiles, options);
    result.damagedFile = damagedFile;
    return result;
}

bool environmentRoutesBothServices()
{
    return !environmentValue(kProxyVariable).isEmpty();
}

QStringList environmentOverrides(engine::Backend backend)
{
    QStringList names;
    for (const EnvironmentField &variable : kEnvironmentFields) {
        if (variable.backend == backend && !environmentValue(variable.name).isEmpty())
            names.append(QString::fromLatin1(variable.name));
    }
    return names;
}

} // namespace norvex::settings
