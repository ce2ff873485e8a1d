// Argument parsing and the progress display of norvexai-cli, as pure functions.

#include "CliOptions.h"
#include "Messages.h"
#include "ProgressDisplay.h"

#include "norvex/engine/EngineSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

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
        const ParseResult r = parseArguments(args({"--help"}));
        ASSERT_TRUE(r.options);
        EXPECT_EQ(r.options->command, CliOptions::Command::help);
    }
    {
        const ParseResult r = parseArguments(args({"--version"}));
        ASSERT_TRUE(r.options);
        EXPECT_EQ(r.options->command, CliOptions::Command::version);
    }
    // The mode in any case, always passed on as the mode table spells it.
    for (const char *typed : {"ai1", "Ai2", "aI3", "AI1"}) {
        const ParseResult r = parseArguments(args({"batch", "--mode", typed, "--source", "x", "--output", "y"}));
        ASSERT_TRUE(r.options) << typed << ": " << r.error.toStdString();
        EXPECT_EQ(r.options->mode, QString::fromLatin1(typed).toUpper());
    }
}

TEST(CliOptions, NoCommandIsAUsageErrorWithTheUsage)
{
    const ParseResult r = parseArguments({});
    EXPECT_FALSE(r.options);
    EXPECT_TRUE(r.showUsage);
    EXPECT_TRUE(r.error.contains(QStringLiteral("no command"))) << r.error.toStdString();
}

TEST(CliOptions, UsageErrorsSayWhatIsWrong)
{
    const struct {
        QStringList arguments;
        const char *expectedWords;
    } cases[] = {
        {args({"translate"}), "unknown command"},
        {args({"rewrite"}), "--mode is required"},
        {args({"rewrite", "--mode", "AI5"}), "unknown mode"},
        {args({"rewrite", "--mode"}), "needs a value"},
        {args({"rewrite", "--mode", "AI1", "a.txt", "b.txt"}), "at most one FILE"},
        {args({"rewrite", "--mode", "AI1", "--source", "x"}), "unknown option --source"},
        {args({"batch", "--mode", "AI1", "--source", "x"}), "--output"},
        {args({"batch", "--mode", "AI1", "--source", "", "--output", "y"}), "--source"},
        {args({"batch", "--mode", "AI1", "--source", "x", "--output", "y", "extra"}), "unexpected argument"},
        {args({"batch", "--mode", "ai5", "--source", "x", "--output", "y"}), "unknown mode"},
        {args({"rewrite", "--mode", "AI 1"}), "unknown mode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(c.arguments);
        EXPECT_FALSE(r.options);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.expectedWords))) << r.error.toStdString();
    }
}

