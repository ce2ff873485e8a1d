#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace norvex::engine {

// Cuts a field's text at every "," and "，"; nothing trimmed, empty pieces kept.
QStringList splitTerms(const QString &field);

// Applies pair i (searchTerms[i] -> replacements[i]) for each search term in order, literally,
// left to right, non-overlapping; an empty term inserts its replacement before
// every character and after the last. Throws ReplacementMismatch when a search
// term has no replacement.
QString applyReplacements(const QString &text, const QStringList &searchTerms, const QStringList &replacements);

// What makes a replacement list unusable, found before any text is sent.
struct ReplacementListProblem {
    enum class Kind {
        missingReplacement, // fewer replacements than search terms: applying would fail
        emptySearchTerm,    // a stray comma made an empty term with a replacement, which would
                            // be put between every two characters
    };
    Kind kind = Kind::missingReplacement;
    int position = 0; // of the term, counted from 1 as a person counts
};
// None for a list that applies cleanly. A single empty term stays allowed
// (both fields empty, or a word inserted everywhere on purpose), as does a
// pair of two empty terms from a trailing comma in both fields.
std::optional<ReplacementListProblem> checkReplacementList(const QStringList &searchTerms,
                                                           const QStringList &replacements);
// The problem for a person, in Chinese, with the counts of both fields.
QString describeReplacementProblem(const ReplacementListProblem &problem, const QStringList &searchTerms,
                                   const QStringList &replacements);

} // namespace norvex::engine
