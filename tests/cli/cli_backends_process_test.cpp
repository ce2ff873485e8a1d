// norvexai-cli with more than one back-end per hop: the real executable
// against the loopback stand-ins, pointed at them through the NORVEX_*
// variables and the command line's back-end flags, as a user would.

#include "CliRun.h"
#include "RewriteCommand.h"

#include "norvex/BuildConfig.h"
#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/RewritePieces.h"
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

#include <cstdio>
#include <functional>
#include <memory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace norvex::test {
namespace {

const QString kArticle = QStringLiteral("春天来了。\n花开了，鸟儿在唱歌。");

// Every stand-in, the environment pointing at each; no retries, so a
// failing web endpoint is passed over at once.
class CliBackendsTest : public ::testing::Test {
protected:
    // The Baidu web hop signs with webtrans.js from the program folder (see the signing-script
    // test below), so each test gets a copy.
    CliBackendsTest() { dir.copyResource(QStringLiteral("webtrans.js")); }

    // Each run uses the rewrite command with no retries, passes the extra flags after the fixed
    // ones, and sends the article as UTF-8 on standard input.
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
            // A fault from the last iteration would spoil the baseline run.
            google.clearFault();
            const CliRun working = rewrite(QString::fromLatin1(mode));
            ASSERT_EQ(working.exitCode, 0) << working.err.toStdString();
            EXPECT_TRUE(working.err.isEmpty()) << working.err.toStdString();

