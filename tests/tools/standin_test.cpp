// norvex-standin as a user runs it: every export line it prints points the
// programs, through the same NORVEX_* variables, at something that answers.

#include "CurlClient.h"

#include "norvex/engine/Modes.h"
#include "norvex/net/HttpSession.h"
#include "norvex/net/FeedbackSender.h"
#include "norvex/test/EngineRun.h"
#include "norvex/test/GoogleStandIn.h"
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
    EXPECT_EQ(
        engine::modeByName(QStringLiteral("AI2")).pipeline(QStringLiteral("你好"), norvex::test::EngineRun().context()),
        QStringLiteral("ZH(EN(EN(你好)))"));
    for (const char *mode : {"AI1", "AI3"}) {
        SCOPED_TRACE(mode);
        EXPECT_NO_THROW(EXPECT_FALSE(engine::modeByName(QString::fromLatin1(mode))
                                         .pipeline(QStringLiteral("你好"), norvex::test::EngineRun().context())
                                         .isEmpty()));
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
    // Per endpoint, as a soak script reads them: AI2's three Google hops and
    // the one of AI1 and of AI3, all answered by the web endpoint.
    EXPECT_TRUE(messages.contains(QStringLiteral("endpoint google-web: 6 requests\n"))) << messages.toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("endpoint google-gtx: 0 requests\n"))) << messages.toStdString();
}

QString standinPath()
{
    return QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvex-standin");
}

TEST(StandinTest, ServesAProxyAndTheFaultsAskedFor)
{
    const QByteArray password = "pw-never-shown";
    QProcess standin;
    standin.start(standinPath(),
                  {QStringLiteral("--proxy"), QStringLiteral("--proxy-names"), QStringLiteral("--proxy-user"),
                   QStringLiteral("norvex"), QStringLiteral("--proxy-password"), QString::fromLatin1(password),
                   QStringLiteral("--google-fault"), QStringLiteral("429:1"), QStringLiteral("--retry-after"),
                   QStringLiteral("7"), QStringLiteral("--baidu-errno"), QStringLiteral("1022:all")});
    ASSERT_TRUE(standin.waitForStarted(10000)) << standin.errorString().toStdString();
    const QMap<QString, QString> exports = readExports(standin, 8);
    ASSERT_EQ(exports.size(), 8) << exports.keys().join(QLatin1Char(' ')).toStdString();

    // The services under names only the proxy resolves; the rest as before.
    const QString googleUrl = exports.value(QStringLiteral("NORVEX_GOOGLE_URL"));
    const QString baiduUrl = exports.value(QStringLiteral("NORVEX_BAIDU_URL"));
    const QString proxyUrl = exports.value(QStringLiteral("NORVEX_STANDIN_PROXY"));
    EXPECT_TRUE(googleUrl.startsWith(QStringLiteral("http://google.standin:"))) << googleUrl.toStdString();
    EXPECT_TRUE(baiduUrl.startsWith(QStringLiteral("http://baidu.standin:"))) << baiduUrl.toStdString();
    EXPECT_EQ(exports.value(QStringLiteral("NORVEX_BAIDU_PORTAL_URL")), baiduUrl + QStringLiteral("/portal"));
    EXPECT_EQ(exports.value(QStringLiteral("NORVEX_FEEDBACK_HOST")), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(proxyUrl.startsWith(QStringLiteral("http://127.0.0.1:"))) << proxyUrl.toStdString();
    const QByteArray socksUrl = "socks5h" + proxyUrl.toUtf8().mid(4);

    const QByteArray translate = googleUrl.toUtf8() + "/translate_a/single?client=gtx&sl=zh-CN&tl=en&q=hi";
    CurlClient viaHttp(CurlRoute{proxyUrl.toUtf8(), "norvex", password, false});
    const CurlAnswer refused = viaHttp.get(translate);
    EXPECT_EQ(refused.status, 429) << refused.error.toStdString();
    EXPECT_EQ(refused.header("Retry-After"), "7");
    EXPECT_TRUE(refused.body.contains("unusual traffic")) << refused.body.toStdString();
    const CurlAnswer answered = viaHttp.get(translate);
    EXPECT_EQ(answered.status, 200) << answered.error.toStdString();
    EXPECT_EQ(answered.body, GoogleStandIn::Reply::defaultBody(true, QStringLiteral("hi")));

    CurlClient viaSocks(CurlRoute{socksUrl, "norvex", password, false});
    const CurlAnswer baidu = viaSocks.post(baiduUrl.toUtf8() + "/v2transapi", "from=zh&to=en&query=x");
    EXPECT_EQ(baidu.code, CURLE_OK) << baidu.error.toStdString();
    EXPECT_TRUE(baidu.body.contains("\"errno\":1022")) << baidu.body.toStdString();

    CurlClient withoutCredentials(CurlRoute{proxyUrl.toUtf8(), {}, {}, false});
    EXPECT_EQ(withoutCredentials.get(translate).status, 407);

    ::kill(static_cast<pid_t>(standin.processId()), SIGINT);
    ASSERT_TRUE(standin.waitForFinished(20000));
    EXPECT_EQ(standin.exitCode(), 0);
    const QString messages = QString::fromUtf8(standin.readAllStandardError());
    for (const QString &line :
         {QStringLiteral("Google answers 429 to the next 1 request(s) with Retry-After: 7"),
          QStringLiteral("Baidu's translation answers errno 1022 to every request"),
          QStringLiteral("proxy: http GET google.standin:"), QStringLiteral("proxy: socks5 baidu.standin:"),
          QStringLiteral("credentials refused"), QStringLiteral("the proxy handled 4")}) {
        EXPECT_TRUE(messages.contains(line)) << line.toStdString() << " not in:\n" << messages.toStdString();
    }
    EXPECT_FALSE(messages.contains(QString::fromLatin1(password))) << messages.toStdString();
}

TEST(StandinTest, RefusesOptionsItCannotServe)
{
    const QStringList cases[] = {
        {QStringLiteral("--google-fault"), QStringLiteral("42")},
        {QStringLiteral("--google-fault"), QStringLiteral("429:0")},
        {QStringLiteral("--google-fault"), QStringLiteral("429:some")},
        {QStringLiteral("--retry-after"), QStringLiteral("5")},
        {QStringLiteral("--google-fault"), QStringLiteral("503:all"), QStringLiteral("--retry-after"),
         QStringLiteral("-1")},
        {QStringLiteral("--baidu-errno"), QStringLiteral("errno")},
        {QStringLiteral("--fault-mix"), QStringLiteral("-3")},
        {QStringLiteral("--proxy-names")},
        {QStringLiteral("--proxy"), QStringLiteral("--proxy-user"), QStringLiteral("norvex")},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess standin;
        standin.start(standinPath(), arguments);
        ASSERT_TRUE(standin.waitForFinished(20000));
        EXPECT_NE(standin.exitCode(), 0);
        EXPECT_TRUE(standin.readAllStandardOutput().isEmpty());
        const QByteArray message = standin.readAllStandardError();
        EXPECT_TRUE(message.startsWith("norvex-standin: --")) << message.toStdString();
    }
}

} // namespace
} // namespace norvex::test
