#include "norvex/engine/Diagnostics.h"

#include <iostream>

namespace norvex::engine {

void reportDiagnostic(const DiagnosticSink &sink, const QString &line)
{
    if (sink) {
        sink(line);
        return;
    }
    std::cout << line.toStdString() << std::endl;
}

} // namespace norvex::engine
