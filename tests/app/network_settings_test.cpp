// Getting through, as the window shows it: the "网络设置" dialog (its fields,
// the settings file, "测试连接"), the explanation under a failed rewrite and
// a batch that waits out a blocked service.

#include "NetworkSettingsDialog.h"
#include "NetworkStartup.h"
#include "RewriteFailureText.h"
#include "WindowTestSupport.h"

#include "norvex/settings/CurrentSettings.h"
#include "norvex/batch/BatchEvent.h"
#include "norvex/net/NetworkSettings.h"
#include "norvex/net/ServiceFailure.h"
#include "norvex/settings/SettingsFiles.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/ConnectionTest.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/ForwardProxy.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ScopedNetworkSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBrowser>

#include <optional>
#include <stdexcept>

namespace norvex::test {
namespace {

using app::NetworkSettingsDialog;
using net::ProxyChoice;

const QString kSecret = QStringLiteral("s3cret");

net::NetworkSettings storedExample()
{
    net::NetworkSettings settings;
    settings.googleProxy = ProxyChoice::parse(QStringLiteral("http://alice:s3cret@127.0.0.1:3128"));
    settings.baiduProxy = ProxyChoice::parse(QStringLiteral("none"));
    settings.retry.retries = 3;
    settings.retry.maxWait = std::chrono::seconds(20);
    settings.blockWait = std::chrono::seconds(600);
    return settings;
}

class NetworkSettingsDialogTest : public WindowTest {
protected:
    NetworkSettingsDialogTest()
    {
        norvex::settings::setCurrentNetworkSettings(net::NetworkSettings{});
        norvex::settings::setCurrentEngineSettings(engine::EngineSettings{});
        // Baidu's web back-end signs with the program's script, as in a rewrite.
        dir.copyAllResources();
    }
    ~NetworkSettingsDialogTest() override
    {
        norvex::settings::setCurrentNetworkSettings(net::NetworkSettings{});
        norvex::settings::setCurrentEngineSettings(engine::EngineSettings{});
    }

    template <typename T> static T *field(const QDialog &dialog, const char *name)
    {
        T *found = dialog.findChild<T *>(QString::fromLatin1(name));
        if (!found)
            ADD_FAILURE() << "no field " << name;
        return found;
    }
    static void chooseRoute(const QDialog &dialog, const char *box, const QString &label)
    {
        auto *route = field<QComboBox>(dialog, box);
        route->setCurrentIndex(route->findText(label));
        ASSERT_EQ(route->currentText(), label);
    }
    // Every text a person can read in the dialog, but the fields' own.
    static QStringList labelTexts(const QDialog &dialog)
    {
        QStringList texts{dialog.windowTitle()};
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            texts << label->text() << label->toolTip();
        return texts;
    }
    QByteArray fileBytes() const
    {
        QFile file(settings::networkSettingsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    ScopedEnv noProxyVariable = ScopedEnv::unset("NORVEX_PROXY");
};

TEST_F(NetworkSettingsDialogTest, ShowsTheSettingsAndSavesWhatIsEntered)
{
    const net::NetworkSettings stored = storedExample();
    NetworkSettingsDialog dialog(stored);

    EXPECT_EQ(field<QComboBox>(dialog, "googleRouteBox")->currentText(), QStringLiteral("手动"));
    EXPECT_EQ(field<QLineEdit>(dialog, "googleAddressEdit")->text(), QStringLiteral("http://127.0.0.1:3128"));
    EXPECT_EQ(field<QLineEdit>(dialog, "googleUserEdit")->text(), QStringLiteral("alice"));
    auto *password = field<QLineEdit>(dialog, "googlePasswordEdit");
    EXPECT_EQ(password->text(), kSecret);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field<QComboBox>(dialog, "baiduRouteBox")->currentText(), QStringLiteral("不使用代理"));
    EXPECT_FALSE(field<QLineEdit>(dialog, "baiduAddressEdit")->isEnabled());
    EXPECT_EQ(field<QSpinBox>(dialog, "retriesSpinBox")->value(), 3);
    EXPECT_EQ(field<QSpinBox>(dialog, "maxWaitSpinBox")->value(), 20);
    EXPECT_EQ(field<QSpinBox>(dialog, "blockWaitSpinBox")->value(), 600);
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("environmentNoteLabel")), nullptr);
    for (const QString &text : labelTexts(dialog))
        EXPECT_FALSE(text.contains(kSecret)) << text.toStdString();

