#pragma once

#include "norvex/batch/BatchEvent.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace norvex::cli {

// What a batch run has done so far, counted from its events.
// What the progress bar shows of a run, counted from its events; the
// summary comes from the end event's own counts.
struct RunTally {
    int total = 0; // articles of the run (names that are no article left out)
    int written = 0;
    int failed = 0;
    int tooLong = 0;
    int blank = 0;
    QDateTime resumeAt; // while the run waits out a blocked service: when it goes on
    // What the run does instead of rewriting (a pause, a wait, a further
    // pass), for the bar; empty while an article is rewritten.
    std::optional<batch::BatchEvent> status;
    std::optional<batch::BatchEvent> end;

    int handled() const { return written + failed + tooLong + blank; }
    void count(const batch::BatchEvent &event);
};

// A file name as one line shows it: a line break, a tab or another control
// character (which could also move the cursor or recolour the terminal) is
// written as an escape, "\n", "\t", "\x1b".
QString escapedName(const QString &name);

// One plain line per event, the name escaped, for logs and pipes; a failed article's line
// gives the reason after the window's notice, and the Chinese explanation
// on a line of its own; a waiting run's line says why and until when.
// Empty for a skipped name,
// which passes without a word as in the window.
QString plainEventLine(const batch::BatchEvent &event);

// The columns a terminal gives text: two for each wide or fullwidth
// character (CJK ideographs, kana, Hangul, fullwidth forms, most emoji),
// none for combining marks and invisible format characters, one for the rest.
int displayWidth(QStringView text);

// "[#######.............]  12/40  name.txt  about 3m20s left", fitted to width
// (while the run waits, "waiting until 12:40" in place of the name),
// columns as a terminal shows them, so that the line never wraps.
QString progressBarLine(const RunTally &tally, const QString &current, std::optional<std::chrono::seconds> remaining,
                        int width);

// Time left from the average time per handled article so far, or nothing yet.
std::optional<std::chrono::seconds> estimateRemaining(const RunTally &tally, std::chrono::milliseconds elapsed);

// "汇总：写入 9 篇，失败 1 篇，..." from the end event, in the one vocabulary
// the window and the report use.
QString summaryLine(const batch::BatchEvent &end, bool stopped);

} // namespace norvex::cli
