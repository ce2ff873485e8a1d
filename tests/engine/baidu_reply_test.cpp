// The pure parts of the Baidu exchange, over plain bytes: strict UTF-8, the
// page scraping, the gtk literal, the two JSON replies and the form.

#include "norvex/Errors.h"
#include "norvex/engine/BaiduReply.h"
#include "norvex/net/FormEncoding.h"
#include "norvex/net/ServiceFailure.h"

#include <gtest/gtest.h>

#include <optional>

namespace norvex::engine::baidu {
namespace {

// One row of the strict UTF-8 table. name becomes the gtest suffix for the row, bytes is the body
// under test, and badOffset is the index where the first invalid sequence starts, or nullopt when
// the whole body must be accepted.
struct Utf8Case {
    const char *name;
    QByteArray bytes;
    std::optional<int> badOffset;
};

class StrictUtf8 : public ::testing::TestWithParam<Utf8Case> {};

// invalidUtf8Offset and decodeReplyUtf8 are checked against each other here. Whenever an offset is
// expected, decoding must throw ReplyFormatError, and the message must name both the caller's
// label and the encoding.
TEST_P(StrictUtf8, FindsTheFirstOffendingByte)
{
    const Utf8Case &c = GetParam();
    EXPECT_EQ(invalidUtf8Offset(c.bytes), c.badOffset);
    // A bad body that decodes without throwing reaches ADD_FAILURE. A different exception type is
    // not caught, so it ends the test.
    if (c.badOffset) {
        try {
            (void)decodeReplyUtf8(c.bytes, QStringLiteral("the test reply"));
            ADD_FAILURE() << "no failure for invalid UTF-8";
        } catch (const ReplyFormatError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String("the test reply"))) << error.what();
            EXPECT_TRUE(error.message().contains(QLatin1String("UTF-8"))) << error.what();
        }
    } else {
        // Re-encoding the decoded text must give back exactly the input bytes. This shows that a
        // valid body loses nothing and gains nothing, and that no replacement characters appear.
        EXPECT_EQ(decodeReplyUtf8(c.bytes, QStringLiteral("the test reply")).toUtf8(), c.bytes);
    }
}

// The offset reported is where the faulty sequence begins, not where the fault shows. For example,
// cut_off_at_end ("ok" plus two bytes of a three-byte sequence) reports 2 rather than 4, and
// missing_continuation reports 0 although its second byte is the plain ASCII 'A'. Overlong forms,
// encoded surrogates, values above the highest code point and leads from F5 up are all rejected at
// their lead byte.
INSTANTIATE_TEST_SUITE_P(
    Bodies, StrictUtf8,
    ::testing::Values(
        Utf8Case{"empty", QByteArray(), std::nullopt}, Utf8Case{"ascii", "abc", std::nullopt},
        Utf8Case{"chinese", "\xE4\xBD\xA0\xE5\xA5\xBD", std::nullopt},
        Utf8Case{"two_byte", "caf\xC3\xA9", std::nullopt}, Utf8Case{"outside_bmp", "\xF0\x9F\x98\x80", std::nullopt},
        Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", std::nullopt},
        Utf8Case{"byte_order_mark", "\xEF\xBB\xBFx", std::nullopt}, Utf8Case{"stray_continuation", "a\x80", 1},
        Utf8Case{"overlong_two_byte", "\xC0\xAF", 0}, Utf8Case{"overlong_three_byte", "\xE0\x80\xAF", 0},
        Utf8Case{"overlong_four_byte", "\xF0\x8F\xBF\xBF", 0}, Utf8Case{"encoded_surrogate", "ab\xED\xA0\x80", 2},
        Utf8Case{"above_highest", "\xF4\x90\x80\x80", 0}, Utf8Case{"lead_f5", "\xF5\x80\x80\x80", 0},
        Utf8Case{"cut_off_at_end", "ok\xE4\xBD", 2}, Utf8Case{"missing_continuation", "\xE4\x41\xA0", 0},
        Utf8Case{"latin1", "caf\xE9", 3}, Utf8Case{"gbk", "\xC4\xE3\xBA\xC3", 0},
        Utf8Case{"late_fault", "\xE4\xBD\xA0\xE5\xA5\xBD\xFF", 6}),
    [](const ::testing::TestParamInfo<Utf8Case> &info) { return std::string(info.param.name); });

