#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace norvex::test {

// Runs a program as a shell in a terminal window would: a new session whose
// controlling terminal (standard input, output and error) is a
// pseudo-terminal of the given width. Typing Ctrl-C ("\x03") then works as at
// a keyboard: the terminal echoes "^C" and sends SIGINT to the program.
// Everything the program writes is collected as the terminal received it.
class TerminalProcess {
public:
    // Whether this system can run a program in a terminal of ours: a
    // pseudo-terminal on POSIX (TerminalProcess.cpp). Windows' pseudo console
    // re-renders the screen with cursor movements instead of passing the
    // program's bytes on, so TerminalProcess_win.cpp runs nothing.
    static bool supported();

    TerminalProcess(const QString &program, const QStringList &arguments, unsigned short columns = 80);
    ~TerminalProcess(); // kills and reaps the program if it still runs
    TerminalProcess(const TerminalProcess &) = delete;
    TerminalProcess &operator=(const TerminalProcess &) = delete;

    bool started() const { return m_pid > 0; }
    void type(const QByteArray &keys);
    // Collects output until it holds text; false when the time runs out first.
    bool waitForOutput(const QByteArray &text, std::chrono::milliseconds timeout);
    // Collects output until the program ends: its exit status, or nullopt when
    // it is still running at the timeout or was ended by a signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    QByteArray output() const { return m_output; }

private:
    // Reads what is there, waiting up to waitMs for the first byte.
    void collect(int waitMs);

    pid_t m_pid = -1;
    int m_terminal = -1; // the controlling side of the pseudo-terminal
    QByteArray m_output;
    bool m_exited = false;
    std::optional<int> m_exitStatus;
};

// The lines a terminal shows for output: a carriage return goes back to the
// start of the line, "ESC [ K" erases from there to its end, other escape
// sequences change nothing; a line is ended by a line feed.
QStringList screenLines(const QByteArray &output);

} // namespace norvex::test
