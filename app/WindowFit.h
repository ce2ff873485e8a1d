#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

class QScreen;

namespace norvex::app {

// The main window's default client area, which is also the least width its
// fixed parts need, in device-independent pixels.
inline constexpr QSize kWindowClientSize(1080, 619);
// What a desktop's frame adds around it: borders and a title bar, generously.
inline constexpr QSize kWindowFrameAllowance(16, 40);

// The scale at which the window, frame included, fits an available area
// given in device pixels: `current` when it fits already, else the largest
// step of 0.05 below it that fits. Never below 1.0: a screen that cannot
// hold the window even then keeps 1.0, since smaller text would not be
// readable (and 1080 x 619 fits any screen of 1280 x 720 or more).
qreal fittingScale(const QSize &availableDevicePixels, qreal current);

// The QT_SCALE_FACTOR that makes the window fit the screen, when its
// present scale is too large for it; none when it fits. `userFactor` is the
// QT_SCALE_FACTOR already set (1.0 when none), which the result multiplies.
std::optional<qreal> scaleFactorToFit(const QScreen &screen, qreal userFactor);

// For start-up, once an application object exists: the QT_SCALE_FACTOR
// value to make the application afresh with, so the window fits the primary
// screen; none when it fits as it is.
std::optional<QByteArray> scaleFactorSettingToFit();

} // namespace norvex::app
