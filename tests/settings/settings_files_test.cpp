// Network.ini, Engines.ini and Protection.ini through the one settings service: where they
// live, round trips, files written by hand or by other versions, damaged
// files, owner-only rights from the first byte, and failed writes.

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/ProgramDir.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/settings/SettingsFiles.h"
#include "norvex/storage/SettingsLocation.h"
#include "norvex/storage/SettingsStore.h"
#include "norvex/test/SmallDisk.h"
#include "norvex/test/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <iostream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using norvex::SettingsDamagedError;
using norvex::SettingsError;
using norvex::engine::Backend;
using norvex::engine::EngineSettings;
using norvex::engine::TermProtection;
using norvex::net::NetworkSettings;
using norvex::net::ProxyChoice;
using norvex::test::TempProgramDir;
using namespace norvex::settings;
using namespace std::chrono_literals;

const QString networkFile = QStringLiteral("Network.ini");
const QString engineFile = QStringLiteral("Engines.ini");
const QString protectionFile = QStringLiteral("Protection.ini");

NetworkSettings networkSample()
{
    NetworkSettings settings;
    settings.googleProxy = ProxyChoice::parse(QStringLiteral("http://user:pa%3Bs3cret@proxy.example:8080"));
    settings.baiduProxy = ProxyChoice::parse(QStringLiteral("none"));
    settings.retry.retries = 5;
    settings.retry.maxWait = 90s;
    settings.blockWait = 0s;
    return settings;
}

EngineSettings engineSample()
{
    EngineSettings settings;
    settings.googleOrder = {Backend::gtx, Backend::llm, Backend::web};
    settings.baiduOrder = {Backend::api};
    settings.baiduApi.appid = QStringLiteral("20260101000123");
    settings.baiduApi.key = QStringLiteral("baidu-s3cret-key");
    settings.chat.url = QStringLiteral("http://127.0.0.1:8080/v1");
    settings.chat.key = QStringLiteral("sk-s3cret-chat-key");
    settings.chat.model = QStringLiteral("deepseek-chat");
    // Line breaks, backslashes and an escape-looking sequence must all survive.
    settings.chat.rewriteInstruction = QStringLiteral("改写下文。\n保留段落\\n结构；\r\n路径 C:\\temp\\\n末行");
    settings.chat.pieceLength = 2400;
    return settings;
}

TermProtection protectionSample()
{
    TermProtection protection;
    // A comma inside a term, a backslash and a full-width comma stay one term each.
    protection.terms = QStringList{QStringLiteral("诺维科技"), QStringLiteral("1,299元"),
                                   QStringLiteral("C:\\s3cret\\n"), QStringLiteral("甲，乙")};
    protection.urlsAndLatin = true;
    return protection;
}

// Each file as the tests drive it: its name, and a save and a check of a
// sample that holds a secret ("s3cret").
struct SettingsFile {
    const char *name;
    QString fileName;
    std::function<void()> saveSample;
    std::function<bool()> readsSample;
    std::function<void()> read;
};

const SettingsFile kFiles[] = {
    {"Network", networkFile, [] { saveNetworkSettings(networkSample()); },
     [] { return readNetworkSettings() == networkSample(); }, [] { (void)readNetworkSettings(); }},
    {"Engines", engineFile, [] { saveEngineSettings(engineSample()); },
     [] { return readEngineSettings() == engineSample(); }, [] { (void)readEngineSettings(); }},
    {"Protection", protectionFile, [] { saveProtectionSettings(protectionSample()); },
     [] { return readProtectionSettings() == protectionSample(); }, [] { (void)readProtectionSettings(); }},
};

QFile::Permissions othersBits()
{
    return QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
           QFileDevice::WriteOther | QFileDevice::ExeOther;
}

} // namespace

TEST(SettingsFiles, LiveBesideVerificationIniAndAreNotCreatedByReading)
{
    const TempProgramDir dir;
    const QString folder = QFileInfo(norvex::storage::settingsFilePath()).absolutePath();
    EXPECT_EQ(networkSettingsFilePath(), folder + QStringLiteral("/Network.ini"));
    EXPECT_EQ(engineSettingsFilePath(), folder + QStringLiteral("/Engines.ini"));
    EXPECT_EQ(protectionSettingsFilePath(), folder + QStringLiteral("/Protection.ini"));
    EXPECT_EQ(folder, QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_EQ(readNetworkSettings(), NetworkSettings{});
    EXPECT_EQ(readEngineSettings(), EngineSettings{});
    EXPECT_EQ(readProtectionSettings(), TermProtection{});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(networkFile)));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(engineFile)));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(protectionFile)));
}

