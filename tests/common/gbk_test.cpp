/*
 * Checks encodeGbk, decodeGbk and charactersGbkLacks against fixed cases. Parameterised suites
 * pair texts with the exact GBK bytes expected in both directions, and list texts and byte strings
 * that must raise EncodingError instead of being replaced. Single tests cover error messages, the
 * lack report and outputs much longer than their input. Each parameter struct has a PrintTo
 * overload and a name generator, so a failing case is reported by its name rather than by its raw
 * contents.
 */
#include "norvex/Errors.h"
#include "norvex/Gbk.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using norvex::charactersGbkLacks;
using norvex::decodeGbk;
using norvex::encodeGbk;
using norvex::EncodingError;

// Texts are written as UTF-16 literals so that a lone surrogate can be spelt.
QString text(const char16_t *utf16)
{
    // QStringView over a bare char16_t pointer reads up to the first NUL, so this helper cannot
    // carry an embedded NUL; the EmbeddedNul case passes an explicit length instead.
    return QStringView(utf16).toString();
}

QByteArray bytes(const char *raw, int size)
{
    // The explicit size keeps NUL bytes; QByteArray(const char *) alone would stop at the first
    // one.
    return QByteArray(raw, size);
}

std::string hex(const QByteArray &data)
{
    // Comparing hex strings instead of QByteArrays makes gtest show a mismatch as readable
    // space-separated bytes, such as "61 00 62" for a, NUL, b.
    return data.toHex(' ').toStdString();
}

// One round-trip case: text is the Unicode input, and gbk is both the exact output encodeGbk must
// give and the input decodeGbk must turn back into text.
struct RoundTrip {
    const char *name;
    QString text;
    QByteArray gbk;
};

// Makes gtest print only the case name when it shows a parameter, instead of dumping the struct's
// bytes.
void PrintTo(const RoundTrip &c, std::ostream *os)
{
    *os << c.name;
}

class GbkRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(GbkRoundTrip, EncodesToExactBytesAndDecodesBack)
{
    const RoundTrip &c = GetParam();
    // Both directions are checked for every case, so a mapping that holds in only one direction
    // still fails.
    EXPECT_EQ(hex(encodeGbk(c.text)), hex(c.gbk));
    // Both sides are converted to std::u16string so that gtest can print them on a mismatch.
    EXPECT_EQ(decodeGbk(c.gbk).toStdU16String(), c.text.toStdU16String());
}

// The lambda at the end turns each case's name into the test name's suffix, so the names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, GbkRoundTrip,
    ::testing::Values(RoundTrip{"Empty", text(u""), QByteArray()},
                      RoundTrip{"Chinese", text(u"中文"), bytes("\xD6\xD0\xCE\xC4", 4)},
                      RoundTrip{"Ascii", text(u"Hello, world!\r\n"), QByteArray("Hello, world!\r\n")},
                      RoundTrip{"Mixed", text(u"AI写作 v2"), bytes("AI\xD0\xB4\xD7\xF7 v2", 9)},
                      // Punctuation of Chinese prose that lives outside the CJK block.
                      RoundTrip{"FullWidthPunctuation", text(u"，。——“”"),
                                bytes("\xA3\xAC\xA1\xA3\xA1\xAA\xA1\xAA\xA1\xB0\xA1\xB1", 12)},
                      RoundTrip{"MiddleDot", text(u"·"), bytes("\xA1\xA4", 2)},
                      // Code page 936 gives the single byte 0x80 to the euro sign.
                      RoundTrip{"EuroSign", text(u"€"), bytes("\x80", 1)},
                      RoundTrip{"EmbeddedNul", QStringView(u"a\0b", 3).toString(), bytes("a\0b", 3)}),
    [](const ::testing::TestParamInfo<RoundTrip> &info) { return std::string(info.param.name); });

// Keeps raw UTF-16 plus a length rather than a QString, so that a lone surrogate reaches the input
// exactly as written.
struct Unencodable {
    const char *name;
    const char16_t *text;
    int length; // in UTF-16 units, so that an embedded surrogate is kept
};

void PrintTo(const Unencodable &c, std::ostream *os)
{
    *os << c.name;
}

class GbkUnencodable : public ::testing::TestWithParam<Unencodable> {};

TEST_P(GbkUnencodable, FailsInsteadOfSubstituting)
{
    const Unencodable &c = GetParam();
    // Using the stored length keeps an embedded surrogate and everything after it.
    const QString input = QStringView(c.text, c.length).toString();
    // Substituting a replacement byte would let encodeGbk return; it must throw instead, even when
    // a valid prefix comes first.
    EXPECT_THROW(encodeGbk(input), EncodingError);
}

// Lengths count UTF-16 units: "Emoji" is 3 (one unit, then two for the surrogate pair), and
// "AfterValidText" is 6 (five characters, then the unencodable one). The lone-surrogate literal is
// split because a hex escape swallows every following hex digit, and "b" is one.
INSTANTIATE_TEST_SUITE_P(
    Texts, GbkUnencodable,
    ::testing::Values(Unencodable{"Emoji", u"笑😀", 3}, Unencodable{"Hangul", u"한", 1},
                      Unencodable{"WaveDash", u"\u301C", 1}, Unencodable{"AfterValidText", u"中文abc\u0E01", 6},
                      Unencodable{"LoneHighSurrogate",
                                  u"a\xD83D"
                                  u"b",
                                  3},
                      Unencodable{"LoneLowSurrogate", u"\xDE00", 1},
                      // Code page 936 would give these a user-defined GBK code.
                      Unencodable{"PrivateUse", u"\uE000", 1}, Unencodable{"PrivateUseAfterText", u"ok\uE815", 3}),
    [](const ::testing::TestParamInfo<Unencodable> &info) { return std::string(info.param.name); });

