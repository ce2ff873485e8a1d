#pragma once

#include "InterruptListener.h"

#include <QObject>

#include <memory>

namespace norvex::cli {

// Turns the user's interrupt (SIGINT; Ctrl-C or Ctrl-Break in a Windows
// console) and SIGTERM into Qt signals on the main thread.
class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject *parent = nullptr);
    ~SignalBridge() override;
    Q_DISABLE_COPY_MOVE(SignalBridge)

signals:
    void interrupted(); // Ctrl-C: wind down
    void terminated();  // SIGTERM: end at once

private:
    std::unique_ptr<InterruptListener> m_listener;
};

} // namespace norvex::cli