    // OK unchanged: the same settings in the file and in use.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings::readNetworkSettings(), stored);
    EXPECT_EQ(norvex::settings::currentSettings().network, stored);

    // Changed: Baidu through a proxy of its own with other credentials, Google by the system.
    NetworkSettingsDialog changed(stored);
    chooseRoute(changed, "googleRouteBox", QStringLiteral("系统代理"));
    chooseRoute(changed, "baiduRouteBox", QStringLiteral("手动"));
    field<QLineEdit>(changed, "baiduAddressEdit")->setText(QStringLiteral(" socks5h://127.0.0.1:1080 "));
    field<QLineEdit>(changed, "baiduUserEdit")->setText(QStringLiteral("bob"));
    field<QLineEdit>(changed, "baiduPasswordEdit")->setText(QStringLiteral("p@ss word"));
    field<QSpinBox>(changed, "retriesSpinBox")->setValue(0);
    field<QSpinBox>(changed, "blockWaitSpinBox")->setValue(0);
    changed.accept();
    const net::NetworkSettings saved = settings::readNetworkSettings();
    EXPECT_EQ(saved.googleProxy.kind, ProxyChoice::Kind::system);
    ASSERT_EQ(saved.baiduProxy.kind, ProxyChoice::Kind::manual);
    const QUrl baidu(saved.baiduProxy.url);
    EXPECT_EQ(baidu.scheme(), QStringLiteral("socks5h"));
    EXPECT_EQ(baidu.port(), 1080);
    EXPECT_EQ(baidu.userName(), QStringLiteral("bob"));
    EXPECT_EQ(baidu.password(QUrl::FullyDecoded), QStringLiteral("p@ss word"));
    EXPECT_EQ(saved.retry.retries, 0);
    EXPECT_EQ(saved.retry.maxWait, std::chrono::seconds(20));
    EXPECT_EQ(saved.blockWait, std::chrono::seconds(0));
    EXPECT_EQ(norvex::settings::currentSettings().network, saved);

