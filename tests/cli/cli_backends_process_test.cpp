// norvexai-cli with more than one back-end per hop: the real executable
// against the loopback stand-ins, pointed at them through the NORVEX_*
// variables and the command line's back-end flags, as a user would.

#include "norvex/BuildConfig.h"
#include "norvex/engine/EngineSettings.h"
#include "norvex/test/BaiduApiStandIn.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/ChatStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/TestConfig.h"
#include "norvex/test/UserConfigHome.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace norvex::test {
namespace {

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CliRun runCli(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai-cli"), arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

const QString kArticle = QStringLiteral("春天来了。\n花开了，鸟儿在唱歌。");

// Every stand-in, the environment pointing at each; no retries, so a
// failing web endpoint is passed over at once.
class CliBackendsTest : public ::testing::Test {
protected:
    CliBackendsTest() { dir.copyResource(QStringLiteral("webtrans.js")); }

    CliRun rewrite(const QString &mode, const QStringList &extra = {}, const QString &article = kArticle)
    {
        return runCli(QStringList{QStringLiteral("rewrite"), QStringLiteral("--mode"), mode,
                                  QStringLiteral("--retries"), QStringLiteral("0")} +
                          extra,
                      article.toUtf8());
    }

    static QStringList baiduApiFlags()
    {
        return {QStringLiteral("--baidu-appid"), QString::fromLatin1(BaiduApiStandIn::kAppid),
                QStringLiteral("--baidu-key"), QString::fromLatin1(BaiduApiStandIn::kKey)};
    }

    ScopedEnv englishMessages{"LC_ALL", "C.UTF-8"};
    UserConfigHome config;
    TempProgramDir dir;
    GoogleStandIn google;
    BaiduStandIn baidu;
    BaiduApiStandIn baiduApi;
    ChatStandIn chat;
    GoogleStandIn::Environment googleEnv = google.useForGoogle();
    BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
    ScopedEnv gtxEnv{"NORVEX_GOOGLE_GTX_URL", google.baseUrl().toUtf8()};
    ScopedEnv baiduApiEnv = baiduApi.useForBaiduApi();
    ChatStandIn::Environment chatEnv = chat.useForLlm();
};

TEST_F(CliBackendsTest, GoogleWebFailingIsServedByGtxWithTheSameResult)
{
    for (const int status : {500, 429}) {
        for (const char *mode : {"AI1", "AI2", "AI3"}) {
            SCOPED_TRACE(std::to_string(status) + " " + mode);
            google.clearFault();
            const CliRun working = rewrite(QString::fromLatin1(mode));
            ASSERT_EQ(working.exitCode, 0) << working.err.toStdString();
            EXPECT_TRUE(working.err.isEmpty()) << working.err.toStdString();

            GoogleStandIn::Fault fault;
            fault.status = status;
            fault.webOnly = true;
            google.setFault(fault);
            const CliRun failing = rewrite(QString::fromLatin1(mode));
            EXPECT_EQ(failing.exitCode, 0) << failing.err.toStdString();
            EXPECT_EQ(failing.out, working.out);
            EXPECT_GT(google.faultedCount(), 0u);
            const QString said = QString::fromUtf8(failing.err);
            EXPECT_TRUE(said.contains(QStringLiteral("Google zh→en: web failed (")) &&
                        said.contains(QStringLiteral("); served by gtx")))
                << failing.err.toStdString();
            // Once per hop and article, however many pieces went over.
            EXPECT_EQ(said.count(QStringLiteral("Google zh→en: web failed")), 1) << failing.err.toStdString();
        }
    }
}

TEST_F(CliBackendsTest, BaiduWebFailingIsServedByTheOpenApiWithTheSameResult)
{
    for (const char *mode : {"AI1", "AI3"}) {
        SCOPED_TRACE(mode);
        baidu.clearServiceError();
        const CliRun working = rewrite(QString::fromLatin1(mode), baiduApiFlags());
        ASSERT_EQ(working.exitCode, 0) << working.err.toStdString();

        baidu.setServiceError(BaiduStandIn::ServiceError{1022, BaiduStandIn::ServiceError::kAll});
        const CliRun failing = rewrite(QString::fromLatin1(mode), baiduApiFlags());
        EXPECT_EQ(failing.exitCode, 0) << failing.err.toStdString();
        EXPECT_EQ(failing.out, working.out);
        EXPECT_FALSE(baiduApi.requests().empty());
        EXPECT_TRUE(failing.err.contains("served by api")) << failing.err.toStdString();
        // The key is the user's secret, the appid is not.
        EXPECT_FALSE(failing.err.contains(BaiduApiStandIn::kKey));
    }
}

TEST_F(CliBackendsTest, GoogleLlmSendsTheGoogleHopsToTheChatModel)
{
    const CliRun run = rewrite(QStringLiteral("AI1"), {QStringLiteral("--google"), QStringLiteral("llm")},
                               QStringLiteral("春天来了。"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(google.requestCount(), 0u);
    ASSERT_EQ(chat.requests().size(), 2u);
    EXPECT_EQ(QString::fromUtf8(run.out).trimmed(), QStringLiteral("ZH(EN(春天来了。))"));
}

TEST_F(CliBackendsTest, AWrongChatKeyFailsNamingItMasked)
{
    const QString wrongKey = QStringLiteral("sk-wrong-key-987654321");
    const CliRun run = rewrite(QStringLiteral("AI1"), {QStringLiteral("--google"), QStringLiteral("llm"),
                                                       QStringLiteral("--llm-key"), wrongKey});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(engine::maskedKey(wrongKey))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(wrongKey.toUtf8()));
    EXPECT_FALSE(run.err.contains(wrongKey.mid(3, 10).toUtf8()));
}

TEST_F(CliBackendsTest, AnUnusableInstructionFileStopsBeforeAnyRequest)
{
    const QTemporaryDir files;
    const QString notUtf8 = files.filePath(QStringLiteral("gbk.txt"));
    QFile file(notUtf8);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray("\xb8\xc4\xd0\xb4")), 4);
    file.close();
    const struct {
        QString path;
        const char *says;
    } cases[] = {
        {notUtf8, "is not UTF-8 text"},
        {files.filePath(QStringLiteral("missing.txt")), "cannot be read"},
    };
    for (const auto &[path, says] : cases) {
        SCOPED_TRACE(says);
        const CliRun run = rewrite(QStringLiteral("AI1"), {QStringLiteral("--llm-prompt"), path});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(says)) << run.err.toStdString();
    }
    EXPECT_EQ(google.requestCount(), 0u);
}

} // namespace
} // namespace norvex::test
