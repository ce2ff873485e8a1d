#include "BatchEndBox.h"

#include "norvex/batch/BatchEvent.h"
#include "norvex/engine/Originality.h"

#include <QFileInfo>

namespace norvex::app {
namespace {

int unwritten(const batch::BatchEvent &end)
{
    return end.failedCount + end.tooLongCount + end.blankCount;
}

QString headline(const batch::BatchEvent &end)
{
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

QString batchEndText(const batch::BatchEvent &end)
{
    QStringList lines{headline(end), batch::countsLine(end)};
    if (const QString report = batch::reportLine(end); !report.isEmpty())
        lines << report;
    if (unwritten(end) > 0)
        lines << QStringLiteral("未写入的文章及原因列在流程显示框中。");
    return lines.join(QLatin1Char('\n'));
}

QMessageBox::Icon batchEndIcon(const batch::BatchEvent &end)
{
    return unwritten(end) > 0 || (end.writtenCount == 0 && !end.stopped) ? QMessageBox::Warning
                                                                         : QMessageBox::Information;
}

void BatchFailures::add(const QObject *run, const batch::BatchEvent &event)
{
    if (!event.isArticleNotice())
        return;
    m_lines[run].append(event.name + QStringLiteral("：") + reasonOf(event));
}

QString BatchFailures::html(const QObject *run) const
{
    const auto it = m_lines.find(run);
    if (it == m_lines.end() || it->second.isEmpty())
        return {};
    // Escaped: a name or a reason may hold "<" and must show as typed.
    QString document = QStringLiteral("<p><b>未写入的文章（%1 篇）：</b></p>").arg(it->second.size());
    for (const QString &line : it->second)
        document += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
    return document;
}

} // namespace norvex::app
