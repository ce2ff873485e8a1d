#pragma once

#include <QFont>
#include <QStringList>

namespace norvex::app {

// The CJK font families the interface tries, best first, for the platform
// the program was built for.
QStringList interfaceFontFamilies();

// The interface font for one family: the form's fixed geometry was laid out
// in pixels, so the size is in (device-independent) pixels too and scales
// with the form on a high-DPI screen.
QFont interfaceFont(const QString &family);

// The first family of interfaceFontFamilies() that is installed; with none
// of them, the application's default family at the same pixel size.
QFont chooseInterfaceFont(const QStringList &installedFamilies, const QFont &applicationDefault);

} // namespace norvex::app
