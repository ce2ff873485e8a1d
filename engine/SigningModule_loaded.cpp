#include "SigningModule.h"

#include "norvex/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace norvex::engine {
namespace {

struct LoadedModule {
    const signing::ModuleApi *api = nullptr;
    QString failure;
};

LoadedModule loadModule()
{
    // Beside the executable (the build tree, a portable folder), else in the
    // program's library folder of the system layout.
    const QString besideProgram = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        besideProgram + QStringLiteral("/" NORVEX_SIGNING_MODULE_FILE),
        QDir::cleanPath(besideProgram +
                        QStringLiteral("/" NORVEX_SIGNING_MODULE_DIR_FROM_BIN "/" NORVEX_SIGNING_MODULE_FILE)),
    };
    const QString &file = QFileInfo::exists(candidates[0]) ? candidates[0] : candidates[1];
    QLibrary library(file);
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
