/*
 * Each setting comes from an environment variable when that variable is set and non-empty, and
 * otherwise from the value built into the program. URLs lose any trailing slashes, and timeouts
 * must be positive. The feedback port must lie between 1 and 65535. The Google token key must be
 * two unsigned numbers joined by a dot, or a Failure is thrown.
 */
#include "norvex/Config.h"

#include "norvex/BuildConfig.h"
#include "norvex/Errors.h"

#include <QByteArray>
#include <QStringList>

namespace norvex::config {
namespace {

QString value(const char *name, const char *builtIn)
{
    // A variable that is set but empty counts as unset.
    const QByteArray fromEnv = qgetenv(name);
    return fromEnv.isEmpty() ? QString::fromUtf8(builtIn) : QString::fromUtf8(fromEnv);
}

QString withoutTrailingSlash(QString url)
{
    // Every trailing slash is removed, not only the last one: "x//" becomes "x".
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

long positiveNumber(const char *name, const char *builtIn)
{
    bool ok = false;
    // A value of zero, a negative value or a non-number falls back to the built-in text. That
    // built-in text is not checked, so a non-number there gives 0.
    const long fromEnv = qEnvironmentVariable(name).toLong(&ok);
    if (ok && fromEnv > 0)
        return fromEnv;
    return QString::fromUtf8(builtIn).toLong();
}

} // namespace

QString googleUrl()
{
    return withoutTrailingSlash(value("NORVEX_GOOGLE_URL", build::googleUrl));
}
QString baiduPortalUrl()
{
    return value("NORVEX_BAIDU_PORTAL_URL", build::baiduPortalUrl);
}
QString baiduUrl()
{
    return withoutTrailingSlash(value("NORVEX_BAIDU_URL", build::baiduUrl));
}
QString googleGtxUrl()
{
    return withoutTrailingSlash(value("NORVEX_GOOGLE_GTX_URL", build::googleGtxUrl));
}
QString baiduApiUrl()
{
    return withoutTrailingSlash(value("NORVEX_BAIDU_API_URL", build::baiduApiUrl));
}
QString llmUrl()
{
    return withoutTrailingSlash(value("NORVEX_LLM_URL", build::llmUrl));
}
QString homeUrl()
{
    return value("NORVEX_HOME_URL", build::homeUrl);
}
QString feedbackHost()
{
    return value("NORVEX_FEEDBACK_HOST", build::feedbackHost);
}

quint16 feedbackPort()
{
    // An environment value that is no port at all falls back to the build's.
    bool ok = false;
    const long fromEnv = qEnvironmentVariable("NORVEX_FEEDBACK_PORT").toLong(&ok);
    // For example, 0 or 70000 fails this test and falls back to the built-in port.
    if (ok && fromEnv > 0 && fromEnv < 65536)
        return static_cast<quint16>(fromEnv);
    return QString::fromUtf8(build::feedbackPort).toUShort();
}

TokenKey googleTokenKey()
{
    const QString text = value("NORVEX_GOOGLE_TKK", build::googleTkk);
    // "123.456" gives part1 123 and part2 456. "1.2.3" and "12" have the wrong number of parts and
    // throw, as does a part that is not an unsigned number.
    const QStringList parts = text.split(QLatin1Char('.'));
    bool ok1 = false;
    bool ok2 = false;
    TokenKey key;
    if (parts.size() == 2) {
        key.part1 = parts[0].toUInt(&ok1);
        key.part2 = parts[1].toUInt(&ok2);
    }
    if (!ok1 || !ok2)
        throw Failure(QStringLiteral("invalid Google token key \"%1\" (expected part1.part2)").arg(text));
    return key;
}

long connectTimeoutSeconds()
{
    return positiveNumber("NORVEX_CONNECT_TIMEOUT", build::connectTimeout);
}
long stallTimeoutSeconds()
{
    return positiveNumber("NORVEX_STALL_TIMEOUT", build::stallTimeout);
}
long requestTimeoutSeconds()
{
    return positiveNumber("NORVEX_REQUEST_TIMEOUT", build::requestTimeout);
}
long scriptTimeoutSeconds()
{
    // This is the one timeout with no build setting; its fallback is a fixed 5 seconds.
    return positiveNumber("NORVEX_SCRIPT_TIMEOUT", "5");
}

} // namespace norvex::config
