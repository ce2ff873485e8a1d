#include "BatchCommand.h"

#include "Console.h"
#include "HopReport.h"
#include "Messages.h"
#include "ProgressDisplay.h"
#include "SignalBridge.h"

#include "norvex/batch/BatchWorker.h"
#include "norvex/batch/ReportPath.h"
#include "norvex/engine/Modes.h"
#include "norvex/engine/Replacement.h"
#include "norvex/settings/CurrentSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>

namespace norvex::cli {

using batch::BatchEvent;
using batch::BatchWorker;

namespace {

// The round-trip mode after name in the mode table, the last followed by
// the first; the model's rewrite is no retry for a round trip, nor the
// other way round, so AI4 retries as itself.
engine::Mode nextMode(const QString &name)
{
    std::vector<engine::Mode> roundTrips;
    for (const engine::Mode &mode : engine::modeTable()) {
        if (!mode.byChatModel())
            roundTrips.push_back(mode);
    }
    for (std::size_t i = 0; i < roundTrips.size(); ++i) {
        if (roundTrips[i].name == name)
            return roundTrips[(i + 1) % roundTrips.size()];
    }
    return engine::modeByName(name);
}

// Writes to the report stream: either redraws one progress line in place or
// prints plain lines.
class Reporter {
public:
    explicit Reporter(std::FILE *stream) : m_stream(stream), m_terminal(console::isTerminal(stream)) {}

    bool terminal() const { return m_terminal; }

    void line(const QString &text)
    {
        // On a terminal each line starts clean, over the progress bar or over
        // the "^C" the terminal echoed when the user pressed Ctrl-C.
        write(m_terminal ? QStringLiteral("\r\033[K") + text + QLatin1Char('\n') : text + QLatin1Char('\n'));
        m_barShown = false;
    }

    void bar(const QString &text)
    {
        if (!m_terminal)
            return;
        write(QStringLiteral("\r\033[K") + text);
        m_barShown = true;
    }

    void clearBar()
    {
        if (m_barShown)
            write(QStringLiteral("\r\033[K"));
        m_barShown = false;
    }

    int width() const
    {
        // One column spare: a line that fills the last one makes some terminals wrap.
        const int columns = console::terminalColumns(m_stream);
        return columns > 1 ? columns - 1 : 79;
    }

private:
    void write(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_stream);
        std::fflush(m_stream);
    }

    std::FILE *m_stream;
    bool m_terminal;
    bool m_barShown = false;
};

} // namespace

