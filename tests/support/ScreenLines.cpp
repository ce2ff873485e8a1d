/*
 * Rebuilds the lines a terminal would show from raw output. A carriage return sends the cursor to
 * column 0 so later text overwrites, and a line feed ends a line. CSI escape sequences are
 * skipped, except that one ending in K erases from the cursor to the end of the line.
 */
#include "norvex/test/TerminalProcess.h"

namespace norvex::test {

QStringList screenLines(const QByteArray &output)
{
    const QString text = QString::fromUtf8(output);
    QStringList lines;
    QString line;
    int cursor = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            cursor = 0;
        } else if (c == QLatin1Char('\n')) {
            lines.append(line);
            line.clear();
            cursor = 0;
        } else if (c == QChar(0x1B) && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('[')) {
            int end = i + 2;
            // Skips parameter bytes up to the final byte in 0x40–0x7E; an unterminated sequence
            // swallows the rest of the text.
            while (end < text.size() && !(text.at(end) >= QChar(0x40) && text.at(end) <= QChar(0x7E)))
                ++end;
            if (end < text.size() && text.at(end) == QLatin1Char('K'))
                line.truncate(cursor);
            i = end;
        } else {
            // Overwrites at the cursor, so "ab\rc" yields "cb".
            if (cursor < line.size())
                line[cursor] = c;
            else
                line.append(c);
            ++cursor;
        }
    }
    // A last line without a line feed still counts, but an empty one is dropped.
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace norvex::test
