/*
 * Checks a reply's text unit by unit and throws ReplyFormatError at the first unit no text may
 * hold: a control below U+0020 except tab, LF and CR, U+FFFE, U+FFFF, or an unpaired surrogate;
 * the message gives its code and index.
 */
#include "norvex/engine/ReplyText.h"

#include "norvex/Errors.h"

namespace norvex::engine {
namespace {

bool isAllowedControl(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r';
}

[[noreturn]] void refuse(const QString &what, const QString &which, qsizetype at)
{
    throw ReplyFormatError(
        QStringLiteral("%1 holds %2 at character %3, which no text can hold").arg(what, which).arg(at));
}

QString codeOf(char16_t c)
{
    // E.g. 0x1f reads U+001F.
    return QStringLiteral("U+%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

void checkReplyText(QStringView text, const QString &what)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20 && !isAllowedControl(c))
            refuse(what, QStringLiteral("the control character %1").arg(codeOf(c)), i);
        if (c == 0xFFFE || c == 0xFFFF)
            refuse(what, QStringLiteral("the non-character %1").arg(codeOf(c)), i);
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // Steps past the low half, so a paired high surrogate passes.
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            refuse(what, QStringLiteral("the unpaired surrogate %1").arg(codeOf(c)), i);
    }
}

} // namespace norvex::engine
