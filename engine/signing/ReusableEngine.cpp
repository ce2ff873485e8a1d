#include "ReusableEngine.h"

#include "FreshEngine.h"

#include <QJSEngine>
#include <QJSValue>
#include <QRegularExpression>
#include <QStringList>
#include <QThreadStorage>

namespace norvex::engine::signing {
namespace {

// Run once in every new engine, before any script. It records the state of
// everything a script could change and that would outlive its run: each
// object reachable from the global object (prototype, extensibility, number
// of enumerable keys, the value of each writable data property, the getter
// and setter of each accessor) and RegExp's legacy last-match values. It returns
// run(wrapper, text), which runs the compiled script, calls its e and says
// whether the engine is still as it was recorded, and the global names.
//
// Only functions taken before any script ran are called afterwards, and no
// method is looked up on an object a script could have changed.
const QString kEnvironmentSource = QStringLiteral(R"JS((function (global) {
    "use strict";
    var ownKeys = Reflect.ownKeys, enumerableKeys = Object.keys, describe = Reflect.getOwnPropertyDescriptor,
        prototypeOf = Reflect.getPrototypeOf, isExtensible = Reflect.isExtensible, apply = Reflect.apply,
        same = Object.is, regExp = RegExp, exec = RegExp.prototype.exec, matchNothing = /(?:)/;

    // Objects seen so far, in buckets by a cheap signature (this engine's
    // Set looks its members up one by one).
    var objects = [], buckets = Object.create(null);
    function visit(value) {
        if (!((typeof value === "object" && value !== null) || typeof value === "function"))
            return;
        var name = typeof value === "function" ? describe(value, "name") : undefined;
        var signature = typeof value === "function" ? "f" + (name !== undefined ? String(name.value) : "")
                                                    : "o" + ownKeys(value).length;
        var bucket = buckets[signature];
        if (bucket === undefined) {
            bucket = buckets[signature] = [];
        } else {
            for (var b = 0; b < bucket.length; b++) {
                if (bucket[b] === value)
                    return;
            }
        }
        bucket.push(value);
        objects.push(value);
    }
    visit(global);
    var prototypes = [], extensible = [], enumerableCounts = [];
    var dataHolders = [], dataKeys = [], dataValues = [];
    var accessorHolders = [], accessorKeys = [], getters = [], setters = [];
    var lastMatchGetters = [];
    for (var i = 0; i < objects.length; i++) {
        var object = objects[i];
        var prototype = prototypeOf(object);
        visit(prototype);
        prototypes.push(prototype);
        extensible.push(isExtensible(object));
        enumerableCounts.push(enumerableKeys(object).length);
        var keys = ownKeys(object);
        for (var k = 0; k < keys.length; k++) {
            var property = describe(object, keys[k]);
            if ("value" in property) {
                // A read-only property keeps its value: changing it takes
                // defineProperty or delete, and scripts that name either are
                // never reused.
                if (property.writable) {
                    dataHolders.push(object);
                    dataKeys.push(keys[k]);
                    dataValues.push(property.value);
                }
                visit(property.value);
            } else {
                accessorHolders.push(object);
                accessorKeys.push(keys[k]);
                getters.push(property.get);
                setters.push(property.set);
                visit(property.get);
                visit(property.set);
                if (object === regExp && property.get !== undefined)
                    lastMatchGetters.push(property.get);
            }
        }
    }
    var lastMatchValues = [];
    for (var g = 0; g < lastMatchGetters.length; g++)
        lastMatchValues.push(apply(lastMatchGetters[g], regExp, []));

    var globalNames = [], globalValues = [];
    var names = ownKeys(global);
    for (var n = 0; n < names.length; n++) {
        if (typeof names[n] === "string") {
            globalNames.push(names[n]);
            globalValues.push(global[names[n]]);
        }
    }

    function environmentIsPristine() {
        // A match of nothing in "" puts RegExp's last-match values back to
        // those of a new engine; they are compared below all the same.
        apply(exec, matchNothing, [""]);
        for (var i = 0; i < objects.length; i++) {
            var object = objects[i];
            if (prototypeOf(object) !== prototypes[i] || isExtensible(object) !== extensible[i] ||
                enumerableKeys(object).length !== enumerableCounts[i])
                return false;
        }
        for (var a = 0; a < accessorHolders.length; a++) {
            var property = describe(accessorHolders[a], accessorKeys[a]);
            if (property === undefined || property.get !== getters[a] || property.set !== setters[a])
                return false;
        }
        for (var d = 0; d < dataHolders.length; d++) {
            if (!same(dataHolders[d][dataKeys[d]], dataValues[d]))
                return false;
        }
        for (var m = 0; m < lastMatchGetters.length; m++) {
            if (!same(apply(lastMatchGetters[m], regExp, []), lastMatchValues[m]))
                return false;
        }
        return true;
    }

    // scope is what the compiled script returns: its e, then the value each
    // global name has inside the script. A name the script declares itself
    // would be a property of the global object in a global script.
    function scopeMatches(scope) {
        for (var n = 0; n < globalValues.length; n++) {
            if (!same(scope[n + 1], globalValues[n]))
                return false;
        }
        return true;
    }

    function call(f, text) {
        try {
            return { ok: true, value: f(text) };
        } catch (thrown) {
            return { ok: false, value: thrown };
        }
    }

    function run(wrapper, text) {
        var scope = null, outcome = null;
        try {
            scope = wrapper();
        } catch (thrown) {
            scope = null;
        }
        if (scope !== null)
            outcome = call(scope[0], text);
        return { ok: outcome !== null && outcome.ok === true, value: outcome === null ? undefined : outcome.value,
                 pristine: environmentIsPristine(), scopeMatches: scope !== null && scopeMatches(scope) };
    }

    return { run: run, globalNames: globalNames };
}))JS");

