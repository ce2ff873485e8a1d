/*
 * Tests the search-and-replace list. splitTerms cuts each typed field at half- or full-width
 * commas, and applyReplacements runs the pairs over the text one after another, each over the
 * whole result of those before, throwing ReplacementMismatch when a search term has no
 * replacement. checkReplacementList judges the two lists before any text is seen, and
 * describeReplacementProblem puts into words what it finds.
 */
#include "norvex/Errors.h"
#include "norvex/engine/Replacement.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

// Shows the text and its UTF-16 units, since a misplaced surrogate looks the
// same as a right one once printed.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << "\" [";
    // Prints each UTF-16 unit in hex, then switches back with std::dec so the stream is left in
    // decimal.
    for (const QChar c : text)
        *os << ' ' << std::hex << c.unicode() << std::dec;
    *os << " ]";
}

namespace {

using norvex::ReplacementMismatch;
using norvex::engine::applyReplacements;
using norvex::engine::checkReplacementList;
using norvex::engine::describeReplacementProblem;
using norvex::engine::ReplacementListProblem;
using norvex::engine::splitTerms;

// One row: the two fields as the user typed them, the text a rewrite returned,
// and what the list makes of it (nullopt: the fields do not correspond).
// UTF-16 literals, so that a lone surrogate can be spelt.
struct Case {
    const char *name;
    const char16_t *searchField;
    const char16_t *replaceField;
    const char16_t *text;
    // nullopt means applying must throw ReplacementMismatch.
    std::optional<const char16_t *> expected;
};

QString qs(const char16_t *utf16)
{
    // QStringView reads up to the terminating zero and copies the units as they are, so a lone
    // surrogate reaches the code under test unchanged.
    return QStringView(utf16).toString();
}

// Gives only the row's name in a failure message.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ReplacementList : public ::testing::TestWithParam<Case> {};

TEST_P(ReplacementList, AppliesFieldsToText)
{
    const Case &c = GetParam();
    // Both fields are split the same way, as the user's typing would be.
    const QStringList searchTerms = splitTerms(qs(c.searchField));
    const QStringList replacements = splitTerms(qs(c.replaceField));
    if (c.expected) {
        EXPECT_EQ(applyReplacements(qs(c.text), searchTerms, replacements), qs(*c.expected));
    } else {
        EXPECT_THROW(applyReplacements(qs(c.text), searchTerms, replacements), ReplacementMismatch);
    }
}

// ChainAToBToC turns AB-A into BB-B by A→B, then into CC-C by B→C. InsertionNotRescannedBySamePair
// gives aabaa because a pair never looks at its own insertions. ThreeLettersTwoLetterTerm gives ba
// because matches run left to right without overlapping. An empty search term inserts its
// replacement at each boundary between code points, so ab becomes -a-b- before -→+ makes it +a+b+.
const Case cases[] = {
    {"BothFieldsEmpty", u"", u"", u"原文不变 abc", u"原文不变 abc"},
    {"BothCommaKindsMixed", u"猫,狗，鸟", u"cat，dog,bird", u"猫和狗看鸟", u"cat和dog看bird"},
    {"BlankAfterCommaBelongsToNextTerm", u"a, b", u"x,y", u"a b ab", u"xy xb"},
    {"BlanksAroundTermKept", u" 的 ", u"", u"我 的 书的", u"我书的"},
    {"TrailingCommaInBothFields", u"a,", u"b,", u"aa", u"bb"},
    {"DoubledCommaInBothFields", u"a,,c", u"1，，3", u"abc", u"1b3"},
    {"TrailingCommaInSearchFieldOnly", u"a,", u"b", u"aa", std::nullopt},
    {"LeadingCommaInSearchFieldOnly", u"，a", u"", u"a", std::nullopt},
    {"MissingReplacementAfterWorkingPairs", u"a,b,c", u"x,y", u"abc", std::nullopt},
    {"EmptyTermIntoText", u"", u"-", u"abc", u"-a-b-c-"},
    {"EmptyTermIntoEmptyText", u"", u"好", u"", u"好"},
    {"EmptyTermWithLongerInsertion", u"", u"<>", u"中文", u"<>中<>文<>"},
    {"EmptyTermThenTermMatchingInsertion", u",-", u"-,+", u"ab", u"+a+b+"},
    {"EmptyReplacementDeletes", u"的", u"", u"我的书的", u"我书"},
    {"ChainAToBToC", u"A,B", u"B,C", u"AB-A", u"CC-C"},
    {"LaterTermInsideEarlierReplacement", u"猫,小", u"小猫,大", u"猫和小狗", u"大猫和大狗"},
    {"InsertionNotRescannedBySamePair", u"a", u"aa", u"aba", u"aabaa"},
    {"ThreeLettersTwoLetterTerm", u"aa", u"b", u"aaa", u"ba"},
    {"FourLettersTwoLetterTerm", u"aa", u"b", u"aaaa", u"bb"},
    {"CaseSensitive", u"a,B", u"x,y", u"aAbB", u"xAby"},
    {"SurplusReplacementsIgnored", u"a", u"x,y,z", u"ab", u"xb"},
    {"EmptyFieldWithSurplusReplacements", u"", u"x,y", u"ab", u"xaxbx"},
    {"NoOccurrence", u"狗", u"猫", u"没有", u"没有"},
    {"WholeTextReplaced", u"全部", u"", u"全部", u""},
    {"EmptyTermAroundSurrogatePairs", u"", u"|", u"a😀b😀", u"|a|😀|b|😀|"},
    {"SurrogatePairAsTerm", u"😀", u"笑", u"😀a😀", u"笑a笑"},
    // Half of a pair is not a code point of the text, so it never matches.
    {"LoneLowSurrogateTermDoesNotSplitPair", u"\xDE00", u"x", u"😀", u"😀"},
    {"LoneHighSurrogateTermDoesNotSplitPair", u"\xD83D", u"x", u"😀", u"😀"},
    {"EmptyTermAroundLoneSurrogate", u"", u"|", u"a\xD83D", u"|a|\xD83D|"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReplacementList, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(ReplacementMismatchMessage, NamesTheTermWithoutReplacement)
{
    try {
        // The second term, 缺, has no replacement in a one-item list.
        applyReplacements(QStringLiteral("abc"), {QStringLiteral("a"), QStringLiteral("缺")}, {QStringLiteral("x")});
        FAIL() << "the second search term has no replacement";
    } catch (const ReplacementMismatch &e) {
        // The message must name the term left without a replacement.
        EXPECT_TRUE(e.message().contains(QStringLiteral("缺"))) << e.what();
    }
}

TEST(ReplacementListCheck, FindsWhatWouldFailOrSpoilEveryResultBeforeAnyText)
{
    using Kind = ReplacementListProblem::Kind;
    const struct {
        const char *what;
        QString search;
        QString with;
        std::optional<ReplacementListProblem> problem;
    } cases[] = {
        {"both fields empty", QString(), QString(), std::nullopt},
        {"one pair", QStringLiteral("甲"), QStringLiteral("乙"), std::nullopt},
        {"surplus replacements are ignored", QStringLiteral("a"), QStringLiteral("x,y"), std::nullopt},
        {"a word inserted everywhere on purpose", QString(), QStringLiteral("x"), std::nullopt},
        {"trailing comma in both fields", QStringLiteral("a,"), QStringLiteral("x,"), std::nullopt},
        {"one replacement short", QStringLiteral("a,b"), QStringLiteral("x"),
         ReplacementListProblem{Kind::missingReplacement, 2}},
        {"full-width commas count too", QStringLiteral("a，b，c"), QStringLiteral("x"),
         ReplacementListProblem{Kind::missingReplacement, 2}},
        {"trailing comma in the search field alone", QStringLiteral("a,"), QStringLiteral("x"),
         ReplacementListProblem{Kind::missingReplacement, 2}},
        {"a doubled comma", QStringLiteral("a,,b"), QStringLiteral("x,y,z"),
         ReplacementListProblem{Kind::emptySearchTerm, 2}},
        {"a leading comma", QStringLiteral(",a"), QStringLiteral("x,y"),
         ReplacementListProblem{Kind::emptySearchTerm, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList search = splitTerms(c.search);
        const QStringList with = splitTerms(c.with);
        // Positions are 1-based: a leading comma gives an empty first term at 1, and a,b with one
        // replacement is short at 2.
        const auto found = checkReplacementList(search, with);
        ASSERT_EQ(found.has_value(), c.problem.has_value());
        // When the check finds nothing, the lists must apply to text without throwing.
        if (!found) {
            // What passes the check applies without a failure.
            EXPECT_NO_THROW(applyReplacements(QStringLiteral("文字abc"), search, with));
            continue;
        }
        EXPECT_EQ(found->kind, c.problem->kind);
        EXPECT_EQ(found->position, c.problem->position);
        EXPECT_FALSE(describeReplacementProblem(*found, search, with).isEmpty());
        // Only a missing replacement also throws when applied. An empty search term applies,
        // inserting at every boundary, yet the check still reports it.
        if (found->kind == Kind::missingReplacement) {
            EXPECT_THROW(applyReplacements(QStringLiteral("文字abc"), search, with), ReplacementMismatch);
        }
    }
}

} // namespace