// Where an option may stand, how often it may come, and what looks like an
// option but is a value or a file.
TEST(CliOptions, OptionsAnywhereTheLastOneWinsAndValuesAreTakenAsTyped)
{
    const struct {
        QStringList arguments;
        CliOptions::Command command;
        bool help;
        const char *mode;
        const char *search;
        const char *file;
        const char *source;
    } cases[] = {
        {args({"rewrite", "--mode", "AI1", "--mode=ai3"}), CliOptions::Command::rewrite, false, "AI3", "", "", ""},
        {args({"rewrite", "--search", "a", "--mode", "AI1", "--search=b"}), CliOptions::Command::rewrite, false, "AI1",
         "b", "", ""},
        {args({"rewrite", "a.txt", "--mode", "AI2"}), CliOptions::Command::rewrite, false, "AI2", "", "a.txt", ""},
        // A value is the next argument whatever it looks like.
        {args({"rewrite", "--mode", "AI1", "--search", "-x"}), CliOptions::Command::rewrite, false, "AI1", "-x", "",
         ""},
        {args({"rewrite", "--mode", "AI1", "--search", "--help"}), CliOptions::Command::rewrite, false, "AI1", "--help",
         "", ""},
        {args({"rewrite", "--mode", "AI1", "--search="}), CliOptions::Command::rewrite, false, "AI1", "", "", ""},
        {args({"rewrite", "--mode=AI1", "--search==", "b.txt"}), CliOptions::Command::rewrite, false, "AI1", "=",
         "b.txt", ""},
        // After "--" everything is a file, even what looks like an option; "-" still means standard input.
        {args({"rewrite", "--mode", "AI1", "--", "--help"}), CliOptions::Command::rewrite, false, "AI1", "", "--help",
         ""},
        {args({"rewrite", "--mode", "AI1", "--", "-"}), CliOptions::Command::rewrite, false, "AI1", "", "", ""},
        {args({"rewrite", "--mode", "AI1", "--", "-h"}), CliOptions::Command::rewrite, false, "AI1", "", "-h", ""},
        // Help wins over every other complaint but an unknown option or a missing value.
        {args({"rewrite", "a.txt", "b.txt", "-h", "--mode", "AI9"}), CliOptions::Command::rewrite, true, nullptr, "",
         "", ""},
        {args({"batch", "extra", "--help"}), CliOptions::Command::batch, true, nullptr, "", "", ""},
        {args({"batch", "--output=o", "--source", "s1", "--mode", "ai2", "--source", "s2"}), CliOptions::Command::batch,
         false, "AI2", "", "", "s2"},
        // Only the first word counts at the top.
        {args({"help", "--nonsense"}), CliOptions::Command::help, false, nullptr, "", "", ""},
        {args({"-h", "rewrite"}), CliOptions::Command::help, false, nullptr, "", "", ""},
        {args({"--version", "--help"}), CliOptions::Command::version, false, nullptr, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(c.arguments);
        ASSERT_TRUE(r.options) << r.error.toStdString();
        EXPECT_EQ(r.options->command, c.command);
        EXPECT_EQ(r.options->help, c.help);
        if (c.mode) {
            EXPECT_EQ(r.options->mode, QString::fromUtf8(c.mode));
        }
        EXPECT_EQ(r.options->search, QString::fromUtf8(c.search));
        EXPECT_EQ(r.options->file, QString::fromUtf8(c.file));
        EXPECT_EQ(r.options->source, QString::fromUtf8(c.source));
    }
}

// The exact messages, as scripts and users see them after "norvexai-cli: ".
TEST(CliOptions, UsageErrorsQuoteTheArgumentAsTyped)
{
    const struct {
        QStringList arguments;
        const char *error;
    } cases[] = {
        // Only "--name" and "-h" are options; other spellings are refused whole.
        {args({"rewrite", "-abc"}), "unknown option -abc"},
        {args({"rewrite", "-mode", "AI1"}), "unknown option -mode"},
        {args({"rewrite", "--mode", "AI1", "-help"}), "unknown option -help"},
        {args({"rewrite", "--mode", "AI1", "--h"}), "unknown option --h"},
        {args({"rewrite", "--mode", "AI1", "-hx"}), "unknown option -hx"},
        {args({"rewrite", "--help=yes"}), "unknown option --help=yes"},
        {args({"rewrite", "-h=1"}), "unknown option -h=1"},
        {args({"rewrite", "---mode", "AI1"}), "unknown option ---mode"},
        {args({"rewrite", "--=AI1"}), "unknown option --=AI1"},
        {args({"rewrite", "--modeAI1"}), "unknown option --modeAI1"},
        {args({"rewrite", "--source=x", "--mode", "AI1"}), "unknown option --source=x"},
        {args({"rewrite", "--mode", "AI1", "--version"}), "unknown option --version"},
        // The value is skipped, the unknown option after it is named as typed.
        {args({"rewrite", "--search", "--y=1", "--y=2"}), "unknown option --y=2"},
        // The first fault in the line is the one reported; help does not hide it.
        {args({"rewrite", "--x", "--mode"}), "unknown option --x"},
        {args({"rewrite", "--help", "--x"}), "unknown option --x"},
        {args({"rewrite", "--help", "--mode"}), "option --mode needs a value"},
        {args({"batch", "--mode", "AI1", "--source", "s", "--output"}), "option --output needs a value"},
        {args({"rewrite", "--mode", "AI1", "--search=a", "--replace"}), "option --replace needs a value"},
        // A value option takes the next argument even when it looks like an option.
        {args({"rewrite", "--mode", "--help"}), "unknown mode \"--help\" (expected AI1, AI2, AI3 or AI4)"},
        {args({"rewrite", "--mode="}), "unknown mode \"\" (expected AI1, AI2, AI3 or AI4)"},
        {args({"rewrite", "--mode=AI1=x"}), "unknown mode \"AI1=x\" (expected AI1, AI2, AI3 or AI4)"},
        {args({"rewrite", "--mode", "AI1", "--mode", "AI5"}), "unknown mode \"AI5\" (expected AI1, AI2, AI3 or AI4)"},
        {args({"rewrite", "--search", "a", "a.txt"}), "--mode is required (AI1, AI2, AI3 or AI4)"},
        {args({"rewrite", "--", "--mode", "AI1"}), "--mode is required (AI1, AI2, AI3 or AI4)"},
        {args({"rewrite", "--", "-h"}), "--mode is required (AI1, AI2, AI3 or AI4)"},
        {args({"rewrite", "--mode", "AI1", "--", "--mode", "AI2"}), "rewrite takes at most one FILE"},
        {args({"rewrite", "--mode", "AI1", "-", "-"}), "rewrite takes at most one FILE"},
        {args({"batch", "--mode", "AI1", "--source", "s", "--output", "o", "-"}), "unexpected argument \"-\""},
        {args({"batch", "--mode", "AI1", "--source", "s", "--output", "o", "--", "--x"}),
         "unexpected argument \"--x\""},
        {args({"batch", "--mode", "AI1", "--output=o"}), "batch needs both --source DIR and --output DIR"},
        {args({"batch", "--mode", "AI1", "--source", "s", "--output="}),
         "batch needs both --source DIR and --output DIR"},
        {args({"Rewrite", "--mode", "AI1"}), "unknown command \"Rewrite\""},
        {args({"--mode", "AI1", "rewrite"}), "unknown command \"--mode\""},
        {args({"-help"}), "unknown command \"-help\""},
        {args({"--version=1"}), "unknown command \"--version=1\""},
        {args({""}), "unknown command \"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(c.arguments);
        EXPECT_FALSE(r.options);
        EXPECT_FALSE(r.showUsage);
        EXPECT_EQ(r.error, QString::fromUtf8(c.error));
    }
}

// score, rewrite --score and batch --report: what each line gives, and the
// messages of what is refused.
TEST(CliOptions, ScoreSwitchAndReportFile)
{
    const struct {
        QStringList arguments;
        CliOptions::Command command;
        bool help;
        bool score;
        const char *scoredSource;
        const char *scoredRewrite;
        const char *report;
    } accepted[] = {
        {args({"score", "a.txt", "b.docx"}), CliOptions::Command::score, false, false, "a.txt", "b.docx", ""},
        {args({"score", "--", "-a.txt", "--help"}), CliOptions::Command::score, false, false, "-a.txt", "--help", ""},
        {args({"score", "a.txt", "--help"}), CliOptions::Command::score, true, false, "", "", ""},
        {args({"rewrite", "--score", "--mode", "AI1", "a.txt"}), CliOptions::Command::rewrite, false, true, "", "", ""},
        {args({"rewrite", "--mode", "AI1", "a.txt", "--score"}), CliOptions::Command::rewrite, false, true, "", "", ""},
        {args({"rewrite", "--mode", "AI1", "--search", "--score"}), CliOptions::Command::rewrite, false, false, "", "",
         ""},
        {args({"batch", "--mode", "AI1", "--source", "s", "--output", "o", "--report", "r.csv"}),
         CliOptions::Command::batch, false, false, "", "", "r.csv"},
        {args({"batch", "--mode", "AI1", "--source", "s", "--output", "o"}), CliOptions::Command::batch, false, false,
         "", "", ""},
    };
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(c.arguments);
        ASSERT_TRUE(r.options) << r.error.toStdString();
        EXPECT_EQ(r.options->command, c.command);
        EXPECT_EQ(r.options->help, c.help);
        EXPECT_EQ(r.options->score, c.score);
        EXPECT_EQ(r.options->scoredSource, QString::fromUtf8(c.scoredSource));
        EXPECT_EQ(r.options->scoredRewrite, QString::fromUtf8(c.scoredRewrite));
        EXPECT_EQ(r.options->report, QString::fromUtf8(c.report));
    }

    const struct {
        QStringList arguments;
        const char *error;
    } refused[] = {
        {args({"score", "a.txt"}), "score takes two files, SOURCE and REWRITE"},
        {args({"score"}), "score takes two files, SOURCE and REWRITE"},
        {args({"score", "a", "b", "c"}), "score takes two files, SOURCE and REWRITE"},
        {args({"score", "--mode", "AI1", "a", "b"}), "unknown option --mode"},
        {args({"score", "a", "b", "--score"}), "unknown option --score"},
        {args({"rewrite", "--mode", "AI1", "--score=yes"}), "unknown option --score=yes"},
        {args({"rewrite", "--mode", "AI1", "--report", "r.csv"}), "unknown option --report"},
        {args({"batch", "--mode", "AI1", "--source", "s", "--output", "o", "--score"}), "unknown option --score"},
        {args({"batch", "--mode", "AI1", "--source", "s", "--output", "o", "--report"}),
         "option --report needs a value"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(c.arguments);
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.error, QString::fromUtf8(c.error));
    }
}

// How many passes a batch makes over what a passing failure held back.
TEST(CliOptions, Passes)
{
    const QStringList batch = args({"batch", "--mode", "AI1", "--source", "s", "--output", "o"});
    EXPECT_FALSE(parseArguments(batch).options->passes) << "the worker's own default stands";
    const struct {
        const char *typed;
        std::optional<int> passes; // nullopt: refused
    } cases[] = {{"1", 1}, {"3", 3}, {"10", 10}, {"0", std::nullopt}, {"11", std::nullopt}, {"two", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const ParseResult r = parseArguments(batch + args({"--passes", c.typed}));
        if (c.passes) {
            ASSERT_TRUE(r.options) << r.error.toStdString();
            EXPECT_EQ(r.options->passes, c.passes);
        } else {
            EXPECT_FALSE(r.options);
            EXPECT_EQ(r.error, QStringLiteral("--passes takes a whole number from 1 to 10, not \"%1\"")
                                   .arg(QString::fromUtf8(c.typed)));
        }
    }
    EXPECT_EQ(parseArguments(args({"rewrite", "--mode", "AI1", "--passes", "2"})).error,
              QStringLiteral("unknown option --passes"));
    EXPECT_TRUE(batchHelp().contains(QLatin1String("--passes")));
}

// How a batch writes a .docx result: inside a copy of the original unless
// plain is asked for; a formatting that could not be kept is said on the line.
TEST(CliOptions, DocxFormat)
{
    const QStringList batch = args({"batch", "--mode", "AI1", "--source", "s", "--output", "o"});
    EXPECT_TRUE(parseArguments(batch).options->keepDocxFormat) << "kept unless asked";
    const struct {
        const char *typed;
        std::optional<bool> keep; // nullopt: refused
    } cases[] = {{"keep", true}, {"plain", false}, {"PLAIN", false}, {"word", std::nullopt}, {"", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const ParseResult r = parseArguments(batch + args({"--docx-format", c.typed}));
        if (c.keep) {
            ASSERT_TRUE(r.options) << r.error.toStdString();
            EXPECT_EQ(r.options->keepDocxFormat, *c.keep);
        } else {
            EXPECT_FALSE(r.options);
            EXPECT_EQ(r.error,
                      QStringLiteral("--docx-format takes keep or plain, not \"%1\"").arg(QString::fromUtf8(c.typed)));
        }
    }
    EXPECT_EQ(parseArguments(args({"rewrite", "--mode", "AI1", "--docx-format", "plain"})).error,
              QStringLiteral("unknown option --docx-format"));
    EXPECT_TRUE(batchHelp().contains(QLatin1String("--docx-format")));

    batch::BatchEvent written = batch::BatchEvent::makeWritten(QStringLiteral("a.docx"), 2, 1);
    written.formatLoss = batch::docx::FormatLoss{batch::docx::FormatLoss::Reason::lineCount, 24, 23};
    EXPECT_EQ(plainEventLine(written),
              QStringLiteral("written 1/2: a.docx   格式未能保留：段落数不符（原 24 段，译后 23 段）"));
}

// The originality floor of a batch: a percentage with at most one decimal,
// and the retry only with a floor.
TEST(CliOptions, OriginalityFloor)
{
    const QStringList batch = args({"batch", "--mode", "AI3", "--source", "s", "--output", "o"});
    const struct {
        QStringList extra;
        int tenths;
        bool retry;
    } accepted[] = {
        {{}, -1, false},
        {args({"--min-originality", "62.5"}), 625, false},
        {args({"--min-originality=100", "--retry-next-mode"}), 1000, true},
        {args({"--retry-next-mode", "--min-originality", "0"}), 0, true},
    };
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.extra.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(batch + c.extra);
        ASSERT_TRUE(r.options) << r.error.toStdString();
        EXPECT_EQ(r.options->minimumOriginalityTenths, c.tenths);
        EXPECT_EQ(r.options->retryNextMode, c.retry);
    }
    const struct {
        QStringList extra;
        const char *error;
    } refused[] = {
        {args({"--min-originality", "101"}), "--min-originality takes a percentage from 0 to 100, not \"101\""},
        {args({"--min-originality", "62.55"}), "--min-originality takes a percentage from 0 to 100, not \"62.55\""},
        {args({"--min-originality", "六十"}), "--min-originality takes a percentage from 0 to 100, not \"六十\""},
        {args({"--min-originality", "-5"}), "--min-originality takes a percentage from 0 to 100, not \"-5\""},
        {args({"--retry-next-mode"}), "--retry-next-mode needs --min-originality"},
        {args({"--retry-next-mode=1", "--min-originality", "5"}), "unknown option --retry-next-mode=1"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.extra.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(batch + c.extra);
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.error, QString::fromUtf8(c.error));
    }
    // Only batch has a floor.
    EXPECT_EQ(parseArguments(args({"rewrite", "--mode", "AI1", "--min-originality", "5"})).error,
              QStringLiteral("unknown option --min-originality"));

    batch::BatchEvent written = batch::BatchEvent::makeWritten(QStringLiteral("a.txt"), 2, 1);
    EXPECT_EQ(plainEventLine(written), QStringLiteral("written 1/2: a.txt"));
    written.belowFloor = true;
    EXPECT_EQ(plainEventLine(written), QStringLiteral("written 1/2: a.txt   原创度低于下限"));
}

TEST(CliOptions, BackEndFlagsOverrideWhatIsStored)
{
    using engine::Backend;
    engine::EngineSettings stored;
    stored.baiduApi = {QStringLiteral("stored-appid"), QStringLiteral("stored-key")};
    stored.chat.url = QStringLiteral("http://stored/v1");
    stored.chat.key = QStringLiteral("stored-chat-key");
    stored.chat.model = QStringLiteral("stored-model");

    for (const char *command : {"rewrite", "batch"}) {
        SCOPED_TRACE(command);
        const QStringList base = QString::fromLatin1(command) == QLatin1String("rewrite")
                                     ? args({"rewrite", "--mode", "AI1"})
                                     : args({"batch", "--mode", "AI1", "--source", "s", "--output", "o"});
        const ParseResult untouched = parseArguments(base);
        ASSERT_TRUE(untouched.options) << untouched.error.toStdString();
        EXPECT_TRUE(untouched.options->engines.overrides.appliedTo(stored) == stored);

        const ParseResult r =
            parseArguments(base + args({"--google", "llm,gtx", "--baidu=api", "--baidu-appid", "1234", "--baidu-key",
                                        "secret", "--llm-url", "http://127.0.0.1:1/v1", "--llm-key", "sk-typed",
                                        "--llm-model", "m1", "--llm-prompt", "prompt.txt"}));
        ASSERT_TRUE(r.options) << r.error.toStdString();
        const engine::EngineSettings applied = r.options->engines.overrides.appliedTo(stored);
        EXPECT_EQ(applied.googleOrder, (QVector<Backend>{Backend::llm, Backend::gtx}));
        EXPECT_EQ(applied.baiduOrder, (QVector<Backend>{Backend::api}));
        EXPECT_EQ(applied.baiduApi.appid, QStringLiteral("1234"));
        EXPECT_EQ(applied.baiduApi.key, QStringLiteral("secret"));
        EXPECT_EQ(applied.chat.url, QStringLiteral("http://127.0.0.1:1/v1"));
        EXPECT_EQ(applied.chat.key, QStringLiteral("sk-typed"));
        EXPECT_EQ(applied.chat.model, QStringLiteral("m1"));
        EXPECT_EQ(r.options->engines.llmPromptFile, QStringLiteral("prompt.txt"));
    }

    const struct {
        QStringList extra;
        const char *option;
    } refused[] = {
        {args({"--google", "web,api"}), "--google: "}, // api serves Baidu only
        {args({"--baidu", "gtx"}), "--baidu: "},       {args({"--google", "web,web"}), "--google: "},
        {args({"--google", ""}), "--google: "},        {args({"--baidu", "bing"}), "--baidu: "},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.extra.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(args({"rewrite", "--mode", "AI1"}) + c.extra);
        EXPECT_FALSE(r.options);
        EXPECT_TRUE(r.error.startsWith(QString::fromLatin1(c.option))) << r.error.toStdString();
    }
    // A key value never comes back in a usage error.
    const ParseResult misspelled = parseArguments(args({"rewrite", "--mode", "AI1", "--llm-key=sk-secret", "--llm"}));
    EXPECT_FALSE(misspelled.options);
    EXPECT_FALSE(misspelled.error.contains(QStringLiteral("sk-secret"))) << misspelled.error.toStdString();

    // A key file is read at start; given with the key itself, it is a usage error.
    const ParseResult files = parseArguments(args({"rewrite", "--mode", "AI4", "--llm-key-file", "chat.key",
                                                   "--baidu-key-file=baidu.key", "--llm-key-file", "last.key"}));
    ASSERT_TRUE(files.options) << files.error.toStdString();
    EXPECT_EQ(files.options->engines.llmKeyFile, QStringLiteral("last.key"));
    EXPECT_EQ(files.options->engines.baiduKeyFile, QStringLiteral("baidu.key"));
    EXPECT_TRUE(files.options->engines.overrides.appliedTo(stored) == stored) << "the files are read apart";
    for (const auto &both : {args({"--llm-key-file", "chat.key", "--llm-key", "sk-secret"}),
                             args({"--baidu-key=sk-secret", "--baidu-key-file", "baidu.key"})}) {
        const ParseResult r = parseArguments(args({"batch", "--mode", "AI1", "--source", "s", "--output", "o"}) + both);
        EXPECT_FALSE(r.options);
        EXPECT_TRUE(r.error.contains(QStringLiteral("give one of them"))) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains(QStringLiteral("sk-secret"))) << r.error.toStdString();
    }
}

// The terms of --keep and --keep-file replace the stored list, the switches
// add to the stored ones; a terms file too large, missing or not UTF-8 is a
// usage error that names it.
TEST(CliOptions, ProtectedTermsReplaceTheStoredListAndSwitchesAddToIt)
{
    const QTemporaryDir dir;
    const auto file = [&dir](const char *name, const QByteArray &content) {
        QFile out(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
        return out.fileName().toUtf8();
    };
    const QByteArray good = file("good.txt", "\xEF\xBB\xBF"
                                             "1,299元\r\n  诺维科技 \n\n美的\n");
    const QByteArray full = file("full.txt", QByteArray(kMostKeepFileBytes - 3, 'a') + "\nb\n");
    const QByteArray large = file("large.txt", QByteArray(kMostKeepFileBytes + 1, 'a'));
    const QByteArray latin1 = file("latin1.txt", "caf\xE9\n");
    const QByteArray missing = dir.filePath(QStringLiteral("missing.txt")).toUtf8();

    engine::TermProtection stored;
    stored.terms = QStringList{QStringLiteral("存的词")};
    stored.numbersAndDates = true;
    const auto protection = [&stored](const QStringList &terms, bool numbers, bool latin) {
        engine::TermProtection p = stored;
        p.terms = terms;
        p.numbersAndDates = numbers;
        p.urlsAndLatin = latin;
        return p;
    };
    const QStringList fromGood{QStringLiteral("1,299元"), QStringLiteral("诺维科技"), QStringLiteral("美的")};
    const struct {
        const char *what;
        QList<QByteArray> extra;
        engine::TermProtection applied;
    } accepted[] = {
        {"nothing given: the stored list and switches", {}, stored},
        {"--keep replaces the list",
         {"--keep", "诺维科技,美的，X-2000"},
         protection({QStringLiteral("诺维科技"), QStringLiteral("美的"), QStringLiteral("X-2000")}, true, false)},
        {"repeated and joined",
         {"--keep=甲", "--keep", "乙", "--keep-file", good},
         protection(QStringList{QStringLiteral("甲"), QStringLiteral("乙")} + fromGood, true, false)},
        {"a file: one term a line, a comma inside one", {"--keep-file", good}, protection(fromGood, true, false)},
        {"a file of just 64 KiB", {"--keep-file", full}, protection({QStringLiteral("b")}, true, false)},
        {"an empty --keep keeps no term", {"--keep="}, protection({}, true, false)},
        {"the switches add to the stored ones",
         {"--keep-latin", "--keep-numbers"},
         protection(stored.terms, true, true)},
    };
    const QList<QByteArray> commands[] = {{"rewrite", "--mode", "AI1"},
                                          {"batch", "--mode", "AI1", "--source", "s", "--output", "o"}};
    for (const QList<QByteArray> &command : commands) {
        for (const auto &c : accepted) {
            SCOPED_TRACE(std::string(command[0].constData()) + ": " + c.what);
            QStringList arguments;
            for (const QByteArray &word : command + c.extra)
                arguments << QString::fromUtf8(word);
            const ParseResult r = parseArguments(arguments);
            ASSERT_TRUE(r.options) << r.error.toStdString();
            const engine::TermProtection applied = r.options->protection.appliedTo(stored);
            EXPECT_EQ(applied.terms, c.applied.terms);
            EXPECT_EQ(applied.numbersAndDates, c.applied.numbersAndDates);
            EXPECT_EQ(applied.urlsAndLatin, c.applied.urlsAndLatin);
        }
    }

    const struct {
        QByteArray path;
        const char *says;
    } refused[] = {
        {large, "is larger than 64 KiB"},
        {missing, "cannot be read"},
        {latin1, "is not UTF-8 text"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.says);
        const ParseResult r =
            parseArguments(args({"rewrite", "--mode", "AI1", "--keep-file"}) + QStringList{QString::fromUtf8(c.path)});
        EXPECT_FALSE(r.options);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.path))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says))) << r.error.toStdString();
    }
    for (const char *flag : {"--keep", "--keep-file", "--keep-numbers", "--keep-latin"}) {
        EXPECT_TRUE(rewriteHelp().contains(QLatin1String(flag))) << flag;
        EXPECT_TRUE(batchHelp().contains(QLatin1String(flag))) << flag;
    }
}

