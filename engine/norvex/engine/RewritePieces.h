#pragma once

#include <QString>
#include <QVector>

namespace norvex::engine {

// One piece of an article for a model to rewrite alone, and the article's
// own text that follows it (a paragraph break, or nothing inside a long
// paragraph), which the result keeps as it stands.
struct RewritePiece {
    QString text;
    QString separatorAfter;

    friend bool operator==(const RewritePiece &, const RewritePiece &) = default;
};

inline constexpr int kDefaultRewritePieceLength = 1500;

// The article in pieces of at most maxLength code points: whole paragraphs
// together while they fit, a longer paragraph cut at sentence ends (or,
// where a sentence alone is longer, between code points). Concatenating
// every piece's text and separator gives the article back exactly; no piece
// is empty or white space alone. Line breaks at the very start stay with
// the first piece.
QVector<RewritePiece> cutForRewriting(const QString &article, int maxLength = kDefaultRewritePieceLength);

} // namespace norvex::engine
