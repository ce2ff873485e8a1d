#include "InterruptListener.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace norvex::cli {
namespace {

// The classic self-pipe: the handler only writes one byte, the event loop
// reads it.
int signalFds[2] = {-1, -1};

// The byte says which signal came: 2 for SIGTERM, 1 for SIGINT.
extern "C" void onSignal(int signal)
{
    const char byte = signal == SIGTERM ? 2 : 1;
    // Nothing useful can be done about a full pipe inside a handler.
    [[maybe_unused]] const ssize_t written = ::write(signalFds[0], &byte, 1);
}

} // namespace

struct InterruptListener::State {
    std::unique_ptr<QSocketNotifier> notifier;
};

InterruptListener::InterruptListener(QObject *receiver, std::function<void(bool terminate)> onInterrupt)
    : m_state(std::make_unique<State>())
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0)
        return;
    m_state->notifier = std::make_unique<QSocketNotifier>(signalFds[1], QSocketNotifier::Read);
    QObject::connect(m_state->notifier.get(), &QSocketNotifier::activated, receiver,
                     [callback = std::move(onInterrupt)] {
                         char byte = 0;
                         if (::read(signalFds[1], &byte, 1) == 1)
                             callback(byte == 2);
                     });

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

InterruptListener::~InterruptListener()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    m_state->notifier.reset();
    for (int &fd : signalFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace norvex::cli
