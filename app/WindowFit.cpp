/*
 * Decides whether the main window, frame allowance included, fits the primary screen at its
 * present device pixel ratio and, if not, which QT_SCALE_FACTOR shrinks it to fit. fittingScale
 * works in device pixels, scaleFactorToFit rescales the user's factor by fitting over current, and
 * scaleFactorSettingToFit formats the result with four decimals.
 */
#include "WindowFit.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace norvex::app {

qreal fittingScale(const QSize &availableDevicePixels, qreal current)
{
    const QSize needed = kWindowClientSize + kWindowFrameAllowance;
    const qreal byWidth = qreal(availableDevicePixels.width()) / needed.width();
    const qreal byHeight = qreal(availableDevicePixels.height()) / needed.height();
    const qreal largest = std::min(byWidth, byHeight);
    // With 1366 x 728 available and current 1.25: 1366/1096 ≈ 1.246 and 728/659 ≈ 1.105, so the
    // result is 1.10.
    if (current <= largest || current <= 1.0)
        return current;
    // Whole steps of 0.05 keep the fonts' pixel sizes from odd fractions.
    const qreal stepped = std::floor(largest * 20.0 + 1e-9) / 20.0;
    return std::max(1.0, stepped);
}

std::optional<qreal> scaleFactorToFit(const QScreen &screen, qreal userFactor)
{
    const qreal current = screen.devicePixelRatio();
    const QSize available = screen.availableGeometry().size() * current;
    const qreal fitting = fittingScale(available, current);
    if (fitting >= current - 1e-6)
        return std::nullopt;
    // For example, a user factor of 1.0, current 1.25 and fitting 1.10 give 0.88.
    return userFactor * fitting / current;
}

std::optional<QByteArray> scaleFactorSettingToFit()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    bool valid = false;
    const qreal userFactor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&valid);
    const auto factor = scaleFactorToFit(*screen, valid && userFactor > 0 ? userFactor : 1.0);
    if (!factor)
        return std::nullopt;
    return QByteArray::number(*factor, 'f', 4);
}

} // namespace norvex::app
