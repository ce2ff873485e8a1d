// norvexai-cli end to end: the real executable against the loopback
// stand-ins, through the same environment variables a user would set.

#include "CliRun.h"

#include "norvex/BuildConfig.h"
#include "norvex/Gbk.h"
#include "norvex/batch/DocxInPlace.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/PendingList.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Originality.h"
#include "norvex/engine/Replacement.h"
#include "norvex/engine/GoogleRoundTrip.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/test/EngineRun.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/ForwardProxy.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ProcessInterrupt.h"
#include "norvex/test/Renames.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/TerminalProcess.h"
#include "norvex/test/TestConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <tuple>

namespace norvex::test {
namespace {

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Both stand-ins, with the environment pointing at them. The program folder
// (for this process's own engine calls) holds the signing script.
class CliTest : public ::testing::Test {
protected:
    CliTest() { dir.copyResource(QStringLiteral("webtrans.js")); }

    // What the engine gives in this process for the same article and fields:
    // the window's rewrite, minus the widgets.
    QString expectedRewrite(const QString &mode, const QString &article, const QString &search = {},
                            const QString &replace = {})
    {
        const QString result =
            engine::modeByName(mode).pipeline(engine::stripEntities(article), norvex::test::EngineRun().context());
        return engine::applyReplacements(result, engine::splitTerms(search), engine::splitTerms(replace));
    }

