#pragma once

#include <QString>
#include <QStringList>

namespace norvex::engine {

// Cuts a field's text at every "," and "，"; nothing trimmed, empty pieces kept.
QStringList split_terms(const QString &field);

// Applies pair i (key1[i] -> key2[i]) for each search term in order, literally,
// left to right, non-overlapping; an empty term inserts its replacement before
// every character and after the last. Throws ReplacementMismatch when a search
// term has no replacement.
QString apply_replacements(const QString &text, const QStringList &key1, const QStringList &key2);

} // namespace norvex::engine
