#pragma once

#include <QString>
#include <QStringList>

namespace norvex::engine {

// Cuts a field's text at every "," and "，"; nothing trimmed, empty pieces kept.
QStringList splitTerms(const QString &field);

// Applies pair i (searchTerms[i] -> replacements[i]) for each search term in order, literally,
// left to right, non-overlapping; an empty term inserts its replacement before
// every character and after the last. Throws ReplacementMismatch when a search
// term has no replacement.
QString applyReplacements(const QString &text, const QStringList &searchTerms, const QStringList &replacements);

} // namespace norvex::engine
