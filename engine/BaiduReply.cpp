#include "norvex/engine/BaiduReply.h"

#include "norvex/Errors.h"
#include "norvex/Utf8.h"

#include "norvex/engine/JsonReader.h"

#include <QRegularExpression>

namespace norvex::engine::baidu {
namespace {

void requireUtf8(const QByteArray &bytes, const QString &what)
{
    if (const auto offset = invalidUtf8Offset(bytes))
        throw ReplyFormatError(
            QStringLiteral("%1 is not valid UTF-8 (byte %2 of %3)").arg(what).arg(*offset).arg(bytes.size()));
}

// A reply checked whole, strict UTF-8 first and then strict JSON (a leading
// U+FEFF of a text kept), with the reader on its top-level object.
class ObjectReply {
public:
    ObjectReply(const QByteArray &body, const QString &what) : m_text(checkedText(body, what)), m_reader(m_text, what)
    {
        if (m_reader.peek() != JsonReader::Kind::Object)
            throw ReplyFormatError(QStringLiteral("%1 is JSON but not an object").arg(what));
    }
    Q_DISABLE_COPY_MOVE(ObjectReply) // the reader looks into m_text

    JsonReader &reader() { return m_reader; }

private:
    static QString checkedText(const QByteArray &body, const QString &what)
    {
        QString text = decodeReplyUtf8(body, what);
        JsonReader::validate(text, what);
        return text;
    }

