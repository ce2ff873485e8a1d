#include "RewriteFailureText.h"

#include "norvex/engine/FailureInChinese.h"

namespace norvex::app {

QString rewriteFailureText(const std::exception_ptr &failure)
{
    const QString text = QStringLiteral("AI写作失败！");
    // A failure with nothing to add for the user leaves the log to say more.
    const QString explanation = engine::failureInChinese(failure);
    return explanation.isEmpty() ? text : text + QLatin1Char('\n') + explanation;
}

} // namespace norvex::app
