#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace norvex::test {

// What one run of the built norvexai-cli gave.
struct CliRun {
    int exitCode = -1; // -1 when it did not end normally
    QByteArray out;
    QByteArray err;
};

// The built norvexai-cli.
QString cliPath();

// Runs norvexai-cli with the arguments, the input on its standard input,
// and waits for it (two minutes at most). whileRunning, when given, is
// called with the process's id once the input is written.
CliRun runCli(const QStringList &arguments, const QByteArray &input = {},
              const std::function<void(qint64 processId)> &whileRunning = {});

} // namespace norvex::test
