#include "norvex/test/ProcessInterrupt.h"

#include <windows.h>

namespace norvex::test {

void makeInterruptible(QProcess &process)
{
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NEW_PROCESS_GROUP; });
}

// Reaches the child only when the test shares its console (a test run from
// a Windows console does; Wine delivers no such event to a process without
// one).
bool interrupt(const QProcess &process)
{
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(process.processId())) != 0;
}

} // namespace norvex::test
