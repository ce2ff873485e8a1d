#pragma once

#include "norvex/Abort.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QThread;

namespace norvex {

// How a background job ended: its result, or the exception that ended it.
template <typename Result> class BackgroundOutcome;

// Common to every outcome: the failure, if any.
class BackgroundFailure {
public:
    bool succeeded() const { return m_exception == nullptr; }
    // The job's exception, for a caller that tells failures apart by type;
    // null when the job succeeded.
    const std::exception_ptr &exception() const { return m_exception; }
    // What the exception says (for a log line); empty when the job succeeded.
    QString failureMessage() const;

protected:
    std::exception_ptr m_exception;
};

template <typename Result> class BackgroundOutcome : public BackgroundFailure {
public:
    // Runs the job here and now; whatever it throws is kept, not passed on.
    template <typename Job> static BackgroundOutcome of(Job &job)
    {
        BackgroundOutcome outcome;
        try {
            outcome.m_result.emplace(job());
        } catch (...) {
            outcome.m_exception = std::current_exception();
        }
        return outcome;
    }

    // Only when succeeded().
    const Result &result() const { return *m_result; }

private:
    std::optional<Result> m_result;
};

template <> class BackgroundOutcome<void> : public BackgroundFailure {
public:
    template <typename Job> static BackgroundOutcome of(Job &job)
    {
        BackgroundOutcome outcome;
        try {
            job();
        } catch (...) {
            outcome.m_exception = std::current_exception();
        }
        return outcome;
    }
};

// A one-shot job on a thread of its own, whose outcome is handed back to the
// thread of a context object (see runInBackground). The job runs under the
// task's own AbortFlag (AbortScope), so requests and pauses in it notice
// abort() within a fraction of a second. Made and dropped on the context's
// thread. Dropping the task gives the job up and waits for its thread (a
// QThread destroyed while running would end the process); the callback is
// then never called.
class BackgroundTask {
public:
    ~BackgroundTask();
    Q_DISABLE_COPY_MOVE(BackgroundTask)

    // Gives the job up: its AbortFlag is raised. The callback still comes,
    // with whatever the job made of it (usually an AbortedError).
    void abort();

private:
    template <typename Job, typename OnDone>
    friend std::unique_ptr<BackgroundTask> runInBackground(QObject *context, Job job, OnDone onDone);

    explicit BackgroundTask(QObject *context);
    // Starts `body` on the task's thread, under the task's AbortScope.
    void start(std::function<void()> body);
    // From the task's thread: calls `callback` on the context's thread, unless
    // the context or the task is gone by then.
    void deliver(std::function<void()> callback);

    AbortFlag m_abort;
    QPointer<QObject> m_context; // read on the context's thread only
    // Receives the delivery on the context's thread; it goes with the task,
    // and a delivery still queued goes with it.
    std::unique_ptr<QObject> m_relay;
    std::unique_ptr<QThread> m_thread;
};

// Runs `job` (a callable without arguments) on a thread of its own and then
// `onDone(const BackgroundOutcome<R> &)` on the thread of `context`, through
// its event loop; R is what the job returns (void included). The returned
// task is the job's handle: keep it while the job runs.
template <typename Job, typename OnDone>
[[nodiscard]] std::unique_ptr<BackgroundTask> runInBackground(QObject *context, Job job, OnDone onDone)
{
    using Result = std::invoke_result_t<Job &>;
    std::unique_ptr<BackgroundTask> task(new BackgroundTask(context));
    BackgroundTask *const handle = task.get();
    handle->start([handle, job = std::move(job), onDone = std::move(onDone)]() mutable {
        auto outcome = BackgroundOutcome<Result>::of(job);
        handle->deliver([onDone = std::move(onDone), outcome = std::move(outcome)]() mutable { onDone(outcome); });
    });
    return task;
}

} // namespace norvex
