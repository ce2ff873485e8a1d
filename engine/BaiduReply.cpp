#include "norvex/engine/BaiduReply.h"

#include "norvex/Errors.h"
#include "norvex/Utf8.h"

#include "norvex/engine/JsonReader.h"
#include "norvex/engine/ReplyText.h"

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

// The text from `from` up to the next "'", or nullopt when a line feed (or
// the end) comes first. Both are ASCII, so they are never part of a
// multi-byte character.
std::optional<QString> quotedValue(const QByteArray &page, int from)
{
    for (int i = from; i < page.size(); ++i) {
        const char c = page.at(i);
        if (c == '\'')
            return QString::fromUtf8(page.constData() + from, i - from);
        if (c == '\n')
            return std::nullopt;
    }
    return std::nullopt;
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

QString decodeReplyUtf8(const QByteArray &bytes, const QString &what)
{
    requireUtf8(bytes, what);
    return decodeValidUtf8(bytes);
}

void checkReplyUtf8(const QByteArray &bytes, const QString &what)
{
    requireUtf8(bytes, what);
}

// Both scrapers find the literal part with indexOf and take the first
// occurrence whose value closes on its line.
std::optional<QString> scrapeToken(const QByteArray &page)
{
    const QByteArray opening("token: '");
    for (int at = page.indexOf(opening); at >= 0; at = page.indexOf(opening, at + 1)) {
        if (std::optional<QString> value = quotedValue(page, at + opening.size()))
            return value;
    }
    return std::nullopt;
}

std::optional<QString> scrapeGtk(const QByteArray &page)
{
    // "window", any one character but a line feed, then "gtk = '": the name
    // is usually "window.gtk". The character may take up to four bytes.
    const QByteArray window("window");
    const QByteArray opening("gtk = '");
    for (int at = page.indexOf(opening); at >= 0; at = page.indexOf(opening, at + 1)) {
        int lead = at - 1;
        while (lead > 0 && at - lead < 4 && isContinuationByte(page.at(lead)))
            --lead;
        if (lead < window.size() || page.at(lead) == '\n' || page.mid(lead - window.size(), window.size()) != window)
            continue;
        if (std::optional<QString> value = quotedValue(page, at + opening.size()))
            return value;
    }
    return std::nullopt;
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

net::FailureInfo errnoFailure(int code, const QString &detail)
{
    net::FailureInfo info;
    info.service = net::Service::baidu;
    info.serviceCode = code;
    info.detail = detail;
    switch (code) {
    case 997: // the cookie
    case 998: // the sign
        info.kind = net::FailureKind::sessionRejected;
        break;
    case 1022: // "访问出现异常，请刷新后重试！"
        info.kind = net::FailureKind::rateLimited;
        break;
    default:
        info.kind = net::FailureKind::serviceError;
    }
    return info;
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
        // instead; its code says what went wrong.
        const QString detail = errorCode.isEmpty() ? QString() : QStringLiteral(" (errno %1)").arg(errorCode);
        const QString message = QStringLiteral("%1 has no \"trans_result\" object%2").arg(what, detail);
        bool numeric = false;
        const int code = errorCode.toInt(&numeric);
        if (numeric && code != 0)
            throw net::ServiceFailure(errnoFailure(code, message));
        throw ReplyFormatError(message);
    }
    if (!transResult->data)
        throw ReplyFormatError(QStringLiteral("%1 has no \"trans_result.data\" array").arg(what));
    if (transResult->data->firstWithoutDst >= 0)
        throw ReplyFormatError(QStringLiteral("%1: element %2 of trans_result.data has no text \"dst\"")
                                   .arg(what)
                                   .arg(transResult->data->firstWithoutDst));
    checkReplyText(transResult->data->joined, QStringLiteral("the dst of the %1").arg(what));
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
