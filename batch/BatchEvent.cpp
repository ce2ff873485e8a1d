#include "norvex/batch/BatchEvent.h"

#include "norvex/engine/Originality.h"

#include <QFileInfo>

namespace norvex::batch {
namespace {

BatchEvent about(BatchEvent::Kind kind, QString name)
{
    BatchEvent event;
    event.kind = kind;
    event.name = std::move(name);
    return event;
}

} // namespace

BatchEvent BatchEvent::makeWritten(QString name, int total, int done)
{
    BatchEvent event = about(Kind::written, std::move(name));
    event.total = total;
    event.done = done;
    return event;
}

BatchEvent BatchEvent::makeFailed(QString name, QString reason)
{
    BatchEvent event = about(Kind::failed, std::move(name));
    event.reason = std::move(reason);
    return event;
}

BatchEvent BatchEvent::makeTooLong(QString name)
{
    return about(Kind::tooLong, std::move(name));
}

BatchEvent BatchEvent::makeBlank(QString name)
{
    return about(Kind::blank, std::move(name));
}

BatchEvent BatchEvent::makeSkipped(QString name)
{
    return about(Kind::skipped, std::move(name));
}

BatchEvent BatchEvent::makeEnd(bool stopped)
{
    BatchEvent event;
    event.kind = Kind::end;
    event.stopped = stopped;
    return event;
}

BatchEvent BatchEvent::makeNotPath()
{
    BatchEvent event;
    event.kind = Kind::notPath;
    return event;
}

BatchEvent BatchEvent::makeStartFailed(QString reason)
{
    BatchEvent event;
    event.kind = Kind::startFailed;
    event.reason = std::move(reason);
    return event;
}

BatchEvent BatchEvent::makeWaiting(QString reason, QDateTime resumeAt)
{
    BatchEvent event;
    event.kind = Kind::waiting;
    event.reason = std::move(reason);
    event.resumeAt = std::move(resumeAt);
    return event;
}

QString noticeLine(const BatchEvent &event)
{
    switch (event.kind) {
    case BatchEvent::Kind::failed:
        return event.explanation.isEmpty() ? event.name + kFailedSuffix
                                           : event.name + kFailedSuffix + QStringLiteral("  ") + event.explanation;
    case BatchEvent::Kind::tooLong:
        return event.name + kOverLengthSuffix;
    case BatchEvent::Kind::blank:
        return event.name + kBlankSuffix;
    default:
        return {};
    }
}

QString reportSummaryLine(const BatchEvent &end)
{
    QString line = QStringLiteral("写入 %1 篇，失败 %2 篇").arg(end.writtenCount).arg(end.failedCount);
    if (end.averageOriginalityTenths >= 0)
        line += QStringLiteral("，平均原创度 %1%").arg(engine::percentText(end.averageOriginalityTenths));
    if (!end.reportPath.isEmpty())
        line += QStringLiteral("，报告 %1").arg(QFileInfo(end.reportPath).fileName());
    else if (!end.reportProblem.isEmpty())
        line += QStringLiteral("，报告未能写入：%1").arg(end.reportProblem);
    return line;
}

} // namespace norvex::batch
