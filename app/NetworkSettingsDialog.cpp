#include "NetworkSettingsDialog.h"

#include "EngineSettingsDialog.h"
#include "MessageBoxes.h"

#include "norvex/BackgroundTask.h"
#include "norvex/Errors.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/settings/Layering.h"
#include "norvex/settings/SettingsFiles.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace norvex::app {
namespace {

const QString kTitle = QStringLiteral("网络设置");

// The bounds the settings file accepts.
constexpr int kMostRetries = 10;
constexpr int kLongestWaitSeconds = 3600;

QSpinBox *secondsBox(const char *objectName, int value, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setRange(0, kLongestWaitSeconds);
    box->setValue(value);
    return box;
}

QString seconds(std::chrono::milliseconds took)
{
    return QString::number(static_cast<double>(took.count()) / 1000.0, 'f', 1);
}

using ProbeResults = std::vector<std::pair<net::Service, net::ProbeResult>>;

} // namespace

QString probeLine(net::Service service, const net::ProbeResult &result)
{
    const QString name = net::serviceDisplayName(service);
    switch (result.outcome) {
    case net::ProbeResult::Outcome::reachable:
        return QStringLiteral("%1：可以连接（%2 秒）").arg(name, seconds(result.took));
    case net::ProbeResult::Outcome::blocked:
        return QStringLiteral("%1：被拒绝或限流（%2）（%3 秒）").arg(name).arg(result.status).arg(seconds(result.took));
    case net::ProbeResult::Outcome::failed:
        break;
    }
    return QStringLiteral("%1：%2（%3 秒）").arg(name, result.explanation, seconds(result.took));
}