// The keys' places among the arguments, found as the parser walks them: a
// value option takes the next argument whatever it looks like, "--" ends
// the options, and batch has options of its own.
TEST(CliOptions, SecretSpansAreTheKeysAsTheParserReadsThem)
{
    const struct {
        QStringList arguments;
        QVector<SecretSpan> spans;
    } cases[] = {
        {args({"rewrite", "--mode", "AI4", "--llm-key", "sk-1", "a.txt"}), {{4, 0}}},
        {args({"rewrite", "--llm-key=sk-1", "--baidu-key", "k", "--mode", "AI1"}), {{1, 10}, {3, 0}}},
        {args({"rewrite", "--baidu-key=", "--llm-key", "--llm-key"}), {{1, 12}, {3, 0}}},
        {args({"rewrite", "--search", "--llm-key", "--replace", "x"}), {}},
        {args({"rewrite", "--mode", "AI1", "--", "--llm-key", "sk-1"}), {}},
        {args({"rewrite", "--llm-key"}), {}},
        {args({"rewrite", "--llm-keys", "sk-1", "--unknown", "--llm-key", "sk-2"}), {{5, 0}}},
        {args({"batch", "--source", "--llm-key", "--llm-key", "sk-1"}), {{4, 0}}},
        {args({"rewrite", "--source", "--llm-key", "--llm-key", "sk-1"}), {{3, 0}}},
        {args({"--help", "--llm-key", "sk-1"}), {{2, 0}}},
        {{}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(secretSpans(c.arguments), c.spans);
    }

    // The program's own argv: the values become blanks, the options stay.
    QByteArray words[] = {"norvexai-cli", "rewrite", "--llm-key=sk-1", "--baidu-key", "secret"};
    char *argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), words[4].data(), nullptr};
    blankSecretArguments(5, argv, secretSpans(args({"rewrite", "--llm-key=sk-1", "--baidu-key", "secret"})));
    EXPECT_STREQ(argv[2], "--llm-key=    ");
    EXPECT_STREQ(argv[3], "--baidu-key");
    EXPECT_STREQ(argv[4], "      ");
    EXPECT_STREQ(argv[1], "rewrite");
}

