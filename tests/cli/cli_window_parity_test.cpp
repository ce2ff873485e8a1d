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
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/TestConfig.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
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

QByteArray cliRewrite(const QString &mode, const QString &search, const QString &replace, const QString &article,
                      int &exitCode)
{
    QProcess process;
    process.start(QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai-cli"),
                  {QStringLiteral("rewrite"), QStringLiteral("--mode"), mode, QStringLiteral("--search"), search,
                   QStringLiteral("--replace"), replace});
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(article.toUtf8());
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// The article as a batch writes it, read back as a batch reads articles.
QString batchRewrite(const QString &mode, const QString &search, const QString &replace, const QString &article)
{
    const QTemporaryDir source;
    const QTemporaryDir output;
    QFile file(source.filePath(QStringLiteral("文章.txt")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(article.toUtf8()) > 0);
    file.close();
    engine::Mode quick = engine::modeByName(mode);
    quick.batchPause = 0ms; // the pause spaces articles out; this run has one
    batch::BatchWorker worker(quick, engine::splitTerms(search), engine::splitTerms(replace),
                              batch::BatchWorker::Folders{source.path(), output.path()},
                              &norvex::settings::currentSettings);
    worker.start();
    EXPECT_TRUE(finishRun(worker, std::chrono::minutes(1)));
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
    const app::ScopedMessageInterceptor noBoxes(
        [](const app::ShownMessage &message) { ADD_FAILURE() << "unexpected box: " << message.text.toStdString(); });

    app::MainWindow window;
    const struct {
        const char *mode;
        const char *radio;
    } modes[] = {{"AI1", "modeAi1Radio"}, {"AI2", "modeAi2Radio"}, {"AI3", "modeAi3Radio"}, {"AI4", "modeAi4Radio"}};
    const QString article = QStringLiteral("今天天气很好&amp;。\n我们去公园散步，看见许多花。\n\n第二段。");
    const QString search = QStringLiteral("ZH，EN,公园");
    const QString replace = QStringLiteral("中文,英文，花园");

    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        const QString mode = QString::fromLatin1(m.mode);
        window.findChild<QTextEdit *>(QStringLiteral("inputBox"))->setPlainText(article);
        window.findChild<QLineEdit *>(QStringLiteral("searchTermsEdit"))->setText(search);
        window.findChild<QLineEdit *>(QStringLiteral("replacementsEdit"))->setText(replace);
        QTest::mouseClick(window.findChild<QRadioButton *>(QString::fromLatin1(m.radio)), Qt::LeftButton);
        auto *const generate = window.findChild<QPushButton *>(QStringLiteral("generateButton"));
        QTest::mouseClick(generate, Qt::LeftButton);
        // The rewrite runs on its own thread; the button is back when it has returned.
        ASSERT_TRUE(QTest::qWaitFor([generate] { return generate->isEnabled(); }, 30000));
        const QString shown = window.findChild<QTextBrowser *>(QStringLiteral("outputBox"))->toPlainText();
        ASSERT_FALSE(shown.isEmpty());
        ASSERT_NE(shown, QStringLiteral("AI写作失败！"));

        int exitCode = -1;
        EXPECT_EQ(cliRewrite(mode, search, replace, article, exitCode), shown.toUtf8());
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(batchRewrite(mode, search, replace, article), shown);
    }
    norvex::settings::setCurrentEngineSettings(engine::EngineSettings{});
}

} // namespace
} // namespace norvex::test
