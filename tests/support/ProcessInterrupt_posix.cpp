#include "norvex/test/ProcessInterrupt.h"

#include <csignal>

namespace norvex::test {

void makeInterruptible(QProcess &) {}

void interrupt(const QProcess &process)
{
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
}

} // namespace norvex::test