// A leading byte order mark is not stripped. It becomes U+FEFF at the start of the string, so
// callers see it as an ordinary character.
TEST(StrictUtf8Decoding, KeepsAByteOrderMarkAsACharacter)
{
    EXPECT_EQ(decodeReplyUtf8("\xEF\xBB\xBFhi", QStringLiteral("page")), QString(QChar(0xFEFF)) + QStringLiteral("hi"));
}

// token and gtk use nullopt for "not found". An empty QString means a value was found but was
// empty, as in the empty_values row.
struct ScrapeCase {
    const char *name;
    QString page;
    std::optional<QString> token;
    std::optional<QString> gtk;
};

class PageScraping : public ::testing::TestWithParam<ScrapeCase> {};

// Both scrapers run independently over the same UTF-8 bytes, so each row checks the two patterns
// together.
TEST_P(PageScraping, TakesTheFirstValueThatClosesOnItsLine)
{
    const ScrapeCase &c = GetParam();
    EXPECT_EQ(scrapeToken(c.page.toUtf8()), c.token);
    EXPECT_EQ(scrapeGtk(c.page.toUtf8()), c.gtk);
}

// From these rows: a token opens at "token: '" and a gtk at "window", then exactly one character
// of any kind except a line feed, then "gtk = '". The character may lie outside the BMP, and then
// counts as one. The spaces in both patterns are required. A value ends at the next single quote,
// and it may hold carriage returns, double quotes and backslashes. If a line feed comes before the
// closing quote, that opening is abandoned and the search moves on to the next one. When several
// values close, the first one wins.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageScraping,
    ::testing::Values(
        ScrapeCase{"plain", QStringLiteral("common = {\n token: 'abc123',\n};\nwindow.gtk = '320305.131321201';\n"),
                   QStringLiteral("abc123"), QStringLiteral("320305.131321201")},
        ScrapeCase{"first_opening_unclosed",
                   QStringLiteral("// token: 'half\n// x' y\ntoken: 'good'\n// window.gtk = 'half\n' z\n"
                                  "window.gtk = '1.2';"),
                   QStringLiteral("good"), QStringLiteral("1.2")},
        ScrapeCase{"two_closed_takes_first",
                   QStringLiteral("token: 'one' token: 'two' window.gtk = '1' window.gtk = '2'"), QStringLiteral("one"),
                   QStringLiteral("1")},
        ScrapeCase{"value_ends_at_next_quote", QStringLiteral("token: 'ab'cd' window.gtk = '5.6'7'"),
                   QStringLiteral("ab"), QStringLiteral("5.6")},
        ScrapeCase{"empty_values", QStringLiteral("token: '' window.gtk = ''"), QString(), QString()},
        ScrapeCase{"quote_and_backslash", QStringLiteral("window.gtk = '1.2\"\\';"), std::nullopt,
                   QStringLiteral("1.2\"\\")},
        ScrapeCase{"carriage_return_inside", QStringLiteral("token: 'a\rb'\r\nwindow.gtk = '3.4'\r\n"),
                   QStringLiteral("a\rb"), QStringLiteral("3.4")},
        ScrapeCase{"any_character_after_window", QStringLiteral("window_gtk = '7' "), std::nullopt,
                   QStringLiteral("7")},
        ScrapeCase{"character_outside_bmp_after_window",
                   QStringLiteral("window") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("gtk = '8'"),
                   std::nullopt, QStringLiteral("8")},
        ScrapeCase{"two_characters_after_window", QStringLiteral("window..gtk = '9'"), std::nullopt, std::nullopt},
        ScrapeCase{"line_feed_after_window", QStringLiteral("window\ngtk = '9'"), std::nullopt, std::nullopt},
        ScrapeCase{"no_blanks_around_equals", QStringLiteral("token:'x' window.gtk='9'"), std::nullopt, std::nullopt},
        ScrapeCase{"never_closed", QStringLiteral("token: 'abc\n window.gtk = '1.2\n"), std::nullopt, std::nullopt},
        ScrapeCase{"error_page", QStringLiteral("<html><body>502 Bad Gateway</body></html>"), std::nullopt,
                   std::nullopt}),
    [](const ::testing::TestParamInfo<ScrapeCase> &info) { return std::string(info.param.name); });

