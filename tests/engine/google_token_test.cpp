/*
 * Checks GoogleToken against an independent JavaScript version of the same token function run in a
 * QJSEngine, and against fixed known answers. TokenTest evaluates the script in SetUp. reference()
 * then calls it with the text and both key parts as JS numbers, so the C++ must match the
 * browser's mix of double additions and 32-bit bitwise operators exactly. Chosen texts probe each
 * UTF-8 length and unpaired surrogates, and a seeded random run covers mixed texts and keys.
 * mixWord is tested directly on short mixing programs, and the last test reads the key from the
 * NORVEX_GOOGLE_TKK environment variable.
 */
#include "norvex/Errors.h"
#include "norvex/engine/GoogleToken.h"
#include "norvex/test/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <random>

using norvex::config::TokenKey;
using norvex::engine::GoogleToken;
using norvex::engine::mixWord;

namespace {

// The token function as a browser runs it: JavaScript numbers, additions on
// doubles, bitwise operators on 32-bit values, bytes taken with charCodeAt.
// Written independently of the C++ so that both can be held against each other.
const char kReferenceToken[] = R"JS(
(function () {
    function mix(word, program) {
        for (var i = 0; i + 2 < program.length; i += 3) {
            var countChar = program.charAt(i + 2);
            var count = countChar >= "a" ? countChar.charCodeAt(0) - 87 : Number(countChar);
            var shifted = program.charAt(i + 1) === "+" ? word >>> count : word << count;
            word = program.charAt(i) === "+" ? word + shifted : word ^ shifted;
        }
        return word;
    }
    function utf8(text) {
        var bytes = [];
        for (var i = 0; i < text.length; i++) {
            var m = text.charCodeAt(i);
            if (m < 0x80) {
                bytes.push(m);
            } else if (m < 0x800) {
                bytes.push(0xC0 | (m >> 6), 0x80 | (m & 0x3F));
            } else if ((m & 0xFC00) === 0xD800 && i + 1 < text.length
                       && (text.charCodeAt(i + 1) & 0xFC00) === 0xDC00) {
                var c = 0x10000 + ((m & 0x3FF) << 10) + (text.charCodeAt(++i) & 0x3FF);
                bytes.push(0xF0 | (c >> 18), 0x80 | ((c >> 12) & 0x3F), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F));
            } else {
                bytes.push(0xE0 | (m >> 12), 0x80 | ((m >> 6) & 0x3F), 0x80 | (m & 0x3F));
            }
        }
        return bytes;
    }
    return function (text, keyPart1, keyPart2) {
        var bytes = utf8(text);
        var word = keyPart1;
        for (var i = 0; i < bytes.length; i++) {
            word += bytes[i];
            word = mix(word, "+-a^+6");
        }
        word = mix(word, "+-3^+b+-f");
        word ^= keyPart2;
        if (word < 0)
            word = (word & 2147483647) + 2147483648;
        var n = word % 1e6;
        return n.toString() + "." + (n ^ keyPart1);
    };
})()
)JS";

// Fixture holding the engine and the evaluated script. In the script, a unit that is not part of a
// valid surrogate pair, including a lone surrogate, is encoded as three bytes like any other BMP
// unit. The C++ must do the same rather than substitute a replacement character.
class TokenTest : public testing::Test {
protected:
    // gtest creates a fresh fixture for each TEST_F, so the script is evaluated once per test, not
    // once per call.
    void SetUp() override
    {
        m_token = m_js.evaluate(QString::fromUtf8(kReferenceToken));
        // If evaluation fails, the result is an error value whose toString carries the message.
        // ASSERT stops the test before it calls a non-function.
        ASSERT_TRUE(m_token.isCallable()) << m_token.toString().toStdString();
    }

