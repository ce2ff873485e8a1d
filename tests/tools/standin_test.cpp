// norvex-standin as a user runs it: every export line it prints points the
// programs, through the same NORVEX_* variables, at something that answers.

#include "norvex/engine/Modes.h"
#include "norvex/net/HttpSession.h"
#include "norvex/net/FeedbackSender.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/TestConfig.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace norvex::test {
namespace {

// "export NAME='value'" as the stand-in prints it.
QMap<QString, QString> readExports(QProcess &process, int expected)
{
    static const QRegularExpression line(QStringLiteral("^export (NORVEX_[A-Z_]+)='([^']*)'$"));
    QMap<QString, QString> exports;
    const QDeadlineTimer deadline(20000);
    while (exports.size() < expected && !deadline.hasExpired()) {
        if (!process.canReadLine() && !process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        while (process.canReadLine()) {
            const QString text = QString::fromUtf8(process.readLine()).trimmed();
            const QRegularExpressionMatch match = line.match(text);
            EXPECT_TRUE(match.hasMatch()) << "not an export line: " << text.toStdString();
            if (match.hasMatch())
                exports.insert(match.captured(1), match.captured(2));
        }
    }
    return exports;
}

// The stand-in's messages until one contains `text`, or until the deadline.
QString readMessagesUntil(QProcess &process, const QString &text, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    process.setReadChannel(QProcess::StandardError);
    QString messages;
    while (!messages.contains(text) && !deadline.hasExpired()) {
        if (process.bytesAvailable() == 0 && !process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        messages += QString::fromUtf8(process.readAllStandardError());
    }
    return messages;
}

TEST(StandinTest, EveryPrintedLinePointsAtAServiceThatAnswers)
{
    TempProgramDir dir;
    dir.copyResource(QStringLiteral("webtrans.js"));

    QProcess standin;
    standin.start(QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvex-standin"), QStringList());
    ASSERT_TRUE(standin.waitForStarted(10000)) << standin.errorString().toStdString();

    const QStringList needed{QStringLiteral("NORVEX_BAIDU_PORTAL_URL"), QStringLiteral("NORVEX_BAIDU_URL"),
                             QStringLiteral("NORVEX_FEEDBACK_HOST"),    QStringLiteral("NORVEX_FEEDBACK_PORT"),
                             QStringLiteral("NORVEX_GOOGLE_TKK"),       QStringLiteral("NORVEX_GOOGLE_URL"),
                             QStringLiteral("NORVEX_HOME_URL")};
    const QMap<QString, QString> exports = readExports(standin, static_cast<int>(needed.size()));
    ASSERT_EQ(exports.keys(), needed);

    std::vector<ScopedEnv> env;
    for (auto it = exports.constBegin(); it != exports.constEnd(); ++it)
        env.emplace_back(it.key().toLatin1().constData(), it.value().toUtf8());

    // Google alone, then each Baidu pipeline.
    EXPECT_EQ(engine::modeByName(QStringLiteral("AI2")).pipeline(QStringLiteral("你好")),
              QStringLiteral("ZH(EN(EN(你好)))"));
    for (const char *mode : {"AI1", "AI3"}) {
        SCOPED_TRACE(mode);
        EXPECT_NO_THROW(
            EXPECT_FALSE(engine::modeByName(QString::fromLatin1(mode)).pipeline(QStringLiteral("你好")).isEmpty()));
    }

    EXPECT_NO_THROW(net::sendFeedback(QStringLiteral("离线反馈")));

    net::HttpSession session;
    const net::HttpReply home = session.get(exports.value(QStringLiteral("NORVEX_HOME_URL")).toUtf8());
    EXPECT_EQ(home.status, 200);
    EXPECT_TRUE(home.contentType.startsWith("text/html")) << home.contentType.toStdString();
    EXPECT_TRUE(home.body.contains("NorvexAI")) << home.body.toStdString();

    // The feedback text is shown once the stand-in has taken the connection;
    // a stop before that (a slow machine, a sanitizer build) would find it
    // still waiting in the listening socket's queue, where nobody reads it.
    QString messages = readMessagesUntil(standin, QStringLiteral("feedback received: 离线反馈"), 20000);

    // Ctrl+C: a clean stop that reports what arrived.
    ::kill(static_cast<pid_t>(standin.processId()), SIGINT);
    ASSERT_TRUE(standin.waitForFinished(20000));
    EXPECT_EQ(standin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(standin.exitCode(), 0);
    messages += QString::fromUtf8(standin.readAllStandardError());
    EXPECT_TRUE(messages.contains(QStringLiteral("feedback received: 离线反馈"))) << messages.toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("1 feedback and 1 home-page requests"))) << messages.toStdString();
}

} // namespace
} // namespace norvex::test
