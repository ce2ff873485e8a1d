#pragma once

#include "norvex/batch/BatchEvent.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;

namespace norvex::app {

// The status line of the batch area: what the run does now ("第 12/300 篇",
// "暂停 18 秒（AI2 每篇之间）", a pass, a wait for a blocking service), a
// pause or a wait counted down once a second, and, once a few articles are
// handled, the time left estimated from the time each has taken so far.
class BatchStatusLine {
public:
    using Clock = std::function<QDateTime()>;
    explicit BatchStatusLine(QLabel &label, Clock clock = &QDateTime::currentDateTime);
    Q_DISABLE_COPY_MOVE(BatchStatusLine)

    // A run begins: nothing handled yet, its clock starts.
    void start();
    // Shows a started, pausing, passStarted or waiting event; an article's
    // outcome (written, failed, too long, blank, held back) counts it as
    // handled. Other events change nothing.
    void show(const batch::BatchEvent &event);
    // The run is over: the line is empty and the countdown stops.
    void clear();
    // A notice of the last single rewrite ("保护词未保留：诺维科技") until the
    // next rewrite or run.
    void showNotice(const QString &notice);

    // The line as meant, before it is shortened to the label's width.
    QString text() const { return m_text; }
    // Articles handled before the time left is shown.
    static constexpr int kHandledBeforeEstimate = 3;

private:
    void render();
    void showText();

    QLabel &m_label;
    Clock m_clock;
    QTimer m_tick;                            // once a second while a pause or wait is counted down
    std::optional<batch::BatchEvent> m_event; // what the line says now
    QDateTime m_runStart;
    int m_handled = 0;
    int m_left = 0; // articles of the pass not yet handled, the current one included
    QString m_text;
};

} // namespace norvex::app
