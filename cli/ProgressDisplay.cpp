/*
 * Formats a batch run's progress for a terminal: one plain line per event, and a single
 * progress-bar line that must fit a given column width. RunTally gathers counts and the latest
 * waiting, pausing or pass status from each BatchEvent, and estimateRemaining and progressBarLine
 * read from it. Widths are measured in terminal columns rather than UTF-16 units, using
 * codePointWidth, so CJK text, emoji and combining marks are measured and cut correctly. File
 * names pass through escapedName before they are shown, so control characters cannot break or move
 * the line.
 */
#include "ProgressDisplay.h"

#include "Messages.h"

#include <QVector>

namespace norvex::cli {

using batch::BatchEvent;

namespace {

// Examples: 3725 s gives 1h02m with the seconds dropped, 200 s gives 3m20s, and 45 s gives 45s;
// the unit after the first is zero-padded to two digits.
QString formatDuration(std::chrono::seconds duration)
{
    const long long total = duration.count();
    if (total >= 3600)
        return QStringLiteral("%1h%2m").arg(total / 3600).arg((total % 3600) / 60, 2, 10, QLatin1Char('0'));
    if (total >= 60)
        return QStringLiteral("%1m%2s").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1s").arg(total);
}

// Wide and fullwidth characters (East Asian Width W and F), by block.
constexpr struct {
    char32_t first;
    char32_t last;
} kWideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

int codePointWidth(char32_t c)
{
    // Non-spacing and enclosing marks and format characters take no column, since they draw on or
    // between their neighbours.
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format ||
        (c >= 0x1160 && c <= 0x11FF)) // Hangul vowels and finals join the syllable
        return 0;
    // The loop stops at the first range that starts past c, which is correct only because the
    // table is sorted by first code point and its ranges do not overlap.
    for (const auto &range : kWideRanges) {
        if (c < range.first)
            break;
        if (c <= range.last)
            return 2;
    }
    // Everything else, control characters included, counts as one column.
    return 1;
}

// The longest start of text that takes at most columns, never cutting a
// surrogate pair apart or a base character from its combining marks.
QString leftByWidth(const QString &text, int columns)
{
    int used = 0;
    int end = 0;
    while (end < text.size()) {
        // A lone surrogate counts as one unit and is measured by its own code, so malformed text
        // still advances.
        const int units =
            text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
        const char32_t c = units == 2 ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1)) : text.at(end).unicode();
        const int width = codePointWidth(c);
        // Zero-width marks always fit, so the marks after the last kept base character stay with
        // it; with columns 3, "a" plus a mark plus a wide character keeps "a" and the mark.
        if (used + width > columns)
            break;
        used += width;
        end += units;
    }
    return text.left(end);
}

} // namespace