    // The program's words are checked in English whatever the test's locale.
    ScopedEnv englishMessages{"LC_ALL", "C.UTF-8"};
    TempProgramDir dir;
    GoogleStandIn google;
    BaiduStandIn baidu;
    GoogleStandIn::Environment googleEnv = google.useForGoogle();
    BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
};

TEST_F(CliTest, RewriteGivesTheEngineResultForEveryMode)
{
    const QString article = QStringLiteral("春天来了&nbsp;。\n花开了，鸟儿在唱歌。");
    for (const char *mode : {"AI1", "AI2", "AI3"}) {
        SCOPED_TRACE(mode);
        const QString expected = expectedRewrite(QString::fromLatin1(mode), article, QStringLiteral("ZH,EN，春"),
                                                 QStringLiteral("中,英,秋"));
        const CliRun run = runCli({QStringLiteral("rewrite"), QStringLiteral("--mode"), QString::fromLatin1(mode),
                                   QStringLiteral("--search"), QStringLiteral("ZH,EN，春"), QStringLiteral("--replace"),
                                   QStringLiteral("中,英,秋")},
                                  article.toUtf8());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, expected.toUtf8());
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
}

TEST_F(CliTest, RewriteReadsFilesAsTheBatchDoes)
{
    const QTemporaryDir files;
    const QString gbkPath = files.filePath(QStringLiteral("gbk.txt"));
    writeBytes(gbkPath, encodeGbk(QStringLiteral("中文文章\r\n第二行")));
    const QString docxPath = files.filePath(QStringLiteral("文章.docx"));
    batch::writeArticle(docxPath, batch::ArticleKind::docx, QStringLiteral("第一段\n第二段"));

    for (const QString &path : {gbkPath, docxPath}) {
        SCOPED_TRACE(path.toStdString());
        const QString article =
            batch::readArticle(path, batch::articleKind(path) == batch::ArticleKind::docx ? batch::ArticleKind::docx
                                                                                          : batch::ArticleKind::txt);
        const CliRun run = runCli({QStringLiteral("rewrite"), QStringLiteral("--mode"), QStringLiteral("AI2"), path});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, expectedRewrite(QStringLiteral("AI2"), article).toUtf8());
    }
}

TEST_F(CliTest, RewriteExitStatusesAndMessages)
{
    const QTemporaryDir files;
    const QString tooLong(24001, QChar(0x6587));
    const struct {
        const char *what;
        QStringList arguments;
        QByteArray input;
        int exitCode;
        QByteArray out;       // exact standard output, when checked
        const char *errWords; // words standard error must hold
    } cases[] = {
        {"no mode", {QStringLiteral("rewrite")}, "文章", 2, "", "--mode"},
        {"empty after stripping", {QStringLiteral("rewrite"), QStringLiteral("--mode=AI2")}, "&nbsp;", 2, "", "empty"},
        {"nothing but white space",
         {QStringLiteral("rewrite"), QStringLiteral("--mode=AI1")},
         " \r\n\t\xe3\x80\x80",
         2,
         "",
         "white space"},
        {"too long",
         {QStringLiteral("rewrite"), QStringLiteral("--mode=AI2")},
         tooLong.toUtf8(),
         3,
         "长度超过限制\n",
         "too long"},
        {"search term without replacement",
         {QStringLiteral("rewrite"), QStringLiteral("--mode=AI2"), QStringLiteral("--search=a,b"),
          QStringLiteral("--replace=x")},
         "文章",
         4,
         "",
         "no replacement"},
        {"missing file",
         {QStringLiteral("rewrite"), QStringLiteral("--mode=AI2"), files.filePath(QStringLiteral("none.txt"))},
         "",
         1,
         "",
         "cannot read"},
        {"a terms file that is not there",
         {QStringLiteral("rewrite"), QStringLiteral("--mode=AI2"), QStringLiteral("--keep-file"),
          files.filePath(QStringLiteral("none.txt"))},
         "文章",
         2,
         "",
         "none.txt"},
        {"neither UTF-8 nor GBK",
         {QStringLiteral("rewrite"), QStringLiteral("--mode=AI2")},
         "\x81\xff\xfe",
         1,
         "",
         "cannot read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = google.requestCount();
        const CliRun run = runCli(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.err.contains(c.errWords)) << run.err.toStdString();
        if (c.exitCode != 4) {
            EXPECT_EQ(google.requestCount(), before) << "no request may be sent";
        }
    }
}

// A service that renames a name keeps it when it is protected; one that
// repeats every placeholder loses it, and standard error names it while the
// result still stands.
TEST_F(CliTest, RewriteKeepsProtectedTermsAndNamesALostOne)
{
    const QString article = QStringLiteral("诺维科技发布了新品。");
    const QStringList rewrite{QStringLiteral("rewrite"), QStringLiteral("--mode"), QStringLiteral("AI2")};
    const QStringList keep{QStringLiteral("--keep"), QStringLiteral("诺维科技，美的")};
    const norvex::test::Renames renames{{QStringLiteral("诺维"), QStringLiteral("诺威")}};
    norvex::test::Renames repeating = renames;
    repeating.push_back({QStringLiteral("ZX0Q"), QStringLiteral("ZX0Q ZX0Q")});
    repeating.push_back({QStringLiteral("{{0}}"), QStringLiteral("{{0}}{{0}}")});
    const struct {
        const char *what;
        norvex::test::Renames renames;
        QStringList options;
        QString out;
        QByteArray err;
    } cases[] = {
        {"not protected: renamed", renames, {}, QStringLiteral("ZH(EN(EN(诺威科技发布了新品。)))"), ""},
        {"protected: kept", renames, keep, QStringLiteral("ZH(EN(EN(诺维科技发布了新品。)))"), ""},
        {"no way through keeps it", repeating, keep, QStringLiteral("ZH(EN(EN(诺威科技发布了新品。)))"),
         "protected terms not kept: 诺维科技\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        google.setRenames(c.renames);
        const CliRun run = runCli(rewrite + c.options, article.toUtf8());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(run.out), c.out);
        // Only the warning: the engine's line of a back-end passed over may come before it.
        EXPECT_TRUE(run.err.endsWith(c.err)) << run.err.toStdString();
        if (c.err.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        }
    }
}

TEST_F(CliTest, VersionAndUsageAsCommandLineToolsGiveThem)
{
    const CliRun version = runCli({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QByteArray("norvexai-cli ") + build::version + '\n');
    EXPECT_TRUE(version.err.isEmpty());

    // No command: the usage, on standard error, and the usage status.
    const CliRun bare = runCli({});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_TRUE(bare.out.isEmpty()) << bare.out.toStdString();
    EXPECT_TRUE(bare.err.contains("Usage: norvexai-cli COMMAND")) << bare.err.toStdString();

    // Asked for, the help goes to standard output.
    const CliRun help = runCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("Usage: norvexai-cli COMMAND"));
    EXPECT_TRUE(help.out.contains("--version"));
}

TEST_F(CliTest, ModeNamesInLowerCase)
{
    const QString article = QStringLiteral("春天来了。");
    const CliRun run = runCli({QStringLiteral("rewrite"), QStringLiteral("--mode=ai2")}, article.toUtf8());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, expectedRewrite(QStringLiteral("AI2"), article).toUtf8());
}

TEST_F(CliTest, AnEmptyTranslationIsAFailedRewrite)
{
    google.enqueue(GoogleStandIn::Reply::json("[[]]"));
    const CliRun run = runCli({QStringLiteral("rewrite"), QStringLiteral("--mode=AI2")}, "今天天气很好。");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith("norvexai-cli: rewrite failed: ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("empty translation")) << run.err.toStdString();
}

TEST_F(CliTest, RewriteFailureNamesWhatWentWrong)
{
    // A refusal (403) is not tried again: the rewrite fails at once.
    google.enqueue(GoogleStandIn::Reply::raw(403, "text/html; charset=UTF-8", "<html><body>Forbidden</body></html>"));
    const CliRun run = runCli({QStringLiteral("rewrite"), QStringLiteral("--mode=AI2")}, "文章");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith("norvexai-cli: rewrite failed: ")) << run.err.toStdString();
    // The technical line, then what it means and what to do, in Chinese.
    EXPECT_EQ(run.err.count('\n'), 2) << run.err.toStdString();
}

// score reads its two files as rewrite reads FILE and prints the three
// figures, worked out by hand for each pair.
TEST_F(CliTest, ScorePrintsTheFiguresOfTwoFiles)
{
    const QTemporaryDir files;
    const QString sixteen = QStringLiteral("ABCDEFGHIJKLMNOP");
    const QString thirteen = QStringLiteral("ABCDEFGHIJKLM");
    const QString utf8Source = files.filePath(QStringLiteral("source.txt"));
    writeBytes(utf8Source, sixteen.toUtf8());
    const QString gbkRewrite = files.filePath(QStringLiteral("rewrite.txt"));
    writeBytes(gbkRewrite, encodeGbk(QStringLiteral("甲") + thirteen));
    const QString docxRewrite = files.filePath(QStringLiteral("改写.docx"));
    batch::writeArticle(docxRewrite, batch::ArticleKind::docx, QStringLiteral("AB CDEFG\nHIJKLM"));
    const QString blank = files.filePath(QStringLiteral("blank.txt"));
    writeBytes(blank, " \xe3\x80\x80\n");
    const QString missing = files.filePath(QStringLiteral("missing.txt"));

    const struct {
        const char *what;
        QString source;
        QString rewrite;
        int exitCode;
        QByteArray out;
        QByteArray errWords;
    } cases[] = {
        // 13 of 16 kept (81.25 rounds to 81.3), 6 of 9 runs of 8.
        {"UTF-8 against GBK", utf8Source, gbkRewrite, 0, "原创度 18.7%\n保留原文 81.3%\n8字重合 66.7%\n", ""},
        {"against a Word document, white space ignored", utf8Source, docxRewrite, 0,
         "原创度 18.7%\n保留原文 81.3%\n8字重合 66.7%\n", ""},
        {"a file against itself", utf8Source, utf8Source, 0, "原创度 0.0%\n保留原文 100.0%\n8字重合 100.0%\n", ""},
        {"a blank source", blank, utf8Source, 0, "原创度 100.0%\n保留原文 0.0%\n8字重合 0.0%\n", ""},
        {"a missing rewrite", utf8Source, missing, 1, "", "norvexai-cli: cannot read " + missing.toUtf8()},
        {"a folder as source", files.path(), utf8Source, 1, "", "is a folder, not an article"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = runCli({QStringLiteral("score"), c.source, c.rewrite});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.err.contains(c.errWords)) << run.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        }
    }