int runBatch(const CliOptions &options, std::FILE *err)
{
    Reporter reporter(err);
    // Checked before anything is read, created or written: a report in the
    // wrong place replaces an article or is replaced by one.
    if (!options.report.isEmpty()) {
        switch (batch::reportPathConflict(options.report, options.source, options.output)) {
        case batch::ReportPathConflict::insideSourceFolder:
            reporter.line(messages::reportInSourceFolder(options.report));
            return exitUsage;
        case batch::ReportPathConflict::outputArticle:
            reporter.line(messages::reportOverOutputArticle(options.report));
            return exitUsage;
        case batch::ReportPathConflict::existingFile:
            reporter.line(messages::reportOverOtherFile(options.report));
            return exitUsage;
        case batch::ReportPathConflict::none:
            break;
        }
    }
    // Like `mkdir -p`: a missing output folder is made, parents and all.
    if (!QDir().mkpath(options.output)) {
        reporter.line(messages::cannotCreateOutputFolder(options.output));
        return exitFailure;
    }

    RunTally tally;
    QString current;
    bool startFailed = false;
    int interrupts = 0;
    QElapsedTimer clock;
    clock.start();

    BatchWorker worker(engine::modeByName(options.mode), engine::splitTerms(options.search),
                       engine::splitTerms(options.replace), BatchWorker::Folders{options.source, options.output},
                       &settings::currentSettings);
    if (!options.report.isEmpty())
        worker.setReportPath(QDir().absoluteFilePath(options.report));
    if (options.passes)
        worker.setMostPasses(*options.passes);
    worker.setKeepDocxFormat(options.keepDocxFormat);
    if (options.minimumOriginalityTenths >= 0) {
        BatchWorker::OriginalityFloor floor{options.minimumOriginalityTenths, std::nullopt};
        if (options.retryNextMode)
            floor.retryMode = nextMode(options.mode);
        worker.setOriginalityFloor(floor);
    }
    QString reportLine;

    const auto redraw = [&] {
        reporter.bar(progressBarLine(
            tally, current, estimateRemaining(tally, std::chrono::milliseconds(clock.elapsed())), reporter.width()));
    };

    QObject context;
    // The engine's diagnostic lines, heard on the run's thread, are printed
    // here as lines of their own, never over the progress bar.
    worker.setDiagnosticSink([&context, &reporter](const QString &line) {
        QMetaObject::invokeMethod(
            &context, [&reporter, line] { reporter.line(line); }, Qt::QueuedConnection);
    });
    QObject::connect(&worker, &BatchWorker::pendingListed, &context, [&](int total) {
        tally.total = total;
        redraw();
    });
    HopReport hops([&reporter](const QString &lines) { reporter.line(lines); });
    QObject::connect(&worker, &BatchWorker::hopServed, &context,
                     [&hops](const engine::HopOutcome &outcome) { hops.heard(outcome); });
    QObject::connect(&worker, &BatchWorker::articleStarted, &context, [&](const QString &name) {
        hops.startArticle();
        current = name;
        tally.resumeAt = QDateTime();
        if (!reporter.terminal())
            reporter.line(messages::rewritingLine(escapedName(name)));
        redraw();
    });
    QObject::connect(&worker, &BatchWorker::data, &context, [&](const BatchEvent &event) {
        tally.count(event);
        if (event.kind == BatchEvent::Kind::startFailed || event.kind == BatchEvent::Kind::notPath)
            startFailed = true;
        if (event.kind == BatchEvent::Kind::end && !(event.reportPath.isEmpty() && event.reportProblem.isEmpty()))
            reportLine = messages::reportLine(batch::reportLine(event));
        const QString line = plainEventLine(event);
        if (reporter.terminal()) {
            // A written article that lost protected terms keeps its line above the bar.
            const bool lostTerms = event.kind == BatchEvent::Kind::written && !event.lostTerms.isEmpty();
            if (event.isArticleNotice() || event.kind == BatchEvent::Kind::waiting || event.formatLoss ||
                event.kind == BatchEvent::Kind::deferred || event.kind == BatchEvent::Kind::passStarted ||
                startFailed || lostTerms)
                reporter.line(line);
            if (event.kind == BatchEvent::Kind::written)
                current.clear();
            redraw();
        } else if (!line.isEmpty()) {
            reporter.line(line);
        }
    });
    QObject::connect(&worker, &QThread::finished, &context, [] { QCoreApplication::quit(); });

    SignalBridge interruptBridge;
    QObject::connect(&interruptBridge, &SignalBridge::interrupted, &context, [&] {
        ++interrupts;
        if (interrupts == 1) {
            reporter.line(messages::stoppingAfterCurrentArticle());
            worker.requestStop();
        } else {
            reporter.line(messages::aborting());
            worker.abort();
        }
    });
    // SIGTERM (a service manager, `kill`) wants the process gone, not a
    // tidy end: abort at once, as a second Ctrl-C does.
    QObject::connect(&interruptBridge, &SignalBridge::terminated, &context, [&] {
        interrupts = std::max(interrupts, 1) + 1;
        reporter.line(messages::aborting());
        worker.abort();
    });

    worker.start();
    QCoreApplication::exec();
    worker.wait();
    reporter.clearBar();

    if (startFailed)
        return exitFailure;
    // The end event's counts are the report's and the window's.
    reporter.line(summaryLine(tally.end.value_or(BatchEvent::makeEnd()), interrupts > 0));
    // The window's end box says the same in its last line.
    if (!reportLine.isEmpty())
        reporter.line(reportLine);
    if (interrupts > 1)
        return exitInterrupted;
    return tally.written == tally.total && interrupts == 0 ? exitOk : exitIncomplete;
}

} // namespace norvex::cli
