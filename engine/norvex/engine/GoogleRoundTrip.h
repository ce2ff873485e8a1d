#pragma once

#include "norvex/engine/TextSplitting.h"
#include "norvex/net/ServiceFailure.h"

#include <QString>

namespace norvex::engine {

// Google requests (one GET each to "/translate_a/single"); tk is the token
// of exactly the text sent. Raise NetworkError or ReplyFormatError.
QString translateToEnglish(const QString &tk, const QString &text);
QString translateToChinese(const QString &tk, const QString &text);

// Google to English over the whole text, the pieces' translations joined.
QString googleToEnglish(const QString &text);
// The Google round trip, piece by piece.
QString googleRoundTrip(const QString &text);
// Pipeline of AI2: googleToEnglish, then googleRoundTrip.
QString rewriteViaGoogle(const QString &text);

// What every pipeline checks after each stage and each piece: the
// translation of a text with anything but white space is returned as it is
// if it has too; an empty or blank one raises EmptyTranslationError naming
// the stage (and `source`, who gave it, as a user knows it), so an empty
// result never passes for the rewrite of an article.
QString nonEmptyTranslation(const QString &text, QString translation, const QString &stage,
                            const QString &source = QString());

// What a two-hop pipeline checks between its hops: the article was within
// the mode's limit, so a first hop's translation longer than the second
// hop's splitting takes (`limit` code points) is no "too long" of the
// article's but the first service's reply outgrowing what can be rewritten:
// net::ServiceFailure replyTooLong naming `service`. The over-length marker
// passes as it is.
QString withinNextHopLimit(const QString &translation, int limit, net::Service service);

} // namespace norvex::engine