    const CliRun help = runCli({QStringLiteral("score"), QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: norvexai-cli score SOURCE REWRITE\n")) << help.out.toStdString();
    const CliRun general = runCli({QStringLiteral("--help")});
    EXPECT_TRUE(general.out.contains("  score     ")) << general.out.toStdString();
}

// rewrite --score: the result on standard output as without it, then on
// standard error the figures that score gives for the file and the result.
TEST_F(CliTest, RewriteScorePrintsWhatScoreGivesForTheResult)
{
    const QTemporaryDir files;
    const QString source = files.filePath(QStringLiteral("文章.txt"));
    const QString article = QStringLiteral("春天来了，花开了，鸟儿在唱歌。小朋友们在公园里放风筝，天空很蓝。");
    writeBytes(source, article.toUtf8());
    for (const char *mode : {"AI1", "AI2"}) {
        SCOPED_TRACE(mode);
        const CliRun run = runCli({QStringLiteral("rewrite"), QStringLiteral("--score"), QStringLiteral("--mode"),
                                   QString::fromLatin1(mode), source});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, expectedRewrite(QString::fromLatin1(mode), article).toUtf8());
        const QString resultPath = files.filePath(QStringLiteral("result.txt"));
        writeBytes(resultPath, run.out);
        const CliRun score = runCli({QStringLiteral("score"), source, resultPath});
        ASSERT_EQ(score.exitCode, 0) << score.err.toStdString();
        EXPECT_EQ(run.err, score.out);
        EXPECT_TRUE(run.err.startsWith("原创度 ")) << run.err.toStdString();
    }

    // Without the switch, nothing but the result.
    const CliRun plain = runCli({QStringLiteral("rewrite"), QStringLiteral("--mode=AI2"), source});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(plain.err.isEmpty()) << plain.err.toStdString();
}

bool isReportName(const QString &name)
{
    return name.startsWith(QStringLiteral("NorvexAI-报告-")) && name.endsWith(QStringLiteral(".csv"));
}

// What a run left in a folder, its report aside.
QStringList leftovers(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    names.erase(std::remove_if(names.begin(), names.end(), isReportName), names.end());
    return names;
}

// The reports a run left in a folder.
QStringList reportsIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &name) { return !isReportName(name); }),
                names.end());
    return names;
}

class CliBatchTest : public CliTest {
protected:
    QStringList batchArgs(const QString &mode = QStringLiteral("AI1")) const
    {
        return {QStringLiteral("batch"), QStringLiteral("--mode"),   mode,         QStringLiteral("--source"),
                source.path(),           QStringLiteral("--output"), output.path()};
    }

    // What a written .docx's line adds when the stand-ins' rewrite has
    // another number of lines than the document's paragraphs.
    QString docxNote(batch::ArticleKind kind, const QString &article)
    {
        const auto nonBlankLines = [](const QString &text) {
            const QStringList lines = text.split(QLatin1Char('\n'));
            return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                                  [](const QString &line) { return !line.trimmed().isEmpty(); }));
        };
        const int before = nonBlankLines(article);
        const int after = nonBlankLines(expectedRewrite(QStringLiteral("AI1"), article));
        if (kind != batch::ArticleKind::docx || before == after)
            return {};
        return QStringLiteral("   ") +
               batch::docx::formatLossNote({batch::docx::FormatLoss::Reason::lineCount, before, after});
    }

    QTemporaryDir source;
    QTemporaryDir output;
};

TEST_F(CliBatchTest, WritesEveryArticleAndReportsInListingOrder)
{
    writeBytes(source.filePath(QStringLiteral("一.txt")), QByteArray("第一篇文章。\r\n第二行。"));
    writeBytes(source.filePath(QStringLiteral("二.txt")), encodeGbk(QStringLiteral("第二篇文章。")));
    batch::writeArticle(source.filePath(QStringLiteral("三.docx")), batch::ArticleKind::docx,
                        QStringLiteral("第三篇\n文章"));
    writeBytes(source.filePath(QStringLiteral("notes.md")), "not an article");

    const QStringList order = batch::pendingNames(batch::listFolder(source.path()), {});
    const CliRun run = runCli(batchArgs());
    EXPECT_EQ(run.exitCode, 0) << "notes.md is no article: the run wrote every article";

    QStringList expectedLines;
    int done = 0;
    int originalitySum = 0;
    for (const QString &name : order) {
        const batch::ArticleKind kind = batch::articleKind(name);
        if (kind == batch::ArticleKind::none)
            continue;
        const QString article = batch::readArticle(source.filePath(name), kind);
        expectedLines << QStringLiteral("rewriting: ") + name
                      << QStringLiteral("written %1/3: %2").arg(++done).arg(name) + docxNote(kind, article);
        // Reading a document ends every paragraph with a line feed; the result is one paragraph.
        const QString paragraphEnd = kind == batch::ArticleKind::docx ? QStringLiteral("\n") : QString();
        EXPECT_EQ(batch::readArticle(output.filePath(name), kind),
                  expectedRewrite(QStringLiteral("AI1"), article) + paragraphEnd)
            << name.toStdString();
        originalitySum +=
            engine::scoreOriginality(article, batch::readArticle(output.filePath(name), kind)).originalityTenths;
    }
    const QStringList reports = reportsIn(output.path());
    ASSERT_EQ(reports.size(), 1);
    expectedLines << QStringLiteral("end") << QStringLiteral("summary: 3 written, 0 failed, 1 not articles")
                  << QStringLiteral("report: 平均原创度 %1%，报告 %2")
                         .arg(engine::percentText((2 * originalitySum + 3) / 6), reports[0]);
    EXPECT_EQ(QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expectedLines);
    EXPECT_FALSE(QFile::exists(output.filePath(QStringLiteral("notes.md"))));

    // A second run finds nothing left to do but the name that is no article.
    const CliRun again = runCli(batchArgs());
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.err.contains("summary: 0 written, 0 failed, 1 not articles")) << again.err.toStdString();
    QFile::remove(source.filePath(QStringLiteral("notes.md")));
    const CliRun clean = runCli(batchArgs());
    EXPECT_EQ(clean.exitCode, 0) << clean.err.toStdString();
}

