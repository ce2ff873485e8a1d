#include "InterruptListener.h"

#include <QMetaObject>

#include <mutex>

#include <windows.h>

namespace norvex::cli {

namespace {

struct Subscriber {
    QObject *receiver = nullptr;
    std::function<void(bool terminate)> callback;
};

// The handler runs on a thread the system starts for it; the mutex keeps the
// listener alive while the handler uses it.
std::mutex listenerMutex;
const Subscriber *activeListener = nullptr;

BOOL WINAPI onConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE; // closing the console, logging off: the default ending
    const std::lock_guard lock(listenerMutex);
    if (activeListener == nullptr)
        return FALSE;
    // Ctrl-C and Ctrl-Break both ask to wind down; Windows has no SIGTERM.
    QMetaObject::invokeMethod(
        activeListener->receiver, [callback = activeListener->callback] { callback(false); }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

struct InterruptListener::State {
    Subscriber subscriber;
};

InterruptListener::InterruptListener(QObject *receiver, std::function<void(bool terminate)> onInterrupt)
    : m_state(std::make_unique<State>(State{Subscriber{receiver, std::move(onInterrupt)}}))
{
    {
        const std::lock_guard lock(listenerMutex);
        activeListener = &m_state->subscriber;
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
