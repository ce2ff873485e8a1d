/*
 * Builds a modal dialog that edits the network settings and checks them live. The constructor
 * fills two RouteFields, Google's and Baidu's, from the given settings. The Baidu group is hidden
 * until the "separate" box is ticked, and until then the Google fields stand for both services.
 * enteredRoute turns one group's widgets back into a ProxyChoice or throws Failure;
 * enteredSettings, accept and testConnection all read the fields through it. testConnection starts
 * one background task per service, each with a timer that aborts it after testDeadline, and
 * finishTest clears the task and re-enables the button once both have returned.
 */
#include "NetworkSettingsDialog.h"

#include "EngineSettingsDialog.h"
#include "MessageBoxes.h"

#include "norvex/BackgroundTask.h"
#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/engine/HopRunner.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/settings/Layering.h"
#include "norvex/settings/SettingsFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace norvex::app {
namespace {

const QString kTitle = QStringLiteral("网络设置");

// The bounds the settings file accepts.
constexpr int kMostRetries = 10;
constexpr int kLongestWaitSeconds = 3600;
// Room kept for a test's line, so that a result coming in moves nothing.
constexpr int kProbeLines = 3;

// A wait in whole seconds, from 0 to kLongestWaitSeconds; QSpinBox::setValue clamps a stored value
// outside that range, so OK would then save the clamped value.
QSpinBox *secondsBox(const char *objectName, int value, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setRange(0, kLongestWaitSeconds);
    box->setValue(value);
    return box;
}

// One decimal place: 1234 ms gives "1.2" and 2000 ms gives "2.0".
QString seconds(std::chrono::milliseconds took)
{
    return QString::number(static_cast<double>(took.count()) / 1000.0, 'f', 1);
}

// A field and, below it, one short grey line saying what it does.
QWidget *explained(QWidget *field, const char *objectName, const QString &explanation)
{
    // The wrapper takes the field's current parent, so the field must already sit on its group
    // when this is called; addWidget then moves the field into the wrapper.
    auto *box = new QWidget(field->parentWidget());
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(field);
    auto *line = new QLabel(explanation, box);
    line->setObjectName(QLatin1String(objectName));
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: gray;"));
    QFont small = line->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    line->setFont(small);
    column->addWidget(line);
    field->setToolTip(explanation);
    return box;
}

// The longest a person waits for a test: a route that gets nowhere in that
// time is no use to a rewrite either.
std::chrono::milliseconds testDeadline()
{
    // Twice the configured connect timeout: with 10 seconds there, a test is given 20 seconds.
    return std::chrono::seconds(2 * config::connectTimeoutSeconds());
}

} // namespace

// Each phrase is matched exactly, leading punctuation included, and replaced wherever it occurs,
// in the table's order; a sentence holding none of them comes back unchanged.
QString withinNetworkSettings(QString sentence)
{
    // The person reads this in 网络设置: advice to go there points at the fields instead.
    const std::pair<QString, QString> advice[] = {
        {QStringLiteral("，可能需要在网络设置中配置代理"), QStringLiteral("，请检查上面的连接方式，或改用代理")},
        {QStringLiteral("可能需要更换网络或在网络设置中配置代理"), QStringLiteral("可能需要更换网络或改用代理")},
        {QStringLiteral("：请在网络设置中检查代理的用户名和密码"), QStringLiteral("：请检查上面的用户名和密码")},
        {QStringLiteral("：请在网络设置中检查代理地址，或点“测试连接”"),
         QStringLiteral("：请检查上面的代理地址和端口，以及代理程序是否在运行")},
    };
    for (const auto &[from, to] : advice)
        sentence.replace(from, to);
    return sentence;
}