    // And it opens again as saved.
    NetworkSettingsDialog reopened(saved);
    EXPECT_EQ(field<QLineEdit>(reopened, "baiduPasswordEdit")->text(), QStringLiteral("p@ss word"));
    EXPECT_EQ(field<QLineEdit>(reopened, "baiduAddressEdit")->text(), QStringLiteral("socks5h://127.0.0.1:1080"));
}

// One route serves both services until the user sets them apart; the file
// keeps a route per service either way.
TEST_F(NetworkSettingsDialogTest, OneRouteForBothUnlessSetApart)
{
    const ProxyChoice proxy = ProxyChoice::parse(QStringLiteral("http://alice:s3cret@127.0.0.1:3128"));
    net::NetworkSettings same;
    same.googleProxy = same.baiduProxy = proxy;
    {
        NetworkSettingsDialog dialog(same);
        dialog.show();
        auto *separate = field<QCheckBox>(dialog, "separateRoutesCheckBox");
        EXPECT_EQ(separate->text(), QStringLiteral("为 Google 和百度分别设置"));
        EXPECT_FALSE(separate->isChecked());
        EXPECT_TRUE(field<QWidget>(dialog, "googleGroup")->isVisible());
        EXPECT_FALSE(field<QWidget>(dialog, "baiduGroup")->isVisible());
        // What the one group says goes for both.
        field<QLineEdit>(dialog, "googleAddressEdit")->setText(QStringLiteral("socks5h://127.0.0.1:1080"));
        dialog.accept();
        const net::NetworkSettings saved = settings::readNetworkSettings();
        EXPECT_EQ(saved.googleProxy.text(), QStringLiteral("socks5h://alice:s3cret@127.0.0.1:1080"));
        EXPECT_EQ(saved.baiduProxy, saved.googleProxy);
    }
    {
        NetworkSettingsDialog dialog(same);
        dialog.show();
        field<QCheckBox>(dialog, "separateRoutesCheckBox")->setChecked(true);
        EXPECT_TRUE(field<QWidget>(dialog, "baiduGroup")->isVisible());
        chooseRoute(dialog, "baiduRouteBox", QStringLiteral("不使用代理"));
        dialog.accept();
        const net::NetworkSettings saved = settings::readNetworkSettings();
        EXPECT_EQ(saved.googleProxy, proxy);
        EXPECT_EQ(saved.baiduProxy.kind, ProxyChoice::Kind::none);
        // Two routes open as two groups.
        NetworkSettingsDialog reopened(saved);
        reopened.show();
        EXPECT_TRUE(field<QCheckBox>(reopened, "separateRoutesCheckBox")->isChecked());
        EXPECT_TRUE(field<QWidget>(reopened, "baiduGroup")->isVisible());
    }
    // Each field says in a line what it does.
    NetworkSettingsDialog dialog(same);
    EXPECT_TRUE(field<QLabel>(dialog, "googleRouteHelpLabel")->text().contains(QStringLiteral("http_proxy")));
    EXPECT_TRUE(field<QLabel>(dialog, "blockWaitHelpLabel")
                    ->text()
                    .startsWith(QStringLiteral("同一服务连续三篇被封锁或限流后")));
    for (const char *help : {"retriesHelpLabel", "maxWaitHelpLabel"})
        EXPECT_FALSE(field<QLabel>(dialog, help)->text().isEmpty()) << help;
}

TEST_F(NetworkSettingsDialogTest, CancelAndUnreadableAddressesChangeNothing)
{
    settings::saveNetworkSettings(storedExample());
    const QByteArray before = fileBytes();
    const net::NetworkSettings inUse = norvex::settings::currentSettings().network;

    {
        NetworkSettingsDialog dialog(storedExample());
        chooseRoute(dialog, "googleRouteBox", QStringLiteral("不使用代理"));
        field<QSpinBox>(dialog, "retriesSpinBox")->setValue(7);
        dialog.reject();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(norvex::settings::currentSettings().network, inUse);
    EXPECT_TRUE(boxes.messages().empty());

    const struct {
        const char *address;
    } unreadable[] = {{""}, {"ftp://127.0.0.1:21"}, {"http://127.0.0.1"}, {"no address"}};
    for (const auto &c : unreadable) {
        SCOPED_TRACE(c.address);
        boxes.clear();
        NetworkSettingsDialog dialog(storedExample());
        dialog.show();
        field<QLineEdit>(dialog, "googleAddressEdit")->setText(QString::fromUtf8(c.address));
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes.messages().size(), 1U);
        EXPECT_TRUE(boxes.messages().front().text.contains(QStringLiteral("Google")))
            << boxes.messages().front().text.toStdString();
        EXPECT_FALSE(boxes.messages().front().text.contains(kSecret)) << boxes.messages().front().text.toStdString();
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(norvex::settings::currentSettings().network, inUse);
        dialog.reject();
    }
}

// NORVEX_PROXY routes both services whatever the dialog says; the dialog
// says so, saves what it holds, and the variable still wins in use.
TEST_F(NetworkSettingsDialogTest, TheEnvironmentProxyIsNamedAndStillWins)
{
    const ScopedEnv proxy("NORVEX_PROXY", "http://carol:hidden@127.0.0.1:8118");
    NetworkSettingsDialog dialog(storedExample());
    const auto *note = dialog.findChild<QLabel *>(QStringLiteral("environmentNoteLabel"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("NORVEX_PROXY")));
    for (const QString &text : labelTexts(dialog))
        EXPECT_FALSE(text.contains(QStringLiteral("hidden"))) << text.toStdString();

    dialog.accept();
    EXPECT_EQ(settings::readNetworkSettings(), storedExample());
    const net::NetworkSettings inUse = norvex::settings::currentSettings().network;
    EXPECT_EQ(inUse.googleProxy.text(), QStringLiteral("http://carol:hidden@127.0.0.1:8118"));
    EXPECT_EQ(inUse.baiduProxy.text(), QStringLiteral("http://carol:hidden@127.0.0.1:8118"));
    EXPECT_EQ(inUse.retry, storedExample().retry);
}

TEST_F(NetworkSettingsDialogTest, TestConnectionReportsEachService)
{
    GoogleStandIn google;
    BaiduStandIn baidu;
    const auto googleEnv = google.useForGoogle();
    const ScopedEnv gtxEnv("NORVEX_GOOGLE_GTX_URL", google.baseUrl().toUtf8());
    const auto baiduEnv = baidu.useForBaidu();
    const QString googleName = net::serviceDisplayName(net::Service::google);
    const QString baiduName = net::serviceDisplayName(net::Service::baidu);

    net::NetworkSettings direct;
    direct.googleProxy = direct.baiduProxy = ProxyChoice::parse(QStringLiteral("none"));
    const auto probe = [&direct] {
        NetworkSettingsDialog dialog(direct);
        auto *button = field<QPushButton>(dialog, "testConnectionButton");
        auto *buttons = field<QWidget>(dialog, "dialogButtons");
        dialog.show();
        const QRect before = button->geometry();
        const QRect okBefore = buttons->geometry();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([button] { return button->isEnabled(); }));
        // The lines came into space kept for them.
        EXPECT_EQ(button->geometry(), before);
        EXPECT_EQ(buttons->geometry(), okBefore);
        return std::make_pair(field<QLabel>(dialog, "googleProbeLabel")->text(),
                              field<QLabel>(dialog, "baiduProbeLabel")->text());
    };

