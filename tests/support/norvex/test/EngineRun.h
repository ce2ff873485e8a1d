#pragma once

#include "norvex/engine/HopRunner.h"
#include "norvex/engine/RewriteContext.h"

#include <chrono>
#include <string>
#include <utility>

namespace norvex::test {

// A run of its own for a test that calls the engine directly: a rewrite
// context with the given settings (the defaults otherwise) and a hop runner
// that lives as long as it. Listeners go into context().listeners.
class EngineRun {
public:
    explicit EngineRun(engine::RunSettings settings = {})
    {
        m_context.settings = std::move(settings);
        m_context.runner = &m_runner;
        m_context.listeners.onDiagnostic = [this](const QString &line) { m_diagnostics += line.toStdString() + '\n'; };
    }
    EngineRun(const EngineRun &) = delete;
    EngineRun &operator=(const EngineRun &) = delete;

    engine::RewriteContext &context() { return m_context; }
    engine::HopRunner &runner() { return m_runner; }

    // The engine's diagnostic lines since the last call, each ended by a
    // line feed, as a console would have shown them.
    std::string takeDiagnostics() { return std::exchange(m_diagnostics, std::string()); }

    // The default settings with this retry rule.
    static engine::RunSettings withRetry(int retries, std::chrono::seconds firstWait = std::chrono::seconds(0),
                                         std::chrono::seconds maxWait = std::chrono::seconds(60))
    {
        engine::RunSettings settings;
        settings.network.retry = net::RetryRule{retries, firstWait, maxWait};
        return settings;
    }

private:
    engine::HopRunner m_runner;
    engine::RewriteContext m_context;
    std::string m_diagnostics;
};

} // namespace norvex::test
