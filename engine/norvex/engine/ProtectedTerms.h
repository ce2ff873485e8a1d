#pragma once

#include "norvex/Errors.h"

#include <QChar>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

namespace norvex::engine {

// What a rewrite must give back as it was written: the user's terms (brand
// and product names, keywords, names of people and places) and, when
// switched on, the numbers and dates or the web addresses and Latin words
// found in the article.
struct TermProtection {
    // More terms than this, or a longer term, is not a list a person typed:
    // the rest is left out.
    static constexpr int kMaxTerms = 500;
    static constexpr int kMaxTermLength = 100;

    QStringList terms;
    bool numbersAndDates = false; // 3.5万元, 25%, 2026年12月17日, 8:30
    bool urlsAndLatin = false;    // https://..., a@b.cn, X-2000

    bool isEmpty() const;
    friend bool operator==(const TermProtection &, const TermProtection &) = default;
};

// The terms of a list that count: blanks around each trimmed, empty ones,
// longer ones than kMaxTermLength and repeats left out, at most kMaxTerms.
QStringList usableTerms(const QStringList &terms);

// The terms of a list as a user types them, one a line or separated by
// "|", "，" or ",", as usableTerms takes them. A term holding one of those
// (1,299元) goes into TermProtection::terms as one item instead.
QStringList parseProtectedTerms(const QString &text);

// How a placeholder is written in the text a back-end gets. Translators keep
// a code that looks like a model number ("ZX3Q": Latin capitals round a
// number, the closing letter so that ZX1Q is no part of ZX12Q) in both
// directions, whereas the braces of a template field are often dropped or
// turned full-width by them; chat models, in turn, are trained to keep
// template fields ("{{3}}") and are told so.
enum class PlaceholderForm { code, braces };

// A lost, altered or repeated placeholder in a back-end's answer: that try
// could not keep the protected terms. Another form or back-end may.
class PlaceholderLostError : public Failure {
public:
    PlaceholderLostError(QSet<QChar> lost, const QStringList &terms);
    const QSet<QChar> &lost() const { return m_lost; }

private:
    QSet<QChar> m_lost;
};

// One article with its protected terms put aside: every occurrence (the
// longest first where two overlap) stands in the masked text as one
// private-use character per term, which no splitting cuts and which is
// written in a back-end's form only for the request. The hops record here
// which terms they could not keep.
class ProtectedArticle {
public:
    ProtectedArticle(const QString &text, const TermProtection &protection);

    const QString &masked() const { return m_masked; }
    // How many occurrences the article held.
    int held() const { return m_held; }
    // How many of them come out as they were written.
    int kept() const;
    // The terms that did not, in the order they first occur.
    QStringList lostTerms() const;

    bool holdsPlaceholders(const QString &piece) const;

    // The piece as a back-end gets it in `form`; nullopt when the piece
    // already holds the form's text of its own (it could not be told apart).
    std::optional<QString> dressed(const QString &piece, PlaceholderForm form) const;
    // A back-end's answer to dressed(piece, form) with the placeholders
    // back in the masked form; throws PlaceholderLostError when any came
    // back other than exactly as often as the piece holds it.
    QString undressed(const QString &answer, const QString &piece, PlaceholderForm form) const;
    // The piece with these placeholders given up: their terms written out,
    // counted as not kept.
    QString givenUp(const QString &piece, const QSet<QChar> &placeholders);

    QSet<QChar> placeholdersIn(const QString &piece) const;

    // One back-end's answer to the piece with the placeholders in each form
    // in turn (`ask` is one try of the written piece), until one keeps them
    // all; else PlaceholderLostError naming every one lost on the way.
    QString askedKeeping(const QString &piece, const QVector<PlaceholderForm> &forms,
                         const std::function<QString(const QString &wire, PlaceholderForm form)> &ask) const;

    // The piece through `serve` (every way through; it adds to `lost` what
    // the ways that answered lost); when none kept them, again with those
    // placeholders given up, until the piece is served or fails for
    // another reason. Nothing is lost that one way could keep.
    QString servedGivingUp(const QString &piece,
                           const std::function<QString(const QString &piece, QSet<QChar> *lost)> &serve);

    // A text on its way shown to a person (a model's rewrite as it streams
    // in): every placeholder, masked or in `form`, as its term. Counts nothing.
    QString preview(const QString &text, PlaceholderForm form) const;

    // The result with every term back. A placeholder missing from it counts
    // as lost; none is ever left in it.
    QString restored(const QString &result);

    // The sentence added to a chat model's instruction for a piece with
    // placeholders in `form`.
    static QString keepInstruction(PlaceholderForm form);

private:
    QString termOf(QChar placeholder) const { return m_terms.value(placeholder); }

    QString m_masked;
    QHash<QChar, QString> m_terms; // placeholder → term
    QVector<QChar> m_order;        // placeholders in order of first occurrence
    QHash<QChar, int> m_counts;    // occurrences in the article
    QMap<QChar, int> m_lost;       // occurrences given up
    int m_held = 0;
};

} // namespace norvex::engine
