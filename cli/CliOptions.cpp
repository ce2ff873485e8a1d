#include "CliOptions.h"

#include "norvex/BuildConfig.h"
#include "norvex/engine/Modes.h"

namespace norvex::cli {
namespace {

// The mode table's name for what was typed ("ai1" is AI1), or nullopt.
std::optional<QString> knownMode(const QString &typed)
{
    for (const engine::Mode &row : engine::modeTable()) {
        if (row.name.compare(typed, Qt::CaseInsensitive) == 0)
            return row.name;
    }
    return std::nullopt;
}

// "--name value" or "--name=value"; advances i past what it consumed.
std::optional<QString> optionValue(const QStringList &args, int &i, const QString &name, QString &error)
{
    const QString &arg = args.at(i);
    const QString withEquals = name + QLatin1Char('=');
    if (arg.startsWith(withEquals))
        return arg.mid(withEquals.size());
    if (arg != name)
        return std::nullopt;
    if (i + 1 >= args.size()) {
        error = QStringLiteral("option %1 needs a value").arg(name);
        return std::nullopt;
    }
    ++i;
    return args.at(i);
}

} // namespace

ParseResult parseArguments(const QStringList &arguments)
{
    ParseResult result;
    if (arguments.isEmpty()) {
        result.error = QStringLiteral("no command given");
        result.showUsage = true;
        return result;
    }
    if (arguments.first() == QLatin1String("--help") || arguments.first() == QLatin1String("-h") ||
        arguments.first() == QLatin1String("help")) {
        result.options = CliOptions{};
        return result;
    }
    if (arguments.first() == QLatin1String("--version")) {
        CliOptions options;
        options.command = CliOptions::Command::version;
        result.options = options;
        return result;
    }

    CliOptions options;
    const QString &command = arguments.first();
    if (command == QLatin1String("rewrite")) {
        options.command = CliOptions::Command::rewrite;
    } else if (command == QLatin1String("batch")) {
        options.command = CliOptions::Command::batch;
    } else {
        result.error = QStringLiteral("unknown command \"%1\"").arg(command);
        return result;
    }

    bool modeGiven = false;
    QStringList positional;
    // Each value option, with where its value goes; batch alone takes folders.
    struct ValueOption {
        QString name;
        QString *target;
        bool batchOnly;
    };
    const ValueOption valueOptions[] = {
        {QStringLiteral("--mode"), &options.mode, false},       {QStringLiteral("--search"), &options.search, false},
        {QStringLiteral("--replace"), &options.replace, false}, {QStringLiteral("--source"), &options.source, true},
        {QStringLiteral("--output"), &options.output, true},
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
            continue;
        }
        if (arg == QLatin1String("--")) {
            positional += arguments.mid(i + 1);
            break;
        }
        bool consumed = false;
        for (const ValueOption &option : valueOptions) {
            if (option.batchOnly && options.command != CliOptions::Command::batch)
                continue;
            QString error;
            const std::optional<QString> value = optionValue(arguments, i, option.name, error);
            if (!error.isEmpty()) {
                result.error = error;
                return result;
            }
            if (value) {
                *option.target = *value;
                modeGiven = modeGiven || option.target == &options.mode;
                consumed = true;
                break;
            }
        }
        if (consumed)
            continue;
        if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            result.error = QStringLiteral("unknown option %1").arg(arg);
            return result;
        }
        positional << arg;
    }

    if (options.help) {
        result.options = options;
        return result;
    }
    if (!modeGiven) {
        result.error = QStringLiteral("--mode is required (AI1, AI2 or AI3)");
        return result;
    }
    const std::optional<QString> mode = knownMode(options.mode);
    if (!mode) {
        result.error = QStringLiteral("unknown mode \"%1\" (expected AI1, AI2 or AI3)").arg(options.mode);
        return result;
    }
    options.mode = *mode;
    if (options.command == CliOptions::Command::rewrite) {
        if (positional.size() > 1) {
            result.error = QStringLiteral("rewrite takes at most one FILE");
            return result;
        }
        if (!positional.isEmpty() && positional.first() != QLatin1String("-"))
            options.file = positional.first();
    } else {
        if (!positional.isEmpty()) {
            result.error = QStringLiteral("unexpected argument \"%1\"").arg(positional.first());
            return result;
        }
        if (options.source.isEmpty() || options.output.isEmpty()) {
            result.error = QStringLiteral("batch needs both --source DIR and --output DIR");
            return result;
        }
    }
    result.options = options;
    return result;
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
    return QStringLiteral("Usage: norvexai-cli rewrite --mode AI1|AI2|AI3 [--search TERMS --replace TERMS] [FILE]\n"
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
                          "                          [--search TERMS --replace TERMS]\n"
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

} // namespace norvex::cli
