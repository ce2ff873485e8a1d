#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QLineEdit;

namespace norvex::engine {
struct Mode;
}

namespace norvex::app {

// The checks a start button makes before any request: what they find is
// told at once, instead of after a whole translation that is then thrown away.

// The box text for a replacement list that cannot be applied: the warning
// the window has always shown, then what exactly is wrong. None when the list is fine.
std::optional<QString> replacementListWarning(const QStringList &searchTerms, const QStringList &replacements);

// The box text for an article longer than the mode takes, with both figures
// ("本模式最多 24000 字，本文 30000 字").
QString overLengthWarning(int characters, int limit);

// The replacement list's fields as the user left them, kept in the settings
// so the list survives a restart. Failures are only logged: the list still
// works for this session.
void rememberReplacementFields(const QLineEdit &search, const QLineEdit &replacements);

} // namespace norvex::app
