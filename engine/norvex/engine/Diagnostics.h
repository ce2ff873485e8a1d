#pragma once

#include <QString>

#include <functional>

namespace norvex::engine {

// The engine's two diagnostic lines (an over-length article's banner and
// Baidu's piece quotient) go to whoever runs it: the window and a batch
// leave them on standard output, the command line puts them on standard
// error beside its own messages, tests collect them.
using DiagnosticSink = std::function<void(const QString &line)>;

// Makes `sink` hear this thread's diagnostic lines for the scope's lifetime.
// A scope, like the abort flag's, because the lines come from the splitting
// deep under every pipeline, which no caller's parameter reaches.
class DiagnosticScope {
public:
    explicit DiagnosticScope(DiagnosticSink sink);
    ~DiagnosticScope();
    DiagnosticScope(const DiagnosticScope &) = delete;
    DiagnosticScope &operator=(const DiagnosticScope &) = delete;

private:
    DiagnosticSink m_sink;
    DiagnosticScope *m_previous;

    friend void reportDiagnostic(const QString &line);
};

// One line to this thread's innermost sink; to standard output when there is none.
void reportDiagnostic(const QString &line);

} // namespace norvex::engine
