/*
 * Turns a batch run's end event into the end box's text and icon, and keeps, for each run, the
 * articles left unwritten or held back. BatchFailures keys its lists by the run object's address.
 * add takes each article event in arrival order; lines and html read the lists during and after
 * the run; forget drops them. A held-back article that later fails marks its run as blocked, and
 * that adds advice to the end text.
 */
#include "BatchEndBox.h"

#include "norvex/batch/BatchEvent.h"
#include "norvex/engine/Originality.h"

#include <QFileInfo>

#include <algorithm>

namespace norvex::app {
namespace {

int unwritten(const batch::BatchEvent &end)
{
    // Counts the articles that ended without being written; articles still held back are not
    // counted here.
    return end.failedCount + end.tooLongCount + end.blankCount;
}

QString headline(const batch::BatchEvent &end)
{
    // The headline is chosen in this order: stopped, nothing written with failures, nothing
    // written at all, some unwritten, otherwise complete. Example: 0 written, 2 failed and not
    // stopped gives "写作失败：没有写入任何文章".
    if (end.stopped)
        return end.writtenCount == 0 ? QStringLiteral("批量已停止，没有写入任何文章") : QStringLiteral("批量已停止");
    if (end.writtenCount == 0 && unwritten(end) > 0)
        return QStringLiteral("写作失败：没有写入任何文章");
    if (end.writtenCount == 0)
        return QStringLiteral("没有需要写作的文章（输出文件夹已有同名文件，或源文件夹中没有 .txt/.docx 文章）");
    if (unwritten(end) > 0)
        return QStringLiteral("写作完成，但有文章未写入");
    return QStringLiteral("写作完成");
}

QString reasonOf(const batch::BatchEvent &event)
{
    using Kind = batch::BatchEvent::Kind;
    switch (event.kind) {
    case Kind::tooLong:
        return batch::kOverLengthText;
    case Kind::blank:
        return QStringLiteral("文章没有文字，未改写");
    default:
        // A worded explanation, when there is one, says more to a person than the raw reason.
        return event.explanation.isEmpty() ? event.reason : event.explanation;
    }
}

} // namespace

QString batchEndText(const batch::BatchEvent &end, bool blocked)
{
    QStringList lines{headline(end), batch::countsLine(end)};
    // The report line is added only when reportLine returns text.
    if (const QString report = batch::reportLine(end); !report.isEmpty())
        lines << report;
    if (unwritten(end) > 0)
        lines << QStringLiteral("未写入的文章及原因列在流程显示框中。");
    if (blocked)
        lines << kBlockedAdvice;
    return lines.join(QLatin1Char('\n'));
}

QMessageBox::Icon batchEndIcon(const batch::BatchEvent &end)
{
    // A warning when something was left unwritten, or when a run that was not stopped wrote
    // nothing. A stopped run with no failures shows information.
    return unwritten(end) > 0 || (end.writtenCount == 0 && !end.stopped) ? QMessageBox::Warning
                                                                         : QMessageBox::Information;
}

bool BatchFailures::add(const QObject *run, const batch::BatchEvent &event)
{
    using Kind = batch::BatchEvent::Kind;
    // Only article notices, held-back events and written events touch the lists.
    if (!event.isArticleNotice() && event.kind != Kind::deferred && event.kind != Kind::written)
        return false;
    // operator[] creates empty lists for the run on its first event.
    Run &lists = m_runs[run];
    const auto held = std::find_if(lists.heldBack.begin(), lists.heldBack.end(),
                                   [&event](const auto &each) { return each.first == event.name; });
    const bool wasHeld = held != lists.heldBack.end();
    // Any later event for a held-back name first removes it from the held-back list, so a name is
    // held back at most once at a time.
    if (wasHeld)
        lists.heldBack.erase(held);
    switch (event.kind) {
    case Kind::deferred:
        // Holding an article back again moves it to the end of the list with its new reason.
        lists.heldBack.append({event.name, reasonOf(event)});
        if (!lists.everHeldBack.contains(event.name))
            lists.everHeldBack.append(event.name);
        return true;
    case Kind::written:
        // A written article changes the lines only if it was being held back.
        return wasHeld;
    case Kind::failed:
        // The run counts as blocked only if the failed article had been held back at some point in
        // this run.
        if (lists.everHeldBack.contains(event.name))
            lists.blocked = true;
        break;
    default:
        break;
    }
    // Failed, too long, blank and other article notices each add a "name：reason" line.
    lists.unwritten.append(event.name + QStringLiteral("：") + reasonOf(event));
    return true;
}

QStringList BatchFailures::lines(const QObject *run) const
{
    const auto it = m_runs.find(run);
    if (it == m_runs.end())
        return {};
    const Run &lists = it->second;
    QStringList lines;
    if (!lists.unwritten.isEmpty())
        lines << QStringLiteral("未写入的文章（%1 篇）：").arg(lists.unwritten.size()) << lists.unwritten;
    if (!lists.heldBack.isEmpty()) {
        lines << QStringLiteral("稍后重试（%1 篇）：").arg(lists.heldBack.size());
        for (const auto &[name, reason] : lists.heldBack)
            lines << name + QStringLiteral("：") + reason;
    }
    return lines;
}

QString BatchFailures::html(const QObject *run) const
{
    const auto it = m_runs.find(run);
    // Only unwritten articles go into the document; held-back ones never appear here.
    if (it == m_runs.end() || it->second.unwritten.isEmpty())
        return {};
    // Escaped: a name or a reason may hold "<" and must show as typed.
    QString document = QStringLiteral("<p><b>未写入的文章（%1 篇）：</b></p>").arg(it->second.unwritten.size());
    for (const QString &line : it->second.unwritten)
        document += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
    return document;
}

bool BatchFailures::blocked(const QObject *run) const
{
    const auto it = m_runs.find(run);
    return it != m_runs.end() && it->second.blocked;
}

} // namespace norvex::app
