/*
 * Serves signingModule from the entry point linked into the program.
 */
#include "SigningModule.h"

namespace norvex::engine {

const signing::ModuleApi &signingModule()
{
    return *norvex_signing_module();
}

} // namespace norvex::engine
