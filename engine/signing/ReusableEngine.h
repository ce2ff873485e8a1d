#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace norvex::engine::signing {

// Signs exactly as signInFreshEngine does, without building an engine and
// compiling the script for every piece.
//
// One engine is kept, and the script is compiled once (per script text, gtk
// included) as the body of an arrow function; every call runs that body
// afresh, so the script's variables, functions and closures are new each
// time, and then calls its e. Such a run is only taken where nobody can tell
// it from a global script in a new engine:
// - the first call for a script signs in a new engine, and the script is
//   reused only if the reused run gives the same sign (mayRunAsFunctionBody
//   screens out beforehand the scripts that could tell the difference);
// - after every reused run the built-in objects and the global object must
//   be as in a new engine (RegExp's last-match values are reset), and the
//   names the script declares must not hide a built-in one;
// otherwise that sign comes from a new engine, the kept engine is dropped if
// it was touched, and the script is signed in new engines from then on.
class ReusableEngine {
public:
    ReusableEngine();
    ~ReusableEngine();
    Q_DISABLE_COPY_MOVE(ReusableEngine)

    // Throws ScriptError, as signInFreshEngine does.
    QString sign(const QString &script, const QString &text);

    // Drops the kept engine and what is known about the script: after a run
    // was interrupted, nothing in that engine can be trusted.
    void forget();

    // Whether the last call of sign() used the kept engine (for tests).
    bool lastSignReused() const { return m_lastSignReused; }

private:
    enum class Verdict { untried, reusable, freshOnly };
    struct Engine;

    bool admit(const QString &script, const QString &text, const QString &expected);
    std::optional<QString> signReusing(const QString &text);

    std::unique_ptr<Engine> m_engine; // with the compiled script of m_script, when admitted
    QString m_script;
    Verdict m_verdict = Verdict::untried;
    bool m_lastSignReused = false;
};

// False for a script that could notice it runs as a function body rather
// than as a global script, or leave work behind for later: one that names the
// global object or a way to reach it (this, globalThis, eval, Function,
// constructor), changes property attributes or removes properties
// (defineProperty, defineProperties, __defineGetter__, __defineSetter__,
// delete, deleteProperty), queues jobs
// (Promise, async, await, import) or reads call stacks (stack). Words are
// looked for everywhere, comments and strings included, and also after
// \u escapes are decoded.
bool mayRunAsFunctionBody(const QString &script);

// The calling thread's engine: made on first use and deleted, in that thread,
// when the thread ends (for the main thread, when the application object is
// destroyed).
ReusableEngine &threadEngine();

} // namespace norvex::engine::signing