    // Both translate the piece, with the requests a rewrite sends.
    {
        const auto [googleLine, baiduLine] = probe();
        EXPECT_TRUE(googleLine.startsWith(googleName + QStringLiteral("：可以连接（"))) << googleLine.toStdString();
        EXPECT_TRUE(googleLine.endsWith(QStringLiteral(" 秒）"))) << googleLine.toStdString();
        EXPECT_TRUE(baiduLine.startsWith(baiduName + QStringLiteral("：可以连接（"))) << baiduLine.toStdString();
        ASSERT_EQ(google.requestCount(), 1U);
        const RecordedRequest request = google.requests().front();
        EXPECT_EQ(request.path, "/translate_a/single");
        EXPECT_EQ(request.q, QStringLiteral("你好"));
        EXPECT_FALSE(request.tk.isEmpty());
    }
    // The web endpoint limited: a rewrite goes on through gtx, and the line
    // says so and why web did not serve.
    {
        GoogleStandIn::Fault limited;
        limited.webOnly = true;
        google.setFault(limited);
        const auto [googleLine, baiduLine] = probe();
        google.clearFault();
        EXPECT_TRUE(googleLine.startsWith(googleName + QStringLiteral("：可以连接，由 gtx 完成")))
            << googleLine.toStdString();
        EXPECT_TRUE(googleLine.contains(QStringLiteral("web 不可用：")) && googleLine.contains(QStringLiteral("429")))
            << googleLine.toStdString();
        EXPECT_TRUE(baiduLine.contains(QStringLiteral("可以连接"))) << baiduLine.toStdString();
    }
    // A service that never answers ends at the test's deadline, not a rewrite's.
    {
        const ScopedEnv connect("NORVEX_CONNECT_TIMEOUT", "1");
        google.enqueue(GoogleStandIn::Reply::hang());
        QElapsedTimer clock;
        clock.start();
        const auto [googleLine, baiduLine] = probe();
        google.releaseWaiting();
        EXPECT_EQ(googleLine, googleName + QStringLiteral("：2 秒内没有完成，连接很慢或被拦截"));
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_TRUE(baiduLine.contains(QStringLiteral("可以连接"))) << baiduLine.toStdString();
    }

