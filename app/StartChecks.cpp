/*
 * Builds the warning texts that a start shows before any request is made, and stores the
 * replacement fields in the settings.
 */
#include "StartChecks.h"

#include "norvex/batch/BatchEvent.h"
#include "norvex/engine/CodePoints.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Replacement.h"
#include "norvex/engine/TextSplitting.h"
#include "norvex/storage/SettingsStore.h"

#include <QDebug>
#include <QLineEdit>

#include <exception>

namespace norvex::app {

std::optional<QString> replacementListWarning(const QStringList &searchTerms, const QStringList &replacements)
{
    const auto problem = engine::checkReplacementList(searchTerms, replacements);
    // No problem from the engine's check means the list can be applied.
    if (!problem)
        return std::nullopt;
    return QStringLiteral("文本内容不对应!\n") +
           engine::describeReplacementProblem(*problem, searchTerms, replacements);
}

QString overLengthWarning(int characters, int limit)
{
    // The arguments fill the placeholders in order: %1 the batch over-length marker, %2 the limit,
    // %3 the article's count. For example, a limit of 24000 and an article of 30000 characters.
    return QStringLiteral("%1\n本模式最多 %2 字，本文 %3 字。请把文章分成几篇再写。")
        .arg(batch::kOverLengthText)
        .arg(limit)
        .arg(characters);
}

void rememberReplacementFields(const QLineEdit &search, const QLineEdit &replacements)
{
    // Any std::exception from the store is logged rather than rethrown, so a failed save never
    // interrupts the caller.
    try {
        storage::saveSettings(
            {{storage::keys::replacementSearch, search.text()}, {storage::keys::replacementWith, replacements.text()}});
    } catch (const std::exception &e) {
        qWarning().noquote() << "The replacement list was not remembered:" << e.what();
    }
}

} // namespace norvex::app
