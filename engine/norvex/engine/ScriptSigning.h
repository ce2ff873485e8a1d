#pragma once

#include <QString>
#include <QtGlobal>

namespace norvex::engine {

// The sign of `text` by the Baidu signing script (webtrans.js with the gtk
// in place of window[l]): what the script's function e returns when the
// script has run in a new JavaScript engine. The engine and the compiled
// script are kept per thread between calls while the script stays the same,
// and the result is still that of a new engine (signing/ReusableEngine.h).
// A run is stopped after NORVEX_SCRIPT_TIMEOUT seconds (net::ServiceFailure,
// scriptTimeout) and at once when this thread's AbortScope flag is raised
// (AbortedError). Throws ScriptError for a broken script.
QString signWithScript(const QString &script, const QString &text);

// The same, in an engine built for this one call: the reference behaviour,
// for tests and benchmarks.
QString signWithScriptInFreshEngine(const QString &script, const QString &text);

// Script engines made by signing on the calling thread so far, and those
// alive in the process, for tests and benchmarks that check reuse and
// clean-up.
quint64 signingEnginesMadeOnThisThread();
qint64 signingEnginesAlive();

} // namespace norvex::engine
