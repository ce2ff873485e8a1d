#include "norvex/Errors.h"
#include "norvex/ProgramDir.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/SmallDisk.h"
#include "norvex/test/SpecialFiles.h"
#include "norvex/test/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

using norvex::SettingsError;
using norvex::storage::readSettings;
using norvex::storage::readSettingsMap;
using norvex::storage::saveSettings;
using norvex::storage::SettingsMap;
using norvex::test::TempProgramDir;
namespace keys = norvex::storage::keys;

const QString settingsName = QStringLiteral("Verification.ini");

// A file as a person or an earlier save would leave it.
QByteArray jsonFile(const SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

SettingsMap defaults()
{
    return {{QStringLiteral("path1"), QString()},
            {QStringLiteral("path2"), QString()},
            {QStringLiteral("gonggao"), QString()}};
}

} // namespace

// Lets gtest show a map when a comparison fails. Inline: settings_location_test
// defines the same printer, and Windows' linker takes only identical inline
// copies of one function.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
void PrintTo(const QMap<QString, QString> &map, std::ostream *os)
{
    *os << '{';
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        *os << (it == map.constBegin() ? "" : ", ") << it.key().toStdString() << ": \"" << it.value().toStdString()
            << '"';
    *os << '}';
}
QT_END_NAMESPACE