            GoogleStandIn::Fault fault;
            fault.status = status;
            fault.webOnly = true;
            google.setFault(fault);
            // The same article and mode as the baseline run, so the output must match byte for
            // byte.
            const CliRun failing = rewrite(QString::fromLatin1(mode));
            EXPECT_EQ(failing.exitCode, 0) << failing.err.toStdString();
            EXPECT_EQ(failing.out, working.out);
            // Proves the fault was actually hit, not skipped.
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

TEST_F(CliBackendsTest, ABatchSaysThePassingOverOncePerArticle)
{
    const QTemporaryDir source;
    const QTemporaryDir output;
    const QStringList names{QStringLiteral("一.txt"), QStringLiteral("二.txt")};
    for (const QString &name : names) {
        QFile file(source.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = kArticle.toUtf8();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    GoogleStandIn::Fault fault;
    fault.status = 500;
    fault.webOnly = true;
    google.setFault(fault);

    // The batch reads its articles from the source folder, so no standard input is given.
    const CliRun run = runCli({QStringLiteral("batch"), QStringLiteral("--mode"), QStringLiteral("AI1"),
                               QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("--source"),
                               source.path(), QStringLiteral("--output"), output.path()},
                              {});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const QString &name : names)
        EXPECT_TRUE(QFile::exists(output.filePath(name))) << name.toStdString();
    // Two articles, so two notices: one per article, not one per piece or per run.
    EXPECT_EQ(QString::fromUtf8(run.err).count(QStringLiteral("Google zh→en: web failed (")), names.size())
        << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.err).count(QStringLiteral("served by gtx")), names.size());
}

TEST_F(CliBackendsTest, BaiduWebFailingIsServedByTheOpenApi)
{
    for (const char *mode : {"AI1", "AI3"}) {
        SCOPED_TRACE(mode);
        // The baseline run needs the web service working again after the last iteration's error.
        baidu.clearServiceError();
        const CliRun working = rewrite(QString::fromLatin1(mode), baiduApiFlags());
        ASSERT_EQ(working.exitCode, 0) << working.err.toStdString();

        // Every Baidu web request gets service error 1022, so each Baidu hop must go to the open
        // API.
        baidu.setServiceError(BaiduStandIn::ServiceError{1022, BaiduStandIn::ServiceError::kAll});
        const CliRun failing = rewrite(QString::fromLatin1(mode), baiduApiFlags());
        EXPECT_EQ(failing.exitCode, 0) << failing.err.toStdString();
        EXPECT_FALSE(baiduApi.requests().empty());
        EXPECT_TRUE(failing.err.contains("web failed (") && failing.err.contains("served by api"))
            << failing.err.toStdString();
        // The key is the user's secret, the appid is not.
        EXPECT_FALSE(failing.err.contains(BaiduApiStandIn::kKey));
        // AI3 sends Chinese in, so both Baidu back-ends translate the same way and the outputs are
        // equal.
        if (QString::fromLatin1(mode) == QLatin1String("AI3")) {
            // Chinese in, so both stand-ins are asked for the same direction.
            EXPECT_EQ(failing.out, working.out);
        } else {
            // The web stand-in guesses the language of Google's stand-in
            // English, which still holds the Chinese; the open API is told
            // English to Chinese. So each line is the API's Chinese of it.
            for (const QByteArray &line : failing.out.split('\n')) {
                if (!line.isEmpty()) {
                    EXPECT_TRUE(line.startsWith("ZH<")) << line.toStdString();
                }
            }
        }
    }
}

TEST_F(CliBackendsTest, GoogleLlmSendsTheGoogleHopsToTheChatModel)
{
    // AI2: both hops are Google's.
    const CliRun run = rewrite(QStringLiteral("AI2"), {QStringLiteral("--google"), QStringLiteral("llm")},
                               QStringLiteral("春天来了。"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(google.requestCount(), 0u);
    // Three hops (to English, then the round trip), each handed the one
    // before's answer; the last answer is the result.
    const std::vector<ChatStandIn::Request> requests = chat.requests();
    ASSERT_EQ(requests.size(), 3u);
    QString text = QStringLiteral("春天来了。");
    for (const ChatStandIn::Request &request : requests) {
        EXPECT_EQ(request.text, text);
        text = ChatStandIn::answerFor(request.instruction, request.text);
    }
    EXPECT_EQ(QString::fromUtf8(run.out).trimmed(), text);
    // The final answer nests the earlier ones, which shows each answer was handed on.
    EXPECT_TRUE(text.startsWith(QStringLiteral("ZH(EN("))) << text.toStdString();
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
    // For this key, mid(3, 10) is "wrong-key-", a stretch after the prefix, so the masked form may
    // not leak a long part of the key.
    EXPECT_FALSE(run.err.contains(wrongKey.mid(3, 10).toUtf8()));
}

// A key typed on the command line is blanked from the program's arguments as
// it starts: /proc/PID/cmdline, which every local user may read, no longer
// holds it while the rewrite waits on the model, and the model still gets
// it. The variable holds another key, so the typed one is shown to be used.
TEST_F(CliBackendsTest, AKeyTypedOnTheCommandLineLeavesTheProcessList)
{
    // Reading another process's arguments needs /proc.
    if (!QFile::exists(QStringLiteral("/proc/self/cmdline")))
        GTEST_SKIP() << "no /proc on this system: the process list is read another way";
    const QString key = QString::fromLatin1(ChatStandIn::kKey);
    // The variable holds a different key, so the Bearer check below shows the typed key was the
    // one used.
    const ScopedEnv otherKey("NORVEX_LLM_KEY", "sk-variable-not-used-0123");
    // The separate-value form and the = form are both checked.
    const QStringList forms[] = {
        {QStringLiteral("--llm-key"), key},
        {QStringLiteral("--llm-key=") + key},
    };
    for (const QStringList &form : forms) {
        SCOPED_TRACE(form.first().left(10).toStdString());
        const std::size_t before = chat.requests().size();
        // Replies are held, so the program sits waiting on the model while its /proc entry is
        // read.
        chat.holdReplies(true);
        QByteArray shown;
        const CliRun run =
            runCli(QStringList{QStringLiteral("rewrite"), QStringLiteral("--mode"), QStringLiteral("AI4")} + form,
                   kArticle.toUtf8(), [&](qint64 processId) {
                       // Reads the arguments only once the request has arrived, which is after the
                       // program has started and blanked the key.
                       EXPECT_TRUE(chat.waitForRequests(before + 1));
                       QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(processId));
                       if (cmdline.open(QIODevice::ReadOnly))
                           shown = cmdline.read(64 * 1024);
                       // Lets the held reply go so the run can end.
                       chat.releaseReplies();
                   });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The flag name must still be there, which shows these bytes are this program's arguments.
        EXPECT_TRUE(shown.contains("--llm-key")) << "not the program's arguments: " << shown.toStdString();
        EXPECT_FALSE(shown.contains(key.toUtf8()));
        EXPECT_FALSE(shown.contains(key.mid(3, 8).toUtf8())) << "a part of the key is still there";
        ASSERT_GT(chat.requests().size(), before);
        EXPECT_EQ(chat.requests().back().authorization, "Bearer " + key.toUtf8());
    }
}

// A key kept off the command line: from NORVEX_BAIDU_APPID and
// NORVEX_BAIDU_KEY, or from a key file that only its owner may read (which
// wins over the variable). A key file open to others, a missing one, or a
// key file and a key together stop the program before any request.
TEST_F(CliBackendsTest, KeysFromTheVariablesOrAnOwnerOnlyFile)
{
    const QTemporaryDir files;
    // Writes the key file, closes it, and only then sets its permissions.
    const auto keyFile = [&files](const char *name, const QByteArray &content, QFileDevice::Permissions permissions) {
        const QString path = files.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        file.close();
        EXPECT_TRUE(file.setPermissions(permissions));
        return path;
    };
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString baiduKeyFile = keyFile("baidu.key", QByteArray(BaiduApiStandIn::kKey) + "\n", ownerOnly);
    const QString chatKeyFile =
        keyFile("chat.key", QByteArray("  ") + ChatStandIn::kKey + "\r\nnext line\n", ownerOnly);
    const QString openKeyFile =
        keyFile("open.key", BaiduApiStandIn::kKey, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString missing = files.filePath(QStringLiteral("missing.key"));
    const QStringList apiOnly{QStringLiteral("--baidu"), QStringLiteral("api")};
    const QStringList appid{QStringLiteral("--baidu-appid"), QString::fromLatin1(BaiduApiStandIn::kAppid)};

    struct Case {
        const char *name;
        std::vector<std::pair<const char *, QByteArray>> environment;
        QString mode;
        QStringList flags;
        int exitCode;
        const char *says; // on standard error, for a refusal
    };
    std::vector<Case> cases{
        {"the variables",
         {{"NORVEX_BAIDU_APPID", BaiduApiStandIn::kAppid}, {"NORVEX_BAIDU_KEY", BaiduApiStandIn::kKey}},
         QStringLiteral("AI3"),
         apiOnly,
         0,
         ""},
        {"a Baidu key file over the variable",
         {{"NORVEX_BAIDU_KEY", "NotTheKey0123456789"}},
         QStringLiteral("AI3"),
         apiOnly + appid + QStringList{QStringLiteral("--baidu-key-file"), baiduKeyFile},
         0,
         ""},
        {"a chat key file's first line, trimmed, over the variable",
         {{"NORVEX_LLM_KEY", "sk-not-the-key-0123456789"}},
         QStringLiteral("AI4"),
         {QStringLiteral("--llm-key-file"), chatKeyFile},
         0,
         ""},
        {"a key file and a key",
         {},
         QStringLiteral("AI3"),
         apiOnly + appid +
             QStringList{QStringLiteral("--baidu-key-file"), baiduKeyFile, QStringLiteral("--baidu-key"),
                         QString::fromLatin1(BaiduApiStandIn::kKey)},
         2,
         "give one of them"},
        {"a missing key file",
         {},
         QStringLiteral("AI4"),
         {QStringLiteral("--llm-key-file"), missing},
         2,
         "cannot be read"},
    };
#ifndef _WIN32
    // Windows keeps who may read a file in access lists, which are not asked.
    cases.push_back({"a key file others may read",
                     {},
                     QStringLiteral("AI3"),
                     apiOnly + appid + QStringList{QStringLiteral("--baidu-key-file=") + openKeyFile},
                     2,
                     "chmod 600"});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The variables of a case live only for its iteration.
        std::vector<ScopedEnv> environment;
        for (const auto &[name, value] : c.environment)
            environment.emplace_back(name, value);
        // Counts before the run, so a refusal can be shown to have sent nothing to any back-end.
        const std::size_t apiBefore = baiduApi.requests().size();
        const std::size_t chatBefore = chat.requests().size();
        const std::size_t webBefore = google.requestCount() + baidu.requestCount();

        const CliRun run = rewrite(c.mode, c.flags);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        // The keys never appear on standard error, whether the run succeeds or is refused.
        EXPECT_FALSE(run.err.contains(BaiduApiStandIn::kKey)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(ChatStandIn::kKey)) << run.err.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
            EXPECT_EQ(baiduApi.requests().size(), apiBefore) << "sent all the same";
            EXPECT_EQ(chat.requests().size(), chatBefore) << "sent all the same";
            EXPECT_EQ(google.requestCount() + baidu.requestCount(), webBefore) << "sent all the same";
            continue;
        }
        if (c.mode == QLatin1String("AI4")) {
            ASSERT_GT(chat.requests().size(), chatBefore);
            EXPECT_EQ(chat.requests().back().authorization, QByteArray("Bearer ") + ChatStandIn::kKey);
        } else {
            const std::vector<BaiduApiStandIn::Request> requests = baiduApi.requests();
            ASSERT_GT(requests.size(), apiBefore);
            EXPECT_TRUE(requests.back().accepted) << "the sign was made with another key";
        }
    }
}

TEST_F(CliBackendsTest, AnUnusableInstructionFileStopsBeforeAnyRequest)
{
    const QTemporaryDir files;
    const QString notUtf8 = files.filePath(QStringLiteral("gbk.txt"));
    QFile file(notUtf8);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Bytes the program must reject as not UTF-8.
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
    // Checked after both cases: neither bad instruction file reached a back-end.
    EXPECT_EQ(google.requestCount(), 0u);
}

// Whichever back-end sent a reply that is no text (or nothing, or far too
// much), the command fails with the technical line and, on a line of its
// own, the Chinese sentence; an over-long reply is never the article's "too
// long" (exit status 3).
TEST_F(CliBackendsTest, AReplyThatIsNoRewriteFailsWithItsChineseSentence)
{
    // Wraps a JSON value as the message content of one finished chat reply.
    const auto chatContent = [](const QByteArray &content) {
        return ChatStandIn::Reply::whole(R"({"choices":[{"message":{"content":)" + content +
                                         R"(},"finish_reason":"stop"}]})");
    };
    // 200000 one-string segments and a closing element: valid JSON, but far past what a reply may
    // hold.
    QByteArray manySegments = "[[";
    for (int i = 0; i < 200'000; ++i)
        manySegments += R"(["a"],)";
    manySegments += R"([null,null,"a"]],null,"zh-CN"])";
    const struct {
        const char *what;
        QString mode;
        QStringList options;
        std::function<void()> arrange;
        QString sentence;
    } cases[] = {
        {"gtx, an escaped NUL",
         QStringLiteral("AI2"),
         {QStringLiteral("--google"), QStringLiteral("gtx")},
         [this] { google.enqueue(GoogleStandIn::Reply::json(R"([[["春\u0000天","春天"]]])")); },
         // Read as the web endpoint's reply is: with its status.
         QStringLiteral("Google 翻译（免令牌接口） 的回复无法读取（HTTP 200），服务可能已改版或回复被网络拦截")},
        {"Google web, a number for the text",
         QStringLiteral("AI2"),
         {QStringLiteral("--google"), QStringLiteral("web")},
         [this] { google.enqueue(GoogleStandIn::Reply::json(R"([[[123,"春天"]]])")); },
         QStringLiteral("Google 翻译 的回复无法读取（HTTP 200），服务可能已改版或回复被网络拦截")},
        {"Google web, 200000 segments",
         QStringLiteral("AI2"),
         {QStringLiteral("--google"), QStringLiteral("web")},
         [&] { google.enqueue(GoogleStandIn::Reply::json(manySegments)); },
         QStringLiteral("Google 翻译 的回复过长，超出能处理的长度，未写入；服务可能出错，请稍后再试或把文章分成几篇")},
        {"the open API, a lone surrogate", QStringLiteral("AI3"),
         QStringList{QStringLiteral("--baidu"), QStringLiteral("api")} + baiduApiFlags(),
         [this] { baiduApi.enqueueReply(R"({"trans_result":[{"src":"春天","dst":"\ud800"}]})"); },
         QStringLiteral("百度翻译开放平台 的回复无法读取，服务可能已改版或回复被网络拦截")},
        {"the chat model, true for the text",
         QStringLiteral("AI4"),
         {},
         [&] { chat.enqueue(chatContent("true")); },
         QStringLiteral("大模型接口 的回复无法读取，服务可能已改版或回复被网络拦截")},
        {"the chat model, nothing",
         QStringLiteral("AI4"),
         {},
         [&] { chat.enqueue(chatContent(R"("")")); },
         QStringLiteral("大模型接口 返回的结果为空，未写入；服务可能出错，请稍后再试")},
        {"the chat model, thoughts only",
         QStringLiteral("AI4"),
         {},
         [&] { chat.enqueue(chatContent(R"("<think>想了又想")")); },
         QStringLiteral("大模型接口 返回的结果为空，未写入；服务可能出错，请稍后再试")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Queues one bad reply for the hop under test before the run.
        c.arrange();
        const CliRun run = rewrite(c.mode, c.options, QStringLiteral("春天"));
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // Empty lines are dropped, so the check reads the first and last lines of text: the
        // technical line first and the Chinese sentence last.
        const QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2) << run.err.toStdString();
        EXPECT_EQ(lines.last(), c.sentence) << run.err.toStdString();
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("norvexai-cli: rewrite failed: ")))
            << run.err.toStdString();
    }
}