// jsStringLiteral wraps the value in double quotes. It escapes only the double quote, the
// backslash, LF, CR, U+2028 and U+2029, which are the characters that would end or break a string
// literal. Tab, single quote, $, ${…} and non-ASCII text pass through unchanged.
TEST(GtkLiteral, EscapesOnlyWhatWouldBreakAStringLiteral)
{
    const struct {
        QString value;
        QString literal;
    } cases[] = {
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("320305.131321201"), QStringLiteral("\"320305.131321201\"")},
        {QStringLiteral("a\"b"), QStringLiteral("\"a\\\"b\"")},
        {QStringLiteral("a\\b"), QStringLiteral("\"a\\\\b\"")},
        {QStringLiteral("\\\""), QStringLiteral("\"\\\\\\\"\"")},
        {QStringLiteral("x\ny\rz"), QStringLiteral("\"x\\ny\\rz\"")},
        {QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\"\\u2028\\u2029\"")},
        {QStringLiteral("it's\t$1 ${x} 中"), QStringLiteral("\"it's\t$1 ${x} 中\"")},
    };
    // Each pair is independent, and the value is printed on failure so that the failing row can be
    // identified.
    for (const auto &c : cases)
        EXPECT_EQ(jsStringLiteral(c.value), c.literal) << c.value.toStdString();
}

// Only the exact text window[l] is replaced. "window[ l]" with a space and "window[k]" stay as
// they are, and each replacement is the escaped literal of the gtk value.
TEST(GtkLiteral, ReplacesEveryWindowLAndNothingElse)
{
    const QString script = QStringLiteral("var a = window[l]; var b = window[ l]; var c = window[l] + window[k];");
    EXPECT_EQ(substituteGtk(script, QStringLiteral("1\"2")),
              QStringLiteral("var a = \"1\\\"2\"; var b = window[ l]; var c = \"1\\\"2\" + window[k];"));
    // The inserted value is not scanned again.
    EXPECT_EQ(substituteGtk(QStringLiteral("x(window[l])"), QStringLiteral("window[l]")),
              QStringLiteral("x(\"window[l]\")"));
    // A script with no window[l] comes back byte for byte, even when the gtk value would need
    // escaping.
    EXPECT_EQ(substituteGtk(QStringLiteral("function e(r) { return r; }"), QStringLiteral("\"")),
              QStringLiteral("function e(r) { return r; }"));
}

// Outcome chooses the branch a row takes: compare the parsed value, or expect a throw whose
// message contains the fragment.
enum class Outcome { Value, Failure };

struct LangCase {
    const char *name;
    QByteArray body;
    Outcome outcome;
    QString lanOrFragment; // the lan, or a fragment of the failure message
};

class LangDetectReply : public ::testing::TestWithParam<LangCase> {};

// The check on the message is a substring match, so a fragment such as "lan" or "JSON" only pins
// down which part of the reply was blamed.
TEST_P(LangDetectReply, GivesLanOrFails)
{
    const LangCase &c = GetParam();
    if (c.outcome == Outcome::Value) {
        EXPECT_EQ(parseLangDetect(c.body), c.lanOrFragment);
        return;
    }
    // Any successful return on a failure row is reported together with the lan that was wrongly
    // accepted.
    try {
        const QString lan = parseLangDetect(c.body);
        ADD_FAILURE() << "accepted, lan " << lan.toStdString();
    } catch (const ReplyFormatError &error) {
        EXPECT_TRUE(error.message().contains(c.lanOrFragment)) << error.what();
    }
}

