#include "BatchEndBox.h"

#include "norvex/batch/BatchEvent.h"
#include "norvex/engine/Originality.h"

#include <QFileInfo>

namespace norvex::app {
namespace {

int failedOnly(const batch::BatchEvent &end)
{
    // The event's failed count takes in the too long ones, as the report does.
    return end.failedCount - end.tooLongCount;
}

int unwritten(const batch::BatchEvent &end)
{
    return end.failedCount + end.blankCount;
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

QString countsLine(const batch::BatchEvent &end)
{
    QString line = QStringLiteral("写入 %1 篇，失败 %2 篇").arg(end.writtenCount).arg(failedOnly(end));
    const struct {
        int count;
        const char16_t *text;
    } extras[] = {
        {end.tooLongCount, u"，过长 %1 篇"},
        {end.blankCount, u"，空白 %1 篇"},
        {end.skippedCount, u"，跳过 %1 个非文章文件"},
        {end.notStartedCount, u"，因停止未写 %1 篇"},
    };
    for (const auto &extra : extras) {
        if (extra.count > 0)
            line += QString::fromUtf16(extra.text).arg(extra.count);
    }
    return line;
}

QString reportLine(const batch::BatchEvent &end)
{
    QStringList parts;
    if (end.averageOriginalityTenths >= 0)
        parts << QStringLiteral("平均原创度 %1%").arg(engine::percentText(end.averageOriginalityTenths));
    if (!end.reportPath.isEmpty())
        parts << QStringLiteral("报告 %1").arg(QFileInfo(end.reportPath).fileName());
    else if (!end.reportProblem.isEmpty())
        parts << QStringLiteral("报告未能写入：%1").arg(end.reportProblem);
    return parts.join(QStringLiteral("，"));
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
    QStringList lines{headline(end), countsLine(end)};
    if (const QString report = reportLine(end); !report.isEmpty())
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