// What a script must not contain to run as a function body: see
// mayRunAsFunctionBody.
const QRegularExpression kNoticingWords(
    QStringLiteral("\\b(this|globalThis|eval|Function|constructor|defineProperty|defineProperties|__defineGetter__|"
                   "__defineSetter__|delete|deleteProperty|Promise|async|await|import|stack)\\b"));

const QRegularExpression kIdentifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));

// The script with its \uXXXX and \u{X...} escapes replaced by the characters
// they stand for (an identifier may be written with them).
QString withEscapesDecoded(const QString &script)
{
    static const QRegularExpression escape(QStringLiteral("\\\\u(?:([0-9A-Fa-f]{4})|\\{([0-9A-Fa-f]{1,6})\\})"));
    QString decoded;
    int last = 0;
    auto it = escape.globalMatch(script);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        decoded += script.mid(last, match.capturedStart() - last);
        const QString digits = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        const char32_t code = digits.toUInt(nullptr, 16);
        decoded += code <= 0x10FFFF ? QString::fromUcs4(&code, 1) : match.captured();
        last = match.capturedEnd();
    }
    return last == 0 ? script : decoded + script.mid(last);
}

} // namespace

bool mayRunAsFunctionBody(const QString &script)
{
    return !kNoticingWords.match(script).hasMatch() && !kNoticingWords.match(withEscapesDecoded(script)).hasMatch();
}

struct ReusableEngine::Engine {
    CountedEngine js;
    QJSValue run;
    QStringList globalNames;
    QJSValue compiledScript;

