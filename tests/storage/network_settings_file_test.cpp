#include "norvex/Errors.h"
#include "norvex/ProgramDir.h"
#include "norvex/storage/NetworkSettingsFile.h"
#include "norvex/storage/SettingsLocation.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/SmallDisk.h"
#include "norvex/test/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

using norvex::SettingsDamagedError;
using norvex::SettingsError;
using norvex::net::NetworkSettings;
using norvex::net::ProxyChoice;
using norvex::storage::networkSettingsFilePath;
using norvex::storage::readNetworkSettings;
using norvex::storage::saveNetworkSettings;
using norvex::test::TempProgramDir;
using namespace std::chrono_literals;

const QString fileName = QStringLiteral("Network.ini");

NetworkSettings sample()
{
    NetworkSettings settings;
    settings.googleProxy = ProxyChoice::parse(QStringLiteral("http://user:pa%3Bss@proxy.example:8080"));
    settings.baiduProxy = ProxyChoice::parse(QStringLiteral("none"));
    settings.retry.retries = 5;
    settings.retry.maxWait = 90s;
    settings.blockWait = 0s;
    return settings;
}

QFile::Permissions othersBits()
{
    return QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
           QFileDevice::WriteOther | QFileDevice::ExeOther;
}

} // namespace

TEST(NetworkSettingsFile, LivesBesideVerificationIni)
{
    const TempProgramDir dir;
    EXPECT_EQ(QFileInfo(networkSettingsFilePath()).fileName(), fileName);
    EXPECT_EQ(QFileInfo(networkSettingsFilePath()).absolutePath(),
              QFileInfo(norvex::storage::settingsFilePath()).absolutePath());
    EXPECT_EQ(QFileInfo(networkSettingsFilePath()).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
}

TEST(NetworkSettingsFile, MissingFileGivesDefaultsAndIsNotCreatedByReading)
{
    const TempProgramDir dir;
    EXPECT_EQ(readNetworkSettings(), NetworkSettings{});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(fileName)));
}

// Every value the dialog or the command line can set comes back as saved.
TEST(NetworkSettingsFile, SavedSettingsReadBackUnchanged)
{
    const TempProgramDir dir;
    NetworkSettings socks;
    socks.googleProxy = ProxyChoice::parse(QStringLiteral("socks5h://127.0.0.1:1080"));
    socks.baiduProxy = ProxyChoice::parse(QStringLiteral("socks5://10.0.0.1:9050"));
    socks.retry.retries = 0;
    socks.retry.maxWait = 3600s;
    socks.blockWait = 1800s;
    NetworkSettings systemRoutes;
    systemRoutes.retry.retries = 10;
    systemRoutes.googleProxy.kind = ProxyChoice::Kind::system;
    systemRoutes.baiduProxy = ProxyChoice::parse(QStringLiteral("http://127.0.0.1:3128"));
    for (const NetworkSettings &settings : {sample(), socks, systemRoutes, NetworkSettings{}}) {
        SCOPED_TRACE(settings.googleProxy.shownText().toStdString());
        saveNetworkSettings(settings);
        EXPECT_EQ(readNetworkSettings(), settings);
    }
}

TEST(NetworkSettingsFile, HandEditedFileIsReadAndMissingKeysKeepTheirDefaults)
{
    const TempProgramDir dir;
    dir.writeFile(fileName, "# edited by hand\r\n[network]\r\n  google_proxy = http://127.0.0.1:7890 \r\n\r\n"
                            "; a comment\nretries=4\n");
    NetworkSettings expected;
    expected.googleProxy = ProxyChoice::parse(QStringLiteral("http://127.0.0.1:7890"));
    expected.retry.retries = 4;
    EXPECT_EQ(readNetworkSettings(), expected);
}

// Another version's keys in the same file survive a save of this one.
TEST(NetworkSettingsFile, SaveKeepsKeysItDoesNotKnow)
{
    const TempProgramDir dir;
    dir.writeFile(fileName, "[network]\nengine_order=deepl,google\nretries=3\n");
    saveNetworkSettings(sample());
    const QByteArray content = dir.readFile(fileName);
    EXPECT_TRUE(content.contains("engine_order=deepl,google\n")) << content.toStdString();
    EXPECT_EQ(content.count("retries="), 1) << content.toStdString();
    EXPECT_EQ(readNetworkSettings(), sample());
}

TEST(NetworkSettingsFile, TheFileIsTheOwnersAloneAndVerificationIniStaysAsItWas)
{
    const TempProgramDir dir;
    (void)norvex::storage::readSettingsMap(); // the settings file, as the program starts
    const QByteArray verification = dir.readFile(QStringLiteral("Verification.ini"));
    // An existing file open to everyone is replaced by one that is not.
    dir.writeFile(fileName, "retries=1\n");
    ASSERT_TRUE(QFile::setPermissions(dir.filePath(fileName), QFile::permissions(dir.filePath(fileName)) |
                                                                  QFileDevice::ReadOther | QFileDevice::ReadGroup));
    saveNetworkSettings(sample());
    const QFile::Permissions permissions = QFileInfo(dir.filePath(fileName)).permissions();
#ifndef _WIN32
    EXPECT_EQ(permissions & othersBits(), QFile::Permissions()) << "permissions 0x" << std::hex << permissions;
#endif
    EXPECT_TRUE(permissions & QFileDevice::ReadOwner);
    EXPECT_TRUE(permissions & QFileDevice::WriteOwner);
    EXPECT_EQ(dir.readFile(QStringLiteral("Verification.ini")), verification);
    EXPECT_EQ(readNetworkSettings(), sample());
}

