#include "norvex/engine/GoogleClient.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/Gbk.h"
#include "norvex/net/FormEncoding.h"
#include "norvex/net/HttpSession.h"
#include "norvex/net/HttpStatus.h"
#include "norvex/net/ServiceFailure.h"

#include "norvex/engine/JsonReader.h"
#include "norvex/engine/ReplyText.h"

#include <QList>
#include <QTextCodec>

#include <optional>
#include <utility>

namespace norvex::engine {
namespace {

constexpr char kToEnglishQuery[] = "client=webapp&sl=zh-CN&tl=en&hl=zh-CN&dt=at&dt=bd&dt=ex&dt=ld&dt=md&dt=qca&dt=rw"
                                   "&dt=rm&dt=ss&dt=t&swap=1&otf=2&ssel=5&tsel=5&kc=1&";
constexpr char kToChineseQuery[] = "client=webapp&sl=en&tl=zh-CN&hl=zh-CN&dt=at&dt=bd&dt=ex&dt=ld&dt=md&dt=qca&dt=rw"
                                   "&dt=rm&dt=ss&dt=t&otf=2&ssel=5&tsel=5&kc=1&";

// The charset parameter of a Content-Type value, without quotes; empty when absent.
QByteArray declaredCharset(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const int equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset = declaredCharset(contentType);
    if (charset.isEmpty())
        charset = "UTF-8";
    const QTextCodec *codec = QTextCodec::codecForName(charset);
    if (codec == nullptr)
        throw ReplyFormatError(QStringLiteral("the Google reply declares an unknown character set \"%1\"")
                                   .arg(QString::fromLatin1(charset)));
    const QString name = QString::fromLatin1(codec->name());
    const QString notValid = QStringLiteral("the Google reply is not valid %1 text").arg(name);
    // Qt's GBK codec replaces bad bytes without counting them; the strict
    // converter catches them instead.
    if (codec->name() == "GBK") {
        try {
            return decodeGbk(body);
        } catch (const EncodingError &error) {
            throw ReplyFormatError(notValid + QStringLiteral(" (%1)").arg(error.message()));
        }
    }
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(body.constData(), body.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        throw ReplyFormatError(notValid);
    return text;
}

// A short, printable start of a body for error messages: what a terminal
// or a log would take for a control (or half a character) becomes '?'.
QString excerpt(const QString &text)
{
    constexpr int kLength = 80;
    QString start = text.left(kLength).simplified();
    for (QChar &c : start) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSurrogate())
            c = QLatin1Char('?');
    }
    if (text.size() > kLength)
        start += QStringLiteral("...");
    return start;
}

// The first element of the segment at the cursor: its text, or the empty
// text for a null (the romanisation segment that ends the reply for Chinese
// text starts with one). nullopt for an empty segment or one that starts
// with anything else: a number or true/false where the text belongs is no
// translation, whatever a lenient client would print for it.
std::optional<QString> firstElementText(JsonReader &reader)
{
    std::optional<QString> first;
    reader.readArray([&](int index) {
        if (index != 0)
            return;
        switch (reader.peek()) {
        case JsonReader::Kind::String:
            first = reader.readString();
            break;
        case JsonReader::Kind::Null:
            reader.readNull();
            first = QString();
            break;
        case JsonReader::Kind::Boolean:
        case JsonReader::Kind::Number:
        case JsonReader::Kind::Array:
        case JsonReader::Kind::Object:
            break;
        }
    });
    return first;
}

} // namespace

QByteArray googleRequestUrl(GoogleDirection direction, const QString &tk, const QString &text)
{
    QByteArray url = config::googleUrl().toUtf8();
    url += "/translate_a/single?";
    url += direction == GoogleDirection::ToEnglish ? kToEnglishQuery : kToChineseQuery;
    url += "&tk=";
    url += net::formEncode(tk);
    url += "&q=";
    url += net::formEncode(text);
    return url;
}

QString parseGoogleReply(const QByteArray &body, const QByteArray &contentType)
{
    const QString text = decodeBody(body, contentType);
    const QString what = QStringLiteral("the Google reply");
    try {
        JsonReader::validate(text, what);
    } catch (const ReplyFormatError &error) {
        throw ReplyFormatError(QStringLiteral("%1: %2").arg(error.message(), excerpt(text)));
    }

    JsonReader reader(text, what);
    if (reader.peek() != JsonReader::Kind::Array)
        throw ReplyFormatError(QStringLiteral("the Google reply is not a JSON array: %1").arg(excerpt(text)));
    QString joined;
    bool segmentsSeen = false;
    reader.readArray([&](int index) {
        if (index != 0 || reader.peek() != JsonReader::Kind::Array)
            return;
        segmentsSeen = true;
        reader.readArray([&](int segment) {
            const std::optional<QString> first =
                reader.peek() == JsonReader::Kind::Array ? firstElementText(reader) : std::nullopt;
            if (!first)
                throw ReplyFormatError(
                    QStringLiteral("segment %1 of the Google reply does not start with a text or null: %2")
                        .arg(segment)
                        .arg(excerpt(text)));
            checkReplyText(*first, QStringLiteral("segment %1 of the Google reply").arg(segment));
            joined += *first;
        });
    });
    if (!segmentsSeen)
        throw ReplyFormatError(
            QStringLiteral("the Google reply has no list of segments as its first element: %1").arg(excerpt(text)));
    return joined;
}

bool isGoogleSorryPage(const QByteArray &body)
{
    // Google's block page is HTML that speaks of "unusual traffic from your
    // computer network"; a translation reply is JSON and never starts with '<'.
    const QByteArray start = body.left(64).trimmed();
    return start.startsWith('<') && body.contains("unusual traffic");
}

QString readGoogleReply(const net::HttpReply &reply, net::Service service)
{
    net::throwOnFailureStatus(reply, service);
    net::FailureInfo info;
    info.service = service;
    info.httpStatus = reply.status;
    if (isGoogleSorryPage(reply.body)) {
        info.kind = net::FailureKind::rateLimited;
        info.retryAfter = reply.retryAfter;
        info.detail = QStringLiteral("Google answered with its \"unusual traffic\" page (HTTP %1)").arg(reply.status);
        throw net::ServiceFailure(std::move(info));
    }
    try {
        return parseGoogleReply(reply.body, reply.contentType);
    } catch (const ReplyFormatError &error) {
        info.kind = net::FailureKind::unreadableReply;
        info.detail = error.message();
        throw net::ServiceFailure(std::move(info));
    }
}

QString googleTranslate(GoogleDirection direction, const QString &tk, const QString &text,
                        const net::ProxyChoice &route)
{
    // Every request stands alone: its own connection, no cookies, curl's
    // default headers.
    net::HttpSession::Options options;
    options.freshConnectionPerRequest = true;
    options.service = net::Service::google;
    options.proxy = route;
    net::HttpSession session(options);
    return readGoogleReply(session.get(googleRequestUrl(direction, tk, text)), net::Service::google);
}

} // namespace norvex::engine
