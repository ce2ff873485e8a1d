#include "FreshEngine.h"

#include "norvex/Errors.h"

#include <QJSEngine>
#include <QJSValue>

namespace norvex::engine::signing {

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
    QJSEngine engine;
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
