// Start-up under a bare X server without a D-Bus session bus: a plain Qt
// program forks dbus-launch when its first window appears; the program does
// not, its environment stays as it was, and the home-page button's way of
// opening an address (the desktop's opener) still works. dbus-launch and
// xdg-open are stand-ins in a folder put first on PATH that only note that
// they were run.

#include "norvex/test/TempProgramDir.h"
#include "norvex/test/TestConfig.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace norvex::test {
namespace {

class SessionBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
            GTEST_SKIP() << "xvfb-run is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(m_fakes.isValid() && m_runtime.isValid());
        writeScript(QStringLiteral("dbus-launch"), "echo launched >> \"$NORVEX_TEST_LAUNCHED\"\nexit 1\n");
        writeScript(QStringLiteral("xdg-open"), "echo \"$1\" >> \"$NORVEX_TEST_OPENED\"\n");
    }

    void writeScript(const QString &name, const QByteArray &body)
    {
        QFile script(m_fakes.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        ASSERT_EQ(script.write("#!/bin/sh\n" + body), qint64(10 + body.size()));
        script.close();
        ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // Runs the program under a fresh Xvfb until its first paint; returns its output.
    QString runShown(const QString &program, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path()); // holds no bus socket
        env.insert(QStringLiteral("PATH"), m_fakes.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("NORVEX_STARTUP_PROBE"), QStringLiteral("1"));
        env.insert(QStringLiteral("NORVEX_TEST_LAUNCHED"), launchedFile());
        env.insert(QStringLiteral("NORVEX_TEST_OPENED"), openedFile());
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("xvfb-run"), QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
                                                              QStringLiteral("-nolisten tcp"), program} +
                                                      arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << process.readAllStandardError().toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("painted "))) << output.toStdString();
        return output;
    }

    QString launchedFile() const { return m_runtime.filePath(QStringLiteral("launched")); }
    QString openedFile() const { return m_runtime.filePath(QStringLiteral("opened")); }
    static QString helper() { return QString::fromUtf8(binaryDir) + QStringLiteral("/bin/app_session_bus_helper"); }

private:
    QTemporaryDir m_fakes;
    QTemporaryDir m_runtime;
};

TEST_F(SessionBus, APlainQtWindowLaunchesABusHere)
{
    // The control: without the program's start-up step, the stand-in runs.
    runShown(helper(), {});
    EXPECT_TRUE(QFileInfo::exists(launchedFile()));
}

TEST_F(SessionBus, SkippingTheAutolaunchLeavesNoTraceAndStillOpensAddresses)
{
    const QString address = QStringLiteral("https://www.norvexai.invalid/home");
    const QString output =
        runShown(helper(), {QStringLiteral("--skip-autolaunch"), QStringLiteral("--open-url"), address});
    EXPECT_FALSE(QFileInfo::exists(launchedFile()));
    EXPECT_TRUE(output.contains(QStringLiteral("address unset"))) << output.toStdString();
    // The opener is started detached; it may write a moment after the program ended.
    QByteArray opened;
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired() && opened.isEmpty(); QThread::msleep(20)) {
        QFile file(openedFile());
        if (file.open(QIODevice::ReadOnly))
            opened = file.readAll();
    }
    EXPECT_EQ(opened.trimmed(), address.toUtf8());
}

TEST_F(SessionBus, TheProgramStartsWithoutLaunchingABus)
{
    // Its own copy in a program folder with the shipped files, so the
    // settings file it creates stays there.
    TempProgramDir dir;
    dir.copyAllResources();
    const QString program = dir.filePath(QStringLiteral("norvexai"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai"), program));
    runShown(program, {});
    EXPECT_FALSE(QFileInfo::exists(launchedFile()));
}

} // namespace
} // namespace norvex::test
