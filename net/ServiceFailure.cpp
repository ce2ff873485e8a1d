/*
 * Turns a FailureInfo into words and sorts failure kinds. serviceDisplayName names the service,
 * and isTransient and isBlockOrRateLimit decide which kinds are worth retrying or waiting out.
 * explainInChinese builds one Chinese sentence per kind, then adds the attempt count and the other
 * routes tried. The ServiceFailure constructor joins the technical detail to that sentence as the
 * exception message and keeps the full FailureInfo.
 */
#include "norvex/net/ServiceFailure.h"

namespace norvex::net {

QString serviceDisplayName(Service service)
{
    switch (service) {
    case Service::google:
        return QStringLiteral("Google 翻译");
    case Service::baidu:
        return QStringLiteral("百度翻译");
    case Service::googleGtx:
        return QStringLiteral("Google 翻译（免令牌接口）");
    case Service::baiduApi:
        return QStringLiteral("百度翻译开放平台");
    case Service::llm:
        return QStringLiteral("大模型接口");
    }
    // Reached only for a value outside the enum, which then shows as an empty name.
    return {};
}

// True only for kinds where a later attempt can succeed; retryWait checks this before computing
// any wait.
bool isTransient(const FailureInfo &info)
{
    switch (info.kind) {
    case FailureKind::connectionLost:
    case FailureKind::rateLimited:
    case FailureKind::serverError:
        return true;
    case FailureKind::sessionRejected:
        // A stale cookie is cured by a fresh session; a rejected sign is not.
        return info.serviceCode == 997;
    case FailureKind::cannotConnect:
    case FailureKind::proxyFailed:
    case FailureKind::tls:
    case FailureKind::refused:
    case FailureKind::serviceError:
    case FailureKind::unreadableReply:
    case FailureKind::scriptTimeout:
    case FailureKind::keyRejected:
    case FailureKind::replyCut:
    case FailureKind::replyTooLong:
        return false;
    }
    return false;
}

// Differs from isTransient in two kinds: refused counts here, and sessionRejected never does.
bool isBlockOrRateLimit(const FailureInfo &info)
{
    switch (info.kind) {
    case FailureKind::connectionLost:
    case FailureKind::rateLimited:
    case FailureKind::refused:
    case FailureKind::serverError:
        return true;
    case FailureKind::cannotConnect: // unreachable: nothing to wait out
    case FailureKind::proxyFailed:
    case FailureKind::tls:
    case FailureKind::sessionRejected:
    case FailureKind::serviceError:
    case FailureKind::unreadableReply:
    case FailureKind::scriptTimeout:
    case FailureKind::keyRejected:
    case FailureKind::replyCut:
    case FailureKind::replyTooLong:
        return false;
    }
    return false;
}

namespace {

QString statusPart(const FailureInfo &info)
{
    // Empty when no status was recorded (httpStatus 0), so failures below HTTP read without a
    // code.
    return info.httpStatus > 0 ? QStringLiteral("（HTTP %1）").arg(info.httpStatus) : QString();
}

QString sentenceFor(const FailureInfo &info)
{
    const QString service = serviceDisplayName(info.service);
    switch (info.kind) {
    case FailureKind::cannotConnect:
        return QStringLiteral("无法连接 %1，可能需要在网络设置中配置代理").arg(service);
    case FailureKind::connectionLost:
        return QStringLiteral("连接 %1 超时或中断，可能需要在网络设置中配置代理").arg(service);
    case FailureKind::proxyFailed:
        if (info.httpStatus == 407)
            return QStringLiteral("代理要求登录（407）：请在网络设置中检查代理的用户名和密码");
        return QStringLiteral("无法通过代理连接 %1：请在网络设置中检查代理地址，或点“测试连接”").arg(service);
    case FailureKind::tls:
        return QStringLiteral("与 %1 的安全连接失败（证书或加密握手），请检查系统时间、代理或网络环境").arg(service);
    // For cause: serviceCode 0 with httpStatus 503 gives "503", and 429 is assumed when no status
    // was recorded. A code without a message gets a generic phrase.
    case FailureKind::rateLimited: {
        // The service's own words when it gave a code with a meaning.
        const QString cause = info.serviceCode == 0 ? QString::number(info.httpStatus > 0 ? info.httpStatus : 429)
                              : !info.serviceMessage.isEmpty()
                                  ? QStringLiteral("%1：%2").arg(info.serviceCode).arg(info.serviceMessage)
                                  : QStringLiteral("%1 访问出现异常").arg(info.serviceCode);
        QString sentence = QStringLiteral("%1 限制了访问（%2），请稍后再试或更换网络").arg(service, cause);
        if (info.retryAfter)
            sentence += QStringLiteral("，服务要求等待 %1 秒").arg(info.retryAfter->count());
        return sentence;
    }
    case FailureKind::refused:
        return QStringLiteral("%1 拒绝了请求（403），可能需要更换网络或在网络设置中配置代理").arg(service);
    case FailureKind::serverError:
        return QStringLiteral("%1 服务器出错%2，请稍后再试").arg(service, statusPart(info));
    case FailureKind::sessionRejected:
        // Code 998 is worded as a refused sign; any other code, such as 997, is worded as an
        // invalid cookie.
        if (info.serviceCode == 998)
            return QStringLiteral("%1 拒绝了签名（998），签名脚本 webtrans.js 可能已过时").arg(service);
        return QStringLiteral("%1 不接受本次会话（%2 Cookie 无效），请稍后再试").arg(service).arg(info.serviceCode);
    case FailureKind::serviceError:
        // A service message wins over the bare errno form; code 0 drops the number from the
        // sentence.
        if (!info.serviceMessage.isEmpty())
            return info.serviceCode != 0 ? QStringLiteral("%1 返回错误 %2：%3")
                                               .arg(service)
                                               .arg(info.serviceCode)
                                               .arg(info.serviceMessage)
                                         : QStringLiteral("%1 返回错误：%2").arg(service, info.serviceMessage);
        return QStringLiteral("%1 返回错误（errno %2）").arg(service).arg(info.serviceCode);
    case FailureKind::unreadableReply:
        return QStringLiteral("%1 的回复无法读取%2，服务可能已改版或回复被网络拦截").arg(service, statusPart(info));
    case FailureKind::scriptTimeout:
        return QStringLiteral("签名脚本超时：webtrans.js 运行过久被中止，请检查或恢复签名脚本");
    case FailureKind::keyRejected:
        // A set serviceMessage replaces the generic wording for what was not accepted.
        return QStringLiteral("%1 不接受%2（401），请在引擎设置中检查密钥")
            .arg(service, info.serviceMessage.isEmpty() ? QStringLiteral("所填的密钥") : info.serviceMessage);
    case FailureKind::replyCut:
        return QStringLiteral("%1 的回复因长度上限被截断，未写入；请换用上下文更长的模型或调小每段字数").arg(service);
    case FailureKind::replyTooLong:
        return QStringLiteral("%1 的回复过长，超出能处理的长度，未写入；服务可能出错，请稍后再试或把文章分成几篇")
            .arg(service);
    }
    return {};
}

} // namespace

QString explainInChinese(const FailureInfo &info)
{
    QString text = sentenceFor(info);
    // The count is shown only after retries: tries 3 adds a note, tries 1 adds nothing.
    if (info.tries > 1)
        text += QStringLiteral("（已尝试 %1 次）").arg(info.tries);
    if (!info.alsoTried.isEmpty())
        text += QStringLiteral("；也试过 ") + info.alsoTried.join(QStringLiteral("；"));
    return text;
}

namespace {

// An empty detail leaves only the Chinese sentence, with no dangling separator.
QString messageFor(const FailureInfo &info)
{
    // The technical account first (what the command line and logs have
    // always shown), then the sentence for a person.
    return info.detail.isEmpty() ? explainInChinese(info)
                                 : info.detail + QStringLiteral(" — ") + explainInChinese(info);
}

} // namespace

// messageFor reads info before it is moved, which is sound because the NetworkError base is
// initialized before m_info.
ServiceFailure::ServiceFailure(FailureInfo info) : NetworkError(messageFor(info)), m_info(std::move(info)) {}

} // namespace norvex::net
