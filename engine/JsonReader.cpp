#include "norvex/engine/JsonReader.h"

#include "norvex/Errors.h"

#include <utility>

namespace norvex::engine {
namespace {

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// How a character is named in a message: printable ones quoted, others by code.
QString describe(char16_t c)
{
    if (c >= 0x20 && c < 0x7F)
        return QStringLiteral("'%1'").arg(QChar(c));
    return QStringLiteral("U+%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

JsonReader::JsonReader(QStringView text, QString what, int maxDepth)
    : m_text(text), m_what(std::move(what)), m_maxDepth(maxDepth)
{
    if (!m_text.isEmpty() && m_text.front() == QChar(0xFEFF))
        m_pos = 1;
}

void JsonReader::validate(QStringView text, const QString &what, int maxDepth)
{
    JsonReader reader(text, what, maxDepth);
    reader.skipValue();
    reader.finish();
}

void JsonReader::fail(const QString &reason) const
{
    throw ReplyFormatError(QStringLiteral("%1 is not JSON: %2 at character %3").arg(m_what, reason).arg(m_pos));
}

void JsonReader::failWrongKind(const char *expected) const
{
    throw ReplyFormatError(
        QStringLiteral("%1: expected %2 at character %3").arg(m_what, QLatin1String(expected)).arg(m_pos));
}

void JsonReader::skipWhitespace()
{
    while (!atEnd()) {
        const char16_t c = current();
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return;
        ++m_pos;
    }
}

void JsonReader::expect(char16_t c, const char *description)
{
    skipWhitespace();
    if (atEnd())
        fail(QStringLiteral("the text ends where %1 belongs").arg(QLatin1String(description)));
    if (current() != c)
        fail(QStringLiteral("%1 where %2 belongs").arg(describe(current()), QLatin1String(description)));
    ++m_pos;
}

void JsonReader::enterContainer()
{
    if (++m_depth > m_maxDepth)
        fail(QStringLiteral("nested deeper than %1 levels").arg(m_maxDepth));
}

JsonReader::Kind JsonReader::peek()
{
    skipWhitespace();
    if (atEnd())
        fail(QStringLiteral("the text ends where a value belongs"));
    const char16_t c = current();
    switch (c) {
    case u'{':
        return Kind::Object;
    case u'[':
        return Kind::Array;
    case u'"':
        return Kind::String;
    case u't':
    case u'f':
        return Kind::Boolean;
    case u'n':
        return Kind::Null;
    default:
        if (c == u'-' || isDigit(c))
            return Kind::Number;
        fail(QStringLiteral("unexpected %1").arg(describe(c)));
    }
}

void JsonReader::scanString(QString *out)
{
    if (peek() != Kind::String)
        failWrongKind("a text");
    ++m_pos; // the opening quote
    qsizetype runStart = m_pos;
    const auto flushRun = [&] {
        if (out != nullptr && m_pos > runStart)
            out->append(m_text.data() + runStart, static_cast<int>(m_pos - runStart));
    };
    for (;;) {
        if (atEnd())
            fail(QStringLiteral("a text without its closing quote"));
        const char16_t c = current();
        if (c == u'"') {
            flushRun();
            ++m_pos;
            return;
        }
        if (c < 0x20)
            fail(QStringLiteral("control character %1 inside a text").arg(describe(c)));
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || m_pos + 1 >= m_text.size() || !m_text[m_pos + 1].isLowSurrogate())
                fail(QStringLiteral("an unpaired surrogate %1 inside a text").arg(describe(c)));
            m_pos += 2;
            continue;
        }
        if (c != u'\\') {
            ++m_pos;
            continue;
        }
        flushRun();
        ++m_pos;
        if (atEnd())
            fail(QStringLiteral("a text without its closing quote"));
        const char16_t escaped = current();
        char16_t unit = 0;
        switch (escaped) {
        case u'"':
        case u'\\':
        case u'/':
            unit = escaped;
            break;
        case u'b':
            unit = u'\b';
            break;
        case u'f':
            unit = u'\f';
            break;
        case u'n':
            unit = u'\n';
            break;
        case u'r':
            unit = u'\r';
            break;
        case u't':
            unit = u'\t';
            break;
        case u'u': {
            // One UTF-16 unit; a surrogate pair arrives as two escapes, the
            // high half first, and is whole again once both are appended.
            unit = static_cast<char16_t>(escapedUnit());
            if (QChar::isLowSurrogate(unit))
                fail(QStringLiteral("an unpaired surrogate %1 inside a text").arg(describe(unit)));
            if (QChar::isHighSurrogate(unit)) {
                const qsizetype high = m_pos;
                const bool escapeFollows =
                    m_pos + 2 < m_text.size() && m_text[m_pos + 1] == u'\\' && m_text[m_pos + 2] == u'u';
                if (escapeFollows)
                    m_pos += 2;
                const char16_t low = escapeFollows ? static_cast<char16_t>(escapedUnit()) : 0;
                if (!QChar::isLowSurrogate(low)) {
                    m_pos = high;
                    fail(QStringLiteral("an unpaired surrogate %1 inside a text").arg(describe(unit)));
                }
                if (out != nullptr)
                    out->append(QChar(unit));
                unit = low;
            }
            break;
        }
        default:
            fail(QStringLiteral("unknown escape \\%1").arg(QChar(escaped)));
        }
        ++m_pos;
        if (out != nullptr)
            out->append(QChar(unit));
        runStart = m_pos;
    }
}

int JsonReader::escapedUnit()
{
    int value = 0;
    for (int i = 1; i <= 4; ++i) {
        const int digit = m_pos + i < m_text.size() ? hexValue(m_text[m_pos + i].unicode()) : -1;
        if (digit < 0)
            fail(QStringLiteral("\\u without four hexadecimal digits"));
        value = value * 16 + digit;
    }
    m_pos += 4;
    return value;
}

QString JsonReader::readString()
{
    QString text;
    scanString(&text);
    return text;
}

void JsonReader::scanLiteral(QStringView word)
{
    if (m_text.mid(m_pos, word.size()) != word)
        fail(QStringLiteral("unexpected %1").arg(describe(current())));
    m_pos += word.size();
}

bool JsonReader::readBoolean()
{
    if (peek() != Kind::Boolean)
        failWrongKind("true or false");
    const bool value = current() == u't';
    scanLiteral(value ? u"true" : u"false");
    return value;
}

void JsonReader::readNull()
{
    if (peek() != Kind::Null)
        failWrongKind("null");
    scanLiteral(u"null");
}

QString JsonReader::readNumber()
{
    if (peek() != Kind::Number)
        failWrongKind("a number");
    const qsizetype start = m_pos;
    const auto digits = [this] {
        const qsizetype first = m_pos;
        while (!atEnd() && isDigit(current()))
            ++m_pos;
        return m_pos - first;
    };
    if (current() == u'-')
        ++m_pos;
    // An integer part of one digit, or several without a leading zero.
    if (atEnd() || !isDigit(current()))
        fail(QStringLiteral("a minus sign without digits"));
    if (current() == u'0')
        ++m_pos;
    else
        digits();
    if (!atEnd() && current() == u'.') {
        ++m_pos;
        if (digits() == 0)
            fail(QStringLiteral("a decimal point without digits after it"));
    }
    if (!atEnd() && (current() == u'e' || current() == u'E')) {
        ++m_pos;
        if (!atEnd() && (current() == u'+' || current() == u'-'))
            ++m_pos;
        if (digits() == 0)
            fail(QStringLiteral("an exponent without digits"));
    }
    // "01": a leading zero stands alone.
    if (!atEnd() && isDigit(current()))
        fail(QStringLiteral("unexpected %1 in a number").arg(describe(current())));
    return m_text.mid(start, m_pos - start).toString();
}

void JsonReader::skipValue()
{
    switch (peek()) {
    case Kind::Object:
        readObject([](const QString &) {});
        return;
    case Kind::Array:
        readArray([](int) {});
        return;
    case Kind::String:
        scanString(nullptr);
        return;
    case Kind::Number:
        (void)readNumber();
        return;
    case Kind::Boolean:
        (void)readBoolean();
        return;
    case Kind::Null:
        readNull();
        return;
    }
}

bool JsonReader::moreFollow(char16_t closing)
{
    skipWhitespace();
    if (atEnd())
        fail(QStringLiteral("the text ends inside %1")
                 .arg(closing == u']' ? QLatin1String("an array") : QLatin1String("an object")));
    if (current() == u',') {
        ++m_pos;
        return true;
    }
    if (current() == closing) {
        ++m_pos;
        --m_depth;
        return false;
    }
    fail(QStringLiteral("%1 where ',' or '%2' belongs").arg(describe(current())).arg(QChar(closing)));
}

void JsonReader::readArray(const std::function<void(int index)> &onItem)
{
    if (peek() != Kind::Array)
        failWrongKind("an array");
    ++m_pos;
    enterContainer();
    skipWhitespace();
    if (!atEnd() && current() == u']') {
        ++m_pos;
        --m_depth;
        return;
    }
    int index = 0;
    do {
        (void)peek(); // to the item's first character, so that an unread item shows
        const qsizetype itemStart = m_pos;
        onItem(index++);
        if (m_pos == itemStart)
            skipValue();
    } while (moreFollow(u']'));
}

void JsonReader::readObject(const std::function<void(const QString &name)> &onMember)
{
    if (peek() != Kind::Object)
        failWrongKind("an object");
    ++m_pos;
    enterContainer();
    skipWhitespace();
    if (!atEnd() && current() == u'}') {
        ++m_pos;
        --m_depth;
        return;
    }
    do {
        skipWhitespace();
        if (atEnd() || current() != u'"')
            fail(atEnd() ? QStringLiteral("the text ends where a member name belongs")
                         : QStringLiteral("%1 where a member name belongs").arg(describe(current())));
        const QString name = readString();
        expect(u':', "':'");
        (void)peek();
        const qsizetype valueStart = m_pos;
        onMember(name);
        if (m_pos == valueStart)
            skipValue();
    } while (moreFollow(u'}'));
}

void JsonReader::finish()
{
    skipWhitespace();
    if (!atEnd())
        fail(QStringLiteral("%1 after the end of the document").arg(describe(current())));
}

} // namespace norvex::engine
