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

} // namespace norvex::cli
