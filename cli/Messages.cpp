/*
 * Builds each user-facing text of the command-line program in English or in Chinese. One
 * process-wide atomic holds the chosen language. languageOfThisSystem gathers the locale variables
 * and the system locale, languageFor turns them into a choice, and useLanguage stores it. Each
 * message function calls pick when it is called, so text built before useLanguage is English, the
 * starting value. Mode lists, per-mode help lines and the pause sentence come from
 * engine::modeTable, and the help texts receive them, together with the network options section,
 * through QString::arg placeholders.
 */
#include "Messages.h"

#include "norvex/engine/Modes.h"

#include <QStringList>

#include <atomic>
#include <chrono>

namespace norvex::cli::messages {
namespace {

// The language every message is built in. It starts as English and changes only through
// useLanguage; being atomic, it can be read on one thread while another stores it without a data
// race.
std::atomic<Language> chosenLanguage{Language::english};

// The text in the chosen language; both are UTF-8 source text.
QString pick(const char *english, const char *chinese)
{
    // The choice is made on each call, so a message produced after useLanguage follows the new
    // language, while strings built earlier keep the old one; only the chosen literal is decoded.
    return QString::fromUtf8(currentLanguage() == Language::chinese ? chinese : english);
}

// Used where the two languages differ in joining words or in argument order rather than in one
// whole sentence picked by pick.
bool chosenChinese()
{
    return currentLanguage() == Language::chinese;
}

QStringList modeNames()
{
    QStringList names;
    // Names come in the order of engine::modeTable, which is the order every mode list and usage
    // line shows.
    for (const engine::Mode &mode : engine::modeTable())
        names.append(mode.name);
    return names;
}

// The modes' names from the table: "AI1, AI2, AI3 or AI4", "AI1、AI2、AI3 或 AI4".
QString modeNameList()
{
    QStringList names = modeNames();
    // takeLast needs the table to hold at least one mode. With four modes it leaves "AI1", "AI2",
    // "AI3" to be joined and "AI4" to follow the conjunction.
    const QString last = names.takeLast();
    // English joins with ", " and adds " or " before the last name, with no serial comma; Chinese
    // joins with the enumeration comma and adds " 或 ".
    return chosenChinese() ? names.join(QStringLiteral("、")) + QStringLiteral(" 或 ") + last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// "AI1|AI2|AI3|AI4" for a usage line.
QString modeChoices()
{
    // Four modes give "AI1|AI2|AI3|AI4", which rewriteHelp and batchHelp insert into their usage
    // lines as %2.
    return modeNames().join(QLatin1Char('|'));
}

// One help line per mode with what its hops do, indented under the option.
QString modeHelpLines()
{
    QString lines;
    // The twenty spaces put each summary in the description column of the options list. Each line
    // ends with '\n' because the whole block is inserted as %3 between two option lines of
    // rewriteHelp.
    for (const engine::Mode &mode : engine::modeTable())
        lines +=
            QStringLiteral("                    ") + engine::modeSummary(mode, chosenChinese()) + QLatin1Char('\n');
    return lines;
}

// The modes' batch pauses: "20 s after each article in AI2 and 30 s in AI3".
QString pauseSentence()
{
    QStringList pauses;
    for (const engine::Mode &mode : engine::modeTable()) {
        // duration_cast truncates toward zero, so a pause of 1500 ms is shown as 1 s, and a pause
        // under one second gives 0.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(mode.batchPause).count();
        // Modes without a pause, and modes whose pause rounds down to 0 s, are left out, so with
        // no pause in the table the sentence is empty. English puts the seconds before the mode
        // name and Chinese puts the name first, so the two branches call arg in opposite orders.
        if (seconds > 0)
            pauses.append(chosenChinese()
                              ? QStringLiteral("%1 每篇后停 %2 秒").arg(mode.name).arg(seconds)
                              : QStringLiteral("%1 s after each article in %2").arg(seconds).arg(mode.name));
    }
    // English uses " and " between every pair, so two pauses read "20 s after each article in AI2
    // and 30 s after each article in AI3"; Chinese uses the enumeration comma.
    return pauses.join(chosenChinese() ? QStringLiteral("、") : QStringLiteral(" and "));
}

bool startsWithZh(const QByteArray &value)
{
    // A byte prefix test that is case-sensitive: "zh_CN.UTF-8" and "zh_TW" match, "ZH_CN" does
    // not.
    return value.startsWith("zh");
}

bool startsWithEn(const QByteArray &value)
{
    // The same test for English, and it matters only on Windows: "en_US.UTF-8" matches, while "C"
    // and "fr_FR" do not.
    return value.startsWith("en");
}

} // namespace

Language languageFor(const LocaleHints &hints)
{
    // The variables are weighed in POSIX precedence, LC_ALL before LC_MESSAGES before LANG. Empty
    // ones are skipped, and the first set one either decides or hands the choice to the system
    // language; the ones after it are not looked at.
    for (const QByteArray *value : {&hints.lcAll, &hints.lcMessages, &hints.lang}) {
        if (value->isEmpty())
            continue;
        if (startsWithZh(*value))
            return Language::chinese;
        // Outside Windows any other set value, "C" or "de_DE" alike, means English. Example:
        // LANG=de_DE on a system whose language is Chinese returns English here, before the system
        // language is consulted.
        if (!hints.windows || startsWithEn(*value))
            return Language::english;
        // Windows with "C" or another language in a variable: the system decides.
        break;
    }
    // Reached when no variable is set, or on Windows when the first set one begins with neither
    // "zh" nor "en". A Chinese system language then means Chinese on any platform.
    if (hints.systemLanguage == QLocale::Chinese)
        return Language::chinese;
    // On Windows any system language but English gives Chinese: LANG=C with a French system
    // language yields Chinese, and with an English system language it yields English. Elsewhere
    // the fallback is English.
    if (hints.windows)
        return hints.systemLanguage == QLocale::English ? Language::english : Language::chinese;
    return Language::english;
}

Language languageOfThisSystem()
{
    // Only this function reads the live environment and system locale. The decision itself is in
    // languageFor, which depends on nothing but these hints.
    LocaleHints hints;
    hints.lcAll = qgetenv("LC_ALL");
    hints.lcMessages = qgetenv("LC_MESSAGES");
    hints.lang = qgetenv("LANG");
    hints.systemLanguage = QLocale::system().language();
#ifdef Q_OS_WIN
    // Set only in a Windows build; elsewhere windows keeps whatever value LocaleHints gives it.
    hints.windows = true;
#endif
    return languageFor(hints);
}

void useLanguage(Language language)
{
    // Affects each message built afterwards, on any thread. Text that was built already is not
    // rebuilt.
    chosenLanguage = language;
}

Language currentLanguage()
{
    return chosenLanguage;
}

// ---------------------------------------------------------------------------
// Arguments

QString noCommand()
{
    // The argument errors carry no program name; usageErrorWithUsage and usageErrorWithHint put
    // "norvexai-cli: " in front of such an error.
    return pick("no command given", "没有给出命令");
}

QString unknownCommand(const QString &word)
{
    // The quotation marks around the word differ by language: straight quotes in English,
    // full-width curly quotes in Chinese.
    return pick("unknown command \"%1\"", "未知命令“%1”").arg(word);
}

QString unknownOption(const QString &argument)
{
    return pick("unknown option %1", "未知选项 %1").arg(argument);
}

QString optionNeedsValue(const QString &argument)
{
    return pick("option %1 needs a value", "选项 %1 需要一个值").arg(argument);
}

QString modeRequired()
{
    // The list of modes is read from the table on each call, so the message names whatever modes
    // the table holds.
    return pick("--mode is required (%1)", "必须给出 --mode（%1）").arg(modeNameList());
}

QString unknownMode(const QString &typed)
{
    // The two-argument arg fills %1 and %2 in one pass, so a typed value such as "%2" stays
    // literal instead of being replaced by the mode list.
    return pick("unknown mode \"%1\" (expected %2)", "未知模式“%1”（应为 %2）").arg(typed, modeNameList());
}

QString rewriteTakesOneFile()
{
    return pick("rewrite takes at most one FILE", "rewrite 最多接受一个文件");
}

QString unexpectedArgument(const QString &argument)
{
    return pick("unexpected argument \"%1\"", "多余的参数“%1”").arg(argument);
}

QString minimumOriginalityRange(const QString &typed)
{
    // The 0-to-100 range is written into both texts rather than passed in, unlike passesRange and
    // retriesRange, whose upper bound is a parameter.
    return pick("--min-originality takes a percentage from 0 to 100, not \"%1\"",
                "--min-originality 应为 0 到 100 的百分数，而不是“%1”")
        .arg(typed);
}

QString retryNeedsFloor()
{
    return pick("--retry-next-mode needs --min-originality", "--retry-next-mode 需要同时给出 --min-originality");
}

QString batchNeedsFolders()
{
    return pick("batch needs both --source DIR and --output DIR", "batch 需要 --source 文件夹 和 --output 文件夹");
}

QString scoreTakesTwoFiles()
{
    return pick("score takes two files, SOURCE and REWRITE", "score 需要两个文件：原文 和 改写结果");
}

QString badProxy(const QString &option, const QString &problem)
{
    // Not translated: the option and the problem text are joined with an ASCII colon in both
    // languages. badBackendOrder has the same shape but uses a full-width colon in Chinese.
    return QStringLiteral("%1: %2").arg(option, problem);
}

QString passesRange(int most, const QString &typed)
{
    // The lower bound 1 is fixed in the text and the upper one is passed in. Example:
    // passesRange(10, "0") reads "--passes takes a whole number from 1 to 10, not "0"".
    return pick("--passes takes a whole number from 1 to %1, not \"%2\"", "--passes 应为 1 到 %1 的整数，而不是“%2”")
        .arg(most)
        .arg(typed);
}

QString docxFormatChoice(const QString &typed)
{
    return pick("--docx-format takes keep or plain, not \"%1\"", "--docx-format 应为 keep 或 plain，而不是“%1”")
        .arg(typed);
}

QString retriesRange(int most, const QString &typed)
{
    // The same shape with a lower bound of 0: retriesRange(10, "-1") reads "--retries takes a
    // whole number from 0 to 10, not "-1"".
    return pick("--retries takes a whole number from 0 to %1, not \"%2\"", "--retries 应为 0 到 %1 的整数，而不是“%2”")
        .arg(most)
        .arg(typed);
}

QString cannotReadKeepFile(const QString &path, const QString &why)
{
    return pick("the terms file %1 of --keep-file cannot be read: %2", "--keep-file 的保护词文件 %1 无法读取：%2")
        .arg(path, why);
}

QString keepFileTooLarge(const QString &path, qint64 mostKiB)
{
    // mostKiB is a count of KiB, not bytes, and is inserted as a plain number:
    // keepFileTooLarge(path, 64) says "larger than 64 KiB".
    return pick("the terms file %1 of --keep-file is larger than %2 KiB; keep fewer terms in it",
                "--keep-file 的保护词文件 %1 超过 %2 KiB，请减少其中的保护词")
        .arg(path)
        .arg(mostKiB);
}

QString keepFileNotUtf8(const QString &path)
{
    return pick("the terms file %1 of --keep-file is not UTF-8 text; save it as UTF-8",
                "--keep-file 的保护词文件 %1 不是 UTF-8 文本，请另存为 UTF-8")
        .arg(path);
}

QString keyAndKeyFile(const QString &keyOption, const QString &fileOption)
{
    // Both option names are parameters, so one message can serve each pair of a key option and its
    // key-file option, such as --llm-key and --llm-key-file.
    return pick("%1 and %2 give the same key: give one of them", "%1 和 %2 给出的是同一个密钥，请只用其中一个")
        .arg(keyOption, fileOption);
}

QString secondsRange(const QString &option, int most, const QString &typed)
{
    // The option, the upper bound and the typed text fill %1, %2 and %3 in turn. Example:
    // secondsRange("--max-wait", 600, "-5") reads "--max-wait takes a number of seconds from 0 to
    // 600, not "-5"".
    return pick("%1 takes a number of seconds from 0 to %2, not \"%3\"", "%1 应为 0 到 %2 的秒数，而不是“%3”")
        .arg(option)
        .arg(most)
        .arg(typed);
}

QString usageErrorWithUsage(const QString &error, const QString &usage)
{
    // Nothing here depends on the language: the error and the usage text are inserted as given,
    // after the program prefix and with one blank line between them.
    return QStringLiteral("norvexai-cli: %1\n\n%2").arg(error, usage);
}

QString usageErrorWithHint(const QString &error)
{
    // Unlike most messages this one ends with a newline: the error sits on the first line and the
    // pointer to --help on the second.
    return pick("norvexai-cli: %1\nTry 'norvexai-cli --help'.\n", "norvexai-cli: %1\n用法见 'norvexai-cli --help'。\n")
        .arg(error);
}

// ---------------------------------------------------------------------------
// Help texts

QString generalHelp()
{
    // No arg is applied to this text, so it holds no placeholders. Like the other help texts it
    // ends with '\n'.
    return pick("Usage: norvexai-cli COMMAND [OPTIONS]\n"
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
                "variables, as for the window.\n",
                "用法：norvexai-cli 命令 [选项]\n"
                "\n"
                "用往返机器翻译改写中文文章，与 NorvexAI 窗口的做法相同，\n"
                "可在终端或脚本中使用。\n"
                "\n"
                "命令：\n"
                "  rewrite   改写一篇文章并输出结果\n"
                "  batch     改写文件夹中所有待写的 .txt/.docx 文章\n"
                "  score     原文有多少保留在改写结果中\n"
                "\n"
                "选项：\n"
                "  -h, --help   显示本帮助\n"
                "  --version    显示版本\n"
                "\n"
                "运行 'norvexai-cli 命令 --help' 查看某个命令的选项。\n"
                "翻译服务的地址由 NORVEX_* 环境变量决定，与窗口相同。\n");
}

QString rewriteHelp(const QString &networkOptions)
{
    // The placeholders appear out of order: %2 (the mode choices) sits in the usage line, %3 (one
    // line per mode) under --mode and %1 (the network options) after -h. Multi-argument arg fills
    // each one by its number in a single pass, so text inside an inserted section is never taken
    // for a placeholder.
    return pick("Usage: norvexai-cli rewrite --mode %2 [--search TERMS --replace TERMS] [--score]\n"
                "                            [--proxy ROUTE] [--google-proxy ROUTE]\n"
                "                            [--baidu-proxy ROUTE] [--retries N]\n"
                "                            [--max-wait SECONDS] [FILE]\n"
                "\n"
                "Reads one article from FILE, or from standard input when FILE is absent\n"
                "or '-' (UTF-8, else GBK; a .docx FILE is read as a Word document), removes\n"
                "entity-like runs such as '&nbsp;', rewrites it with the mode's pipeline and\n"
                "prints the result as UTF-8 on standard output.\n"
                "\n"
                "Options:\n"
                "  --mode MODE       one of these, in upper or lower case:\n"
                "%3"
                "  --search TERMS    search terms, separated by ',' or '，'\n"
                "  --replace TERMS   their replacements, paired by position\n"
                "  --score           after the rewrite, print its originality figures on\n"
                "                    standard error (see 'norvexai-cli score --help')\n"
                "  -h, --help        show this help\n"
                "%1"
                "\n"
                "Exit status:\n"
                "  0  the rewrite was printed\n"
                "  1  a request or the article could not be handled (reason on stderr)\n"
                "  2  usage error (an unusable key file included), or an article that is\n"
                "     empty after stripping\n"
                "  3  the article is too long (the marker 长度超过限制 is printed)\n"
                "  4  a search term has no replacement\n",
                "用法：norvexai-cli rewrite --mode %2 [--search 查找词 --replace 替换词] [--score]\n"
                "                            [--proxy 路线] [--google-proxy 路线]\n"
                "                            [--baidu-proxy 路线] [--retries 次数]\n"
                "                            [--max-wait 秒数] [文件]\n"
                "\n"
                "从文件读取一篇文章（没有给出文件或文件为 '-' 时从标准输入读取；先按 UTF-8，\n"
                "不行再按 GBK；.docx 文件按 Word 文档读取），去掉 '&nbsp;' 之类的实体，\n"
                "按所选模式改写，并以 UTF-8 输出到标准输出。\n"
                "\n"
                "选项：\n"
                "  --mode 模式       以下之一，大小写均可：\n"
                "%3"
                "  --search 查找词   要查找的词，用 ',' 或 '，' 分隔\n"
                "  --replace 替换词  对应的替换词，按位置一一对应\n"
                "  --score           改写后在标准错误输出原创度数据\n"
                "                    （见 'norvexai-cli score --help'）\n"
                "  -h, --help        显示本帮助\n"
                "%1"
                "\n"
                "退出状态：\n"
                "  0  已输出改写结果\n"
                "  1  请求或文章无法处理（原因见标准错误）\n"
                "  2  用法错误（包括密钥文件无法使用），或去掉实体后文章为空\n"
                "  3  文章太长（输出标记 长度超过限制）\n"
                "  4  有查找词没有对应的替换词\n")
        .arg(networkOptions, modeChoices(), modeHelpLines());
}

QString batchHelp(const QString &networkOptions)
{
    // %1 is the network options section, %2 the mode choices of the usage line, %3 the pause
    // sentence in the description and %4 the plain mode list after --mode. If no mode has a pause,
    // %3 is filled with an empty string.
    return pick("Usage: norvexai-cli batch --mode %2 --source DIR --output DIR\n"
                "                          [--search TERMS --replace TERMS] [--report FILE]\n"
                "                          [--min-originality PCT [--retry-next-mode]]\n"
                "                          [--passes N] [--docx-format keep|plain]\n"
                "                          [--proxy ROUTE] [--google-proxy ROUTE]\n"
                "                          [--baidu-proxy ROUTE] [--retries N]\n"
                "                          [--max-wait SECONDS] [--block-wait SECONDS]\n"
                "\n"
                "Rewrites every .txt and .docx article of DIR (--source) that the output\n"
                "folder does not hold yet and writes each result under the same name into\n"
                "the output folder, exactly as the window's batch does (including the\n"
                "pauses: %3). The output folder is created when missing. The settings\n"
                "file is neither read nor written; the network settings file is read.\n"
                "\n"
                "On a terminal a progress bar shows done/total, the current article and the\n"
                "time left; otherwise one line is printed per event. A failed article's\n"
                "line gives the reason. The first Ctrl-C (SIGINT) finishes the current\n"
                "article and ends the run (a wait for a blocked service ends at once); a\n"
                "second one, or SIGTERM, aborts at once, within about a second. No file is\n"
                "ever left half-written.\n"
                "\n"
                "Options:\n"
                "  --mode MODE       %4 (upper or lower case)\n"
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
                "  --passes N        passes over the articles a passing failure (a block, a\n"
                "                    rate limit, a dropped connection) held back: 1 to 10,\n"
                "                    default 3; 1 reports them failed at once\n"
                "  --docx-format keep|plain\n"
                "                    keep (the default): a .docx result is the original\n"
                "                    document with its paragraphs' text rewritten, styles,\n"
                "                    lists, tables, pictures and headers kept (when the\n"
                "                    rewrite's lines do not match the paragraphs, a plain\n"
                "                    document is written and its line says so); plain: a\n"
                "                    new plain document holding the text\n"
                "  -h, --help        show this help\n"
                "%1"
                "\n"
                "Exit status:\n"
                "  0  every pending article was written\n"
                "  1  the run could not start (a folder that cannot be listed or created)\n"
                "  2  usage error (an unusable key file included)\n"
                "  5  some articles failed, were too long or blank, or the run was\n"
                "     stopped (a summary line counts each)\n"
                "  130  the run was aborted by a second Ctrl-C or SIGTERM\n",
                "用法：norvexai-cli batch --mode %2 --source 文件夹 --output 文件夹\n"
                "                          [--search 查找词 --replace 替换词] [--report 文件]\n"
                "                          [--min-originality 百分数 [--retry-next-mode]]\n"
                "                          [--passes 轮数] [--docx-format keep|plain]\n"
                "                          [--proxy 路线] [--google-proxy 路线]\n"
                "                          [--baidu-proxy 路线] [--retries 次数]\n"
                "                          [--max-wait 秒数] [--block-wait 秒数]\n"
                "\n"
                "改写源文件夹（--source）中输出文件夹还没有的每篇 .txt 和 .docx 文章，\n"
                "以相同的文件名写入输出文件夹，与窗口的批量写作完全相同（包括停顿：\n"
                "%3）。输出文件夹不存在时自动创建。\n"
                "不读写窗口的设置文件；读取网络设置文件。\n"
                "\n"
                "在终端中以进度条显示 已写/总数、当前文章和剩余时间；否则每个事件输出一行。\n"
                "失败文章的一行会写明原因。第一次 Ctrl-C（SIGINT）写完当前这篇后结束\n"
                "（等待被封锁的服务时立即结束等待）；第二次 Ctrl-C 或 SIGTERM 立即中止，\n"
                "约一秒内退出。不会留下写了一半的文件。\n"
                "\n"
                "选项：\n"
                "  --mode 模式       %4（大小写均可）\n"
                "  --source 文件夹   要改写的文章所在的文件夹\n"
                "  --output 文件夹   存放改写结果的文件夹\n"
                "  --search 查找词   要查找的词，用 ',' 或 '，' 分隔\n"
                "  --replace 替换词  对应的替换词，按位置一一对应\n"
                "  --report 文件     把本次的报告（CSV）写到该文件，而不是输出文件夹中的\n"
                "                    NorvexAI-报告-YYYYMMDD-HHMMSS.csv\n"
                "  --min-originality 百分数\n"
                "                    原创度低于该值（0-100）的结果在其一行和报告中标出\n"
                "  --retry-next-mode 低于该值时用下一个模式（AI1 -> AI2 -> AI3 -> AI1）\n"
                "                    再改写一次，保留原创度更高的结果\n"
                "  --passes 轮数     因暂时性原因（封锁、限流、连接中断）未写成的文章最多\n"
                "                    共试几轮：1 到 10，默认 3；1 表示不再重试、直接记为失败\n"
                "  --docx-format keep|plain\n"
                "                    keep（默认）：.docx 结果是原文档，只改写各段文字，\n"
                "                    样式、列表、表格、图片、页眉都保留（改写后的行数与段落\n"
                "                    对不上时写成纯文字文档，并在该篇的一行中说明）；\n"
                "                    plain：写成只含文字的新文档\n"
                "  -h, --help        显示本帮助\n"
                "%1"
                "\n"
                "退出状态：\n"
                "  0  所有待写文章都已写入\n"
                "  1  无法开始（文件夹无法列出或创建）\n"
                "  2  用法错误（包括密钥文件无法使用）\n"
                "  5  有文章失败、过长或没有文字，或批量被停止（汇总行分别计数）\n"
                "  130  被第二次 Ctrl-C 或 SIGTERM 中止\n")
        .arg(networkOptions, modeChoices(), pauseSentence(), modeNameList());
}

QString scoreHelp()
{
    // No arg is applied here, so the "%" signs in the figures' descriptions are printed as
    // written.
    return pick("Usage: norvexai-cli score SOURCE REWRITE\n"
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
                "  2  usage error\n",
                "用法：norvexai-cli score 原文 改写结果\n"
                "\n"
                "按中文查重工具的算法，输出原文有多少保留在改写结果中。两个文件的读法与\n"
                "rewrite 命令读取文件相同（.docx 按 Word 文档，否则按 UTF-8 或 GBK 文本）。\n"
                "忽略空白，按字符（码位）计数。\n"
                "\n"
                "  原创度 NN.N%     100% 减去保留比例\n"
                "  保留原文 NN.N%   原文中落在连续 13 个及以上字符、且这段文字也出现在\n"
                "                  改写结果中的字符所占比例\n"
                "  8字重合 NN.N%    原文中不同的 8 字片段出现在改写结果中的比例\n"
                "\n"
                "选项：\n"
                "  -h, --help   显示本帮助\n"
                "\n"
                "退出状态：\n"
                "  0  已输出数据\n"
                "  1  文件无法读取\n"
                "  2  用法错误\n");
}

QString networkOptionsHelp(bool batch)
{
    // The network text is built from two picked parts: routes and retries first, then back-ends.
    // Each part, and the protection part below, begins with "\n", which leaves a blank line before
    // its heading once they are joined and inserted as %1 of a help text.
    const QString common = pick("\n"
                                "Getting through (these override the window's network settings and NORVEX_PROXY):\n"
                                "  --proxy ROUTE         route of every request: system (the default: the\n"
                                "                        proxy variables, on Windows the Internet settings),\n"
                                "                        none, or a proxy: http://[USER:PASSWORD@]HOST:PORT,\n"
                                "                        socks5://HOST:PORT or socks5h://HOST:PORT (names\n"
                                "                        resolved by the proxy)\n"
                                "  --google-proxy ROUTE  the route of the Google requests alone\n"
                                "  --baidu-proxy ROUTE   the route of the Baidu requests alone\n"
                                "  --retries N           further tries of a request that failed for a passing\n"
                                "                        reason (time-out, 5xx, 429); default 2, at most 10\n"
                                "  --max-wait SECONDS    longest wait before a retry, Retry-After included;\n"
                                "                        default 60\n",
                                "\n"
                                "网络（优先于窗口的网络设置和 NORVEX_PROXY）：\n"
                                "  --proxy 路线          所有请求的路线：system（默认：代理环境变量，Windows 上\n"
                                "                        为系统的 Internet 设置），none（不用代理），或代理地址：\n"
                                "                        http://[用户:密码@]主机:端口、socks5://主机:端口、\n"
                                "                        socks5h://主机:端口（由代理解析域名）\n"
                                "  --google-proxy 路线   只用于 Google 请求的路线\n"
                                "  --baidu-proxy 路线    只用于百度请求的路线\n"
                                "  --retries 次数        请求因暂时的原因（超时、5xx、429）失败后再试的次数；\n"
                                "                        默认 2，最多 10\n"
                                "  --max-wait 秒数       重试前最长等待（含服务要求的 Retry-After）；默认 60\n") +
                           pick("\n"
                                "Back-ends (these override Engines.ini and the variables NORVEX_LLM_URL,\n"
                                "NORVEX_LLM_KEY, NORVEX_LLM_MODEL, NORVEX_BAIDU_APPID and NORVEX_BAIDU_KEY):\n"
                                "  --google LIST         back-ends of the Google hops in order, from web, gtx\n"
                                "                        and llm; default web,gtx\n"
                                "  --baidu LIST          back-ends of the Baidu hops in order, from web, api\n"
                                "                        and llm; default web,api (api only with an appid\n"
                                "                        and key)\n"
                                "  --baidu-appid ID      the appid of Baidu's open translation API\n"
                                "  --baidu-key KEY       its key (never shown)\n"
                                "  --baidu-key-file FILE the key from the first line of FILE, which only its\n"
                                "                        owner may read (chmod 600)\n"
                                "  --llm-url URL         the chat model's address (https://host/v1)\n"
                                "  --llm-key KEY         its key (never shown)\n"
                                "  --llm-key-file FILE   the key from the first line of FILE (chmod 600)\n"
                                "  --llm-model NAME      the model\n"
                                "  --llm-prompt FILE     the rewriting instruction of mode AI4 (UTF-8 text)\n"
                                "A key typed after --baidu-key or --llm-key is blanked from the process list\n"
                                "as the program starts (Windows shows it to your own programs only); a key\n"
                                "file or the variable keeps it off the command line altogether.\n",
                                "\n"
                                "引擎（优先于 Engines.ini 和环境变量 NORVEX_LLM_URL、NORVEX_LLM_KEY、\n"
                                "NORVEX_LLM_MODEL、NORVEX_BAIDU_APPID、NORVEX_BAIDU_KEY）：\n"
                                "  --google 列表         Google 各步依次使用的引擎，取自 web、gtx、llm；\n"
                                "                        默认 web,gtx\n"
                                "  --baidu 列表          百度各步依次使用的引擎，取自 web、api、llm；\n"
                                "                        默认 web,api（api 需要 appid 和密钥）\n"
                                "  --baidu-appid ID      百度翻译开放平台的 appid\n"
                                "  --baidu-key 密钥      其密钥（不会显示）\n"
                                "  --baidu-key-file 文件 从文件第一行读取密钥；文件只能由本人读写（chmod 600）\n"
                                "  --llm-url 地址        大模型服务的地址（https://主机/v1）\n"
                                "  --llm-key 密钥        其密钥（不会显示）\n"
                                "  --llm-key-file 文件   从文件第一行读取密钥（chmod 600）\n"
                                "  --llm-model 名称      模型名称\n"
                                "  --llm-prompt 文件     AI4 模式的改写指令（UTF-8 文本）\n"
                                "--baidu-key、--llm-key 后面的密钥在程序启动时即从进程列表中抹去（Windows\n"
                                "上只有你自己的程序能看到）；用密钥文件或环境变量则完全不经过命令行。\n");
    // Built apart from common so that the batch-only option can go between the two.
    const QString protection =
        pick("\n"
             "Protected terms (kept exactly as written through every hop; without these the\n"
             "terms and switches saved in the window's 保护词 dialog count):\n"
             "  --keep TERMS          terms to keep, separated by ',' or '，' (may be repeated)\n"
             "  --keep-file FILE      terms to keep from FILE, one a line (UTF-8, at most 64 KiB)\n"
             "  --keep-numbers        keep numbers, amounts, percentages, dates and times too\n"
             "  --keep-latin          keep web addresses, e-mail addresses and Latin words too\n"
             "A term no back-end kept is named on standard error (\"protected terms not\n"
             "kept: ...\"); the result is still given.\n",
             "\n"
             "保护词（每一步都原样保留；不给出时使用窗口“保护词”对话框中保存的保护词和开关）：\n"
             "  --keep 保护词         要保留的词，用 ',' 或 '，' 分隔（可多次给出）\n"
             "  --keep-file 文件      从文件读取保护词，每行一个（UTF-8，最多 64 KiB）\n"
             "  --keep-numbers        同时保留数字、金额、百分比、日期和时间\n"
             "  --keep-latin          同时保留网址、邮箱地址和英文单词\n"
             "没能保留的保护词会在标准错误中列出（“保护词未保留：…”），结果照常给出。\n");
    // rewrite gets the route, back-end and protection parts; batch gets them too, plus
    // --block-wait.
    if (!batch)
        return common + protection;
    // --block-wait has no heading and no leading newline, so it is appended straight after the
    // back-end part's closing note and before the protection part.
    return common +
           pick("  --block-wait SECONDS  after three articles in a row failed for good, blocked\n"
                "                        or rate-limited by one service (in the last pass),\n"
                "                        wait this long before going on (default 300,\n"
                "                        doubled each time up to an hour; 0: do not wait)\n",
                "  --block-wait 秒数     同一服务连续三篇被封锁或限流而最终失败（最后一轮中）后，\n"
                "                        先等待这么久再继续（默认 300，每次加倍，最多一小时；\n"
                "                        0：不等待）\n") +
           protection;
}

// ---------------------------------------------------------------------------
// Start

QString badBackendOrder(const QString &option, const QString &problem)
{
    // Matches badProxy in English; the Chinese text swaps the colon for a full-width one.
    return pick("%1: %2", "%1：%2").arg(option, problem);
}

QString protectionSettingsDamaged(const QString &path)
{
    // These warnings put the program name and "warning:" in the text itself, and each one says
    // what is used instead of the file that could not be read.
    return pick("norvexai-cli: warning: the protected terms file %1 cannot be read; no stored term is protected",
                "norvexai-cli: 警告：保护词设置文件 %1 无法读取，不使用保存的保护词")
        .arg(path);
}

QString engineSettingsDamaged(const QString &path)
{
    return pick("norvexai-cli: warning: the engine settings file %1 cannot be read; using the defaults",
                "norvexai-cli: 警告：引擎设置文件 %1 无法读取，改用默认设置")
        .arg(path);
}

QString cannotReadPrompt(const QString &path, const QString &why)
{
    return pick("the instruction file %1 cannot be read: %2", "指令文件 %1 无法读取：%2").arg(path, why);
}

QString promptTooLong(const QString &path, qint64 mostKiB)
{
    return pick("the instruction file %1 is longer than %2 KiB", "指令文件 %1 超过 %2 KiB").arg(path).arg(mostKiB);
}

QString promptNotUtf8(const QString &path)
{
    return pick("the instruction file %1 is not UTF-8 text", "指令文件 %1 不是 UTF-8 文本").arg(path);
}

QString promptEmpty(const QString &path)
{
    return pick("the instruction file %1 is empty", "指令文件 %1 是空的").arg(path);
}

QString cannotReadKeyFile(const QString &path, const QString &why)
{
    return pick("the key file %1 cannot be read: %2", "密钥文件 %1 无法读取：%2").arg(path, why);
}

QString keyFileOpenToOthers(const QString &path)
{
    // %1 occurs twice; arg replaces every occurrence of the lowest placeholder, so the path
    // appears both in the sentence and in the chmod 600 command on the indented second line.
    return pick("the key file %1 may be read or changed by other users, so it is not used; make it yours "
                "alone, then try again:\n  chmod 600 %1",
                "密钥文件 %1 其他用户也能读取或修改，因此不予使用；请改为只有自己可读写，再重试：\n  chmod 600 %1")
        .arg(path);
}

QString keyFileTooLong(const QString &path, qint64 mostKiB)
{
    // As with the other size limits, mostKiB is inserted as a plain number of KiB.
    return pick("the key file %1 is longer than %2 KiB; it should hold the key on its first line",
                "密钥文件 %1 超过 %2 KiB；它的第一行应当就是密钥")
        .arg(path)
        .arg(mostKiB);
}

QString keyFileNotUtf8(const QString &path)
{
    return pick("the key file %1 is not UTF-8 text", "密钥文件 %1 不是 UTF-8 文本").arg(path);
}

QString keyFileEmpty(const QString &path)
{
    return pick("the key file %1 holds no key on its first line", "密钥文件 %1 的第一行没有密钥").arg(path);
}

QString hopPassedOver(const QString &hop, const QString &passedOver, const QString &why, const QString &served)
{
    // hopOutcomeLine passes the localized hop name, a passed-over back-end's name, its reason and
    // the serving back-end's name. Example: ("Google zh→en", "web", "timeout", "gtx") gives
    // "Google zh→en: web failed (timeout); served by gtx".
    return pick("%1: %2 failed (%3); served by %4", "%1：%2 未成功（%3），由 %4 完成")
        .arg(hop, passedOver, why, served);
}

QString networkSettingsDamaged(const QString &path)
{
    return pick("norvexai-cli: warning: the network settings file %1 cannot be read; using the defaults",
                "norvexai-cli: 警告：网络设置文件 %1 无法读取，改用默认设置")
        .arg(path);
}

QString withProgramName(const QString &message)
{
    // The same prefix in both languages. The message is joined by concatenation, so any "%" inside
    // it is kept.
    return QStringLiteral("norvexai-cli: ") + message;
}

// ---------------------------------------------------------------------------
// Articles and files

QString folderIsNoArticle(const QString &path)
{
    // This one and cannotReadFile carry no program name, while the other messages of this section
    // start with "norvexai-cli: ".
    return pick("%1 is a folder, not an article", "%1 是文件夹，不是文章").arg(path);
}

QString cannotReadFile(const QString &path, const QString &why)
{
    return pick("cannot read %1: %2", "无法读取 %1：%2").arg(path, why);
}

QString cannotReadArticle(const QString &why)
{
    return pick("norvexai-cli: cannot read the article: %1", "norvexai-cli: 无法读取文章：%1").arg(why);
}

QString termsLost(const QStringList &terms)
{
    // The separator follows the language, ", " or the enumeration comma; an empty list gives only
    // the prefix.
    return pick("protected terms not kept: ", "保护词未保留：") + terms.join(pick(", ", "、"));
}

QString articleIsEmpty()
{
    return pick("norvexai-cli: the article is empty (nothing but white space left after removing entities such as "
                "&nbsp;)",
                "norvexai-cli: 文章是空的（去掉 &nbsp; 之类的实体后只剩空白）");
}

QString rewriteFailed(const QString &why)
{
    return pick("norvexai-cli: rewrite failed: %1", "norvexai-cli: 改写失败：%1").arg(why);
}

QString termWithoutReplacement(const QString &why)
{
    return pick("norvexai-cli: a search term has no replacement: %1", "norvexai-cli: 有查找词没有对应的替换词：%1")
        .arg(why);
}

QString tooLongForMode(const QString &mode)
{
    // The mode is inserted as passed in, for example "AI3", giving "the article is too long for
    // mode AI3".
    return pick("norvexai-cli: the article is too long for mode %1", "norvexai-cli: 文章太长，%1 模式无法改写")
        .arg(mode);
}

// ---------------------------------------------------------------------------
// A batch run

QString reportInSourceFolder(const QString &path)
{
    // The three --report errors begin with "error:" and carry no program name. The path is
    // inserted as given, both in the text and after the option name.
    return pick("error: --report %1 is inside the source folder, where it could replace an article; choose a path "
                "outside it",
                "错误：--report %1 在文章目录中，可能覆盖文章；请选择文章目录以外的路径")
        .arg(path);
}

QString reportOverOutputArticle(const QString &path)
{
    return pick("error: --report %1 is an article's name in the output folder, where a result would replace it; "
                "give the report a .csv name",
                "错误：--report %1 是输出目录中的文章名，写入的文章会把它替换；请给报告起 .csv 的名字")
        .arg(path);
}

QString reportOverOtherFile(const QString &path)
{
    return pick("error: --report %1 already exists and is not a report of this program; nothing was changed, choose "
                "a new name",
                "错误：--report %1 已存在，且不是本程序的报告；未做任何改动，请换一个新名字")
        .arg(path);
}

QString cannotCreateOutputFolder(const QString &path)
{
    // Concatenated rather than formatted, so the path ends the line in both languages.
    return pick("error: cannot create the output folder ", "错误：无法创建输出文件夹 ") + path;
}

QString rewritingLine(const QString &name)
{
    return pick("rewriting: ", "正在改写：") + name;
}

QString writtenLine(int done, int total, const QString &name)
{
    // Example: writtenLine(3, 12, "a.txt") gives "written 3/12: a.txt".
    return pick("written %1/%2: %3", "已写入 %1/%2：%3").arg(done).arg(total).arg(name);
}

QString noticeLine(const QString &notice)
{
    return pick("notice: ", "提示：") + notice;
}

QString endLine()
{
    return pick("end", "结束");
}

QString folderNotSetLine()
{
    return pick("error: a folder is not set", "错误：没有设置文件夹");
}

QString errorLine(const QString &reason)
{
    return pick("error: ", "错误：") + reason;
}

QString stoppingAfterCurrentArticle()
{
    // The English text says "interrupt again", while the Chinese one names Ctrl-C.
    return pick("stopping after the current article (interrupt again to abort at once)",
                "写完当前这篇后停止（再按一次 Ctrl-C 立即中止）");
}

QString aborting()
{
    return pick("aborting", "正在中止");
}

QString reportLine(const QString &summary)
{
    return pick("report: ", "报告：") + summary;
}

QString timeLeft(const QString &duration)
{
    // Both begin with two spaces, so this text stays apart from whatever comes before it on the
    // same line.
    return pick("  about %1 left", "  约剩 %1").arg(duration);
}

QString waitingUntil(const QString &clockTime)
{
    // clockTime is inserted as given; this function does no formatting of the time.
    return pick("  waiting until %1", "  等待至 %1").arg(clockTime);
}

QString summaryLine(const QString &counts, bool stopped)
{
    // counts is inserted as passed in, and stopped only adds a suffix: summaryLine("3 written",
    // true) gives "summary: 3 written (stopped)".
    return pick("summary: ", "汇总：") + counts + (stopped ? pick(" (stopped)", "（已停止）") : QString());
}

QString articleNoticeLine(const QString &what, const QString &name, const QString &why)
{
    const QString head = pick("%1: %2", "%1：%2").arg(what, name);
    // Without a reason the line ends at the name; otherwise an em dash joins them:
    // articleNoticeLine("failed", "a.txt", "timeout") gives "failed: a.txt — timeout".
    return why.isEmpty() ? head : head + QStringLiteral(" — ") + why;
}

QString failedWord()
{
    return pick("failed", "失败");
}

QString tooLongWord()
{
    return pick("too long", "过长");
}

QString blankWord()
{
    return pick("blank", "空白");
}

QString deferredWord(int nextPass)
{
    // Example: deferredWord(2) reads "retried in pass 2".
    return pick("retried in pass %1", "第 %1 轮重试").arg(nextPass);
}

QString passLine(int pass, int articles)
{
    // Example: passLine(2, 5) gives "pass 2: retrying 5 articles".
    return pick("pass %1: retrying %2 articles", "第 %1 轮：重试 %2 篇").arg(pass).arg(articles);
}

QString tooLongWhy()
{
    // The marker 长度超过限制 appears in both languages, inside parentheses after the English
    // explanation, so it can be found in the output whichever language is chosen.
    return pick("longer than the mode can rewrite (长度超过限制)", "长度超过限制");
}

QString blankWhy()
{
    return pick("no text, not rewritten", "文章没有文字，未改写");
}

} // namespace norvex::cli::messages
