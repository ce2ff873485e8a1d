/*
 * Hands a diagnostic line to the sink, and drops it when no sink is set.
 */
#include "norvex/engine/Diagnostics.h"

namespace norvex::engine {

void reportDiagnostic(const DiagnosticSink &sink, const QString &line)
{
    if (sink)
        sink(line);
}

} // namespace norvex::engine
