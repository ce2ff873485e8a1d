#pragma once

#include "norvex/engine/Diagnostics.h"

#include <QString>
#include <QStringList>

namespace norvex::engine {

// The longest texts the two profiles split; a longer one throws OverLengthError.
inline constexpr int kGoogleLengthLimit = 1200 * 20;
inline constexpr int kBaiduLengthLimit = 4000 * 5;

// Removes every run from "&" to the nearest following ";" on the same line.
QString stripEntities(const QString &text);

// True when the text holds nothing but white space (every character with
// Unicode's White_Space property, the ideographic space U+3000 among them),
// or nothing at all: there is no article to rewrite, and no request is sent.
bool hasNoText(const QString &text);

// Google profile: pieces of 1200 code points, at most 20 of them. A longer
// text writes the over-length line to `diagnostics` and throws OverLengthError.
QStringList splitForGoogle(const QString &text, const QString &title, const DiagnosticSink &diagnostics = {});

// Baidu profile: pieces of 4000 code points, at most 5. Writes the quotient
// line to `diagnostics` for every text of at least 4000 code points, then
// throws OverLengthError for one over the limit.
QStringList splitForBaidu(const QString &text, const DiagnosticSink &diagnostics = {});

} // namespace norvex::engine
