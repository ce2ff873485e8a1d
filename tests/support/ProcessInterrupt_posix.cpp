/*
 * Sends SIGINT to the child by its process id; no setup beforehand is needed.
 */
#include "norvex/test/ProcessInterrupt.h"

#include <csignal>

namespace norvex::test {

void makeInterruptible(QProcess &) {}

bool interrupt(const QProcess &process)
{
    return ::kill(static_cast<pid_t>(process.processId()), SIGINT) == 0;
}

} // namespace norvex::test
