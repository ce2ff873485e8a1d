#include "norvex/engine/Diagnostics.h"

#include <iostream>

namespace norvex::engine {
namespace {
thread_local DiagnosticScope *currentScope = nullptr;
} // namespace

DiagnosticScope::DiagnosticScope(DiagnosticSink sink) : m_sink(std::move(sink)), m_previous(currentScope)
{
    currentScope = this;
}

DiagnosticScope::~DiagnosticScope()
{
    currentScope = m_previous;
}

void reportDiagnostic(const QString &line)
{
    if (currentScope != nullptr && currentScope->m_sink) {
        currentScope->m_sink(line);
        return;
    }
    std::cout << line.toStdString() << std::endl;
}

} // namespace norvex::engine
