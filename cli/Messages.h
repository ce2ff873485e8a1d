#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace norvex::cli::messages {

// The language norvexai-cli speaks: chosen once at start from the locale,
// English until then (so the library's own tests read English).
enum class Language { english, chinese };

// What the choice looks at.
struct LocaleHints {
    QByteArray lcAll;
    QByteArray lcMessages;
    QByteArray lang;
    QLocale::Language systemLanguage = QLocale::AnyLanguage;
    bool windows = false;
};

// The first of LC_ALL, LC_MESSAGES and LANG that is set decides, as for any
// POSIX program: "zh…" is Chinese. With none set the system's locale does.
// Windows users of a Chinese tool mostly run a Chinese system, and a console
// there seldom sets these variables, so Windows speaks Chinese unless the
// locale says English.
Language languageFor(const LocaleHints &hints);
// languageFor this process's environment and system locale.
Language languageOfThisSystem();

void useLanguage(Language language);
Language currentLanguage();

// Arguments.
QString noCommand();
QString unknownCommand(const QString &word);
QString unknownOption(const QString &argument);
QString optionNeedsValue(const QString &argument);
QString modeRequired();
QString unknownMode(const QString &typed);
QString rewriteTakesOneFile();
QString unexpectedArgument(const QString &argument);
QString minimumOriginalityRange(const QString &typed);
QString retryNeedsFloor();
QString batchNeedsFolders();
QString scoreTakesTwoFiles();
QString badProxy(const QString &option, const QString &problem); // problem never holds a password
QString retriesRange(int most, const QString &typed);
QString passesRange(int most, const QString &typed);
QString docxFormatChoice(const QString &typed);
QString badBackendOrder(const QString &option, const QString &problem);
QString secondsRange(const QString &option, int most, const QString &typed);
QString keyAndKeyFile(const QString &keyOption, const QString &fileOption);
QString cannotReadKeepFile(const QString &path, const QString &why);
QString keepFileTooLarge(const QString &path, qint64 mostKiB);
QString keepFileNotUtf8(const QString &path);
// A usage error as printed: with the whole usage, or with a hint to --help.
QString usageErrorWithUsage(const QString &error, const QString &usage);
QString usageErrorWithHint(const QString &error);

// Help texts.
QString generalHelp();
QString rewriteHelp(const QString &networkOptions);
QString batchHelp(const QString &networkOptions);
QString scoreHelp();
QString networkOptionsHelp(bool batch);

// Start.
QString networkSettingsDamaged(const QString &path);
QString withProgramName(const QString &message); // "norvexai-cli: message"
QString engineSettingsDamaged(const QString &path);
QString protectionSettingsDamaged(const QString &path);
QString cannotReadPrompt(const QString &path, const QString &why);
QString promptTooLong(const QString &path, qint64 mostKiB);
QString promptNotUtf8(const QString &path);
QString promptEmpty(const QString &path);
// A key file's faults: each names the path, never a byte of the content.
QString cannotReadKeyFile(const QString &path, const QString &why);
QString keyFileOpenToOthers(const QString &path);
QString keyFileTooLong(const QString &path, qint64 mostKiB);
QString keyFileNotUtf8(const QString &path);
QString keyFileEmpty(const QString &path);
// A hop served by a later back-end: "Google zh→en: web failed (why); served by gtx".
QString hopPassedOver(const QString &hop, const QString &passedOver, const QString &why, const QString &served);

// Articles and files.
QString folderIsNoArticle(const QString &path);
QString cannotReadFile(const QString &path, const QString &why);
QString cannotReadArticle(const QString &why);
QString articleIsEmpty();
QString rewriteFailed(const QString &why);
QString termWithoutReplacement(const QString &why);
QString tooLongForMode(const QString &mode);
// "保护词未保留：诺维科技、X-2000": the terms a rewrite could not keep as written.
QString termsLost(const QStringList &terms);

// A batch run.
QString reportInSourceFolder(const QString &path);
QString reportOverOutputArticle(const QString &path);
QString reportOverOtherFile(const QString &path);
QString cannotCreateOutputFolder(const QString &path);
QString rewritingLine(const QString &name);
QString writtenLine(int done, int total, const QString &name);
QString noticeLine(const QString &notice);
QString endLine();
QString folderNotSetLine();
QString errorLine(const QString &reason);
QString stoppingAfterCurrentArticle();
QString aborting();
QString reportLine(const QString &summary);
QString timeLeft(const QString &duration);      // "  about 3m20s left"
QString waitingUntil(const QString &clockTime); // "  waiting until 12:40"
// "汇总：" and the run's counts (batch::countsLine in the chosen language).
QString summaryLine(const QString &counts, bool stopped);
// One article that was not written: "失败：文章0062.txt — why" (the name
// apart from what happened, and the reason after a dash).
QString articleNoticeLine(const QString &what, const QString &name, const QString &why);
QString failedWord();
QString tooLongWord();
QString blankWord();
QString deferredWord(int nextPass);
QString tooLongWhy();
QString blankWhy();
// "第 2 轮：重试 4 篇".
QString passLine(int pass, int articles);

} // namespace norvex::cli::messages
