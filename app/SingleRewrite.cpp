#include "SingleRewrite.h"

#include <exception>

namespace norvex::app {

SingleRewrite::SingleRewrite(engine::Mode mode, QString text, QObject *parent)
    : QThread(parent), m_mode(std::move(mode)), m_text(std::move(text))
{}

SingleRewrite::~SingleRewrite()
{
    // A QThread destroyed while running takes the process down.
    abort();
    wait();
}

void SingleRewrite::abort()
{
    m_abort.abort();
}

void SingleRewrite::run()
{
    // The scope lets the HTTP session notice abort() in the middle of a request.
    const AbortScope scope(m_abort);
    try {
        m_result = m_mode.pipeline(m_text);
    } catch (const std::exception &e) {
        m_failure = QString::fromUtf8(e.what());
    } catch (...) {
        // Nothing may leave a thread; whatever it was, the rewrite failed.
        m_failure = QStringLiteral("unknown failure");
    }
}

} // namespace norvex::app
