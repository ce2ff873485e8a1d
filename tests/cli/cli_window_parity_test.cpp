// One article, three front ends: the window's single rewrite, a batch run
// and the command-line rewrite give the same text, byte for byte, for every
// mode and the same replacement fields, over the loopback stand-ins.

#include "MessageBoxes.h"
#include "MainWindow.h"
#include "NetworkStartup.h"

#include "norvex/settings/CurrentSettings.h"
#include "norvex/batch/ArticleFiles.h"
#include "norvex/batch/BatchWorker.h"
#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Replacement.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/BatchRuns.h"
#include "norvex/test/ChatStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/TestConfig.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace norvex::test {
namespace {

using namespace std::chrono_literals;

// Runs the command-line program's rewrite subcommand from the build's bin folder, feeds the
// article on standard input and returns standard output as raw bytes, so the caller compares bytes
// and not decoded text; the exit code comes back through the out-parameter.
QByteArray cliRewrite(const QString &mode, const QString &search, const QString &replace, const QString &article,
                      int &exitCode)
{
    QProcess process;
    process.start(QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai-cli"),
                  {QStringLiteral("rewrite"), QStringLiteral("--mode"), mode, QStringLiteral("--search"), search,
                   QStringLiteral("--replace"), replace});
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void; a
    // failed start is still recorded, and the empty output then fails the caller's comparison.
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(article.toUtf8());
    // Closing the write channel ends standard input, so a program that reads its input to the end
    // is not left waiting until the two-minute finish wait runs out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// The article as a batch writes it, read back as a batch reads articles.
QString batchRewrite(const QString &mode, const QString &search, const QString &replace, const QString &article)
{
    // The batch reads articles from one folder and writes into another, so the result is looked up
    // under the same file name in the output folder.
    const QTemporaryDir source;
    const QTemporaryDir output;
    // A non-ASCII file name, so this comparison also goes through a name that is not plain ASCII.
    QFile file(source.filePath(QStringLiteral("文章.txt")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(article.toUtf8()) > 0);
    file.close();
    // modeByName's result is held in a local, non-const Mode, so the pause is changed only for
    // this run.
    engine::Mode quick = engine::modeByName(mode);
    quick.batchPause = 0ms; // the pause spaces articles out; this run has one
    // The search and replacement text are split here from the same raw strings the window and the
    // command line receive, and the worker reads the current settings that the test applied from
    // the stored engine settings.
    batch::BatchWorker worker(quick, engine::splitTerms(search), engine::splitTerms(replace),
                              batch::BatchWorker::Folders{source.path(), output.path()},
                              &norvex::settings::currentSettings);
    worker.start();
    EXPECT_TRUE(finishRun(worker, std::chrono::minutes(1)));
    // readArticle throws when no article can be read back; the throw becomes a test failure with
    // an empty result, so that mode's comparison fails while the loop goes on to the other modes.
    try {
        return batch::readArticle(output.filePath(QStringLiteral("文章.txt")), batch::ArticleKind::txt);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "the batch wrote no article: " << e.what();
        return {};
    }
}

TEST(FrontEndParity, EveryModeGivesTheSameTextInTheWindowTheBatchAndTheCommandLine)
{
    TempProgramDir dir;
    dir.copyResource(QStringLiteral("webtrans.js"));
    GoogleStandIn google;
    BaiduStandIn baidu;
    ChatStandIn chat;
    const auto googleEnv = google.useForGoogle();
    const auto baiduEnv = baidu.useForBaidu();
    const auto chatEnv = chat.useForLlm();
    app::applyStoredEngineSettings();
    // Every message box is turned into a test failure instead of being shown, so a rewrite that
    // ends in a box cannot pass unnoticed.
    const app::ScopedMessageInterceptor noBoxes(
        [](const app::ShownMessage &message) { ADD_FAILURE() << "unexpected box: " << message.text.toStdString(); });

    app::MainWindow window;
    // Pairs each mode name, given to the command line and the batch, with the object name of the
    // window's radio button for that same mode.
    const struct {
        const char *mode;
        const char *radio;
    } modes[] = {{"AI1", "modeAi1Radio"}, {"AI2", "modeAi2Radio"}, {"AI3", "modeAi3Radio"}, {"AI4", "modeAi4Radio"}};
    // Holds an HTML entity, a blank line between paragraphs and full-width punctuation, so the
    // three outputs must agree on each of these.
    const QString article = QStringLiteral("今天天气很好&amp;。\n我们去公园散步，看见许多花。\n\n第二段。");
    // Mixes the full-width and the ASCII comma, so every front end must split the terms alike for
    // the outputs to match.
    const QString search = QStringLiteral("ZH，EN,公园");
    const QString replace = QStringLiteral("中文,英文，花园");

    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        const QString mode = QString::fromLatin1(m.mode);
        // The fields are refilled on every pass, so each mode starts from the same input whatever
        // the previous pass left in the window.
        window.findChild<QTextEdit *>(QStringLiteral("inputBox"))->setPlainText(article);
        window.findChild<QLineEdit *>(QStringLiteral("searchTermsEdit"))->setText(search);
        window.findChild<QLineEdit *>(QStringLiteral("replacementsEdit"))->setText(replace);
        // A real click on the radio button, so the window switches mode the way it does for a
        // user.
        QTest::mouseClick(window.findChild<QRadioButton *>(QString::fromLatin1(m.radio)), Qt::LeftButton);
        auto *const generate = window.findChild<QPushButton *>(QStringLiteral("generateButton"));
        QTest::mouseClick(generate, Qt::LeftButton);
        // The rewrite runs on its own thread; the window says when it has returned.
        ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.rewriteRunning(); }, 30000));
        const QString shown = window.findChild<QTextBrowser *>(QStringLiteral("outputBox"))->toPlainText();
        // Rules out an empty output and the window's failure text, either of which would otherwise
        // be compared as if it were a rewrite.
        ASSERT_FALSE(shown.isEmpty());
        ASSERT_NE(shown, QStringLiteral("AI写作失败！"));

