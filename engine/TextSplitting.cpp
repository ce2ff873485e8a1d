#include "norvex/engine/TextSplitting.h"

#include "norvex/Errors.h"
#include "norvex/engine/CodePoints.h"
#include "norvex/engine/Diagnostics.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string>

namespace norvex::engine {
namespace {

// The Google profile: pieces of this size, at most this many of them.
constexpr int kGooglePieceSize = 1200;
constexpr int kGooglePieceLimit = 20;
// The Baidu profile.
constexpr int kBaiduPieceSize = 4000;
constexpr int kBaiduPieceLimit = 5;
static_assert(kGooglePieceSize * kGooglePieceLimit == kGoogleLengthLimit);
static_assert(kBaiduPieceSize * kBaiduPieceLimit == kBaiduLengthLimit);

// The shortest decimal that reads back as the same double, always with a
// digit after the point ("1.0", "1.25", "5.00025").
std::string shortestDecimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eEn") == std::string::npos) // "n": inf and nan stay as they are
        text += ".0";
    return text;
}

} // namespace

bool hasNoText(const QString &text)
{
    // QChar::isSpace is Unicode's White_Space: the separators (U+3000
    // included) and the control characters \t to \r and U+0085. Every such
    // character lies in the Basic Multilingual Plane.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

QString stripEntities(const QString &text)
{
    QString result;
    result.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('&')) {
            int end = i + 1;
            while (end < text.size() && text.at(end) != QLatin1Char(';') && text.at(end) != QLatin1Char('\n'))
                ++end;
            if (end < text.size() && text.at(end) == QLatin1Char(';')) {
                i = end + 1; // the whole run goes
                continue;
            }
        }
        result.append(text.at(i));
        ++i;
    }
    return result;
}

QStringList splitForGoogle(const QString &text, const QString &title, const DiagnosticSink &diagnostics)
{
    const int length = codePointCount(text);
    if (length < kGooglePieceSize)
        return {text};
    if (length > kGoogleLengthLimit) {
        reportDiagnostic(diagnostics, QStringLiteral("********** %1 写作的长度超过限制 **********").arg(title));
        throw OverLengthError(length, kGoogleLengthLimit);
    }
    return splitByCodePoints(text, kGooglePieceSize);
}

QStringList splitForBaidu(const QString &text, const DiagnosticSink &diagnostics)
{
    const int length = codePointCount(text);
    if (length < kBaiduPieceSize)
        return {text};
    reportDiagnostic(diagnostics,
                     QString::fromStdString(shortestDecimal(static_cast<double>(length) / kBaiduPieceSize)));
    if (length > kBaiduLengthLimit)
        throw OverLengthError(length, kBaiduLengthLimit);
    return splitByCodePoints(text, kBaiduPieceSize);
}

} // namespace norvex::engine
