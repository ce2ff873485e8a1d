/*
 * Drives parseGoogleReply through a table of reply bodies, each paired with its Content-Type
 * header, and checks either the text it gathers or the ReplyFormatError it throws. Each ReplyCase
 * holds the raw bytes and header. It also holds either the expected joined text, or nullopt plus a
 * fragment the error message must contain. The single parameterised test picks its branch from
 * whether gathered is set. The rows cover charset selection, the segment-array shape, refused
 * characters, the nesting cap and malformed JSON.
 */
#include "norvex/Errors.h"
#include "norvex/engine/GoogleClient.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <optional>

using norvex::engine::parseGoogleReply;

namespace {

// One row of the table. The name becomes the gtest case name through the lambda that closes the
// instantiation, so each name must be unique and made of letters, digits and underscores.
struct ReplyCase {
    const char *name;
    QByteArray body;
    QByteArray contentType;
    std::optional<QString> gathered;  // nullopt: a ReplyFormatError is expected
    const char *messageMentions = ""; // part of the error message a person would look for
};

// gtest calls this to describe a failing parameter, so a failure report shows only the case name
// instead of dumping the byte arrays.
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class GoogleReply : public testing::TestWithParam<ReplyCase> {};

// The expected text is the first element of every segment in the reply's first top-level element,
// joined with nothing added between them.
TEST_P(GoogleReply, GathersTheFirstElementOfEverySegment)
{
    const ReplyCase &c = GetParam();
    // A success row compares the whole gathered text and returns, so the error branch below is
    // reached only for nullopt rows.
    if (c.gathered) {
        EXPECT_EQ(parseGoogleReply(c.body, c.contentType), *c.gathered);
        return;
    }
    // A nullopt row must throw. If parsing returns normally, ADD_FAILURE records it with the text
    // it produced. Any exception other than ReplyFormatError leaves the test body, and gtest
    // reports it as a failure.
    try {
        const QString text = parseGoogleReply(c.body, c.contentType);
        ADD_FAILURE() << "expected a ReplyFormatError, got \"" << text.toStdString() << "\"";
    } catch (const norvex::ReplyFormatError &error) {
        // Only a substring is required, so the wording around it may change. In the PlainText row,
        // for example, the body "Service Unavailable" itself must appear in the message.
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.messageMentions)))
            << "message: " << error.message().toStdString();
    }
}

// The header most rows share: JSON declared as UTF-8 explicitly.
const QByteArray kJson = "application/json; charset=utf-8";

