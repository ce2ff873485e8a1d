#pragma once

#include <QString>
#include <QVector>

namespace norvex::engine {

// One piece of an article for a model to rewrite alone, and the article's
// own white space around it, which the result keeps as it stands: before
// (the article's leading white space, first piece only) and after (a
// paragraph break with the next paragraph's indent, or nothing inside a long
// paragraph).
struct RewritePiece {
    QString before;
    QString text;
    QString separatorAfter;

    friend bool operator==(const RewritePiece &, const RewritePiece &) = default;
};

inline constexpr int kDefaultRewritePieceLength = 1500;

// The article in pieces of at most maxLength code points: whole paragraphs
// together while they fit, a longer paragraph cut at sentence ends (or,
// where a sentence alone is longer, between code points). Concatenating
// every piece's before, text and separator gives the article back exactly;
// no piece's text is empty, and none starts or ends with white space that
// the article has around its paragraphs. A text of white space alone gives
// no piece.
QVector<RewritePiece> cutForRewriting(const QString &article, int maxLength = kDefaultRewritePieceLength);

} // namespace norvex::engine
