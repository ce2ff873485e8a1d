#pragma once

#include "CliOptions.h"

#include <cstdio>

namespace norvex::cli {

// Sets the network settings every request of this run uses, as
// settings::layeredNetworkSettings() gives them: the network settings file
// (a damaged one: a warning on err, then the defaults), then NORVEX_PROXY,
// then the command line's overrides. False, after saying why on err, when
// NORVEX_PROXY cannot be read; the message never shows a password.
bool applyNetworkSettings(const NetworkOverrides &overrides, std::FILE *err);

// Sets the back-end settings every request of this run uses, as
// settings::layeredEngineSettings() gives them: Engines.ini (a damaged one: a
// warning on err, then the defaults), then the NORVEX_LLM_* and
// NORVEX_BAIDU_* variables, then the key files, then the command line's
// other options and its instruction file. Otherwise, after saying why on
// err: exitUsage when a key file cannot be used, exitFailure when the
// instruction file cannot. No message ever shows a key.
ExitStatus applyEngineSettings(const EngineOptions &options, std::FILE *err);

// Sets the protected terms every rewrite of this run keeps: Protection.ini (a
// damaged one: a warning on err, then none) with the command line's options
// over it.
void applyProtection(const ProtectionOptions &options, std::FILE *err);

// The rewriting instruction in path: UTF-8 text of at most kMostPromptBytes.
// Throws norvex::Failure naming the path and the fault.
inline constexpr qint64 kMostPromptBytes = 64 * 1024;
QString readPromptFile(const QString &path);

// The key in path: its first line, trimmed, from a file of at most
// kMostKeyFileBytes that only its owner may read or change (where the
// system keeps such rights). Throws norvex::Failure naming the path and the
// fault, never a byte of the content.
inline constexpr qint64 kMostKeyFileBytes = 4 * 1024;
QString readKeyFile(const QString &path);

} // namespace norvex::cli
