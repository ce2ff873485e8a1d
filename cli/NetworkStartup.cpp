/*
 * Turns the command line's network, back-end and protection choices into the settings every
 * request of the run uses, and reads the prompt and key files those choices name. Each apply
 * function asks the settings layer for a layered result, warns on err when a stored settings file
 * was damaged, and then installs the result with the matching setCurrent call. A bad NORVEX_PROXY,
 * key file or instruction file stops the run before anything is installed, while a damaged stored
 * file only warns. readPromptFile and readKeyFile report every fault as a Failure built from
 * messages.
 */
#include "NetworkStartup.h"

#include "Messages.h"

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/settings/Layering.h"
#include "norvex/settings/SettingsFiles.h"

#include <QFile>
#include <QTextCodec>

namespace norvex::cli {
namespace {

// Appends the newline, writes the UTF-8 bytes directly and flushes at once, so a warning is out on
// the stream before the run goes on.
void printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool applyNetworkSettings(const NetworkOverrides &overrides, std::FILE *err)
{
    const auto layered = settings::layeredNetworkSettings(overrides);
    // A damaged file is only a warning: layered.settings still holds values to install, so the run
    // continues.
    if (!layered.damagedFile.isEmpty())
        printLine(err, messages::networkSettingsDamaged(layered.damagedFile));
    // An unreadable NORVEX_PROXY is fatal, and because the return comes before
    // setCurrentNetworkSettings the current settings stay untouched.
    if (!layered.environmentFault.isEmpty()) {
        printLine(err, messages::withProgramName(layered.environmentFault));
        return false;
    }
    settings::setCurrentNetworkSettings(layered.settings);
    return true;
}

QString readPromptFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(messages::cannotReadPrompt(path, file.errorString()));
    // One byte past the cap tells a file that is too long from one that fits.
    const QByteArray bytes = file.read(kMostPromptBytes + 1);
    // The byte count alone cannot tell a short read caused by an error from a short file, so the
    // device's error state is checked separately.
    if (file.error() != QFileDevice::NoError)
        throw Failure(messages::cannotReadPrompt(path, file.errorString()));
    // With kMostPromptBytes = 65536, a 65536-byte file passes, while a longer one yields 65537
    // bytes here and is rejected; the message quotes the cap as 64 KiB.
    if (bytes.size() > kMostPromptBytes)
        throw Failure(messages::promptTooLong(path, kMostPromptBytes / 1024));
    // invalidChars counts bytes that are not valid UTF-8 and remainingChars a multibyte sequence
    // cut off at the end; either one rejects the file.
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw Failure(messages::promptNotUtf8(path));
    // Whitespace-only text counts as empty, and the returned instruction has its leading and
    // trailing whitespace removed.
    if (text.trimmed().isEmpty())
        throw Failure(messages::promptEmpty(path));
    return text.trimmed();
}

QString readKeyFile(const QString &path)
{
    QByteArray bytes;
    try {
        // Catch clauses are tried in order, so the open-to-others and too-large cases are matched
        // before the general FileError clause.
        bytes = files::readOwnerOnlyFile(path, kMostKeyFileBytes);
    } catch (const FileOpenToOthersError &) {
        throw Failure(messages::keyFileOpenToOthers(path));
    } catch (const FileTooLargeError &) {
        throw Failure(messages::keyFileTooLong(path, kMostKeyFileBytes / 1024));
    } catch (const FileError &error) {
        throw Failure(messages::cannotReadKeyFile(path, error.message()));
    }
    // Only the first line is the key: anything after the first newline is ignored, and a file with
    // no newline is used whole.
    const int lineEnd = bytes.indexOf('\n');
    QByteArray line = lineEnd < 0 ? bytes : bytes.left(lineEnd);
    // Windows editors may start a UTF-8 file with a byte order mark.
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    QTextCodec::ConverterState state;
    // Trimming after decoding also drops the carriage return of a Windows line ending.
    const QString key = QTextCodec::codecForName("UTF-8")->toUnicode(line.constData(), line.size(), &state).trimmed();
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw Failure(messages::keyFileNotUtf8(path));
    // A first line that is blank after trimming is rejected even when later lines hold text.
    if (key.isEmpty())
        throw Failure(messages::keyFileEmpty(path));
    return key;
}

ExitStatus applyEngineSettings(const EngineOptions &options, std::FILE *err)
{
    // The key files make a layer of their own, between the environment and the options.
    settings::EngineOverrides keyFiles;
    // Pairs each key-file option with the override field it fills, so both files go through one
    // loop; an empty path leaves that field unset.
    const std::pair<const QString *, std::optional<QString> *> keyFileFields[] = {
        {&options.baiduKeyFile, &keyFiles.baiduKey},
        {&options.llmKeyFile, &keyFiles.llmKey},
    };
    for (const auto &[path, key] : keyFileFields) {
        if (path->isEmpty())
            continue;
        try {
            *key = readKeyFile(*path);
        } catch (const Failure &failure) {
            printLine(err, messages::withProgramName(failure.message()));
            // A key file fault ends the function before the instruction file is read or any engine
            // settings are installed.
            return exitUsage;
        }
    }
    // When an instruction file is given, its text replaces any rewriteInstruction already in the
    // command line's overrides.
    settings::EngineOverrides overrides = options.overrides;
    if (!options.llmPromptFile.isEmpty()) {
        try {
            overrides.rewriteInstruction = readPromptFile(options.llmPromptFile);
        } catch (const Failure &failure) {
            printLine(err, messages::withProgramName(failure.message()));
            // Unlike a key file fault, a bad instruction file gives exitFailure rather than
            // exitUsage.
            return exitFailure;
        }
    }

    const auto layered = settings::layeredEngineSettings(keyFiles, overrides);
    if (!layered.damagedFile.isEmpty())
        printLine(err, messages::engineSettingsDamaged(layered.damagedFile));
    settings::setCurrentEngineSettings(layered.settings);
    return exitOk;
}

void applyProtection(const ProtectionOptions &options, std::FILE *err)
{
    // When the protection file cannot be read, stored stays default-constructed, and the command
    // line's options are applied over that value.
    engine::TermProtection stored;
    try {
        stored = settings::readProtectionSettings();
    } catch (const Failure &) {
        printLine(err, messages::protectionSettingsDamaged(settings::protectionSettingsFilePath()));
    }
    settings::setCurrentProtection(options.appliedTo(stored));
}

} // namespace norvex::cli
