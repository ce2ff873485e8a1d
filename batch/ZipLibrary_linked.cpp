/*
 * Fills the table once, on the first call, with each linked zip_ function that
 * NORVEX_ZIP_FUNCTIONS names; later calls reuse it.
 */
#include "norvex/batch/ZipLibrary.h"

namespace norvex::batch {

const ZipLibrary &zip()
{
    static const ZipLibrary library = [] {
        ZipLibrary functions;
#define NORVEX_ZIP_LINK(name) functions.name = &zip_##name;
        NORVEX_ZIP_FUNCTIONS(NORVEX_ZIP_LINK)
#undef NORVEX_ZIP_LINK
        return functions;
    }();
    return library;
}

} // namespace norvex::batch
