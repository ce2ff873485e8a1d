/*
 * Gives curl's functions straight from the linked library, filled once on the first call and
 * shared afterwards.
 */
#include "norvex/net/CurlLibrary.h"

namespace norvex::net {

const CurlLibrary &curl()
{
    static const CurlLibrary library = [] {
        CurlLibrary functions;
#define NORVEX_CURL_LINK(name) functions.name = &curl_##name;
        NORVEX_CURL_FUNCTIONS(NORVEX_CURL_LINK)
#undef NORVEX_CURL_LINK
        return functions;
    }();
    return library;
}

} // namespace norvex::net
