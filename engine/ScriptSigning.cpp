#include "norvex/engine/ScriptSigning.h"

#include "signing/FreshEngine.h"
#include "signing/ReusableEngine.h"

namespace norvex::engine {

QString signWithScript(const QString &script, const QString &text)
{
    return signing::threadEngine().sign(script, text);
}

QString signWithScriptInFreshEngine(const QString &script, const QString &text)
{
    return signing::signInFreshEngine(script, text);
}

quint64 signingEnginesMadeOnThisThread()
{
    return signing::CountedEngine::madeOnThisThread();
}

qint64 signingEnginesAlive()
{
    return signing::CountedEngine::alive();
}

} // namespace norvex::engine