// One of three forms: the failure when no back-end served, plain success when the first back-end
// served, or success through a later back-end followed by why each earlier one was passed over.
QString probeLine(net::Service service, const engine::ConnectionTestResult &result)
{
    const QString name = net::serviceDisplayName(service);
    // The failure sentence is reworded for this dialog, and the time shown is how long the whole
    // test took.
    if (!result.served)
        return QStringLiteral("%1：%2（%3 秒）")
            .arg(name, withinNetworkSettings(engine::backendFailureInChinese(result.failure)), seconds(result.took));
    const engine::HopOutcome &served = *result.served;
    if (served.passedOver.isEmpty())
        return QStringLiteral("%1：可以连接（%2 秒）").arg(name, seconds(result.took));
    // Through a later back-end: a rewrite gets through too, but the first one's failure is worth knowing.
    QString line = QStringLiteral("%1：可以连接，由 %2 完成（%3 秒）")
                       .arg(name, engine::backendName(served.served), seconds(result.took));
    // Each skipped back-end adds "；X 不可用：reason" in the order they were passed over, so two
    // skipped ones give two such clauses after the serving one.
    for (const auto &[backend, why] : served.passedOver)
        line += QStringLiteral("；%1 不可用：%2").arg(engine::backendName(backend), withinNetworkSettings(why));
    return line;
}

// The route groups must exist before showRoute fills them, and the toggled signal is connected
// only after the box is set, so the first layout is applied once by the explicit
// showSeparateRoutes call.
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
    m_separate = new QCheckBox(QStringLiteral("为 Google 和百度分别设置"), this);
    m_separate->setObjectName(QStringLiteral("separateRoutesCheckBox"));
    layout->addWidget(m_separate);
    layout->addWidget(makeRouteGroup(m_baidu, "baidu"));
    showRoute(m_google, settings.googleProxy);
    showRoute(m_baidu, settings.baiduProxy);
    // A file whose two routes differ opens as it is, one group each.
    m_separate->setChecked(!(settings.googleProxy == settings.baiduProxy));
    // setChecked ran before the connection below, so the title and the Baidu group's visibility
    // have to be set here by hand.
    showSeparateRoutes(m_separate->isChecked());
    connect(m_separate, &QCheckBox::toggled, this, &NetworkSettingsDialog::showSeparateRoutes);

    auto *retryGroup = new QGroupBox(QStringLiteral("重试与等待"), this);
    auto *retryForm = new QFormLayout(retryGroup);
    m_retries = new QSpinBox(retryGroup);
    m_retries->setObjectName(QStringLiteral("retriesSpinBox"));
    m_retries->setRange(0, kMostRetries);
    m_retries->setValue(settings.retry.retries);
    m_maxWait = secondsBox("maxWaitSpinBox", static_cast<int>(settings.retry.maxWait.count()), retryGroup);
    m_blockWait = secondsBox("blockWaitSpinBox", static_cast<int>(settings.blockWait.count()), retryGroup);
    retryForm->addRow(
        QStringLiteral("重试次数"),
        explained(m_retries, "retriesHelpLabel", QStringLiteral("一个请求失败后再试几次，之后才换下一个引擎")));
    retryForm->addRow(QStringLiteral("最长等待（秒）"),
                      explained(m_maxWait, "maxWaitHelpLabel",
                                QStringLiteral("两次重试之间最多等待这么久，服务要求的等待也不超过它")));
    retryForm->addRow(
        QStringLiteral("封锁等待（秒）"),
        explained(m_blockWait, "blockWaitHelpLabel",
                  QStringLiteral("同一服务连续三篇被封锁或限流后，批量先等待这么久再继续（0 为不等待）")));
    layout->addWidget(retryGroup);

    auto *testRow = new QHBoxLayout;
    m_testButton = new QPushButton(QStringLiteral("测试连接"), this);
    m_testButton->setObjectName(QStringLiteral("testConnectionButton"));
    // With auto-default off, Enter in a field reaches the dialog's OK button rather than starting
    // a test.
    m_testButton->setAutoDefault(false);
    m_testButton->setToolTip(
        QStringLiteral("按上面填写的设置，经每个服务的引擎翻译一小段文字，和改写时发送的请求相同"));
    testRow->addWidget(m_testButton);
    // The back-ends behind each service have settings of their own.
    auto *enginesButton = new QPushButton(QStringLiteral("引擎设置…"), this);
    enginesButton->setObjectName(QStringLiteral("engineSettingsButton"));
    enginesButton->setAutoDefault(false);
    // The engine settings dialog opens over this one; a test started afterwards reads whatever
    // engine settings are then current.
    connect(enginesButton, &QPushButton::clicked, this, [this] { editEngineSettings(this); });
    testRow->addWidget(enginesButton);
    testRow->addStretch(1);
    layout->addLayout(testRow);
    // The result lines sit below the buttons in space kept for them: a
    // result coming in moves no button.
    for (RouteFields *fields : {&m_google, &m_baidu}) {
        fields->probe->setWordWrap(true);
        fields->probe->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Three lines plus 4 pixels: with a line spacing of 16 pixels the label is 52 pixels high,
        // whether it holds one line or three.
        fields->probe->setFixedHeight(fields->probe->fontMetrics().lineSpacing() * kProbeLines + 4);
        layout->addWidget(fields->probe);
    }
    connect(m_testButton, &QPushButton::clicked, this, &NetworkSettingsDialog::testConnection);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("dialogButtons"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &NetworkSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NetworkSettingsDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(480);
}

