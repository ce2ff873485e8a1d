/*
 * Runs a program under a pseudo-terminal 24 rows high and of the given width, so tests can type
 * keys into it and read what it prints. Output reaches m_output only when collect() runs, which
 * waitForOutput() and waitForExit() call in short polling slices. The destructor kills and reaps a
 * child that has not been seen to exit.
 */
#include "norvex/test/TerminalProcess.h"

#include <csignal>
#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace norvex::test {

bool TerminalProcess::supported()
{
    return true;
}

TerminalProcess::TerminalProcess(const QString &program, const QStringList &arguments, unsigned short columns)
{
    // Everything the child needs is made before fork: after it, only exec.
    std::vector<std::string> words{program.toStdString()};
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    m_pid = ::forkpty(&m_terminal, nullptr, nullptr, &size);
    // In the child only exec and _exit run; 127 is its exit status when the program cannot be
    // started.
    if (m_pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

TerminalProcess::~TerminalProcess()
{
    // Only a child not yet reaped is killed, so a child already reaped by waitForExit is not
    // waited on twice.
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_terminal >= 0)
        ::close(m_terminal);
}

void TerminalProcess::type(const QByteArray &keys)
{
    if (m_terminal >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(m_terminal, keys.constData(), keys.size());
    }
}

void TerminalProcess::collect(int waitMs)
{
    if (m_terminal < 0)
        return;
    pollfd entry{m_terminal, POLLIN, 0};
    int timeout = waitMs;
    // Waits up to waitMs for the first data, then drains only what is already there, without
    // waiting again.
    while (::poll(&entry, 1, timeout) > 0) {
        char buffer[4096];
        const ssize_t got = ::read(m_terminal, buffer, sizeof buffer);
        if (got <= 0)
            return; // EIO: every process holding the other side has ended
        m_output.append(buffer, static_cast<int>(got));
        timeout = 0;
    }
}

bool TerminalProcess::waitForOutput(const QByteArray &text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_output.contains(text)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Reads in 50 ms slices, so the deadline can be overshot by about that much.
        collect(50);
    }
    return true;
}

std::optional<int> TerminalProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_exited && m_pid > 0) {
        collect(20);
        int status = 0;
        // WNOHANG makes this a check, not a wait; a child ended by a signal leaves m_exitStatus
        // untouched here.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exited = true;
            if (WIFEXITED(status))
                m_exitStatus = WEXITSTATUS(status);
            collect(0); // what is still in the terminal's buffer
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
    }
    return m_exitStatus;
}

} // namespace norvex::test
