// Where Verification.ini lives: beside the program while the program folder
// takes new files, in the user's configuration folder when it does not (a
// read-only install), seeded once from the program folder's copy.

#include "norvex/Errors.h"
#include "norvex/ProgramDir.h"
#include "norvex/storage/SettingsLocation.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/ReadOnlyProgramFolder.h"
#include "norvex/test/TempProgramDir.h"
#include "norvex/test/UnwritableFolder.h"
#include "norvex/test/UserConfigHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Readable texts and maps in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}
QT_END_NAMESPACE

namespace norvex::test {
namespace {

using storage::readSettingsMap;
using storage::saveSettings;
using storage::SettingsMap;

const QString settingsName = QStringLiteral("Verification.ini");

QByteArray jsonFile(const SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

SettingsMap readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    SettingsMap map;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A program folder and a user configuration folder of the test's own.
class SettingsLocationTest : public ::testing::Test {
protected:
    void makeProgramFolderReadOnly() { m_readOnly.emplace(dir.path()); }
    void makeProgramFolderWritable() { m_readOnly.reset(); }

    TempProgramDir dir;
    UserConfigHome config;
    std::optional<ReadOnlyProgramFolder> m_readOnly; // after dir: undone before dir is removed
};

TEST_F(SettingsLocationTest, WritableProgramFolderKeepsTheFileBesideTheProgram)
{
    EXPECT_EQ(storage::settingsFilePath(), QDir::toNativeSeparators(dir.filePath(settingsName)));
    saveSettings({{QStringLiteral("path1"), QStringLiteral("D:/源")}});
    EXPECT_EQ(readJson(dir.filePath(settingsName)).value(QStringLiteral("path1")), QStringLiteral("D:/源"));
    EXPECT_EQ(entries(dir.path()), QStringList{settingsName}) << "the write probe must not stay behind";
    EXPECT_TRUE(entries(config.path()).isEmpty()) << "the user's folder is not touched in portable use";
}

TEST_F(SettingsLocationTest, ReadOnlyProgramFolderUsesTheUsersFileSeededOnceFromTheProgramFolder)
{
    const SettingsMap prepared{{QStringLiteral("path1"), QStringLiteral("/srv/文章 源")},
                               {QStringLiteral("path2"), QString()},
                               {QStringLiteral("gonggao"), QStringLiteral("<b>公告</b>")},
                               {QStringLiteral("licence"), QStringLiteral("ABC-123")}};
    const QByteArray preparedFile = jsonFile(prepared);
    dir.writeFile(settingsName, preparedFile);
    makeProgramFolderReadOnly();

    const QString userFile = config.settingsFile();
    EXPECT_EQ(storage::settingsFilePath(), userFile);
    EXPECT_FALSE(QFileInfo::exists(userFile)) << "finding the place creates no file";

    // First read: the user's file starts as the prepared one.
    EXPECT_EQ(readSettingsMap(), prepared);
    EXPECT_EQ(readJson(userFile), prepared);

    // Saves go to the user's file and survive a restart of the program.
    saveSettings({{QStringLiteral("path2"), QStringLiteral("/home/user/输出")}});
    saveSettings({{QStringLiteral("path1"), QStringLiteral("/home/user/源")}});
    const storage::Settings restarted = storage::readSettings();
    EXPECT_EQ(restarted.sourceFolder, QStringLiteral("/home/user/源"));
    EXPECT_EQ(restarted.outputFolder, QStringLiteral("/home/user/输出"));
    EXPECT_EQ(restarted.announcement, QStringLiteral("<b>公告</b>"));
    EXPECT_EQ(readSettingsMap().value(QStringLiteral("licence")), QStringLiteral("ABC-123"));

    EXPECT_EQ(dir.readFile(settingsName), preparedFile);
    EXPECT_EQ(entries(dir.path()), QStringList{settingsName});

    // Seeded once: a changed program-folder file does not replace the
    // user's choices.
    makeProgramFolderWritable();
    dir.writeFile(settingsName, jsonFile({{QStringLiteral("path1"), QStringLiteral("/changed")}}));
    makeProgramFolderReadOnly();
    EXPECT_EQ(storage::readSettings().sourceFolder, QStringLiteral("/home/user/源"));
}

struct ReadOnlyCase {
    const char *name;
    std::optional<QByteArray> besideProgram; // the program folder's file, if any
    bool readFails;
    SettingsMap expected; // what the first read gives when it does not fail
};

void PrintTo(const ReadOnlyCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsReadOnlyProgramFolder : public SettingsLocationTest,
                                      public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(SettingsReadOnlyProgramFolder, FirstReadAndSave)
{
    const ReadOnlyCase &c = GetParam();
    if (c.besideProgram)
        dir.writeFile(settingsName, *c.besideProgram);
    const QStringList before = entries(dir.path());
    makeProgramFolderReadOnly();
    const QString userFile = config.settingsFile();

    if (c.readFails) {
        try {
            readSettingsMap();
            ADD_FAILURE() << "a damaged file beside the program must not be taken for a map";
        } catch (const SettingsError &e) {
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(dir.filePath(settingsName)))) << e.what();
        }
        EXPECT_THROW(saveSettings({{QStringLiteral("path1"), QStringLiteral("x")}}), SettingsError);
        EXPECT_FALSE(QFileInfo::exists(userFile)) << "no user's file made from a damaged one";
    } else {
        EXPECT_EQ(readSettingsMap(), c.expected);
        saveSettings({{QStringLiteral("path1"), QStringLiteral("x")}});
        SettingsMap saved = c.expected;
        saved.insert(QStringLiteral("path1"), QStringLiteral("x"));
        EXPECT_EQ(readJson(userFile), saved);
    }
    EXPECT_EQ(entries(dir.path()), before) << "nothing is written into the program folder";
    if (c.besideProgram) {
        EXPECT_EQ(dir.readFile(settingsName), *c.besideProgram);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadOnlyProgramFolder,
    ::testing::Values(ReadOnlyCase{"NothingBesideTheProgram",
                                   std::nullopt,
                                   false,
                                   {{QStringLiteral("path1"), QString()},
                                    {QStringLiteral("path2"), QString()},
                                    {QStringLiteral("gonggao"), QString()}}},
                      ReadOnlyCase{"PreparedFileLackingKeys",
                                   QByteArray("{\"gonggao\": \"欢迎\"}"),
                                   false,
                                   {{QStringLiteral("gonggao"), QStringLiteral("欢迎")}}},
                      ReadOnlyCase{"DamagedFileBesideTheProgram", QByteArray("{\"path1\": \"cut"), true, {}}),
    [](const ::testing::TestParamInfo<ReadOnlyCase> &info) { return std::string(info.param.name); });

TEST_F(SettingsLocationTest, UsersFileWinsOverTheProgramFolderOnceItExists)
{
    const QString userFile = config.settingsFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(userFile).path()));
    {
        QFile file(userFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray content = jsonFile({{QStringLiteral("path1"), QStringLiteral("mine")}});
        ASSERT_EQ(file.write(content), content.size());
    }
    dir.writeFile(settingsName, jsonFile({{QStringLiteral("path1"), QStringLiteral("shipped")}}));
    makeProgramFolderReadOnly();
    EXPECT_EQ(storage::readSettings().sourceFolder, QStringLiteral("mine"));
}

// An installed program (bin/ beside share/norvexai) never keeps the file in
// bin/, even where bin/ is writable, as it is for root.
TEST_F(SettingsLocationTest, SystemLayoutKeepsTheFileWithTheUser)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bin")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("share/norvexai")));
    dir.writeFile(QStringLiteral("share/norvexai/webtrans.js"), "// signing script");
    setProgramDir(dir.filePath(QStringLiteral("bin"))); // dir restores the previous folder
    ASSERT_TRUE(storage::folderAcceptsNewFiles(programDir()));