    // Google behind a closed port: its line says why, Baidu's is unchanged.
    const RefusingPort closed;
    const ScopedEnv closedGoogle("NORVEX_GOOGLE_URL", closed.url());
    const ScopedEnv closedGtx("NORVEX_GOOGLE_GTX_URL", closed.url());
    {
        const auto [googleLine, baiduLine] = probe();
        EXPECT_TRUE(googleLine.startsWith(googleName + QStringLiteral("：无法连接"))) << googleLine.toStdString();
        EXPECT_TRUE(googleLine.contains(QStringLiteral("gtx"))) << googleLine.toStdString();
        EXPECT_FALSE(googleLine.contains(QStringLiteral("网络设置"))) << googleLine.toStdString();
        EXPECT_TRUE(baiduLine.contains(QStringLiteral("可以连接"))) << baiduLine.toStdString();
    }
}

// "测试连接" through a proxy sends what a rewrite sends through it: where a
// rewrite gets through, so does the test; a wrong proxy fails both services
// with the reason, worded for a person already in 网络设置.
TEST_F(NetworkSettingsDialogTest, TestConnectionThroughAProxyGoesWhereARewriteGoes)
{
    GoogleStandIn google;
    BaiduStandIn baidu;
    const auto googleEnv = google.useForGoogle();
    const auto baiduEnv = baidu.useForBaidu();
    ForwardProxy::Options options;
    options.credentials = ForwardProxy::Credentials{"erin", kSecret.toUtf8()};
    ForwardProxy proxy(options);
    const RefusingPort closed;
    const QUrl proxyUrl(proxy.httpUrl());

    // A rewrite's Google hop through the proxy gets through.
    {
        engine::RunSettings run;
        run.network.googleProxy =
            ProxyChoice::parse(QStringLiteral("http://erin:%1@127.0.0.1:%2").arg(kSecret).arg(proxyUrl.port()));
        const engine::BackendLine line = engine::backendsFor(engine::HopFamily::google, run);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.front()->translate(QStringLiteral("你好"), true), QStringLiteral("EN(你好)"));
        ASSERT_EQ(proxy.requestCount(), 1U);
        proxy.clearRequests();
        google.clearRequests();
    }

    const struct {
        const char *name;
        QString address;
        QString password;
        QString reason; // in both lines; empty: both get through
    } cases[] = {
        {"the proxy a rewrite takes", proxy.httpUrl(), kSecret, {}},
        {"a wrong password", proxy.httpUrl(), QStringLiteral("wrong"), QStringLiteral("407")},
        {"nothing listening", QString::fromLatin1(closed.url()), kSecret, QStringLiteral("无法通过代理连接")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        proxy.clearRequests();
        NetworkSettingsDialog dialog(net::NetworkSettings{});
        for (const char *prefix : {"google", "baidu"}) {
            chooseRoute(dialog, (std::string(prefix) + "RouteBox").c_str(), QStringLiteral("手动"));
            field<QLineEdit>(dialog, (std::string(prefix) + "AddressEdit").c_str())->setText(c.address);
            field<QLineEdit>(dialog, (std::string(prefix) + "UserEdit").c_str())->setText(QStringLiteral("erin"));
            field<QLineEdit>(dialog, (std::string(prefix) + "PasswordEdit").c_str())->setText(c.password);
        }
        auto *button = field<QPushButton>(dialog, "testConnectionButton");
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([button] { return button->isEnabled(); }));
        for (const char *label : {"googleProbeLabel", "baiduProbeLabel"}) {
            const QString line = field<QLabel>(dialog, label)->text();
            if (c.reason.isEmpty()) {
                EXPECT_TRUE(line.contains(QStringLiteral("可以连接"))) << line.toStdString();
            } else {
                EXPECT_FALSE(line.contains(QStringLiteral("可以连接"))) << line.toStdString();
                EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();
            }
            EXPECT_FALSE(line.contains(QStringLiteral("网络设置"))) << line.toStdString();
            EXPECT_FALSE(line.contains(kSecret)) << line.toStdString();
        }
        if (c.reason.isEmpty()) {
            // Both went through the proxy, as a rewrite's would.
            EXPECT_GE(proxy.requestCount(), 2U);
            for (const ForwardProxy::Request &request : proxy.requests())
                EXPECT_EQ(request.outcome, ForwardProxy::Request::Outcome::Forwarded)
                    << ForwardProxy::outcomeName(request.outcome);
            EXPECT_GE(google.requestCount(), 1U);
            EXPECT_GE(baidu.requestCount(), 1U);
        }
    }
}

