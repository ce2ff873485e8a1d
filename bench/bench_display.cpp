// What one batch event costs to show, early and late in a long run. The
// window's display (MainWindow::handleDisplay on the offscreen platform, with the
// repaint that follows each event) and the command-line tool's plain-line
// output must each take the same time per event after 50,000 articles as
// after 1,000, and each event must add the same memory.
//
// Every benchmark first feeds range(0) progress events untimed, then times
// the events that follow, 1000 per iteration. Compare /1000 with /50000:
//   - the time per iteration (1000 events: its milliseconds are microseconds
//     per event), or items_per_second;
//   - heap_bytes_per_event: heap growth over the timed events, per event;
//   - heap_bytes_per_event_before: the same over the untimed events.
// The window keeps one line per written article, so its heap grows by a
// constant amount per event; what matters is that the amount does not grow.
// BM_QueuedProgressEvents shows the memory that events waiting in the
// interface thread's queue hold, when the window falls behind a fast run.

#include "MainWindow.h"

#include "ProgressDisplay.h"

#include "norvex/ProgramDir.h"
#include "norvex/batch/BatchEvent.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <thread>

namespace {

using norvex::batch::BatchEvent;

// Bytes the process has taken from the heap and not given back.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

QString articleName(int number)
{
    return QStringLiteral("第%1篇文章-一个常见长度的文件名.txt").arg(number);
}

constexpr int kTimedEvents = 1000;

// Delivers events untimed until `before` are done, then kTimedEvents per
// iteration timed; reports the heap growth per event of both stretches.
template <typename Deliver> void measureEvents(benchmark::State &state, int before, const int &done, Deliver deliver)
{
    const double heapAtStart = heapInUse();
    while (done < before)
        deliver();
    const double heapBefore = heapInUse();

    const int timedFrom = done;
    for (auto _ : state) {
        for (int i = 0; i < kTimedEvents; ++i)
            deliver();
    }
    const int timed = done - timedFrom;
    state.SetItemsProcessed(timed);
    state.counters["heap_bytes_per_event"] = (heapInUse() - heapBefore) / timed;
    state.counters["heap_bytes_per_event_before"] = before > 0 ? (heapBefore - heapAtStart) / before : 0.0;
}

void BM_WindowProgressDisplay(benchmark::State &state)
{
    const int before = static_cast<int>(state.range(0));
    const int total = before + kTimedEvents;
    QTemporaryDir programFolder;
    norvex::setProgramDir(programFolder.path());
    norvex::app::MainWindow window;
    window.show();
    QApplication::processEvents();

    // Each event as it reaches the window: shown, then the window repainted.
    int done = 0;
    const auto deliver = [&] {
        ++done;
        window.handleDisplay(BatchEvent::makeWritten(articleName(done), total, done));
        QApplication::processEvents();
    };
    measureEvents(state, before, done, deliver);
}
// One iteration of 1000 events per repetition, each repetition in a fresh
// window, so the list stays close to its starting length while timed.
BENCHMARK(BM_WindowProgressDisplay)
    ->Arg(1000)
    ->Arg(50000)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The tool's output when it does not write to a terminal: its tally and one
// plain line per event.
void BM_CliPlainLines(benchmark::State &state)
{
    const int before = static_cast<int>(state.range(0));
    const int total = before + kTimedEvents * 64;
    QByteArray sink;
    QTextStream out(&sink);
    norvex::cli::RunTally tally;
    int done = 0;
    const auto deliver = [&] {
        ++done;
        const BatchEvent event = BatchEvent::makeWritten(articleName(done), total, done);
        tally.count(event);
        out << norvex::cli::plainEventLine(event) << '\n';
        out.flush();
        sink.clear();
    };
    measureEvents(state, before, done, deliver);
}
BENCHMARK(BM_CliPlainLines)->Arg(1000)->Arg(50000)->Iterations(64)->Unit(benchmark::kMicrosecond)->UseRealTime();

// range(0) progress events sent from another thread while the interface
// thread is busy, as a worker's queued signal does: the heap they hold while
// waiting, per event, then the time to take them all.
void BM_QueuedProgressEvents(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    QObject receiver;
    int delivered = 0;
    double bytesPerEvent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        delivered = 0;
        const double heapBefore = heapInUse();
        std::thread worker([&] {
            for (int done = 1; done <= count; ++done) {
                QMetaObject::invokeMethod(
                    &receiver,
                    [&delivered, event = BatchEvent::makeWritten(articleName(done), count, done)] {
                        delivered += event.done > 0 ? 1 : 0;
                    },
                    Qt::QueuedConnection);
            }
        });
        worker.join();
        bytesPerEvent = (heapInUse() - heapBefore) / count;
        state.ResumeTiming();
        QCoreApplication::sendPostedEvents(&receiver);
    }
    if (delivered != count)
        state.SkipWithError("not every event was delivered");
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["queued_heap_bytes_per_event"] = bytesPerEvent;
}
BENCHMARK(BM_QueuedProgressEvents)->Arg(1000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