// A test still going is given up; its thread ends within moments.
NetworkSettingsDialog::~NetworkSettingsDialog()
{
    abortTests();
}

// The lambdas below keep a reference to fields, which is m_google or m_baidu, so both live as long
// as the dialog. The timer and both connections also have the dialog as parent or context.
QGroupBox *NetworkSettingsDialog::makeRouteGroup(RouteFields &fields, const char *objectPrefix)
{
    const QString prefix = QLatin1String(objectPrefix);
    fields.group = new QGroupBox(net::serviceDisplayName(fields.service), this);
    QGroupBox *group = fields.group;
    group->setObjectName(prefix + QStringLiteral("Group"));
    auto *form = new QFormLayout(group);

    fields.route = new QComboBox(group);
    fields.route->setObjectName(prefix + QStringLiteral("RouteBox"));
    // Each item carries its Kind as an int, and showRoute and enteredRoute look items up by that
    // value, so their order here only sets the order shown.
    fields.route->addItem(QStringLiteral("系统代理"), static_cast<int>(net::ProxyChoice::Kind::system));
    fields.route->addItem(QStringLiteral("不使用代理"), static_cast<int>(net::ProxyChoice::Kind::none));
    fields.route->addItem(QStringLiteral("手动"), static_cast<int>(net::ProxyChoice::Kind::manual));

    fields.address = new QLineEdit(group);
    fields.address->setObjectName(prefix + QStringLiteral("AddressEdit"));
    fields.address->setPlaceholderText(QStringLiteral("http://主机:端口、socks5://… 或 socks5h://…"));
    fields.user = new QLineEdit(group);
    fields.user->setObjectName(prefix + QStringLiteral("UserEdit"));
    fields.user->setPlaceholderText(QStringLiteral("代理不要求登录时留空"));
    fields.password = new QLineEdit(group);
    fields.password->setObjectName(prefix + QStringLiteral("PasswordEdit"));
    fields.password->setEchoMode(QLineEdit::Password);

    form->addRow(
        QStringLiteral("连接方式"),
        explained(fields.route, (prefix + QStringLiteral("RouteHelpLabel")).toLatin1().constData(),
                  QStringLiteral("系统代理：使用 Windows 的 Internet 设置（Linux 上为环境变量 http_proxy 等）；"
                                 "手动：使用下面填写的代理")));
    form->addRow(QStringLiteral("代理地址"), fields.address);
    form->addRow(QStringLiteral("用户名"), fields.user);
    form->addRow(QStringLiteral("密码"), fields.password);

    // Parented to the dialog rather than the group, because the constructor places it in the main
    // layout below the test buttons.
    fields.probe = new QLabel(this);
    fields.probe->setObjectName(prefix + QStringLiteral("ProbeLabel"));
    fields.deadline = new QTimer(this);
    fields.deadline->setSingleShot(true);
    // timedOut is set before abort, so the result callback in testConnection can report the
    // deadline rather than a test that simply did not finish. A timeout that fires after the test
    // has already been cleared does nothing.
    connect(fields.deadline, &QTimer::timeout, this, [&fields] {
        if (fields.test) {
            fields.timedOut = true;
            fields.test->abort();
        }
    });

    connect(fields.route, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, &fields] { updateRouteFields(fields); });
    return group;
}

