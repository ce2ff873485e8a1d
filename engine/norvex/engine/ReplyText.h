#pragma once

#include <QString>
#include <QStringView>

namespace norvex::engine {

// Checks text a service returned before it can go into an article: a
// character no document may hold (a C0 control other than tab, line feed
// and carriage return, U+FFFE, U+FFFF, or half of a surrogate pair) means
// the reply is garbage, not a translation. Word refuses such a document and
// our own readers refuse such a file, so it never gets that far. Throws
// ReplyFormatError naming `what` ("the Google reply") and the character.
void checkReplyText(QStringView text, const QString &what);

} // namespace norvex::engine
