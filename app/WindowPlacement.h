#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

namespace norvex::app {

// Where the window was, how large, and the mode last chosen, kept between
// sessions in Window.ini beside Network.ini. Verification.ini keeps only the
// keys it has always had.
struct WindowPlacement {
    QRect geometry;         // the normal (not maximised) client area; null when none was kept
    bool maximised = false; // shown maximised when closed
    QString mode;           // "AI1" .. "AI4"; empty when none was kept
};

QString windowSettingsFilePath();

// What Window.ini holds; a missing, oversized or unreadable file, or a value
// out of bounds, counts as nothing kept (a console line says why).
WindowPlacement readWindowPlacement();
// Writes Window.ini whole; a write that fails is told on the console and
// returns false. Never throws.
bool saveWindowPlacement(const WindowPlacement &placement);

// A kept geometry is used only while its title strip lies on one of the
// screens' available areas: after a monitor is removed the window would
// open out of reach.
bool placementReachable(const QRect &geometry, const QList<QRect> &availableAreas);

// For a window not yet shown: its kept size, place and maximised state, when
// the place is still on a screen; otherwise the form's own size and the
// desktop's default place.
void applyWindowPlacement(QWidget &window, const WindowPlacement &placement);
// The window's placement as it is now, with the chosen mode.
WindowPlacement placementOf(const QWidget &window, const QString &mode);

} // namespace norvex::app
