#include "ProgressDisplay.h"

namespace norvex::cli {

using batch::BatchEvent;

namespace {

QString formatDuration(std::chrono::seconds duration)
{
    const long long total = duration.count();
    if (total >= 3600)
        return QStringLiteral("%1h%2m").arg(total / 3600).arg((total % 3600) / 60, 2, 10, QLatin1Char('0'));
    if (total >= 60)
        return QStringLiteral("%1m%2s").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1s").arg(total);
}

} // namespace

void RunTally::count(const BatchEvent &event)
{
    switch (event.kind) {
    case BatchEvent::Kind::progress:
        total = event.total;
        written = event.done;
        break;
    case BatchEvent::Kind::notice:
        if (event.text.endsWith(batch::kOverLengthSuffix))
            ++tooLong;
        else
            ++failed;
        break;
    default:
        break;
    }
}

QString plainEventLine(const BatchEvent &event)
{
    switch (event.kind) {
    case BatchEvent::Kind::progress:
        return QStringLiteral("written %1/%2: %3").arg(event.done).arg(event.total).arg(event.name);
    case BatchEvent::Kind::notice:
        return QStringLiteral("notice: ") + event.text;
    case BatchEvent::Kind::end:
        return QStringLiteral("end");
    case BatchEvent::Kind::not_path:
        return QStringLiteral("error: a folder is not set");
    case BatchEvent::Kind::start_failed:
        return QStringLiteral("error: ") + event.text;
    }
    return {};
}

std::optional<std::chrono::seconds> estimateRemaining(const RunTally &tally, std::chrono::milliseconds elapsed)
{
    const int handled = tally.handled();
    if (handled == 0 || tally.total <= handled)
        return std::nullopt;
    const auto perArticle = elapsed / handled;
    return std::chrono::duration_cast<std::chrono::seconds>(perArticle * (tally.total - handled));
}

QString progressBarLine(const RunTally &tally, const QString &current, std::optional<std::chrono::seconds> remaining,
                        int width)
{
    constexpr int barWidth = 24;
    const int filled = tally.total > 0 ? barWidth * tally.handled() / tally.total : 0;
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char('.')) +
                   QStringLiteral("] %1/%2").arg(tally.written).arg(tally.total);
    const QString tail = remaining ? QStringLiteral("  about %1 left").arg(formatDuration(*remaining)) : QString();
    QString name = current.isEmpty() ? QString() : QStringLiteral("  ") + current;
    const int room = width - line.size() - tail.size();
    if (room <= 3)
        name.clear();
    else if (name.size() > room)
        name = name.left(room - 1) + QChar(0x2026);
    return line + name + tail;
}

QString summaryLine(const RunTally &tally, bool stopped)
{
    return QStringLiteral("summary: %1 written, %2 skipped, %3 failed, %4 too long, of %5 pending%6")
        .arg(tally.written)
        .arg(tally.skipped())
        .arg(tally.failed)
        .arg(tally.tooLong)
        .arg(tally.total)
        .arg(stopped ? QStringLiteral(" (stopped)") : QString());
}

} // namespace norvex::cli
