#pragma once

#include <QMessageBox>
#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>

#include <unordered_map>

class QObject;

namespace norvex::batch {
struct BatchEvent;
}

namespace norvex::app {

inline const QString kBatchEndTitle = QStringLiteral("批量写作结果");
// The end box's buttons beside "确定"; the report's only when a report was kept.
inline const QString kOpenOutputFolderButton = QStringLiteral("打开输出文件夹");
inline const QString kOpenReportButton = QStringLiteral("打开报告");

// What the end box adds when articles failed although they had been held
// back for a further pass: the services kept blocking or limiting the run.
inline const QString kBlockedAdvice =
    QStringLiteral("被限流或封锁的文章可稍后重试，或在“网络设置”中配置代理、在“引擎设置”中改用其他后端。");

// The end box of a batch run says what happened, never "写作完成" alone
// when nothing was written: a headline, the counts, the report, and what to
// do when `blocked` (see BatchFailures::blocked).
QString batchEndText(const batch::BatchEvent &end, bool blocked = false);
// A warning when an article was left unwritten or none was written at all.
QMessageBox::Icon batchEndIcon(const batch::BatchEvent &end);

// The articles of each run that were not written, with the reason beside
// each name, and those held back for a further pass. The output box shows
// them under the written names while the run goes on, and alone after the
// end box until the next start.
class BatchFailures {
public:
    // Keeps a failed, too long or blank article of the run and one held back
    // (deferred); a written or failed article leaves the held-back ones.
    // Ignores other events; true when the run's lines changed.
    bool add(const QObject *run, const batch::BatchEvent &event);
    // The run's lines while it goes on: the unwritten ones, then those held
    // back ("稍后重试"), each under its heading; empty when there are none.
    QStringList lines(const QObject *run) const;
    // The run's unwritten articles as a document for the output box; empty when every article was written.
    QString html(const QObject *run) const;
    // An article of the run failed after it had been held back for a further
    // pass: what kept it from being written did not pass.
    bool blocked(const QObject *run) const;
    void forget(const QObject *run) { m_runs.erase(run); }

private:
    struct Run {
        QStringList unwritten;                   // "name：reason", in order
        QList<QPair<QString, QString>> heldBack; // name and reason, in order
        QStringList everHeldBack;                // names
        bool blocked = false;
    };
    std::unordered_map<const QObject *, Run> m_runs;
};

} // namespace norvex::app
