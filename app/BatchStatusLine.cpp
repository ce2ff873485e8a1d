/*
 * Drives the batch area's status label. show keeps the latest started, pausing, waiting or pass
 * event and counts article outcomes, and render turns the kept event into text. Once enough
 * articles are handled, render adds an estimate of the minutes left. A one-second timer re-renders
 * only while the event's resumeAt is still ahead, so a countdown ticks and then stops. start
 * resets the counts and the start time for each run.
 */
#include "BatchStatusLine.h"

#include <QFontMetrics>
#include <QLabel>

#include <cmath>

namespace norvex::app {

BatchStatusLine::BatchStatusLine(QLabel &label, Clock clock) : m_label(label), m_clock(std::move(clock))
{
    m_tick.setInterval(1000);
    // The label is the connection's context, so the ticking ends when the label is destroyed.
    QObject::connect(&m_tick, &QTimer::timeout, &m_label, [this] { render(); });
}

void BatchStatusLine::start()
{
    m_runStart = m_clock();
    m_handled = 0;
    m_left = 0;
    m_event.reset();
    render();
}

void BatchStatusLine::show(const batch::BatchEvent &event)
{
    using Kind = batch::BatchEvent::Kind;
    switch (event.kind) {
    case Kind::started:
        // The current article is included: a total of 300 with done 12 leaves 289.
        m_left = event.total - event.done + 1;
        m_event = event;
        break;
    case Kind::pausing:
    case Kind::waiting:
        m_event = event;
        break;
    case Kind::passStarted:
        m_left = event.total;
        m_event = event;
        break;
    case Kind::written:
    case Kind::failed:
    case Kind::tooLong:
    case Kind::blank:
    case Kind::deferred:
        ++m_handled;
        // The count never goes below zero, even if more outcomes arrive than the pass announced.
        m_left = std::max(0, m_left - 1);
        return; // the line keeps saying what the run does; the next event moves it on
    default:
        return;
    }
    render();
}

void BatchStatusLine::clear()
{
    m_event.reset();
    m_tick.stop();
    m_text.clear();
    m_label.clear();
    m_label.setToolTip(QString());
}

void BatchStatusLine::render()
{
    const QDateTime now = m_clock();
    m_text = m_event ? m_event->statusText(now) : QString();
    // A countdown goes on while its end lies ahead.
    const bool counting = m_event && m_event->resumeAt.isValid() && now < m_event->resumeAt;
    if (counting && !m_tick.isActive())
        m_tick.start();
    else if (!counting)
        m_tick.stop();
    // No estimate is shown before enough articles are handled, when nothing is left, or when start
    // was never called.
    if (!m_text.isEmpty() && m_handled >= kHandledBeforeEstimate && m_left > 0 && m_runStart.isValid()) {
        const double perArticle = static_cast<double>(m_runStart.msecsTo(now)) / m_handled;
        // Example: 4 articles handled in 120000 ms is 30000 ms each; with 7 left that makes 210000
        // ms, or 3.5 minutes, shown rounded up as 4. An estimate under a minute shows as 1.
        const auto minutes = static_cast<qint64>(std::ceil(perArticle * m_left / 60000.0));
        m_text += QStringLiteral("，约剩 %1 分钟").arg(std::max<qint64>(1, minutes));
    }
    showText();
}

void BatchStatusLine::showNotice(const QString &notice)
{
    m_event.reset();
    m_tick.stop();
    m_text = notice;
    showText();
}

void BatchStatusLine::showText()
{
    // A long line (a wait's reason) is shortened to the label; the whole of it is its tool tip.
    const QString shown = m_label.fontMetrics().elidedText(m_text, Qt::ElideRight, m_label.width());
    m_label.setText(shown);
    m_label.setToolTip(shown == m_text ? QString() : m_text);
}

} // namespace norvex::app