    QString m_text;
    JsonReader m_reader;
};

// A text member's value, or nullopt (left unread, so skipped) for any other kind.
std::optional<QString> textValue(JsonReader &reader)
{
    return reader.peek() == JsonReader::Kind::String ? std::optional<QString>(reader.readString()) : std::nullopt;
}

// trans_result.data: every dst followed by two line feeds, or the index of
// the first element that is no object with a text dst.
struct Passages {
    QString joined;
    int firstWithoutDst = -1;
};

Passages readPassages(JsonReader &reader)
{
    Passages passages;
    reader.readArray([&](int index) {
        std::optional<QString> dst;
        if (reader.peek() == JsonReader::Kind::Object) {
            reader.readObject([&](const QString &name) {
                if (name == QLatin1String("dst"))
                    dst = textValue(reader); // a repeated name counts with its last value
            });
        }
        if (!dst) {
            if (passages.firstWithoutDst < 0)
                passages.firstWithoutDst = index;
            return;
        }
        passages.joined += *dst;
        passages.joined += QLatin1String("\n\n");
    });
    return passages;
}

// trans_result: whether it is an object, and its data when that is an array.
struct TransResult {
    bool isObject = false;
    std::optional<Passages> data;
};

TransResult readTransResult(JsonReader &reader)
{
    TransResult result;
    if (reader.peek() != JsonReader::Kind::Object)
        return result;
    result.isObject = true;
    reader.readObject([&](const QString &name) {
        if (name != QLatin1String("data"))
            return;
        result.data.reset();
        if (reader.peek() == JsonReader::Kind::Array)
            result.data = readPassages(reader);
    });
    return result;
}

// The value of the first match of pattern (one capture) or nullopt. Each
// thread keeps its own compiled pattern, since QRegularExpression is only
// reentrant and the engine runs on the window thread and the batch thread.
std::optional<QString> firstCapture(const QRegularExpression &pattern, const QString &page)
{
    const QRegularExpressionMatch match = pattern.match(page);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace

QString decodeReplyUtf8(const QByteArray &bytes, const QString &what)
{
    requireUtf8(bytes, what);
    return decodeUtf8(bytes);
}

std::optional<QString> scrapeToken(const QString &page)
{
    // [^'\n]* is the shortest run up to the next "'", and it may not cross a
    // line feed, so an occurrence that does not close on its line is skipped.
    // One pattern for all threads: QRegularExpression guards its own lazy
    // compiling. (A copy per thread would be destroyed as each batch thread
    // ends, which on Windows comes after Qt has let go of the thread's data
    // and corrupts the heap.)
    static const QRegularExpression pattern(QStringLiteral("token: '([^'\\n]*)'"));
    return firstCapture(pattern, page);
}

std::optional<QString> scrapeGtk(const QString &page)
{
    // "window.gtk = '" in the page; the character after "window" is not fixed.
    static const QRegularExpression pattern(QStringLiteral("window[^\\n]gtk = '([^'\\n]*)'"));
    return firstCapture(pattern, page);
}

QString jsStringLiteral(const QString &value)
{
    QString literal;
    literal.reserve(value.size() + 2);
    literal.append(QLatin1Char('"'));
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            literal.append(QLatin1String("\\\\"));
            break;
        case u'"':
            literal.append(QLatin1String("\\\""));
            break;
        case u'\n':
            literal.append(QLatin1String("\\n"));
            break;
        case u'\r':
            literal.append(QLatin1String("\\r"));
            break;
        case 0x2028:
            literal.append(QLatin1String("\\u2028"));
            break;
        case 0x2029:
            literal.append(QLatin1String("\\u2029"));
            break;
        default:
            literal.append(c);
        }
    }
    literal.append(QLatin1Char('"'));
    return literal;
}

QString substituteGtk(const QString &script, const QString &gtk)
{
    QString result = script;
    result.replace(QLatin1String("window[l]"), jsStringLiteral(gtk));
    return result;
}

QString parseLangDetect(const QByteArray &body)
{
    const QString what = QStringLiteral("Baidu language detection reply");
    ObjectReply reply(body, what);
    bool present = false;
    std::optional<QString> lan;
    reply.reader().readObject([&](const QString &name) {
        if (name != QLatin1String("lan"))
            return;
        present = true; // a repeated name counts with its last value
        lan = textValue(reply.reader());
    });
    if (!present)
        throw ReplyFormatError(QStringLiteral("%1 has no \"lan\" member").arg(what));
    if (!lan)
        throw ReplyFormatError(QStringLiteral("%1 has a \"lan\" member that is not a text").arg(what));
    return *lan;
}

QString targetLanguage(const QString &lan)
{
    return lan == QLatin1String("zh") ? QStringLiteral("en") : QStringLiteral("zh");
}

QString parseTranslation(const QByteArray &body)
{
    const QString what = QStringLiteral("Baidu translation reply");
    ObjectReply reply(body, what);
    JsonReader &reader = reply.reader();
    std::optional<TransResult> transResult;
    QString errorCode;
    reader.readObject([&](const QString &name) {
        if (name == QLatin1String("trans_result")) {
            transResult = readTransResult(reader);
        } else if (name == QLatin1String("errno")) {
            const JsonReader::Kind kind = reader.peek();
            if (kind == JsonReader::Kind::Number)
                errorCode = reader.readNumber();
            else if (kind == JsonReader::Kind::String)
                errorCode = reader.readString();
        }
    });
    if (!transResult || !transResult->isObject) {
        // The service answers a refused sign or token with an error object
        // instead; its code helps whoever reads the message.
        const QString detail = errorCode.isEmpty() ? QString() : QStringLiteral(" (errno %1)").arg(errorCode);
        throw ReplyFormatError(QStringLiteral("%1 has no \"trans_result\" object%2").arg(what, detail));
    }
    if (!transResult->data)
        throw ReplyFormatError(QStringLiteral("%1 has no \"trans_result.data\" array").arg(what));
    if (transResult->data->firstWithoutDst >= 0)
        throw ReplyFormatError(QStringLiteral("%1: element %2 of trans_result.data has no text \"dst\"")
                                   .arg(what)
                                   .arg(transResult->data->firstWithoutDst));
    return transResult->data->joined;
}

net::FormFields translationForm(const QString &lan, const QString &to, const QString &query, const QString &sign,
                                const QString &token)
{
    return {
        {QStringLiteral("from"), lan},
        {QStringLiteral("to"), to},
        {QStringLiteral("query"), query},
        {QStringLiteral("transtype"), QStringLiteral("realtime")},
        {QStringLiteral("simple_means_flag"), QStringLiteral("3")},
        {QStringLiteral("sign"), sign},
        {QStringLiteral("token"), token},
    };
}

} // namespace norvex::engine::baidu
