#pragma once

#include "CliOptions.h"

#include <cstdio>

namespace norvex::cli {

// Sets the network settings every request of this run uses: the network
// settings file (a damaged one: a warning on err, then the defaults), then
// NORVEX_PROXY, then the command line's overrides. False, after saying why
// on err, when NORVEX_PROXY cannot be read; the message never shows a
// password.
bool applyNetworkSettings(const NetworkOverrides &overrides, std::FILE *err);

// Sets the back-end settings every request of this run uses: Engines.ini (a
// damaged one: a warning on err, then the defaults), then the NORVEX_LLM_*
// variables, then the command line's overrides and its instruction file.
// False, after saying why on err, when the instruction file cannot be used.
// No message ever shows a key.
bool applyEngineSettings(const EngineOverrides &overrides, std::FILE *err);

// The rewriting instruction in path: UTF-8 text of at most kMostPromptBytes.
// Throws norvex::Failure naming the path and the fault.
inline constexpr qint64 kMostPromptBytes = 64 * 1024;
QString readPromptFile(const QString &path);

} // namespace norvex::cli
