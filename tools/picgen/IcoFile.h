#pragma once

#include <QByteArray>
#include <QImage>
#include <QVector>

namespace picgen {

// A Windows icon holding every given size. Qt's own writer stores one image
// per file, so each size is written by it (as a bitmap entry) and the entries
// are gathered into one directory; 256 pixels and more go in as PNG, as
// Windows expects for the large size.
QByteArray icoFile(const QVector<QImage> &images);

} // namespace picgen
