/*
 * Counts and splits text by Unicode code points instead of UTF-16 units, so a surrogate pair is
 * never cut apart.
 */
#include "norvex/engine/CodePoints.h"

namespace norvex::engine {
namespace {

// True when a surrogate pair starts at UTF-16 index i.
bool pairStartsAt(const QString &text, int i)
{
    return i + 1 < text.size() && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate();
}

} // namespace

int codePointCount(const QString &text)
{
    int count = 0;
    // A lone surrogate counts as one code point.
    for (int i = 0; i < text.size(); i += pairStartsAt(text, i) ? 2 : 1)
        ++count;
    return count;
}

QStringList splitByCodePoints(const QString &text, int pieceSize)
{
    QStringList pieces;
    int start = 0;
    int inPiece = 0;
    for (int i = 0; i < text.size();) {
        i += pairStartsAt(text, i) ? 2 : 1;
        if (++inPiece == pieceSize) {
            pieces.append(text.mid(start, i - start));
            start = i;
            inPiece = 0;
        }
    }
    // A shorter remainder becomes the last piece; for example, "a😀b" with size 2 gives "a😀" and
    // "b". Empty text gives no pieces, and a size of zero or less gives one piece.
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

} // namespace norvex::engine