// The same two lines when the signing script will not run. In this process,
// whose program folder (and so webtrans.js) is the test's own.
TEST(CliRewrite, ASigningScriptThatWillNotRunSaysSoInChinese)
{
    const TempProgramDir dir;
    // The extra closing brace keeps this script from parsing.
    dir.writeFile(QStringLiteral("webtrans.js"), "function e(r) { return ; } }");
    BaiduStandIn baidu;
    const BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
    // Calls runRewrite in this process, so the program folder holding the broken script is the
    // test's own.
    cli::CliOptions options;
    options.command = cli::CliOptions::Command::rewrite;
    options.mode = QStringLiteral("AI3");
    // Temporary streams stand in for standard output and standard error, with fclose as the
    // deleter.
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> out(std::tmpfile(), &std::fclose);
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> err(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(out && err);
    EXPECT_EQ(cli::runRewrite(options, QStringLiteral("春天").toUtf8(), out.get(), err.get()), 1);
    // Rewinds to read back what was written to err.
    std::rewind(err.get());
    QByteArray said;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, err.get())) > 0;)
        said.append(buffer, static_cast<int>(n));
    const QStringList lines = QString::fromUtf8(said).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << said.toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("signing script"))) << said.toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("签名脚本 webtrans.js 无法运行，请检查或恢复签名脚本"));
    // A position of 0 means no result was written to out.
    EXPECT_EQ(std::ftell(out.get()), 0L) << "nothing is written as a result";
}

