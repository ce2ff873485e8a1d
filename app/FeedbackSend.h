#pragma once

#include "norvex/Abort.h"

#include <QString>
#include <QThread>

namespace norvex::app {

// One feedback send on a thread of its own: a feedback server that is slow or
// gone must not freeze the window for the connect and request limits.
// finished() is emitted once the text went out or the send failed; the
// outcome is read after that. Dropping the object gives the send up at once
// and waits for the thread, which then ends within moments.
class FeedbackSend : public QThread {
    Q_OBJECT
public:
    explicit FeedbackSend(QString text, QObject *parent = nullptr);
    ~FeedbackSend() override;
    Q_DISABLE_COPY_MOVE(FeedbackSend)

    void abort();

    const QString &text() const { return m_text; }
    // Once the thread is over: empty when every byte went out, else why not.
    const QString &failure() const { return m_failure; }

protected:
    void run() override;

private:
    const QString m_text;
    AbortFlag m_abort;
    QString m_failure;
};

} // namespace norvex::app