namespace {

std::string describe(const SettingsMap &map)
{
    std::ostringstream os;
    PrintTo(map, &os);
    return os.str();
}

TEST(SettingsStore, MissingFileIsCreatedWithDefaults)
{
    const TempProgramDir dir;
    EXPECT_EQ(readSettingsMap(), defaults());
    ASSERT_TRUE(QFileInfo(dir.filePath(settingsName)).isFile());
    // The second read comes from the file just written.
    EXPECT_EQ(readSettingsMap(), defaults());
    const norvex::storage::Settings typed = readSettings();
    EXPECT_TRUE(typed.sourceFolder.isEmpty());
    EXPECT_TRUE(typed.outputFolder.isEmpty());
    EXPECT_TRUE(typed.announcement.isEmpty());
}

TEST(SettingsStore, ReadReturnsMapAsStoredWithoutAddingKeys)
{
    const TempProgramDir dir;
    const SettingsMap stored{{QStringLiteral("path1"), QStringLiteral("D:/源")},
                             {QStringLiteral("extra"), QStringLiteral("x")}};
    const QByteArray content = jsonFile(stored);
    dir.writeFile(settingsName, content);

    EXPECT_EQ(readSettingsMap(), stored);
    const norvex::storage::Settings typed = readSettings();
    EXPECT_EQ(typed.sourceFolder, QStringLiteral("D:/源"));
    EXPECT_TRUE(typed.outputFolder.isEmpty());
    EXPECT_TRUE(typed.announcement.isEmpty());
    EXPECT_EQ(dir.readFile(settingsName), content) << "a read must not rewrite the file";
}

TEST(SettingsStore, HandEditedFileIsRead)
{
    // What Windows Notepad leaves behind: a byte-order mark and CR LF line ends.
    const TempProgramDir dir;
    dir.writeFile(settingsName, "\xEF\xBB\xBF{\r\n  \"path1\": \"C:\\\\文章\",\r\n  \"path2\": \"\",\r\n"
                                "  \"gonggao\": \"今日\\n公告\"\r\n}\r\n");
    const SettingsMap expected{{QStringLiteral("path1"), QStringLiteral("C:\\文章")},
                               {QStringLiteral("path2"), QString()},
                               {QStringLiteral("gonggao"), QStringLiteral("今日\n公告")}};
    EXPECT_EQ(readSettingsMap(), expected);
}

TEST(SettingsStore, SaveChangesOnlyTheNamedKeptKeys)
{
    const TempProgramDir dir;
    dir.writeFile(settingsName, jsonFile({{QStringLiteral("path1"), QStringLiteral("old1")},
                                          {QStringLiteral("path2"), QStringLiteral("old2")},
                                          {QStringLiteral("gonggao"), QStringLiteral("<p>公告</p>")},
                                          {QStringLiteral("licence"), QStringLiteral("ABC-123")}}));

    // Names other than the kept three are ignored, even one already in the file.
    saveSettings({{QStringLiteral("path1"), QStringLiteral("new1")},
                  {QStringLiteral("licence"), QStringLiteral("changed")},
                  {QStringLiteral("rogue"), QStringLiteral("z")}});

    const SettingsMap expected{{QStringLiteral("path1"), QStringLiteral("new1")},
                               {QStringLiteral("path2"), QStringLiteral("old2")},
                               {QStringLiteral("gonggao"), QStringLiteral("<p>公告</p>")},
                               {QStringLiteral("licence"), QStringLiteral("ABC-123")}};
    EXPECT_EQ(readSettingsMap(), expected);

    saveSettings({{QStringLiteral("path1"), QString()}});
    EXPECT_TRUE(readSettings().sourceFolder.isEmpty()) << "a cancelled picker stores the empty text";
    EXPECT_EQ(readSettings().outputFolder, QStringLiteral("old2"));
}

TEST(SettingsStore, TheReplacementListIsSavedUnderKeysOfItsOwn)
{
    const TempProgramDir dir;
    // A file from before the list was remembered: the three keys alone.
    dir.writeFile(settingsName, jsonFile({{QStringLiteral("path1"), QStringLiteral("in")},
                                          {QStringLiteral("path2"), QStringLiteral("out")},
                                          {QStringLiteral("gonggao"), QStringLiteral("公告")}}));
    EXPECT_EQ(readSettings().replacementSearch, QString());
    saveSettings(
        {{keys::replacementSearch, QStringLiteral("甲，乙")}, {keys::replacementWith, QStringLiteral("丙,丁")}});
    const SettingsMap expected{{QStringLiteral("path1"), QStringLiteral("in")},
                               {QStringLiteral("path2"), QStringLiteral("out")},
                               {QStringLiteral("gonggao"), QStringLiteral("公告")},
                               {QStringLiteral("replaceSearch"), QStringLiteral("甲，乙")},
                               {QStringLiteral("replaceWith"), QStringLiteral("丙,丁")}};
    EXPECT_EQ(readSettingsMap(), expected);
    EXPECT_EQ(readSettings().replacementSearch, QStringLiteral("甲，乙"));
    EXPECT_EQ(readSettings().replacementWith, QStringLiteral("丙,丁"));
}

TEST(SettingsStore, SaveAddsAKeptKeyTheFileLacked)
{
    const TempProgramDir dir;
    dir.writeFile(settingsName, jsonFile({{QStringLiteral("path1"), QStringLiteral("a")}}));
    saveSettings({{QStringLiteral("gonggao"), QStringLiteral("新")}});
    const SettingsMap expected{{QStringLiteral("path1"), QStringLiteral("a")},
                               {QStringLiteral("gonggao"), QStringLiteral("新")}};
    EXPECT_EQ(readSettingsMap(), expected);
}

TEST(SettingsStore, SaveIntoMissingFileStartsFromDefaults)
{
    const TempProgramDir dir;
    saveSettings({{QStringLiteral("path2"), QStringLiteral("D:/输出")}});
    SettingsMap expected = defaults();
    expected.insert(QStringLiteral("path2"), QStringLiteral("D:/输出"));
    EXPECT_EQ(readSettingsMap(), expected);
}

TEST(SettingsStore, ReadOnAnotherThreadSeesTheSave)
{
    const TempProgramDir dir;
    saveSettings({{QStringLiteral("path1"), QStringLiteral("E:/新 文件夹")}});
    SettingsMap seen;
    std::thread reader([&seen] { seen = readSettingsMap(); });
    reader.join();
    EXPECT_EQ(seen.value(QStringLiteral("path1")), QStringLiteral("E:/新 文件夹"));
}

struct RoundTripValue {
    const char *name;
    QString value;
};

void PrintTo(const RoundTripValue &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsRoundTrip : public ::testing::TestWithParam<RoundTripValue> {};

TEST_P(SettingsRoundTrip, EveryKeptKeyGivesTheValueBackUnchanged)
{
    const TempProgramDir dir;
    const QString &value = GetParam().value;
    for (const char *key : {"path1", "path2", "gonggao"}) {
        SCOPED_TRACE(key);
        saveSettings({{QString::fromLatin1(key), value}});
        EXPECT_EQ(readSettingsMap().value(QString::fromLatin1(key)), value);
    }
    const norvex::storage::Settings typed = readSettings();
    EXPECT_EQ(typed.sourceFolder, value);
    EXPECT_EQ(typed.outputFolder, value);
    EXPECT_EQ(typed.announcement, value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingsRoundTrip,
    ::testing::Values(RoundTripValue{"ChinesePathWithBlanks", QStringLiteral("D:\\我的 文档\\批量 写作 ")},
                      RoundTripValue{"Markup", QStringLiteral("<b>粗体</b> & \"quotes\" &amp; 'apostrophes'")},
                      RoundTripValue{"LineBreaksAndTabs", QStringLiteral("第一行\r\n第二行\n\t缩进")},
                      RoundTripValue{"OnlyBlanks", QStringLiteral("   ")},
                      RoundTripValue{"JsonLookalike", QStringLiteral("{\"path1\": \"x\"}, ] \\u0041")},
                      RoundTripValue{"EmojiAndControl", QStringLiteral("😀") + QChar(0x1) + QStringLiteral("尾")},
                      RoundTripValue{"IniLookalike", QStringLiteral("[General]\npath1=C:/x;y")}),
    [](const ::testing::TestParamInfo<RoundTripValue> &info) { return std::string(info.param.name); });

struct DamagedFile {
    const char *name;
    QByteArray content;
};

void PrintTo(const DamagedFile &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsDamagedFile : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(SettingsDamagedFile, ReadAndSaveFailAndLeaveFileAlone)
{
    const TempProgramDir dir;
    const QByteArray &content = GetParam().content;
    dir.writeFile(settingsName, content);

    EXPECT_THROW(readSettingsMap(), norvex::SettingsDamagedError);
    EXPECT_THROW(readSettings(), SettingsError);
    EXPECT_THROW(saveSettings({{QStringLiteral("path1"), QStringLiteral("x")}}), norvex::SettingsDamagedError);
    EXPECT_EQ(dir.readFile(settingsName), content);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{settingsName})
        << "no stray temporary file may stay behind";
}

INSTANTIATE_TEST_SUITE_P(
    Contents, SettingsDamagedFile,
    ::testing::Values(DamagedFile{"Empty", QByteArray()}, DamagedFile{"OnlyBlanks", QByteArray(" \r\n\t")},
                      DamagedFile{"CutShortInValue", QByteArray("{\n    \"gonggao\": \"\",\n    \"path1\": \"D:/")},
                      DamagedFile{"CutShortAfterValue", QByteArray("{\n    \"gonggao\": \"\",\n    \"path1\": \"\"")},
                      DamagedFile{"Garbled", QByteArray("\x1F\x8B\x08\x00 binary \xFF\xFE", 15)},
                      DamagedFile{"OldIniLayout", QByteArray("[General]\npath1=C:/a\npath2=C:/b\n")},
                      DamagedFile{"InvalidUtf8InValue", QByteArray("{\"path1\": \"\xC3\x28\"}")},
                      DamagedFile{"TrailingGarbage", QByteArray("{\"path1\": \"a\"} }")},
                      DamagedFile{"Array", QByteArray("[\"path1\", \"a\"]")},
                      DamagedFile{"BareText", QByteArray("\"path1\"")},
                      DamagedFile{"NumberValue", QByteArray("{\"path1\": 5}")},
                      DamagedFile{"NullValue", QByteArray("{\"path1\": \"a\", \"gonggao\": null}")},
                      DamagedFile{"NestedValue", QByteArray("{\"path1\": {\"dir\": \"a\"}}")},
                      DamagedFile{"UnknownKeyWithNonText", QByteArray("{\"path1\": \"a\", \"count\": [1]}")}),
    [](const ::testing::TestParamInfo<DamagedFile> &info) { return std::string(info.param.name); });

TEST(SettingsStore, FolderAtTheFilePathFails)
{
    const TempProgramDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(settingsName));
    EXPECT_THROW(readSettingsMap(), norvex::SettingsUnreadableError);
    EXPECT_THROW(saveSettings({{QStringLiteral("path1"), QStringLiteral("x")}}), SettingsError);
    EXPECT_TRUE(QFileInfo(dir.filePath(settingsName)).isDir());
}

// Neither the program directory nor the user's configuration folder can
// hold the file, in ways that stop even a process with every right: their
// paths run through a regular file, or do not exist at all.
TEST(SettingsStore, NoFolderThatCanHoldTheFileFails)
{
    const TempProgramDir dir;
    dir.writeFile(QStringLiteral("plain-file"), "not a folder");
    const norvex::test::ScopedEnv configHome("XDG_CONFIG_HOME",
                                             QFile::encodeName(dir.filePath(QStringLiteral("plain-file/config"))));
    if (!QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
             .startsWith(dir.filePath(QStringLiteral("plain-file"))))
        GTEST_SKIP() << "the user's configuration folder does not follow XDG_CONFIG_HOME on this system";
    for (const QString &programDir :
         {dir.filePath(QStringLiteral("plain-file")), dir.filePath(QStringLiteral("gone/away"))}) {
        SCOPED_TRACE(programDir.toStdString());
        norvex::setProgramDir(programDir);
        try {
            readSettingsMap();
            ADD_FAILURE() << "the read must fail when the file cannot be created";
        } catch (const SettingsError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Verification.ini"))) << e.what();
            EXPECT_TRUE(e.message().contains(QStringLiteral("writable"))) << e.what();
        }
        EXPECT_THROW(saveSettings({{QStringLiteral("path1"), QStringLiteral("x")}}), SettingsError);
    }
    EXPECT_EQ(dir.readFile(QStringLiteral("plain-file")), QByteArray("not a folder"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

// On a full disk a save fails and the old file stays whole; a first start
// creates no empty file, which every later start would call damaged.
TEST(SettingsStore, AFullDiskKeepsTheOldFileAndLeavesNoEmptyOne)
{
    const TempProgramDir dir; // gives the program folder back afterwards
    norvex::test::SmallDisk disk(64 * 1024);
    std::cout << (disk.realDisk() ? "[ real full disk: a 64 KiB tmpfs ]\n"
                                  : "[ no tmpfs may be mounted here: injected write fault ]\n");
    norvex::setProgramDir(disk.path());
    const QString path = disk.filePath(settingsName);
    const auto strayFiles = [&disk] {
        return QDir(disk.path()).entryList({QStringLiteral(".norvex-*")}, QDir::Files | QDir::Hidden);
    };

    const auto content = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
    };

    saveSettings({{QStringLiteral("path1"), QStringLiteral("D:/文章")}});
    const QByteArray saved = content();
    disk.fill();
    EXPECT_THROW(saveSettings({{QStringLiteral("path1"), QStringLiteral("E:/新的文件夹")}}), SettingsError);
    EXPECT_EQ(content(), saved);
    EXPECT_EQ(readSettingsMap().value(QStringLiteral("path1")), QStringLiteral("D:/文章"));
    EXPECT_TRUE(strayFiles().isEmpty());

    ASSERT_TRUE(QFile::remove(path));
    disk.fill(); // the room the old file took, too
    EXPECT_THROW(readSettingsMap(), SettingsError);
    EXPECT_FALSE(QFileInfo::exists(path)) << "an empty or cut settings file was left";
    EXPECT_TRUE(strayFiles().isEmpty());

    disk.resize(1024 * 1024);
    EXPECT_EQ(readSettingsMap(), defaults());
}

// A real settings file holds a few short texts; a huge one would freeze the
// window while it is read and parsed, so it is not read and counts as damaged.
TEST(SettingsStore, AFileBeyondTheCapIsDamagedAndLeftAlone)
{
    const TempProgramDir dir;
    const QByteArray justUnder =
        jsonFile({{QStringLiteral("gonggao"), QString(norvex::storage::kMaxSettingsFileSize - 100, QLatin1Char('a'))}});
    ASSERT_LE(justUnder.size(), norvex::storage::kMaxSettingsFileSize);
    dir.writeFile(settingsName, justUnder);
    EXPECT_EQ(readSettingsMap().value(QStringLiteral("gonggao")).size(), norvex::storage::kMaxSettingsFileSize - 100);

    const QByteArray huge =
        jsonFile({{QStringLiteral("gonggao"), QString(norvex::storage::kMaxSettingsFileSize, QLatin1Char('a'))}});
    dir.writeFile(settingsName, huge);
    EXPECT_THROW(readSettingsMap(), norvex::SettingsDamagedError);
    EXPECT_THROW(saveSettings({{QStringLiteral("path1"), QStringLiteral("x")}}), norvex::SettingsDamagedError);
    EXPECT_EQ(QFileInfo(dir.filePath(settingsName)).size(), huge.size());
}

// A pipe would block every read for good, a link to a device read forever.
TEST(SettingsStore, WhatIsNoRegularFileFailsAtOnce)
{
    if (!norvex::test::kFoldersHoldSpecialEntries)
        GTEST_SKIP() << "Windows folders hold no pipes nor links to devices";
    const TempProgramDir dir;
    const QString path = dir.filePath(settingsName);
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "link to /dev/zero");
        QFile::remove(path);
        ASSERT_TRUE(pipe ? norvex::test::makeFifo(path) : QFile::link(QStringLiteral("/dev/zero"), path));
        auto read = std::async(std::launch::async, [] {
            try {
                readSettingsMap();
            } catch (const norvex::SettingsUnreadableError &) {
                return true;
            } catch (const std::exception &) {
            }
            return false;
        });
        if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the read blocks";
            norvex::test::releaseFifoReader(path);
        }
        EXPECT_TRUE(read.get());
    }
}

// Index n of a value "<prefix> n", -1 for the empty text of the start.
int valueIndex(const QString &value)
{
    return value.isEmpty() ? -1 : value.section(QLatin1Char(' '), 1).toInt();
}

// Whether this system replaces a file while another handle holds it open:
// POSIX systems do; Windows refuses until the handle is closed.
bool replacesOpenFiles(const QString &folder)
{
    const QString path = folder + QStringLiteral("/open-file-probe");
    QFile original(path);
    if (!original.open(QIODevice::WriteOnly) || original.write("a") != 1)
        return false;
    original.close();
    QFile held(path);
    const bool opened = held.open(QIODevice::ReadOnly);
    QSaveFile replacement(path);
    const bool replaced =
        opened && replacement.open(QIODevice::WriteOnly) && replacement.write("b") == 1 && replacement.commit();
    held.close();
    QFile::remove(path);
    return replaced;
}

// Two writers each own one folder key and save it with rising numbers; readers
// check that every map they get is whole and that no number ever goes back.
// A save that read the map before another save wrote it would bring an old
// number back; a file written in place would show a reader a partial map.
TEST(SettingsStore, ConcurrentSavesAndReadsNeverSeeAPartialOrStaleMap)
{
    const TempProgramDir dir;
    const QString announcement = QStringLiteral("<b>公告</b> stays");
    dir.writeFile(settingsName, jsonFile({{QStringLiteral("path1"), QString()},
                                          {QStringLiteral("path2"), QString()},
                                          {QStringLiteral("gonggao"), announcement},
                                          {QStringLiteral("extra"), QStringLiteral("survives")}}));
    constexpr int operations = 200;

    std::mutex errorMutex;
    std::vector<std::string> errors;
    const auto report = [&](const std::string &error) {
        const std::lock_guard lock(errorMutex);
        errors.push_back(error);
    };

    // Checks one map and the rising numbers seen so far by one thread.
    struct Progress {
        int sourceFolder = -1;
        int outputFolder = -1;
    };
    const auto check = [&](const SettingsMap &map, Progress &seen, const char *who) {
        const QStringList keys{QStringLiteral("extra"), QStringLiteral("gonggao"), QStringLiteral("path1"),
                               QStringLiteral("path2")};
        if (map.keys() != keys || map.value(QStringLiteral("gonggao")) != announcement ||
            map.value(QStringLiteral("extra")) != QStringLiteral("survives")) {
            report(std::string(who) + ": unexpected map " + describe(map));
            return false;
        }
        const int path1 = valueIndex(map.value(QStringLiteral("path1")));
        const int path2 = valueIndex(map.value(QStringLiteral("path2")));
        if (path1 < seen.sourceFolder || path2 < seen.outputFolder) {
            report(std::string(who) + ": a value went back from " + std::to_string(seen.sourceFolder) + "/" +
                   std::to_string(seen.outputFolder) + " to " + std::to_string(path1) + "/" + std::to_string(path2));
            return false;
        }
        seen = {path1, path2};
        return true;
    };

    const auto writer = [&](const QString &key, const QString &prefix, const char *who) {
        Progress seen;
        try {
            for (int n = 0; n < operations; ++n) {
                const QString value = prefix + QLatin1Char(' ') + QString::number(n);
                saveSettings({{key, value}});
                const SettingsMap map = readSettingsMap();
                if (map.value(key) != value) {
                    report(std::string(who) + ": own save of " + value.toStdString() + " lost, read " +
                           map.value(key).toStdString());
                    return;
                }
                if (!check(map, seen, who))
                    return;
            }
        } catch (const std::exception &e) {
            report(std::string(who) + ": " + e.what());
        }
    };
    const auto reader = [&](const char *who) {
        Progress seen;
        try {
            for (int n = 0; n < operations; ++n) {
                if (!check(readSettingsMap(), seen, who))
                    return;
            }
        } catch (const std::exception &e) {
            report(std::string(who) + ": " + e.what());
        }
    };

    // Reads the file behind the store's back, the way another process would:
    // only the replacement of the whole file at one instant keeps it whole.
    std::atomic<bool> writersDone{false};
    // Where an open file cannot be replaced, a reader that never lets go
    // would hold off every save; another program reads now and then.
    const bool pauseBetweenReads = !replacesOpenFiles(dir.path());
    const auto rawReader = [&] {
        const QString path = dir.filePath(settingsName);
        Progress seen;
        do {
            QFile file(path);
            // Windows lets no one open the file at the instant it is being
            // replaced; another program tries again, as the store does.
            int attempts = 0;
            while (!file.open(QIODevice::ReadOnly) && ++attempts < 40)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (!file.isOpen()) {
                report("raw reader: cannot open the file: " + file.errorString().toStdString());
                return;
            }
            const QByteArray content = file.readAll();
            file.close();
            const QJsonObject object = QJsonDocument::fromJson(content).object();
            SettingsMap map;
            for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                map.insert(it.key(), it.value().toString());
            if (!check(map, seen, "raw reader"))
                return;
            if (pauseBetweenReads)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (!writersDone.load());
    };

    std::thread raw(rawReader);
    {
        std::vector<std::thread> threads;
        threads.emplace_back(writer, QStringLiteral("path1"), QStringLiteral("源"), "writer path1");
        threads.emplace_back(writer, QStringLiteral("path2"), QStringLiteral("出"), "writer path2");
        threads.emplace_back(reader, "reader 1");
        threads.emplace_back(reader, "reader 2");
        for (std::thread &t : threads)
            t.join();
    }
    writersDone = true;
    raw.join();

    EXPECT_THAT(errors, ::testing::IsEmpty());
    const norvex::storage::Settings last = readSettings();
    EXPECT_EQ(last.sourceFolder, QStringLiteral("源 %1").arg(operations - 1));
    EXPECT_EQ(last.outputFolder, QStringLiteral("出 %1").arg(operations - 1));
}

} // namespace