TEST(GbkEncode, NamesEachCharacterItLacksOnceInOrder)
{
    // Each case pairs a text with what charactersGbkLacks must return: every lacking character
    // once, in order of first appearance, so the repeated emoji counts once, ahead of the second
    // one. A lone surrogate is reported as U+FFFD.
    const struct {
        QString text;
        QString lacking;
    } cases[] = {
        {QStringLiteral("希望支持docx格式，谢谢！€·"), QString()},
        {QString(), QString()},
        {QStringLiteral("好😀坏🎉再😀"), QStringLiteral("😀🎉")},
        {QStringLiteral("한국어 中文"), QStringLiteral("한국어")},
        {QStringView(u"a\xD83D"
                     u"b",
                     3)
             .toString(),
         QStringLiteral("\uFFFD")},
    };
    // For every case, an empty lack report must mean the whole text encodes and a non-empty one
    // that it throws, so the checker and the encoder agree.
    for (const auto &c : cases) {
        // Streaming the text labels which case failed.
        EXPECT_EQ(charactersGbkLacks(c.text), c.lacking) << c.text.toStdString();
        // What it names is exactly what stops the whole text.
        if (c.lacking.isEmpty()) {
            EXPECT_NO_THROW(encodeGbk(c.text));
        } else {
            EXPECT_THROW(encodeGbk(c.text), EncodingError);
        }
    }
}

TEST(GbkEncode, MessageNamesTheOffendingCharacter)
{
    // FAIL returns from the test if no exception comes, so the catch block runs only when
    // encodeGbk throws.
    try {
        encodeGbk(QStringLiteral("中文😀"));
        FAIL() << "an emoji has no GBK code";
    } catch (const EncodingError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("U+1F600"))) << e.what();
        // The emoji comes after two characters, so position 2 matches a count from zero. In UTF-16
        // units it is also 2, so this case does not tell the two counts apart.
        EXPECT_TRUE(e.message().contains(QStringLiteral("at character 2"))) << e.what();
    }
}

// One undecodable byte string; only its throwing is checked, so no expected text is stored.
struct Undecodable {
    const char *name;
    QByteArray gbk;
};

// The bytes are printed next to the name, since the name alone does not show what was fed in.
void PrintTo(const Undecodable &c, std::ostream *os)
{
    *os << c.name << " (" << hex(c.gbk) << ")";
}

class GbkUndecodable : public ::testing::TestWithParam<Undecodable> {};

TEST_P(GbkUndecodable, FailsInsteadOfSubstituting)
{
    // Each input must throw rather than decode with replacement characters.
    EXPECT_THROW(decodeGbk(GetParam().gbk), EncodingError);
}

// Utf8TextCutShort may use the NUL-terminated constructor because its bytes contain no zero. The
// other cases give explicit sizes so that a high or zero byte is never cut off.
INSTANTIATE_TEST_SUITE_P(Bytes, GbkUndecodable,
                         ::testing::Values(Undecodable{"LoneLeadByte", bytes("\x81", 1)},
                                           Undecodable{"TruncatedAfterText", bytes("\xD6\xD0\xCE", 3)},
                                           Undecodable{"InvalidLeadBytes", bytes("\xFF\xFF", 2)},
                                           Undecodable{"InvalidTrailByte", bytes("\x81\x20", 2)},
                                           Undecodable{"Utf8TextCutShort", QByteArray("\xE4\xB8\xAD\xE6\x96\x87\xE4")},
                                           Undecodable{"BadByteAfterValidText", bytes("ok\xD6\xD0\xFF", 5)},
                                           // User-defined areas: code page 936 maps them to private use.
                                           Undecodable{"UserDefinedArea", bytes("\xAA\xA1", 2)},
                                           Undecodable{"UserDefinedAreaLast", bytes("\xFE\xFE", 2)},
                                           Undecodable{"UserDefinedLowArea", bytes("\xA1\x40", 2)}),
                         [](const ::testing::TestParamInfo<Undecodable> &info) {
                             return std::string(info.param.name);
                         });

TEST(GbkDecode, MessageGivesTheBytePosition)
{
    try {
        // Counting from zero, a and b take bytes 0 and 1 and a valid two-byte pair takes 2 and 3,
        // so the first 0xFF sits at 4, the position the message must give.
        decodeGbk(bytes("ab\xD6\xD0\xFF\xFF", 6));
        FAIL() << "0xFF is no GBK lead byte";
    } catch (const EncodingError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("byte 4"))) << e.what();
    }
}

TEST(GbkDecode, OutputLongerThanTwiceTheInput)
{
    // The euro sign is one GBK byte but three UTF-8 bytes, so a run of them
    // outgrows any output buffer sized from the input.
    const QByteArray gbk(5000, '\x80');
    // 5000 GBK bytes must become 5000 UTF-16 units, which take 15000 bytes in UTF-8, three times
    // the input.
    const QString euros(5000, QChar(0x20AC));
    EXPECT_EQ(decodeGbk(gbk), euros);
    // The encoder is checked on the same long run too, in the other direction.
    EXPECT_EQ(encodeGbk(euros), gbk);
}

} // namespace
