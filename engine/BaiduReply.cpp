#include "norvex/engine/BaiduReply.h"

#include "norvex/Errors.h"
#include "norvex/Utf8.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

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
