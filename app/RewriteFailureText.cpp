#include "RewriteFailureText.h"

#include "norvex/net/ServiceFailure.h"

namespace norvex::app {

QString rewriteFailureText(const std::exception_ptr &failure)
{
    const QString text = QStringLiteral("AI写作失败！");
    if (!failure)
        return text;
    try {
        std::rethrow_exception(failure);
    } catch (const net::ServiceFailure &service) {
        return text + QLatin1Char('\n') + net::explainInChinese(service.info());
    } catch (...) {
        // Any other failure has nothing to add for the user; the log has it.
    }
    return text;
}

} // namespace norvex::app
