#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class Ui_MainWindow;

namespace norvex::batch {
class BackendThread;
struct BatchEvent;
} // namespace norvex::batch

namespace norvex::app {

class OutputBox;
class SingleRewrite;
class WaitCursor;

// The main window: its form, the wiring of every button and the handlers.
// A single-article rewrite runs on a SingleRewrite thread and a batch run on
// a BackendThread; the window stays responsive and only shows their results.
class Myui : public QWidget {
    Q_OBJECT
public:
    explicit Myui(QWidget *parent = nullptr);
    // Abandons the single rewrite and every batch run still alive and waits
    // for their threads.
    ~Myui() override;
    Q_DISABLE_COPY_MOVE(Myui)

    // Start handler of both start buttons: kind is "单篇" or "批量".
    void cishu(const QString &kind);
    // The single-article workflow for mode "AI1", "AI2" or "AI3": checks the
    // input and starts the rewrite; its result is shown when it returns.
    void danpian(const QString &mode);
    // A single rewrite is under way; until it returns nothing else starts.
    bool rewriteRunning() const { return m_rewrite != nullptr; }

    // Replacement list: reads both fields into key1/key2.
    void get_key();
    // Applies key1/key2 to the text; after the mismatch warning, no text.
    std::optional<QString> btn_qj(const QString &text);

    // Batch controls.
    void stop();
    void path_lj1();
    void path_lj2();
    void handleDisplay(const norvex::batch::BatchEvent &event);

    // Side panel.
    void btn3();
    void btn5();
    void btn7();
    void btn8();
    void btn9();
    void btn10();
    void clear();

    // Stops and abandons every live batch run (the program is closing): the
    // in-flight request and the pause end at once, then each thread is
    // waited for. Nothing half-written is left behind.
    void abortBatchRuns();
    // Runs started by this window whose threads have not been reaped yet.
    std::size_t liveBatchRuns() const { return m_runs.size(); }

    // The announcement panel's document for a text; markup in it takes effect.
    static QString announcementHtml(const QString &text);

private:
    QString selectedMode() const;
    void showRewriteResult();
    // Both start buttons are free unless a batch run or a rewrite holds them.
    void setBatchHoldsStartButtons(bool held);
    void updateStartButtons();
    void startBatch();
    void pickFolder(const QString &settingsKey, QLineEdit *field);
    void reap(batch::BackendThread *worker);

    std::unique_ptr<Ui_MainWindow> ui;
    std::unique_ptr<OutputBox> m_output; // every write to textBrowser_wyc
    QStringList key1;
    QStringList key2;
    batch::BackendThread *backend = nullptr; // the newest run, or none
    QString gonggao;
    std::vector<std::unique_ptr<batch::BackendThread>> m_runs; // every run whose thread may still be alive
    bool m_batchHoldsStartButtons = false;                     // from a batch start until its end, or the stop button
    std::unique_ptr<SingleRewrite> m_rewrite;                  // the single rewrite under way, if any
    std::unique_ptr<WaitCursor> m_rewriteCursor;
};

} // namespace norvex::app