// Paragraphs long enough that the article goes to the model in several
// pieces, separated by the article's own (uneven) breaks.
QString longArticle()
{
    const QString sentence = QStringLiteral("这是一句用来测试分段改写的句子，内容并不重要。");
    const QStringList breaks{QStringLiteral("\n\n"), QStringLiteral("\n　　"), QString()};
    // The article opens with a full-width indent. Paragraphs of 40, 41 and 42 sentences are
    // followed by a blank line, a line break with an indent, and nothing at the end.
    QString article = QStringLiteral("　　");
    for (int paragraph = 0; paragraph < 3; ++paragraph)
        article += sentence.repeated(40 + paragraph) + breaks.at(paragraph);
    return article;
}

TEST_F(CliBackendsTest, Ai4GivesEachPiecesRewriteJoinedWithTheArticlesBreaks)
{
    const QString article = longArticle();
    // Cuts the article the same way the program does, so the expected output and requests can be
    // built here.
    const QVector<engine::RewritePiece> pieces = engine::cutForRewriting(article);
    ASSERT_GE(pieces.size(), 3);
    QString expected;
    // Each piece's leading text, its rewrite and its own separator, so the article's breaks
    // survive as they were.
    for (const engine::RewritePiece &piece : pieces)
        expected += piece.before + ChatStandIn::answerFor(engine::defaultRewriteInstruction(), piece.text) +
                    piece.separatorAfter;

    const CliRun run = rewrite(QStringLiteral("AI4"), {}, article);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.out), expected);
    EXPECT_EQ(google.requestCount() + baidu.requestCount(), 0u);
    const std::vector<ChatStandIn::Request> requests = chat.requests();
    // Exactly one request per piece, in article order, each with the default instruction.
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(pieces.size()));
    for (int i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(requests.at(i).text, pieces.at(i).text);
        EXPECT_EQ(requests.at(i).instruction, engine::defaultRewriteInstruction());
    }
}

