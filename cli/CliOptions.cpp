#include "CliOptions.h"

#include "Messages.h"

#include "norvex/BuildConfig.h"
#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/engine/Modes.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <tuple>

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
const QString passesOption = QStringLiteral("passes");
const QString docxFormatOption = QStringLiteral("docx-format");
const QString proxyOption = QStringLiteral("proxy");
const QString googleProxyOption = QStringLiteral("google-proxy");
const QString baiduProxyOption = QStringLiteral("baidu-proxy");
const QString retriesOption = QStringLiteral("retries");
const QString maxWaitOption = QStringLiteral("max-wait");
const QString blockWaitOption = QStringLiteral("block-wait");
const QString googleOrderOption = QStringLiteral("google");
const QString baiduOrderOption = QStringLiteral("baidu");
const QString baiduAppidOption = QStringLiteral("baidu-appid");
const QString baiduKeyOption = QStringLiteral("baidu-key");
const QString llmUrlOption = QStringLiteral("llm-url");
const QString llmKeyOption = QStringLiteral("llm-key");
const QString llmModelOption = QStringLiteral("llm-model");
const QString llmPromptOption = QStringLiteral("llm-prompt");
const QString baiduKeyFileOption = QStringLiteral("baidu-key-file");
const QString llmKeyFileOption = QStringLiteral("llm-key-file");
const QString keepOption = QStringLiteral("keep");
const QString keepFileOption = QStringLiteral("keep-file");
const QString keepNumbersOption = QStringLiteral("keep-numbers");
const QString keepLatinOption = QStringLiteral("keep-latin");
const QStringList networkOptions{proxyOption,      googleProxyOption, baiduProxyOption,   retriesOption,
                                 maxWaitOption,    blockWaitOption,   googleOrderOption,  baiduOrderOption,
                                 baiduAppidOption, baiduKeyOption,    baiduKeyFileOption, llmUrlOption,
                                 llmKeyOption,     llmKeyFileOption,  llmModelOption,     llmPromptOption};
// The options whose value is a secret, blanked from the process's arguments.
const QStringList secretOptions{baiduKeyOption, llmKeyOption};

// The options of each command: those that take a value, and the switches.
const QStringList protectionOptions{keepOption, keepFileOption};
const QStringList protectionSwitches{keepNumbersOption, keepLatinOption};
const QStringList rewriteValueOptions =
    QStringList{modeOption, searchOption, replaceOption} + networkOptions + protectionOptions;
const QStringList rewriteSwitches = QStringList{scoreOption} + protectionSwitches;
const QStringList batchValueOptions = QStringList{modeOption,
                                                  searchOption,
                                                  replaceOption,
                                                  sourceOption,
                                                  outputOption,
                                                  reportOption,
                                                  minimumOriginalityOption,
                                                  passesOption,
                                                  docxFormatOption} +
                                      networkOptions + protectionOptions;
const QStringList batchSwitches = QStringList{retryNextModeOption} + protectionSwitches;

// Bounds of the network numbers: enough for any real use, small enough that
// a typo cannot park a batch for days.
constexpr int kMostRetries = 10;
constexpr int kLongestWaitSeconds = 3600;
constexpr int kMostPasses = 10;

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