TEST_F(CliBatchTest, FailuresAndUnlistableFolders)
{
    writeBytes(source.filePath(QStringLiteral("坏.txt")), "\x81\xff\xfe");
    const CliRun failed = runCli(batchArgs());
    EXPECT_EQ(failed.exitCode, 5);
    EXPECT_TRUE(failed.err.contains("failed: 坏.txt — ")) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("1 failed"));

    const CliRun cannotStart = runCli({QStringLiteral("batch"), QStringLiteral("--mode=AI1"),
                                       QStringLiteral("--source=") + source.filePath(QStringLiteral("missing")),
                                       QStringLiteral("--output=") + output.path()});
    EXPECT_EQ(cannotStart.exitCode, 1);
    EXPECT_TRUE(cannotStart.err.contains("error: ")) << cannotStart.err.toStdString();
}

// Each failure line says why, as `rewrite` does: "failed: name — reason".
TEST_F(CliBatchTest, FailureLinesGiveTheReason)
{
    writeBytes(source.filePath(QStringLiteral("坏.txt")), "\x81\xff\xfe");
    writeBytes(source.filePath(QStringLiteral("空.txt")), "今天天气很好。");
    writeBytes(source.filePath(QStringLiteral("错.txt")), "明天会下雨。");
    // Whichever of the two readable articles comes first gets the first reply.
    const QStringList order = batch::pendingNames(batch::listFolder(source.path()), {});
    for (const QString &name : order) {
        if (name == QStringLiteral("空.txt"))
            google.enqueue(GoogleStandIn::Reply::json("[[]]"));
        else if (name == QStringLiteral("错.txt"))
            google.enqueue(GoogleStandIn::Reply::raw(200, "text/html; charset=UTF-8", "<html>Server Error</html>"));
    }
    const CliRun run = runCli(batchArgs(QStringLiteral("AI2")));
    EXPECT_EQ(run.exitCode, 5);
    QMap<QString, QString> reasons;
    const QString prefix = QStringLiteral("failed: ");
    const QString dash = QStringLiteral(" — ");
    for (const QString &line : QString::fromUtf8(run.err).split(QLatin1Char('\n'))) {
        const int at = line.indexOf(dash);
        if (line.startsWith(prefix) && at > 0)
            reasons[line.mid(prefix.size(), at - prefix.size())] = line.mid(at + dash.size());
    }
    ASSERT_EQ(reasons.size(), 3) << run.err.toStdString();
    EXPECT_TRUE(reasons[QStringLiteral("坏.txt")].contains(QStringLiteral("GBK"))) << run.err.toStdString();
    EXPECT_TRUE(reasons[QStringLiteral("空.txt")].contains(QStringLiteral("empty translation")))
        << run.err.toStdString();
    EXPECT_TRUE(reasons[QStringLiteral("错.txt")].contains(QStringLiteral("not JSON"))) << run.err.toStdString();
    EXPECT_TRUE(leftovers(output.path()).isEmpty());
}

// An article of nothing but white space is refused by name before any
// request, and nothing is written for it; the others go on.
TEST_F(CliBatchTest, ABlankArticleIsNamedAndNothingIsWrittenForIt)
{
    writeBytes(source.filePath(QStringLiteral("空白.txt")), "\xe3\x80\x80\xe3\x80\x80\r\n  \r\n");
    writeBytes(source.filePath(QStringLiteral("正文.txt")), "今天天气很好。");
    const CliRun run = runCli(batchArgs(QStringLiteral("AI2")));
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(QStringLiteral("blank: 空白.txt — no text, not rewritten")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("summary: 1 written, 0 failed, 1 blank")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(output.filePath(QStringLiteral("空白.txt"))));
    EXPECT_TRUE(QFile::exists(output.filePath(QStringLiteral("正文.txt"))));
    // Only the article with text cost requests: three for AI2.
    EXPECT_EQ(google.requestCount(), 3u);
}

TEST_F(CliBatchTest, ReportGoesWhereAsked)
{
    writeBytes(source.filePath(QStringLiteral("a.txt")), "第一篇文章。");
    const QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("报告.csv"));
    QStringList arguments = batchArgs();
    arguments << QStringLiteral("--report") << chosen;
    const CliRun run = runCli(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(reportsIn(output.path()).isEmpty());
    const QByteArray report = [&chosen] {
        QFile file(chosen);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_TRUE(report.startsWith("\xEF\xBB\xBF")) << report.toStdString();
    EXPECT_EQ(report.count("\r\n"), 2) << "header and one row";
    EXPECT_TRUE(run.err.contains("，报告 报告.csv\n")) << run.err.toStdString();

    // Nothing pending: no report, and no report line.
    const CliRun again = runCli(batchArgs());
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_FALSE(again.err.contains("report:")) << again.err.toStdString();
    EXPECT_TRUE(reportsIn(output.path()).isEmpty());
}

// Every file under a folder with its bytes, to see that nothing changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(name));
        files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    return files;
}

