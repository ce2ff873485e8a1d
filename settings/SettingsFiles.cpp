#include "norvex/settings/SettingsFiles.h"

#include "norvex/Errors.h"
#include "norvex/FileSystem.h"
#include "norvex/storage/SettingsLocation.h"
#include "norvex/storage/SettingsStore.h"

#include <QFileInfo>
#include <QList>
#include <QVector>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace norvex::settings {
namespace {

// A small reader of our own rather than QSettings (IniFormat), for what
// QSettings does with these files (measured with Qt 5.15): it reads "web,gtx"
// as a list and writes it back as "\"web,gtx\"", which every earlier version
// refuses; it cuts a value at ';' (a proxy password); it skips a line that is
// not key=value without a word, so a damaged file cannot be reported; and a
// new file is created with the usual rights (0644) before any chmod could
// make it the owner's alone. Where both read a file, they read the same values.

using Entries = QList<std::pair<QString, QString>>; // in file order

// One key of a file: how its value is read (throwing norvex::Failure that
// says what is wrong without repeating the value) and how it is written.
template <typename Settings> struct Field {
    QString key;
    std::function<void(Settings &, const QString &value)> read;
    std::function<QString(const Settings &)> write;
};

template <typename Settings> struct FileSchema {
    QString fileName;   // beside Verification.ini
    QString what;       // for messages: "network settings"
    QByteArray heading; // "[network]"
    QVector<Field<Settings>> fields;
};

QString pathOf(const QString &fileName)
{
    return QFileInfo(storage::settingsFilePath()).absolutePath() + QLatin1Char('/') + fileName;
}

SettingsDamagedError damaged(const QString &what, const QString &path, const QString &why)
{
    return SettingsDamagedError(
        QStringLiteral("The %1 file %2 is damaged (%3); correct it or delete it so that it is created afresh")
            .arg(what, path, why));
}

Entries parseEntries(const QString &what, const QByteArray &content, const QString &path)
{
    Entries entries;
    const QList<QByteArray> lines = content.split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        const QString line = QString::fromUtf8(lines[index]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')) ||
            (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            throw damaged(what, path, QStringLiteral("line %1 is not key=value").arg(index + 1));
        entries.append({line.left(equals).trimmed(), line.mid(equals + 1).trimmed()});
    }
    return entries;
}

// The file's entries; nullopt when there is no file yet. Called with the lock held.
std::optional<Entries> readEntries(const QString &what, const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw SettingsUnreadableError(
            QStringLiteral("A folder stands at %1, where the %2 file belongs; remove or rename it").arg(path, what));
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    QByteArray content;
    try {
        // Only a regular file (a pipe would block), and only up to the cap.
        content = files::readRegularFile(path, storage::kMaxSettingsFileSize);
    } catch (const FileTooLargeError &) {
        throw damaged(what, path,
                      QStringLiteral("it is larger than %1 bytes, far more than any settings file holds")
                          .arg(storage::kMaxSettingsFileSize));
    } catch (const FileError &error) {
        throw SettingsUnreadableError(
            QStringLiteral("Cannot read the %1 file %2 (%3)").arg(what, path, error.message()));
    }
    return parseEntries(what, content, path);
}

void setEntry(Entries &entries, const QString &key, const QString &value)
{
    for (auto &entry : entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries.append({key, value});
}

template <typename Settings> Settings readFile(const FileSchema<Settings> &schema)
{
    const std::lock_guard lock(storage::settingsFilesMutex());
    const QString path = pathOf(schema.fileName);
    const std::optional<Entries> entries = readEntries(schema.what, path);
    Settings settings;
    for (const auto &[key, value] : entries.value_or(Entries{})) {
        const auto field = std::find_if(schema.fields.cbegin(), schema.fields.cend(),
                                        [&key = key](const Field<Settings> &f) { return f.key == key; });
        if (field == schema.fields.cend())
            continue; // another version's key
        try {
            field->read(settings, value);
        } catch (const Failure &error) {
            throw damaged(schema.what, path, QStringLiteral("%1: %2").arg(key, error.message()));
        }
    }
    return settings;
}

template <typename Settings> void saveFile(const FileSchema<Settings> &schema, const Settings &settings)
{
    const std::lock_guard lock(storage::settingsFilesMutex());
    const QString path = pathOf(schema.fileName);
    const auto failed = [&](const QString &why) {
        return SettingsError(QStringLiteral("Cannot write the %1 file %2 (%3); check that its folder exists and is "
                                            "writable and that the disk has room")
                                 .arg(schema.what, path, why));
    };
    Entries entries;
    try {
        entries = readEntries(schema.what, path).value_or(Entries{});
    } catch (const SettingsDamagedError &) {
        // A damaged file has nothing worth keeping: the user replaces the settings as a whole.
    }
    for (const Field<Settings> &field : schema.fields) {
        // Values are read back trimmed and line by line.
        const QString value = field.write(settings).trimmed();
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            throw failed(QStringLiteral("the value of %1 holds a line break").arg(field.key));
        setEntry(entries, field.key, value);
    }
    QByteArray content = schema.heading + '\n';
    for (const auto &[key, value] : entries)
        content += key.toUtf8() + '=' + value.toUtf8() + '\n';
    try {
        // A reader sees the old settings or the new ones; a failure leaves the old file.
        files::writeFileAtomically(path, content, files::FileRights::ownerOnly);
    } catch (const FileError &error) {
        throw failed(error.message());
    }
}

// A whole number within [min, max].
int boundedNumber(const QString &value, int min, int max)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < min || number > max)
        throw Failure(QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max));
    return number;
}

