#pragma once

#include <QProcess>

// Interrupting a child process the way a user at its terminal would, one
// file per platform: SIGINT on POSIX (ProcessInterrupt_posix.cpp); Ctrl-Break
// on Windows (ProcessInterrupt_win.cpp), where the child needs a process
// group of its own so that the event does not reach the test too.
namespace norvex::test {

// Before the process starts.
void makeInterruptible(QProcess &process);

// False when the system would not deliver the interrupt (tests then skip).
bool interrupt(const QProcess &process);

} // namespace norvex::test
