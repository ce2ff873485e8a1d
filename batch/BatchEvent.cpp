/*
 * Builds the events a batch run reports and turns them into the texts the window shows. Each make
 * function fills only the fields its kind uses and leaves the rest at their defaults. statusText
 * gives the status line for progress, pause and pass events, and noticeLine the line for an
 * article that gave no rewrite. countsLine and reportLine summarise an end event.
 */
#include "norvex/batch/BatchEvent.h"

#include "norvex/engine/Originality.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace norvex::batch {
namespace {

// Shared start for the events that concern one file by name.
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

// stopped tells a run the user halted from one that ran through; the counts an end line shows are
// not set here.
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

BatchEvent BatchEvent::makeStarted(QString name, int done, int total, int pass)
{
    BatchEvent event = about(Kind::started, std::move(name));
    event.done = done;
    event.total = total;
    event.pass = pass;
    return event;
}

BatchEvent BatchEvent::makePausing(QString reason, QDateTime resumeAt)
{
    BatchEvent event;
    event.kind = Kind::pausing;
    event.reason = std::move(reason);
    event.resumeAt = std::move(resumeAt);
    return event;
}

BatchEvent BatchEvent::makeDeferred(QString name, QString reason, QString explanation, int pass)
{
    BatchEvent event = about(Kind::deferred, std::move(name));
    event.reason = std::move(reason);
    event.explanation = std::move(explanation);
    event.pass = pass;
    return event;
}

BatchEvent BatchEvent::makePassStarted(int pass, int total, QDateTime resumeAt)
{
    BatchEvent event;
    event.kind = Kind::passStarted;
    event.pass = pass;
    event.total = total;
    event.resumeAt = std::move(resumeAt);
    return event;
}

QString BatchEvent::statusText(const QDateTime &now) const
{
    // Rounds the milliseconds left up to whole seconds, never below zero: 1001 ms left shows 2,
    // and a time already past shows 0. Without a valid resumeAt the value is 0.
    const qint64 secondsLeft = resumeAt.isValid() ? std::max<qint64>(0, (now.msecsTo(resumeAt) + 999) / 1000) : 0;
    switch (kind) {
    case Kind::started:
        // The pass is named only from the second pass on: pass 2, done 3 and total 10 give 第 2 轮：第
        // 3/10 篇.
        return pass > 1 ? QStringLiteral("第 %1 轮：第 %2/%3 篇").arg(pass).arg(done).arg(total)
                        : QStringLiteral("第 %1/%2 篇").arg(done).arg(total);
    case Kind::pausing:
        return QStringLiteral("暂停 %1 秒（%2）").arg(secondsLeft).arg(reason);
    case Kind::waiting:
        return reason;
    case Kind::passStarted:
        // Once the start time has come, the countdown is left out.
        return secondsLeft > 0
                   ? QStringLiteral("第 %1 轮：重试 %2 篇，%3 秒后开始").arg(pass).arg(total).arg(secondsLeft)
                   : QStringLiteral("第 %1 轮：重试 %2 篇").arg(pass).arg(total);
    // Other kinds have no status text.
    default:
        return {};
    }
}

QString noticeLine(const BatchEvent &event)
{
    switch (event.kind) {
    case BatchEvent::Kind::failed:
        // The explanation follows two spaces, and only when there is one.
        return event.explanation.isEmpty() ? event.name + kFailedSuffix
                                           : event.name + kFailedSuffix + QStringLiteral("  ") + event.explanation;
    case BatchEvent::Kind::tooLong:
        return event.name + kOverLengthSuffix;
    case BatchEvent::Kind::blank:
        return event.name + kBlankSuffix;
    // Other kinds, such as written and deferred, give no notice line.
    default:
        return {};
    }
}

QString countsLine(const BatchEvent &end, bool chinese)
{
    // Each row pairs a count with whether it shows at zero; only written and failed always appear.
    // passCount becomes 0 when it is 1, so a single pass is not mentioned.
    const struct {
        int count;
        bool always;
        const char *english;
        const char16_t *chinese;
    } counts[] = {
        {end.writtenCount, true, "%1 written", u"写入 %1 篇"},
        {end.lostTermsCount, false, "%1 of them with protected terms lost", u"其中 %1 篇有保护词未保留"},
        {end.failedCount, true, "%1 failed", u"失败 %1 篇"},
        {end.tooLongCount, false, "%1 too long", u"过长 %1 篇"},
        {end.blankCount, false, "%1 blank", u"空白 %1 篇"},
        {end.skippedCount, false, "%1 not articles", u"非文章 %1 个"},
        {end.notStartedCount, false, "%1 not started", u"未开始 %1 篇"},
        {end.passCount > 1 ? end.passCount : 0, false, "%1 passes", u"共 %1 轮"},
    };
    QStringList parts;
    for (const auto &count : counts) {
        if (count.always || count.count > 0)
            parts.append(
                (chinese ? QString::fromUtf16(count.chinese) : QString::fromLatin1(count.english)).arg(count.count));
    }
    // For example, 5 written, 1 failed and 2 blank give "5 written, 1 failed, 2 blank" in English.
    return parts.join(chinese ? QStringLiteral("，") : QStringLiteral(", "));
}

// Terms are joined with the Chinese enumeration comma; an empty list gives an empty note.
QString lostTermsNote(const QStringList &lostTerms)
{
    if (lostTerms.isEmpty())
        return {};
    return QStringLiteral("保护词未保留：") + lostTerms.join(QStringLiteral("、"));
}

QString reportLine(const BatchEvent &end)
{
    QStringList parts;
    // A negative average means no article was scored, and the figure is left out.
    if (end.averageOriginalityTenths >= 0)
        parts << QStringLiteral("平均原创度 %1%").arg(engine::percentText(end.averageOriginalityTenths));
    // The report is shown by its file name without the folder; the problem is shown only when no
    // path was set.
    if (!end.reportPath.isEmpty())
        parts << QStringLiteral("报告 %1").arg(QFileInfo(end.reportPath).fileName());
    else if (!end.reportProblem.isEmpty())
        parts << QStringLiteral("报告未能写入：%1").arg(end.reportProblem);
    return parts.join(QStringLiteral("，"));
}

} // namespace norvex::batch
