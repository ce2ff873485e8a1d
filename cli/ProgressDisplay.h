#pragma once

#include "norvex/batch/BatchEvent.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace norvex::cli {

// What a batch run has done so far, counted from its events.
struct RunTally {
    int total = 0; // pending names, known from the first progress or up front
    int written = 0;
    int failed = 0;
    int tooLong = 0;
    QDateTime resumeAt; // while the run waits out a blocked service: when it goes on

    int handled() const { return written + failed + tooLong; }
    // Pending names neither written, failed nor too long: other extensions,
    // articles without text, and those left when a run is stopped.
    int skipped() const { return total > handled() ? total - handled() : 0; }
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

QString summaryLine(const RunTally &tally, bool stopped);

} // namespace norvex::cli
