#include "CliRun.h"

#include "norvex/test/TestConfig.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace norvex::test {

QString cliPath()
{
    return QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai-cli");
}

CliRun runCli(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(cliPath(), arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

} // namespace norvex::test