void NetworkSettingsDialog::showSeparateRoutes(bool separate)
{
    // One group serves both services until they are set apart.
    m_google.group->setTitle(separate ? net::serviceDisplayName(net::Service::google)
                                      : QStringLiteral("代理（Google 翻译和百度翻译）"));
    // While hidden, the Baidu fields keep whatever they hold, and enteredSettings does not read
    // them.
    m_baidu.group->setVisible(separate);
}

bool NetworkSettingsDialog::separateRoutes() const
{
    return m_separate->isChecked();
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
    // setCurrentIndex emits nothing when the index does not change, for example for a system route
    // on a fresh combo box, so the fields' enabled state is set explicitly.
    updateRouteFields(fields);
}

void NetworkSettingsDialog::updateRouteFields(RouteFields &fields)
{
    // Switching away from manual only disables the three edits; their text stays, so switching
    // back restores it.
    const bool manual = fields.route->currentData().toInt() == static_cast<int>(net::ProxyChoice::Kind::manual);
    for (QLineEdit *edit : {fields.address, fields.user, fields.password})
        edit->setEnabled(manual);
}

// Non-manual kinds come back with an empty URL, and the address, user and password fields are then
// ignored.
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
    // A user is written into the URL only when one is typed and the address was read; a password
    // typed without a user is dropped.
    if (url.isValid() && !fields.user->text().isEmpty()) {
        // DecodedMode takes the text literally, so an "@" or ":" in the user or password is
        // percent-encoded when the URL is turned into its FullyEncoded form below.
        url.setUserName(fields.user->text(), QUrl::DecodedMode);
        url.setPassword(fields.password->text(), QUrl::DecodedMode);
    }
    try {
        // An address the URL reader refuses goes to parse as typed, which
        // names the fault without the password fields.
        return net::ProxyChoice::parse(url.isValid() ? url.toString(QUrl::FullyEncoded) : address);
    } catch (const Failure &error) {
        // The parser's message is prefixed with the service name, for example "百度翻译：…", so the
        // warning says which group is at fault.
        throw Failure(QStringLiteral("%1：%2").arg(name, error.message()));
    }
}

std::optional<net::NetworkSettings> NetworkSettingsDialog::enteredSettings()
{
    net::NetworkSettings settings;
    try {
        settings.googleProxy = enteredRoute(m_google);
        // With one shared route, Baidu copies Google's, and an unreadable address left in the
        // hidden Baidu group cannot block OK.
        settings.baiduProxy = separateRoutes() ? enteredRoute(m_baidu) : settings.googleProxy;
    } catch (const Failure &error) {
        showMessage(this, QMessageBox::Warning, kTitle, error.message());
        return std::nullopt;
    }
    // The spin boxes already bound these values to what the file accepts, so no further check is
    // needed.
    settings.retry.retries = m_retries->value();
    settings.retry.maxWait = std::chrono::seconds(m_maxWait->value());
    settings.blockWait = std::chrono::seconds(m_blockWait->value());
    return settings;
}

