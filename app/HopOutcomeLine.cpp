/*
 * Turns a hop's outcome into one console line naming each back-end passed over with its reason and
 * the back-end that served; there is no line when none was passed over.
 */
#include "HopOutcomeLine.h"

#include <QStringList>

namespace norvex::app {

std::optional<QString> hopOutcomeLine(const engine::HopOutcome &outcome)
{
    if (outcome.passedOver.isEmpty())
        return std::nullopt;
    QStringList skipped;
    for (const auto &[backend, why] : outcome.passedOver)
        skipped.append(QStringLiteral("%1 未成功（%2）").arg(engine::backendName(backend), why));
    return QStringLiteral("%1：%2，由 %3 完成")
        .arg(outcome.hop, skipped.join(QStringLiteral("，")), engine::backendName(outcome.served));
}

} // namespace norvex::app
