#include "norvex/engine/Backends.h"
#include "norvex/engine/HopRunner.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/ProtectedTerms.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/ChatStandIn.h"
#include "norvex/test/EngineRun.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/Renames.h"
#include "norvex/test/TempProgramDir.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <vector>

using norvex::engine::Backend;
using norvex::engine::HopFamily;
using norvex::engine::PlaceholderForm;
using norvex::engine::ProtectedArticle;
using norvex::engine::TermProtection;

namespace {

// The article's terms as the masking chose them, in the article's order.
QStringList protectedParts(const ProtectedArticle &article)
{
    // Each masked character is looked up alone, so a term that occurs twice is listed twice, and
    // the list follows the characters of the masked text rather than the typed order.
    QStringList parts;
    for (const QChar c : article.masked()) {
        if (article.holdsPlaceholders(QString(c)))
            parts.append(article.preview(QString(c), PlaceholderForm::code));
    }
    return parts;
}

bool holdsAnyPlaceholder(const QString &text)
{
    // Matches a leftover placeholder in any of its three shapes: a raw private-use character, the
    // code form or the braces form. The pattern is static, so it is compiled once.
    static const QRegularExpression placeholder(QStringLiteral("[\\x{E000}-\\x{F8FF}]|ZX[0-9]+Q|\\{\\{[0-9]+\\}\\}"));
    return placeholder.match(text).hasMatch();
}

TEST(ProtectedTerms, TheLongestOccurrenceWinsAndTermsAreTakenAsTyped)
{
    // Each row holds a label for the trace, the article, the protection and the terms the masking
    // must choose. In the protection, the two flags after the term list switch on the number rule
    // and the address-and-Latin rule, as the rows show.
    const struct {
        const char *what;
        QString text;
        TermProtection protection;
        QStringList parts;
    } cases[] = {
        {"a term inside a longer one",
         QStringLiteral("诺维科技和诺维"),
         {{QStringLiteral("诺维"), QStringLiteral("诺维科技")}},
         {QStringLiteral("诺维科技"), QStringLiteral("诺维")}},
        {"overlapping terms of one length: the earlier",
         QStringLiteral("美的集团公司"),
         {{QStringLiteral("集团公司"), QStringLiteral("美的集团")}},
         {QStringLiteral("美的集团")}},
        {"pattern letters mean nothing",
         QStringLiteral("用C++ (v2.0)和a.b*，不是axb"),
         {{QStringLiteral("C++ (v2.0)"), QStringLiteral("a.b*")}},
         {QStringLiteral("C++ (v2.0)"), QStringLiteral("a.b*")}},
        {"full-width letters are other letters",
         QStringLiteral("ＡＢＣ公司与ABC公司"),
         {{QStringLiteral(" ＡＢＣ公司 ")}},
         {QStringLiteral("ＡＢＣ公司")}},
        {"numbers with units, money, percentages, dates and times",
         QStringLiteral("售价3.5万元，增长25%，于2026年12月17日 8:30发布，保修12个月，共１２台"),
         {{}, true, false},
         {QStringLiteral("3.5万元"), QStringLiteral("25%"), QStringLiteral("2026年12月17日"), QStringLiteral("8:30"),
          QStringLiteral("12个月"), QStringLiteral("１２台")}},
        {"addresses and Latin words, a sentence's full stop left out",
         QStringLiteral("见https://example.com/a?b=1。联系a@b.cn，型号X-2000。"),
         {{}, false, true},
         {QStringLiteral("https://example.com/a?b=1"), QStringLiteral("a@b.cn"), QStringLiteral("X-2000")}},
        {"a listed term holding a comma is one term",
         QStringLiteral("售价1,299元"),
         {{QStringLiteral("1,299元")}},
         {QStringLiteral("1,299元")}},
        {"switches off: numbers and Latin stay translatable", QStringLiteral("X-2000售价3.5万元"), {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The full-width row types its term with blanks round it, yet the chosen part has none and
        // the half-width ABC公司 stays unmasked. The last row passes an empty protection, so nothing
        // is held.
        ProtectedArticle article(c.text, c.protection);
        EXPECT_EQ(protectedParts(article), c.parts);
        EXPECT_EQ(article.held(), c.parts.size());
        // Restoring the masked text untranslated must give back the article character for
        // character.
        EXPECT_EQ(article.restored(article.masked()), c.text);
        // With nothing translated, no placeholder can be lost, so kept must equal held.
        EXPECT_EQ(article.kept(), article.held());
    }

    // A private-use character of the article's own is never taken for a placeholder.
    const QString withOwn = QString(QChar(0xE000)) + QStringLiteral("诺维");
    ProtectedArticle own(withOwn, {{QStringLiteral("诺维")}});
    // Two characters: the article's own one and the single character standing for 诺维.
    EXPECT_EQ(own.masked().size(), 2);
    EXPECT_EQ(own.masked()[0], QChar(0xE000));
    EXPECT_NE(own.masked()[1], QChar(0xE000));
    EXPECT_EQ(own.restored(own.masked()), withOwn);

    // A typed list is bounded.
    QStringList many;
    // These 601 entries are more than the list may hold, and parsing cuts them to kMaxTerms.
    for (int i = 0; i < 600; ++i)
        many.append(QStringLiteral("词%1").arg(i));
    many.append(QString(101, QLatin1Char('x')));
    EXPECT_EQ(norvex::engine::parseProtectedTerms(many.join(QStringLiteral("|"))).size(), TermProtection::kMaxTerms);
    // Full-width commas, bars and line breaks all separate terms. Blanks round a term are trimmed,
    // empty entries are dropped and a repeat is kept once, so 诺维，美的集团|诺维, a blank line and "
    // X-2000 " give three terms.
    EXPECT_EQ(norvex::engine::parseProtectedTerms(QStringLiteral("诺维，美的集团|诺维\n\n X-2000 ")),
              (QStringList{QStringLiteral("诺维"), QStringLiteral("美的集团"), QStringLiteral("X-2000")}));
    // A list of blank or empty terms protects nothing.
    const TermProtection blanks{{QStringLiteral("  "), QString()}};
    EXPECT_TRUE(blanks.isEmpty());
}

TEST(ProtectedTerms, AnAnswerKeepsEveryPlaceholderExactlyAsOftenAsItsPiece)
{
    // Three terms, one inside another. The masked piece holds one character per occurrence, three
    // here.
    ProtectedArticle article(QStringLiteral("诺维和诺维科技，美的"),
                             {{QStringLiteral("诺维"), QStringLiteral("诺维科技"), QStringLiteral("美的")}});
    const QString piece = article.masked();
    const QString wire = *article.dressed(piece, PlaceholderForm::code);
    // Codes are numbered per placeholder, here 0, 1 and 2 for 诺维, 诺维科技 and 美的, and the braces form
    // uses the same numbers.
    EXPECT_EQ(wire, QStringLiteral("ZX0Q和ZX1Q，ZX2Q"));
    EXPECT_EQ(*article.dressed(piece, PlaceholderForm::braces), QStringLiteral("{{0}}和{{1}}，{{2}}"));
    // The blanks a translator puts round a code it keeps are not left between Chinese words.
    ProtectedArticle spaced(QStringLiteral("诺维科技"), {{QStringLiteral("诺维科技")}});
    // Blanks next to a restored term are dropped where the neighbour is Chinese (由, 生产) and kept
    // between Latin words (the, way).
    EXPECT_EQ(spaced.restored(QStringLiteral("由 ") + spaced.masked() + QStringLiteral(" 生产，the ") +
                              spaced.masked() + QStringLiteral(" way")),
              QStringLiteral("由诺维科技生产，the 诺维科技 way"));
    // A piece holding a form's text of its own is not sent in that form.
    EXPECT_FALSE(article.dressed(piece + QStringLiteral("ZX7Q"), PlaceholderForm::code));

    const struct {
        const char *what;
        QString answer;
        QStringList lost; // empty: kept
    } cases[] = {
        {"reordered", QStringLiteral("ZX2Q, ZX1Q and ZX0Q"), {}},
        {"dropped", QStringLiteral("ZX0Q and ZX2Q"), {QStringLiteral("诺维科技")}},
        {"repeated", QStringLiteral("ZX0Q ZX0Q ZX1Q ZX2Q"), {QStringLiteral("诺维")}},
        {"altered", QStringLiteral("ZX0Q zx1q ZX2 Q"), {QStringLiteral("诺维科技"), QStringLiteral("美的")}},
        {"made up",
         QStringLiteral("ZX0Q ZX1Q ZX2Q ZX99Q"),
         {QStringLiteral("诺维"), QStringLiteral("诺维科技"), QStringLiteral("美的")}},
        {"a raw placeholder sent back", QStringLiteral("ZX0Q ZX1Q ZX2Q") + piece[0], {QStringLiteral("诺维")}},
    };
    // As the rows show, one unknown code (ZX99Q) marks every term lost, misspelt codes count as
    // missing, and a raw placeholder character counts as one more 诺维.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const QString back = article.undressed(c.answer, piece, PlaceholderForm::code);
            // Reaching here fails any row that expected a loss. The catch below fails the
            // reordered row, since its empty list cannot match the message.
            EXPECT_TRUE(c.lost.isEmpty());
            // back holds raw placeholders in the answer's new order, and preview writes their
            // terms in.
            EXPECT_EQ(article.preview(back, PlaceholderForm::code), QStringLiteral("美的, 诺维科技 and 诺维"));
        } catch (const norvex::engine::PlaceholderLostError &loss) {
            // The message lists the lost terms in their numbering order, joined by the Chinese
            // enumeration comma.
            EXPECT_EQ(loss.message(), QStringLiteral("保护词未保留：") + c.lost.join(QStringLiteral("、")));
        }
    }
}

// A back-end of these tests: renames a name as a round trip does, turns the
// order of the clauses round, and does to the placeholders what its kind is told.
class RenamingBackend final : public norvex::engine::TranslationBackend {
public:
    using Damage = std::function<QString(Backend, const QString &)>;
    // sent is not owned, so it must outlive the back-end. Every back-end of one line appends to
    // the same list, so the list records the order of attempts across them.
    RenamingBackend(Backend kind, Damage damage, QStringList *sent)
        : m_kind(kind), m_damage(std::move(damage)), m_sent(sent)
    {}
    Backend kind() const override { return m_kind; }
    // The service is looked up for this kind within the google hop family.
    norvex::net::Service service() const override { return norvex::engine::serviceOf(m_kind, HopFamily::google); }
    QString translate(const QString &piece, bool) override
    {
        // Logged as kind name, colon and piece, as the expected lists spell it, for example
        // web:ZX0Q，诺维.
        m_sent->append(backendName(m_kind) + QLatin1Char(':') + piece);
        // A masked term is one character or a code, out of reach of the rename. An unmasked 诺维科技
        // becomes 诺威科技, as the last row shows.
        QStringList clauses = norvex::test::renamed(piece, {{QStringLiteral("诺维"), QStringLiteral("诺威")}})
                                  .split(QStringLiteral("，"));
        // Reversing the clauses moves the placeholder, so restoring must follow it: ZX0Q，诺维 comes
        // back as 诺威，ZX0Q.
        std::reverse(clauses.begin(), clauses.end());
        // Damage is applied last, so it sees the placeholder in the form just sent.
        return m_damage(m_kind, clauses.join(QStringLiteral("，")));
    }

private:
    Backend m_kind;
    Damage m_damage;
    QStringList *m_sent;
};

// The line a pipeline of these tests serves its text through.
norvex::engine::BackendLine *g_line = nullptr;

// The pipeline is passed as a plain function, so the line it serves through travels in g_line.
// Each row sets g_line before the rewrite and clears it after.
QString servedThroughLine(const QString &text, const norvex::engine::RewriteContext &context)
{
    return context.hopRunner().serve(QStringLiteral("测试"), *g_line, text, true, context);
}

TEST(ProtectedTerms, ALostPlaceholderTriesTheNextFormThenTheNextBackEndThenNamesTheTerm)
{
    // Builds a damage that deletes every copy of one token from the answer.
    const auto drop = [](const QString &token) {
        return [token](Backend, const QString &text) { return QString(text).remove(token); };
    };
    const struct {
        const char *what;
        RenamingBackend::Damage damage;
        QString result;
        QStringList sent;
        // The terms the rewrite names as lost.
        QStringList lost;
        // The back-ends that the last hop outcome lists as passed over.
        std::vector<Backend> passedOver;
    } cases[] = {
        {"kept",
         [](Backend, const QString &text) { return text; },
         QStringLiteral("诺威，诺维科技"),
         {QStringLiteral("web:ZX0Q，诺维")},
         {},
         {}},
        {"the code dropped, the braces kept",
         drop(QStringLiteral("ZX0Q")),
         QStringLiteral("诺威，诺维科技"),
         {QStringLiteral("web:ZX0Q，诺维"), QStringLiteral("web:{{0}}，诺维")},
         {},
         {}},
        {"the web end-point drops both forms, gtx keeps them",
         [](Backend kind, const QString &text) {
             // Only the web end-point loses the placeholder, in both forms, so the rewrite moves
             // on to gtx, which keeps it.
             return kind == Backend::web ? QString(text).remove(QStringLiteral("ZX0Q")).remove(QStringLiteral("{{0}}"))
                                         : text;
         },
         QStringLiteral("诺威，诺维科技"),
         {QStringLiteral("web:ZX0Q，诺维"), QStringLiteral("web:{{0}}，诺维"), QStringLiteral("gtx:ZX0Q，诺维")},
         {},
         {Backend::web}},
        {"every way through repeats it: written out and named",
         [](Backend, const QString &text) {
             // Every answer, in both forms and from both back-ends, holds the placeholder twice.
             // After four failed tries the text goes out unmasked to the first back-end, and the
             // term comes back renamed.
             return QString(text)
                 .replace(QStringLiteral("ZX0Q"), QStringLiteral("ZX0Q ZX0Q"))
                 .replace(QStringLiteral("{{0}}"), QStringLiteral("{{0}}{{0}}"));
         },
         QStringLiteral("诺威，诺威科技"),
         {QStringLiteral("web:ZX0Q，诺维"), QStringLiteral("web:{{0}}，诺维"), QStringLiteral("gtx:ZX0Q，诺维"),
          QStringLiteral("gtx:{{0}}，诺维"), QStringLiteral("web:诺维科技，诺维")},
         {QStringLiteral("诺维科技")},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList sent;
        // A fresh line per row, web first and then gtx, which is the order in which back-ends are
        // tried.
        norvex::engine::BackendLine line;
        for (const Backend kind : {Backend::web, Backend::gtx})
            line.push_back(std::make_unique<RenamingBackend>(kind, c.damage, &sent));
        g_line = &line;
        norvex::test::EngineRun run(norvex::test::EngineRun::withRetry(0));
        run.context().settings.protection.terms = QStringList{QStringLiteral("诺维科技")};
        std::vector<norvex::engine::HopOutcome> heard;
        // Collects every hop outcome; only the last one is checked.
        run.context().listeners.onHop = [&](const norvex::engine::HopOutcome &outcome) { heard.push_back(outcome); };
        const norvex::engine::ProtectedRewrite rewrite =
            norvex::engine::rewriteKeepingTerms(&servedThroughLine, QStringLiteral("诺维科技，诺维"), run.context());
        g_line = nullptr;
        EXPECT_EQ(rewrite.text, c.result);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(rewrite.lostTerms, c.lost);
        // The article holds the term once in every row, so held is 1, and kept falls to 0 when the
        // term is lost.
        EXPECT_EQ(rewrite.held, 1);
        EXPECT_EQ(rewrite.kept, 1 - c.lost.size());
        ASSERT_FALSE(heard.empty());
        std::vector<Backend> passedOver;
        // Every passed-over back-end must carry the same reason: the lost-term message naming
        // 诺维科技.
        for (const auto &[backend, why] : heard.back().passedOver) {
            passedOver.push_back(backend);
            EXPECT_EQ(why, QStringLiteral("保护词未保留：诺维科技"));
        }
        EXPECT_EQ(passedOver, c.passedOver);
    }
}

// The article every mode must give back its names, figures and address in,
// through the stand-ins of every service, each of which renames them.
class ProtectedModes : public ::testing::Test {
protected:
    ProtectedModes()
    {
        dir.copyResource(QStringLiteral("webtrans.js"));
        const norvex::test::Renames renames{
            {QStringLiteral("诺维"), QStringLiteral("诺威")},
            {QStringLiteral("美的"), QStringLiteral("美之")},
            {QStringLiteral("X-2000"), QStringLiteral("X2000")},
            {QStringLiteral("3.5万元"), QStringLiteral("35000元")},
            {QStringLiteral("2026年12月17日"), QStringLiteral("2026-12-17")},
            {QStringLiteral("example.com"), QStringLiteral("example.cn")},
        };
        google.setRenames(renames);
        baidu.setRenames(renames);
        chat.setRenames(renames);
        run.context().settings.engines.chat = {chat.baseUrl(),
                                               QString::fromLatin1(norvex::test::ChatStandIn::kKey),
                                               QString::fromLatin1(norvex::test::ChatStandIn::kModel),
                                               {},
                                               1500};
    }

    // Every text any stand-in was sent since the requests were cleared (the
    // chat stand-in's from request chatFrom on).
    QStringList sentTexts(std::size_t chatFrom) const
    {
        QStringList texts;
        // Every Google request counts, but only Baidu's translate requests are read, by their
        // query field.
        for (const auto &request : google.requests())
            texts.append(request.q);
        for (const auto &request : baidu.requests()) {
            if (request.endpoint == norvex::test::BaiduStandIn::Endpoint::Translate)
                texts.append(request.field(QStringLiteral("query")));
        }
        // chat's requests are never cleared here, so the earlier ones are skipped by index.
        const auto chatRequests = chat.requests();
        for (std::size_t i = chatFrom; i < chatRequests.size(); ++i)
            texts.append(chatRequests[i].text);
        return texts;
    }

    norvex::test::TempProgramDir dir;
    norvex::test::GoogleStandIn google;
    norvex::test::BaiduStandIn baidu;
    norvex::test::ChatStandIn chat;
    norvex::test::GoogleStandIn::Environment googleEnvironment = google.useForGoogle();
    norvex::test::BaiduStandIn::Environment baiduEnvironment = baidu.useForBaidu();
    norvex::test::EngineRun run{norvex::test::EngineRun::withRetry(0)};
};

TEST_F(ProtectedModes, EveryModeGivesBackWhatIsProtectedAndOnlyThat)
{
    const QString article = QStringLiteral(
        "诺维科技与美的集团发布X-2000，售价3.5万元，于2026年12月17日上市，详见https://example.com/a?b=1。");
    const QStringList kept{QStringLiteral("诺维科技"),       QStringLiteral("美的集团"),
                           QStringLiteral("X-2000"),         QStringLiteral("3.5万元"),
                           QStringLiteral("2026年12月17日"), QStringLiteral("https://example.com/a?b=1")};
    // Both typed terms plus both rules: the number rule picks 3.5万元 and the date, and the Latin
    // rule picks X-2000 and the address.
    const TermProtection protection{{QStringLiteral("美的集团"), QStringLiteral("诺维科技")}, true, true};
    for (const norvex::engine::Mode &mode : norvex::engine::modeTable()) {
        SCOPED_TRACE(mode.name.toStdString());
        google.clearRequests();
        baidu.clearRequests();

        run.context().settings.protection = {};
        const QString unprotected = norvex::engine::rewriteKeepingTerms(mode.pipeline, article, run.context()).text;
        for (const QString &term : kept)
            EXPECT_FALSE(unprotected.contains(term)) << term.toStdString() << " in " << unprotected.toStdString();

        run.context().settings.protection = protection;
        // Counted before the protected run, so sentTexts sees only this run's chat requests.
        const std::size_t chatBefore = chat.requests().size();
        google.clearRequests();
        baidu.clearRequests();
        const norvex::engine::ProtectedRewrite rewrite =
            norvex::engine::rewriteKeepingTerms(mode.pipeline, article, run.context());
        for (const QString &term : kept)
            EXPECT_EQ(rewrite.text.count(term), 1) << term.toStdString() << " in " << rewrite.text.toStdString();
        EXPECT_FALSE(holdsAnyPlaceholder(rewrite.text)) << rewrite.text.toStdString();
        EXPECT_EQ(rewrite.held, kept.size());
        EXPECT_EQ(rewrite.kept, kept.size());
        EXPECT_TRUE(rewrite.lostTerms.isEmpty());
        const QStringList sent = sentTexts(chatBefore);
        ASSERT_FALSE(sent.isEmpty());
        // No request to any service may carry a kept item in the clear.
        for (const QString &text : std::as_const(sent)) {
            for (const QString &term : kept)
                EXPECT_FALSE(text.contains(term)) << term.toStdString() << " sent in " << text.toStdString();
        }
        // Chat modes send the braces form, so their instruction must close with the braces keep
        // instruction.
        if (mode.byChatModel()) {
            EXPECT_TRUE(chat.requests().back().instruction.endsWith(
                ProtectedArticle::keepInstruction(PlaceholderForm::braces)));
        }
    }
}

// A term at a piece boundary of the 1200- and 4000-character splitting goes
// whole into one piece: one character stands for it until the request.
TEST_F(ProtectedModes, ATermAtAPieceBoundaryIsNeverCut)
{
    const struct {
        const char *mode;
        int boundary;
    } cases[] = {{"AI2", 1200}, {"AI3", 4000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The term's four characters start 3, 2 or 1 characters before the boundary. At 1200 with
        // 1198 characters before it, two of the term's characters lie on each side.
        for (const int before : {c.boundary - 3, c.boundary - 2, c.boundary - 1}) {
            const QString article =
                QString(before, QChar(0x6587)) + QStringLiteral("诺维科技") + QString(300, QChar(0x5B57));
            // Only the typed term, with both rules off.
            run.context().settings.protection = {{QStringLiteral("诺维科技")}};
            const norvex::engine::ProtectedRewrite rewrite = norvex::engine::rewriteKeepingTerms(
                norvex::engine::modeByName(QString::fromLatin1(c.mode)).pipeline, article, run.context());
            EXPECT_EQ(rewrite.text.count(QStringLiteral("诺维科技")), 1) << before;
            // Found once and counted kept, so the term was neither split nor lost.
            EXPECT_EQ(rewrite.kept, 1);
        }
    }
}

} // namespace
