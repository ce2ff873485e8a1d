#include "norvex/engine/GoogleClient.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/Gbk.h"
#include "norvex/net/FormEncoding.h"
#include "norvex/net/HttpSession.h"

#include "norvex/engine/JsonReader.h"

#include <QList>
#include <QTextCodec>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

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

// A number too large or too small for a double: infinity or zero, with its
// sign, as a reader that rounds would give. Which one follows from the
// decimal exponent of the first significant digit.
double beyondDoubleRange(const QByteArray &literal)
{
    const bool negative = literal.startsWith('-');
    const int exponentAt = std::max(literal.indexOf('e'), literal.indexOf('E'));
    const QByteArray mantissa = exponentAt < 0 ? literal : literal.left(exponentAt);
    const int point = mantissa.indexOf('.');
    const int integerEnd = point < 0 ? mantissa.size() : point;
    long long magnitude = 0; // the power of ten of the first significant digit
    bool significant = false;
    for (int i = negative ? 1 : 0; i < mantissa.size() && !significant; ++i) {
        if (mantissa[i] >= '1' && mantissa[i] <= '9') {
            significant = true;
            magnitude = i < integerEnd ? integerEnd - 1 - i : integerEnd - i;
        }
    }
    if (exponentAt >= 0) {
        const QByteArray exponentText = literal.mid(exponentAt + 1);
        long long exponent = 0;
        for (const char c : exponentText) {
            if (c >= '0' && c <= '9')
                exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL); // far past any double
        }
        magnitude += exponentText.startsWith('-') ? -exponent : exponent;
    }
    const double result = significant && magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result : result;
}

// A double as Python's repr() writes it: the shortest digits that read back
// as the same value; positional from 1e-4 up to below 1e16 with at least one
// digit after the point ("1.0", "0.0001"), else scientific with a signed
// exponent of at least two digits ("1e+16", "1.5e-05"); "inf" and "-inf".
std::string floatRepr(double value)
{
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr); // "-1.5e+16"
    const std::size_t e = scientific.find('e');
    std::string sign;
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (scientific[i] == '-')
            sign = "-";
        else if (scientific[i] != '.')
            digits += scientific[i];
    }
    const int exponent = std::stoi(scientific.substr(e + 1));
    const int pointAfter = exponent + 1; // digits before the decimal point
    const int count = static_cast<int>(digits.size());

    if (pointAfter <= -4 || pointAfter > 16) {
        std::string mantissa = digits.substr(0, 1);
        if (count > 1)
            mantissa += "." + digits.substr(1);
        const int shown = exponent < 0 ? -exponent : exponent;
        return sign + mantissa + (exponent < 0 ? "e-" : "e+") + (shown < 10 ? "0" : "") + std::to_string(shown);
    }
    if (pointAfter <= 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-pointAfter), '0') + digits;
    if (pointAfter >= count)
        return sign + digits + std::string(static_cast<std::size_t>(pointAfter - count), '0') + ".0";
    return sign + digits.substr(0, static_cast<std::size_t>(pointAfter)) + "." +
           digits.substr(static_cast<std::size_t>(pointAfter));
}

// The first element of the segment at the cursor, written as text the way
// the endpoint's own clients print it: a text as is, true/false as
// "True"/"False", a number by numberAsText. A null stands for no text (the
// romanisation segment that ends the reply for Chinese text starts with
// one) and gives the empty text. nullopt for an empty segment or one that
// starts with an array or object.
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
            first = reader.readBoolean() ? QStringLiteral("True") : QStringLiteral("False");
            break;
        case JsonReader::Kind::Number:
            first = numberAsText(reader.readNumber());
            break;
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
                throw ReplyFormatError(QStringLiteral("segment %1 of the Google reply does not start with a text, "
                                                      "number, true, false or null: %2")
                                           .arg(segment)
                                           .arg(excerpt(text)));
            joined += *first;
        });
    });
    if (!segmentsSeen)
        throw ReplyFormatError(
            QStringLiteral("the Google reply has no list of segments as its first element: %1").arg(excerpt(text)));
    return joined;
}

QString numberAsText(QStringView literal)
{
    // A literal without fraction or exponent is an exact integer, however long.
    const bool integral = !literal.contains(QLatin1Char('.')) && !literal.contains(QLatin1Char('e')) &&
                          !literal.contains(QLatin1Char('E'));
    if (integral)
        return literal == QLatin1String("-0") ? QStringLiteral("0") : literal.toString();

    const QByteArray ascii = literal.toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
    if (error == std::errc::result_out_of_range)
        value = beyondDoubleRange(ascii);
    else if (error != std::errc() || end != ascii.constData() + ascii.size())
        throw ReplyFormatError(QStringLiteral("\"%1\" is not a JSON number").arg(literal));
    return QString::fromStdString(floatRepr(value));
}

QString googleTranslate(GoogleDirection direction, const QString &tk, const QString &text)
{
    // Every request stands alone: its own connection, no cookies, curl's
    // default headers.
    net::HttpSession::Options options;
    options.freshConnectionPerRequest = true;
    options.service = net::Service::google;
    net::HttpSession session(options);
    const net::HttpReply reply = session.get(googleRequestUrl(direction, tk, text));
    return parseGoogleReply(reply.body, reply.contentType);
}

} // namespace norvex::engine