    // Returns the script's token for text under key. The result is the decimal remainder of the
    // mixed word modulo one million, a dot, and that remainder XORed with part one.
    QString reference(const QString &text, TokenKey key)
    {
        // Both parts reach the script as JS numbers. A double holds every 32-bit value exactly, so
        // part two up to 4294967295 arrives unchanged.
        const QJSValue result = m_token.call(
            {QJSValue(text), QJSValue(static_cast<double>(key.part1)), QJSValue(static_cast<double>(key.part2))});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_FALSE(result.isError()) << result.toString().toStdString();
        return result.toString();
    }

    QJSEngine m_js;
    QJSValue m_token;
};

// Part two above 2^31 makes the final XOR negative in JavaScript.
const TokenKey kKeys[] = {{406398, 2087938574}, {123456, 3293161072}, {999999, 4294967295}, {100000, 0}};

// Builds a text from raw UTF-16 units, so that unpaired surrogates, which no well-formed literal
// can spell, can be placed exactly.
QString withUnits(std::initializer_list<ushort> units)
{
    QString text;
    for (const ushort unit : units)
        text.append(QChar(unit));
    return text;
}

TEST_F(TokenTest, MatchesTheJavaScriptFunctionOnChosenTexts)
{
    // Eleven texts under the four keys give 44 comparisons. The boundary row puts units on both
    // sides of each step from one to two to three bytes.
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("Hello, world! 0123456789 ~-._"),
        QStringLiteral("ÄÖÜ ß é ñ ߿"),                // two-byte characters up to U+07FF
        QStringLiteral("中文文章的伪原创，长度超过限制。"),  // three bytes each
        QStringLiteral("😀 𠀀 🀄"),                            // surrogate pairs: four bytes each
        withUnits({0xD800}),                                 // unpaired high surrogate at the end
        withUnits({0xDC00, 0x0041}),                         // unpaired low surrogate
        withUnits({0xD83D, 0xD83D, 0xDE00}),                 // a high surrogate before a pair
        withUnits({0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF}), // every byte-count boundary
        QString(5000, QChar(0x6587)),                        // long text
    };
    for (const TokenKey key : kKeys) {
        const GoogleToken token(key);
        for (const QString &text : texts)
            EXPECT_EQ(token.tokenFor(text), reference(text, key)) << "key " << key.part1 << "." << key.part2;
    }
}

TEST_F(TokenTest, MatchesTheJavaScriptFunctionOnRandomTexts)
{
    // A fixed seed makes any failing round reproduce on every run.
    std::mt19937 random(20240611);
    // Unit classes: ASCII, two-byte, CJK, the rest of the BMP above the
    // surrogates, a lone high, a lone low, and a proper pair.
    std::uniform_int_distribution<int> kind(0, 6);
    // Lengths count draws, not units. A pair draw adds two units, so a text can reach 160 units.
    std::uniform_int_distribution<int> length(0, 80);
    std::uniform_int_distribution<uint> keyPart1(100000, 999999);
    // The full 32-bit range for part two, so about half the keys exceed 2^31 and drive the
    // script's negative-word branch.
    std::uniform_int_distribution<uint> keyPart2(0, 4294967295u);
    // Draws one unit uniformly in [low, high].
    const auto unitIn = [&random](uint low, uint high) {
        return QChar(static_cast<ushort>(std::uniform_int_distribution<uint>(low, high)(random)));
    };
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int units = length(random);
        for (int i = 0; i < units; ++i) {
            switch (kind(random)) {
            case 0:
                text.append(unitIn(0x00, 0x7F));
                break;
            case 1:
                text.append(unitIn(0x80, 0x7FF));
                break;
            case 2:
                text.append(unitIn(0x4E00, 0x9FFF));
                break;
            case 3:
                text.append(unitIn(0xE000, 0xFFFF));
                break;
            case 4:
                // A lone high unit may still be followed by a low unit from the next draw and so
                // form a pair. Both sides see the same text, so either outcome is checked.
                text.append(unitIn(0xD800, 0xDBFF));
                break;
            case 5:
                text.append(unitIn(0xDC00, 0xDFFF));
                break;
            default:
                text.append(unitIn(0xD800, 0xDBFF));
                text.append(unitIn(0xDC00, 0xDFFF));
            }
        }
        const TokenKey key{keyPart1(random), keyPart2(random)};
        // ASSERT stops at the first disagreement instead of reporting up to 3000. The round number
        // locates the failing text under the fixed seed.
        ASSERT_EQ(GoogleToken(key).tokenFor(text), reference(text, key)) << "round " << round;
    }
}