TEST(ProgressDisplay, TallyCountsEachKindOfOutcome)
{
    using batch::BatchEvent;
    RunTally tally;
    tally.total = 6;
    tally.count(BatchEvent::makeWritten(QStringLiteral("a.txt"), 6, 1));
    tally.count(BatchEvent::makeFailed(QStringLiteral("b.txt"), QStringLiteral("no connection")));
    tally.count(BatchEvent::makeTooLong(QStringLiteral("c.docx")));
    tally.count(BatchEvent::makeBlank(QStringLiteral("e.txt")));
    tally.count(BatchEvent::makeSkipped(QStringLiteral("f.jpg")));
    tally.count(BatchEvent::makeWritten(QStringLiteral("d.docx"), 6, 2));
    BatchEvent end = BatchEvent::makeEnd();
    end.writtenCount = 2;
    end.failedCount = 1;
    end.tooLongCount = 1;
    end.blankCount = 1;
    end.skippedCount = 1;
    tally.count(end);
    EXPECT_EQ(tally.written, 2);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.tooLong, 1);
    EXPECT_EQ(tally.blank, 1);
    EXPECT_EQ(tally.handled(), 5);
    ASSERT_TRUE(tally.end.has_value());
    EXPECT_EQ(summaryLine(*tally.end, false),
              QStringLiteral("summary: 2 written, 1 failed, 1 too long, 1 blank, 1 not articles"));
    EXPECT_TRUE(summaryLine(*tally.end, true).endsWith(QStringLiteral("(stopped)")));
}

