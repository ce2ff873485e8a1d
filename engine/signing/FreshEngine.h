#pragma once

#include <QJSEngine>
#include <QString>

class QJSValue;

namespace norvex::engine::signing {

// A script engine that is counted while it lives, so that tests and
// benchmarks can see engines reused, dropped and deleted.
class CountedEngine : public QJSEngine {
public:
    CountedEngine();
    ~CountedEngine() override;
    Q_DISABLE_COPY_MOVE(CountedEngine)

    static quint64 madeOnThisThread();
    static qint64 alive();
};

// The reference way of signing: a new engine, the script run in it as a
// global script, its function e called with the text. Throws ScriptError.
QString signInFreshEngine(const QString &script, const QString &text);

// "TypeError: ... (line 7)" for an error object, the value's text otherwise.
QString describeJsError(const QJSValue &error);

// File name under which the script runs, so that errors name it.
inline const QString kScriptFileName = QStringLiteral("webtrans.js");

// The JavaScript source of a function (f, text) that calls f(text) and
// returns { ok: true, value } or, when it throws, { ok: false, value: thrown },
// so that a thrown value that is not an Error object is not taken for the sign.
inline const QString kGuardSource = QStringLiteral("(function (f, text) {"
                                                   "  try { return { ok: true, value: f(text) }; }"
                                                   "  catch (thrown) { return { ok: false, value: thrown }; }"
                                                   "})");

} // namespace norvex::engine::signing
