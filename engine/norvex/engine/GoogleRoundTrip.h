#pragma once

#include <QString>
#include <QStringList>

namespace norvex::engine {

// Returned in place of a rewrite when an article is too long; not a failure.
inline const QString kOverLengthMarker = QStringLiteral("长度超过限制");

// Removes every run from "&" to the nearest following ";" on the same line.
QString strip_entities(const QString &text);

// Google profile: pieces of 1200 code points, at most 20 of them. A longer
// text gives the marker alone and writes the over-length line.
QStringList content_lens(const QString &text, const QString &title);

// Baidu profile: pieces of 4000 code points, at most 5. Writes the quotient
// line for every text of at least 4000 code points.
QStringList content_lens1(const QString &text);

// Google requests (one GET each to "/translate_a/single"); tk is the token
// of exactly the text sent. Raise NetworkError or ReplyFormatError.
QString z_e_translate(const QString &tk, const QString &text); // untrimmed
QString e_z_translate(const QString &tk, const QString &text); // less its last 4 characters

// Google to English over the whole text; the joined result loses its last
// four characters once.
QString fanyi1(const QString &text);
// The Google round trip, piece by piece.
QString fanyi(const QString &text);
// Pipeline of AI2: fanyi1, then fanyi.
QString googlefy(const QString &text);

// What every pipeline checks after each stage: the translation of a text
// with anything but white space is returned as it is if it has too; an
// empty or blank one raises EmptyTranslationError naming the stage, so an
// empty result never passes for the rewrite of an article.
QString nonEmptyTranslation(const QString &text, QString translation, const QString &stage);

} // namespace norvex::engine
