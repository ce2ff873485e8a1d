#pragma once

#include "norvex/batch/BatchWorker.h"
#include "norvex/test/WaitUntil.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// What the batch tests share: waiting on the event loop, collecting a run's
// events as the window receives them, and waiting for a run to end. Header
// only, for the test programs that link the batch library.
namespace norvex::test {

// A worker's events, collected on this (the interface) thread through the
// same queued connection the window uses. The outcomes go to `events`, each
// through `keep` first (a test that compares events may leave out what it
// checks elsewhere); the progress between them (an article begun, a pause,
// an article held back for a further pass, a pass begun) to `progress`; the
// end events are also kept whole in `ends`.
class BatchEventLog : public QObject {
public:
    using Keep = std::function<batch::BatchEvent(batch::BatchEvent)>;

    explicit BatchEventLog(batch::BatchWorker &worker, Keep keep = {})
    {
        connect(&worker, &batch::BatchWorker::data, this, [this, keep](const batch::BatchEvent &event) {
            if (isProgress(event)) {
                progress.push_back(event);
                return;
            }
            events.push_back(keep ? keep(event) : event);
            if (event.kind == batch::BatchEvent::Kind::end)
                ends.push_back(event);
        });
    }

    int count(batch::BatchEvent::Kind kind) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [kind](const batch::BatchEvent &event) { return event.kind == kind; }));
    }

    static bool isProgress(const batch::BatchEvent &event)
    {
        using Kind = batch::BatchEvent::Kind;
        return event.kind == Kind::started || event.kind == Kind::pausing || event.kind == Kind::deferred ||
               event.kind == Kind::passStarted;
    }

    std::vector<batch::BatchEvent> events;
    std::vector<batch::BatchEvent> progress;
    std::vector<batch::BatchEvent> ends;
};

// Waits for the worker's thread to end, then delivers the events still queued.
inline bool finishRun(batch::BatchWorker &worker, std::chrono::milliseconds bound)
{
    const bool ended = waitUntil([&worker] { return worker.isFinished(); }, bound);
    QCoreApplication::sendPostedEvents();
    return ended;
}

} // namespace norvex::test
