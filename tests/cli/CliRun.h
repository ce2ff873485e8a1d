#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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
// and waits for it (two minutes at most).
CliRun runCli(const QStringList &arguments, const QByteArray &input = {});

} // namespace norvex::test
