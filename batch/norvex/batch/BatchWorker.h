#pragma once

#include "norvex/Abort.h"
#include "norvex/batch/ArticlePipeline.h"
#include "norvex/batch/BatchEvent.h"
#include "norvex/batch/BlockPause.h"
#include "norvex/engine/Backends.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/RewriteContext.h"
#include "norvex/engine/Originality.h"

#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace norvex::batch {

// One batch run on a thread of its own: every .txt/.docx article of the
// source folder that the output folder lacks is read, rewritten with the
// mode's pipeline, paused after, passed through the replacement list and
// written under the same name. Reports each step through data().
class BatchWorker : public QThread {
    Q_OBJECT
public:
    struct Folders {
        QString source;
        QString output;
    };

    // Where the run takes its settings from, on its own thread: at its start
    // and again before every article, so that a proxy or a back-end saved in
    // a settings dialog during a long run counts from the next article (never
    // half-way through one).
    using SettingsSource = std::function<engine::RunSettings()>;

    // The folders as the window's fields or the command line give them; an
    // empty one ends the run with notPath. Any mode row (tests use shorter
    // pauses).
    BatchWorker(engine::Mode mode, QStringList searchTerms, QStringList replacements, Folders folders,
                SettingsSource settings, QObject *parent = nullptr);
    ~BatchWorker() override;

    // Passes over the articles: the first, and further ones for articles a
    // passing failure held back (deferred events), each after the wait the
    // services asked for, at most an hour.
    static constexpr int kMostPasses = 3;
    static constexpr qint64 kLongestPassWait = 3600;

    // The user's stop: the article under way is finished, then end is sent.
    void requestStop();
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }

    // Closing the program: also stop, abandon the in-flight request and the
    // pause at once; nothing half-done is written.
    void abort();

    // Where the run's report goes (the command line's --report); by default
    // NorvexAI-报告-YYYYMMDD-HHMMSS.csv in the output folder. Before start().
    void setReportPath(const QString &path) { m_reportPath = path; }

    // A minimum originality (off unless set): a result below it is marked in
    // the report and its written event; with retryMode the article is first
    // rewritten once more in that mode, and the more original result is kept.
    struct OriginalityFloor {
        int minimumTenths = 0;
        std::optional<engine::Mode> retryMode;
    };
    void setOriginalityFloor(const OriginalityFloor &floor) { m_floor = floor; }

    // Where the engine's diagnostic lines of this run go, called on the
    // run's thread; left out when not set. Before start().
    void setDiagnosticSink(engine::DiagnosticSink sink) { m_context.listeners.onDiagnostic = std::move(sink); }

    // How many passes the run makes at most (1: none for what was held back,
    // each such article fails at once). kMostPasses unless set; before start().
    void setMostPasses(int passes) { m_mostPasses = std::clamp(passes, 1, 10); }

    // Whether a .docx result is written inside a copy of its original
    // (formatting kept; the default) or as a new plain document. Before start().
    void setKeepDocxFormat(bool keep) { m_keepDocxFormat = keep; }

signals:
    void data(const norvex::batch::BatchEvent &event);
    // For progress displays that want more than the window shows: the number
    // of pending names once they are known, and each article as it is begun.
    void pendingListed(int total);
    void articleStarted(const QString &name);
    // A hop of the article under way, served by a back-end (heard on this
    // thread, so the command line can say what was passed over).
    void hopServed(const norvex::engine::HopOutcome &outcome);

protected:
    void run() override;

private:
    // The floor's second attempt: replaces the outcome (result, figures and
    // protected terms) when the retry mode's result is more original.
    // Returns the report's note.
    QString retryBelowFloor(const QString &article, ArticleOutcome &outcome);
    RewriteJob job(const engine::Mode &mode) const;
    // The wait before the given further pass (2, 3...), unless a service asked for longer.
    std::chrono::milliseconds passPause(int pass) const;
    // The mode's pause after an article that reached it; throws
    // AbortedError when the run was aborted meanwhile.
    void pauseAfter(const ArticleOutcome &outcome, const engine::Mode &mode);
    // A blocked service: says so (waiting) and waits until the pause is
    // over or a stop cuts it short; throws AbortedError when aborted.
    void waitOutBlock(const BlockPause::Pause &pause, const std::function<void(const BatchEvent &)> &send);
    // The pause after a rewrite; false when the run was aborted meanwhile.
    bool pause(std::chrono::milliseconds duration);

private:
    engine::Mode m_mode;
    QStringList m_searchTerms;
    QStringList m_replacements;
    Folders m_folders;
    QString m_reportPath;
    std::optional<OriginalityFloor> m_floor;
    SettingsSource m_settings;
    int m_mostPasses = kMostPasses;
    bool m_keepDocxFormat = true;
    // The run's settings and listeners; its hop runner while it runs.
    engine::RewriteContext m_context;
    std::atomic<bool> m_stop{false};
    AbortFlag m_abort;
    // Raised with m_stop: ends the waits on the outside world (between
    // retries, for a blocked service) at once; see StopScope.
    AbortFlag m_stopWaits;
};

} // namespace norvex::batch

Q_DECLARE_METATYPE(norvex::engine::HopOutcome)
