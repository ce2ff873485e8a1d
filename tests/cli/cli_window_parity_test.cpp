// The command-line rewrite gives, byte for byte, what the window shows for the
// same article and the same replacement fields.

#include "MessageBoxes.h"
#include "MainWindow.h"

#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/TestConfig.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace norvex::test {
namespace {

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

TEST(CliWindowParity, EveryModeMatchesTheWindowOutput)
{
    TempProgramDir dir;
    dir.copyResource(QStringLiteral("webtrans.js"));
    GoogleStandIn google;
    BaiduStandIn baidu;
    const auto googleEnv = google.useForGoogle();
    const auto baiduEnv = baidu.useForBaidu();
    const app::ScopedMessageInterceptor noBoxes(
        [](const app::ShownMessage &message) { ADD_FAILURE() << "unexpected box: " << message.text.toStdString(); });

    app::MainWindow window;
    const struct {
        const char *mode;
        const char *radio;
    } modes[] = {{"AI1", "modeAi1Radio"}, {"AI2", "modeAi2Radio"}, {"AI3", "modeAi3Radio"}};
    const QString article = QStringLiteral("今天天气很好&amp;。\n我们去公园散步，看见许多花。");
    const QString search = QStringLiteral("ZH，EN,公园");
    const QString replace = QStringLiteral("中文,英文，花园");

    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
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
        EXPECT_EQ(cliRewrite(QString::fromLatin1(m.mode), search, replace, article, exitCode), shown.toUtf8());
        EXPECT_EQ(exitCode, 0);
    }
}

} // namespace
} // namespace norvex::test