// At start the window takes the file's settings, NORVEX_PROXY over them; a
// damaged file gives the defaults.
TEST_F(NetworkSettingsDialogTest, StartUpAppliesTheFileAndTheEnvironment)
{
    settings::saveNetworkSettings(storedExample());
    app::applyStoredNetworkSettings();
    EXPECT_EQ(norvex::settings::currentSettings().network, storedExample());

    {
        const ScopedEnv proxy("NORVEX_PROXY", "none");
        app::applyStoredNetworkSettings();
        net::NetworkSettings expected = storedExample();
        expected.googleProxy = expected.baiduProxy = ProxyChoice::parse(QStringLiteral("none"));
        EXPECT_EQ(norvex::settings::currentSettings().network, expected);
    }

    dir.writeFile(QStringLiteral("Network.ini"), "not a settings line\n");
    ASSERT_EQ(settings::networkSettingsFilePath(), dir.filePath(QStringLiteral("Network.ini")));
    app::applyStoredNetworkSettings();
    EXPECT_EQ(norvex::settings::currentSettings().network, net::NetworkSettings{});
}

TEST(ProbeLine, SaysWhatEachOutcomeMeans)
{
    const QString google = net::serviceDisplayName(net::Service::google);
    engine::ConnectionTestResult result;
    result.took = std::chrono::milliseconds(1234);
    result.served = engine::HopOutcome{QStringLiteral("Google 中→英"), engine::Backend::web, {}};
    EXPECT_EQ(app::probeLine(net::Service::google, result), google + QStringLiteral("：可以连接（1.2 秒）"));
    result.served->served = engine::Backend::gtx;
    result.served->passedOver = {{engine::Backend::web, QStringLiteral("Google 翻译 限制了访问（429）")}};
    EXPECT_EQ(app::probeLine(net::Service::google, result),
              google + QStringLiteral("：可以连接，由 gtx 完成（1.2 秒）；web 不可用：Google 翻译 限制了访问（429）"));

    // A failure's advice points at the fields: the person is in 网络设置 already.
    const struct {
        net::FailureKind kind;
        long status;
        const char *advice;
    } failures[] = {
        {net::FailureKind::cannotConnect, 0, "请检查上面的连接方式"},
        {net::FailureKind::connectionLost, 0, "请检查上面的连接方式"},
        {net::FailureKind::proxyFailed, 407, "请检查上面的用户名和密码"},
        {net::FailureKind::proxyFailed, 0, "请检查上面的代理地址和端口"},
        {net::FailureKind::refused, 403, "更换网络或改用代理"},
    };
    result.served.reset();
    for (const auto &c : failures) {
        net::FailureInfo info;
        info.service = net::Service::baidu;
        info.kind = c.kind;
        info.httpStatus = c.status;
        result.failure = std::make_exception_ptr(net::ServiceFailure(info));
        const QString line = app::probeLine(net::Service::baidu, result);
        EXPECT_TRUE(line.startsWith(net::serviceDisplayName(net::Service::baidu) + QStringLiteral("：")))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.advice))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("网络设置"))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral("（1.2 秒）"))) << line.toStdString();
    }
}