QString storedNumber(long long value, int min, int max)
{
    return QString::number(std::clamp<long long>(value, min, max));
}

// Network.ini. Bounds that keep a hand-edited value from making a request
// wait for days.
constexpr int kMaxRetries = 10;
constexpr int kMaxWaitSeconds = 3600;

const FileSchema<net::NetworkSettings> &networkFile()
{
    using S = net::NetworkSettings;
    // ProxyChoice::parse's message never shows the password.
    static const FileSchema<S> schema{
        QStringLiteral("Network.ini"),
        QStringLiteral("network settings"),
        QByteArrayLiteral("[network]"),
        {
            {QStringLiteral("google_proxy"), [](S &s, const QString &v) { s.googleProxy = net::ProxyChoice::parse(v); },
             [](const S &s) { return s.googleProxy.text(); }},
            {QStringLiteral("baidu_proxy"), [](S &s, const QString &v) { s.baiduProxy = net::ProxyChoice::parse(v); },
             [](const S &s) { return s.baiduProxy.text(); }},
            {QStringLiteral("retries"),
             [](S &s, const QString &v) { s.retry.retries = boundedNumber(v, 0, kMaxRetries); },
             [](const S &s) { return storedNumber(s.retry.retries, 0, kMaxRetries); }},
            {QStringLiteral("max_wait"),
             [](S &s, const QString &v) {
                 s.retry.maxWait = std::chrono::seconds(boundedNumber(v, 0, kMaxWaitSeconds));
             },
             [](const S &s) { return storedNumber(s.retry.maxWait.count(), 0, kMaxWaitSeconds); }},
            {QStringLiteral("block_wait"),
             [](S &s, const QString &v) { s.blockWait = std::chrono::seconds(boundedNumber(v, 0, kMaxWaitSeconds)); },
             [](const S &s) { return storedNumber(s.blockWait.count(), 0, kMaxWaitSeconds); }},
        }};
    return schema;
}

// Engines.ini. A piece shorter than a paragraph cuts sentences apart; a
// longer one than this outgrows what small models answer in one reply.
constexpr int kMinPieceLength = 100;
constexpr int kMaxPieceLength = 8000;

// The instruction may span lines; the file holds one line a value.
QString escaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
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

QString unescaped(const QString &text)
{
    QString out;
    for (int index = 0; index < text.size(); ++index) {
        const QChar c = text[index];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        const QChar next = index + 1 < text.size() ? text[++index] : QChar();
        if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            throw Failure(QStringLiteral("has a backslash that is not \\\\, \\n or \\r"));
    }
    return out;
}