// A report that would replace an article, be replaced by a result or empty
// another file is refused before anything is read or written.
TEST_F(CliBatchTest, AReportWhereItWouldDoHarmIsRefused)
{
    writeBytes(source.filePath(QStringLiteral("a1.txt")), "第一篇文章。");
    writeBytes(source.filePath(QStringLiteral("a2.txt")), "第二篇文章。");
    writeBytes(output.filePath(QStringLiteral("a0.txt")), "早先的结果。");
    const QTemporaryDir elsewhere;
    writeBytes(elsewhere.filePath(QStringLiteral("notes.txt")), "别的文件");
    const QString missingOutput = output.filePath(QStringLiteral("新"));
    const struct {
        QString report;
        QString output;
        const char *says;
    } cases[] = {
        {source.filePath(QStringLiteral("a2.txt")), output.path(), "inside the source folder"},
        {source.filePath(QStringLiteral("r.csv")), output.path(), "inside the source folder"},
        {output.filePath(QStringLiteral("a1.txt")), output.path(), "an article's name in the output folder"},
        {output.filePath(QStringLiteral("a0.txt")), output.path(), "an article's name in the output folder"},
        {missingOutput + QStringLiteral("/a1.txt"), missingOutput, "an article's name in the output folder"},
        {elsewhere.filePath(QStringLiteral("notes.txt")), output.path(), "is not a report of this program"},
    };
    const auto before = std::make_tuple(snapshot(source.path()), snapshot(output.path()), snapshot(elsewhere.path()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.report.toStdString());
        const CliRun run =
            runCli({QStringLiteral("batch"), QStringLiteral("--mode=AI2"), QStringLiteral("--source"), source.path(),
                    QStringLiteral("--output"), c.output, QStringLiteral("--report"), c.report});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(c.report)) << run.err.toStdString();
        EXPECT_EQ(std::make_tuple(snapshot(source.path()), snapshot(output.path()), snapshot(elsewhere.path())),
                  before);
        EXPECT_FALSE(QFileInfo::exists(missingOutput));
    }
    EXPECT_EQ(google.requestCount(), 0u);
}

TEST_F(CliBatchTest, AMissingOutputFolderIsCreated)
{
    writeBytes(source.filePath(QStringLiteral("a.txt")), "第一篇文章。");
    const QString target = output.filePath(QStringLiteral("新/文件夹"));
    const CliRun run = runCli({QStringLiteral("batch"), QStringLiteral("--mode=ai1"),
                               QStringLiteral("--source=") + source.path(), QStringLiteral("--output=") + target});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(batch::readArticle(target + QStringLiteral("/a.txt"), batch::ArticleKind::txt),
              expectedRewrite(QStringLiteral("AI1"), QStringLiteral("第一篇文章。")));

    // A file where the folder should be cannot become one.
    writeBytes(output.filePath(QStringLiteral("a file")), "x");
    const CliRun blocked =
        runCli({QStringLiteral("batch"), QStringLiteral("--mode=AI1"), QStringLiteral("--source=") + source.path(),
                QStringLiteral("--output=") + output.filePath(QStringLiteral("a file"))});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.err.contains("cannot create the output folder")) << blocked.err.toStdString();
}

// Starts a batch and returns the running process; standard error is read as it comes.
class RunningBatch {
public:
    explicit RunningBatch(const QStringList &arguments)
    {
        makeInterruptible(m_process);
        m_process.start(cliPath(), arguments);
        EXPECT_TRUE(m_process.waitForStarted(10000));
    }
    ~RunningBatch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    bool waitForErr(const QByteArray &text)
    {
        for (int i = 0; i < 600 && !m_err.contains(text); ++i) {
            m_process.waitForReadyRead(100);
            m_err += m_process.readAllStandardError();
        }
        return m_err.contains(text);
    }
    bool interrupt() { return norvex::test::interrupt(m_process); }
    // SIGTERM, as a service manager or `kill` sends it (POSIX only).
    void terminate() { m_process.terminate(); }
    int finish()
    {
        EXPECT_TRUE(m_process.waitForFinished(30000));
        m_err += m_process.readAllStandardError();
        return m_process.exitCode();
    }
    QByteArray err() const { return m_err; }

private:
    QProcess m_process;
    QByteArray m_err;
};

TEST_F(CliBatchTest, FirstInterruptFinishesTheCurrentArticleThenStops)
{
    for (int i = 0; i < 6; ++i)
        writeBytes(source.filePath(QStringLiteral("%1.txt").arg(i)), QStringLiteral("文章%1").arg(i).toUtf8());
    // What each article becomes, worked out before any answer is scripted.
    QMap<QString, QString> expected;
    const QStringList names = batch::pendingNames(batch::listFolder(source.path()), {});
    for (const QString &name : names) {
        expected[name] =
            expectedRewrite(QStringLiteral("AI1"), batch::readArticle(source.filePath(name), batch::ArticleKind::txt));
    }
    // Each article's first answer is held back, so the run is still in its
    // first article when interrupted.
    for (const QString &name : names) {
        const QString article = batch::readArticle(source.filePath(name), batch::ArticleKind::txt);
        google.enqueue(GoogleStandIn::Reply::json(GoogleStandIn::Reply::defaultBody(true, article))
                           .withDelay(std::chrono::milliseconds(400)));
    }
    RunningBatch run(batchArgs());
    ASSERT_TRUE(run.waitForErr("rewriting: "));
    if (!run.interrupt())
        GTEST_SKIP() << "this system delivers no interrupt to the program from here";
    const int status = run.finish();
    EXPECT_EQ(status, 5) << run.err().toStdString();
    EXPECT_TRUE(run.err().contains("(stopped)"));

    // Only whole results, each the article's rewrite; the rest stays pending.
    const QStringList written = leftovers(output.path());
    EXPECT_GE(written.size(), 1);
    EXPECT_LT(written.size(), 6);
    for (const QString &name : written)
        EXPECT_EQ(batch::readArticle(output.filePath(name), batch::ArticleKind::txt), expected.value(name))
            << name.toStdString();
}