// One line per outcome: the name apart from what happened, the reason after
// a dash (the Chinese sentence under a Chinese locale, the technical account
// under an English one), and the passes.
TEST(ProgressDisplay, PlainLinesSeparateTheNameFromWhatHappened)
{
    using batch::BatchEvent;
    BatchEvent explained = BatchEvent::makeFailed(QStringLiteral("a.txt"), QStringLiteral("HTTP 403 — 拒绝"));
    explained.explanation = QStringLiteral("Google 翻译拒绝了这个请求（403）");
    const BatchEvent deferred = BatchEvent::makeDeferred(QStringLiteral("d.txt"), QStringLiteral("HTTP 429"),
                                                         QStringLiteral("Google 翻译 限制了访问（429）"), 1);
    BatchEvent lostTerms = BatchEvent::makeWritten(QStringLiteral("诺.txt"), 5, 3);
    lostTerms.lostTerms = QStringList{QStringLiteral("诺维科技"), QStringLiteral("X-2000")};
    const struct {
        BatchEvent event;
        QString line;
    } cases[] = {
        {BatchEvent::makeWritten(QStringLiteral("新.txt"), 5, 2), QStringLiteral("written 2/5: 新.txt")},
        {lostTerms, QStringLiteral("written 3/5: 诺.txt  protected terms not kept: 诺维科技, X-2000")},
        {BatchEvent::makeFailed(QStringLiteral("x.txt"), QStringLiteral("no connection")),
         QStringLiteral("failed: x.txt — no connection")},
        {explained, QStringLiteral("failed: a.txt — HTTP 403 — 拒绝")},
        {BatchEvent::makeTooLong(QStringLiteral("y.docx")),
         QStringLiteral("too long: y.docx — longer than the mode can rewrite (长度超过限制)")},
        {BatchEvent::makeBlank(QStringLiteral("z.txt")), QStringLiteral("blank: z.txt — no text, not rewritten")},
        {deferred, QStringLiteral("retried in pass 2: d.txt — HTTP 429")},
        {BatchEvent::makePassStarted(2, 4, {}), QStringLiteral("pass 2: retrying 4 articles")},
        {BatchEvent::makeStarted(QStringLiteral("s.txt"), 1, 3, 1), QString()},
        {BatchEvent::makeSkipped(QStringLiteral("photo.jpg")), QString()},
        {BatchEvent::makeEnd(), QStringLiteral("end")},
        {BatchEvent::makeStartFailed(QStringLiteral("无法读取文章目录：/x")),
         QStringLiteral("error: 无法读取文章目录：/x")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plainEventLine(c.event), c.line);

    cli::messages::useLanguage(cli::messages::Language::chinese);
    const auto english = qScopeGuard([] { cli::messages::useLanguage(cli::messages::Language::english); });
    EXPECT_EQ(plainEventLine(explained), QStringLiteral("失败：a.txt — Google 翻译拒绝了这个请求（403）"));
    EXPECT_EQ(plainEventLine(BatchEvent::makeTooLong(QStringLiteral("y.docx"))),
              QStringLiteral("过长：y.docx — 长度超过限制"));
    EXPECT_EQ(plainEventLine(BatchEvent::makePassStarted(2, 4, {})), QStringLiteral("第 2 轮：重试 4 篇"));
    EXPECT_EQ(plainEventLine(lostTerms), QStringLiteral("已写入 3/5：诺.txt  保护词未保留：诺维科技、X-2000"));
}

// A name is one line's worth: nothing in it breaks the line or talks to the terminal.
TEST(ProgressDisplay, NamesShowControlCharactersEscaped)
{
    using batch::BatchEvent;
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("两行\n名字.txt"), QStringLiteral("两行\\n名字.txt")},
        {QStringLiteral("a\rb.txt"), QStringLiteral("a\\rb.txt")},
        {QStringLiteral("\tx.txt"), QStringLiteral("\\tx.txt")},
        {QStringLiteral("\x1b[31mred.txt"), QStringLiteral("\\x1b[31mred.txt")},
        {QStringLiteral("c1\u0085.txt"), QStringLiteral("c1\\x85.txt")},
        {QStringLiteral("普通 name.txt"), QStringLiteral("普通 name.txt")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(escapedName(c.name), c.shown);
        EXPECT_EQ(plainEventLine(BatchEvent::makeWritten(c.name, 5, 2)), QStringLiteral("written 2/5: ") + c.shown);
        EXPECT_EQ(plainEventLine(BatchEvent::makeBlank(c.name)),
                  QStringLiteral("blank: %1 — no text, not rewritten").arg(c.shown));
        RunTally tally;
        tally.total = 5;
        EXPECT_TRUE(progressBarLine(tally, c.name, std::nullopt, 200).endsWith(c.shown));
    }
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

TEST(ProgressDisplay, DisplayWidthCountsTerminalColumns)
{
    const struct {
        QString text;
        int columns;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("name.txt"), 8},
        {QStringLiteral("文章.txt"), 8},       // two ideographs, two columns each
        {QStringLiteral("ｆｕｌｌ"), 8},       // fullwidth Latin letters
        {QStringLiteral("かなカナ한글"), 12},  // kana and Hangul
        {QStringLiteral("，。！"), 6},         // CJK punctuation
        {QStringLiteral("\U00020000x"), 3},    // an ideograph outside the BMP: one character, two columns
        {QStringLiteral("\U0001F600"), 2},     // an emoji
        {QStringLiteral("e\u0301"), 1},        // a combining accent takes no column
        {QStringLiteral("a\u200Bb\uFEFF"), 2}, // invisible format characters neither
        {QStringLiteral("éßЖΩ"), 4},           // Latin, Cyrillic, Greek: one each
    };
    for (const auto &c : cases)
        EXPECT_EQ(displayWidth(c.text), c.columns) << c.text.toStdString();
}

