#pragma once

#include <QString>
#include <QVector>

namespace norvex::engine {

// How much of a source text survives in its rewrite, counted the way Chinese
// duplicate checkers count: white space (Unicode White_Space, U+3000
// included) is dropped from both texts, lengths are in code points, and a
// source character is kept when it lies inside a run of at least
// keptRunLength consecutive characters that also occurs in the rewrite.
//
// Percentages are held in tenths of a percent, rounded half away from zero;
// originality is 100 % minus the kept share as shown, so that the two figures
// always add up to 100.0 %.

inline constexpr int keptRunLength = 13;
inline constexpr int containmentGramLength = 8;

struct OriginalityFigures {
    int sourceCharacters = 0;  // without white space
    int rewriteCharacters = 0; // without white space
    int keptCharacters = 0;
    int distinctGrams = 0;  // distinct runs of 8 in the source
    int containedGrams = 0; // of those, found in the rewrite
    int keptTenths = 0;
    int originalityTenths = 1000;
    int containmentTenths = 0;
};

OriginalityFigures scoreOriginality(const QString &source, const QString &rewrite);

// How many characters of a text the figures count: its code points without
// white space (OriginalityFigures::sourceCharacters of that text).
int scoredLength(const QString &text);

// A piece of a text, in UTF-16 positions of the text as given (white space
// included), that belongs to a kept run.
struct TextRange {
    int start = 0;
    int length = 0;
    friend bool operator==(const TextRange &a, const TextRange &b)
    {
        return a.start == b.start && a.length == b.length;
    }
};

// The parts of text that lie inside a run of at least keptRunLength
// characters (white space ignored) that also occurs in other. Called with the
// source first it marks the source's kept wording, with the rewrite first the
// same wording in the rewrite. White space between two kept characters is
// part of the range; adjacent ranges are merged.
QVector<TextRange> keptRanges(const QString &text, const QString &other);

// "66.7" for 667 tenths.
QString percentText(int tenths);

// part / whole in tenths of a percent, rounded half away from zero; 0 when
// whole is 0.
int tenthsOfPercent(long long part, long long whole);

} // namespace norvex::engine