// The second Ctrl-C ends the request in flight, however it is held up,
// within two seconds, and the run ends as interrupted (130) with nothing
// half-written.
TEST_F(CliBatchTest, SecondInterruptAbortsTheRequestAtOnceWithoutHalfFiles)
{
    writeBytes(source.filePath(QStringLiteral("a.txt")), "第一篇");
    writeBytes(source.filePath(QStringLiteral("b.txt")), "第二篇");
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "60");
    const ScopedEnv deadline("NORVEX_REQUEST_TIMEOUT", "60");
    const struct {
        const char *name;
        GoogleStandIn::Reply reply;
    } cases[] = {
        {"no answer", GoogleStandIn::Reply::hang()},
        {"an answer trickling in",
         GoogleStandIn::Reply::trickle(QByteArray(1000, ' '), std::chrono::milliseconds(200))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = google.requestCount();
        google.enqueue(c.reply);
        RunningBatch run(batchArgs());
        ASSERT_TRUE(google.waitForRequests(before + 1));
        if (!run.interrupt())
            GTEST_SKIP() << "this system delivers no interrupt to the program from here";
        ASSERT_TRUE(run.waitForErr("stopping"));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(run.interrupt());
        const int status = run.finish();
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(status, 130) << run.err().toStdString();
        EXPECT_TRUE(run.err().contains("\naborting\n")) << run.err().toStdString();
        EXPECT_TRUE(leftovers(output.path()).isEmpty())
            << leftovers(output.path()).join(QLatin1Char(' ')).toStdString();
    }
}

// With a Chinese locale the program's own words are Chinese: the help, the
// article lines and the summary.
TEST_F(CliBatchTest, AChineseLocaleGetsChineseHelpAndSummary)
{
    const ScopedEnv lang("LANG", "zh_CN.UTF-8");
    const ScopedEnv noLcAll = ScopedEnv::unset("LC_ALL");
    const ScopedEnv noLcMessages = ScopedEnv::unset("LC_MESSAGES");

    const CliRun help = runCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("用法：norvexai-cli")) << help.out.toStdString();
    const CliRun batchHelp = runCli({QStringLiteral("batch"), QStringLiteral("--help")});
    EXPECT_TRUE(QString::fromUtf8(batchHelp.out).contains(QStringLiteral("退出状态："))) << batchHelp.out.toStdString();
    const CliRun wrong = runCli({QStringLiteral("nonsense")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(QString::fromUtf8(wrong.err).contains(QStringLiteral("未知命令“nonsense”"))) << wrong.err.toStdString();

    writeBytes(source.filePath(QStringLiteral("a.txt")), "第一篇文章。");
    writeBytes(source.filePath(QStringLiteral("b.txt")), "第二篇文章。");
    const CliRun run = runCli(batchArgs());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString err = QString::fromUtf8(run.err);
    EXPECT_TRUE(err.contains(QStringLiteral("已写入 2/2："))) << run.err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("\n汇总：写入 2 篇，失败 0 篇\n"))) << run.err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("summary:"))) << run.err.toStdString();
}

// Every request takes the route it is given: with the services under names
// only the proxy resolves, a rewrite that works at all went through it.
class CliProxyTest : public CliTest {
protected:
    using Request = ForwardProxy::Request;

    // The services under their proxy-only names, from now on.
    void useProxyOnlyNames(bool googleToo, bool baiduToo)
    {
        if (googleToo)
            names.emplace_back("NORVEX_GOOGLE_URL",
                               QByteArray("http://google.standin:") + QByteArray::number(google.port()));
        if (baiduToo) {
            const QByteArray base = QByteArray("http://baidu.standin:") + QByteArray::number(baidu.port());
            names.emplace_back("NORVEX_BAIDU_URL", base);
            names.emplace_back("NORVEX_BAIDU_PORTAL_URL", base + "/portal");
        }
    }
    ForwardProxy::Options proxyOptions(std::optional<ForwardProxy::Credentials> credentials = std::nullopt) const
    {
        ForwardProxy::Options options;
        options.names = {{"google.standin", google.port()}, {"baidu.standin", baidu.port()}};
        options.credentials = std::move(credentials);
        return options;
    }
    static std::set<QByteArray> hostsReached(const ForwardProxy &proxy)
    {
        std::set<QByteArray> hosts;
        for (const Request &request : proxy.requests()) {
            EXPECT_EQ(request.outcome, Request::Outcome::Forwarded) << ForwardProxy::outcomeName(request.outcome);
            hosts.insert(request.target.left(request.target.indexOf(':')));
        }
        return hosts;
    }
    CliRun rewrite(const QStringList &flags)
    {
        return runCli(QStringList{QStringLiteral("rewrite"), QStringLiteral("--mode=AI1")} + flags, article.toUtf8());
    }

