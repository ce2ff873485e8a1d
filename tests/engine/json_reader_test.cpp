// The strict, bounded JSON reader behind the Google and Baidu reply parsers.

#include "norvex/Errors.h"
#include "norvex/engine/JsonReader.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace norvex::engine {
namespace {

// nestedArrays(3) gives "[[[]]]", which is three levels deep.
QString nestedArrays(int depth)
{
    return QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
}

// depth objects, one inside the other, with an empty array at the heart.
QString nestedObjects(int depth)
{
    // The array at the heart adds a level, so nestedObjects(2), which is {"k":{"k":[]}}, is three
    // levels deep. This is why 63 objects pass the 64-level cap and 64 objects fail it.
    return QStringLiteral("{\"k\":").repeated(depth) + QStringLiteral("[]") + QString(depth, QLatin1Char('}'));
}

// Besides the usual grammar, the rows pin these edges: a bare number or text is a whole document.
// One byte order mark before it is passed over, but a second is not. A trailing newline is fine,
// but a second value or stray character is not. U+00A0 is not white space.
TEST(JsonReader, AcceptsWhatTheGrammarAllowsAndNothingElse)
{
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {QStringLiteral("[]"), true},
        {QStringLiteral(" {\r\n\t} "), true},
        {QStringLiteral(R"([1, -0, -0.5e+3, 2E-7, "a", true, false, null, {"k": [ ], "": {}}])"), true},
        {QStringLiteral(R"("just a text")"), true},
        {QStringLiteral("0"), true},
        {QStringLiteral("\uFEFF[]"), true}, // one mark before the document is passed over
        {QString(), false},
        {QStringLiteral(" "), false},
        {QStringLiteral("["), false},
        {QStringLiteral("[1,]"), false},
        {QStringLiteral("[,1]"), false},
        {QStringLiteral(R"({"a" 1})"), false},
        {QStringLiteral(R"({"a":1,})"), false},
        {QStringLiteral("{1:2}"), false},
        {QStringLiteral("{'a':2}"), false},
        {QStringLiteral("[01]"), false},
        {QStringLiteral("[1.]"), false},
        {QStringLiteral("[.5]"), false},
        {QStringLiteral("[-]"), false},
        {QStringLiteral("[1e]"), false},
        {QStringLiteral("[+1]"), false},
        {QStringLiteral("[0x10]"), false},
        {QStringLiteral("[tru]"), false},
        {QStringLiteral("[nul]"), false},
        {QStringLiteral("[NaN]"), false},
        {QStringLiteral("[Infinity]"), false},
        {QStringLiteral(R"(["\x"])"), false},
        {QStringLiteral(R"(["\u12G4"])"), false},
        {QStringLiteral(R"(["\u12"])"), false},
        {QStringLiteral(R"(["a])"), false},
        {QStringLiteral("[\"a\tb\"]"), false}, // a raw control character inside a text
        {QStringLiteral("[1] [2]"), false},
        {QStringLiteral("[1]x"), false},
        {QStringLiteral("\uFEFF\uFEFF[]"), false},
        {QStringLiteral("[1,\u00A02]"), false}, // only the four JSON blanks are white space
        {QStringLiteral("[1]\n"), true},
        // Texts are whole Unicode: half a surrogate pair, escaped or not, is refused.
        {QStringLiteral(R"(["\ud83d\ude00"])"), true},
        {QStringLiteral(R"(["\ud800"])"), false},
        {QStringLiteral(R"(["\udc00"])"), false},
        {QStringLiteral(R"(["\ud800x"])"), false},
        {QStringLiteral(R"(["\ud800\n"])"), false},
        {QStringLiteral(R"(["\ud800\ud800"])"), false},
        {QStringLiteral(R"(["\ude00\ud83d"])"), false},
        {QStringLiteral(R"({"\ud800": 1})"), false}, // a member name too
        {QStringLiteral("[\"\U0001F600\"]"), true},
        {QStringLiteral("[\"") + QChar(0xD800) + QStringLiteral("\"]"), false},
        {QStringLiteral("[\"a") + QChar(0xDC00) + QStringLiteral("\"]"), false},
    };
    // SCOPED_TRACE attaches the input to any failure in this iteration, since the rows have no
    // names.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        if (c.valid) {
            EXPECT_NO_THROW(JsonReader::validate(c.text, QStringLiteral("the test text")));
            continue;
        }
        // A refusal must be a ReplyFormatError. Its message starts with the name passed in
        // followed by " is not JSON: " and gives a position. A different exception type leaves the
        // test and fails it.
        try {
            JsonReader::validate(c.text, QStringLiteral("the test text"));
            ADD_FAILURE() << "accepted";
        } catch (const ReplyFormatError &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("the test text is not JSON: "))) << error.what();
            EXPECT_TRUE(error.message().contains(QStringLiteral(" at character "))) << error.what();
        }
    }
}