// The steps run as read, save, apply, abort tests, close. A field that cannot be read, or a save
// that fails, returns early with a warning and leaves the dialog open with the fields as typed.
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
    abortTests();
    QDialog::accept();
}

void NetworkSettingsDialog::reject()
{
    abortTests();
    QDialog::reject();
}

// This only asks the tasks to stop; each stays in its RouteFields until finishTest resets it.
void NetworkSettingsDialog::abortTests()
{
    for (RouteFields *fields : {&m_google, &m_baidu}) {
        if (fields->test)
            fields->test->abort();
    }
}

void NetworkSettingsDialog::testConnection()
{
    // One run at a time: a second press while either service is still being tested is ignored.
    if (m_google.test || m_baidu.test)
        return;
    net::ProxyChoice google;
    net::ProxyChoice baidu;
    try {
        google = enteredRoute(m_google);
        baidu = separateRoutes() ? enteredRoute(m_baidu) : google;
    } catch (const Failure &error) {
        // The error text already names the service, so it goes in Google's line and Baidu's line
        // is cleared.
        m_google.probe->setText(error.message());
        m_baidu.probe->clear();
        return;
    }
    // What a rewrite would send over the routes as filled in: the back-ends
    // as the engine settings in use order them (NORVEX_PROXY aside: the
    // test is of the fields).
    engine::RunSettings settings = norvex::settings::currentSettings();
    settings.network.googleProxy = google;
    settings.network.baiduProxy = baidu;
    m_testButton->setEnabled(false);
    for (RouteFields *fields : {&m_google, &m_baidu}) {
        const net::Service service = fields->service;
        fields->probe->setText(QStringLiteral("%1：正在连接……").arg(net::serviceDisplayName(service)));
        const engine::HopFamily family =
            service == net::Service::baidu ? engine::HopFamily::baidu : engine::HopFamily::google;
        // Cleared for each run, so a deadline from an earlier run cannot mislabel this one.
        fields->timedOut = false;
        // The worker lambda holds its own copies of family and settings. The result lambda holds
        // fields and service, so each result lands in its own service's line.
        fields->test = runInBackground(
            this, [family, settings] { return engine::testConnection(family, settings); },
            [this, fields, service](const BackgroundOutcome<engine::ConnectionTestResult> &outcome) {
                const QString name = net::serviceDisplayName(service);
                // The deadline in whole seconds, so 20000 ms prints as 20.
                const auto waited = std::chrono::duration_cast<std::chrono::seconds>(testDeadline()).count();
                finishTest(*fields, outcome.succeeded() ? probeLine(service, outcome.result())
                                    : fields->timedOut
                                        ? QStringLiteral("%1：%2 秒内没有完成，连接很慢或被拦截").arg(name).arg(waited)
                                        : QStringLiteral("%1：测试没有完成").arg(name));
            });
        // The requests' own deadlines are a rewrite's, longer than a person waits.
        fields->deadline->start(static_cast<int>(testDeadline().count()));
    }
}

void NetworkSettingsDialog::finishTest(RouteFields &fields, const QString &line)
{
    // The timer is stopped first, so it cannot fire for a test that has already reported.
    fields.deadline->stop();
    fields.probe->setText(line);
    // The job has returned; its thread ends at once.
    fields.test.reset();
    // The button comes back only when both services have reported, whichever finishes last.
    if (!m_google.test && !m_baidu.test)
        m_testButton->setEnabled(true);
}

// A file that cannot be read leaves the default-constructed settings, and the dialog opens on
// those.
void editNetworkSettings(QWidget *parent)
{
    // A damaged file opens as the defaults; OK replaces it as a whole.
    net::NetworkSettings stored;
    try {
        stored = norvex::settings::readNetworkSettings();
    } catch (const Failure &) {
    }
    NetworkSettingsDialog dialog(stored, parent);
    // The result of exec is not needed, because accept saves and applies the settings itself.
    dialog.exec();
}

} // namespace norvex::app