// Every value the dialogs or the command line can set comes back as saved.
TEST(SettingsFiles, SavedSettingsReadBackUnchanged)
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
    systemRoutes.baiduProxy = ProxyChoice::parse(QStringLiteral("http://127.0.0.1:3128"));
    for (const NetworkSettings &settings : {networkSample(), socks, systemRoutes, NetworkSettings{}}) {
        SCOPED_TRACE(settings.googleProxy.shownText().toStdString());
        saveNetworkSettings(settings);
        EXPECT_EQ(readNetworkSettings(), settings);
    }
    for (const EngineSettings &settings : {engineSample(), EngineSettings{}}) {
        saveEngineSettings(settings);
        EXPECT_EQ(readEngineSettings(), settings);
    }
    TermProtection switchesOnly;
    switchesOnly.numbersAndDates = true;
    for (const TermProtection &protection : {protectionSample(), switchesOnly, TermProtection{}}) {
        saveProtectionSettings(protection);
        EXPECT_EQ(readProtectionSettings(), protection);
        // What the start-ups hand to every action.
        setCurrentProtection(readProtectionSettings());
        EXPECT_EQ(currentSettings().protection, protection);
    }
    setCurrentProtection({});

    // Earlier versions read these lines as they are: plain lists, one line a value.
    saveEngineSettings(engineSample());
    const QByteArray content = dir.readFile(engineFile);
    EXPECT_TRUE(content.startsWith("[engines]\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("google_backends=gtx,llm,web\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("baidu_backends=api\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("llm_piece_length=2400\n")) << content.toStdString();
    const int prompt = content.indexOf("llm_prompt=");
    ASSERT_GE(prompt, 0);
    const QByteArray promptLine = content.mid(prompt, content.indexOf('\n', prompt) - prompt);
    EXPECT_TRUE(promptLine.endsWith(QStringLiteral("末行").toUtf8())) << promptLine.toStdString();
}

// Files as users edit them, and as later versions write them: comments, CRLF,
// spaces, no heading, keys this version does not know (kept by a save).
TEST(SettingsFiles, HandEditedFilesAreReadAndUnknownKeysSurviveASave)
{
    const TempProgramDir dir;
    dir.writeFile(networkFile, "# edited by hand\r\n[network]\r\n  google_proxy = http://127.0.0.1:7890 \r\n\r\n"
                               "; a comment\nengine_order=deepl,google\nretries=4\n");
    NetworkSettings network;
    network.googleProxy = ProxyChoice::parse(QStringLiteral("http://127.0.0.1:7890"));
    network.retry.retries = 4;
    EXPECT_EQ(readNetworkSettings(), network);

    dir.writeFile(engineFile, "# mine\nllm_model = qwen-plus\nfuture_key=kept\nllm_prompt=a\\\\b\\nc\n");
    EngineSettings engines;
    engines.chat.model = QStringLiteral("qwen-plus");
    engines.chat.rewriteInstruction = QStringLiteral("a\\b\nc");
    EXPECT_EQ(readEngineSettings(), engines);

    for (const SettingsFile &file : kFiles) {
        SCOPED_TRACE(file.name);
        file.saveSample();
        EXPECT_TRUE(file.readsSample());
    }
    const QByteArray networkContent = dir.readFile(networkFile);
    EXPECT_TRUE(networkContent.contains("engine_order=deepl,google\n")) << networkContent.toStdString();
    EXPECT_EQ(networkContent.count("retries="), 1) << networkContent.toStdString();
    EXPECT_TRUE(dir.readFile(engineFile).contains("future_key=kept\n"));
}

// Out-of-bound values are stored within the bounds, so that a save is always read back.
TEST(SettingsFiles, SavedNumbersStayWithinWhatAReadAccepts)
{
    const TempProgramDir dir;
    NetworkSettings network;
    network.retry.retries = 50;
    network.retry.maxWait = 100000s;
    network.blockWait = -5s;
    saveNetworkSettings(network);
    const NetworkSettings read = readNetworkSettings();
    EXPECT_EQ(read.retry.retries, 10);
    EXPECT_EQ(read.retry.maxWait, 3600s);
    EXPECT_EQ(read.blockWait, 0s);
    for (const auto &[given, stored] : {std::pair{5, 100}, std::pair{100000, 8000}, std::pair{100, 100}}) {
        EngineSettings engines;
        engines.chat.pieceLength = given;
        saveEngineSettings(engines);
        EXPECT_EQ(readEngineSettings().chat.pieceLength, stored) << given;
    }
}

#ifndef _WIN32
namespace {

// The rights of the file being written, taken at its first write.
mode_t g_modeAtFirstWrite = 0;
std::int64_t recordingWrite(int descriptor, const char *data, std::size_t size)
{
    struct stat status {};
    if (g_modeAtFirstWrite == 0 && ::fstat(descriptor, &status) == 0)
        g_modeAtFirstWrite = status.st_mode & 07777;
    return ::write(descriptor, data, size);
}

} // namespace
#endif

// Both files hold secrets: nobody but their owner may read them, from the
// first byte written, whether the file is new or replaces one open to
// everyone; Verification.ini keeps its rights and its bytes.
TEST(SettingsFiles, AreTheOwnersAloneFromTheFirstByte)
{
    const TempProgramDir dir;
    (void)norvex::storage::readSettingsMap(); // Verification.ini, as the program starts
    const QByteArray verification = dir.readFile(QStringLiteral("Verification.ini"));
    const QFile::Permissions verificationRights =
        QFileInfo(dir.filePath(QStringLiteral("Verification.ini"))).permissions();
    for (const SettingsFile &file : kFiles) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(file.name) + (existing ? ", replacing a file open to all" : ", new"));
            const QString path = dir.filePath(file.fileName);
            QFile::remove(path);
            if (existing) {
                dir.writeFile(file.fileName, "# old\n");
                ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther |
                                                            QFileDevice::ReadGroup | QFileDevice::WriteOther));
            }
