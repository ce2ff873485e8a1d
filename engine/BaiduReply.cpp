#include "norvex/engine/BaiduReply.h"

#include "norvex/Errors.h"
#include "norvex/Utf8.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace norvex::engine::baidu {
namespace {

void requireUtf8(const QByteArray &bytes, const QString &what)
{
    if (const auto offset = invalidUtf8Offset(bytes))
        throw ReplyFormatError(
            QStringLiteral("%1 is not valid UTF-8 (byte %2 of %3)").arg(what).arg(*offset).arg(bytes.size()));
}

// The reply as a JSON object, or ReplyFormatError naming the reply. Decoding
// is strict first: Qt's JSON reader would accept broken UTF-8 silently.
QJsonObject jsonObject(const QByteArray &body, const QString &what)
{
    requireUtf8(body, what);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw ReplyFormatError(
            QStringLiteral("%1 is not JSON: %2 at byte %3").arg(what, error.errorString()).arg(error.offset));
    if (!document.isObject())
        throw ReplyFormatError(QStringLiteral("%1 is JSON but not an object").arg(what));
    return document.object();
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
    thread_local const QRegularExpression pattern(QStringLiteral("token: '([^'\\n]*)'"));
    return firstCapture(pattern, page);
}

std::optional<QString> scrapeGtk(const QString &page)
{
    // "window.gtk = '" in the page; the character after "window" is not fixed.
    thread_local const QRegularExpression pattern(QStringLiteral("window[^\\n]gtk = '([^'\\n]*)'"));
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
    const QJsonObject object = jsonObject(body, what);
    const QJsonValue lan = object.value(QLatin1String("lan"));
    if (lan.isUndefined())
        throw ReplyFormatError(QStringLiteral("%1 has no \"lan\" member").arg(what));
    if (!lan.isString())
        throw ReplyFormatError(QStringLiteral("%1 has a \"lan\" member that is not a text").arg(what));
    return lan.toString();
}

QString targetLanguage(const QString &lan)
{
    return lan == QLatin1String("zh") ? QStringLiteral("en") : QStringLiteral("zh");
}

QString parseTranslation(const QByteArray &body)
{
    const QString what = QStringLiteral("Baidu translation reply");
    const QJsonObject object = jsonObject(body, what);
    const QJsonValue transResult = object.value(QLatin1String("trans_result"));
    if (!transResult.isObject()) {
        // The service answers a refused sign or token with an error object
        // instead; its code helps whoever reads the message.
        const QJsonValue code = object.value(QLatin1String("errno"));
        const QString detail =
            code.isUndefined() ? QString() : QStringLiteral(" (errno %1)").arg(code.toVariant().toString());
        throw ReplyFormatError(QStringLiteral("%1 has no \"trans_result\" object%2").arg(what, detail));
    }
    const QJsonValue data = transResult.toObject().value(QLatin1String("data"));
    if (!data.isArray())
        throw ReplyFormatError(QStringLiteral("%1 has no \"trans_result.data\" array").arg(what));

    QString translation;
    const QJsonArray passages = data.toArray();
    for (int i = 0; i < passages.size(); ++i) {
        const QJsonValue dst = passages.at(i).toObject().value(QLatin1String("dst"));
        if (!dst.isString())
            throw ReplyFormatError(
                QStringLiteral("%1: element %2 of trans_result.data has no text \"dst\"").arg(what).arg(i));
        translation += dst.toString();
        translation += QLatin1String("\n\n");
    }
    return translation;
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
