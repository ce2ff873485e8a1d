#include "FreshEngine.h"

#include "norvex/Errors.h"

#include "ScriptWatchdog.h"

#include <QJSValue>

#include <atomic>

namespace norvex::engine::signing {
namespace {

thread_local quint64 enginesMade = 0;
std::atomic<qint64> enginesAlive{0};

} // namespace

CountedEngine::CountedEngine()
{
    ++enginesMade;
    enginesAlive.fetch_add(1, std::memory_order_relaxed);
    registerEngine(this);
}

CountedEngine::~CountedEngine()
{
    unregisterEngine(this);
    enginesAlive.fetch_sub(1, std::memory_order_relaxed);
}

quint64 CountedEngine::madeOnThisThread()
{
    return enginesMade;
}

qint64 CountedEngine::alive()
{
    return enginesAlive.load(std::memory_order_relaxed);
}

QString describeJsError(const QJSValue &error)
{
    QString text = error.toString();
    const QJSValue line = error.property(QStringLiteral("lineNumber"));
    if (line.isNumber())
        text += QStringLiteral(" (line %1)").arg(line.toInt());
    return text;
}

QString signInFreshEngine(const QString &script, const QString &text)
{
    // A bare engine: the script gets the ECMAScript globals and nothing of
    // the machine (no console, files or network).
    CountedEngine engine;
    const QJSValue loaded = engine.evaluate(script, kScriptFileName);
    if (loaded.isError())
        throw ScriptError(QStringLiteral("the signing script failed to run: %1").arg(describeJsError(loaded)));

    const QJSValue function = engine.globalObject().property(QStringLiteral("e"));
    if (!function.isCallable())
        throw ScriptError(QStringLiteral("the signing script defines no function e"));

    QJSValue guard = engine.evaluate(kGuardSource);
    const QJSValue outcome = guard.call({function, QJSValue(text)});
    const QJSValue value = outcome.property(QStringLiteral("value"));
    if (!outcome.property(QStringLiteral("ok")).toBool())
        throw ScriptError(QStringLiteral("the signing script's function e failed: %1").arg(describeJsError(value)));
    if (!value.isString())
        throw ScriptError(QStringLiteral("the signing script's function e returned %1, not a text")
                              .arg(value.isUndefined() ? QStringLiteral("undefined") : value.toString()));
    return value.toString();
}

} // namespace norvex::engine::signing