// The default cap is 64 levels. Passing 65 levels or any deeper input must give the same "nested
// deeper than 64 levels" message.
TEST(JsonReader, NestingIsCappedAtItsDepth)
{
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {nestedArrays(64), true},
        {nestedArrays(65), false},
        {nestedObjects(63), true},
        {nestedObjects(64), false},
        {QString(2'000'000, QLatin1Char('[')), false}, // refused long before the stack could run out
    };
    for (const auto &c : cases) {
        // Only the first 40 characters are traced, so the two-million-bracket row is not printed
        // in full.
        SCOPED_TRACE(c.text.left(40).toStdString());
        if (c.valid) {
            EXPECT_NO_THROW(JsonReader::validate(c.text, QStringLiteral("reply")));
            continue;
        }
        try {
            JsonReader::validate(c.text, QStringLiteral("reply"));
            ADD_FAILURE() << "accepted";
        } catch (const ReplyFormatError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("nested deeper than 64 levels"))) << error.what();
        }
    }
    // A smaller cap is the caller's to choose.
    EXPECT_THROW(JsonReader::validate(nestedArrays(3), QStringLiteral("reply"), 2), ReplyFormatError);
}

// peek must report a String before readString is called, and finish confirms nothing trails the
// text. An escaped U+0000 comes through unchanged here. The refusal of such characters seen in the
// Google reply rows therefore lies in that parser, not in the reader.
TEST(JsonReader, TextsComeOutExactlyIncludingALeadingByteOrderMark)
{
    const struct {
        QString json;
        QString text;
    } cases[] = {
        {QStringLiteral("\"\uFEFFab\""), QStringLiteral("\uFEFFab")},
        {QStringLiteral("\"\uFEFF\""), QStringLiteral("\uFEFF")},
        {QStringLiteral(R"("\ufeffab")"), QStringLiteral("\uFEFFab")},
        {QStringLiteral(R"("\"\\\/\b\f\n\r\t")"), QStringLiteral("\"\\/\b\f\n\r\t")},
        {QStringLiteral(R"("\u00e9\u4E2D\ud83d\ude00")"), QStringLiteral("é中\U0001F600")},
        {QStringLiteral("\"中文\U0001F600 mixed\""), QStringLiteral("中文\U0001F600 mixed")},
        {QStringLiteral(R"("a\u0000b")"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {QStringLiteral(R"("")"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        JsonReader reader(c.json, QStringLiteral("test"));
        ASSERT_EQ(reader.peek(), JsonReader::Kind::String);
        EXPECT_EQ(reader.readString(), c.text);
        EXPECT_NO_THROW(reader.finish());
    }
}

// readObject hands each member name to the callback with the reader on the value. Whatever the
// callback leaves unread is skipped whole: the nested "skip" object, the null, and the 2 and ["b"]
// inside the list, which is why the indexes jump from 0 to 3. A repeated name is delivered again
// in order. readNumber returns the number's text as written, giving "-1.5e2", not -150.
TEST(JsonReader, WalksContainersSkippingWhatTheCallerLeavesUnread)
{
    const QString json = QStringLiteral(R"({"skip": {"deep": [1, {"x": "y"}]}, "list": ["a", 2, ["b"], "c"],
                                           "list": [], "n": -1.5e2, "flag": false, "none": null})");
    JsonReader reader(json, QStringLiteral("test"));
    QStringList seen;
    // Both lambdas capture reader by reference and read through that same reader, so the nested
    // walks advance one shared position.
    reader.readObject([&](const QString &name) {
        seen << name;
        if (name == QLatin1String("list")) {
            reader.readArray([&](int index) {
                if (reader.peek() == JsonReader::Kind::String)
                    seen << QStringLiteral("%1:%2").arg(index).arg(reader.readString());
            });
        } else if (name == QLatin1String("n")) {
            seen << reader.readNumber();
        } else if (name == QLatin1String("flag")) {
            seen << (reader.readBoolean() ? QStringLiteral("true") : QStringLiteral("false"));
        }
    });
    // finish after the object checks that nothing but white space remains.
    reader.finish();
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("skip"), QStringLiteral("list"), QStringLiteral("0:a"), QStringLiteral("3:c"),
                           QStringLiteral("list"), QStringLiteral("n"), QStringLiteral("-1.5e2"),
                           QStringLiteral("flag"), QStringLiteral("false"), QStringLiteral("none")}));
}

// A mismatched read throws "expected a text". The readNumber that follows succeeds, which shows
// that the failed read left the value in place, and finish then passes.
TEST(JsonReader, ReadingTheWrongKindIsAFailureNotAGuess)
{
    JsonReader reader(QStringLiteral("[5]"), QStringLiteral("the reply"));
    reader.readArray([&](int) {
        EXPECT_EQ(reader.peek(), JsonReader::Kind::Number);
        try {
            (void)reader.readString();
            ADD_FAILURE() << "a number was read as a text";
        } catch (const ReplyFormatError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("expected a text"))) << error.what();
        }
        (void)reader.readNumber();
    });
    EXPECT_NO_THROW(reader.finish());
}

} // namespace
} // namespace norvex::engine