        int exitCode = -1;
        // The command line's bytes must equal the UTF-8 of the shown text exactly, so it may add
        // no trailing newline and must print UTF-8.
        EXPECT_EQ(cliRewrite(mode, search, replace, article, exitCode), shown.toUtf8());
        EXPECT_EQ(exitCode, 0);
        // The batch result is compared as text, after readArticle has decoded the written file.
        EXPECT_EQ(batchRewrite(mode, search, replace, article), shown);
    }
    // Puts default engine settings back so later tests in the same program do not inherit the ones
    // applied above.
    norvex::settings::setCurrentEngineSettings(engine::EngineSettings{});
}

// The 结果 column of a report, counted. The fixture's names and the mode
// hold no comma or quote, so the third field is found by splitting.
std::map<QString, int> reportResults(const QString &path)
{
    // Rows are split on CRLF, and SkipEmptyParts drops the empty piece after the final line
    // ending; counting starts at index 1 to skip the header row. The third comma field of each row
    // is counted, so a row a,b,写入,c adds one to 写入, and a row with fewer than three fields is
    // counted under the empty string.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    std::map<QString, int> results;
    for (qsizetype i = 1; i < lines.size(); ++i)
        ++results[lines[i].section(QLatin1Char(','), 2, 2)];
    return results;
}

