// Signing with a kept script engine: every sign is the one a new engine
// gives, for the shipped script and for scripts that try to leave state
// behind; engines are reused where that cannot be noticed, given up where it
// could, follow a replaced webtrans.js at once, and are deleted with their
// thread. The reference is computed here with Qt's engine directly.

#include "norvex/Errors.h"
#include "norvex/engine/BaiduReply.h"
#include "norvex/engine/ScriptSigning.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/test/TempProgramDir.h"

#include "RandomTexts.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace norvex::engine {
namespace {

// The script run as a global script in a new engine of Qt's, under its file
// name, then e(text): the behaviour every sign must have.
QString freshEngineSign(const QString &script, const QString &text)
{
    // A new QJSEngine on each call, so nothing from an earlier sign can reach this one; this is
    // the reference every kept-engine sign is compared with.
    QJSEngine engine;
    // The file name given here appears in error texts and stack traces, which
    // reads_its_own_call_stack returns as its sign. A script that fails to load gives its error
    // text with the same "failed: " prefix as a failed sign.
    const QJSValue loaded = engine.evaluate(script, QStringLiteral("webtrans.js"));
    if (loaded.isError())
        return QStringLiteral("failed: ") + loaded.toString();
    // If the script leaves no callable e, QJSValue::call returns undefined, and the check below
    // turns that into a failure text.
    QJSValue function = engine.globalObject().property(QStringLiteral("e"));
    const QJSValue sign = function.call({QJSValue(text)});
    // A thrown error and a non-string result are both reported by their text, so each result is
    // either a string sign or reads "failed: ...".
    if (sign.isError() || !sign.isString())
        return QStringLiteral("failed: ") + sign.toString();
    return sign.toString();
}

// A ScriptError becomes the same "failed: " form, so a failing text compares equal only when the
// kept engine's error message matches the new engine's error text.
QString keptEngineSign(const QString &script, const QString &text)
{
    try {
        return signWithScript(script, text);
    } catch (const ScriptError &error) {
        return QStringLiteral("failed: ") + error.message();
    }
}

// Copies the webtrans.js resource into a temporary program directory and reads it back as UTF-8;
// only the text outlives the directory object.
QString shippedScript()
{
    const test::TempProgramDir dir;
    dir.copyResource(QStringLiteral("webtrans.js"));
    return QString::fromUtf8(dir.readFile(QStringLiteral("webtrans.js")));
}

TEST(KeptEngine, SignsLikeANewEngineWithTheShippedScriptAndReusesOneEngine)
{
    const QString script = shippedScript();
    // A fixed seed, so a failing round can be repeated from the seed, gtk and round printed with
    // it.
    const unsigned seed = 20240612;
    std::mt19937 random(seed);
    // The third gtk holds a double quote and a backslash; both sides sign the same substituted
    // script, so the comparison covers whatever substituteGtk makes of them.
    const QString gtks[] = {QStringLiteral("320305.131321201"), QStringLiteral("406398.2087938574"),
                            QStringLiteral("1.2\"\\")};
    for (const QString &gtk : gtks) {
        const QString withGtk = baidu::substituteGtk(script, gtk);
        // Counted afresh for each gtk, so the bound below holds for each substituted script on its
        // own.
        const quint64 madeBefore = signingEnginesMadeOnThisThread();
        for (int round = 0; round < 150; ++round) {
            const QString text = randomText(random);
            ASSERT_EQ(keptEngineSign(withGtk, text), freshEngineSign(withGtk, text))
                << "seed " << seed << ", gtk " << gtk.toStdString() << ", round " << round << ", length "
                << text.size();
        }
        // One new engine to try the script against, at most one kept engine.
        EXPECT_LE(signingEnginesMadeOnThisThread() - madeBefore, 2u) << gtk.toStdString();
    }
}

// One parameter case: the script, the texts signed with it in that order, and whether the kept
// engine is expected to keep serving it or to give way to new engines.
struct StatefulScript {
    // Also becomes the test's name, through the naming lambda at the end of the suite.
    const char *name;
    const char *script;
    std::vector<const char *> texts;
    bool reusable; // whether running it in the kept engine is safe
};

class StatefulScripts : public ::testing::TestWithParam<StatefulScript> {};

TEST_P(StatefulScripts, GiveEveryPieceANewEnginesSign)
{
    const StatefulScript &c = GetParam();
    const QString script = QString::fromUtf8(c.script);
    // Engines are counted over both passes: a reusable script may cost at most a trial engine and
    // a kept one, while any other needs at least one new engine per text.
    const quint64 madeBefore = signingEnginesMadeOnThisThread();
    // Each sequence twice over, so state left by any text meets every other.
    for (int pass = 0; pass < 2; ++pass) {
        for (const char *text : c.texts) {
            // Every text, not only the first, must match a new engine's sign; in these scripts,
            // state carried into a later text would change that text's sign.
            EXPECT_EQ(keptEngineSign(script, QString::fromUtf8(text)), freshEngineSign(script, QString::fromUtf8(text)))
                << "pass " << pass << ", text " << text;
            // Jobs a script queued (promise reactions) run from the event loop.
            QCoreApplication::processEvents();
        }
    }
    const quint64 made = signingEnginesMadeOnThisThread() - madeBefore;
    if (c.reusable)
        EXPECT_LE(made, 2u);
    else
        EXPECT_GE(made, c.texts.size()); // from the first leak on, new engines
}

// Cases marked true must still be served by the kept engine, though they count in their own
// declarations, read the last RegExp match or are strict. Cases marked false write to undeclared
// globals, builtins, prototypes or queued jobs, or reach the global scope in ways that may differ
// only after the first text.
INSTANTIATE_TEST_SUITE_P(
    Scripts, StatefulScripts,
    ::testing::Values(
        StatefulScript{"counts_calls_in_a_declared_global",
                       "var calls = 0;\nfunction e(r) { calls++; return calls + ':' + r; }",
                       {"a", "b", "c", "d"},
                       true},
        StatefulScript{"keeps_the_key_in_a_global_on_first_use",
                       "var i = null;\n"
                       "function e(r) { var k = i !== null ? i : (i = '320305.131321201'); return k + ':' + r; }",
                       {"a", "b", "c"},
                       true},
        StatefulScript{"counts_in_a_closure",
                       "var next = (function () { var n = 0; return function () { return ++n; }; })();\n"
                       "function e(r) { return next() + r; }",
                       {"a", "b", "c"},
                       true},
        StatefulScript{"declares_let_const_and_class",
                       "let n = 0; const k = 'k'; class C {}\nfunction e(r) { n++; return n + k + typeof C + r; }",
                       {"a", "b"},
                       true},
        StatefulScript{"reads_arguments_at_the_top",
                       "var a = typeof arguments;\nfunction e(r) { return a + r; }",
                       {"a", "b"},
                       true},
        StatefulScript{
            "counts_in_an_undeclared_global",
            "function e(r) { counter = (typeof counter === 'number' ? counter : 0) + 1; return '' + counter; }",
            {"a", "b", "c"},
            false},
        StatefulScript{
            "defines_e_without_declaring_it", "e = function (r) { return 'implicit:' + r; };", {"a", "b", "c"}, false},
        StatefulScript{"counts_on_a_builtin_object",
                       "function e(r) { Math.calls = (Math.calls || 0) + 1; return '' + Math.calls; }",
                       {"a", "b", "c"},
                       false},
        StatefulScript{"counts_on_a_builtin_function",
                       "function e(r) { Math.max.calls = (Math.max.calls || 0) + 1; return '' + Math.max.calls; }",
                       {"a", "b", "c"},
                       false},
        StatefulScript{"counts_on_a_prototype",
                       "function e(r) { String.prototype.seen = (r.seen || 0) + 1; return '' + r.seen; }",
                       {"a", "b", "c"},
                       false},
        StatefulScript{"replaces_a_builtin_method",
                       "function e(r) { var before = [1, 2].join('-');\n"
                       "  Array.prototype.join = function () { return 'patched'; }; return before + r; }",
                       {"a", "b", "c"},
                       false},
        StatefulScript{"freezes_a_builtin",
                       "function e(r) { var was = Object.isFrozen(Math); Object.freeze(Math); return '' + was; }",
                       {"a", "b"},
                       false},
        StatefulScript{"changes_a_prototype_chain",
                       "function e(r) { var was = Object.getPrototypeOf(JSON) === Object.prototype;\n"
                       "  Object.setPrototypeOf(JSON, null); return '' + was; }",
                       {"a", "b"},
                       false},
        StatefulScript{"changes_a_global_only_for_some_texts",
                       "function e(r) { if (r === 'mutate') Math.flag = (Math.flag || 0) + 1; return '' + Math.flag; }",
                       {"x", "mutate", "x", "mutate", "x"},
                       false},
        StatefulScript{
            "reads_the_last_regexp_match_first",
            "function e(r) { var last = RegExp.lastMatch + '|' + RegExp.$1; /(\\d+)/.exec(r); return last; }",
            {"a1", "b22", "c333"},
            true},
        // The scripts below behave alike either way for the first text, so
        // trying them once is not enough to see that they must not be reused.
        StatefulScript{"hides_a_builtin_behind_a_declaration",
                       "var JSON;\nfunction e(r) { return r === 'first' ? r : typeof JSON; }",
                       {"first", "b"},
                       false},
        StatefulScript{"reads_its_globals_through_this",
                       "var g = 5;\nfunction e(r) { return r === 'first' ? r : '' + this.g; }",
                       {"first", "b"},
                       false},
        StatefulScript{"reaches_the_global_scope_through_function",
                       "var k = 7;\nfunction e(r) { return r === 'first' ? r : Function('return typeof k')(); }",
                       {"first", "b"},
                       false},
        StatefulScript{"reaches_the_global_scope_through_indirect_eval",
                       "var k = 7;\nfunction e(r) { return r === 'first' ? r : (0, eval)('typeof k'); }",
                       {"first", "b"},
                       false},
        StatefulScript{
            "changes_only_the_attributes_of_a_builtin",
            "function e(r) { var was = Object.getOwnPropertyDescriptor(Math, 'max').writable;\n"
            "  if (r !== 'first') Object.defineProperty(Math, 'max', { writable: false }); return '' + was; }",
            {"first", "b", "c"},
            false},
        StatefulScript{"removes_a_read_only_property",
                       "function e(r) { var had = Math.max.hasOwnProperty('length');\n"
                       "  if (r !== 'first') delete Math.max.length; return '' + had; }",
                       {"first", "b", "c"},
                       false},
        StatefulScript{"leaves_a_job_behind",
                       "function e(r) { var seen = '' + Math.late;\n"
                       "  if (r !== 'first') Promise.resolve().then(function () { Math.late = 1; }); return seen; }",
                       {"first", "b", "c"},
                       false},
        StatefulScript{"reads_its_own_call_stack",
                       "var st = (function () { try { throw new Error('x'); } catch (t) { return t.stack; } })();\n"
                       "function e(r) { return r === 'first' ? r : st; }",
                       {"first", "b"},
                       false},
        // Reaching the Function constructor under a computed name escapes the
        // word screening; the first sign already tells the two apart.
        StatefulScript{"reaches_the_global_scope_under_a_computed_name",
                       "var k = 7;\nfunction e(r) { return [].map['con' + 'structor']('return typeof k')() + r; }",
                       {"a", "b"},
                       false},
        StatefulScript{
            "is_strict", "'use strict';\nvar n = 0;\nfunction e(r) { n++; return n + typeof r; }", {"a", "b"}, true}),
    [](const ::testing::TestParamInfo<StatefulScript> &info) { return std::string(info.param.name); });

TEST(KeptEngine, ReportsAFailureForOneTextLikeANewEngineAndGoesOn)
{
    const QString script =
        QStringLiteral("function e(r) { if (r === 'bad') throw new TypeError('bad key'); return 'ok:' + r; }");
    // Two good signs first, so a kept engine already exists when the bad text arrives.
    EXPECT_EQ(signWithScript(script, QStringLiteral("a")), QStringLiteral("ok:a"));
    EXPECT_EQ(signWithScript(script, QStringLiteral("b")), QStringLiteral("ok:b"));
    QString fresh;
    try {
        (void)signWithScriptInFreshEngine(script, QStringLiteral("bad"));
    } catch (const ScriptError &error) {
        fresh = error.message();
    }
    // The new engine's message is the reference; it must name the thrown text, so an empty or
    // generic message cannot pass.
    ASSERT_TRUE(fresh.contains(QStringLiteral("bad key"))) << fresh.toStdString();
    try {
        // The kept engine must throw, not return, and with exactly the new engine's message.
        const QString sign = signWithScript(script, QStringLiteral("bad"));
        ADD_FAILURE() << "signed " << sign.toStdString();
    } catch (const ScriptError &error) {
        EXPECT_EQ(error.message(), fresh);
    }
    // A failed text leaves the kept engine able to sign the next one.
    EXPECT_EQ(signWithScript(script, QStringLiteral("c")), QStringLiteral("ok:c"));
}

TEST(KeptEngine, RefusesAScriptThatIsOnlyValidAsAFunctionBody)
{
    // A global script may not return; run as a body it would.
    const QString script = QStringLiteral("function e(r) { return 'x'; }\nreturn 5;\n");
    // Three tries, so nothing kept from the first refusal turns a later attempt into a success.
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW((void)signWithScript(script, QStringLiteral("t")), ScriptError);
}

TEST(KeptEngine, FollowsAReplacedSigningScriptAtTheNextPiece)
{
    test::TempProgramDir dir;
    // The counting script gives first:1:piece on every call only if no sign sees n from an earlier
    // one.
    const QByteArray counting = "var n = 0;\nfunction e(r) { n++; return 'first:' + n + ':' + r; }\n";
    const QByteArray second = "function e(r) { return 'second:' + r.length; }\n";
    // The client's text is "piece"; neither script uses the gtk passed to generateSign, so only
    // the script file decides the sign.
    const BaiduClient client(QStringLiteral("piece"));
    const auto sign = [&] { return client.generateSign(QStringLiteral("1.2")); };

    dir.writeFile(QStringLiteral("webtrans.js"), counting);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(sign(), QStringLiteral("first:1:piece"));
    dir.writeFile(QStringLiteral("webtrans.js"), second);
    // 5 is the length of "piece": the replaced script is used at the very next sign.
    EXPECT_EQ(sign(), QStringLiteral("second:5"));
    EXPECT_EQ(sign(), QStringLiteral("second:5"));
    dir.writeFile(QStringLiteral("webtrans.js"), counting);
    // Going back to the counting script starts again from n = 0, with nothing kept from its first
    // use.
    EXPECT_EQ(sign(), QStringLiteral("first:1:piece"));
}

TEST(KeptEngine, EachThreadHasItsOwnEngineAndItEndsWithTheThread)
{
    const QString script = baidu::substituteGtk(shippedScript(), QStringLiteral("320305.131321201"));
    const qint64 aliveBefore = signingEnginesAlive();

    struct Worker {
        QString script;
        QStringList texts;
        QStringList signs;
        qint64 aliveWhileRunning = 0;
    };
    // Workers are held through unique_ptr, so the raw pointer each thread lambda captures stays
    // valid as the vector grows.
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < 2; ++w) {
        auto worker = std::make_unique<Worker>();
        // One thread signs the shipped script and the other a counting one, so the two threads'
        // engines serve different scripts at the same time.
        worker->script = w == 0 ? script : QStringLiteral("var n = 0;\nfunction e(r) { n++; return n + ':' + r; }");
        for (int i = 0; i < 30; ++i)
            worker->texts.append(QStringLiteral("第%1段文字，线程%2。").arg(i).arg(w).repeated(1 + i % 5));
        Worker *const raw = worker.get();
        threads.push_back(std::unique_ptr<QThread>(QThread::create([raw] {
            for (const QString &text : std::as_const(raw->texts))
                raw->signs.append(keptEngineSign(raw->script, text));
            // Read on the worker thread after its last sign, while its kept engine still exists,
            // so it must exceed the count taken before the threads started.
            raw->aliveWhileRunning = signingEnginesAlive();
        })));
        workers.push_back(std::move(worker));
    }
    for (const auto &thread : threads)
        thread->start();
    for (const auto &thread : threads)
        ASSERT_TRUE(thread->wait(60000));

    for (const auto &worker : workers) {
        ASSERT_EQ(worker->signs.size(), worker->texts.size());
        for (int i = 0; i < worker->texts.size(); ++i)
            EXPECT_EQ(worker->signs[i], freshEngineSign(worker->script, worker->texts[i])) << i;
        EXPECT_GT(worker->aliveWhileRunning, aliveBefore);
    }
    // Each thread's kept engine was deleted as the thread ended.
    EXPECT_EQ(signingEnginesAlive(), aliveBefore);
}

} // namespace
} // namespace norvex::engine
