#include "norvex/Errors.h"
#include "norvex/storage/EngineSettingsFile.h"
#include "norvex/storage/NetworkSettingsFile.h"
#include "norvex/test/TempProgramDir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace {

using norvex::SettingsDamagedError;
using norvex::engine::Backend;
using norvex::engine::EngineSettings;
using norvex::storage::engineSettingsFilePath;
using norvex::storage::readEngineSettings;
using norvex::storage::saveEngineSettings;
using norvex::test::TempProgramDir;

const QString fileName = QStringLiteral("Engines.ini");

EngineSettings sample()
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

} // namespace

TEST(EngineSettingsFile, LivesBesideNetworkIni)
{
    const TempProgramDir dir;
    EXPECT_EQ(QFileInfo(engineSettingsFilePath()).fileName(), fileName);
    EXPECT_EQ(QFileInfo(engineSettingsFilePath()).absolutePath(),
              QFileInfo(norvex::storage::networkSettingsFilePath()).absolutePath());
}

TEST(EngineSettingsFile, MissingFileGivesDefaultsAndIsNotCreatedByReading)
{
    const TempProgramDir dir;
    EXPECT_EQ(readEngineSettings(), EngineSettings{});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(fileName)));
}

TEST(EngineSettingsFile, SavedSettingsReadBackUnchangedAndTheInstructionStaysOneLine)
{
    const TempProgramDir dir;
    saveEngineSettings(sample());
    EXPECT_EQ(readEngineSettings(), sample());
    const QByteArray content = dir.readFile(fileName);
    EXPECT_TRUE(content.contains("google_backends=gtx,llm,web\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("baidu_backends=api\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("llm_piece_length=2400\n")) << content.toStdString();
    const int prompt = content.indexOf("llm_prompt=");
    ASSERT_GE(prompt, 0);
    const QByteArray promptLine = content.mid(prompt, content.indexOf('\n', prompt) - prompt);
    EXPECT_TRUE(promptLine.endsWith(QStringLiteral("末行").toUtf8())) << promptLine.toStdString();
}

TEST(EngineSettingsFile, HandEditedFileIsReadAndSaveKeepsUnknownKeys)
{
    const TempProgramDir dir;
    dir.writeFile(fileName, "[engines]\n# mine\nllm_model = qwen-plus\nfuture_key=kept\nllm_prompt=a\\\\b\\nc\n");
    EngineSettings expected;
    expected.chat.model = QStringLiteral("qwen-plus");
    expected.chat.rewriteInstruction = QStringLiteral("a\\b\nc");
    EXPECT_EQ(readEngineSettings(), expected);
    saveEngineSettings(sample());
    EXPECT_TRUE(dir.readFile(fileName).contains("future_key=kept\n"));
    EXPECT_EQ(readEngineSettings(), sample());
}

TEST(EngineSettingsFile, PieceLengthIsStoredWithinWhatAReadAccepts)
{
    const TempProgramDir dir;
    for (const auto &[given, stored] : {std::pair{5, 100}, std::pair{100000, 8000}, std::pair{100, 100}}) {
        EngineSettings settings;
        settings.chat.pieceLength = given;
        saveEngineSettings(settings);
        EXPECT_EQ(readEngineSettings().chat.pieceLength, stored) << given;
    }
}

TEST(EngineSettingsFile, TheFileIsTheOwnersAlone)
{
    const TempProgramDir dir;
    dir.writeFile(fileName, "llm_model=m\n");
    ASSERT_TRUE(QFile::setPermissions(dir.filePath(fileName), QFile::permissions(dir.filePath(fileName)) |
                                                                  QFileDevice::ReadOther | QFileDevice::ReadGroup));
    saveEngineSettings(sample());
    const QFile::Permissions permissions = QFileInfo(dir.filePath(fileName)).permissions();
#ifndef _WIN32
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(permissions & others, QFile::Permissions()) << "permissions 0x" << std::hex << permissions;
#endif
    EXPECT_TRUE(permissions & QFileDevice::ReadOwner);
    EXPECT_TRUE(permissions & QFileDevice::WriteOwner);
}

struct DamagedCase {
    const char *name;
    QByteArray content;
};

class EngineSettingsDamagedFile : public testing::TestWithParam<DamagedCase> {};

// A damaged file is named as such and left alone; a key in it never reaches
// the message.
TEST_P(EngineSettingsDamagedFile, ReadFailsNamingTheFileWithoutAnyKey)
{
    const TempProgramDir dir;
    dir.writeFile(fileName, GetParam().content);
    try {
        (void)readEngineSettings();
        ADD_FAILURE() << "a damaged file must not be read as settings";
    } catch (const SettingsDamagedError &error) {
        EXPECT_TRUE(error.message().contains(fileName)) << error.what();
        EXPECT_FALSE(error.message().contains(QStringLiteral("s3cret"))) << error.what();
    }
    EXPECT_EQ(dir.readFile(fileName), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineSettingsDamagedFile,
                         testing::Values(DamagedCase{"KeyLineWithoutEquals", "llm_key=sk-s3cret\nbaidu_key s3cret\n"},
                                         DamagedCase{"UnknownBackend", "baidu_key=s3cret\ngoogle_backends=web,bing\n"},
                                         DamagedCase{"BackendOfTheOtherService",
                                                     "llm_key=s3cret\nbaidu_backends=gtx\n"},
                                         DamagedCase{"RepeatedBackend", "google_backends=web,web\nllm_key=s3cret\n"},
                                         DamagedCase{"EmptyOrder", "google_backends=\nllm_key=s3cret\n"},
                                         DamagedCase{"PieceTooShort", "llm_key=s3cret\nllm_piece_length=99\n"},
                                         DamagedCase{"PieceTooLong", "llm_key=s3cret\nllm_piece_length=8001\n"},
                                         DamagedCase{"PieceNotANumber", "llm_key=s3cret\nllm_piece_length=lots\n"},
                                         DamagedCase{"BadEscapeInInstruction", "llm_key=s3cret\nllm_prompt=a\\tb\n"}),
                         [](const testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

TEST(EngineSettingsFile, SavingReplacesADamagedFile)
{
    const TempProgramDir dir;
    dir.writeFile(fileName, "garbage without equals\n");
    saveEngineSettings(sample());
    EXPECT_EQ(readEngineSettings(), sample());
}