// Written, failed, too long, blank and no article at all: the window's end
// box, the command line's summary and both runs' reports count them alike.
TEST(FrontEndParity, EveryKindOfOutcomeIsCountedAlikeOnScreenOnTheCommandLineAndInTheReports)
{
    TempProgramDir dir;
    dir.copyResource(QStringLiteral("webtrans.js"));
    GoogleStandIn google;
    BaiduStandIn baidu;
    const auto googleEnv = google.useForGoogle();
    const auto baiduEnv = baidu.useForBaidu();
    baidu.setDetectedLanguage(QStringLiteral("en"));
    const QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QDir root(work.path());
    for (const char *folder : {"in", "out-window", "out-cli"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
    // One input per outcome: a readable text, a .docx file that is not a Word document, one
    // character repeated 24001 times, whitespace only, and a Markdown file.
    const std::pair<const char *, QByteArray> files[] = {
        {"写.txt", QStringLiteral("今天天气很好。").toUtf8()},
        {"坏.docx", QByteArray("not a Word document")},
        {"长.txt", QString(24001, QChar(0x5B57)).toUtf8()},
        {"空.txt", QByteArray(" \r\n\t\n")},
        {"notes.md", QByteArray("# notes")},
    };
    for (const auto &[name, bytes] : files) {
        QFile file(root.filePath(QStringLiteral("in/") + QString::fromUtf8(name)));
        // Comparing the write's result with the size makes sure each fixture was written whole.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    std::vector<app::ShownMessage> shown;
    // Boxes are collected and not failed here, because the run's end box is expected; the first
    // collected box is taken as that end box.
    const app::ScopedMessageInterceptor boxes([&shown](const app::ShownMessage &message) { shown.push_back(message); });
    app::MainWindow window;
    window.findChild<QLineEdit *>(QStringLiteral("sourceFolderEdit"))->setText(root.filePath(QStringLiteral("in")));
    window.findChild<QLineEdit *>(QStringLiteral("outputFolderEdit"))
        ->setText(root.filePath(QStringLiteral("out-window")));
    QTest::mouseClick(window.findChild<QRadioButton *>(QStringLiteral("modeAi1Radio")), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("startBatchButton")), Qt::LeftButton);
    // First a box must appear, then no batch run may remain live, so the run has fully finished
    // before its output folder and report are read.
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return !shown.empty(); }, 60000)) << "no end box";
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.liveBatchRuns() == 0; }, 10000));
    // Only the second line of the end box is checked; it holds the counts.
    const QStringList endLines = shown.front().text.split(QLatin1Char('\n'));
    ASSERT_GE(endLines.size(), 2) << shown.front().text.toStdString();
    // The same counts text is checked again later against the command line's Chinese summary.
    const QString counts = QStringLiteral("写入 1 篇，失败 1 篇，过长 1 篇，空白 1 篇，非文章 1 个");
    EXPECT_EQ(endLines[1], counts) << shown.front().text.toStdString();
    // The unreadable document's reason is told in Chinese, with what to do.
    const QString unreadable = QStringLiteral("坏.docx：无法读取这个 Word 文档");
    EXPECT_TRUE(window.findChild<QTextBrowser *>(QStringLiteral("outputBox"))->toPlainText().contains(unreadable))
        << window.findChild<QTextBrowser *>(QStringLiteral("outputBox"))->toPlainText().toStdString();

    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL asks for Chinese messages; the branch below also accepts the English summary where
    // the system keeps English.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
    cli.setProcessEnvironment(environment);
    // The command line writes its report to a path of the test's choosing outside its output
    // folder, while the window writes its report into its own output folder.
    cli.start(QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai-cli"),
              {QStringLiteral("batch"), QStringLiteral("--mode"), QStringLiteral("AI1"), QStringLiteral("--source"),
               root.filePath(QStringLiteral("in")), QStringLiteral("--output"),
               root.filePath(QStringLiteral("out-cli")), QStringLiteral("--report"),
               root.filePath(QStringLiteral("cli.csv"))});
    ASSERT_TRUE(cli.waitForFinished(120000));
    EXPECT_EQ(cli.exitCode(), 5) << "not every article was written";
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    // Chinese wherever the system's language lets the program choose it
    // (a Windows under Wine may keep English).
    const QStringList summary =
        err.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^(汇总：|summary: )")));
    ASSERT_EQ(summary.size(), 1) << err.toStdString();
    if (summary[0].startsWith(QStringLiteral("汇总："))) {
        EXPECT_EQ(summary[0], QStringLiteral("汇总：") + counts) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("失败：坏.docx — 无法读取这个 Word 文档"))) << err.toStdString();
    } else {
        EXPECT_EQ(summary[0], QStringLiteral("summary: 1 written, 1 failed, 1 too long, 1 blank, 1 not articles"));
    }

    // Four results with one row each; the non-article file has no row, so a report that listed it,
    // or that labelled an outcome differently, would fail both map comparisons.
    const std::map<QString, int> expectedRows{{QStringLiteral("写入"), 1},
                                              {QStringLiteral("失败"), 1},
                                              {QStringLiteral("过长"), 1},
                                              {QStringLiteral("空白"), 1}};
    EXPECT_EQ(reportResults(root.filePath(QStringLiteral("cli.csv"))), expectedRows);
    QFile cliReport(root.filePath(QStringLiteral("cli.csv")));
    ASSERT_TRUE(cliReport.open(QIODevice::ReadOnly));
    // In the command line's report, the reason follows the 失败 result as the next comma field.
    EXPECT_TRUE(QString::fromUtf8(cliReport.readAll()).contains(QStringLiteral("失败,无法读取这个 Word 文档")));
    const QStringList windowReports = QDir(root.filePath(QStringLiteral("out-window")))
                                          .entryList({QStringLiteral("NorvexAI-报告-*.csv")}, QDir::Files);
    ASSERT_EQ(windowReports.size(), 1);
    EXPECT_EQ(reportResults(root.filePath(QStringLiteral("out-window/")) + windowReports[0]), expectedRows);
}

} // namespace
} // namespace norvex::test
