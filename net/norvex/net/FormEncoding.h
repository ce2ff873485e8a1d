#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace norvex::net {

// HTML form encoding of one value: of its UTF-8 bytes, letters, digits and
// "-._~" stay, a blank becomes "+", every other byte "%XX" (upper-case hex).
QByteArray formEncode(const QString &value);

using FormFields = QList<QPair<QString, QString>>;

// "name=value&name=value" in the given order, both sides form-encoded.
QByteArray formEncode(const FormFields &fields);

} // namespace norvex::net
