/*
 * Reads and writes Engines.ini, the back-end settings file, through the shared key=value helpers,
 * under the same file mutex as the other key=value files. A read turns the file's entries into
 * EngineSettings, starting from the defaults, so a key the file lacks keeps its default. A save
 * starts from the file's own entries (none for a missing or damaged file), overwrites the keys it
 * knows in place and writes the whole list back, so keys it does not know survive. The instruction
 * text is escaped on save and unescaped on read so that a multi-line text fits on one line.
 */
#include "norvex/storage/EngineSettingsFile.h"

#include "KeyValueFile.h"
#include "norvex/Errors.h"
#include "norvex/storage/SettingsLocation.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace norvex::storage {
namespace {

// These are the names as they stand in the file; settingsFrom ignores any other key, so renaming
// one makes existing files lose that value.
const QString googleBackendsKey = QStringLiteral("google_backends");
const QString baiduBackendsKey = QStringLiteral("baidu_backends");
const QString baiduAppidKey = QStringLiteral("baidu_appid");
const QString baiduKeyKey = QStringLiteral("baidu_key");
const QString llmUrlKey = QStringLiteral("llm_url");
const QString llmKeyKey = QStringLiteral("llm_key");
const QString llmModelKey = QStringLiteral("llm_model");
const QString llmPromptKey = QStringLiteral("llm_prompt");
const QString llmPieceLengthKey = QStringLiteral("llm_piece_length");

// A piece shorter than a paragraph cuts sentences apart; a longer one than
// this outgrows what small models answer in one reply.
constexpr int kMinPieceLength = 100;
// The read and the save share these bounds: a stored 50 fails the read as damage, while a setting
// of 50 is saved as 100.
constexpr int kMaxPieceLength = 8000;

using keyvalue::Entries;

// This names the file in every message and supplies the heading written as its first line.
const keyvalue::FileKind engineFile{QStringLiteral("engine settings"), QByteArrayLiteral("[engines]")};

// The instruction may span lines; the file holds one line a value.
QString escaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // The backslash is doubled so that a literal backslash followed by n (two characters) is
        // stored as \\n and reads back as those two characters, not as a line break.
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString unescaped(const QString &path, const QString &key, const QString &text)
{
    QString out;
    // For example, the stored four characters a\nb come back as a, a line break, b.
    for (int index = 0; index < text.size(); ++index) {
        const QChar c = text[index];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // This takes the character after the backslash and steps over it; a backslash at the very
        // end yields a null QChar, which falls to the throw.
        const QChar next = index + 1 < text.size() ? text[++index] : QChar();
        if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            throw keyvalue::damaged(engineFile, path,
                                    QStringLiteral("%1 has a backslash that is not \\\\, \\n or \\r").arg(key));
    }
    return out;
}

QVector<engine::Backend> orderValue(const QString &path, const QString &key, const QString &value,
                                    engine::HopFamily family)
{
    // Only the key name and the parser's message go into the error, never the value.
    try {
        return engine::parseBackendOrder(value, family);
    } catch (const Failure &error) {
        // Names only: an order holds no key.
        throw keyvalue::damaged(engineFile, path, QStringLiteral("%1: %2").arg(key, error.message()));
    }
}

engine::EngineSettings settingsFrom(const Entries &entries, const QString &path)
{
    engine::EngineSettings settings;
    // Entries are applied in file order, so a key given twice takes its last value.
    for (const auto &[key, value] : entries) {
        if (key == googleBackendsKey)
            settings.googleOrder = orderValue(path, key, value, engine::HopFamily::google);
        else if (key == baiduBackendsKey)
            settings.baiduOrder = orderValue(path, key, value, engine::HopFamily::baidu);
        else if (key == baiduAppidKey)
            settings.baiduApi.appid = value;
        else if (key == baiduKeyKey)
            settings.baiduApi.key = value;
        else if (key == llmUrlKey)
            settings.chat.url = value;
        else if (key == llmKeyKey)
            settings.chat.key = value;
        else if (key == llmModelKey)
            settings.chat.model = value;
        else if (key == llmPromptKey)
            settings.chat.rewriteInstruction = unescaped(path, key, value);
        else if (key == llmPieceLengthKey)
            settings.chat.pieceLength =
                keyvalue::boundedNumber(engineFile, path, key, value, kMinPieceLength, kMaxPieceLength);
    }
    return settings;
}

} // namespace

QString engineSettingsFilePath()
{
    // Engines.ini sits in the folder of the main settings file, whichever of its two places that
    // is.
    return QFileInfo(settingsFilePath()).absolutePath() + QStringLiteral("/Engines.ini");
}

engine::EngineSettings readEngineSettings()
{
    // The lock keeps this read from seeing a save halfway through its read-modify-write within
    // this process.
    const std::lock_guard lock(keyvalue::fileMutex());
    const QString path = engineSettingsFilePath();
    const std::optional<Entries> entries = keyvalue::readEntries(engineFile, path);
    // A missing file gives plain defaults and is not created here.
    return entries ? settingsFrom(*entries, path) : engine::EngineSettings{};
}

void saveEngineSettings(const engine::EngineSettings &settings)
{
    const std::lock_guard lock(keyvalue::fileMutex());
    const QString path = engineSettingsFilePath();
    // A damaged file gives no entries and is replaced outright; an unreadable one still throws, so
    // nothing is written over it.
    Entries entries = keyvalue::entriesToReplace(engineFile, path);
    // Trimming comes after escaping, so a trailing line break in the instruction survives as \n
    // while trailing spaces are dropped.
    const auto set = [&entries](const QString &key, const QString &value) {
        // Values are read back trimmed and line by line.
        keyvalue::setEntry(entries, key, value.trimmed());
    };
    set(googleBackendsKey, engine::backendOrderText(settings.googleOrder));
    set(baiduBackendsKey, engine::backendOrderText(settings.baiduOrder));
    set(baiduAppidKey, settings.baiduApi.appid);
    set(baiduKeyKey, settings.baiduApi.key);
    set(llmUrlKey, settings.chat.url);
    set(llmKeyKey, settings.chat.key);
    set(llmModelKey, settings.chat.model);
    set(llmPromptKey, escaped(settings.chat.rewriteInstruction));
    set(llmPieceLengthKey, QString::number(std::clamp(settings.chat.pieceLength, kMinPieceLength, kMaxPieceLength)));
    // The file is written only once every key is set, and a failed write leaves the old file in
    // place.
    keyvalue::writeEntries(engineFile, path, entries);
}

} // namespace norvex::storage