// Reading down the rows: a null first element adds nothing. An empty segment list gives an empty
// text. A missing header or charset means UTF-8, and the charset parameter matches in any case and
// with quotes. A byte order mark before the document is dropped, but one inside a text is kept.
// Tab, line feed and carriage return pass, while other controls, U+FFFF and unpaired surrogates
// are refused. Each segment is checked alone, so halves of a pair split across two segments do not
// join. A million opening brackets must be refused by the 64-level cap, not by running out of
// stack.
INSTANTIATE_TEST_SUITE_P(
    Bodies, GoogleReply,
    testing::Values(
        ReplyCase{"OneSegment", R"([[["Hello","你好",null,null,10]],null,"zh-CN"])", kJson, QStringLiteral("Hello")},
        ReplyCase{"SegmentsJoinedInOrder",
                  R"([[["First sentence. ","第一句。"],["Second one.","第二句。"],["!","！"]],null,"zh-CN"])", kJson,
                  QStringLiteral("First sentence. Second one.!")},
        ReplyCase{"NullFirstElementsAddNothing", R"([[["A","甲"],[null,null,"Jiǎ"],[null]],null,"zh-CN"])", kJson,
                  QStringLiteral("A")},
        ReplyCase{"EmptySegmentList", R"([[],null,"en"])", kJson, QString()},
        ReplyCase{"OtherElementsIgnored", R"([[["x",1,{"a":2}]],[["noise"]],5,{"k":[]}])", kJson, QStringLiteral("x")},
        ReplyCase{"EscapesAndNewlines", R"([[["line\n\"quoted\" \u4e2d",""]]])", kJson,
                  QStringLiteral("line\n\"quoted\" 中")},
        ReplyCase{"NoContentTypeMeansUtf8", "[[[\"中文\"]]]", QByteArray(), QStringLiteral("中文")},
        ReplyCase{"NoCharsetMeansUtf8", "[[[\"中文\"]]]", "application/json", QStringLiteral("中文")},
        ReplyCase{"QuotedUpperCaseCharset", "[[[\"中文\"]]]", "text/javascript; Charset=\"UTF-8\"",
                  QStringLiteral("中文")},
        ReplyCase{"GbkBody", QByteArray("[[[\"\xC4\xE3\xBA\xC3\"]]]"), "application/json; charset=GBK",
                  QStringLiteral("你好")},
        ReplyCase{"Gb2312Body", QByteArray("[[[\"\xC4\xE3\xBA\xC3\"]]]"), "text/javascript; charset=gb2312",
                  QStringLiteral("你好")},
        ReplyCase{"Latin1Body", QByteArray("[[[\"caf\xE9\"]]]"), "text/plain; charset=ISO-8859-1",
                  QStringLiteral("café")},
        ReplyCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[[[\"x\"]]]", kJson, QStringLiteral("x")},

        ReplyCase{"HtmlErrorPage", "<!DOCTYPE html><html><body>Error 500</body></html>", "text/html; charset=UTF-8",
                  std::nullopt, "not JSON"},
        ReplyCase{"PlainText", "Service Unavailable", "text/plain", std::nullopt, "Service Unavailable"},
        ReplyCase{"EmptyBody", "", kJson, std::nullopt, "not JSON"},
        ReplyCase{"TruncatedJson", "[[[\"partial", kJson, std::nullopt, "not JSON"},
        ReplyCase{"NullInPlaceOfSegments", R"([null,null,"en"])", kJson, std::nullopt, "segments"},
        ReplyCase{"TextInPlaceOfSegments", R"(["abc"])", kJson, std::nullopt, "segments"},
        ReplyCase{"EmptyTopLevelArray", "[]", kJson, std::nullopt, "segments"},
        ReplyCase{"TopLevelObject", R"({"sentences":[{"trans":"x"}]})", kJson, std::nullopt, "not a JSON array"},
        ReplyCase{"SegmentNotAnArray", R"([["abc"]])", kJson, std::nullopt, "segment 0"},
        ReplyCase{"EmptySegment", R"([[["a"],[]]])", kJson, std::nullopt, "segment 1"},
        // Where the text belongs only a text (or null) will do: a number or a
        // truth value is no translation, and a character no document can
        // hold makes the reply garbage, not text.
        ReplyCase{"NumberInPlaceOfText", R"([[[123,"一二三"]]])", kJson, std::nullopt, "segment 0"},
        ReplyCase{"FractionInPlaceOfText", R"([[["a"],[-2.50]]])", kJson, std::nullopt, "segment 1"},
        ReplyCase{"TrueInPlaceOfText", R"([[[true]]])", kJson, std::nullopt, "segment 0"},
        ReplyCase{"FalseInPlaceOfText", R"([[["a"],[" "],[false]]])", kJson, std::nullopt, "segment 2"},
        ReplyCase{"EscapedNulInText", R"([[["a\u0000b"]]])", kJson, std::nullopt, "U+0000"},
        ReplyCase{"EscapedEscapeCharacterInText", R"([[["a"],["\u001b[31m"]]])", kJson, std::nullopt, "U+001B"},
        ReplyCase{"EscapedBackspaceInText", R"([[["a\bc"]]])", kJson, std::nullopt, "U+0008"},
        ReplyCase{"NonCharacterInText", R"([[["\uffff"]]])", kJson, std::nullopt, "U+FFFF"},
        ReplyCase{"LoneHighSurrogateEscape", R"([[["\ud800"]]])", kJson, std::nullopt, "unpaired surrogate"},
        ReplyCase{"LoneLowSurrogateEscape", R"([[["x\udc00"]]])", kJson, std::nullopt, "unpaired surrogate"},
        ReplyCase{"HighSurrogateBeforeALetter", R"([[["\ud83d\u0041"]]])", kJson, std::nullopt, "unpaired surrogate"},
        ReplyCase{"SurrogatePairAcrossSegmentsIsNoPair", R"([[["\ud83d"],["\ude00"]]])", kJson, std::nullopt,
                  "unpaired surrogate"},
        ReplyCase{"TabLineFeedAndCarriageReturnAreText", R"([[["a\tb\nc\r\n"]]])", kJson,
                  QStringLiteral("a\tb\nc\r\n")},
        ReplyCase{"ByteOrderMarkLeadingATextKept", "[[[\"\xEF\xBB\xBFHello\"],[\"\xEF\xBB\xBF\"]]]", kJson,
                  QStringLiteral("\uFEFFHello\uFEFF")},
        ReplyCase{"EscapedByteOrderMarkKept", R"([[["\ufeff\u4e2d"]]])", kJson, QStringLiteral("\uFEFF中")},
        ReplyCase{"SurrogatePairEscape", R"([[["\ud83d\ude00!"]]])", kJson, QStringLiteral("\U0001F600!")},
        ReplyCase{"ArrayInPlaceOfText", R"([[[["x"]]]])", kJson, std::nullopt, "segment 0"},
        ReplyCase{"ObjectInPlaceOfText", R"([[["a"],[{"t":"x"}]]])", kJson, std::nullopt, "segment 1"},
        ReplyCase{"NestedTooDeep", QByteArray(65, '[') + QByteArray(65, ']'), kJson, std::nullopt, "deeper than 64"},
        ReplyCase{"NestedFarTooDeep", QByteArray(1'000'000, '['), kJson, std::nullopt, "deeper than 64"},
        ReplyCase{"TrailingComma", R"([[["a"],]])", kJson, std::nullopt, "not JSON"},
        ReplyCase{"TextAfterTheDocument", R"([[["a"]]] [])", kJson, std::nullopt, "not JSON"},
        ReplyCase{"RawControlCharacterInText", "[[[\"a\tb\"]]]", kJson, std::nullopt, "not JSON"},
        ReplyCase{"LeadingZero", R"([[["a"]],01])", kJson, std::nullopt, "not JSON"},
        ReplyCase{"UnknownCharset", "[[[\"x\"]]]", "application/json; charset=x-no-such-set", std::nullopt,
                  "x-no-such-set"},
        ReplyCase{"InvalidUtf8", QByteArray("[[[\"\xFF\xFE\"]]]"), kJson, std::nullopt, "UTF-8"},
        ReplyCase{"InvalidGbk", QByteArray("[[[\"\xC4\"]]]"), "application/json; charset=GBK", std::nullopt, "GBK"}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

} // namespace
