#include "CliOptions.h"

#include "norvex/BuildConfig.h"
#include "norvex/engine/Modes.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>

namespace norvex::cli {
namespace {

ParseResult failure(const QString &error)
{
    ParseResult result;
    result.error = error;
    return result;
}

ParseResult success(const CliOptions &options)
{
    ParseResult result;
    result.options = options;
    return result;
}

// The mode table's name for what was typed ("ai1" is AI1), or nullopt.
std::optional<QString> knownMode(const QString &typed)
{
    for (const engine::Mode &row : engine::modeTable()) {
        if (row.name.compare(typed, Qt::CaseInsensitive) == 0)
            return row.name;
    }
    return std::nullopt;
}

const QString modeOption = QStringLiteral("mode");
const QString searchOption = QStringLiteral("search");
const QString replaceOption = QStringLiteral("replace");
const QString sourceOption = QStringLiteral("source");
const QString outputOption = QStringLiteral("output");
const QString reportOption = QStringLiteral("report");
const QString scoreOption = QStringLiteral("score");
const QString minimumOriginalityOption = QStringLiteral("min-originality");
const QString retryNextModeOption = QStringLiteral("retry-next-mode");

// "60", "62.5" or "100" as tenths of a percent; nullopt for anything else.
std::optional<int> percentTenths(const QString &typed)
{
    static const QRegularExpression shape(QStringLiteral("^(\\d{1,3})(?:\\.(\\d))?$"));
    const QRegularExpressionMatch match = shape.match(typed);
    if (!match.hasMatch())
        return std::nullopt;
    const int tenths = match.captured(1).toInt() * 10 + (match.captured(2).isEmpty() ? 0 : match.captured(2).toInt());
    return tenths <= 1000 ? std::optional<int>(tenths) : std::nullopt;
}

// One command's options on a QCommandLineParser, and what both commands
// check alike: the spelling of each option, help, the mode and the search
// fields. Our help texts are our own, so Qt's descriptions stay empty.
class CommandLine {
public:
    // Each of valueOptions takes a value ("--name value" or "--name=value"),
    // each of switchOptions none ("--name" alone); -h/--help is always there.
    explicit CommandLine(const QStringList &valueOptions, const QStringList &switchOptions = {})
        : valueOptions_(valueOptions), switchOptions_(switchOptions)
    {
        // "-abc" is one word, reported whole, never the options a, b and c.
        parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        // "rewrite article.txt --mode AI1" is as good as the other order.
        parser_.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
        parser_.addOption(helpOption_);
        for (const QString &name : valueOptions)
            parser_.addOption(QCommandLineOption(name, QString(), name.toUpper()));
        for (const QString &name : switchOptions)
            parser_.addOption(QCommandLineOption(name));
    }

    // arguments starts with the command word. The options so far (help, mode,
    // search, replace) for command, or the first thing wrong with them.
    ParseResult read(const QStringList &arguments, CliOptions::Command command)
    {
        ParseResult result = readWithoutMode(arguments, command);
        if (!result.options || result.options->help)
            return result;
        CliOptions &options = *result.options;
        if (!parser_.isSet(modeOption))
            return failure(QStringLiteral("--mode is required (AI1, AI2 or AI3)"));
        const QString typedMode = value(modeOption);
        const std::optional<QString> mode = knownMode(typedMode);
        if (!mode)
            return failure(QStringLiteral("unknown mode \"%1\" (expected AI1, AI2 or AI3)").arg(typedMode));
        options.mode = *mode;
        options.search = value(searchOption);
        options.replace = value(replaceOption);
        return result;
    }

    // The spelling of the options and help, for a command that takes no mode.
    ParseResult readWithoutMode(const QStringList &arguments, CliOptions::Command command)
    {
        const bool parsed = parser_.parse(arguments);
        if (const std::optional<QString> misspelled = firstMisspelledOption(arguments))
            return failure(QStringLiteral("unknown option %1").arg(*misspelled));
        // With every option spelled as declared, all Qt can still refuse is
        // a value option that ends the line.
        if (!parsed)
            return failure(QStringLiteral("option %1 needs a value").arg(arguments.last()));

        CliOptions options;
        options.command = command;
        options.help = parser_.isSet(helpOption_);
        return success(options);
    }