// Escapes C0 and C1 control characters: newline, carriage return and tab become \n, \r and \t, and
// the rest become \x plus two hex digits, so U+0007 becomes \x07 and U+0085 becomes \x85; every
// other character passes unchanged.
QString escapedName(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (code == u'\n')
            shown += QLatin1String("\\n");
        else if (code == u'\r')
            shown += QLatin1String("\\r");
        else if (code == u'\t')
            shown += QLatin1String("\\t");
        else if (code < 0x20 || (code >= 0x7f && code < 0xa0))
            shown += QStringLiteral("\\x%1").arg(static_cast<int>(code), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

int displayWidth(QStringView text)
{
    int columns = 0;
    // toUcs4 joins surrogate pairs first, so a character outside the BMP is measured once rather
    // than as two units.
    for (const char32_t c : text.toUcs4())
        columns += codePointWidth(c);
    return columns;
}

// A written event overwrites the counts with the totals the batch reports, while failed, tooLong
// and blank are counted one at a time.
void RunTally::count(const BatchEvent &event)
{
    switch (event.kind) {
    case BatchEvent::Kind::written:
        total = event.total;
        written = event.done;
        break;
    case BatchEvent::Kind::failed:
        ++failed;
        break;
    case BatchEvent::Kind::tooLong:
        ++tooLong;
        break;
    case BatchEvent::Kind::blank:
        ++blank;
        break;
    case BatchEvent::Kind::waiting:
        // waiting, pausing and passStarted return early so the status they set survives; every
        // other kind falls through and clears resumeAt and status, so the bar stops showing a wait
        // once any other event arrives.
        resumeAt = event.resumeAt;
        status = event;
        return;
    case BatchEvent::Kind::pausing:
    case BatchEvent::Kind::passStarted:
        status = event;
        return;
    case BatchEvent::Kind::end:
        end = event;
        break;
    case BatchEvent::Kind::started:
    case BatchEvent::Kind::deferred:
    case BatchEvent::Kind::skipped:
    case BatchEvent::Kind::notPath:
    case BatchEvent::Kind::startFailed:
        break;
    }
    resumeAt = QDateTime();
    status.reset();
}

QString plainEventLine(const BatchEvent &shownEvent)
{
    // Works on a copy so the name can be escaped without changing the caller's event.
    BatchEvent event = shownEvent;
    event.name = escapedName(event.name);
    switch (event.kind) {
    case BatchEvent::Kind::written:
        return messages::writtenLine(event.done, event.total, event.name) +
               (event.belowFloor ? QStringLiteral("   原创度低于下限") : QString()) +
               (event.formatLoss ? QStringLiteral("   ") + batch::docx::formatLossNote(*event.formatLoss) : QString()) +
               (event.lostTerms.isEmpty() ? QString() : QStringLiteral("  ") + messages::termsLost(event.lostTerms));
    case BatchEvent::Kind::failed:
    case BatchEvent::Kind::deferred: {
        // The name apart from what happened, then why after a dash.
        const QString what =
            event.kind == BatchEvent::Kind::failed ? messages::failedWord() : messages::deferredWord(event.pass + 1);
        // Under a Chinese locale the Chinese sentence (the technical account
        // when there is none), under an English one the technical account.
        const bool chinese = messages::currentLanguage() == messages::Language::chinese;
        const QString why = chinese && !event.explanation.isEmpty() ? event.explanation : event.reason;
        return messages::articleNoticeLine(what, event.name, why);
    }
    case BatchEvent::Kind::waiting:
        return event.reason;
    case BatchEvent::Kind::tooLong:
        return messages::articleNoticeLine(messages::tooLongWord(), event.name, messages::tooLongWhy());
    case BatchEvent::Kind::blank:
        return messages::articleNoticeLine(messages::blankWord(), event.name, messages::blankWhy());
    case BatchEvent::Kind::passStarted:
        return messages::passLine(event.pass, event.total);
    case BatchEvent::Kind::started:
    // started, pausing and skipped give an empty string, meaning no line is printed for them.
    case BatchEvent::Kind::pausing:
        return {};
    case BatchEvent::Kind::skipped:
        return {};
    case BatchEvent::Kind::end:
        return messages::endLine();
    case BatchEvent::Kind::notPath:
        return messages::folderNotSetLine();
    case BatchEvent::Kind::startFailed:
        return messages::errorLine(event.reason);
    }
    // Reached only when kind holds a value outside the listed enumerators.
    return {};
}

// Assumes each remaining article takes the average time so far: with 4 handled in 120000 ms and a
// total of 10, that is 30000 ms each and an estimate of 180 s. No estimate exists before the first
// article is handled or once handled reaches total.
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
    // The bar follows handled articles while the counts show written ones: with total 10, 5
    // handled and 3 written, the bar has 12 '#' and reads 3/10.
    const int filled = tally.total > 0 ? barWidth * tally.handled() / tally.total : 0;
    const QString counts = QStringLiteral("%1/%2").arg(tally.written).arg(tally.total);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(barWidth - filled, QLatin1Char('.')) +
                   QStringLiteral("] ") + counts;
    QString tail = remaining ? messages::timeLeft(formatDuration(*remaining)) : QString();
    // On a narrow terminal the time goes first, then the bar itself; the
    // counts stay as long as they fit at all.
    if (displayWidth(line) + displayWidth(tail) > width)
        tail.clear();
    // counts.left cuts by UTF-16 units, which match columns here because counts holds only digits
    // and a slash.
    if (displayWidth(line) > width)
        line = counts.left(width);
    // The name slot shows, in order of preference, the resume time of a wait, the pausing or pass
    // status text, or the escaped name of the current file.
    QString name = tally.resumeAt.isValid() ? messages::waitingUntil(tally.resumeAt.toString(QStringLiteral("HH:mm")))
                   : tally.status      ? QStringLiteral("  ") + tally.status->statusText(QDateTime::currentDateTime())
                   : current.isEmpty() ? QString()
                                       : QStringLiteral("  ") + escapedName(current);
    // room is what is left for the name; with 3 or fewer columns the name is dropped, otherwise it
    // is cut to room - 1 columns plus the one-column ellipsis, so room 10 keeps 9 columns of text.
    const int room = width - displayWidth(line) - displayWidth(tail);
    if (room <= 3)
        name.clear();
    else if (displayWidth(name) > room)
        name = leftByWidth(name, room - 1) + QChar(0x2026);
    return line + name + tail;
}

QString summaryLine(const batch::BatchEvent &end, bool stopped)
{
    // The counts are phrased in Chinese only when that is the chosen language, matching the
    // message around them.
    return messages::summaryLine(batch::countsLine(end, messages::currentLanguage() == messages::Language::chinese),
                                 stopped);
}

} // namespace norvex::cli
