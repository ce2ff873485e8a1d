// Argument parsing and the progress display of norvexai-cli, as pure functions.

#include "CliOptions.h"
#include "ProgressDisplay.h"

#include <gtest/gtest.h>

namespace norvex::cli {
namespace {

QStringList args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *a : list)
        out << QString::fromUtf8(a);
    return out;
}

TEST(CliOptions, AcceptedCommandLines)
{
    {
        const ParseResult r = parseArguments(args({"rewrite", "--mode", "AI2", "article.txt"}));
        ASSERT_TRUE(r.options) << r.error.toStdString();
        EXPECT_EQ(r.options->command, CliOptions::Command::rewrite);
        EXPECT_EQ(r.options->mode, QStringLiteral("AI2"));
        EXPECT_EQ(r.options->file, QStringLiteral("article.txt"));
        EXPECT_TRUE(r.options->search.isEmpty());
    }
    {
        // "=" form, the full-width comma kept for the splitter, "-" for standard input.
        const ParseResult r =
            parseArguments(args({"rewrite", "--mode=AI1", "--search=甲，乙", "--replace", "丙,丁", "-"}));
        ASSERT_TRUE(r.options) << r.error.toStdString();
        EXPECT_EQ(r.options->search, QStringLiteral("甲，乙"));
        EXPECT_EQ(r.options->replace, QStringLiteral("丙,丁"));
        EXPECT_TRUE(r.options->file.isEmpty());
    }
    {
        const ParseResult r = parseArguments(args({"batch", "--mode", "AI3", "--source", "/a b", "--output", "/c"}));
        ASSERT_TRUE(r.options) << r.error.toStdString();
        EXPECT_EQ(r.options->command, CliOptions::Command::batch);
        EXPECT_EQ(r.options->source, QStringLiteral("/a b"));
        EXPECT_EQ(r.options->output, QStringLiteral("/c"));
    }
    {
        const ParseResult r = parseArguments(args({"batch", "--help"}));
        ASSERT_TRUE(r.options);
        EXPECT_TRUE(r.options->help);
    }
    {
        const ParseResult r = parseArguments({});
        ASSERT_TRUE(r.options);
        EXPECT_EQ(r.options->command, CliOptions::Command::help);
    }
}

TEST(CliOptions, UsageErrorsSayWhatIsWrong)
{
    const struct {
        QStringList arguments;
        const char *expectedWords;
    } cases[] = {
        {args({"translate"}), "unknown command"},
        {args({"rewrite"}), "--mode is required"},
        {args({"rewrite", "--mode", "AI4"}), "unknown mode"},
        {args({"rewrite", "--mode"}), "needs a value"},
        {args({"rewrite", "--mode", "AI1", "a.txt", "b.txt"}), "at most one FILE"},
        {args({"rewrite", "--mode", "AI1", "--source", "x"}), "unknown option --source"},
        {args({"batch", "--mode", "AI1", "--source", "x"}), "--output"},
        {args({"batch", "--mode", "AI1", "--source", "", "--output", "y"}), "--source"},
        {args({"batch", "--mode", "AI1", "--source", "x", "--output", "y", "extra"}), "unexpected argument"},
        {args({"batch", "--mode", "ai1", "--source", "x", "--output", "y"}), "unknown mode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(c.arguments);
        EXPECT_FALSE(r.options);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.expectedWords))) << r.error.toStdString();
    }
}

TEST(ProgressDisplay, TallyCountsEachKindOfOutcome)
{
    using batch::BatchEvent;
    RunTally tally;
    tally.total = 6;
    tally.count(BatchEvent::makeProgress(QStringLiteral("a.txt"), 6, 1));
    tally.count(BatchEvent::makeNotice(QStringLiteral("b.txt啊哦,失败了...")));
    tally.count(BatchEvent::makeNotice(QStringLiteral("c.docx   长度超过限制")));
    tally.count(BatchEvent::makeProgress(QStringLiteral("d.docx"), 6, 2));
    tally.count(BatchEvent::makeEnd());
    EXPECT_EQ(tally.written, 2);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.tooLong, 1);
    EXPECT_EQ(tally.skipped(), 2);
    EXPECT_EQ(summaryLine(tally, false),
              QStringLiteral("summary: 2 written, 2 skipped, 1 failed, 1 too long, of 6 pending"));
    EXPECT_TRUE(summaryLine(tally, true).endsWith(QStringLiteral("(stopped)")));
}

TEST(ProgressDisplay, PlainLinesNameTheNewestArticle)
{
    using batch::BatchEvent;
    EXPECT_EQ(plainEventLine(BatchEvent::makeProgress(QStringLiteral("新.txt"), 5, 2)),
              QStringLiteral("written 2/5: 新.txt"));
    EXPECT_EQ(plainEventLine(BatchEvent::makeNotice(QStringLiteral("x.txt啊哦,失败了..."))),
              QStringLiteral("notice: x.txt啊哦,失败了..."));
    EXPECT_EQ(plainEventLine(BatchEvent::makeEnd()), QStringLiteral("end"));
    EXPECT_EQ(plainEventLine(BatchEvent::makeStartFailed(QStringLiteral("无法读取文章目录：/x"))),
              QStringLiteral("error: 无法读取文章目录：/x"));
}

TEST(ProgressDisplay, EstimateAndBarFitTheTerminal)
{
    RunTally tally;
    tally.total = 10;
    EXPECT_FALSE(estimateRemaining(tally, std::chrono::seconds(5))); // nothing handled yet
    tally.written = 2;
    tally.failed = 2;
    const auto left = estimateRemaining(tally, std::chrono::seconds(40)); // 10 s per article, 6 to go
    ASSERT_TRUE(left);
    EXPECT_EQ(left->count(), 60);

    const QString bar = progressBarLine(tally, QStringLiteral("一篇很长很长的文章名字.txt"), left, 200);
    EXPECT_TRUE(bar.startsWith(QStringLiteral("[#########...............] 2/10"))) << bar.toStdString();
    EXPECT_TRUE(bar.contains(QStringLiteral("一篇很长很长的文章名字.txt")));
    EXPECT_TRUE(bar.endsWith(QStringLiteral("about 1m00s left")));

    const QString narrow = progressBarLine(tally, QStringLiteral("一篇很长很长的文章名字.txt"), left, 60);
    EXPECT_LE(narrow.size(), 60);
    EXPECT_TRUE(narrow.contains(QChar(0x2026)));
}

} // namespace
} // namespace norvex::cli
