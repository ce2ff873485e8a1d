#include "FeedbackSend.h"

#include "norvex/net/FeedbackSender.h"

#include <exception>

namespace norvex::app {

FeedbackSend::FeedbackSend(QString text, QObject *parent) : QThread(parent), m_text(std::move(text)) {}

FeedbackSend::~FeedbackSend()
{
    // A QThread destroyed while running takes the process down.
    abort();
    wait();
}

void FeedbackSend::abort()
{
    m_abort.abort();
}

void FeedbackSend::run()
{
    // The scope lets the socket waits notice abort().
    const AbortScope scope(m_abort);
    try {
        net::sendFeedback(m_text);
    } catch (const std::exception &e) {
        m_failure = QString::fromUtf8(e.what());
    } catch (...) {
        // Nothing may leave a thread; whatever it was, the send failed.
        m_failure = QStringLiteral("unknown failure");
    }
}

} // namespace norvex::app