    // The last value given wins; empty when the option is absent.
    QString value(const QString &name) const { return parser_.value(name); }
    bool isSet(const QString &name) const { return parser_.isSet(name); }
    QStringList positionalArguments() const { return parser_.positionalArguments(); }

private:
    // Qt knows an option by its name without dashes, so it would take "-mode"
    // for --mode, "--h" for -h and "-help" for --help, and it names an unknown
    // option without its dashes or value. Ours are spelled "--name" and "-h"
    // alone, and a message quotes the argument as typed, so this walks the
    // arguments as Qt does: "--" ends the options, "-" alone is standard
    // input, and a value option without "=" takes the next argument,
    // whatever it looks like.
    std::optional<QString> firstMisspelledOption(const QStringList &arguments) const
    {
        for (int i = 1; i < arguments.size(); ++i) {
            const QString &argument = arguments.at(i);
            if (argument == QLatin1String("--"))
                break;
            if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
                continue;
            if (isHelp(argument) || isSwitchOption(argument))
                continue;
            if (!isValueOption(argument))
                return argument;
            if (!argument.contains(QLatin1Char('=')))
                ++i;
        }
        return std::nullopt;
    }

    static bool isHelp(const QString &argument)
    {
        return argument == QLatin1String("-h") || argument == QLatin1String("--help");
    }

    // "--name" alone for one of our switches; "--name=value" is no switch.
    bool isSwitchOption(const QString &argument) const
    {
        return std::any_of(switchOptions_.cbegin(), switchOptions_.cend(),
                           [&argument](const QString &name) { return argument == QStringLiteral("--") + name; });
    }

    // "--name" or "--name=value" for one of our value options.
    bool isValueOption(const QString &argument) const
    {
        return std::any_of(valueOptions_.cbegin(), valueOptions_.cend(), [&argument](const QString &name) {
            const QString dashed = QStringLiteral("--") + name;
            return argument == dashed || argument.startsWith(dashed + QLatin1Char('='));
        });
    }

