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
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ScopedNetworkSettings.h"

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
    NetworkSettingsDialogTest() { norvex::settings::setCurrentNetworkSettings(net::NetworkSettings{}); }
    ~NetworkSettingsDialogTest() override { norvex::settings::setCurrentNetworkSettings(net::NetworkSettings{}); }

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
    const auto baiduEnv = baidu.useForBaidu();

    const auto probe = [](NetworkSettingsDialog &dialog) {
        auto *google = field<QLabel>(dialog, "googleProbeLabel");
        auto *baidu = field<QLabel>(dialog, "baiduProbeLabel");
        auto *button = field<QPushButton>(dialog, "testConnectionButton");
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([button] { return button->isEnabled(); }));
        return std::make_pair(google->text(), baidu->text());
    };

    net::NetworkSettings direct;
    direct.googleProxy = direct.baiduProxy = ProxyChoice::parse(QStringLiteral("none"));
    // Google's base page, as the real service answers it (the stand-in's
    // default answer is for translations).
    const auto googleBasePage = [&google] {
        google.enqueue(GoogleStandIn::Reply::raw(200, "text/html", "<html><title>Google 翻译</title></html>"));
    };
    {
        googleBasePage();
        NetworkSettingsDialog dialog(direct);
        const auto [googleLine, baiduLine] = probe(dialog);
        EXPECT_TRUE(googleLine.startsWith(net::serviceDisplayName(net::Service::google) + QStringLiteral("：可以连接")))
            << googleLine.toStdString();
        EXPECT_TRUE(baiduLine.startsWith(net::serviceDisplayName(net::Service::baidu) + QStringLiteral("：可以连接")))
            << baiduLine.toStdString();
        EXPECT_TRUE(googleLine.endsWith(QStringLiteral(" 秒）"))) << googleLine.toStdString();
    }
    // A refusal is told apart from a failure to connect, with its status.
    {
        google.enqueue(GoogleStandIn::Reply::raw(429, "text/html", "<html><title>Sorry...</title></html>"));
        NetworkSettingsDialog dialog(direct);
        const auto [googleLine, baiduLine] = probe(dialog);
        EXPECT_TRUE(googleLine.startsWith(net::serviceDisplayName(net::Service::google) +
                                          QStringLiteral("：被拒绝或限流（429）")))
            << googleLine.toStdString();
        EXPECT_TRUE(baiduLine.contains(QStringLiteral("可以连接"))) << baiduLine.toStdString();
    }

    // Google behind a closed port: its line says why, Baidu's is unchanged.
    const RefusingPort closed;
    const ScopedEnv closedGoogle("NORVEX_GOOGLE_URL", closed.url());
    {
        NetworkSettingsDialog dialog(direct);
        const auto [googleLine, baiduLine] = probe(dialog);
        EXPECT_FALSE(googleLine.contains(QStringLiteral("可以连接"))) << googleLine.toStdString();
        EXPECT_TRUE(googleLine.startsWith(net::serviceDisplayName(net::Service::google) + QStringLiteral("：")))
            << googleLine.toStdString();
        EXPECT_GT(googleLine.size(), net::serviceDisplayName(net::Service::google).size() + 8)
            << googleLine.toStdString();
        EXPECT_TRUE(baiduLine.contains(QStringLiteral("可以连接"))) << baiduLine.toStdString();
    }
    // The route is the one filled in, not the one in use: a proxy on the
    // closed port fails both.
    {
        NetworkSettingsDialog dialog(direct);
        for (const char *prefix : {"google", "baidu"}) {
            chooseRoute(dialog, (std::string(prefix) + "RouteBox").c_str(), QStringLiteral("手动"));
            field<QLineEdit>(dialog, (std::string(prefix) + "AddressEdit").c_str())
                ->setText(QString::fromLatin1(closed.url()));
            field<QLineEdit>(dialog, (std::string(prefix) + "UserEdit").c_str())->setText(QStringLiteral("dave"));
            field<QLineEdit>(dialog, (std::string(prefix) + "PasswordEdit").c_str())->setText(kSecret);
        }
        const auto [googleLine, baiduLine] = probe(dialog);
        EXPECT_FALSE(googleLine.contains(QStringLiteral("可以连接"))) << googleLine.toStdString();
        EXPECT_FALSE(baiduLine.contains(QStringLiteral("可以连接"))) << baiduLine.toStdString();
        for (const QString &text : labelTexts(dialog))
            EXPECT_FALSE(text.contains(kSecret)) << text.toStdString();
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
    net::ProbeResult result;
    result.took = std::chrono::milliseconds(1234);
    result.outcome = net::ProbeResult::Outcome::reachable;
    EXPECT_EQ(app::probeLine(net::Service::google, result),
              net::serviceDisplayName(net::Service::google) + QStringLiteral("：可以连接（1.2 秒）"));
    result.outcome = net::ProbeResult::Outcome::blocked;
    result.status = 429;
    EXPECT_EQ(app::probeLine(net::Service::baidu, result),
              net::serviceDisplayName(net::Service::baidu) + QStringLiteral("：被拒绝或限流（429）（1.2 秒）"));
    result.outcome = net::ProbeResult::Outcome::failed;
    result.explanation = QStringLiteral("无法连接百度翻译");
    EXPECT_EQ(app::probeLine(net::Service::baidu, result),
              net::serviceDisplayName(net::Service::baidu) + QStringLiteral("：无法连接百度翻译（1.2 秒）"));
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
    // In free space: it covers no widget of the form.
    for (const QWidget *other : m_window->findChild<QWidget *>(QStringLiteral("centralwidget"))
                                    ->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_FALSE(button->geometry().intersects(other->geometry())) << other->objectName().toStdString();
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