struct DamagedCase {
    const char *name;
    QByteArray content;
};

class NetworkSettingsDamagedFile : public testing::TestWithParam<DamagedCase> {};

// A damaged file is named as such and left alone; a proxy password in it
// never reaches the message.
TEST_P(NetworkSettingsDamagedFile, ReadFailsNamingTheFileWithoutThePassword)
{
    const TempProgramDir dir;
    dir.writeFile(fileName, GetParam().content);
    try {
        (void)readNetworkSettings();
        ADD_FAILURE() << "a damaged file must not be read as settings";
    } catch (const SettingsDamagedError &error) {
        EXPECT_TRUE(error.message().contains(fileName)) << error.what();
        EXPECT_FALSE(error.message().contains(QStringLiteral("s3cret"))) << error.what();
    }
    EXPECT_EQ(dir.readFile(fileName), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkSettingsDamagedFile,
    testing::Values(DamagedCase{"NotKeyValue", "[network]\nretries 3\n"},
                    DamagedCase{"RetriesNotANumber", "retries=three\n"}, DamagedCase{"RetriesNegative", "retries=-1\n"},
                    DamagedCase{"RetriesTooMany", "retries=11\n"},
                    DamagedCase{"MaxWaitBeyondTheBound", "max_wait=3601\n"},
                    DamagedCase{"BlockWaitNotANumber", "block_wait=5m\n"},
                    DamagedCase{"ProxyWithoutPort", "google_proxy=http://joe:s3cret@proxy.example\n"},
                    DamagedCase{"ProxyOfAnotherKind", "baidu_proxy=ftp://joe:s3cret@proxy.example:21\n"}),
    [](const testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

TEST(NetworkSettingsFile, SavingReplacesADamagedFile)
{
    const TempProgramDir dir;
    dir.writeFile(fileName, "garbage without equals\n");
    saveNetworkSettings(sample());
    EXPECT_EQ(readNetworkSettings(), sample());
}

// Out-of-bound values are stored within the bounds, so that a save is always read back.
TEST(NetworkSettingsFile, SavedValuesStayWithinWhatAReadAccepts)
{
    const TempProgramDir dir;
    NetworkSettings settings;
    settings.retry.retries = 50;
    settings.retry.maxWait = 100000s;
    settings.blockWait = -5s;
    saveNetworkSettings(settings);
    const NetworkSettings read = readNetworkSettings();
    EXPECT_EQ(read.retry.retries, 10);
    EXPECT_EQ(read.retry.maxWait, 3600s);
    EXPECT_EQ(read.blockWait, 0s);
}

TEST(NetworkSettingsFile, AFileBeyondTheCapIsDamaged)
{
    const TempProgramDir dir;
    QByteArray huge("retries=2\n");
    huge += QByteArray(norvex::storage::kMaxSettingsFileSize, '#');
    dir.writeFile(fileName, huge);
    EXPECT_THROW(readNetworkSettings(), SettingsDamagedError);
}

TEST(NetworkSettingsFile, AFolderAtThePathIsUnreadableAndSavingFails)
{
    const TempProgramDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(fileName));
    EXPECT_THROW(readNetworkSettings(), norvex::SettingsUnreadableError);
    EXPECT_THROW(saveNetworkSettings(sample()), SettingsError);
    EXPECT_TRUE(QFileInfo(dir.filePath(fileName)).isDir());
}

// On a full disk the save fails and the old file stays whole.
TEST(NetworkSettingsFile, AFullDiskKeepsTheOldFile)
{
    const TempProgramDir dir; // gives the program folder back afterwards
    norvex::test::SmallDisk disk(64 * 1024);
    if (!disk.realDisk())
        GTEST_SKIP() << "no tmpfs may be mounted here, and QSaveFile takes no injected fault";
    norvex::setProgramDir(disk.path());
    (void)norvex::storage::readSettingsMap(); // Verification.ini decides the folder
    saveNetworkSettings(sample());
    const QByteArray saved = [&disk] {
        QFile file(disk.filePath(fileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(saved.isEmpty());
    disk.fill();
    NetworkSettings other = sample();
    // Larger than whatever room the filler left.
    other.googleProxy.url = QStringLiteral("http://") + QString(60000, QLatin1Char('h')) + QStringLiteral(":1");
    EXPECT_THROW(saveNetworkSettings(other), SettingsError);
    EXPECT_EQ(readNetworkSettings(), sample());
    EXPECT_TRUE(QDir(disk.path()).entryList({QStringLiteral("Network.ini.*")}, QDir::Files | QDir::Hidden).isEmpty());
}