    const QString article = QStringLiteral("春天来了。花开了。");
    std::vector<ScopedEnv> names;
    ScopedEnv noEnvironmentProxy = ScopedEnv::unset("NORVEX_PROXY");
};

TEST_F(CliProxyTest, EveryRouteGivesTheSameRewrite)
{
    const QString expected = expectedRewrite(QStringLiteral("AI1"), article);
    ForwardProxy proxy(proxyOptions());
    useProxyOnlyNames(true, true);

    // Without the proxy the names do not resolve.
    const CliRun direct = rewrite({QStringLiteral("--proxy=none"), QStringLiteral("--retries=0")});
    EXPECT_EQ(direct.exitCode, 1) << direct.err.toStdString();
    EXPECT_EQ(proxy.requestCount(), 0U);

    const struct {
        const char *name;
        QStringList flags;
        const char *httpProxy; // http_proxy for --proxy system, or nullptr
    } routes[] = {
        {"--proxy http", {QStringLiteral("--proxy"), proxy.httpUrl()}, nullptr},
        {"--proxy socks5h", {QStringLiteral("--proxy=") + proxy.socks5hUrl()}, nullptr},
        {"--proxy system", {QStringLiteral("--proxy=system")}, "yes"},
        {"NORVEX_PROXY", {}, nullptr},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.name);
        proxy.clearRequests();
        std::vector<ScopedEnv> environment;
        if (route.httpProxy != nullptr) {
            environment.emplace_back("http_proxy", proxy.httpUrl().toUtf8());
            environment.emplace_back("no_proxy", QByteArray());
        }
        if (route.flags.isEmpty())
            environment.emplace_back("NORVEX_PROXY", proxy.httpUrl().toUtf8());
        const CliRun run = rewrite(route.flags);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(run.out), expected);
        EXPECT_EQ(hostsReached(proxy), (std::set<QByteArray>{"google.standin", "baidu.standin"}));
    }
}

TEST_F(CliProxyTest, OneServiceThroughTheProxyTheOtherDirect)
{
    const QString expected = expectedRewrite(QStringLiteral("AI1"), article);
    ForwardProxy proxy(proxyOptions());
    useProxyOnlyNames(true, false);
    const CliRun run = rewrite({QStringLiteral("--proxy=none"), QStringLiteral("--google-proxy"), proxy.httpUrl()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.out), expected);
    EXPECT_EQ(hostsReached(proxy), (std::set<QByteArray>{"google.standin"}));
    EXPECT_GT(baidu.requestCount(), 0U);
}

TEST_F(CliProxyTest, ProxyCredentialsWorkAndAWrongPasswordNamesTheProxyNotThePassword)
{
    const QString expected = expectedRewrite(QStringLiteral("AI1"), article);
    ForwardProxy proxy(proxyOptions(ForwardProxy::Credentials{"norvex", "s3cret"}));
    useProxyOnlyNames(true, true);
    const QString withUser = proxy.httpUrl().replace(QStringLiteral("http://"), QStringLiteral("http://norvex:%1@"));

    const CliRun good = rewrite({QStringLiteral("--proxy"), withUser.arg(QStringLiteral("s3cret"))});
    EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(good.out), expected);

    const CliRun wrong =
        rewrite({QStringLiteral("--proxy"), withUser.arg(QStringLiteral("wr0ng")), QStringLiteral("--retries=0")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_TRUE(wrong.err.contains(QString::number(proxy.port()).toUtf8())) << wrong.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(wrong.err).contains(QStringLiteral("代理"))) << wrong.err.toStdString();
    EXPECT_FALSE(wrong.err.contains("wr0ng")) << wrong.err.toStdString();
    EXPECT_FALSE(wrong.err.contains("s3cret")) << wrong.err.toStdString();
}

// A Google that refuses its first two requests with a short Retry-After is
// waited out within the one rewrite.
TEST_F(CliTest, ARewriteGetsThroughAPassingRateLimit)
{
    const QString article = QStringLiteral("春天来了。");
    const QString expected = expectedRewrite(QStringLiteral("AI2"), article);
    GoogleStandIn::Fault fault;
    fault.count = 2;
    fault.retryAfterSeconds = 1;
    google.setFault(fault);
    const CliRun run = runCli({QStringLiteral("rewrite"), QStringLiteral("--mode=AI2"), QStringLiteral("--max-wait=5")},
                              article.toUtf8());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.out), expected);
    EXPECT_EQ(google.faultedCount(), 2U);
}

// With Google refusing everything, a batch gives up on at most three
// articles, then waits, says why and until when, and Ctrl-C (or SIGTERM)
// ends the wait at once.
TEST_F(CliBatchTest, ABlockedServiceIsWaitedOutAndAnInterruptEndsTheWait)
{
    for (int i = 0; i < 20; ++i)
        writeBytes(source.filePath(QStringLiteral("%1.txt").arg(i, 2, 10, QLatin1Char('0'))), "第一篇文章。");
    google.setFault(GoogleStandIn::Fault{});
    const struct {
        const char *name;
        bool terminate;
        int status;
    } cases[] = {{"Ctrl-C", false, 5}, {"SIGTERM", true, 130}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
#ifdef Q_OS_WIN
        if (c.terminate)
            continue;
#endif
        // One pass: the block is waited out there (with more, in the last one).
        RunningBatch run(batchArgs() + QStringList{QStringLiteral("--retries=0"), QStringLiteral("--block-wait=600"),
                                                   QStringLiteral("--passes=1")});
        ASSERT_TRUE(run.waitForErr("继续")) << run.err().toStdString();
        const QString err = QString::fromUtf8(run.err());
        const QString waitingLine = err.split(QLatin1Char('\n')).filter(QStringLiteral("继续")).first();
        EXPECT_TRUE(waitingLine.contains(net::serviceDisplayName(net::Service::google))) << waitingLine.toStdString();
        // Three failed, each named with why, and none held back.
        EXPECT_EQ(err.count(QStringLiteral("failed: ")), 3) << run.err().toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("retried in pass"))) << run.err().toStdString();

        QElapsedTimer clock;
        clock.start();
        if (c.terminate) {
            run.terminate();
        } else if (!run.interrupt()) {
            GTEST_SKIP() << "this system delivers no interrupt to the program from here";
        }
        const int status = run.finish();
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(status, c.status) << run.err().toStdString();
        EXPECT_TRUE(leftovers(output.path()).isEmpty());
    }
}

