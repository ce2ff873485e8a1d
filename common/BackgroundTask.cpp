#include "norvex/BackgroundTask.h"

#include <QMetaObject>
#include <QThread>

namespace norvex {
namespace {

class JobThread : public QThread {
public:
    explicit JobThread(std::function<void()> body) : m_body(std::move(body)) {}

protected:
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

} // namespace

QString BackgroundFailure::failureMessage() const
{
    if (!m_exception)
        return {};
    try {
        std::rethrow_exception(m_exception);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Nothing may leave a thread; whatever it was, the job failed.
        return QStringLiteral("unknown failure");
    }
}

BackgroundTask::BackgroundTask(QObject *context) : m_context(context), m_relay(std::make_unique<QObject>())
{
    // The relay lives on this thread: the delivery comes here.
    Q_ASSERT(context != nullptr && context->thread() == QThread::currentThread());
}

BackgroundTask::~BackgroundTask()
{
    abort();
    if (m_thread)
        m_thread->wait();
}

void BackgroundTask::abort()
{
    m_abort.abort();
}

void BackgroundTask::start(std::function<void()> body)
{
    m_thread = std::make_unique<JobThread>([this, body = std::move(body)] {
        const AbortScope scope(m_abort);
        body();
    });
    m_thread->start();
}

void BackgroundTask::deliver(std::function<void()> callback)
{
    // Queued to the relay, which the task keeps until its thread has ended:
    // the relay is alive for this call, and a delivery still waiting when the
    // task is dropped is dropped with it.
    QMetaObject::invokeMethod(
        m_relay.get(),
        [this, callback = std::move(callback)] {
            if (m_context)
                callback();
        },
        Qt::QueuedConnection);
}

} // namespace norvex