const FileSchema<engine::EngineSettings> &engineFile()
{
    using S = engine::EngineSettings;
    using engine::HopFamily;
    // parseBackendOrder's message holds names only; a key field's value is
    // taken as it stands and never checked into a message.
    static const FileSchema<S> schema{
        QStringLiteral("Engines.ini"),
        QStringLiteral("engine settings"),
        QByteArrayLiteral("[engines]"),
        {
            {QStringLiteral("google_backends"),
             [](S &s, const QString &v) { s.googleOrder = engine::parseBackendOrder(v, HopFamily::google); },
             [](const S &s) { return engine::backendOrderText(s.googleOrder); }},
            {QStringLiteral("baidu_backends"),
             [](S &s, const QString &v) { s.baiduOrder = engine::parseBackendOrder(v, HopFamily::baidu); },
             [](const S &s) { return engine::backendOrderText(s.baiduOrder); }},
            {QStringLiteral("baidu_appid"), [](S &s, const QString &v) { s.baiduApi.appid = v; },
             [](const S &s) { return s.baiduApi.appid; }},
            {QStringLiteral("baidu_key"), [](S &s, const QString &v) { s.baiduApi.key = v; },
             [](const S &s) { return s.baiduApi.key; }},
            {QStringLiteral("llm_url"), [](S &s, const QString &v) { s.chat.url = v; },
             [](const S &s) { return s.chat.url; }},
            {QStringLiteral("llm_key"), [](S &s, const QString &v) { s.chat.key = v; },
             [](const S &s) { return s.chat.key; }},
            {QStringLiteral("llm_model"), [](S &s, const QString &v) { s.chat.model = v; },
             [](const S &s) { return s.chat.model; }},
            {QStringLiteral("llm_prompt"), [](S &s, const QString &v) { s.chat.rewriteInstruction = unescaped(v); },
             [](const S &s) { return escaped(s.chat.rewriteInstruction); }},
            {QStringLiteral("llm_piece_length"),
             [](S &s, const QString &v) { s.chat.pieceLength = boundedNumber(v, kMinPieceLength, kMaxPieceLength); },
             [](const S &s) { return storedNumber(s.chat.pieceLength, kMinPieceLength, kMaxPieceLength); }},
        }};
    return schema;
}

// Protection.ini: the user's protected terms, one a line in the file's one
// value (a term may hold a comma: "1,299元"), and the two switches.
bool storedSwitch(const QString &value)
{
    if (value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("false"))
        return false;
    throw Failure(QStringLiteral("must be true or false"));
}

QString switchText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

const FileSchema<engine::TermProtection> &protectionFile()
{
    using S = engine::TermProtection;
    static const FileSchema<S> schema{
        QStringLiteral("Protection.ini"),
        QStringLiteral("protected terms"),
        QByteArrayLiteral("[protection]"),
        {
            {QStringLiteral("terms"),
             [](S &s, const QString &v) {
                 s.terms = engine::usableTerms(unescaped(v).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
             },
             [](const S &s) { return escaped(engine::usableTerms(s.terms).join(QLatin1Char('\n'))); }},
            {QStringLiteral("numbers_and_dates"), [](S &s, const QString &v) { s.numbersAndDates = storedSwitch(v); },
             [](const S &s) { return switchText(s.numbersAndDates); }},
            {QStringLiteral("urls_and_latin"), [](S &s, const QString &v) { s.urlsAndLatin = storedSwitch(v); },
             [](const S &s) { return switchText(s.urlsAndLatin); }},
        }};
    return schema;
}

} // namespace

QString protectionSettingsFilePath()
{
    return pathOf(protectionFile().fileName);
}

engine::TermProtection readProtectionSettings()
{
    return readFile(protectionFile());
}

void saveProtectionSettings(const engine::TermProtection &protection)
{
    saveFile(protectionFile(), protection);
}

QString networkSettingsFilePath()
{
    return pathOf(networkFile().fileName);
}

QString engineSettingsFilePath()
{
    return pathOf(engineFile().fileName);
}

net::NetworkSettings readNetworkSettings()
{
    return readFile(networkFile());
}

engine::EngineSettings readEngineSettings()
{
    return readFile(engineFile());
}

void saveNetworkSettings(const net::NetworkSettings &settings)
{
    saveFile(networkFile(), settings);
}

void saveEngineSettings(const engine::EngineSettings &settings)
{
    saveFile(engineFile(), settings);
}

} // namespace norvex::settings