// Extra members and surrounding whitespace are allowed, but lan must be a JSON string: a number or
// null fails. A top-level array is blamed as not an object. Invalid UTF-8 anywhere in the body
// fails, even when lan itself is well formed. A repeated name resolves to its last value. The
// depth row is an outer object plus 64 nested arrays, which the parser rejects.
INSTANTIATE_TEST_SUITE_P(
    Bodies, LangDetectReply,
    ::testing::Values(
        LangCase{"chinese", R"({"error":0,"msg":"success","lan":"zh"})", Outcome::Value, "zh"},
        LangCase{"english", R"({"lan":"en"})", Outcome::Value, "en"},
        LangCase{"other_code", R"( {"lan" : "jp", "extra": [1, 2]} )", Outcome::Value, "jp"},
        LangCase{"empty_code", R"({"lan":""})", Outcome::Value, ""},
        LangCase{"no_lan", R"({"error":0,"msg":"success"})", Outcome::Failure, "lan"},
        LangCase{"lan_not_text", R"({"lan":7})", Outcome::Failure, "lan"},
        LangCase{"lan_null", R"({"lan":null})", Outcome::Failure, "lan"},
        LangCase{"array", R"([{"lan":"zh"}])", Outcome::Failure, "object"},
        LangCase{"html", "<html><body>502</body></html>", Outcome::Failure, "JSON"},
        LangCase{"empty", "", Outcome::Failure, "JSON"},
        LangCase{"truncated", R"({"lan":"z)", Outcome::Failure, "JSON"},
        LangCase{"invalid_utf8", "{\"lan\":\"zh\",\"msg\":\"\xC3\x28\"}", Outcome::Failure, "UTF-8"},
        LangCase{"byte_order_mark_kept", "{\"lan\":\"\xEF\xBB\xBFzh\"}", Outcome::Value, QStringLiteral("\uFEFFzh")},
        LangCase{"last_of_a_repeated_name", R"({"lan":"zh","lan":"en"})", Outcome::Value, "en"},
        LangCase{"nested_too_deep", "{\"lan\":\"zh\",\"x\":" + QByteArray(64, '[') + QByteArray(64, ']') + "}",
                 Outcome::Failure, "deeper than 64"}),
    [](const ::testing::TestParamInfo<LangCase> &info) { return std::string(info.param.name); });

// The comparison is exact, so case or trailing whitespace changes the answer ("ZH" and "zh " both
// give zh). Every lan other than "zh", including an empty one, maps to "zh".
TEST(TargetLanguage, OnlyExactlyZhGoesToEnglish)
{
    const struct {
        const char *lan;
        const char *to;
    } cases[] = {{"zh", "en"}, {"en", "zh"}, {"jp", "zh"}, {"", "zh"}, {"ZH", "zh"}, {"zh ", "zh"}, {"cht", "zh"}};
    for (const auto &c : cases)
        EXPECT_EQ(targetLanguage(QString::fromUtf8(c.lan)), QString::fromUtf8(c.to)) << c.lan;
}

struct TranslationCase {
    const char *name;
    QByteArray body;
    Outcome outcome;
    QString textOrFragment;
};

class TranslationReply : public ::testing::TestWithParam<TranslationCase> {};

// Every dst is followed by two line feeds, the last one included. One passage "Hello" gives
// "Hello\n\n", an empty data array gives "", and an empty dst still gives "\n\n".
TEST_P(TranslationReply, JoinsEveryDstWithTwoLineFeedsOrFails)
{
    const TranslationCase &c = GetParam();
    if (c.outcome == Outcome::Value) {
        EXPECT_EQ(parseTranslation(c.body), c.textOrFragment);
        return;
    }
    try {
        const QString text = parseTranslation(c.body);
        ADD_FAILURE() << "accepted: " << text.toStdString();
    } catch (const Failure &error) { // the service's error object is a classified failure
        EXPECT_TRUE(error.message().contains(c.textOrFragment)) << error.what();
    }
}

