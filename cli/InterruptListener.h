#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace norvex::cli {

// Hears the user interrupting the program and calls back on the thread of
// `receiver`, one file per platform: InterruptListener_posix.cpp (SIGINT and
// SIGTERM through a self-pipe) and InterruptListener_win.cpp (Ctrl-C and
// Ctrl-Break through the console control handler). The callback is told
// whether the interrupt asks the program to end at once (SIGTERM, as a
// service manager or `kill` sends it) rather than to wind down (Ctrl-C).
// One listener at a time; destroying it gives the interrupt back its default
// effect.
class InterruptListener {
public:
    InterruptListener(QObject *receiver, std::function<void(bool terminate)> onInterrupt);
    ~InterruptListener();
    Q_DISABLE_COPY_MOVE(InterruptListener)

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace norvex::cli
