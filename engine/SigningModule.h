#pragma once

#include "signing/SigningModuleApi.h"

namespace norvex::engine {

// The script-engine module: loaded from beside the executable on first use
// (SigningModule_loaded.cpp) or linked in (SigningModule_linked.cpp), as the
// build chooses (NORVEX_LOAD_ON_FIRST_USE). Throws ScriptError when the
// module cannot be loaded.
const signing::ModuleApi &signingModule();

} // namespace norvex::engine