    const QCommandLineOption helpOption_{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    const QStringList valueOptions_;
    const QStringList switchOptions_;
    QCommandLineParser parser_;
};

// rewrite [options] [FILE]: one article, from FILE or standard input ("-" or none).
ParseResult parseRewrite(const QStringList &arguments)
{
    CommandLine line({modeOption, searchOption, replaceOption}, {scoreOption});
    ParseResult result = line.read(arguments, CliOptions::Command::rewrite);
    if (!result.options || result.options->help)
        return result;
    const QStringList files = line.positionalArguments();
    if (files.size() > 1)
        return failure(QStringLiteral("rewrite takes at most one FILE"));
    if (!files.isEmpty() && files.first() != QLatin1String("-"))
        result.options->file = files.first();
    result.options->score = line.isSet(scoreOption);
    return result;
}

// batch [options]: both folders are options, nothing else may follow.
ParseResult parseBatch(const QStringList &arguments)
{
    CommandLine line(
        {modeOption, searchOption, replaceOption, sourceOption, outputOption, reportOption, minimumOriginalityOption},
        {retryNextModeOption});
    ParseResult result = line.read(arguments, CliOptions::Command::batch);
    if (!result.options || result.options->help)
        return result;
    const QStringList extra = line.positionalArguments();
    if (!extra.isEmpty())
        return failure(QStringLiteral("unexpected argument \"%1\"").arg(extra.first()));
    result.options->source = line.value(sourceOption);
    result.options->output = line.value(outputOption);
    result.options->report = line.value(reportOption);
    if (line.isSet(minimumOriginalityOption)) {
        const std::optional<int> floor = percentTenths(line.value(minimumOriginalityOption));
        if (!floor)
            return failure(QStringLiteral("--min-originality takes a percentage from 0 to 100, not \"%1\"")
                               .arg(line.value(minimumOriginalityOption)));
        result.options->minimumOriginalityTenths = *floor;
    }
    result.options->retryNextMode = line.isSet(retryNextModeOption);
    if (result.options->retryNextMode && result.options->minimumOriginalityTenths < 0)
        return failure(QStringLiteral("--retry-next-mode needs --min-originality"));
    if (result.options->source.isEmpty() || result.options->output.isEmpty())
        return failure(QStringLiteral("batch needs both --source DIR and --output DIR"));
    return result;
}

// score SOURCE REWRITE: two article files, no options but help.
ParseResult parseScore(const QStringList &arguments)
{
    CommandLine line({});
    ParseResult result = line.readWithoutMode(arguments, CliOptions::Command::score);
    if (!result.options || result.options->help)
        return result;
    const QStringList files = line.positionalArguments();
    if (files.size() != 2)
        return failure(QStringLiteral("score takes two files, SOURCE and REWRITE"));
    result.options->scoredSource = files.at(0);
    result.options->scoredRewrite = files.at(1);
    return result;
}

} // namespace

ParseResult parseArguments(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        ParseResult result = failure(QStringLiteral("no command given"));
        result.showUsage = true;
        return result;
    }
    // The first word alone decides; whatever follows --help or --version is
    // ignored, and a command's own parser reads the rest of its line.
    const QString &word = arguments.first();
    if (word == QLatin1String("--help") || word == QLatin1String("-h") || word == QLatin1String("help"))
        return success(CliOptions{});
    if (word == QLatin1String("--version")) {
        CliOptions options;
        options.command = CliOptions::Command::version;
        return success(options);
    }
    if (word == QLatin1String("rewrite"))
        return parseRewrite(arguments);
    if (word == QLatin1String("batch"))
        return parseBatch(arguments);
    if (word == QLatin1String("score"))
        return parseScore(arguments);
    return failure(QStringLiteral("unknown command \"%1\"").arg(word));
}

QString generalHelp()
{
    return QStringLiteral("Usage: norvexai-cli COMMAND [OPTIONS]\n"
                          "\n"
                          "Rewrite Chinese articles by round-trip machine translation, as the\n"
                          "NorvexAI window does, from a terminal or a script.\n"
                          "\n"
                          "Commands:\n"
                          "  rewrite   rewrite one article and print the result\n"
                          "  batch     rewrite every pending .txt/.docx article of a folder\n"
                          "  score     how much of a source article survives in its rewrite\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help   show this help\n"
                          "  --version    print the version\n"
                          "\n"
                          "Run 'norvexai-cli COMMAND --help' for the options of a command.\n"
                          "The translation services are reached through the NORVEX_* environment\n"
                          "variables, as for the window.\n");
}

QString versionLine()
{
    return QStringLiteral("norvexai-cli %1\n").arg(QLatin1String(build::version));
}

QString rewriteHelp()
{
    return QStringLiteral("Usage: norvexai-cli rewrite --mode AI1|AI2|AI3 [--search TERMS --replace TERMS] [--score]\n"
                          "                            [FILE]\n"
                          "\n"
                          "Reads one article from FILE, or from standard input when FILE is absent\n"
                          "or '-' (UTF-8, else GBK; a .docx FILE is read as a Word document), removes\n"
                          "entity-like runs such as '&nbsp;', rewrites it with the mode's pipeline and\n"
                          "prints the result as UTF-8 on standard output.\n"
                          "\n"
                          "Options:\n"
                          "  --mode MODE       AI1 (Google to English, Baidu back), AI2 (Google round\n"
                          "                    trips), AI3 (Baidu to English, then Google round trip);\n"
                          "                    upper or lower case\n"
                          "  --search TERMS    search terms, separated by ',' or '，'\n"
                          "  --replace TERMS   their replacements, paired by position\n"
                          "  --score           after the rewrite, print its originality figures on\n"
                          "                    standard error (see 'norvexai-cli score --help')\n"
                          "  -h, --help        show this help\n"
                          "\n"
                          "Exit status:\n"
                          "  0  the rewrite was printed\n"
                          "  1  a request or the article could not be handled (reason on stderr)\n"
                          "  2  usage error, or an article that is empty after stripping\n"
                          "  3  the article is too long (the marker 长度超过限制 is printed)\n"
                          "  4  a search term has no replacement\n");
}

QString batchHelp()
{
    return QStringLiteral("Usage: norvexai-cli batch --mode AI1|AI2|AI3 --source DIR --output DIR\n"
                          "                          [--search TERMS --replace TERMS] [--report FILE]\n"
                          "                          [--min-originality PCT [--retry-next-mode]]\n"
                          "\n"
                          "Rewrites every .txt and .docx article of DIR (--source) that the output\n"
                          "folder does not hold yet and writes each result under the same name into\n"
                          "the output folder, exactly as the window's batch does (including the\n"
                          "pause of 20 s after each article in AI2 and 30 s in AI3). The output\n"
                          "folder is created when missing. The settings file is neither read nor\n"
                          "written.\n"
                          "\n"
                          "On a terminal a progress bar shows done/total, the current article and the\n"
                          "time left; otherwise one line is printed per event. A failed article's\n"
                          "line gives the reason. The first Ctrl-C (SIGINT or SIGTERM) finishes the\n"
                          "current article and ends the run; a second one aborts at once, within\n"
                          "about a second. No file is ever left half-written.\n"
                          "\n"
                          "Options:\n"
                          "  --mode MODE       AI1, AI2 or AI3 (upper or lower case)\n"
                          "  --source DIR      folder of the articles to rewrite\n"
                          "  --output DIR      folder that receives the rewritten articles\n"
                          "  --search TERMS    search terms, separated by ',' or '，'\n"
                          "  --replace TERMS   their replacements, paired by position\n"
                          "  --report FILE     write the run's report (CSV) to FILE instead of\n"
                          "                    NorvexAI-报告-YYYYMMDD-HHMMSS.csv in the output folder\n"
                          "  --min-originality PCT\n"
                          "                    mark every result whose 原创度 is below PCT (0-100) in\n"
                          "                    its line and in the report\n"
                          "  --retry-next-mode below that floor, rewrite the article once more in the\n"
                          "                    next mode (AI1 -> AI2 -> AI3 -> AI1) and keep the more\n"
                          "                    original result\n"
                          "  -h, --help        show this help\n"
                          "\n"
                          "Exit status:\n"
                          "  0  every pending article was written\n"
                          "  1  the run could not start (a folder that cannot be listed or created)\n"
                          "  2  usage error\n"
                          "  5  some articles were skipped, failed, were too long, or the run was\n"
                          "     stopped (a summary line counts each)\n"
                          "  130  the run was aborted by a second Ctrl-C\n");
}

QString scoreHelp()
{
    return QStringLiteral("Usage: norvexai-cli score SOURCE REWRITE\n"
                          "\n"
                          "Prints how much of the article SOURCE survives in REWRITE, as Chinese\n"
                          "duplicate checkers count it. Both files are read as the rewrite command\n"
                          "reads its FILE (.docx as a Word document, else UTF-8 or GBK text).\n"
                          "White space is ignored and characters are counted as code points.\n"
                          "\n"
                          "  原创度 NN.N%     100 % minus the kept share\n"
                          "  保留原文 NN.N%   share of SOURCE's characters inside a run of 13 or\n"
                          "                  more consecutive characters that also occurs in REWRITE\n"
                          "  8字重合 NN.N%    share of SOURCE's distinct runs of 8 characters that\n"
                          "                  occur in REWRITE\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help   show this help\n"
                          "\n"
                          "Exit status:\n"
                          "  0  the figures were printed\n"
                          "  1  a file could not be read\n"
                          "  2  usage error\n");
}

} // namespace norvex::cli
