#pragma once

#include <QByteArray>
#include <QString>

namespace norvex {

// Strict GBK (code page 936) conversion through the system converter. Qt's own codec
// replaces bad input silently; these raise norvex::EncodingError instead, for
// an invalid or truncated byte sequence and for a character GBK lacks.
QString decodeGbk(const QByteArray &bytes);
QByteArray encodeGbk(const QString &text);

// The characters of the text that GBK cannot carry, each once, in the order
// they first appear (an unpaired surrogate as U+FFFD); empty when every one
// can be sent. For telling a person which ones to take out.
QString charactersGbkLacks(const QString &text);

} // namespace norvex
