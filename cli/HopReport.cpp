/*
 * Turns hop outcomes into lines for the user and lets each distinct line through only once per
 * article. localHopName adapts a hop's name to English output, hopOutcomeLine builds one line per
 * passed-over back-end, and HopReport::heard builds a key to drop repeats before handing the text
 * to its say callback.
 */
#include "HopReport.h"

#include "Messages.h"

namespace norvex::cli {

QString localHopName(const QString &hop)
{
    if (messages::currentLanguage() == messages::Language::chinese)
        return hop;
    QString name = hop;
    // Example: "百度 英→中" becomes "Baidu en→zh"; the Chinese hop string itself stays unchanged in
    // the key built by heard.
    name.replace(QStringLiteral("百度"), QStringLiteral("Baidu"));
    name.replace(QStringLiteral("中"), QStringLiteral("zh"));
    name.replace(QStringLiteral("英"), QStringLiteral("en"));
    return name;
}

QString hopOutcomeLine(const engine::HopOutcome &outcome)
{
    QStringList lines;
    for (const auto &[backend, why] : outcome.passedOver)
        lines << messages::hopPassedOver(localHopName(outcome.hop), engine::backendName(backend), why,
                                         engine::backendName(outcome.served));
    return lines.join(QLatin1Char('\n'));
}

void HopReport::heard(const engine::HopOutcome &outcome)
{
    if (outcome.passedOver.isEmpty())
        return;
    // The key follows the order of passedOver, so the same back-ends passed over in a different
    // order make a new key and are said again.
    QString key = outcome.hop + QLatin1Char('|') + engine::backendName(outcome.served);
    for (const auto &passed : outcome.passedOver)
        key += QLatin1Char('|') + engine::backendName(passed.first);
    if (m_said.contains(key))
        return;
    m_said.insert(key);
    m_say(hopOutcomeLine(outcome));
}

} // namespace norvex::cli
