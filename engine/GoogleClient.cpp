#include "norvex/engine/GoogleClient.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/Gbk.h"
#include "norvex/net/FormEncoding.h"
#include "norvex/net/HttpSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <QTextCodec>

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

// A short, printable start of a body for error messages.
QString excerpt(const QString &text)
{
    constexpr int kLength = 80;
    QString start = text.left(kLength).simplified();
    if (text.size() > kLength)
        start += QStringLiteral("...");
    return start;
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
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw ReplyFormatError(QStringLiteral("the Google reply is not JSON (%1 at offset %2): %3")
                                   .arg(error.errorString())
                                   .arg(error.offset)
                                   .arg(excerpt(text)));
    if (!document.isArray())
        throw ReplyFormatError(QStringLiteral("the Google reply is not a JSON array: %1").arg(excerpt(text)));
    const QJsonArray reply = document.array();
    if (reply.isEmpty() || !reply.at(0).isArray())
        throw ReplyFormatError(
            QStringLiteral("the Google reply has no list of segments as its first element: %1").arg(excerpt(text)));

    QString joined;
    const QJsonArray segments = reply.at(0).toArray();
    for (int i = 0; i < segments.size(); ++i) {
        const QJsonValue segment = segments.at(i);
        const QJsonValue first = segment.isArray() ? segment.toArray().at(0) : QJsonValue(QJsonValue::Undefined);
        if (first.isString())
            joined += first.toString();
        else if (first.isNull())
            joined += QStringLiteral("None"); // how the endpoint's own clients print a missing segment
        else
            throw ReplyFormatError(
                QStringLiteral("segment %1 of the Google reply does not start with a text or null: %2")
                    .arg(i)
                    .arg(excerpt(text)));
    }
    return joined;
}

QString googleTranslate(GoogleDirection direction, const QString &tk, const QString &text)
{
    // Every request stands alone: its own connection, no cookies, curl's
    // default headers.
    net::HttpSession::Options options;
    options.freshConnectionPerRequest = true;
    net::HttpSession session(options);
    const net::HttpReply reply = session.get(googleRequestUrl(direction, tk, text));
    return parseGoogleReply(reply.body, reply.contentType);
}

} // namespace norvex::engine