TEST(RewriteFailureText, ExplainsAClassifiedFailureBelowTheFailureText)
{
    net::FailureInfo limited;
    limited.service = net::Service::baidu;
    limited.kind = net::FailureKind::rateLimited;
    limited.serviceCode = 1022;
    limited.tries = 3;
    limited.detail = QStringLiteral("errno 1022");
    EXPECT_EQ(app::rewriteFailureText(std::make_exception_ptr(net::ServiceFailure(limited))),
              QStringLiteral("AI写作失败！\n") + net::explainInChinese(limited));
    // What no service took the blame for has a sentence of its own, without
    // the English detail.
    const struct {
        std::exception_ptr failure;
        QString sentence;
    } ours[] = {
        {std::make_exception_ptr(ScriptError(QStringLiteral("the signing script has no function e"))),
         QStringLiteral("签名脚本 webtrans.js 无法运行，请检查或恢复签名脚本")},
        {std::make_exception_ptr(EmptyTranslationError(QStringLiteral("empty"), QStringLiteral("百度 英→中"))),
         QStringLiteral("百度 英→中 返回的结果为空，未写入；服务可能出错，请稍后再试")},
        {std::make_exception_ptr(EmptyTranslationError(QStringLiteral("empty"))),
         QStringLiteral("翻译服务 返回的结果为空，未写入；服务可能出错，请稍后再试")},
        {std::make_exception_ptr(ReplyFormatError(QStringLiteral("garbled"))),
         QStringLiteral("服务的回复无法读取，服务可能已改版或回复被网络拦截")},
    };
    for (const auto &c : ours)
        EXPECT_EQ(app::rewriteFailureText(c.failure), QStringLiteral("AI写作失败！\n") + c.sentence);
    // Anything else keeps the failure text alone.
    EXPECT_EQ(app::rewriteFailureText(std::make_exception_ptr(Failure(QStringLiteral("no text")))),
              QStringLiteral("AI写作失败！"));
    EXPECT_EQ(app::rewriteFailureText(std::make_exception_ptr(std::runtime_error("bad_alloc"))),
              QStringLiteral("AI写作失败！"));
    EXPECT_EQ(app::rewriteFailureText(nullptr), QStringLiteral("AI写作失败！"));
}

class GettingThroughWindowTest : public WindowTest {
protected:
    void SetUp() override { openWindow(); }
};

