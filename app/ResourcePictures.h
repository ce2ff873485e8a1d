#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

namespace norvex::app {

// Resource pictures for the window, each decoded once and only at the sizes
// it is shown. A file that is missing or unreadable gives Qt's null icon.

// The window icon from an icon file: only its images of up to 64 pixels, the
// sizes window frames and task bars use (the larger ones are never decoded).
QIcon windowIconPicture(const QString &fileName);

// A button icon shown at `shownSize`, decoded straight to that size in
// device pixels of the screen.
QIcon buttonIconPicture(const QString &fileName, const QSize &shownSize);

} // namespace norvex::app