// A bar redrawn in place must never be wider than the terminal, or every
// redraw leaves a wrapped line behind; Chinese names take two columns a character.
TEST(ProgressDisplay, BarNeverOutgrowsTheTerminalWhateverTheName)
{
    RunTally tally;
    tally.total = 120;
    tally.written = 17;
    tally.failed = 3;
    const QString names[] = {
        QStringLiteral("一篇很长很长很长很长很长很长很长很长很长很长很长很长的文章名字.docx"),
        QStringLiteral("short.txt"),
        QStringLiteral("mixed 中文 and English 名字 with spaces.txt"),
        QStringLiteral("\U00020000\U00020001\U00020002\U00020003\U00020004\U00020005\U00020006\U00020007.txt"),
        QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301.txt"),
        QStringLiteral("line\nfeed\tand\rreturn.txt"),
    };
    for (const QString &name : names) {
        for (int width = 1; width <= 100; ++width) {
            const QString bar = progressBarLine(tally, name, std::chrono::seconds(754), width);
            SCOPED_TRACE(QStringLiteral("%1 at %2 columns: %3").arg(name).arg(width).arg(bar).toStdString());
            EXPECT_LE(displayWidth(bar), width);
            EXPECT_FALSE(bar.contains(QLatin1Char('\n')) || bar.contains(QLatin1Char('\r')) ||
                         bar.contains(QLatin1Char('\t')));
            // A surrogate pair is never cut in half.
            for (int i = 0; i < bar.size(); ++i) {
                EXPECT_FALSE(bar.at(i).isHighSurrogate() && (i + 1 == bar.size() || !bar.at(i + 1).isLowSurrogate()));
                EXPECT_FALSE(bar.at(i).isLowSurrogate() && (i == 0 || !bar.at(i - 1).isHighSurrogate()));
            }
        }
        // With room to spare the whole name is shown.
        EXPECT_TRUE(progressBarLine(tally, name, std::nullopt, 300).contains(name.left(4)));
    }
}