#ifndef _WIN32
            g_modeAtFirstWrite = 0;
            const auto previous = norvex::files::testing::replaceWriteCall(&recordingWrite);
            file.saveSample();
            norvex::files::testing::replaceWriteCall(previous);
            EXPECT_EQ(g_modeAtFirstWrite & 077, 0U) << "mode at the first write " << std::oct << g_modeAtFirstWrite;
            EXPECT_NE(g_modeAtFirstWrite & 0400, 0U) << std::oct << g_modeAtFirstWrite;
#else
            file.saveSample();
#endif
            const QFile::Permissions permissions = QFileInfo(path).permissions();
#ifndef _WIN32
            EXPECT_EQ(permissions & othersBits(), QFile::Permissions()) << "permissions 0x" << std::hex << permissions;
#endif
            EXPECT_TRUE(permissions & QFileDevice::ReadOwner);
            EXPECT_TRUE(permissions & QFileDevice::WriteOwner);
            EXPECT_TRUE(file.readsSample());
        }
    }
    EXPECT_EQ(dir.readFile(QStringLiteral("Verification.ini")), verification);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("Verification.ini"))).permissions(), verificationRights);
}

struct DamagedCase {
    const char *name;
    QString fileName;
    QByteArray content;
};

class DamagedSettingsFile : public testing::TestWithParam<DamagedCase> {};

