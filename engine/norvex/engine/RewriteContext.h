#pragma once

#include "norvex/engine/Diagnostics.h"
#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/ProtectedTerms.h"
#include "norvex/net/NetworkSettings.h"

#include <QString>
#include <QVector>

#include <functional>
#include <utility>

namespace norvex::engine {

class HopRunner;

// The settings one action runs with, taken once when it starts: a change
// in a settings dialog counts from the next action, never half-way through
// an article or a batch.
struct RunSettings {
    net::NetworkSettings network;
    EngineSettings engines;
    // What every mode gives back as written (nothing by default).
    TermProtection protection;
};

// How one hop of a piece was served: by which back-end, and which were
// passed over before it, with why (Chinese).
struct HopOutcome {
    QString hop; // "Google 中→英", "百度 英→中", ...
    Backend served = Backend::web;
    QVector<std::pair<Backend, QString>> passedOver;
};

// Who listens while a rewrite runs: each hop served (and what was passed
// over), a model's rewrite as it streams in (the whole text so far), and
// the engine's diagnostic lines (left out when not given). Any may be
// empty. Called on the thread the rewrite runs on.
struct RewriteListeners {
    std::function<void(const HopOutcome &)> onHop;
    std::function<void(const QString &textSoFar)> onStream;
    DiagnosticSink onDiagnostic;
};

// Everything a rewrite works with besides its text, handed down from the
// front end that starts it (the window, a batch, the command line) to every
// hop and back-end: the settings, the listeners and the run's hop runner
// (its memory of blocked services). The runner outlives the context.
struct RewriteContext {
    RunSettings settings;
    RewriteListeners listeners;
    HopRunner *runner = nullptr;
    // The article's terms put aside while its hops run (rewriteKeepingTerms
    // sets it): each hop's answer is checked for them, and what could not be
    // kept is recorded there. None: the text has no placeholders.
    ProtectedArticle *protectedArticle = nullptr;

    void tellHop(const HopOutcome &outcome) const
    {
        if (listeners.onHop)
            listeners.onHop(outcome);
    }
    void diagnose(const QString &line) const { reportDiagnostic(listeners.onDiagnostic, line); }
    // The run's hop runner; throws std::logic_error when the context has none.
    HopRunner &hopRunner() const;
};

} // namespace norvex::engine