TEST_F(CliBackendsTest, Ai4TellsTheModelTheInstructionFromTheFile)
{
    const QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("指令.txt"));
    const QString instruction = QStringLiteral("请用更口语化的方式改写，只输出正文。");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(instruction.toUtf8()), instruction.toUtf8().size());
    file.close();

    const CliRun run =
        rewrite(QStringLiteral("AI4"), {QStringLiteral("--llm-prompt"), path}, QStringLiteral("春天来了。"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.out), ChatStandIn::answerFor(instruction, QStringLiteral("春天来了。")));
    const std::vector<ChatStandIn::Request> requests = chat.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The file's text, as written, is the instruction sent to the model.
    EXPECT_EQ(requests.front().instruction, instruction);
}

TEST_F(CliBackendsTest, Ai4WithAWrongKeyFailsNamingItMasked)
{
    const QString wrongKey = QStringLiteral("sk-another-wrong-key-24680");
    const CliRun run = rewrite(QStringLiteral("AI4"), {QStringLiteral("--llm-key"), wrongKey});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(engine::maskedKey(wrongKey))) << run.err.toStdString();
    // Also on AI4, the wrong key shows only in its masked form.
    EXPECT_FALSE(run.err.contains(wrongKey.toUtf8()));
}

} // namespace
} // namespace norvex::test