TEST_F(GettingThroughWindowTest, TheButtonOpensTheDialogWithoutTouchingTheForm)
{
    auto *button = widget<QPushButton>("networkSettingsButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("网络设置"));
    EXPECT_TRUE(button->isVisible());
    // In free space: it covers no widget of the form but the panel it sits on.
    const auto placeOf = [this](const QWidget *w) { return QRect(w->mapTo(m_window.get(), QPoint(0, 0)), w->size()); };
    for (const QWidget *other : m_window->findChildren<QWidget *>()) {
        if (other == button || other->isAncestorOf(button) || other->objectName().isEmpty() ||
            other->objectName().startsWith(QLatin1String("qt_")) || !other->isVisible())
            continue;
        EXPECT_FALSE(placeOf(button).intersects(placeOf(other))) << other->objectName().toStdString();
    }
    bool opened = false;
    whenModalAppears([&opened](QWidget *modal) {
        opened = modal->objectName() == QStringLiteral("NetworkSettingsDialog");
        modal->close();
    });
    click("networkSettingsButton");
    EXPECT_TRUE(opened);
}

// The failure text stays as it is; a refusal by the service is explained below it.
TEST_F(GettingThroughWindowTest, AFailedRewriteIsExplainedBelowTheFailureText)
{
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    google.enqueue(GoogleStandIn::Reply::raw(403, "text/html", "<html><title>403 Forbidden</title></html>"));
    m_window->findChild<QRadioButton *>(QStringLiteral("modeAi2Radio"))->click();
    typeInto("inputBox", QStringLiteral("春天来了。"));
    click("generateButton");
    ASSERT_TRUE(waitUntil([this] { return !m_window->rewriteRunning(); }));

    const QStringList lines = output().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << output().toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("AI写作失败！"));
    net::FailureInfo refused;
    refused.service = net::Service::google;
    refused.kind = net::FailureKind::refused;
    refused.httpStatus = 403;
    // The first back-end's sentence, then what else was tried (gtx, which nothing serves here).
    EXPECT_TRUE(lines.at(1).startsWith(net::explainInChinese(refused) + QStringLiteral("；也试过 gtx：")))
        << output().toStdString();
}

TEST_F(GettingThroughWindowTest, AWaitingBatchShowsWhyAndUntilWhen)
{
    batch::BatchEvent waiting;
    waiting.kind = batch::BatchEvent::Kind::waiting;
    waiting.reason = QStringLiteral("Google 翻译 限制了访问（429），12:40 继续");
    waiting.resumeAt = QDateTime::currentDateTime().addSecs(300);
    m_window->handleDisplay(batch::BatchEvent::makeFailed(QStringLiteral("a.txt"), QStringLiteral("HTTP 429")));
    m_window->handleDisplay(waiting);
    // The wait is the status line's; the failure stays listed in the output box.
    EXPECT_EQ(statusLine(), waiting.reason);
    EXPECT_EQ(output(), QStringLiteral("未写入的文章（1 篇）：\na.txt：HTTP 429"));
    EXPECT_TRUE(boxes.messages().empty());
}

// With Google refusing everything, a batch fails at most three articles,
// then waits and says why on the status line; 停止批量 ends the wait at once.
TEST_F(GettingThroughWindowTest, ABlockedBatchWaitsAndStopEndsTheWait)
{
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    google.setFault(GoogleStandIn::Fault{});
    net::NetworkSettings settings = ScopedNetworkSettings::withRetry(0);
    settings.blockWait = std::chrono::seconds(600);
    const ScopedNetworkSettings noRetries(settings);
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    for (int i = 0; i < 8; ++i)
        dir.writeFile(QStringLiteral("in/%1.txt").arg(i), QByteArray("文章"));
    // The window is open already: the folders go into its fields, as a user types them.
    typeInto("sourceFolderEdit", dir.filePath(QStringLiteral("in")));
    typeInto("outputFolderEdit", dir.filePath(QStringLiteral("out")));

    click("startBatchButton");
    ASSERT_TRUE(waitUntil([this] { return statusLine().contains(QStringLiteral("继续")); }))
        << statusLine().toStdString() << (boxes.messages().empty() ? "" : boxes.messages().front().text.toStdString());
    EXPECT_TRUE(statusLine().contains(net::serviceDisplayName(net::Service::google))) << statusLine().toStdString();
    // Two requests before the run remembers the block, then one as each
    // further pass begins; the wait itself comes in the last pass.
    EXPECT_LE(google.faultedCount(), 4U);
    EXPECT_TRUE(widget<QPushButton>("stopBatchButton")->isEnabled());
    EXPECT_TRUE(boxes.messages().empty());

    QElapsedTimer clock;
    clock.start();
    click("stopBatchButton");
    ASSERT_TRUE(waitUntil([this] { return m_window->liveBatchRuns() == 0; }));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_LE(google.faultedCount(), 4U);
}

} // namespace
} // namespace norvex::test
