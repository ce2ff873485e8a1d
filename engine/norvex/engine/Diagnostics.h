#pragma once

#include <QString>

#include <functional>

namespace norvex::engine {

// The engine's two diagnostic lines (an over-length article's banner and
// Baidu's piece quotient) go to whoever runs it; the engine itself writes
// to no stream. The window leaves them on standard output, the command line
// puts them on standard error beside its own messages, tests collect them.
// The sink travels in the rewrite's context.
using DiagnosticSink = std::function<void(const QString &line)>;

// One line to `sink`; nowhere when it is empty.
void reportDiagnostic(const DiagnosticSink &sink, const QString &line);

} // namespace norvex::engine
