#pragma once

#include "norvex/engine/RewriteContext.h"
#include "norvex/engine/TextSplitting.h"
#include "norvex/net/ServiceFailure.h"

#include <QString>

namespace norvex::engine {

// Google to English over the whole text, the pieces' translations joined.
// Both throw OverLengthError before any request for a text over the
// profile's limit.
QString googleToEnglish(const QString &text, const RewriteContext &context);
// The Google round trip, piece by piece.
QString googleRoundTrip(const QString &text, const RewriteContext &context);
// Pipeline of AI2: googleToEnglish, then googleRoundTrip (the mode table's
// hops, run in Modes.cpp).
QString rewriteViaGoogle(const QString &text, const RewriteContext &context);

// What every pipeline checks after each stage and each piece: the
// translation of a text with anything but white space is returned as it is
// if it has too; an empty or blank one raises EmptyTranslationError naming
// the stage (and `source`, who gave it, as a user knows it), so an empty
// result never passes for the rewrite of an article.
QString nonEmptyTranslation(const QString &text, QString translation, const QString &stage,
                            const QString &source = QString());

} // namespace norvex::engine
