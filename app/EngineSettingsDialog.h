#pragma once

#include "norvex/engine/EngineSettings.h"

#include <QDialog>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace norvex {
class BackgroundTask;
}

namespace norvex::app {

class BackendOrderList;

// "引擎设置": the back-ends for the Google and the Baidu hops (a list to
// tick and order; at least one each),
// Baidu's open API (appid and key), the chat model (address, key, model,
// instruction, piece length), and a "测试" button per alternative back-end
// that sends it one short text. A stored key is never put into a field: its
// field stays empty, shows the key masked as a hint, and an empty field on
// OK keeps it. OK saves to Engines.ini and applies the settings (the
// NORVEX_LLM_* and NORVEX_BAIDU_* variables still win where set); Cancel
// changes nothing. A test sends what the fields say, and its line notes any
// variable that a rewrite would use instead.
class EngineSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit EngineSettingsDialog(const engine::EngineSettings &stored, QWidget *parent = nullptr);
    ~EngineSettingsDialog() override;
    Q_DISABLE_COPY_MOVE(EngineSettingsDialog)

    // The settings as the fields now say, or nullopt (after a box naming
    // what is wrong) when an order cannot be read.
    std::optional<engine::EngineSettings> enteredSettings();

    void accept() override;
    void reject() override;

private:
    enum class Probe { gtx, api, llm };
    void test(Probe probe);

    engine::EngineSettings m_stored;
    BackendOrderList *m_googleOrder = nullptr;
    BackendOrderList *m_baiduOrder = nullptr;
    QLineEdit *m_baiduAppid = nullptr;
    QLineEdit *m_baiduKey = nullptr;
    QLineEdit *m_llmUrl = nullptr;
    QLineEdit *m_llmKey = nullptr;
    QLineEdit *m_llmModel = nullptr;
    QPlainTextEdit *m_llmInstruction = nullptr;
    QSpinBox *m_pieceLength = nullptr;
    QLabel *m_testResult = nullptr;
    std::unique_ptr<BackgroundTask> m_test;
};

// A test's line for a person: "gtx：可以连接（0.3 秒）" or "api：<the Chinese failure>",
// and on a line of its own which of the set variables (overriddenBy) a
// rewrite takes instead of the fields that were tested.
QString backendTestLine(engine::Backend backend, const std::optional<QString> &failure, std::chrono::milliseconds took,
                        const QStringList &overriddenBy = {});

// Opens the dialog on the stored settings; on OK they are saved and applied.
void editEngineSettings(QWidget *parent);

} // namespace norvex::app
