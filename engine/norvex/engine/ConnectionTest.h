#pragma once

#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/RewriteContext.h"

#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace norvex::engine {

// What a connection test found for one hop family.
struct ConnectionTestResult {
    // How the piece went through (which back-end, which were passed over
    // and why); nullopt when none served it.
    std::optional<HopOutcome> served;
    // When none served: the first back-end's failure, the others' named in
    // it (net::FailureInfo::alsoTried), as a rewrite's hop fails.
    std::exception_ptr failure;
    std::chrono::milliseconds took{0};
};

// The piece a connection test sends.
QString connectionTestPiece();

// "测试连接" and the engine tests: one short piece to English through the
// hop family's back-ends exactly as a rewrite builds and serves them from
// `settings` (backendsFor: the order, each back-end's route, token, sign,
// key and headers; the hop runner's fall-over), one try each: a person
// waits for the answer. A test and a rewrite over the same settings send
// the same requests, so one gets through where the other does. Throws only
// AbortedError.
ConnectionTestResult testConnection(HopFamily family, RunSettings settings);

} // namespace norvex::engine
