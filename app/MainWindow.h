#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <unordered_map>
#include <optional>
#include <vector>

class QCloseEvent;
class QUrl;
class Ui_MainWindow;

namespace norvex::batch {
class BatchWorker;
struct BatchEvent;
struct ArticleOutcome;
} // namespace norvex::batch

namespace norvex {
class BackgroundTask;
template <typename Result> class BackgroundOutcome;
} // namespace norvex

namespace norvex::app {

class OutputBox;
class BatchFailures;
class BatchStatusLine;
class FolderField;
class WaitCursor;
class OriginalityPanel;
class ArticleDrop;
class ReplacementFields;

// The main window: its form, the wiring of every button and the handlers.
// A single-article rewrite and a feedback send run as BackgroundTasks and a
// batch run on a BatchWorker; the window stays responsive and only shows
// their results.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Abandons the single rewrite and every batch run still alive and waits
    // for their threads.
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    // Which start button was pressed.
    enum class StartKind { singleArticle, batch };
    // Start handler of both start buttons.
    void onStartClicked(StartKind kind);
    // The single-article workflow for mode "AI1", "AI2" or "AI3": checks the
    // input and starts the rewrite; its result is shown when it returns.
    void rewriteSingleArticle(const QString &modeName);
    // A single rewrite is under way; until it returns or is cancelled nothing
    // else starts, and the generate button reads "取消".
    bool rewriteRunning() const { return m_rewrite != nullptr; }
    // Gives up the rewrite under way (the generate button while it runs, or
    // Esc): its request is aborted, the window is free for the next rewrite
    // at once, and whatever the abandoned one returns later is dropped.
    void cancelRewrite();
    // Cancelled rewrites whose threads have not ended yet.
    std::size_t abandonedRewrites() const { return m_abandonedRewrites.size(); }

    // Replacement list: reads both fields into searchTerms/replacements.
    void readReplacementFields();

    // Batch controls.
    void stopBatch();
    void pickSourceFolder();
    void pickOutputFolder();
    void handleDisplay(const norvex::batch::BatchEvent &event);

    // Side panel.
    void openHomePage();
    void sendFeedback();
    void showContact();
    void showBatchHelp();
    void showModesHelp();
    void showReplacementHelp();
    // F1: the help of the area that has the focus.
    void showHelpForFocus();
    void clearAnnouncement();

    // Stops and abandons every live batch run (the program is closing): the
    // in-flight request and the pause end at once, then each thread is
    // waited for. Nothing half-written is left behind.
    void abortBatchRuns();
    // Runs started by this window whose threads have not been reaped yet.
    std::size_t liveBatchRuns() const { return m_runs.size(); }

    // The announcement panel's document for a text; markup in it takes effect.
    static QString announcementHtml(const QString &text);

protected:
    // While a batch run is live the user is asked first; closing abandons
    // the runs (nothing half-written) and keeps the window's place and mode.
    void closeEvent(QCloseEvent *event) override;
    // A double click on a written name in the output box opens that article.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Hands a file or folder to the desktop (QDesktopServices, which tests
    // catch per scheme); a box says so when nothing could open it.
    void openOnDesktop(const QUrl &url);
    // The written article `name` of the run, in its output folder.
    void openWrittenArticle(const QObject *run, const QString &name);
    // The output folder the run writes to; the field's for an event handed in directly.
    QString outputFolderOf(const QObject *run) const;
    // The run's unwritten and held-back articles under its written names.
    void showUnwritten(const QObject *run);
    QString selectedMode() const;
    // The size, place and mode kept from the last session (WindowPlacement).
    void restorePlacement();
    // The input box's length in the counter, in red at its right.
    void showArticleLength();
    void showRewriteResult(const QString &modeName, const BackgroundOutcome<batch::ArticleOutcome> &outcome);
    void showFeedbackResult(const QString &text, const BackgroundOutcome<void> &outcome);
    // Both start buttons are free unless a batch run or a rewrite holds them.
    void setBatchHoldsStartButtons(bool held);
    void updateStartButtons();
    void startBatch();
    // Both folder fields name folders that do not overlap; otherwise a box says why.
    bool batchFoldersAccepted();
    void reap(batch::BatchWorker *worker);
    // The stop button says "正在停止…" while the run finishes; nullptr ends that.
    void showStopping(const QObject *run);

    std::unique_ptr<Ui_MainWindow> ui;
    std::unique_ptr<OutputBox> m_output;                             // every write to outputBox
    std::unique_ptr<BatchFailures> m_failures;                       // the unwritten articles of each run
    std::unique_ptr<BatchStatusLine> m_status;                       // what the newest run does now
    std::unordered_map<const QObject *, QString> m_runOutputFolders; // per live run
    std::unique_ptr<FolderField> m_sourceFolder;
    std::unique_ptr<FolderField> m_outputFolder;
    const QObject *m_stoppingRun = nullptr; // a stopped run still finishing its article
    QStringList searchTerms;
    QStringList replacements;
    batch::BatchWorker *m_newestRun = nullptr; // the newest run, or none
    QString announcement;
    std::vector<std::unique_ptr<batch::BatchWorker>> m_runs; // every run whose thread may still be alive
    bool m_batchHoldsStartButtons = false;                   // from a batch start until its end, or the stop button
    std::unique_ptr<BackgroundTask> m_rewrite;               // the single rewrite under way, if any
    quint64 m_rewriteGeneration = 0;                         // which single rewrite a streamed text belongs to
    std::unique_ptr<WaitCursor> m_rewriteCursor;
    std::unique_ptr<BackgroundTask> m_feedback; // the feedback send under way, if any

    // How original the last single rewrite is.
    void showOriginality(int protectedHeld = 0, int protectedKept = 0);
    std::unique_ptr<OriginalityPanel> m_originality;
    QString m_rewriteSource; // the article of the rewrite under way, as typed

    // Cancelled rewrites by generation, kept until their threads end.
    std::map<quint64, std::unique_ptr<BackgroundTask>> m_abandonedRewrites;
    bool m_rewriteStreamed = false; // part of the rewrite under way is in the output box
    QString m_generateText;         // the generate button's own text, shown when no rewrite runs
    QString m_savableResult;        // the last rewrite's text as the output box showed it
    std::unique_ptr<ReplacementFields> m_replacementFields;
    std::unique_ptr<ArticleDrop> m_drop;
};

} // namespace norvex::app