// The network flags of rewrite and batch, and what they do to the settings
// read from the file and NORVEX_PROXY.
TEST(CliOptions, NetworkFlagsOverrideTheStoredSettings)
{
    using net::ProxyChoice;
    net::NetworkSettings stored;
    stored.googleProxy = ProxyChoice::parse(QStringLiteral("http://10.0.0.1:8080"));
    stored.baiduProxy = ProxyChoice::parse(QStringLiteral("none"));
    stored.retry.retries = 4;
    stored.retry.maxWait = std::chrono::seconds(30);
    stored.blockWait = std::chrono::seconds(120);

    const struct {
        QStringList arguments;
        QString google;
        QString baidu;
        int retries;
        int maxWait;
        int blockWait;
    } cases[] = {
        // Nothing said: the stored settings stand.
        {args({"batch", "--mode", "AI1", "--source", "a", "--output", "b"}), "http://10.0.0.1:8080", "none", 4, 30,
         120},
        {args({"rewrite", "--mode", "AI1", "--proxy", "none"}), "none", "none", 4, 30, 120},
        {args({"rewrite", "--mode", "AI1", "--proxy=system"}), "system", "system", 4, 30, 120},
        // One service's route wins over --proxy, whatever the order.
        {args({"rewrite", "--mode", "AI1", "--google-proxy", "socks5h://127.0.0.1:1080", "--proxy", "none"}),
         "socks5h://127.0.0.1:1080", "none", 4, 30, 120},
        {args({"rewrite", "--mode", "AI1", "--baidu-proxy", "http://u:p@127.0.0.1:3128"}), "http://10.0.0.1:8080",
         "http://u:p@127.0.0.1:3128", 4, 30, 120},
        {args({"rewrite", "--mode", "AI1", "--retries", "0", "--max-wait=5"}), "http://10.0.0.1:8080", "none", 0, 5,
         120},
        {args({"batch", "--mode", "AI1", "--source", "a", "--output", "b", "--block-wait", "0", "--retries", "10"}),
         "http://10.0.0.1:8080", "none", 10, 30, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(c.arguments);
        ASSERT_TRUE(r.options) << r.error.toStdString();
        const net::NetworkSettings applied = r.options->network.appliedTo(stored);
        EXPECT_EQ(applied.googleProxy.text(), c.google);
        EXPECT_EQ(applied.baiduProxy.text(), c.baidu);
        EXPECT_EQ(applied.retry.retries, c.retries);
        EXPECT_EQ(applied.retry.maxWait.count(), c.maxWait);
        EXPECT_EQ(applied.blockWait.count(), c.blockWait);
        EXPECT_EQ(applied.retry.firstWait, stored.retry.firstWait);
    }
}

TEST(CliOptions, BadNetworkValuesAreRefusedWithoutThePassword)
{
    const struct {
        QStringList arguments;
        const char *names; // what the message must name
    } cases[] = {
        {args({"rewrite", "--mode", "AI1", "--proxy", "ftp://user:s3cret@127.0.0.1:21"}), "--proxy"},
        {args({"rewrite", "--mode", "AI1", "--google-proxy", "http://user:s3cret@127.0.0.1"}), "--google-proxy"},
        {args({"batch", "--mode", "AI1", "--source", "a", "--output", "b", "--baidu-proxy",
               "socks4://user:s3cret@127.0.0.1:1080"}),
         "--baidu-proxy"},
        {args({"rewrite", "--mode", "AI1", "--retries", "-1"}), "--retries"},
        {args({"rewrite", "--mode", "AI1", "--retries", "11"}), "--retries"},
        {args({"rewrite", "--mode", "AI1", "--retries", "two"}), "--retries"},
        {args({"rewrite", "--mode", "AI1", "--max-wait", "3601"}), "--max-wait"},
        {args({"batch", "--mode", "AI1", "--source", "a", "--output", "b", "--block-wait", "1.5"}), "--block-wait"},
        // score has no network.
        {args({"score", "a.txt", "b.txt", "--proxy", "none"}), "--proxy"},
        {args({"rewrite", "--mode", "AI1", "--proxy"}), "--proxy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ParseResult r = parseArguments(c.arguments);
        ASSERT_FALSE(r.options);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.names))) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains(QLatin1String("s3cret"))) << r.error.toStdString();
    }
}

