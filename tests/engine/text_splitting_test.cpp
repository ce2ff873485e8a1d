/*
 * Tests the text preparation before translation: stripEntities removes runs from an ampersand to a
 * semicolon on the same line, splitForGoogle and splitForBaidu cut a text into fixed-size pieces
 * counted in code points, and codePointCount counts them. textOf builds texts of an exact
 * code-point length from patterns that mix one- and two-unit characters. expectPieces checks every
 * split for lossless joining, the expected sizes and no cut inside a surrogate pair. A refusal is
 * checked as a thrown over-length error plus the lines written to the DiagnosticSink, which each
 * test collects into one string.
 */
#include "norvex/engine/CodePoints.h"
#include "norvex/engine/GoogleRoundTrip.h"

#include "ThrowsOverLength.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QVector>

#include <string>
#include <vector>

using norvex::engine::codePointCount;
using norvex::engine::DiagnosticSink;
using norvex::engine::splitForBaidu;
using norvex::engine::splitForGoogle;
using norvex::engine::stripEntities;
using norvex::test::throwsOverLength;

namespace {

// The line the Google split writes when it refuses a text with no title: the empty title leaves
// two spaces between the asterisks and the words, as the titled line further on shows.
const std::string kOverLengthLine = "**********  写作的长度超过限制 **********\n";

// A text of exactly `count` code points, cycling through the code points of
// `pattern` (which may hold characters outside the BMP).
QString textOf(int count, const QString &pattern)
{
    // toUcs4 gives one element per code point, so the modulo cycles characters, not UTF-16 units,
    // and the pattern must not be empty; textOf(3, "a😀中\n") is "a😀中", three code points in four
    // units.
    const QVector<uint> units = pattern.toUcs4();
    QVector<uint> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(units[i % units.size()]);
    return QString::fromUcs4(out.constData(), out.size());
}

std::vector<int> repeated(int size, int times, std::vector<int> tail = {})
{
    // times copies of size followed by tail: repeated(1200, 2, {1}) is {1200, 1200, 1}.
    std::vector<int> sizes(static_cast<size_t>(times), size);
    sizes.insert(sizes.end(), tail.begin(), tail.end());
    return sizes;
}

// Checks the invariants every split shares: the pieces give back the text,
// no piece is cut inside a surrogate pair, and the piece sizes in code points.
void expectPieces(const QString &text, const QStringList &pieces, const std::vector<int> &sizes)
{
    // The join is checked before the count, so lost or doubled text is reported even when the
    // number of pieces is wrong; the ASSERT then stops before sizes is indexed past its end.
    EXPECT_EQ(pieces.join(QString()), text);
    ASSERT_EQ(pieces.size(), static_cast<int>(sizes.size()));
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        EXPECT_EQ(codePointCount(piece), sizes[static_cast<size_t>(i)]) << "piece " << i;
        // An empty text splits into one empty piece of size 0, which has no first or last
        // character to check.
        if (!piece.isEmpty()) {
            EXPECT_FALSE(piece.front().isLowSurrogate()) << "piece " << i << " starts inside a pair";
            EXPECT_FALSE(piece.back().isHighSurrogate()) << "piece " << i << " ends inside a pair";
        }
    }
}

struct StripCase {
    const char *input;
    const char *expected;
};

class StripEntities : public testing::TestWithParam<StripCase> {};