NetworkSettingsDialog::NetworkSettingsDialog(const net::NetworkSettings &settings, QWidget *parent)
    : QDialog(parent), m_google{net::Service::google}, m_baidu{net::Service::baidu}
{
    setObjectName(QStringLiteral("NetworkSettingsDialog"));
    setWindowTitle(kTitle);
    auto *layout = new QVBoxLayout(this);

    // The variable routes both services over whatever is chosen here; its
    // value is not shown, since it may hold a password.
    if (norvex::settings::environmentRoutesBothServices()) {
        auto *note = new QLabel(QStringLiteral("已设置环境变量 NORVEX_PROXY：两个服务都按它连接，"
                                               "这里的代理设置要在取消该变量后才起作用。"),
                                this);
        note->setObjectName(QStringLiteral("environmentNoteLabel"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
        layout->addWidget(note);
    }

    layout->addWidget(makeRouteGroup(m_google, "google"));
    layout->addWidget(makeRouteGroup(m_baidu, "baidu"));
    showRoute(m_google, settings.googleProxy);
    showRoute(m_baidu, settings.baiduProxy);

    auto *retryGroup = new QGroupBox(QStringLiteral("重试与等待"), this);
    auto *retryForm = new QFormLayout(retryGroup);
    m_retries = new QSpinBox(retryGroup);
    m_retries->setObjectName(QStringLiteral("retriesSpinBox"));
    m_retries->setRange(0, kMostRetries);
    m_retries->setValue(settings.retry.retries);
    m_maxWait = secondsBox("maxWaitSpinBox", static_cast<int>(settings.retry.maxWait.count()), retryGroup);
    m_blockWait = secondsBox("blockWaitSpinBox", static_cast<int>(settings.blockWait.count()), retryGroup);
    retryForm->addRow(QStringLiteral("重试次数"), m_retries);
    retryForm->addRow(QStringLiteral("最长等待（秒）"), m_maxWait);
    retryForm->addRow(QStringLiteral("封锁等待（秒）"), m_blockWait);
    layout->addWidget(retryGroup);

    auto *testRow = new QHBoxLayout;
    m_testButton = new QPushButton(QStringLiteral("测试连接"), this);
    m_testButton->setObjectName(QStringLiteral("testConnectionButton"));
    m_testButton->setAutoDefault(false);
    auto *probeLines = new QVBoxLayout;
    for (RouteFields *fields : {&m_google, &m_baidu}) {
        fields->probe->setWordWrap(true);
        probeLines->addWidget(fields->probe);
    }
    testRow->addWidget(m_testButton, 0, Qt::AlignTop);
    // The back-ends behind each service have settings of their own.
    auto *enginesButton = new QPushButton(QStringLiteral("引擎设置…"), this);
    enginesButton->setObjectName(QStringLiteral("engineSettingsButton"));
    connect(enginesButton, &QPushButton::clicked, this, [this] { editEngineSettings(this); });
    testRow->addWidget(enginesButton, 0, Qt::AlignTop);
    testRow->addLayout(probeLines, 1);
    layout->addLayout(testRow);
    connect(m_testButton, &QPushButton::clicked, this, &NetworkSettingsDialog::testConnection);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("dialogButtons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &NetworkSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NetworkSettingsDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(440);
}

// A probe still going is given up; its thread ends within moments.
NetworkSettingsDialog::~NetworkSettingsDialog()
{
    if (m_probe)
        m_probe->abort();
}

QWidget *NetworkSettingsDialog::makeRouteGroup(RouteFields &fields, const char *objectPrefix)
{
    const QString prefix = QLatin1String(objectPrefix);
    auto *group = new QGroupBox(net::serviceDisplayName(fields.service), this);
    group->setObjectName(prefix + QStringLiteral("Group"));
    auto *form = new QFormLayout(group);

    fields.route = new QComboBox(group);
    fields.route->setObjectName(prefix + QStringLiteral("RouteBox"));
    fields.route->addItem(QStringLiteral("系统代理"), static_cast<int>(net::ProxyChoice::Kind::system));
    fields.route->addItem(QStringLiteral("不使用代理"), static_cast<int>(net::ProxyChoice::Kind::none));
    fields.route->addItem(QStringLiteral("手动"), static_cast<int>(net::ProxyChoice::Kind::manual));

    fields.address = new QLineEdit(group);
    fields.address->setObjectName(prefix + QStringLiteral("AddressEdit"));
    fields.address->setPlaceholderText(QStringLiteral("http://主机:端口、socks5://… 或 socks5h://…"));
    fields.user = new QLineEdit(group);
    fields.user->setObjectName(prefix + QStringLiteral("UserEdit"));
    fields.password = new QLineEdit(group);
    fields.password->setObjectName(prefix + QStringLiteral("PasswordEdit"));
    fields.password->setEchoMode(QLineEdit::Password);

    form->addRow(QStringLiteral("连接方式"), fields.route);
    form->addRow(QStringLiteral("代理地址"), fields.address);
    form->addRow(QStringLiteral("用户名"), fields.user);
    form->addRow(QStringLiteral("密码"), fields.password);

    fields.probe = new QLabel(this);
    fields.probe->setObjectName(prefix + QStringLiteral("ProbeLabel"));

    connect(fields.route, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, &fields] { updateRouteFields(fields); });
    return group;
}

void NetworkSettingsDialog::showRoute(RouteFields &fields, const net::ProxyChoice &choice)
{
    fields.route->setCurrentIndex(fields.route->findData(static_cast<int>(choice.kind)));
    if (choice.kind == net::ProxyChoice::Kind::manual) {
        // The address field holds the address alone; user and password have
        // fields of their own, the password one masked.
        const QUrl url(choice.url);
        fields.address->setText(url.toString(QUrl::RemoveUserInfo));
        fields.user->setText(url.userName(QUrl::FullyDecoded));
        fields.password->setText(url.password(QUrl::FullyDecoded));
    }
    updateRouteFields(fields);
}

void NetworkSettingsDialog::updateRouteFields(RouteFields &fields)
{
    const bool manual = fields.route->currentData().toInt() == static_cast<int>(net::ProxyChoice::Kind::manual);
    for (QLineEdit *edit : {fields.address, fields.user, fields.password})
        edit->setEnabled(manual);
}

net::ProxyChoice NetworkSettingsDialog::enteredRoute(const RouteFields &fields) const
{
    const auto kind = static_cast<net::ProxyChoice::Kind>(fields.route->currentData().toInt());
    if (kind != net::ProxyChoice::Kind::manual)
        return {kind, {}};
    const QString name = net::serviceDisplayName(fields.service);
    const QString address = fields.address->text().trimmed();
    if (address.isEmpty())
        throw Failure(QStringLiteral("%1：请填写代理地址").arg(name));
    QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !fields.user->text().isEmpty()) {
        url.setUserName(fields.user->text(), QUrl::DecodedMode);
        url.setPassword(fields.password->text(), QUrl::DecodedMode);
    }
    try {
        // An address the URL reader refuses goes to parse as typed, which
        // names the fault without the password fields.
        return net::ProxyChoice::parse(url.isValid() ? url.toString(QUrl::FullyEncoded) : address);
    } catch (const Failure &error) {
        throw Failure(QStringLiteral("%1：%2").arg(name, error.message()));
    }
}

std::optional<net::NetworkSettings> NetworkSettingsDialog::enteredSettings()
{
    net::NetworkSettings settings;
    try {
        settings.googleProxy = enteredRoute(m_google);
        settings.baiduProxy = enteredRoute(m_baidu);
    } catch (const Failure &error) {
        showMessage(this, QMessageBox::Warning, kTitle, error.message());
        return std::nullopt;
    }
    settings.retry.retries = m_retries->value();
    settings.retry.maxWait = std::chrono::seconds(m_maxWait->value());
    settings.blockWait = std::chrono::seconds(m_blockWait->value());
    return settings;
}

void NetworkSettingsDialog::accept()
{
    const std::optional<net::NetworkSettings> settings = enteredSettings();
    if (!settings)
        return;
    try {
        norvex::settings::saveNetworkSettings(*settings);
    } catch (const Failure &error) {
        showMessage(this, QMessageBox::Warning, kTitle, QStringLiteral("网络设置无法保存：%1").arg(error.message()));
        return;
    }
    // NORVEX_PROXY still routes both services while it is set (one that
    // cannot be read was reported at start and is left out).
    norvex::settings::setCurrentNetworkSettings(norvex::settings::layered(*settings).settings);
    if (m_probe)
        m_probe->abort();
    QDialog::accept();
}

void NetworkSettingsDialog::reject()
{
    if (m_probe)
        m_probe->abort();
    QDialog::reject();
}

void NetworkSettingsDialog::testConnection()
{
    if (m_probe)
        return;
    net::ProxyChoice google;
    net::ProxyChoice baidu;
    try {
        google = enteredRoute(m_google);
        baidu = enteredRoute(m_baidu);
    } catch (const Failure &error) {
        m_google.probe->setText(error.message());
        m_baidu.probe->clear();
        return;
    }
    for (RouteFields *fields : {&m_google, &m_baidu})
        fields->probe->setText(QStringLiteral("%1：正在连接……").arg(net::serviceDisplayName(fields->service)));
    m_testButton->setEnabled(false);
    m_probe = runInBackground(
        this,
        [google, baidu, googleUrl = net::probeUrl(net::Service::google),
         baiduUrl = net::probeUrl(net::Service::baidu)] {
            return ProbeResults{{net::Service::google, net::probeService(net::Service::google, google, googleUrl)},
                                {net::Service::baidu, net::probeService(net::Service::baidu, baidu, baiduUrl)}};
        },
        [this](const BackgroundOutcome<ProbeResults> &outcome) {
            if (outcome.succeeded()) {
                showProbeResults(outcome.result());
            } else {
                m_google.probe->setText(QStringLiteral("测试没有完成"));
                m_baidu.probe->clear();
            }
            m_testButton->setEnabled(true);
            // The job has returned; its thread ends at once.
            m_probe.reset();
        });
}

void NetworkSettingsDialog::showProbeResults(const ProbeResults &results)
{
    for (const auto &[service, result] : results)
        (service == net::Service::google ? m_google : m_baidu).probe->setText(probeLine(service, result));
}

void editNetworkSettings(QWidget *parent)
{
    // A damaged file opens as the defaults; OK replaces it as a whole.
    net::NetworkSettings stored;
    try {
        stored = norvex::settings::readNetworkSettings();
    } catch (const Failure &) {
    }
    NetworkSettingsDialog dialog(stored, parent);
    dialog.exec();
}

} // namespace norvex::app
