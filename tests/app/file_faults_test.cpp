// What the window tells the user when files fail it: a damaged or unreadable
// settings file at a folder pick, an output folder that cannot be written at
// the start of a batch, and a file-size limit that must not end the program.

#include "WindowTestSupport.h"

#include "norvex/storage/SettingsStore.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/UnwritableFolder.h"
#include "norvex/test/TestConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace norvex::test {
namespace {

// Adds nothing to WindowTest; the tests below use its temporary folder, recorded message boxes and
// window helpers as they are.
class FileFaultsTest : public WindowTest {};

TEST_F(FileFaultsTest, AFolderPickSaysWhatIsWrongWithTheSettingsFile)
{
    // The expected messages end with the path in native separators, so on Windows the backslash
    // form is what is compared; every case names the same file, so it is built once.
    const QString settings = QDir::toNativeSeparators(dir.filePath(QStringLiteral("Verification.ini")));
    const QString chosen = dir.filePath(QStringLiteral("文章"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    // Each case leaves the settings file in a different bad state before the pick; the first two
    // expect the damaged-file message, the folder case the cannot-read message.
    const struct {
        const char *what;
        std::function<void()> damage;
        QString message;
    } cases[] = {
        {"damaged content", [&] { dir.writeFile(QStringLiteral("Verification.ini"), "{\"path1\": \"D:/cut sh"); },
         QStringLiteral("设置文件 Verification.ini 已损坏，无法保存文件夹路径。请修正或删除该文件：\n") + settings},
        {"far too large",
         [&] {
             // The filler alone is kStorage's size cap, so with the JSON around it the file is
             // over storage::kMaxSettingsFileSize and is refused as damaged even though its text
             // would parse.
             dir.writeFile(QStringLiteral("Verification.ini"),
                           "{\"gonggao\": \"" + QByteArray(storage::kMaxSettingsFileSize, 'a') + "\"}");
         },
         QStringLiteral("设置文件 Verification.ini 已损坏，无法保存文件夹路径。请修正或删除该文件：\n") + settings},
        {"a folder in its place", [&] { ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Verification.ini"))); },
         QStringLiteral("无法读取设置文件 Verification.ini，无法保存文件夹路径：\n") + settings},
    };
    // One window serves every case, so each case must undo what the previous one left.
    openWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing both a file and a folder clears whichever kind the last case made; the call
        // that does not match the entry fails and changes nothing.
        QFile::remove(dir.filePath(QStringLiteral("Verification.ini")));
        QDir(dir.path()).rmdir(QStringLiteral("Verification.ini"));
        c.damage();
        // Taken before the pick so the check at the end of the loop can show the failed save left
        // the file as it was.
        const qint64 sizeBefore = QFileInfo(dir.filePath(QStringLiteral("Verification.ini"))).size();
        // Cleared so that only the boxes of this one pick are counted.
        boxes.clear();

        pickFolder("browseOutputButton", chosen);
        // The field still takes the chosen folder though saving it fails; canonical paths are
        // compared so separator or link differences do not matter.
        EXPECT_EQ(QFileInfo(widget<QLineEdit>("outputFolderEdit")->text()).canonicalFilePath(),
                  QFileInfo(chosen).canonicalFilePath());
        ASSERT_EQ(boxes.messages().size(), 1u);
        EXPECT_EQ(boxes.messages()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("提示"));
        EXPECT_EQ(boxes.messages()[0].text, c.message);
        // The size is unchanged, so the window did not overwrite the bad file with its own
        // settings.
        EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("Verification.ini"))).size(), sizeBefore);
    }
}

TEST_F(FileFaultsTest, ABatchIntoAnOutputFolderThatCannotBeWrittenFailsItsStart)
{
    GoogleStandIn google;
    const auto googleEnv = google.useForGoogle();
    const QTemporaryDir output;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("in")));
    dir.writeFile(QStringLiteral("in/a.txt"), QByteArray("文章"));
    // path1 is the source folder and path2 the output folder, so the window opens with both batch
    // fields filled.
    storage::saveSettings(
        {{QStringLiteral("path1"), dir.filePath(QStringLiteral("in"))}, {QStringLiteral("path2"), output.path()}});
    const UnwritableFolder readOnly(output.path());
    // When this process can still write into the folder, the failure cannot be provoked, and the
    // test is skipped instead of passing without testing anything.
    if (!readOnly.refusesWrites())
        GTEST_SKIP() << "no folder refuses this process here (neither permissions, a read-only mount nor the immutable "
                        "attribute)";
    openWindow();

    click("startBatchButton");
    const QString message = QStringLiteral("无法写入输出目录（只读或没有写入权限）：") + output.path();
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages().empty(); }));
    EXPECT_EQ(boxes.messages()[0].text, message);
    EXPECT_EQ(boxes.messages()[0].icon, QMessageBox::Warning);
    // Both buttons must come back enabled, so the refused start does not leave the window looking
    // busy.
    EXPECT_TRUE(waitUntil([&] {
        return widget<QPushButton>("startBatchButton")->isEnabled() &&
               widget<QPushButton>("generateButton")->isEnabled();
    }));
    // No request reached the translation server, so the check on the output folder came before any
    // article was sent.
    EXPECT_EQ(google.requestCount(), 0u);
}

// The program itself, copied into a folder of its own, started under a
// file-size limit of 0: its first write (the settings file it creates) goes
// over the limit. The window must still open; the write failed and was told.
TEST(FileSizeLimit, TheWindowOutlivesAWriteOverTheLimit)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit (ulimit -f) nor its signal";
#endif
    const QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("norvexai"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(binaryDir) + QStringLiteral("/bin/norvexai"), program));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), folder.path()); // nothing of the user's is touched
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The script's $0 is the program path passed after it; the limit of 0 set by ulimit carries
    // through exec into the program, so its first write of any byte goes over the limit, and with
    // && the program is not started if ulimit fails.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("ulimit -f 0 && exec \"$0\""), program});
    ASSERT_TRUE(process.waitForStarted(10000));

    QByteArray output;
    const QByteArray told = "Settings could not be read";
    // Polls for at most 600 × 100 ms, about a minute, and stops early when the message has come or
    // the process has ended.
    for (int i = 0; i < 600 && !output.contains(told) && process.state() == QProcess::Running; ++i) {
        process.waitForReadyRead(100);
        output += process.readAll();
    }
    EXPECT_TRUE(output.contains(told)) << output.toStdString();
    // A running process shows that going over the limit did not end it; on failure the message
    // gives the exit code and says whether a signal ended it.
    EXPECT_EQ(process.state(), QProcess::Running)
        << "exit status " << process.exitCode()
        << (process.exitStatus() == QProcess::CrashExit ? " (by a signal)" : "");
    // "File too large" is the system's text for a write refused by the file-size limit, so the
    // failure reached the output as well as being survived.
    EXPECT_TRUE(output.contains("File too large")) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("Verification.ini"))));
    // The window never exits by itself, so it is ended here and waited for before the folder is
    // removed.
    process.kill();
    process.waitForFinished(10000);
}

} // namespace
} // namespace norvex::test
