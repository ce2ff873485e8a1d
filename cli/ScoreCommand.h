#pragma once

#include "CliOptions.h"

#include "norvex/engine/Originality.h"

#include <QString>

#include <cstdio>

namespace norvex::cli {

// The three lines `score` prints, each ending in a line break:
// 原创度, 保留原文 and 8字重合 with one decimal.
QString scoreLines(const engine::OriginalityFigures &figures);

// Runs `score`: the figures on out, one line on err when a file cannot be
// read. Returns the exit status.
int runScore(const CliOptions &options, std::FILE *out, std::FILE *err);

} // namespace norvex::cli
