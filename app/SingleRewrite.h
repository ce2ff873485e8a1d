#pragma once

#include "norvex/Abort.h"
#include "norvex/engine/Modes.h"

#include <QString>
#include <QThread>

#include <optional>

namespace norvex::app {

// One single-article rewrite: the mode's pipeline on a thread of its own, so
// the window goes on repainting and answering while the requests are under
// way. finished() is emitted when the pipeline has returned or failed; the
// outcome is read after that. Dropping the object abandons the request in
// flight (the same abort a closing window gives a batch run) and waits for
// the thread, which then ends within moments.
class SingleRewrite : public QThread {
    Q_OBJECT
public:
    // `text` has had its entities stripped already.
    SingleRewrite(engine::Mode mode, QString text, QObject *parent = nullptr);
    ~SingleRewrite() override;
    Q_DISABLE_COPY_MOVE(SingleRewrite)

    // The window is closing: give up the request in flight at once.
    void abort();

    const QString &modeName() const { return m_mode.name; }
    // Once the thread is over: the pipeline's result (a rewrite or the
    // over-length marker), or nothing when it failed, with why.
    const std::optional<QString> &result() const { return m_result; }
    const QString &failure() const { return m_failure; }

protected:
    void run() override;

private:
    const engine::Mode m_mode;
    const QString m_text;
    AbortFlag m_abort;
    std::optional<QString> m_result;
    QString m_failure;
};

} // namespace norvex::app