// SIGTERM wants the process gone: no "finish the current article" first.
TEST_F(CliBatchTest, TerminateAbortsAtOnce)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no SIGTERM";
#endif
    writeBytes(source.filePath(QStringLiteral("a.txt")), "第一篇");
    writeBytes(source.filePath(QStringLiteral("b.txt")), "第二篇");
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "60");
    google.enqueue(GoogleStandIn::Reply::hang());
    RunningBatch run(batchArgs());
    ASSERT_TRUE(google.waitForRequests(1));
    QElapsedTimer clock;
    clock.start();
    run.terminate();
    const int status = run.finish();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(status, 130) << run.err().toStdString();
    EXPECT_TRUE(run.err().contains("\naborting\n")) << run.err().toStdString();
    EXPECT_FALSE(run.err().contains("stopping after")) << run.err().toStdString();
    EXPECT_TRUE(leftovers(output.path()).isEmpty());
}

// A NORVEX_PROXY or a flag that cannot be read is a usage error, and the
// message never repeats the proxy's password.
TEST_F(CliBatchTest, BadProxyValuesAreUsageErrorsThatHideThePassword)
{
    writeBytes(source.filePath(QStringLiteral("a.txt")), "第一篇");
    const struct {
        const char *name;
        const char *environment; // NORVEX_PROXY, or nullptr
        QStringList extra;
    } cases[] = {
        {"environment", "gopher://alice:s3cret@127.0.0.1:70", {}},
        {"flag", nullptr, {QStringLiteral("--proxy"), QStringLiteral("http://alice:s3cret@127.0.0.1")}},
        {"one service", nullptr, {QStringLiteral("--google-proxy=socks4://alice:s3cret@127.0.0.1:1080")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedEnv> proxy;
        if (c.environment != nullptr)
            proxy.emplace("NORVEX_PROXY", c.environment);
        const CliRun batchRun = runCli(batchArgs() + c.extra);
        const CliRun rewriteRun =
            runCli(QStringList{QStringLiteral("rewrite"), QStringLiteral("--mode=AI1")} + c.extra, QByteArray("文章"));
        for (const CliRun *run : {&batchRun, &rewriteRun}) {
            EXPECT_EQ(run->exitCode, 2) << run->err.toStdString();
            EXPECT_FALSE(run->err.contains("s3cret")) << run->err.toStdString();
            EXPECT_TRUE(run->err.contains(c.environment != nullptr ? "NORVEX_PROXY" : "proxy"))
                << run->err.toStdString();
        }
        EXPECT_EQ(google.requestCount(), 0U);
    }
}

// A classified failure of a request is explained in Chinese on a line of
// its own after the technical message.
TEST_F(CliTest, RewriteFailureIsExplainedInChinese)
{
    google.enqueue(GoogleStandIn::Reply::raw(403, "text/html", "<html>Forbidden</html>"));
    const CliRun run = runCli({QStringLiteral("rewrite"), QStringLiteral("--mode=AI2"), QStringLiteral("--retries=0")},
                              QByteArray("春天来了。"));
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.err.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("norvexai-cli: rewrite failed: "))) << run.err.toStdString();
    net::FailureInfo refused;
    refused.service = net::Service::google;
    refused.kind = net::FailureKind::refused;
    refused.httpStatus = 403;
    // The sentence of the service chosen first, then the other ways through that were tried.
    EXPECT_TRUE(lines.at(1).startsWith(net::explainInChinese(refused))) << run.err.toStdString();
}

// At a terminal, with the progress bar and the "^C" the terminal echoes for
// each key press, every message still stands on a line of its own.
TEST_F(CliBatchTest, CtrlCAtATerminalPrintsItsMessagesOnLinesOfTheirOwn)
{
    writeBytes(source.filePath(QStringLiteral("第一篇很长很长的文章名字.txt")), "第一篇");
    writeBytes(source.filePath(QStringLiteral("b.txt")), "第二篇");
    google.enqueue(GoogleStandIn::Reply::hang());
    if (!TerminalProcess::supported())
        GTEST_SKIP() << "no terminal of our own to run the program in on this system";
    TerminalProcess terminal(cliPath(), batchArgs(), 60);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(google.waitForRequests(1));
    ASSERT_TRUE(terminal.waitForOutput("0/2", std::chrono::seconds(30))) << terminal.output().toStdString();
    terminal.type("\x03");
    ASSERT_TRUE(terminal.waitForOutput("stopping", std::chrono::seconds(30))) << terminal.output().toStdString();
    terminal.type("\x03");
    const std::optional<int> status = terminal.waitForExit(std::chrono::seconds(30));
    EXPECT_EQ(status, std::optional<int>(130));

    const QStringList lines = screenLines(terminal.output());
    const QString shown = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("stopping after the current article (interrupt again to abort at once)")))
        << shown.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("aborting"))) << shown.toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("summary: 0 written"))) << shown.toStdString();
    EXPECT_TRUE(leftovers(output.path()).isEmpty());
}

} // namespace
} // namespace norvex::test
