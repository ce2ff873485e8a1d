#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <unordered_map>

class QObject;

namespace norvex::batch {
struct BatchEvent;
}

namespace norvex::app {

inline const QString kBatchEndTitle = QStringLiteral("批量写作结果");

// The end box of a batch run says what happened, never "写作完成" alone
// when nothing was written: a headline, the counts, the report.
QString batchEndText(const batch::BatchEvent &end);
// A warning when an article was left unwritten or none was written at all.
QMessageBox::Icon batchEndIcon(const batch::BatchEvent &end);

// The articles of each run that were not written, with the reason beside
// each name; the output box shows them after the end box until the next start.
class BatchFailures {
public:
    // Keeps a failed, too long or blank article of the run; ignores other events.
    void add(const QObject *run, const batch::BatchEvent &event);
    // The run's list as a document for the output box; empty when every article was written.
    QString html(const QObject *run) const;
    void forget(const QObject *run) { m_lines.erase(run); }

private:
    std::unordered_map<const QObject *, QStringList> m_lines; // per run, "name：reason", in order
};

} // namespace norvex::app
