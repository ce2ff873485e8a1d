#include "norvex/Gbk.h"

#include "GbkConversion.h"
#include "norvex/Errors.h"

#include <QVector>

#include <utility>

namespace norvex {
namespace {

// Names the character at a position of a text for a message: the character
// itself (unless it is half of a surrogate pair) and its code point.
QString describeCharacter(const QString &text, int index)
{
    const QChar c = text.at(index);
    const bool pair = c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate();
    const uint codePoint = pair ? QChar::surrogateToUcs4(c, text.at(index + 1)) : c.unicode();
    const QString hex = QString::number(codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    const QString shown =
        c.isSurrogate() && !pair ? QString() : QLatin1Char('"') + text.mid(index, pair ? 2 : 1) + QStringLiteral("\" ");
    return QStringLiteral("%1U+%2 at character %3").arg(shown, hex).arg(index);
}

} // namespace

QString decodeGbk(const QByteArray &bytes)
{
    gbk::Decoded decoded = gbk::fromGbk(bytes);
    if (decoded.failedAt >= 0) {
        throw EncodingError(
            decoded.truncated
                ? QStringLiteral("GBK text cut short: incomplete character at byte %1").arg(decoded.failedAt)
                : QStringLiteral("invalid GBK byte sequence at byte %1").arg(decoded.failedAt));
    }
    return std::move(decoded.text);
}

QByteArray encodeGbk(const QString &text)
{
    // An unpaired surrogate is no character, so GBK has none for it; the
    // converters would not all notice (Qt turns it into "?" on the way to UTF-8).
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            throw EncodingError(
                QStringLiteral("unpaired surrogate %1 cannot be written as GBK").arg(describeCharacter(text, i)));
    }

    gbk::Encoded encoded = gbk::toGbk(text);
    if (encoded.failedAt >= 0)
        throw EncodingError(
            QStringLiteral("character %1 has no GBK code").arg(describeCharacter(text, encoded.failedAt)));
    return std::move(encoded.bytes);
}

QString charactersGbkLacks(const QString &text)
{
    QString lacking;
    for (const uint codePoint : text.toUcs4()) {
        const QString character = QString::fromUcs4(&codePoint, 1);
        if (lacking.contains(character))
            continue;
        try {
            encodeGbk(character);
        } catch (const EncodingError &) {
            lacking += character;
        }
    }
    return lacking;
}

} // namespace norvex