// Each dst is validated as well as joined. Control characters other than tab, CR and LF fail with
// their code point written as U+0007 or U+0000, and a lone surrogate fails too. Element indices in
// messages are zero-based, so "element 1" is the second entry. A byte order mark before the
// document is skipped, while one inside a value, raw or escaped, is kept. An errno given as the
// text "997" is read as a number. Text after the closing brace fails.
INSTANTIATE_TEST_SUITE_P(
    Bodies, TranslationReply,
    ::testing::Values(
        TranslationCase{"one_passage", R"({"trans_result":{"data":[{"dst":"Hello","src":"你好"}]}})", Outcome::Value,
                        "Hello\n\n"},
        TranslationCase{"passages_in_order",
                        R"({"trans_result":{"from":"en","to":"zh","data":[{"dst":"甲"},{"dst":"乙"},{"dst":"丙"}]}})",
                        Outcome::Value, "甲\n\n乙\n\n丙\n\n"},
        TranslationCase{"no_passages", R"({"trans_result":{"data":[]}})", Outcome::Value, ""},
        TranslationCase{"empty_dst", R"({"trans_result":{"data":[{"dst":""}]}})", Outcome::Value, "\n\n"},
        TranslationCase{"line_feed_inside", R"({"trans_result":{"data":[{"dst":"a\nb"}]}})", Outcome::Value,
                        "a\nb\n\n"},
        TranslationCase{"service_refusal", R"({"errno":998,"errmsg":"sign error","from":"zh","to":"en"})",
                        Outcome::Failure, "998"},
        TranslationCase{"trans_result_not_object", R"({"trans_result":[]})", Outcome::Failure, "trans_result"},
        TranslationCase{"no_data", R"({"trans_result":{"status":0}})", Outcome::Failure, "data"},
        TranslationCase{"data_not_array", R"({"trans_result":{"data":{"dst":"x"}}})", Outcome::Failure, "data"},
        TranslationCase{"element_without_dst", R"({"trans_result":{"data":[{"dst":"a"},{"src":"b"}]}})",
                        Outcome::Failure, "element 1"},
        TranslationCase{"dst_not_text", R"({"trans_result":{"data":[{"dst":5}]}})", Outcome::Failure, "dst"},
        TranslationCase{"dst_true", R"({"trans_result":{"data":[{"dst":"a"},{"dst":true}]}})", Outcome::Failure,
                        "element 1"},
        TranslationCase{"dst_with_escaped_nul", R"({"trans_result":{"data":[{"dst":"a\u0000b"}]}})", Outcome::Failure,
                        "U+0000"},
        TranslationCase{"dst_with_a_control", R"({"trans_result":{"data":[{"dst":"ok"},{"dst":"\u0007"}]}})",
                        Outcome::Failure, "U+0007"},
        TranslationCase{"dst_with_a_lone_surrogate", R"({"trans_result":{"data":[{"dst":"\ud800"}]}})",
                        Outcome::Failure, "unpaired surrogate"},
        TranslationCase{"dst_with_tab_and_line_breaks", R"({"trans_result":{"data":[{"dst":"a\tb\r\nc"}]}})",
                        Outcome::Value, "a\tb\r\nc\n\n"},
        TranslationCase{"element_not_object", R"({"trans_result":{"data":["a"]}})", Outcome::Failure, "dst"},
        TranslationCase{"html", "<!DOCTYPE html><html></html>", Outcome::Failure, "JSON"},
        TranslationCase{"invalid_utf8", "{\"trans_result\":{\"data\":[{\"dst\":\"\xE4\xBD\"}]}}", Outcome::Failure,
                        "UTF-8"},
        TranslationCase{"byte_order_mark_kept",
                        "{\"trans_result\":{\"data\":[{\"dst\":\"\xEF\xBB\xBF\xE4\xBD\xA0\"}]}}", Outcome::Value,
                        QStringLiteral("\uFEFF你\n\n")},
        TranslationCase{"escaped_byte_order_mark_kept", R"({"trans_result":{"data":[{"dst":"\ufeffA"}]}})",
                        Outcome::Value, QStringLiteral("\uFEFFA\n\n")},
        TranslationCase{"byte_order_mark_before_the_document", "\xEF\xBB\xBF{\"trans_result\":{\"data\":[]}}",
                        Outcome::Value, ""},
        TranslationCase{"last_of_a_repeated_name",
                        R"({"trans_result":{"data":[{"src":"a"}]},"trans_result":{"data":[{"dst":"new"}]}})",
                        Outcome::Value, "new\n\n"},
        TranslationCase{"errno_as_text", R"({"errno":"997","errmsg":"busy"})", Outcome::Failure, "errno 997"},
        TranslationCase{"nested_too_deep",
                        "{\"trans_result\":{\"data\":[{\"dst\":\"a\",\"x\":" + QByteArray(62, '[') +
                            QByteArray(62, ']') + "}]}}",
                        Outcome::Failure, "deeper than 64"},
        TranslationCase{"trailing_text", R"({"trans_result":{"data":[]}} x)", Outcome::Failure, "JSON"}),
    [](const ::testing::TestParamInfo<TranslationCase> &info) { return std::string(info.param.name); });

