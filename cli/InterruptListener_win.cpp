#include "InterruptListener.h"

#include <QMetaObject>

#include <mutex>

#include <windows.h>

namespace norvex::cli {

struct InterruptListener::State {
    QObject *receiver = nullptr;
    std::function<void()> callback;
};

namespace {

// The handler runs on a thread the system starts for it; the mutex keeps the
// listener alive while the handler uses it.
std::mutex listenerMutex;
const InterruptListener::State *activeListener = nullptr;

BOOL WINAPI onConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE; // closing the console, logging off: the default ending
    const std::lock_guard lock(listenerMutex);
    if (activeListener == nullptr)
        return FALSE;
    QMetaObject::invokeMethod(activeListener->receiver, activeListener->callback, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

InterruptListener::InterruptListener(QObject *receiver, std::function<void()> onInterrupt)
    : m_state(std::make_unique<State>(State{receiver, std::move(onInterrupt)}))
{
    {
        const std::lock_guard lock(listenerMutex);
        activeListener = m_state.get();
    }
    // A process started in a new process group ignores Ctrl-C until it asks
    // for it; Ctrl-Break always arrives.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}

InterruptListener::~InterruptListener()
{
    SetConsoleCtrlHandler(&onConsoleControl, FALSE);
    const std::lock_guard lock(listenerMutex);
    activeListener = nullptr;
}

} // namespace norvex::cli