// These fixed strings do not depend on QJSEngine, so a change that shifted the C++ and the script
// alike would still be caught. The second half of a token is the remainder XORed with part one.
// Both are below 2^20, so the result can reach 1048575, and the marked row has seven digits.
TEST(Token, KnownAnswers)
{
    // Computed with a separate byte-level implementation.
    struct Case {
        QString text;
        TokenKey key;
        const char *token;
    };
    const Case cases[] = {
        {QString(), {406398, 2087938574}, "263193.145255"},
        {QStringLiteral("a"), {406398, 2087938574}, "347446.228936"},
        {QStringLiteral("Hello world"), {406398, 2087938574}, "452588.54418"},
        {QStringLiteral("你好"), {406398, 2087938574}, "916876.773874"},
        {QStringLiteral("😀"), {406398, 2087938574}, "528635.926597"},
        {withUnits({0xD800, 0x0078}), {406398, 2087938574}, "649770.1038676"}, // seven-digit second half
        {QStringLiteral("长度超过限制"), {123456, 3293161072}, "674635.764171"},
        {QStringLiteral("你好"), {123456, 3293161072}, "312830.337854"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GoogleToken(c.key).tokenFor(c.text), QString::fromLatin1(c.token)) << c.text.toStdString();
}

// Each row applies one short program to one word. The expected values show every step wrapping
// modulo 2^32, matching the script's later truncation to 32 bits.
TEST(Token, MixingProgramsWrapShiftLogicallyAndReadWholeTriplets)
{
    struct Case {
        quint32 word;
        const char *program;
        quint32 expected;
    };
    // Worked rows: 0xC0000000 shifted left once loses its top bit and becomes 0x80000000, and
    // adding gives 0x140000000, which wraps to 0x40000000. 0xFFFFFFFF shifted right logically by
    // 15 is 0x1FFFF, and the sum 0x10001FFFE wraps to 0x0001FFFE. For 7, the program +-a gives 7 +
    // 7168 = 7175, and the lone trailing ^ is not a full triplet, so it is skipped.
    const Case cases[] = {
        {1, "+-a", 1025},                             // word + (word << 10)
        {0xC0000000, "+-1", 0x40000000},              // the shifted-out bit is lost and the sum wraps
        {0xFFFFFFFF, "^+4", 0xF0000000},              // logical right shift brings in zeros
        {0xFFFFFFFF, "++f", 0x0001FFFE},              // 0xFFFFFFFF + 0x1FFFF wraps
        {0xF2345678, "^-3", 0xF2345678 ^ 0x91A2B3C0}, // left shift drops the top bits
        {7, "+-a^", 7175},                            // a trailing incomplete triplet is ignored
        {7, "", 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mixWord(c.word, c.program), c.expected) << c.program;
}

// The default constructor reads the key from NORVEX_GOOGLE_TKK. The well-formed value reproduces
// the KnownAnswers token for 你好 under key 123456.3293161072.
TEST(Token, TheHolderReadsItsKeyFromTheConfiguration)
{
    {
        const norvex::test::ScopedEnv tkk("NORVEX_GOOGLE_TKK", "123456.3293161072");
        EXPECT_EQ(GoogleToken().tokenFor(QStringLiteral("你好")), QStringLiteral("312830.337854"));
    }
    // Refused at construction with norvex::Failure: no dot, non-digits, a third part, and a part
    // two above 4294967295.
    for (const char *malformed : {"123456", "abc.def", "1.2.3", "123456.99999999999"}) {
        const norvex::test::ScopedEnv tkk("NORVEX_GOOGLE_TKK", malformed);
        EXPECT_THROW(GoogleToken(), norvex::Failure) << malformed;
    }
}

} // namespace
