#include "norvex/batch/ZipLibrary.h"

#include "norvex/Errors.h"

#include <QLibrary>

namespace norvex::batch {
namespace {

struct LoadedZip {
    ZipLibrary functions;
    QString failure; // empty when every function was found
};

LoadedZip load()
{
    LoadedZip loaded;
    // The library the program was built against, by its soname; it stays
    // loaded for the life of the process.
    QLibrary library(QStringLiteral(NORVEX_ZIP_LIBRARY));
    if (!library.load()) {
        loaded.failure = QStringLiteral("cannot load %1: %2").arg(library.fileName(), library.errorString());
        return loaded;
    }
#define NORVEX_ZIP_RESOLVE(name)                                                                                       \
    loaded.functions.name = reinterpret_cast<decltype(loaded.functions.name)>(library.resolve("zip_" #name));          \
    if (loaded.functions.name == nullptr && loaded.failure.isEmpty())                                                  \
        loaded.failure = QStringLiteral("%1 lacks zip_%2").arg(library.fileName(), QStringLiteral(#name));
    NORVEX_ZIP_FUNCTIONS(NORVEX_ZIP_RESOLVE)
#undef NORVEX_ZIP_RESOLVE
    return loaded;
}

} // namespace

const ZipLibrary &zip()
{
    static const LoadedZip loaded = load();
    if (!loaded.failure.isEmpty())
        throw FileError(loaded.failure);
    return loaded.functions;
}

} // namespace norvex::batch
