// The entry point of the script-engine module: the two ways of signing,
// with every failure turned into a message, since exceptions do not cross
// the module's boundary.

#include "FreshEngine.h"
#include "ReusableEngine.h"
#include "SigningModuleApi.h"

#include "norvex/Errors.h"

#include <exception>

namespace norvex::engine::signing {
namespace {

template <typename Sign> bool reportingFailures(QString &out, Sign &&sign)
{
    try {
        out = sign();
        return true;
    } catch (const Failure &failure) {
        out = failure.message();
    } catch (const std::exception &failure) {
        out = QStringLiteral("the signing script could not be run: %1").arg(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        out = QStringLiteral("the signing script could not be run");
    }
    return false;
}

bool sign(const QString &script, const QString &text, QString &out)
{
    return reportingFailures(out, [&] { return threadEngine().sign(script, text); });
}

bool signFresh(const QString &script, const QString &text, QString &out)
{
    return reportingFailures(out, [&] { return signInFreshEngine(script, text); });
}

quint64 enginesMadeOnThisThread()
{
    return CountedEngine::madeOnThisThread();
}

qint64 enginesAlive()
{
    return CountedEngine::alive();
}

} // namespace
} // namespace norvex::engine::signing

extern "C" const norvex::engine::signing::ModuleApi *norvex_signing_module()
{
    using namespace norvex::engine::signing;
    static const ModuleApi api{kModuleApiVersion, &sign, &signFresh, &enginesMadeOnThisThread, &enginesAlive};
    return &api;
}