// A damaged file is named by its path and left alone; a password or key in
// it never reaches the message. A save replaces it as a whole.
TEST_P(DamagedSettingsFile, IsNamedWithoutItsSecretsAndReplacedBySaving)
{
    const TempProgramDir dir;
    const DamagedCase &c = GetParam();
    dir.writeFile(c.fileName, c.content);
    const SettingsFile &file = *std::find_if(std::begin(kFiles), std::end(kFiles),
                                             [&c](const SettingsFile &f) { return f.fileName == c.fileName; });
    try {
        file.read();
        ADD_FAILURE() << "a damaged file must not be read as settings";
    } catch (const SettingsDamagedError &error) {
        EXPECT_TRUE(error.message().contains(dir.filePath(c.fileName))) << error.what();
        EXPECT_FALSE(error.message().contains(QStringLiteral("s3cret"))) << error.what();
    }
    EXPECT_EQ(dir.readFile(c.fileName), c.content);
    file.saveSample();
    EXPECT_TRUE(file.readsSample());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsFile,
    testing::Values(DamagedCase{"NetworkLineNotKeyValue", networkFile, "[network]\nretries 3\n"},
                    DamagedCase{"NetworkGarbage", networkFile, "garbage without equals\n"},
                    DamagedCase{"RetriesNotANumber", networkFile, "retries=three\n"},
                    DamagedCase{"RetriesNegative", networkFile, "retries=-1\n"},
                    DamagedCase{"RetriesTooMany", networkFile, "retries=11\n"},
                    DamagedCase{"MaxWaitBeyondTheBound", networkFile, "max_wait=3601\n"},
                    DamagedCase{"BlockWaitNotANumber", networkFile, "block_wait=5m\n"},
                    DamagedCase{"ProxyWithoutPort", networkFile, "google_proxy=http://joe:s3cret@proxy.example\n"},
                    DamagedCase{"ProxyOfAnotherKind", networkFile, "baidu_proxy=ftp://joe:s3cret@proxy.example:21\n"},
                    DamagedCase{"NetworkBeyondTheCap", networkFile,
                                QByteArray("retries=2\n") + QByteArray(norvex::storage::kMaxSettingsFileSize, '#')},
                    DamagedCase{"KeyLineWithoutEquals", engineFile, "llm_key=sk-s3cret\nbaidu_key s3cret\n"},
                    DamagedCase{"UnknownBackend", engineFile, "baidu_key=s3cret\ngoogle_backends=web,bing\n"},
                    DamagedCase{"BackendOfTheOtherService", engineFile, "llm_key=s3cret\nbaidu_backends=gtx\n"},
                    DamagedCase{"RepeatedBackend", engineFile, "google_backends=web,web\nllm_key=s3cret\n"},
                    DamagedCase{"EmptyOrder", engineFile, "google_backends=\nllm_key=s3cret\n"},
                    DamagedCase{"PieceTooShort", engineFile, "llm_key=s3cret\nllm_piece_length=99\n"},
                    DamagedCase{"PieceTooLong", engineFile, "llm_key=s3cret\nllm_piece_length=8001\n"},
                    DamagedCase{"PieceNotANumber", engineFile, "llm_key=s3cret\nllm_piece_length=lots\n"},
                    DamagedCase{"BadEscapeInInstruction", engineFile, "llm_key=s3cret\nllm_prompt=a\\tb\n"},
                    DamagedCase{"SwitchNeitherTrueNorFalse", protectionFile, "terms=s3cret\nurls_and_latin=yes\n"},
                    DamagedCase{"BadEscapeInTerms", protectionFile, "terms=s3cret\\tb\n"}),
    [](const testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

TEST(SettingsFiles, AFolderAtThePathIsUnreadableAndSavingFails)
{
    const TempProgramDir dir;
    for (const SettingsFile &file : kFiles) {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(QDir(dir.path()).mkdir(file.fileName));
        EXPECT_THROW(file.read(), norvex::SettingsUnreadableError);
        EXPECT_THROW(file.saveSample(), SettingsError);
        EXPECT_TRUE(QFileInfo(dir.filePath(file.fileName)).isDir());
    }
}

// A value that would break the file into another line is refused, not written.
TEST(SettingsFiles, AValueWithALineBreakIsNotWritten)
{
    const TempProgramDir dir;
    saveEngineSettings(engineSample());
    const QByteArray before = dir.readFile(engineFile);
    EngineSettings injected = engineSample();
    injected.chat.model = QStringLiteral("m\nllm_url=http://elsewhere");
    EXPECT_THROW(saveEngineSettings(injected), SettingsError);
    EXPECT_EQ(dir.readFile(engineFile), before);
}

// On a full disk a save fails and the old file stays whole, with no
// temporary file left beside it.
TEST(SettingsFiles, AFullDiskKeepsTheOldFile)
{
    const TempProgramDir dir; // gives the program folder back afterwards
    norvex::test::SmallDisk disk(64 * 1024);
    std::cout << (disk.realDisk() ? "a real full disk\n" : "an injected full disk\n");
    norvex::setProgramDir(disk.path());
    (void)norvex::storage::readSettingsMap(); // Verification.ini decides the folder
    for (const SettingsFile &file : kFiles)
        file.saveSample();
    disk.fill();
    NetworkSettings network = networkSample();
    // Larger than whatever room the filler left.
    network.googleProxy.url = QStringLiteral("http://") + QString(70000, QLatin1Char('h')) + QStringLiteral(":1");
    EXPECT_THROW(saveNetworkSettings(network), SettingsError);
    EngineSettings engines = engineSample();
    engines.chat.rewriteInstruction = QString(70000, QLatin1Char('x'));
    EXPECT_THROW(saveEngineSettings(engines), SettingsError);
    for (const SettingsFile &file : kFiles)
        EXPECT_TRUE(file.readsSample()) << file.name;
    const QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : left)
        EXPECT_FALSE(norvex::files::isTemporaryFileName(name)) << name.toStdString();
}
