/*
 * Turns a stored exception into a Chinese message for the user by rethrowing it and matching its
 * type in order. A null pointer or an unrecognised type gives an empty text.
 */
#include "norvex/engine/FailureInChinese.h"

#include "norvex/Errors.h"
#include "norvex/net/ServiceFailure.h"

namespace norvex::engine {

QString failureInChinese(const std::exception_ptr &failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const net::ServiceFailure &serviceFailure) {
        return net::explainInChinese(serviceFailure.info());
    } catch (const EmptyTranslationError &empty) {
        // When the error names no source, a generic Chinese name for the translation service is
        // used.
        const QString source = empty.source().isEmpty() ? QStringLiteral("翻译服务") : empty.source();
        return QStringLiteral("%1 返回的结果为空，未写入；服务可能出错，请稍后再试").arg(source);
    } catch (const ReplyFormatError &) {
        return QStringLiteral("服务的回复无法读取，服务可能已改版或回复被网络拦截");
    } catch (const ScriptError &) {
        return QStringLiteral("签名脚本 webtrans.js 无法运行，请检查或恢复签名脚本");
    } catch (...) {
        return {};
    }
}

} // namespace norvex::engine
