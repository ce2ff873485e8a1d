#include "norvex/engine/ScriptSigning.h"

#include "SigningModule.h"

#include "norvex/Errors.h"

namespace norvex::engine {

QString signWithScript(const QString &script, const QString &text)
{
    QString out;
    if (!signingModule().sign(script, text, out))
        throw ScriptError(out);
    return out;
}

QString signWithScriptInFreshEngine(const QString &script, const QString &text)
{
    QString out;
    if (!signingModule().signInFreshEngine(script, text, out))
        throw ScriptError(out);
    return out;
}

quint64 signingEnginesMadeOnThisThread()
{
    return signingModule().enginesMadeOnThisThread();
}

qint64 signingEnginesAlive()
{
    return signingModule().enginesAlive();
}

} // namespace norvex::engine