    EXPECT_EQ(storage::settingsFilePath(), config.settingsFile());
    saveSettings({{QStringLiteral("path2"), QStringLiteral("/home/user/out")}});
    EXPECT_EQ(readJson(config.settingsFile()).value(QStringLiteral("path2")), QStringLiteral("/home/user/out"));
    EXPECT_TRUE(entries(programDir()).isEmpty());
}

// The window and the command line are two programs with two names; the
// user's folder must not follow the running program's name, or a folder or
// proxy set in the window would not reach the command line.
TEST_F(SettingsLocationTest, WindowAndCommandLineShareTheUsersFile)
{
    makeProgramFolderReadOnly();
    const QString previousName = QCoreApplication::applicationName();
    std::vector<QString> paths;
    for (const QString &name : {QStringLiteral("norvexai"), QStringLiteral("norvexai-cli")}) {
        QCoreApplication::setApplicationName(name);
        paths.push_back(storage::settingsFilePath());
    }
    QCoreApplication::setApplicationName(previousName);
    EXPECT_EQ(paths[0], config.settingsFile());
    EXPECT_EQ(paths[1], config.settingsFile());
}

// The check itself, on folders that cannot take a file for anyone.
TEST_F(SettingsLocationTest, FolderCheckCreatesAndRemovesAProbe)
{
    dir.writeFile(QStringLiteral("plain-file"), "x");
    EXPECT_TRUE(storage::folderAcceptsNewFiles(dir.path()));
    EXPECT_FALSE(storage::folderAcceptsNewFiles(dir.filePath(QStringLiteral("plain-file"))));
    EXPECT_FALSE(storage::folderAcceptsNewFiles(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(storage::folderAcceptsNewFiles(QString()));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("plain-file")});

    const UnwritableFolder readOnly(dir.path());
    if (!readOnly.refusesWrites())
        GTEST_SKIP() << "no folder can be made to refuse this process on this machine";
    EXPECT_FALSE(storage::folderAcceptsNewFiles(dir.path())) << UnwritableFolder::describe(readOnly.means());
}

} // namespace
} // namespace norvex::test
