#pragma once

#include <QString>
#include <QStringList>

namespace norvex::engine {

// Lengths and cuts in characters (code points) rather than UTF-16 units: a
// surrogate pair counts as one character and is never cut apart; an unpaired
// surrogate counts as one character on its own.

int codePointCount(const QString &text);

// Consecutive pieces of pieceSize characters, the last holding the rest
// (1 to pieceSize characters). An empty text gives no pieces.
QStringList splitByCodePoints(const QString &text, int pieceSize);

} // namespace norvex::engine
