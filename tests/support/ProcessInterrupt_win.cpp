#include "norvex/test/ProcessInterrupt.h"

#include <windows.h>

namespace norvex::test {

void makeInterruptible(QProcess &process)
{
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *arguments) { arguments->flags |= CREATE_NEW_PROCESS_GROUP; });
}

void interrupt(const QProcess &process)
{
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(process.processId()));
}

} // namespace norvex::test
