#pragma once

#include "norvex/engine/EngineSettings.h"
#include "norvex/net/NetworkSettings.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <optional>

// The settings a process uses are layered, each layer over the one before:
// the stored file, then the environment, then (on the command line) the
// options. Both start-ups and both settings dialogs build their settings
// here and nowhere else; a dialog has no command-line layer.
namespace norvex::settings {

// What a layer above the file says about getting through; anything unset
// keeps what the layers below give. NORVEX_PROXY is read as one of these.
struct NetworkOverrides {
    std::optional<net::ProxyChoice> proxy;       // both services
    std::optional<net::ProxyChoice> googleProxy; // wins over proxy for Google
    std::optional<net::ProxyChoice> baiduProxy;  // wins over proxy for Baidu
    std::optional<int> retries;
    std::optional<std::chrono::seconds> maxWait;
    std::optional<std::chrono::seconds> blockWait;

    // The settings below with this layer over them.
    net::NetworkSettings appliedTo(net::NetworkSettings below) const;
};

// What a layer above the file says about the back-ends. The NORVEX_LLM_* and
// NORVEX_BAIDU_* variables are read as one of these, and so are the command
// line's key files and its options.
struct EngineOverrides {
    std::optional<QVector<engine::Backend>> googleOrder;
    std::optional<QVector<engine::Backend>> baiduOrder;
    std::optional<QString> baiduAppid;
    std::optional<QString> baiduKey; // never shown
    std::optional<QString> llmUrl;
    std::optional<QString> llmKey; // never shown
    std::optional<QString> llmModel;
    std::optional<QString> rewriteInstruction;

    engine::EngineSettings appliedTo(engine::EngineSettings below) const;
};

// Layered settings, and what could not be used on the way.
template <typename Settings> struct Layered {
    Settings settings;
    // The stored file's path when it was damaged or unreadable (the defaults
    // stood in for it); empty otherwise. Its content is never repeated.
    QString damagedFile;
    // A variable that could not be read and was left out, in Chinese,
    // naming the variable but never showing a password; empty otherwise.
    QString environmentFault;
};

// stored → NORVEX_PROXY → the command line's options.
Layered<net::NetworkSettings> layered(const net::NetworkSettings &stored, const NetworkOverrides &options = {});

// stored → NORVEX_LLM_URL, _KEY, _MODEL, NORVEX_BAIDU_APPID, _KEY (the
// chat model's address then falls back to NORVEX_LLM_URL's default and loses
// any trailing '/') → the keys of the command line's key files → its options.
Layered<engine::EngineSettings> layered(const engine::EngineSettings &stored, const EngineOverrides &keyFiles = {},
                                        const EngineOverrides &options = {});

// The same over what Network.ini / Engines.ini hold now; a damaged or
// unreadable file counts as the defaults and is named in damagedFile.
Layered<net::NetworkSettings> layeredNetworkSettings(const NetworkOverrides &options = {});
Layered<engine::EngineSettings> layeredEngineSettings(const EngineOverrides &keyFiles = {},
                                                      const EngineOverrides &options = {});

// Whether NORVEX_PROXY is set and routes both services over the file's routes.
bool environmentRoutesBothServices();

// The variables of the environment layer that are set now and would replace
// a setting of this back-end ("NORVEX_LLM_KEY", ...), in the order above.
QStringList environmentOverrides(engine::Backend backend);

} // namespace norvex::settings
