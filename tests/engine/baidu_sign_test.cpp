// The signing step: webtrans.js run through BaiduClient::generateSign, checked
// against the C++ twin of the sign, and the handling of other scripts.

#include "norvex/Errors.h"
#include "norvex/engine/GoogleToken.h"
#include "norvex/engine/BaiduClient.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/TempProgramDir.h"

#include "RandomTexts.h"

#include <gtest/gtest.h>

namespace norvex::engine {
namespace {

using test::BaiduStandIn;

QString signOf(const QString &text, const QString &gtk)
{
    const BaiduClient client(text);
    return client.generateSign(gtk);
}

// The sign the hash gives for the text itself, without any sampling.
QString hashOf(const QString &text, quint32 m, quint32 s)
{
    const quint32 n = googleTokenHash(text, m, s);
    return QString::number(n) + QLatin1Char('.') + QString::number(n ^ m);
}

class ShippedScript : public ::testing::Test {
protected:
    ShippedScript() { dir.copyResource(QStringLiteral("webtrans.js")); }
    test::TempProgramDir dir;
};

TEST_F(ShippedScript, SignsLikeTheCppTwinOnRandomTexts)
{
    const unsigned seed = 20240611;
    std::mt19937 random(seed);
    std::uniform_int_distribution<quint32> anyWord;
    for (int round = 0; round < 250; ++round) {
        const QString text = randomText(random);
        const QString gtk = QStringLiteral("%1.%2").arg(anyWord(random) % 1000000).arg(anyWord(random));
        ASSERT_EQ(signOf(text, gtk), BaiduStandIn::expectedSign(text, gtk))
            << "seed " << seed << ", round " << round << ", length " << text.size() << ", gtk " << gtk.toStdString();
    }
}

TEST_F(ShippedScript, SignsShortTextsWholeWithTheGtkAsKey)
{
    const struct {
        QString text;
        quint32 m;
        quint32 s;
    } cases[] = {
        {QString(), 320305, 131321201},
        {QStringLiteral("你好"), 320305, 131321201},
        {QStringLiteral("a"), 0, 0},
        {QStringLiteral("hello world"), 4294967295u, 4294967295u},
        {QString(30, QChar(u'字')), 406398, 2087938574},
        {QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y"), 1, 2},
    };
    for (const auto &c : cases) {
        const QString gtk = QStringLiteral("%1.%2").arg(c.m).arg(c.s);
        EXPECT_EQ(signOf(c.text, gtk), hashOf(c.text, c.m, c.s)) << c.text.toStdString();
    }
}

TEST_F(ShippedScript, TakesAMalformedKeyPartAsZero)
{
    const QString text = QStringLiteral("今天天气很好");
    const struct {
        QString gtk;
        quint32 m;
        quint32 s;
    } cases[] = {
        {QStringLiteral("320305"), 320305, 0},
        {QStringLiteral(".131321201"), 0, 131321201},
        {QStringLiteral("abc.131321201"), 0, 131321201},
        {QStringLiteral("320305.131321201\"\\"), 320305, 0},
        {QStringLiteral("-5.7"), 0, 7},
        {QStringLiteral("1.2.3"), 1, 2},
        {QStringLiteral("4294967296.4294967297"), 0, 1}, // taken modulo 2^32
    };
    for (const auto &c : cases) {
        EXPECT_EQ(signOf(text, c.gtk), hashOf(text, c.m, c.s)) << c.gtk.toStdString();
        EXPECT_EQ(BaiduStandIn::expectedSign(text, c.gtk), hashOf(text, c.m, c.s)) << c.gtk.toStdString();
    }
}

// A long text is signed by a sample of 30 characters: the first 10, the 10
// from floor(count / 2) - 5 and the last 10. A change elsewhere keeps the sign.
TEST_F(ShippedScript, SignsOnlyTheSampleOfALongText)
{
    const QString gtk = QStringLiteral("320305.131321201");
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn"); // 40 characters
    const QString base = signOf(letters, gtk);
    EXPECT_EQ(base, hashOf(letters.mid(0, 10) + letters.mid(15, 10) + letters.mid(30, 10), 320305, 131321201));

    const struct {
        int position;
        bool inSample;
    } positions[] = {{0, true},  {9, true},   {10, false}, {14, false}, {15, true},
                     {24, true}, {25, false}, {29, false}, {30, true},  {39, true}};
    for (const auto &p : positions) {
        QString changed = letters;
        changed[p.position] = QChar(u'#');
        EXPECT_EQ(signOf(changed, gtk) != base, p.inSample) << "position " << p.position;
    }

    // Thirty-one characters are already sampled: the middle ten start at 10.
    const QString text31 = letters.left(31);
    EXPECT_EQ(signOf(text31, gtk),
              hashOf(text31.mid(0, 10) + text31.mid(10, 10) + text31.mid(21, 10), 320305, 131321201));
}

// With surrogate pairs in the text the sample counts code points: a pair is
// one character and is never cut apart.
TEST_F(ShippedScript, CountsCodePointsWhenTheTextHoldsSurrogatePairs)
{
    const QString gtk = QStringLiteral("406398.2087938574");
    const QString smile = QString::fromUcs4(U"\U0001F600");

    // 30 code points in 35 UTF-16 units: short enough to be signed whole.
    QString thirty;
    for (int i = 0; i < 30; ++i)
        thirty += i % 6 == 0 ? smile : QString(QChar(u'a' + i % 26));
    ASSERT_EQ(thirty.size(), 35);
    EXPECT_EQ(signOf(thirty, gtk), hashOf(thirty, 406398, 2087938574));

    // 40 code points, every character a pair: the sample is 30 whole pairs.
    QString pairs;
    for (char32_t c = U'\U00020000'; c < U'\U00020000' + 40; ++c)
        pairs += QString::fromUcs4(&c, 1);
    const QString sample = pairs.mid(0, 20) + pairs.mid(30, 20) + pairs.mid(60, 20);
    EXPECT_EQ(signOf(pairs, gtk), hashOf(sample, 406398, 2087938574));

    // A text without pairs but with an unpaired surrogate counts UTF-16 units.
    QString lone = QString(40, QChar(u'x'));
    lone[12] = QChar(0xDC00);
    EXPECT_EQ(signOf(lone, gtk), signOf(QString(40, QChar(u'x')), gtk));
}

TEST_F(ShippedScript, ReadsTheScriptAfreshAndRunsItInAFreshContextEachTime)
{
    const BaiduClient client(QStringLiteral("abc"));
    dir.writeFile(QStringLiteral("webtrans.js"), "var runs = (typeof runs === 'number' ? runs : 0) + 1;\n"
                                                 "function e(r) { return 'first:' + runs + ':' + r; }\n");
    EXPECT_EQ(client.generateSign(QStringLiteral("1.2")), QStringLiteral("first:1:abc"));
    EXPECT_EQ(client.generateSign(QStringLiteral("1.2")), QStringLiteral("first:1:abc"));
    dir.writeFile(QStringLiteral("webtrans.js"), "function e(r) { return 'second:' + r; }\n");
    EXPECT_EQ(client.generateSign(QStringLiteral("1.2")), QStringLiteral("second:abc"));
}

class OwnScript : public ::testing::Test {
protected:
    QString signWith(const QByteArray &script, const QString &gtk, const QString &text = QStringLiteral("t"))
    {
        dir.writeFile(QStringLiteral("webtrans.js"), script);
        return signOf(text, gtk);
    }
    test::TempProgramDir dir;
};

TEST_F(OwnScript, GtkReachesTheScriptAsTheSameCharacters)
{
    const QString gtks[] = {
        QStringLiteral("320305.131321201"),
        QStringLiteral("1.2\"\\"),
        QStringLiteral("\\\""),
        QStringLiteral("\\u0041\\x41\\n"),
        QStringLiteral("'single' and \"double\""),
        QStringLiteral("line\nfeed\rreturn") + QChar(0x2028) + QChar(0x2029),
        QStringLiteral("中文 ${x} `tick`"),
        QString(),
    };
    for (const QString &gtk : gtks) {
        EXPECT_EQ(signWith("function e(r) { return window[l]; }", gtk), gtk) << gtk.toStdString();
        EXPECT_EQ(signWith("var first = window[l];\nfunction e(r) { return first + '|' + window[l].length + '|' + r; }",
                           gtk, QStringLiteral("txt")),
                  gtk + QLatin1Char('|') + QString::number(gtk.size()) + QStringLiteral("|txt"))
            << gtk.toStdString();
    }
}

TEST_F(OwnScript, RunsAScriptWithoutWindowLUnchanged)
{
    // "window[ l]" is not the exact text and must stay as it is: the script
    // defines its own window object for it.
    const QByteArray script =
        "var window = { ' l': 'own' }; var l = 'x';\n"
        "function e(r) { return window[' l'] + ':' + r.length + ':' + (window [l] === undefined); }\n";
    EXPECT_EQ(signWith(script, QStringLiteral("1\"2\\3"), QStringLiteral("四个字符")), QStringLiteral("own:4:true"));
}

TEST_F(OwnScript, HandsTheTextOverWithItsSurrogatePairs)
{
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QChar(0xD800);
    EXPECT_EQ(signWith("function e(r) { var c = []; for (var i = 0; i < r.length; i++) c.push(r.charCodeAt(i));"
                       " return c.join(','); }",
                       QString(), text),
              QStringLiteral("97,55357,56832,55296"));
}

TEST_F(OwnScript, SeesOnlyThePlainLanguageGlobals)
{
    EXPECT_EQ(signWith("function e(r) { return [typeof console, typeof print, typeof gc, typeof qsTr,"
                       " typeof XMLHttpRequest, typeof require, typeof window, typeof JSON, typeof Math].join(); }",
                       QString()),
              QStringLiteral("undefined,undefined,undefined,undefined,undefined,undefined,undefined,object,object"));
}

struct BrokenScript {
    const char *name;
    QByteArray script; // empty: no file at all
    const char *fragment;
};

class BrokenScripts : public ::testing::TestWithParam<BrokenScript> {};

TEST_P(BrokenScripts, RaiseAScriptErrorThatSaysWhy)
{
    const BrokenScript &c = GetParam();
    test::TempProgramDir dir;
    if (!c.script.isEmpty())
        dir.writeFile(QStringLiteral("webtrans.js"), c.script);
    try {
        const QString sign = signOf(QStringLiteral("文本"), QStringLiteral("320305.131321201"));
        ADD_FAILURE() << "signed " << sign.toStdString();
    } catch (const ScriptError &error) {
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.fragment))) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BrokenScripts,
    ::testing::Values(BrokenScript{"missing", QByteArray(), "webtrans.js"},
                      BrokenScript{"not_utf8", "function e(r) { return '\xE9t\xE9'; }", "UTF-8"},
                      BrokenScript{"syntax_error", "var a = 1;\nfunction e(r) {\n  return (;\n}\n", "line 3"},
                      BrokenScript{"throws_while_loading", "throw new Error('cannot load');", "cannot load"},
                      BrokenScript{"no_function_e", "function f(r) { return r; }", "no function e"},
                      BrokenScript{"e_not_a_function", "var e = 'sign';", "no function e"},
                      BrokenScript{"e_throws_error", "function e(r) { throw new TypeError('bad key'); }", "bad key"},
                      BrokenScript{"e_throws_text", "function e(r) { throw 'raw failure'; }", "raw failure"},
                      BrokenScript{"e_uses_console", "function e(r) { console.log(r); return 'x'; }", "console"},
                      BrokenScript{"e_returns_number", "function e(r) { return 42; }", "not a text"},
                      BrokenScript{"e_returns_nothing", "function e(r) { }", "undefined"}),
    [](const ::testing::TestParamInfo<BrokenScript> &info) { return std::string(info.param.name); });

} // namespace
} // namespace norvex::engine
