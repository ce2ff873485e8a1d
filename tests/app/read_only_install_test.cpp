// The window installed into a folder the user cannot write: both folder
// choices and the announcement live in the user's configuration folder,
// survive a restart and drive a batch; only a save that fails names the file.

#include "WindowTestSupport.h"

#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/GoogleStandIn.h"
#include "norvex/test/ReadOnlyProgramFolder.h"
#include "norvex/test/UserConfigHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>

#include <optional>

namespace norvex::test {
namespace {

class ReadOnlyInstallTest : public WindowTest {
protected:
    // Everything the program folder should hold is written first. Its entries are recorded, and
    // only then is it made read-only, so the recorded list later proves nothing new appeared
    // beside the program.
    void SetUp() override
    {
        dir.copyResource(QStringLiteral("webtrans.js"));
        // What an installer may leave beside the program: an announcement.
        dir.writeFile(QStringLiteral("Verification.ini"), "{\"gonggao\": \"<b>欢迎使用</b>\"}");
        baidu.setDetectedLanguage(QStringLiteral("en"));
        ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("in")));
        ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("out")));
        QFile article(work.filePath(QStringLiteral("in/文章.txt")));
        ASSERT_TRUE(article.open(QIODevice::WriteOnly));
        const QByteArray text = QStringLiteral("今天天气很好。").toUtf8();
        ASSERT_EQ(article.write(text), text.size());
        article.close();
        m_programFiles = programFolderEntries();
        m_readOnly.emplace(dir.path());
    }

    QStringList programFolderEntries() const
    {
        // Hidden entries count too, so a dot-file written beside the program would also change the
        // list. Sorting by name makes two listings comparable.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QString field(const char *name) const
    {
        const auto *edit = widget<QLineEdit>(name);
        // Canonical paths make the field match however the window spells the folder. A missing
        // widget or a path that does not exist gives an empty string.
        return edit ? QFileInfo(edit->text()).canonicalFilePath() : QString();
    }

    // Members are built in declaration order: googleEnv and baiduEnv are initialised from google
    // and baidu, which must stay declared above them.
    UserConfigHome config;
    QTemporaryDir work; // the user's article folders
    GoogleStandIn google;
    GoogleStandIn::Environment googleEnv = google.useForGoogle();
    BaiduStandIn baidu;
    BaiduStandIn::Environment baiduEnv = baidu.useForBaidu();
    QStringList m_programFiles;
    // Optional so the folder becomes read-only only at the end of SetUp, after it is filled.
    std::optional<ReadOnlyProgramFolder> m_readOnly;
};

TEST_F(ReadOnlyInstallTest, WindowRemembersBothFoldersAndRunsABatch)
{
    openWindow();
    EXPECT_EQ(widget<QTextEdit>("announcementBox")->toPlainText(), QStringLiteral("欢迎使用"));
    const QString in = QFileInfo(work.filePath(QStringLiteral("in"))).canonicalFilePath();
    const QString out = QFileInfo(work.filePath(QStringLiteral("out"))).canonicalFilePath();
    pickFolder("browseSourceButton", in);
    pickFolder("browseOutputButton", out);
    EXPECT_TRUE(boxes.messages().empty()) << "no box while the saves succeed";

    // A restart finds both folders and the announcement again.
    m_window.reset();
    openWindow();
    EXPECT_EQ(field("sourceFolderEdit"), in);
    EXPECT_EQ(field("outputFolderEdit"), out);
    EXPECT_EQ(widget<QTextEdit>("announcementBox")->toPlainText(), QStringLiteral("欢迎使用"));

    click("startBatchButton"); // AI1: no pause after the article
    // Waits up to 60 s for the batch's closing box. Exactly one box must appear, reporting one
    // article written and none failed.
    ASSERT_TRUE(waitUntil([&] { return !boxes.messages().empty(); }, std::chrono::milliseconds(60000)));
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_TRUE(boxes.messages()[0].text.startsWith(QStringLiteral("写作完成\n写入 1 篇，失败 0 篇\n平均原创度 ")))
        << boxes.messages()[0].text.toStdString();
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/文章.txt")).isFile());

    EXPECT_TRUE(QFileInfo(config.settingsFile()).isFile());
    EXPECT_EQ(programFolderEntries(), m_programFiles) << "nothing was written beside the program";
}

TEST_F(ReadOnlyInstallTest, AFailedSaveNamesTheSettingsFile)
{
    // The user's configuration folder cannot hold the file either.
    QFile blocker(work.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // XDG_CONFIG_HOME points at a plain file, so no folder can be made under it and the settings
    // save has to fail.
    const ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()));
    // When Qt ignores the variable nothing is blocked, so the test is skipped rather than failed.
    if (!QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(blocker.fileName()))
        GTEST_SKIP() << "the user's configuration folder does not follow XDG_CONFIG_HOME on this system";
    // The path the box must name, with native separators as a user would read it.
    const QString unwritable =
        QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                 QStringLiteral("/norvexai/Verification.ini"));

    openWindow();
    pickFolder("browseSourceButton", work.filePath(QStringLiteral("in")));
    // One box only, from the save that fails after the source folder is picked.
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].title, QStringLiteral("提示"));
    EXPECT_TRUE(boxes.messages()[0].text.contains(unwritable)) << boxes.messages()[0].text.toStdString();
}

} // namespace
} // namespace norvex::test
