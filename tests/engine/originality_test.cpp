/*
 * Tests originality scoring: scoreOriginality compares a source with a rewrite and gives figures
 * in tenths of a percent, and keptRanges marks where the kept wording lies. One suite checks
 * hand-worked tables and one checks range tables. A third compares random rewrites under a fixed
 * seed against a plain std::u32string reference. The reference spells out the rules: Unicode white
 * space is dropped before comparing, and characters are code points. A source character is kept
 * when it lies in a run of 13 or more found in the rewrite. Containment is the share of distinct
 * 8-character runs of the source found in the rewrite.
 */
#include "norvex/engine/Originality.h"

#include <QString>
#include <QStringView>
#include <QVector>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <set>
#include <string>

namespace {

using norvex::engine::keptRanges;
using norvex::engine::OriginalityFigures;
using norvex::engine::percentText;
using norvex::engine::scoreOriginality;
using norvex::engine::TextRange;

// The u"" literals carry CJK text and emoji as UTF-16. QStringView reads up to the terminating
// null.
QString qs(const char16_t *utf16)
{
    return QStringView(utf16).toString();
}

// ---- Figures worked out by hand -------------------------------------------

struct HandCase {
    const char *name;
    const char16_t *source;
    const char16_t *rewrite;
    const char *kept;
    const char *originality;
    const char *containment;
};

void PrintTo(const HandCase &c, std::ostream *os)
{
    *os << c.name;
}

class OriginalityByHand : public ::testing::TestWithParam<HandCase> {};

// Originality is 1000 tenths minus kept, and percentText renders tenths with one decimal, so 813
// becomes "81.3".
TEST_P(OriginalityByHand, GivesTheWorkedOutFigures)
{
    const HandCase &c = GetParam();
    const OriginalityFigures figures = scoreOriginality(qs(c.source), qs(c.rewrite));
    EXPECT_EQ(percentText(figures.keptTenths), QString::fromUtf8(c.kept));
    EXPECT_EQ(percentText(figures.originalityTenths), QString::fromUtf8(c.originality));
    EXPECT_EQ(percentText(figures.containmentTenths), QString::fromUtf8(c.containment));
}

// More worked rows: twelve copied characters stay below the run of 13, so nothing is kept, yet all
// 5 of their 8-runs are found, giving containment 100. Seven characters hold no 8-run, so
// containment falls to 0. A comma is not white space, so it splits the rewrite into runs of 7 and
// 6. In TwoRunsFromDifferentPlaces, 19 distinct 8-runs exist, and 6 lie in each half. The runs
// spanning M and a are not found, so containment is 12/19, which rounds to 63.2.
INSTANTIATE_TEST_SUITE_P(
    Table, OriginalityByHand,
    ::testing::Values(
        HandCase{"EmptySource", u"", u"一二三四五六七八九十甲乙丙", "0.0", "100.0", "0.0"},
        HandCase{"OnlyWhiteSpaceSource", u" \u3000\n\t\u2028\u00A0", u"一二三", "0.0", "100.0", "0.0"},
        HandCase{"SevenCharactersCopied", u"一二三四五六七", u"一二三四五六七", "0.0", "100.0", "0.0"},
        HandCase{"TwelveCharactersCopied", u"一二三四五六七八九十甲乙", u"一二三四五六七八九十甲乙", "0.0", "100.0",
                 "100.0"},
        HandCase{"ThirteenCharactersCopied", u"一二三四五六七八九十甲乙丙", u"一二三四五六七八九十甲乙丙", "100.0",
                 "0.0", "100.0"},
        HandCase{"WhiteSpaceInsideTheRun", u"一二三 四五六\u3000七八\n九十甲乙丙", u"一二三四五六七八九十甲乙丙",
                 "100.0", "0.0", "100.0"},
        HandCase{"WhiteSpaceInsideTheRewrite", u"ABCDEFGHIJKLM", u"ABCDEFG\u3000HIJKLM", "100.0", "0.0", "100.0"},
        HandCase{"PunctuationBreaksTheRun", u"ABCDEFGHIJKLM", u"ABCDEFG,HIJKLM", "0.0", "100.0", "0.0"},
        // 15 UTF-16 units but 12 characters: no run of 13.
        HandCase{"EmojiCountOnce", u"😀😁😂一二三四五六七八九", u"😀😁😂一二三四五六七八九", "0.0", "100.0", "100.0"},
        HandCase{"EmojiInsideAKeptRun", u"😀😁😂一二三四五六七八九十", u"前😀😁😂一二三四五六七八九十后", "100.0", "0.0",
                 "100.0"},
        // 13 of 26 kept; 6 of the 19 distinct runs of 8 lie in ABCDEFGHIJKLM.
        HandCase{"HalfKept", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"ABCDEFGHIJKLMxyz", "50.0", "50.0", "31.6"},
        // 13 of 16 is 81.25 %: half away from zero gives 81.3; 6 of 9 runs of 8.
        HandCase{"RoundsHalfAwayFromZero", u"ABCDEFGHIJKLMNOP", u"ABCDEFGHIJKLM", "81.3", "18.7", "66.7"},
        // Ten equal characters hold one distinct run of 8.
        HandCase{"RepeatedRunsCountOnce", u"aaaaaaaaaa", u"xaaaaaaaax", "0.0", "100.0", "100.0"},
        HandCase{"TwoRunsFromDifferentPlaces", u"ABCDEFGHIJKLMabcdefghijklm", u"abcdefghijklm-ABCDEFGHIJKLM", "100.0",
                 "0.0", "63.2"},
        HandCase{"NothingInCommon", u"ABCDEFGHIJKLMNOP", u"abcdefghijklmnop", "0.0", "100.0", "0.0"}));

// ---- Where the kept runs lie in the text as given ---------------------------

struct RangeCase {
    // Expected ranges are start and length in UTF-16 units of text, the first string.
    const char *name;
    const char16_t *text;
    const char16_t *other;
    QVector<TextRange> expected;
};

void PrintTo(const RangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeptRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(KeptRanges, MarkTheKeptWordingInTheGivenText)
{
    const RangeCase &c = GetParam();
    // keptRanges(text, other) marks the wording of text that is kept in other.
    const QVector<TextRange> ranges = keptRanges(qs(c.text), qs(c.other));
    ASSERT_EQ(ranges.size(), c.expected.size());
    for (int i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(ranges[i].start, c.expected[i].start) << "range " << i;
        EXPECT_EQ(ranges[i].length, c.expected[i].length) << "range " << i;
    }
}

// In WhiteSpaceInsideCounts, A sits at unit 3 and M at unit 16, so the range {3, 14} includes the
// inner space while 文 and 后 stay outside. In SurrogatePairsWhole, the emoji and twelve letters
// make exactly 13 characters, but 14 units. In TwoSeparateRuns, the two dashes at units 13 and 14
// fall between the ranges.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptRanges,
    ::testing::Values(RangeCase{"NothingKept", u"ABCDEFGHIJKL", u"ABCDEFGHIJKL", {}},
                      RangeCase{"EmptyOther", u"ABCDEFGHIJKLM", u"", {}},
                      RangeCase{"WhiteSpaceInsideCounts", u"前 文ABCDEFGHIJK LM后", u"xABCDEFGHIJKLMy", {{3, 14}}},
                      RangeCase{"SurrogatePairsWhole", u"😀ABCDEFGHIJKL!", u"-😀ABCDEFGHIJKL-", {{0, 14}}},
                      RangeCase{"TwoSeparateRuns",
                                u"ABCDEFGHIJKLM--abcdefghijklm",
                                u"abcdefghijklm ABCDEFGHIJKLM",
                                {{0, 13}, {15, 13}}}));

// ---- Agreement with a plain reference on random texts -----------------------

// Unicode's White_Space property, listed out rather than asked of Qt.
bool isWhiteSpace(char32_t c)
{
    // Units 0x9 through 0xD cover tab, line feed, vertical tab, form feed and carriage return.
    return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string withoutWhiteSpace(const QString &text)
{
    // toUcs4 joins each surrogate pair into one code point, so an emoji counts as one character.
    std::u32string out;
    for (const uint c : text.toUcs4())
        if (!isWhiteSpace(c))
            out.push_back(c);
    return out;
}

// The definitions read literally: from each start the longest run found in
// the rewrite by plain search; runs of 13 or more mark their characters.
std::vector<bool> referenceKept(const std::u32string &source, const std::u32string &rewrite)
{
    std::vector<bool> kept(source.size(), false);
    for (size_t start = 0; start < source.size(); ++start) {
        // From each start, the run grows while the next-longer substring still occurs anywhere in
        // the rewrite. Any substring of a found string is also found, so the first miss marks the
        // longest run.
        size_t length = 0;
        while (start + length < source.size() && rewrite.find(source.substr(start, length + 1)) != std::u32string::npos)
            ++length;
        // Runs from later starts overlap earlier ones and mark the same characters again. A
        // shorter run starting inside a kept run adds nothing.
        if (length >= 13)
            std::fill(kept.begin() + static_cast<long>(start), kept.begin() + static_cast<long>(start + length), true);
    }
    return kept;
}

struct ReferenceFigures {
    int keptTenths = 0;
    int originalityTenths = 1000;
    int containmentTenths = 0;
};

// std::lround rounds halves away from zero: 13 of 16 gives 812.5, which becomes 813. An empty
// whole, meaning no source characters or no 8-runs, gives 0.
int roundedTenths(size_t part, size_t whole)
{
    return whole == 0 ? 0
                      : static_cast<int>(std::lround(1000.0 * static_cast<double>(part) / static_cast<double>(whole)));
}

ReferenceFigures referenceFigures(const QString &sourceText, const QString &rewriteText)
{
    const std::u32string source = withoutWhiteSpace(sourceText);
    const std::u32string rewrite = withoutWhiteSpace(rewriteText);
    ReferenceFigures figures;
    // A source that is empty once white space is dropped keeps the defaults: 0 kept, 1000
    // originality, 0 containment.
    if (source.empty())
        return figures;
    const std::vector<bool> kept = referenceKept(source, rewrite);
    figures.keptTenths = roundedTenths(static_cast<size_t>(std::count(kept.begin(), kept.end(), true)), source.size());
    figures.originalityTenths = 1000 - figures.keptTenths;
    // A set holds each distinct 8-run once. Ten equal characters give one run, and a source under
    // 8 characters gives none.
    std::set<std::u32string> grams;
    for (size_t start = 0; start + 8 <= source.size(); ++start)
        grams.insert(source.substr(start, 8));
    size_t contained = 0;
    for (const std::u32string &gram : grams)
        contained += rewrite.find(gram) != std::u32string::npos ? 1 : 0;
    figures.containmentTenths = roundedTenths(contained, grams.size());
    return figures;
}

// Characters a rewrite is made of: common Chinese characters from a small
// set (so that short runs repeat by chance), letters, emoji and white space
// of several kinds.
char32_t randomCharacter(std::mt19937 &random)
{
    static const char32_t spaces[] = {U' ', U'\u3000', U'\n', U'\t', U'\u00A0', U'\u2028'};
    // Out of 20 draws: 12 pick one of 41 CJK characters, 3 a letter a to e, 3 one of five emoji,
    // and 2 white space. The small pools make short runs repeat by chance.
    const int kind = std::uniform_int_distribution<int>(0, 19)(random);
    if (kind < 12)
        return static_cast<char32_t>(std::uniform_int_distribution<int>(0x4E00, 0x4E00 + 40)(random));
    if (kind < 15)
        return static_cast<char32_t>(std::uniform_int_distribution<int>('a', 'e')(random));
    if (kind < 18)
        return static_cast<char32_t>(std::uniform_int_distribution<int>(0x1F600, 0x1F604)(random));
    return spaces[std::uniform_int_distribution<size_t>(0, std::size(spaces) - 1)(random)];
}

std::u32string randomSource(std::mt19937 &random, int length)
{
    std::u32string text;
    for (int i = 0; i < length; ++i)
        text.push_back(randomCharacter(random));
    return text;
}

// The source with about changedShare of its characters replaced, dropped or
// followed by a new one.
std::u32string changed(std::mt19937 &random, const std::u32string &source, double changedShare)
{
    // Each source character is changed with probability changedShare. A change replaces it, drops
    // it, or keeps it and adds a new character after it, so the rewrite can shrink or grow.
    std::bernoulli_distribution change(changedShare);
    std::uniform_int_distribution<int> how(0, 2);
    std::u32string out;
    for (const char32_t c : source) {
        if (!change(random)) {
            out.push_back(c);
            continue;
        }
        switch (how(random)) {
        case 0:
            out.push_back(randomCharacter(random));
            break;
        case 1:
            break;
        default:
            out.push_back(c);
            out.push_back(randomCharacter(random));
        }
    }
    return out;
}

QString fromUcs4(const std::u32string &text)
{
    // The cast assumes texts far below INT_MAX code points; these tests stay under 300.
    return QString::fromUcs4(text.data(), static_cast<int>(text.size()));
}

struct RandomCase {
    const char *name;
    double changedShare;
    int minLength;
    int maxLength;
};

void PrintTo(const RandomCase &c, std::ostream *os)
{
    *os << c.name;
}

class OriginalityAgainstReference : public ::testing::TestWithParam<RandomCase> {};

TEST_P(OriginalityAgainstReference, AgreesOnRandomRewrites)
{
    const RandomCase &c = GetParam();
    // Every case restarts the generator from the same seed, so its 60 rounds are the same on each
    // run.
    std::mt19937 random(20261217);
    for (int round = 0; round < 60; ++round) {
        const int length = std::uniform_int_distribution<int>(c.minLength, c.maxLength)(random);
        const std::u32string source = randomSource(random, length);
        const QString sourceText = fromUcs4(source);
        const QString rewriteText = fromUcs4(changed(random, source, c.changedShare));
        const OriginalityFigures figures = scoreOriginality(sourceText, rewriteText);
        const ReferenceFigures expected = referenceFigures(sourceText, rewriteText);
        SCOPED_TRACE(testing::Message() << "round " << round << " source " << sourceText.toStdString() << " rewrite "
                                        << rewriteText.toStdString());
        EXPECT_EQ(figures.keptTenths, expected.keptTenths);
        EXPECT_EQ(figures.originalityTenths, expected.originalityTenths);
        EXPECT_EQ(figures.containmentTenths, expected.containmentTenths);

        // The ranges hold exactly the kept characters, in the text as given.
        int inRanges = 0;
        // Summing the non-white-space characters inside the ranges must give keptCharacters. This
        // ties the ranges, which may contain white space, to the count the figures are built from.
        for (const TextRange &range : keptRanges(sourceText, rewriteText))
            inRanges += static_cast<int>(withoutWhiteSpace(sourceText.mid(range.start, range.length)).size());
        EXPECT_EQ(inRanges, figures.keptCharacters);
    }
}

// NothingChanged makes the rewrite equal the source, so every character is kept once 13 or more
// non-white-space characters remain, and none are kept otherwise. ShortSources stays below 13
// characters, so nothing is kept, and sources under 8 characters have no 8-runs at all.
INSTANTIATE_TEST_SUITE_P(Table, OriginalityAgainstReference,
                         ::testing::Values(RandomCase{"TenPercentChanged", 0.10, 20, 300},
                                           RandomCase{"ThirtyPercentChanged", 0.30, 20, 300},
                                           RandomCase{"SixtyPercentChanged", 0.60, 20, 300},
                                           RandomCase{"NothingChanged", 0.0, 0, 40},
                                           RandomCase{"ShortSources", 0.10, 0, 9}));

} // namespace