// Nonzero errno values map to kinds: 997 and 998 to sessionRejected, 1022 to rateLimited, and any
// other value, 1000 in this table, to serviceError. Each carries the baidu service, the numeric
// code and "errno N" in its message.
TEST(TranslationReplyErrno, IsClassifiedByMeaning)
{
    struct Case {
        QByteArray body;
        std::optional<net::FailureKind> kind; // nullopt: an unreadable reply (ReplyFormatError)
        // Used only by the rows that expect a ServiceFailure. The unreadable rows leave it at 0.
        int code;
    };
    // errno 0 and non-numeric errno text are not classified. With no trans_result to read, they
    // end up as ReplyFormatError.
    const Case cases[] = {
        {R"({"errno":997,"errmsg":"cookie"})", net::FailureKind::sessionRejected, 997},
        {R"({"errno":998,"errmsg":"sign error"})", net::FailureKind::sessionRejected, 998},
        {R"({"errno":"998"})", net::FailureKind::sessionRejected, 998},
        {R"({"errno":1022,"errmsg":"访问出现异常，请刷新后重试！"})", net::FailureKind::rateLimited, 1022},
        {R"({"errno":1000,"errmsg":"busy"})", net::FailureKind::serviceError, 1000},
        {R"({"errno":0,"errmsg":"success"})", std::nullopt, 0},
        {R"({"errno":"x"})", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        // The trace shows which body was being parsed when an expectation inside the loop fails.
        SCOPED_TRACE(c.body.toStdString());
        try {
            parseTranslation(c.body);
            ADD_FAILURE() << "accepted";
        } catch (const net::ServiceFailure &failure) {
            // ASSERT stops the whole test at the first row that should have been unreadable but
            // was classified, rather than comparing a kind that does not exist.
            ASSERT_TRUE(c.kind.has_value()) << failure.what();
            EXPECT_EQ(failure.info().kind, *c.kind);
            EXPECT_EQ(failure.info().serviceCode, c.code);
            EXPECT_EQ(failure.info().service, net::Service::baidu);
            EXPECT_TRUE(failure.message().contains(QStringLiteral("errno %1").arg(c.code))) << failure.what();
        } catch (const ReplyFormatError &error) {
            EXPECT_FALSE(c.kind.has_value()) << error.what();
        }
    }
}

// The fourth argument becomes sign and the fifth becomes token. The fixed transtype=realtime and
// simple_means_flag=3 sit between query and sign. formEncode writes a space as +, percent-encodes
// &, =, +, /, a line feed and the UTF-8 bytes of non-ASCII text, and keeps ~ as it is.
TEST(TranslationForm, SendsTheSevenFieldsInOrderFormEncoded)
{
    const net::FormFields fields =
        translationForm(QStringLiteral("zh"), QStringLiteral("en"), QStringLiteral("你 a&b=c+~\n"),
                        QStringLiteral("54706.276099"), QStringLiteral("t/k+n"));
    EXPECT_EQ(net::formEncode(fields), QByteArray("from=zh&to=en&query=%E4%BD%A0+a%26b%3Dc%2B~%0A&transtype=realtime"
                                                  "&simple_means_flag=3&sign=54706.276099&token=t%2Fk%2Bn"));
}

} // namespace
} // namespace norvex::engine::baidu
