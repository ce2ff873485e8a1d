#pragma once

#include "CliOptions.h"

#include <cstdio>

namespace norvex::cli {

// Runs `batch` with the window's worker on the given folders; reports on err
// (a progress bar when err is a terminal, else one line per event). Needs a
// QCoreApplication. Returns the exit status.
int runBatch(const CliOptions &options, std::FILE *err);

} // namespace norvex::cli
