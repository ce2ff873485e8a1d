/*
 * Runs the built norvexai-cli as a child process, feeds its standard input, may call back while it
 * runs, and collects its exit code and both output streams.
 */
#include "CliRun.h"

#include "norvex/test/TestConfig.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace norvex::test {

QString cliPath()
{
    return QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai-cli");
}

CliRun runCli(const QStringList &arguments, const QByteArray &input,
              const std::function<void(qint64 processId)> &whileRunning)
{
    QProcess process;
    process.start(cliPath(), arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    process.write(input);
    // Closing the write channel gives end of input, so a program that reads standard input to the
    // end can go on.
    process.closeWriteChannel();
    if (whileRunning) {
        // The input is handed over only while waiting; the program may need all of it first.
        if (!input.isEmpty()) {
            EXPECT_TRUE(process.waitForBytesWritten(10000)) << process.errorString().toStdString();
        }
        whileRunning(process.processId());
    }
    EXPECT_TRUE(process.waitForFinished(120000));
    // A crash or kill gives -1 instead of an exit code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

} // namespace norvex::test
