/*
 * Offers the terminal-process interface without pseudo-terminal support: supported() reports
 * false, nothing is started, typing and collecting do nothing, and both waits fail at once.
 */
#include "norvex/test/TerminalProcess.h"

namespace norvex::test {

bool TerminalProcess::supported()
{
    return false;
}

TerminalProcess::TerminalProcess(const QString &, const QStringList &, unsigned short) {}

TerminalProcess::~TerminalProcess() = default;

void TerminalProcess::type(const QByteArray &) {}

void TerminalProcess::collect(int) {}

bool TerminalProcess::waitForOutput(const QByteArray &, std::chrono::milliseconds)
{
    return false;
}

std::optional<int> TerminalProcess::waitForExit(std::chrono::milliseconds)
{
    return std::nullopt;
}

} // namespace norvex::test
