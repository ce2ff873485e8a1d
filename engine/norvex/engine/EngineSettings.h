#pragma once

#include "norvex/engine/BaiduOpenApi.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace norvex::engine {

// The back-ends a translation hop can be served by.
enum class Backend {
    web, // the service's web endpoint (Google's with its token, Baidu's with its sign)
    gtx, // Google's token-free endpoint
    api, // Baidu's open translation API (appid and key)
    llm, // the chat model
};

// "web", "gtx", "api", "llm": as the command line and the settings file spell them.
QString backendName(Backend backend);

// Which service's hops an ordered list of back-ends serves.
enum class HopFamily { google, baidu };

// The chat model: an OpenAI-style service at `url` ("https://host/v1").
struct ChatSettings {
    QString url;
    QString key; // never shown whole, logged or reported
    QString model;
    // What the model is told when it rewrites (mode AI4); empty: the default.
    QString rewriteInstruction;
    int pieceLength = 1500;

    bool isComplete() const { return !url.trimmed().isEmpty() && !model.trimmed().isEmpty(); }
    friend bool operator==(const ChatSettings &, const ChatSettings &) = default;
};

struct EngineSettings {
    QVector<Backend> googleOrder{Backend::web, Backend::gtx};
    // The open API only serves when an appid and key are set.
    QVector<Backend> baiduOrder{Backend::web, Backend::api};
    baiduapi::Credentials baiduApi;
    ChatSettings chat;

    friend bool operator==(const EngineSettings &, const EngineSettings &) = default;
};

// "web,gtx" into the list; throws norvex::Failure (Chinese) for an unknown
// name, a name the family has no use for, a repeat or an empty list.
QVector<Backend> parseBackendOrder(const QString &text, HopFamily family);
QString backendOrderText(const QVector<Backend> &order);

// The instructions sent as the system message.
QString defaultRewriteInstruction();
QString translationInstruction(bool toEnglish);

// A key as it may be shown once entered: its first three and last two
// characters around "…" (all hidden when it is short).
QString maskedKey(const QString &key);

} // namespace norvex::engine