TEST(CliOptions, HelpListsTheNetworkFlags)
{
    for (const char *flag : {"--proxy", "--google-proxy", "--baidu-proxy", "--retries", "--max-wait"}) {
        EXPECT_TRUE(rewriteHelp().contains(QLatin1String(flag))) << flag;
        EXPECT_TRUE(batchHelp().contains(QLatin1String(flag))) << flag;
    }
    EXPECT_TRUE(batchHelp().contains(QLatin1String("--block-wait")));
    EXPECT_FALSE(rewriteHelp().contains(QLatin1String("--block-wait")));
    EXPECT_FALSE(scoreHelp().contains(QLatin1String("--proxy")));
}

TEST(ProgressDisplay, AWaitingRunSaysWhyAndUntilWhen)
{
    batch::BatchEvent waiting;
    waiting.kind = batch::BatchEvent::Kind::waiting;
    waiting.reason = QStringLiteral("Google 翻译 限制了访问（429），12:40 继续");
    waiting.resumeAt = QDateTime(QDate(2026, 12, 17), QTime(12, 40));
    EXPECT_EQ(plainEventLine(waiting), waiting.reason);

    RunTally tally;
    tally.total = 20;
    tally.failed = 3;
    tally.count(waiting);
    const QString bar = progressBarLine(tally, QStringLiteral("d.txt"), std::nullopt, 100);
    EXPECT_TRUE(bar.contains(QStringLiteral("12:40"))) << bar.toStdString();
    EXPECT_FALSE(bar.contains(QStringLiteral("d.txt"))) << bar.toStdString();
    EXPECT_LE(displayWidth(progressBarLine(tally, QString(), std::nullopt, 30)), 30);

    // The next article's event ends the wait in the bar.
    tally.count(batch::BatchEvent::makeFailed(QStringLiteral("d.txt"), QStringLiteral("x")));
    EXPECT_FALSE(progressBarLine(tally, QStringLiteral("d.txt"), std::nullopt, 100).contains(QStringLiteral("12:40")));
}

} // namespace
} // namespace norvex::cli
