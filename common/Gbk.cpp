#include "norvex/Gbk.h"

#include "norvex/Errors.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace norvex {
namespace {

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

struct Conversion {
    QByteArray output;
    // Byte offset into the input where conversion stopped, or -1 when all of
    // it was converted.
    qsizetype failedAt = -1;
    // True when the input ends inside a multi-byte sequence.
    bool truncated = false;
};

// Converts the whole input or reports where it stopped; iconv without
// //TRANSLIT or //IGNORE stops at the first byte or character it cannot convert.
Conversion convert(const char *to, const char *from, const QByteArray &input)
{
    const iconv_t raw = iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1))
        throw EncodingError(QStringLiteral("no converter from %1 to %2").arg(QLatin1String(from), QLatin1String(to)));
    const IconvHandle cd(raw);

    Conversion result;
    QByteArray &output = result.output;
    output.resize(input.size() * 2 + 16);
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    size_t produced = 0;
    while (inLeft > 0) {
        char *out = output.data() + produced;
        size_t outLeft = static_cast<size_t>(output.size()) - produced;
        const size_t rc = iconv(cd.get(), &in, &inLeft, &out, &outLeft);
        const int error = errno;
        produced = static_cast<size_t>(output.size()) - outLeft;
        if (rc != static_cast<size_t>(-1))
            break;
        if (error == E2BIG) {
            output.resize(output.size() * 2);
            continue;
        }
        result.failedAt = input.size() - static_cast<qsizetype>(inLeft);
        result.truncated = error == EINVAL;
        return result;
    }
    // A final call flushes any shift state (none for these encodings, but cheap).
    char *out = output.data() + produced;
    size_t outLeft = static_cast<size_t>(output.size()) - produced;
    iconv(cd.get(), nullptr, nullptr, &out, &outLeft);
    produced = static_cast<size_t>(output.size()) - outLeft;
    output.truncate(static_cast<int>(produced));
    return result;
}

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
    const Conversion utf8 = convert("UTF-8", "GBK", bytes);
    if (utf8.failedAt >= 0) {
        throw EncodingError(
            utf8.truncated ? QStringLiteral("GBK text cut short: incomplete character at byte %1").arg(utf8.failedAt)
                           : QStringLiteral("invalid GBK byte sequence at byte %1").arg(utf8.failedAt));
    }
    // With an explicit size: the QByteArray overload stops at the first NUL.
    return QString::fromUtf8(utf8.output.constData(), utf8.output.size());
}

QByteArray encodeGbk(const QString &text)
{
    // Qt turns an unpaired surrogate into "?" on the way to UTF-8, which would
    // slip through iconv unnoticed; it is no character, so GBK has none for it.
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

    const QByteArray utf8 = text.toUtf8();
    const Conversion gbk = convert("GBK", "UTF-8", utf8);
    if (gbk.failedAt >= 0) {
        const int index = QString::fromUtf8(utf8.constData(), static_cast<int>(gbk.failedAt)).size();
        throw EncodingError(QStringLiteral("character %1 has no GBK code").arg(describeCharacter(text, index)));
    }
    return gbk.output;
}

} // namespace norvex
