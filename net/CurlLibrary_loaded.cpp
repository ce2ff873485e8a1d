#include "norvex/net/CurlLibrary.h"

#include "norvex/Errors.h"

#include <QLibrary>

namespace norvex::net {
namespace {

struct LoadedCurl {
    CurlLibrary functions;
    QString failure; // empty when every function was found
};

LoadedCurl load()
{
    LoadedCurl loaded;
    // The library the program was built against, by its soname; it stays
    // loaded for the life of the process.
    QLibrary library(QStringLiteral(NORVEX_CURL_LIBRARY));
    if (!library.load()) {
        loaded.failure = QStringLiteral("cannot load %1: %2").arg(library.fileName(), library.errorString());
        return loaded;
    }
#define NORVEX_CURL_RESOLVE(name)                                                                                      \
    loaded.functions.name = reinterpret_cast<decltype(loaded.functions.name)>(library.resolve("curl_" #name));         \
    if (loaded.functions.name == nullptr && loaded.failure.isEmpty())                                                  \
        loaded.failure = QStringLiteral("%1 lacks curl_%2").arg(library.fileName(), QStringLiteral(#name));
    NORVEX_CURL_FUNCTIONS(NORVEX_CURL_RESOLVE)
#undef NORVEX_CURL_RESOLVE
    return loaded;
}

} // namespace

const CurlLibrary &curl()
{
    static const LoadedCurl loaded = load();
    if (!loaded.failure.isEmpty())
        throw NetworkError(loaded.failure);
    return loaded.functions;
}

} // namespace norvex::net