    // A new engine with its state recorded; nullptr if that fails.
    static std::unique_ptr<Engine> create()
    {
        auto engine = std::make_unique<Engine>();
        QJSValue record = engine->js.evaluate(kEnvironmentSource);
        if (!record.isCallable())
            return nullptr;
        const QJSValue tools = record.call({engine->js.globalObject()});
        engine->run = tools.property(QStringLiteral("run"));
        const QJSValue names = tools.property(QStringLiteral("globalNames"));
        const int count = names.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < count; ++i)
            engine->globalNames.append(names.property(static_cast<quint32>(i)).toString());
        if (!engine->run.isCallable() || engine->globalNames.isEmpty())
            return nullptr;
        return engine;
    }

    // The script as the body of an arrow function that returns its e and the
    // value of every global name as the script sees it. The body starts on a
    // line of its own, counted as line 1, so errors keep their line numbers;
    // an arrow function made at the top has no arguments object and sees the
    // global this, as a global script does.
    bool compile(const QString &script)
    {
        for (const QString &name : std::as_const(globalNames)) {
            if (!kIdentifier.match(name).hasMatch())
                return false;
        }
        const QString source = QStringLiteral("(() => {\n") + script + QStringLiteral("\n;return [e, ") +
                               globalNames.join(QStringLiteral(", ")) + QStringLiteral("];})");
        compiledScript = js.evaluate(source, kScriptFileName, 0);
        return compiledScript.isCallable();
    }
};

ReusableEngine::ReusableEngine() = default;
ReusableEngine::~ReusableEngine() = default;

QString ReusableEngine::sign(const QString &script, const QString &text)
{
    m_lastSignReused = false;
    if (script != m_script) {
        m_script = script;
        m_verdict = Verdict::untried;
        if (m_engine)
            m_engine->compiledScript = QJSValue();
    }

    switch (m_verdict) {
    case Verdict::freshOnly:
        return signInFreshEngine(script, text);
    case Verdict::untried: {
        // A failure here leaves the script untried: the next piece tries again.
        const QString sign = signInFreshEngine(script, text);
        m_verdict = admit(script, text, sign) ? Verdict::reusable : Verdict::freshOnly;
        return sign;
    }
    case Verdict::reusable:
        break;
    }
    if (std::optional<QString> sign = signReusing(text)) {
        m_lastSignReused = true;
        return *sign;
    }
    // Whatever went wrong (the script failed, or it must not be reused), a
    // new engine gives the sign or the failure.
    return signInFreshEngine(script, text);
}

void ReusableEngine::forget()
{
    m_engine.reset();
    m_script.clear();
    m_verdict = Verdict::untried;
    m_lastSignReused = false;
}

bool ReusableEngine::admit(const QString &script, const QString &text, const QString &expected)
{
    if (!mayRunAsFunctionBody(script))
        return false;
    if (!m_engine)
        m_engine = Engine::create();
    if (!m_engine || !m_engine->compile(script))
        return false;
    const std::optional<QString> sign = signReusing(text);
    return sign && *sign == expected;
}

std::optional<QString> ReusableEngine::signReusing(const QString &text)
{
    if (!m_engine || !m_engine->compiledScript.isCallable())
        return std::nullopt;
    const QJSValue outcome = m_engine->run.call({m_engine->compiledScript, QJSValue(text)});
    if (!outcome.property(QStringLiteral("pristine")).toBool()) {
        // The script changed what the next one would see: this engine is
        // done, and the script is signed in new engines from now on.
        m_engine.reset();
        m_verdict = Verdict::freshOnly;
        return std::nullopt;
    }
    if (!outcome.property(QStringLiteral("scopeMatches")).toBool()) {
        m_engine->compiledScript = QJSValue();
        m_verdict = Verdict::freshOnly;
        return std::nullopt;
    }
    const QJSValue value = outcome.property(QStringLiteral("value"));
    if (!outcome.property(QStringLiteral("ok")).toBool() || !value.isString())
        return std::nullopt;
    return value.toString();
}

ReusableEngine &threadEngine()
{
    // A QJSEngine belongs to the thread that made it and must be deleted
    // there; QThreadStorage deletes each thread's engine as that thread ends.
    static QThreadStorage<std::shared_ptr<ReusableEngine>> engines;
    if (!engines.hasLocalData())
        engines.setLocalData(std::make_shared<ReusableEngine>());
    return *engines.localData();
}

} // namespace norvex::engine::signing
