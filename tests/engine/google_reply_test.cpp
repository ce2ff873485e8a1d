#include "norvex/Errors.h"
#include "norvex/engine/GoogleClient.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <optional>

using norvex::engine::parseGoogleReply;

namespace {

struct ReplyCase {
    const char *name;
    QByteArray body;
    QByteArray contentType;
    std::optional<QString> gathered;  // nullopt: a ReplyFormatError is expected
    const char *messageMentions = ""; // part of the error message a person would look for
};

void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class GoogleReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(GoogleReply, GathersTheFirstElementOfEverySegment)
{
    const ReplyCase &c = GetParam();
    if (c.gathered) {
        EXPECT_EQ(parseGoogleReply(c.body, c.contentType), *c.gathered);
        return;
    }
    try {
        const QString text = parseGoogleReply(c.body, c.contentType);
        ADD_FAILURE() << "expected a ReplyFormatError, got \"" << text.toStdString() << "\"";
    } catch (const norvex::ReplyFormatError &error) {
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.messageMentions)))
            << "message: " << error.message().toStdString();
    }
}

const QByteArray kJson = "application/json; charset=utf-8";

INSTANTIATE_TEST_SUITE_P(
    Bodies, GoogleReply,
    testing::Values(
        ReplyCase{"OneSegment", R"([[["Hello","你好",null,null,10]],null,"zh-CN"])", kJson, QStringLiteral("Hello")},
        ReplyCase{"SegmentsJoinedInOrder",
                  R"([[["First sentence. ","第一句。"],["Second one.","第二句。"],["!","！"]],null,"zh-CN"])", kJson,
                  QStringLiteral("First sentence. Second one.!")},
        ReplyCase{"NullFirstElementsReadAsNone", R"([[["A","甲"],[null,null,"Jiǎ"],[null]],null,"zh-CN"])", kJson,
                  QStringLiteral("ANoneNone")},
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
        ReplyCase{"NumberInPlaceOfText", R"([[[5]]])", kJson, std::nullopt, "segment 0"},
        ReplyCase{"UnknownCharset", "[[[\"x\"]]]", "application/json; charset=x-no-such-set", std::nullopt,
                  "x-no-such-set"},
        ReplyCase{"InvalidUtf8", QByteArray("[[[\"\xFF\xFE\"]]]"), kJson, std::nullopt, "UTF-8"},
        ReplyCase{"InvalidGbk", QByteArray("[[[\"\xC4\"]]]"), "application/json; charset=GBK", std::nullopt, "GBK"}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return std::string(info.param.name); });

} // namespace
