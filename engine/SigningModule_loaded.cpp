#include "SigningModule.h"

#include "norvex/Errors.h"

#include <QCoreApplication>
#include <QLibrary>

namespace norvex::engine {
namespace {

struct LoadedModule {
    const signing::ModuleApi *api = nullptr;
    QString failure;
};

LoadedModule loadModule()
{
    // Beside the executable, where the build and the installation put it.
    QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/" NORVEX_SIGNING_MODULE_FILE));
    if (!library.load())
        return {nullptr, QStringLiteral("cannot load the script engine module: %1").arg(library.errorString())};
    // The module stays loaded for the life of the process: threads keep
    // engines made by its code until they end.
    using Entry = const signing::ModuleApi *(*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve("norvex_signing_module"));
    const signing::ModuleApi *api = entry != nullptr ? entry() : nullptr;
    if (api == nullptr || api->version != signing::kModuleApiVersion)
        return {nullptr,
                QStringLiteral("the script engine module %1 does not match this program").arg(library.fileName())};
    return {api, QString()};
}

} // namespace

const signing::ModuleApi &signingModule()
{
    static const LoadedModule module = loadModule();
    if (module.api == nullptr)
        throw ScriptError(module.failure);
    return *module.api;
}

} // namespace norvex::engine
