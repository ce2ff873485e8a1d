/*
 * A modal dialog for the engine settings: two back-end order lists, the Baidu API fields, the chat
 * model fields and three connection tests. enteredSettings builds settings from the stored ones
 * plus the fields, and both accept and test start from it. accept saves them to the file and then
 * puts the layered result in use. A test runs a single back-end in the background, only one at a
 * time, using the fields as typed. Closing the dialog either way aborts a test that is still
 * running. editEngineSettings reads the file and runs the dialog.
 */
#include "EngineSettingsDialog.h"

#include "BackendOrderList.h"
#include "MessageBoxes.h"

#include "norvex/BackgroundTask.h"
#include "norvex/BuildConfig.h"
#include "norvex/Errors.h"
#include "norvex/engine/ConnectionTest.h"
#include "norvex/engine/HopRunner.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/settings/Layering.h"
#include "norvex/settings/SettingsFiles.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

namespace norvex::app {
namespace {

const QString kTitle = QStringLiteral("引擎设置");

// The bounds the settings file accepts.
constexpr int kShortestPiece = 100;
// The piece-length spin box is limited to this range, so any value it gives stays within the
// file's bounds.
constexpr int kLongestPiece = 8000;

// Every field gets an object name, so it can be found by name.
QLineEdit *lineEdit(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// A key field: typed keys are hidden; a stored one is only hinted at.
QLineEdit *keyEdit(QWidget *parent, const char *name, const QString &storedKey)
{
    QLineEdit *edit = lineEdit(parent, name);
    edit->setEchoMode(QLineEdit::Password);
    // The placeholder shows only the masked form of a stored key; the field itself starts empty.
    edit->setPlaceholderText(storedKey.isEmpty()
                                 ? QStringLiteral("未填写")
                                 : QStringLiteral("已保存 %1，留空则不变").arg(engine::maskedKey(storedKey)));
    return edit;
}

// The dialog's name of the field a variable of the environment layer replaces.
QString fieldOverriddenBy(const QString &variable)
{
    // Matched by the variable's suffix; a variable with none of these suffixes is named as it
    // stands.
    if (variable.endsWith(QLatin1String("_KEY")))
        return QStringLiteral("密钥");
    if (variable.endsWith(QLatin1String("_URL")))
        return QStringLiteral("接口地址");
    if (variable.endsWith(QLatin1String("_MODEL")))
        return QStringLiteral("模型");
    if (variable.endsWith(QLatin1String("_APPID")))
        return QStringLiteral("APP ID");
    return variable;
}

// What a background test hands back: no failure means the back-end answered, and took is how long
// that took.
struct TestOutcome {
    std::optional<QString> failure;
    std::chrono::milliseconds took{0};
};

} // namespace

QString backendTestLine(engine::Backend backend, const std::optional<QString> &failure, std::chrono::milliseconds took,
                        const QStringList &overriddenBy)
{
    const QString name = engine::backendName(backend);
    // The time is shown in seconds with one decimal: 1234 ms shows as "1.2".
    QString line = failure ? QStringLiteral("%1：%2").arg(name, *failure)
                           : QStringLiteral("%1：可以连接（%2 秒）")
                                 .arg(name)
                                 .arg(static_cast<double>(took.count()) / 1000.0, 0, 'f', 1);
    if (overriddenBy.isEmpty())
        return line;
    QStringList fields;
    for (const QString &variable : overriddenBy)
        fields.append(fieldOverriddenBy(variable));
    // Example: one variable ending in _KEY gives "使用它而不是这里的密钥". Two variables give "它们", with
    // their field names joined by "和".
    return line + QStringLiteral("\n注意：环境变量 %1 已设置，改写时使用%2而不是这里的%3")
                      .arg(overriddenBy.join(QStringLiteral("、")),
                           overriddenBy.size() == 1 ? QStringLiteral("它") : QStringLiteral("它们"),
                           fields.join(QStringLiteral("和")));
}

EngineSettingsDialog::EngineSettingsDialog(const engine::EngineSettings &stored, QWidget *parent)
    : QDialog(parent), m_stored(stored)
{
    setObjectName(QStringLiteral("EngineSettingsDialog"));
    setWindowTitle(kTitle);
    auto *layout = new QVBoxLayout(this);

    auto *orderGroup =
        new QGroupBox(QStringLiteral("引擎顺序（勾选要用的，从上往下尝试，前一个失败时换下一个）"), this);
    auto *orderForm = new QFormLayout(orderGroup);
    // Each list gets its own object-name prefix, so its children are named "googleOrderList",
    // "baiduMoveUpButton" and so on.
    m_googleOrder = new BackendOrderList(engine::HopFamily::google, stored.googleOrder, "google", orderGroup);
    m_baiduOrder = new BackendOrderList(engine::HopFamily::baidu, stored.baiduOrder, "baidu", orderGroup);
    orderForm->addRow(QStringLiteral("Google 翻译"), m_googleOrder);
    orderForm->addRow(QStringLiteral("百度翻译"), m_baiduOrder);
    layout->addWidget(orderGroup);

    auto *apiGroup = new QGroupBox(QStringLiteral("百度翻译开放平台（api）"), this);
    auto *apiForm = new QFormLayout(apiGroup);
    m_baiduAppid = lineEdit(apiGroup, "baiduAppidEdit", stored.baiduApi.appid);
    m_baiduKey = keyEdit(apiGroup, "baiduKeyEdit", stored.baiduApi.key);
    apiForm->addRow(QStringLiteral("APP ID"), m_baiduAppid);
    apiForm->addRow(QStringLiteral("密钥"), m_baiduKey);
    layout->addWidget(apiGroup);

    auto *llmGroup = new QGroupBox(QStringLiteral("大模型（llm，OpenAI 兼容接口）"), this);
    auto *llmForm = new QFormLayout(llmGroup);
    m_llmUrl = lineEdit(llmGroup, "llmUrlEdit", stored.chat.url);
    // Only a placeholder: an empty URL is saved empty, and a test falls back to the build's URL.
    m_llmUrl->setPlaceholderText(QStringLiteral("https://api.deepseek.com/v1"));
    m_llmKey = keyEdit(llmGroup, "llmKeyEdit", stored.chat.key);
    m_llmModel = lineEdit(llmGroup, "llmModelEdit", stored.chat.model);
    m_llmInstruction = new QPlainTextEdit(stored.chat.rewriteInstruction, llmGroup);
    m_llmInstruction->setObjectName(QStringLiteral("llmInstructionEdit"));
    // The default instruction shows only as a placeholder; the field starts with the stored
    // instruction, which may be empty.
    m_llmInstruction->setPlaceholderText(engine::defaultRewriteInstruction());
    m_llmInstruction->setMaximumHeight(80);
    m_pieceLength = new QSpinBox(llmGroup);
    m_pieceLength->setObjectName(QStringLiteral("llmPieceLengthSpinBox"));
    m_pieceLength->setRange(kShortestPiece, kLongestPiece);
    m_pieceLength->setValue(stored.chat.pieceLength);
    llmForm->addRow(QStringLiteral("接口地址"), m_llmUrl);
    llmForm->addRow(QStringLiteral("密钥"), m_llmKey);
    llmForm->addRow(QStringLiteral("模型"), m_llmModel);
    llmForm->addRow(QStringLiteral("改写指令（AI4）"), m_llmInstruction);
    llmForm->addRow(QStringLiteral("每段最多字数"), m_pieceLength);
    layout->addWidget(llmGroup);

    auto *testRow = new QHBoxLayout;
    // Each probe stands for one back-end, whose short name titles its button.
    const std::pair<Probe, const char *> probes[] = {
        {Probe::gtx, "testGtxButton"}, {Probe::api, "testApiButton"}, {Probe::llm, "testLlmButton"}};
    for (const auto &[probe, name] : probes) {
        auto *button = new QPushButton(
            QStringLiteral("测试 %1").arg(engine::backendName(probe == Probe::gtx   ? engine::Backend::gtx
                                                              : probe == Probe::api ? engine::Backend::api
                                                                                    : engine::Backend::llm)),
            this);
        button->setObjectName(QString::fromLatin1(name));
        // probe = probe copies the structured binding, which a lambda cannot capture directly
        // before C++20.
        connect(button, &QPushButton::clicked, this, [this, probe = probe] { test(probe); });
        testRow->addWidget(button);
    }
    layout->addLayout(testRow);
    m_testResult = new QLabel(this);
    m_testResult->setObjectName(QStringLiteral("engineTestLabel"));
    m_testResult->setWordWrap(true);
    layout->addWidget(m_testResult);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &EngineSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &EngineSettingsDialog::reject);
    layout->addWidget(buttons);
}

EngineSettingsDialog::~EngineSettingsDialog() = default;

std::optional<engine::EngineSettings> EngineSettingsDialog::enteredSettings()
{
    // Starting from the stored settings keeps every value the dialog has no field for.
    engine::EngineSettings settings = m_stored;
    try {
        // The list offers only the family's back-ends, each once; the
        // stored text is read back by the same rule.
        for (const auto &[list, family] :
             {std::pair{m_googleOrder, engine::HopFamily::google}, std::pair{m_baiduOrder, engine::HopFamily::baidu}}) {
            // An empty order, or a Failure from parseBackendOrder, is shown in a box and the whole
            // entry gives nothing. The round trip through text gives the order the same form a
            // stored file would.
            const QVector<engine::Backend> order = list->checkedOrder();
            if (order.isEmpty())
                throw Failure(QStringLiteral("%1：至少要勾选一个引擎")
                                  .arg(family == engine::HopFamily::google ? QStringLiteral("Google 翻译")
                                                                           : QStringLiteral("百度翻译")));
            (family == engine::HopFamily::google ? settings.googleOrder : settings.baiduOrder) =
                engine::parseBackendOrder(engine::backendOrderText(order), family);
        }
    } catch (const Failure &error) {
        showMessage(this, QMessageBox::Warning, kTitle, error.message());
        return std::nullopt;
    }
    settings.baiduApi.appid = m_baiduAppid->text().trimmed();
    // An empty key field keeps the stored key; a typed key replaces it, trimmed.
    if (!m_baiduKey->text().isEmpty())
        settings.baiduApi.key = m_baiduKey->text().trimmed();
    settings.chat.url = m_llmUrl->text().trimmed();
    while (settings.chat.url.endsWith(QLatin1Char('/')))
        settings.chat.url.chop(1);
    if (!m_llmKey->text().isEmpty())
        settings.chat.key = m_llmKey->text().trimmed();
    settings.chat.model = m_llmModel->text().trimmed();
    settings.chat.rewriteInstruction = m_llmInstruction->toPlainText().trimmed();
    // The spin box keeps the value within 100 to 8000.
    settings.chat.pieceLength = m_pieceLength->value();
    return settings;
}

void EngineSettingsDialog::accept()
{
    const std::optional<engine::EngineSettings> settings = enteredSettings();
    if (!settings)
        return;
    try {
        // The file is saved first; if the save fails, the dialog stays open and the settings in
        // use do not change.
        norvex::settings::saveEngineSettings(*settings);
    } catch (const Failure &error) {
        showMessage(this, QMessageBox::Warning, kTitle, QStringLiteral("引擎设置无法保存：%1").arg(error.message()));
        return;
    }
    // The settings in use are the saved ones with the environment layer on top, so a set variable
    // still takes the place of its field.
    norvex::settings::setCurrentEngineSettings(norvex::settings::layered(*settings).settings);
    // A test that is still running is aborted before the dialog closes.
    if (m_test)
        m_test->abort();
    QDialog::accept();
}

void EngineSettingsDialog::reject()
{
    if (m_test)
        m_test->abort();
    QDialog::reject();
}

void EngineSettingsDialog::test(Probe probe)
{
    // Only one test runs at a time; a click while one is running does nothing.
    if (m_test)
        return;
    const std::optional<engine::EngineSettings> entered = enteredSettings();
    // A bad order has already been told in a box, so nothing is tested.
    if (!entered)
        return;
    // What the fields say, so that a typed key is the one tested; a variable
    // that a rewrite would take instead is named in the result.
    engine::EngineSettings settings = *entered;
    // An empty URL is tested with the build's default URL.
    if (settings.chat.url.isEmpty())
        settings.chat.url = QString::fromUtf8(build::llmUrl);
    const engine::Backend backend = probe == Probe::gtx   ? engine::Backend::gtx
                                    : probe == Probe::api ? engine::Backend::api
                                                          : engine::Backend::llm;
    const QStringList overriddenBy = norvex::settings::environmentOverrides(backend);
    // Missing fields are reported on the label, and no request is made.
    if (backend == engine::Backend::api && !settings.baiduApi.isComplete()) {
        m_testResult->setText(backendTestLine(backend, QStringLiteral("请先填写 APP ID 和密钥"), {}, overriddenBy));
        return;
    }
    if (backend == engine::Backend::llm && !settings.chat.isComplete()) {
        m_testResult->setText(backendTestLine(backend, QStringLiteral("请先填写接口地址和模型"), {}, overriddenBy));
        return;
    }
    m_testResult->setText(QStringLiteral("%1：正在测试……").arg(engine::backendName(backend)));
    // The back-end alone, as a rewrite builds it: its requests, over the
    // route the network settings in use give its service.
    engine::RunSettings run = norvex::settings::currentSettings();
    run.engines = settings;
    // Both orders hold only the tested back-end, so no fallback can hide its failure.
    run.engines.googleOrder = {backend};
    run.engines.baiduOrder = {backend};
    // api belongs to the Baidu family; gtx and llm are tested through the Google family.
    const engine::HopFamily family =
        backend == engine::Backend::api ? engine::HopFamily::baidu : engine::HopFamily::google;
    // The work runs with copies of family and run. The second function writes the label and clears
    // m_test, and that lets the next test start.
    m_test = runInBackground(
        this,
        [family, run] {
            const engine::ConnectionTestResult result = engine::testConnection(family, run);
            TestOutcome outcome;
            if (!result.served)
                outcome.failure = engine::backendFailureInChinese(result.failure);
            outcome.took = result.took;
            return outcome;
        },
        [this, backend, overriddenBy](const BackgroundOutcome<TestOutcome> &outcome) {
            // If the background work did not succeed, the line says the test did not finish and
            // gives no time.
            m_testResult->setText(
                outcome.succeeded()
                    ? backendTestLine(backend, outcome.result().failure, outcome.result().took, overriddenBy)
                    : backendTestLine(backend, QStringLiteral("测试没有完成"), {}, overriddenBy));
            m_test.reset();
        });
}

void editEngineSettings(QWidget *parent)
{
    // A damaged file opens as the defaults; OK replaces it as a whole.
    engine::EngineSettings stored;
    try {
        // A Failure while reading leaves the defaults in the dialog.
        stored = norvex::settings::readEngineSettings();
    } catch (const Failure &) {
    }
    EngineSettingsDialog dialog(stored, parent);
    // exec blocks until the dialog closes; by then OK has already saved and applied the settings.
    dialog.exec();
}

} // namespace norvex::app