TEST_P(StripEntities, RemovesRunsFromAmpersandToSemicolonOnOneLine)
{
    EXPECT_EQ(stripEntities(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// A run starts at an ampersand and ends at the first semicolon after it with no line feed between;
// a carriage return does not end it. In "&a&b;" the run from the first ampersand swallows the
// second; in "&a;&b" the trailing "&b" has no semicolon and stays.
INSTANTIATE_TEST_SUITE_P(Table, StripEntities,
                         testing::Values(StripCase{"a&amp;b", "ab"}, StripCase{"AT&T; x", "AT x"},
                                         StripCase{"&a&b;", ""}, StripCase{"1&2;3&4;5", "135"}, StripCase{"&&;", ""},
                                         StripCase{"x&;y", "xy"},
                                         StripCase{"a&b\r;c", "ac"},         // a carriage return may stand inside
                                         StripCase{"a&b\nc;d", "a&b\nc;d"},  // the ";" is on a later line
                                         StripCase{"a&b\nc&d;e", "a&b\nce"}, // only the second line's run goes
                                         StripCase{"tail &", "tail &"}, StripCase{"", ""},
                                         StripCase{"no entities", "no entities"},
                                         StripCase{"中文&nbsp;文章&#12288;。", "中文文章。"},
                                         StripCase{"&😀;x", "x"}, // any character inside a run
                                         StripCase{";&;;", ";;"}, StripCase{"&a;&b", "&b"}));

struct SplitCase {
    int length;
    std::vector<int> sizes; // empty: refused, with the text's length and the limit
};

// Patterns that put single-unit and two-unit characters at every cut.
const QString kPatterns[] = {QStringLiteral("a"), QStringLiteral("中文"), QStringLiteral("😀"),
                             QStringLiteral("a😀中\n")};

class GoogleSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(GoogleSplit, CutsInPiecesOf1200UpTo24000)
{
    const SplitCase &c = GetParam();
    for (const QString &pattern : kPatterns) {
        SCOPED_TRACE(pattern.toStdString());
        const QString text = textOf(c.length, pattern);
        std::string lines;
        const DiagnosticSink sink = [&lines](const QString &line) { lines += line.toStdString() + '\n'; };
        // Empty sizes mean a refusal: the error carries the text's length and the 24000 limit, and
        // exactly one line goes to the sink, while an accepted text writes nothing.
        if (c.sizes.empty()) {
            EXPECT_THAT([&] { return splitForGoogle(text, QString(), sink); }, throwsOverLength(c.length, 24000));
            EXPECT_EQ(lines, kOverLengthLine);
        } else {
            const QStringList pieces = splitForGoogle(text, QString(), sink);
            EXPECT_EQ(lines, "");
            expectPieces(text, pieces, c.sizes);
        }
    }
}

// Cuts fall every 1200 code points with the remainder last: 2401 gives 1200, 1200, 1. 24000 is
// still accepted as 20 full pieces and 24001 is refused; an empty text gives one empty piece.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, GoogleSplit,
    testing::Values(SplitCase{0, {0}}, SplitCase{1, {1}}, SplitCase{1199, {1199}}, SplitCase{1200, {1200}},
                    SplitCase{1201, {1200, 1}}, SplitCase{2399, {1200, 1199}}, SplitCase{2400, {1200, 1200}},
                    SplitCase{2401, repeated(1200, 2, {1})}, SplitCase{23999, repeated(1200, 19, {1199})},
                    SplitCase{24000, repeated(1200, 20)}, SplitCase{24001, {}}, SplitCase{30000, {}}));

TEST(GoogleSplitLine, TitleStandsBetweenTheAsterisksAndTheWords)
{
    std::string lines;
    const DiagnosticSink sink = [&lines](const QString &line) { lines += line.toStdString() + '\n'; };
    EXPECT_THAT([&sink] { return splitForGoogle(textOf(24001, QStringLiteral("x")), QStringLiteral("标题"), sink); },
                throwsOverLength(24001, 24000));
    // With a title the line reads asterisks, space, title, space, the words, space, asterisks.
    EXPECT_EQ(lines, "********** 标题 写作的长度超过限制 **********\n");
}

struct BaiduSplitCase {
    int length;
    std::vector<int> sizes; // empty: refused, with the text's length and the limit
    // The lines expected in the sink, for accepted and refused texts alike.
    std::string console;
};

class BaiduSplit : public testing::TestWithParam<BaiduSplitCase> {};

TEST_P(BaiduSplit, CutsInPiecesOf4000UpTo20000AndPrintsTheQuotient)
{
    const BaiduSplitCase &c = GetParam();
    for (const QString &pattern : kPatterns) {
        SCOPED_TRACE(pattern.toStdString());
        const QString text = textOf(c.length, pattern);
        std::string lines;
        const DiagnosticSink sink = [&lines](const QString &line) { lines += line.toStdString() + '\n'; };
        if (c.sizes.empty()) {
            EXPECT_THAT([&] { return splitForBaidu(text, sink); }, throwsOverLength(c.length, 20000));
            EXPECT_EQ(lines, c.console);
        } else {
            const QStringList pieces = splitForBaidu(text, sink);
            EXPECT_EQ(lines, c.console);
            expectPieces(text, pieces, c.sizes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, BaiduSplit,
    testing::Values(BaiduSplitCase{0, {0}, ""}, BaiduSplitCase{3999, {3999}, ""}, BaiduSplitCase{4000, {4000}, "1.0\n"},
                    BaiduSplitCase{4001, {4000, 1}, "1.00025\n"}, BaiduSplitCase{4003, {4000, 3}, "1.00075\n"},
                    BaiduSplitCase{5000, {4000, 1000}, "1.25\n"}, BaiduSplitCase{6000, {4000, 2000}, "1.5\n"},
                    BaiduSplitCase{8888, {4000, 4000, 888}, "2.222\n"},
                    BaiduSplitCase{12345, {4000, 4000, 4000, 345}, "3.08625\n"},
                    BaiduSplitCase{20000, repeated(4000, 5), "5.0\n"}, BaiduSplitCase{20001, {}, "5.00025\n"},
                    BaiduSplitCase{24000, {}, "6.0\n"}));

TEST(Splitters, TheWordsShownForTooLongAreAnOrdinaryShortPiece)
{
    // "Too long" is a thrown error, never a piece: an article of these words is split like any other.
    const QString words = QStringLiteral("长度超过限制");
    std::string lines;
    const DiagnosticSink sink = [&lines](const QString &line) { lines += line.toStdString() + '\n'; };
    EXPECT_EQ(splitForGoogle(words, QString(), sink), QStringList{words});
    EXPECT_EQ(splitForBaidu(words, sink), QStringList{words});
    EXPECT_EQ(lines, "");
}

TEST(CodePoints, CountsPairsAsOneAndUnpairedSurrogatesAsOne)
{
    struct Case {
        QString text;
        int count;
    };
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const Case cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 3},
        {QStringLiteral("中文\r\n"), 4},
        {QStringLiteral("😀😀"), 2},
        {QString(high), 1},
        {QString(low) + high, 2},        // reversed order is no pair
        {QString(high) + high + low, 2}, // the second high pairs with the low
        {QStringLiteral("a") + low + QStringLiteral("😀"), 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codePointCount(c.text), c.count) << c.text.toStdString();
}

} // namespace