// A whole number from 0 to most; nullopt for anything else.
std::optional<int> boundedCount(const QString &typed, int most)
{
    static const QRegularExpression shape(QStringLiteral("^\\d{1,9}$"));
    if (!shape.match(typed).hasMatch())
        return std::nullopt;
    const int value = typed.toInt();
    return value <= most ? std::optional<int>(value) : std::nullopt;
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
            return failure(messages::modeRequired());
        const QString typedMode = value(modeOption);
        const std::optional<QString> mode = knownMode(typedMode);
        if (!mode)
            return failure(messages::unknownMode(typedMode));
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
            return failure(messages::unknownOption(*misspelled));
        // With every option spelled as declared, all Qt can still refuse is
        // a value option that ends the line.
        if (!parsed)
            return failure(messages::optionNeedsValue(arguments.last()));

        CliOptions options;
        options.command = command;
        options.help = parser_.isSet(helpOption_);
        return success(options);
    }

    // The last value given wins; empty when the option is absent.
    QString value(const QString &name) const { return parser_.value(name); }
    // Every value given, in order.
    QStringList values(const QString &name) const { return parser_.values(name); }
    bool isSet(const QString &name) const { return parser_.isSet(name); }
    QStringList positionalArguments() const { return parser_.positionalArguments(); }

    // Where the values of the secret options stand, found by the same walk.
    QVector<SecretSpan> secretSpans(const QStringList &arguments) const
    {
        QVector<SecretSpan> spans;
        for (const OptionWord &word : optionWords(arguments)) {
            if (!secretOptions.contains(word.valueOption))
                continue;
            if (word.valueIndex)
                spans.append({*word.valueIndex, 0});
            else if (const QString &argument = arguments.at(word.index); argument.contains(QLatin1Char('=')))
                spans.append({word.index, static_cast<int>(argument.indexOf(QLatin1Char('='))) + 1});
        }
        return spans;
    }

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
        for (const OptionWord &word : optionWords(arguments)) {
            if (!word.known)
                return arguments.at(word.index);
        }
        return std::nullopt;
    }

    struct OptionWord {
        int index = 0;                 // of the option among the arguments
        bool known = false;            // one of ours, spelled as declared
        QString valueOption;           // a value option's name; empty for anything else
        std::optional<int> valueIndex; // where its value stands when not after "="
    };

    // Every option word after the command word, in order (see firstMisspelledOption).
    QVector<OptionWord> optionWords(const QStringList &arguments) const
    {
        QVector<OptionWord> words;
        for (int i = 1; i < arguments.size(); ++i) {
            const QString &argument = arguments.at(i);
            if (argument == QLatin1String("--"))
                break;
            if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
                continue;
            OptionWord word;
            word.index = i;
            word.known = isHelp(argument) || isSwitchOption(argument);
            if (!word.known) {
                word.valueOption = valueOptionOf(argument);
                word.known = !word.valueOption.isEmpty();
                if (word.known && !argument.contains(QLatin1Char('=')) && ++i < arguments.size())
                    word.valueIndex = i;
            }
            words.append(word);
        }
        return words;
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

    // The name of our value option that the argument spells, "--name" or
    // "--name=value"; empty when none.
    QString valueOptionOf(const QString &argument) const
    {
        for (const QString &name : valueOptions_) {
            const QString dashed = QStringLiteral("--") + name;
            if (argument == dashed || argument.startsWith(dashed + QLatin1Char('=')))
                return name;
        }
        return {};
    }

    const QCommandLineOption helpOption_{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    const QStringList valueOptions_;
    const QStringList switchOptions_;
    QCommandLineParser parser_;
};

// The network options of rewrite and batch into options.network; an empty
// error when they make sense. A proxy's fault is named by ProxyChoice::parse,
// which never repeats a password.
QString readNetworkOptions(const CommandLine &line, NetworkOverrides &network)
{
    const std::pair<const QString *, std::optional<net::ProxyChoice> *> routes[] = {
        {&proxyOption, &network.proxy},
        {&googleProxyOption, &network.googleProxy},
        {&baiduProxyOption, &network.baiduProxy},
    };
    for (const auto &[name, route] : routes) {
        if (!line.isSet(*name))
            continue;
        try {
            *route = net::ProxyChoice::parse(line.value(*name));
        } catch (const Failure &error) {
            return messages::badProxy(QStringLiteral("--") + *name, error.message());
        }
    }
    if (line.isSet(retriesOption)) {
        const std::optional<int> retries = boundedCount(line.value(retriesOption), kMostRetries);
        if (!retries)
            return messages::retriesRange(kMostRetries, line.value(retriesOption));
        network.retries = *retries;
    }
    const std::pair<const QString *, std::optional<std::chrono::seconds> *> waits[] = {
        {&maxWaitOption, &network.maxWait},
        {&blockWaitOption, &network.blockWait},
    };
    for (const auto &[name, wait] : waits) {
        if (!line.isSet(*name))
            continue;
        const std::optional<int> seconds = boundedCount(line.value(*name), kLongestWaitSeconds);
        if (!seconds)
            return messages::secondsRange(QStringLiteral("--") + *name, kLongestWaitSeconds, line.value(*name));
        *wait = std::chrono::seconds(*seconds);
    }
    return {};
}

// The back-end options of rewrite and batch into engines; an empty error
// when they make sense. The keys are taken as typed and never repeated.
QString readEngineOptions(const CommandLine &line, EngineOptions &engines)
{
    const std::tuple<const QString *, engine::HopFamily, std::optional<QVector<engine::Backend>> *> orders[] = {
        {&googleOrderOption, engine::HopFamily::google, &engines.overrides.googleOrder},
        {&baiduOrderOption, engine::HopFamily::baidu, &engines.overrides.baiduOrder},
    };
    for (const auto &[name, family, order] : orders) {
        if (!line.isSet(*name))
            continue;
        try {
            *order = engine::parseBackendOrder(line.value(*name), family);
        } catch (const Failure &error) {
            return messages::badBackendOrder(QStringLiteral("--") + *name, error.message());
        }
    }
    const std::pair<const QString *, std::optional<QString> *> texts[] = {
        {&baiduAppidOption, &engines.overrides.baiduAppid}, {&baiduKeyOption, &engines.overrides.baiduKey},
        {&llmUrlOption, &engines.overrides.llmUrl},         {&llmKeyOption, &engines.overrides.llmKey},
        {&llmModelOption, &engines.overrides.llmModel},
    };
    for (const auto &[name, text] : texts) {
        if (line.isSet(*name))
            *text = line.value(*name).trimmed();
    }
    engines.llmPromptFile = line.value(llmPromptOption);
    // A key and a file for the same key leave no telling which was meant.
    const std::tuple<const QString *, const QString *, QString *> keyFiles[] = {
        {&baiduKeyFileOption, &baiduKeyOption, &engines.baiduKeyFile},
        {&llmKeyFileOption, &llmKeyOption, &engines.llmKeyFile},
    };
    for (const auto &[fileOption, keyOption, path] : keyFiles) {
        if (!line.isSet(*fileOption))
            continue;
        if (line.isSet(*keyOption))
            return messages::keyAndKeyFile(QStringLiteral("--") + *keyOption, QStringLiteral("--") + *fileOption);
        *path = line.value(*fileOption);
    }
    return {};
}

// The terms of a --keep-file: UTF-8 text (a byte order mark allowed), one
// term a line. Throws norvex::Failure naming the path and the fault.
QStringList readKeepFile(const QString &path)
{
    QByteArray bytes;
    try {
        bytes = files::readRegularFile(path, kMostKeepFileBytes);
    } catch (const FileTooLargeError &) {
        throw Failure(messages::keepFileTooLarge(path, kMostKeepFileBytes / 1024));
    } catch (const FileError &error) {
        throw Failure(messages::cannotReadKeepFile(path, error.message()));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw Failure(messages::keepFileNotUtf8(path));
    // One term a line, whatever it holds: "1,299元" in a file stays one term.
    return engine::usableTerms(text.split(QRegularExpression(QStringLiteral("\r?\n|\r"))));
}

// The protected-term options of rewrite and batch; an empty error when they make sense.
QString readProtectionOptions(const CommandLine &line, ProtectionOptions &protection)
{
    if (line.isSet(keepOption) || line.isSet(keepFileOption)) {
        QStringList terms;
        for (const QString &typed : line.values(keepOption))
            terms += engine::parseProtectedTerms(typed);
        for (const QString &path : line.values(keepFileOption)) {
            try {
                terms += readKeepFile(path);
            } catch (const Failure &failure) {
                return failure.message();
            }
        }
        protection.terms = engine::usableTerms(terms);
    }
    protection.keepNumbers = line.isSet(keepNumbersOption);
    protection.keepLatin = line.isSet(keepLatinOption);
    return {};
}

// rewrite [options] [FILE]: one article, from FILE or standard input ("-" or none).
ParseResult parseRewrite(const QStringList &arguments)
{
    CommandLine line(rewriteValueOptions, rewriteSwitches);
    ParseResult result = line.read(arguments, CliOptions::Command::rewrite);
    if (!result.options || result.options->help)
        return result;
    if (const QString error = readNetworkOptions(line, result.options->network); !error.isEmpty())
        return failure(error);
    if (const QString error = readEngineOptions(line, result.options->engines); !error.isEmpty())
        return failure(error);
    if (const QString error = readProtectionOptions(line, result.options->protection); !error.isEmpty())
        return failure(error);
    const QStringList files = line.positionalArguments();
    if (files.size() > 1)
        return failure(messages::rewriteTakesOneFile());
    if (!files.isEmpty() && files.first() != QLatin1String("-"))
        result.options->file = files.first();
    result.options->score = line.isSet(scoreOption);
    return result;
}

// batch [options]: both folders are options, nothing else may follow.
ParseResult parseBatch(const QStringList &arguments)
{
    CommandLine line(batchValueOptions, batchSwitches);
    ParseResult result = line.read(arguments, CliOptions::Command::batch);
    if (!result.options || result.options->help)
        return result;
    if (const QString error = readNetworkOptions(line, result.options->network); !error.isEmpty())
        return failure(error);
    if (const QString error = readEngineOptions(line, result.options->engines); !error.isEmpty())
        return failure(error);
    if (const QString error = readProtectionOptions(line, result.options->protection); !error.isEmpty())
        return failure(error);
    const QStringList extra = line.positionalArguments();
    if (!extra.isEmpty())
        return failure(messages::unexpectedArgument(extra.first()));
    result.options->source = line.value(sourceOption);
    result.options->output = line.value(outputOption);
    result.options->report = line.value(reportOption);
    if (line.isSet(minimumOriginalityOption)) {
        const std::optional<int> floor = percentTenths(line.value(minimumOriginalityOption));
        if (!floor)
            return failure(messages::minimumOriginalityRange(line.value(minimumOriginalityOption)));
        result.options->minimumOriginalityTenths = *floor;
    }
    if (line.isSet(passesOption)) {
        const std::optional<int> passes = boundedCount(line.value(passesOption), kMostPasses);
        if (!passes || *passes < 1)
            return failure(messages::passesRange(kMostPasses, line.value(passesOption)));
        result.options->passes = *passes;
    }
    if (line.isSet(docxFormatOption)) {
        const QString format = line.value(docxFormatOption).trimmed().toLower();
        if (format != QLatin1String("keep") && format != QLatin1String("plain"))
            return failure(messages::docxFormatChoice(line.value(docxFormatOption)));
        result.options->keepDocxFormat = format == QLatin1String("keep");
    }
    result.options->retryNextMode = line.isSet(retryNextModeOption);
    if (result.options->retryNextMode && result.options->minimumOriginalityTenths < 0)
        return failure(messages::retryNeedsFloor());
    if (result.options->source.isEmpty() || result.options->output.isEmpty())
        return failure(messages::batchNeedsFolders());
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
        return failure(messages::scoreTakesTwoFiles());
    result.options->scoredSource = files.at(0);
    result.options->scoredRewrite = files.at(1);
    return result;
}

} // namespace

engine::TermProtection ProtectionOptions::appliedTo(engine::TermProtection stored) const
{
    if (terms)
        stored.terms = *terms;
    stored.numbersAndDates = stored.numbersAndDates || keepNumbers;
    stored.urlsAndLatin = stored.urlsAndLatin || keepLatin;
    return stored;
}

ParseResult parseArguments(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        ParseResult result = failure(messages::noCommand());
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
    return failure(messages::unknownCommand(word));
}

QVector<SecretSpan> secretSpans(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return {};
    // Any other first word is refused or ignores the rest; rewrite's options
    // are walked there all the same, so that a key typed anyway is hidden.
    const bool batch = arguments.first() == QLatin1String("batch");
    const CommandLine line(batch ? batchValueOptions : rewriteValueOptions, batch ? batchSwitches : rewriteSwitches);
    return line.secretSpans(arguments);
}

void blankSecretArguments(int argc, char **argv, const QVector<SecretSpan> &spans)
{
    for (const SecretSpan &span : spans) {
        const int index = span.argument + 1;
        if (index >= argc || argv[index] == nullptr)
            continue;
        char *const value = argv[index];
        const std::size_t length = std::strlen(value);
        if (static_cast<std::size_t>(span.from) < length)
            std::memset(value + span.from, ' ', length - static_cast<std::size_t>(span.from));
    }
}

QString generalHelp()
{
    return messages::generalHelp();
}

QString versionLine()
{
    return QStringLiteral("norvexai-cli %1\n").arg(QLatin1String(build::version));
}

QString rewriteHelp()
{
    return messages::rewriteHelp(messages::networkOptionsHelp(false));
}

QString batchHelp()
{
    return messages::batchHelp(messages::networkOptionsHelp(true));
}

QString scoreHelp()
{
    return messages::scoreHelp();
}

} // namespace norvex::cli
