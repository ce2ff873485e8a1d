/*
 * Keeps the main window's normal geometry, maximised flag and mode in an INI file in the network
 * settings file's folder, and restores them at start-up. Reads and writes hold the settings-files
 * mutex shared with other settings code. readWindowPlacement drops any value out of bounds.
 * applyWindowPlacement uses a geometry only when placementReachable finds its title strip on a
 * screen. placementOf captures the state for saveWindowPlacement.
 */
#include "WindowPlacement.h"

#include "norvex/engine/Modes.h"
#include "norvex/settings/SettingsFiles.h"
#include "norvex/storage/SettingsLocation.h"

#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>
#include <mutex>

namespace norvex::app {
namespace {

// A hand-edited file of a few lines; anything larger is not ours.
constexpr qint64 kMaxWindowFileSize = 64 * 1024;
// Larger than any desktop, so a damaged value cannot make a huge window.
constexpr int kMaxExtent = 32768;
// How much of the title strip must be on a screen for the user to grab it.
constexpr int kTitleStripHeight = 24;
// The least width of that strip that must be visible; a window narrower than this needs its whole
// width visible instead.
constexpr int kGrabbableWidth = 100;

const QString kGroup = QStringLiteral("Window");

// Only names in the engine's mode table pass, so an edited or stale mode in the file is ignored.
bool knownMode(const QString &name)
{
    const auto &modes = engine::modeTable();
    return std::any_of(modes.begin(), modes.end(), [&name](const engine::Mode &mode) { return mode.name == name; });
}

} // namespace

QString windowSettingsFilePath()
{
    return QFileInfo(settings::networkSettingsFilePath()).absolutePath() + QStringLiteral("/Window.ini");
}

WindowPlacement readWindowPlacement()
{
    const QString path = windowSettingsFilePath();
    // Held from the existence check through the read, so a write under the same mutex cannot
    // change the file midway.
    const std::lock_guard lock(storage::settingsFilesMutex());
    const QFileInfo file(path);
    if (!file.exists())
        return {};
    if (!file.isFile() || file.size() > kMaxWindowFileSize) {
        qWarning().noquote() << "The window settings" << path << "are no file of a few lines; the defaults are used";
        return {};
    }
    QSettings stored(path, QSettings::IniFormat);
    if (stored.status() != QSettings::NoError) {
        qWarning().noquote() << "The window settings" << path << "could not be read; the defaults are used";
        return {};
    }
    stored.beginGroup(kGroup);
    WindowPlacement placement;
    bool ok[4] = {};
    const QRect geometry(
        stored.value(QStringLiteral("x")).toInt(&ok[0]), stored.value(QStringLiteral("y")).toInt(&ok[1]),
        stored.value(QStringLiteral("width")).toInt(&ok[2]), stored.value(QStringLiteral("height")).toInt(&ok[3]));
    // x and y may be negative, for screens left of or above the primary one; width and height must
    // be at least 1.
    const auto inBounds = [](int value, int low) { return value >= low && value <= kMaxExtent; };
    // The geometry is taken only when all four values parse and are in bounds; otherwise it stays
    // null, while the maximised flag and mode are still read.
    if (std::all_of(std::begin(ok), std::end(ok), [](bool each) { return each; }) &&
        inBounds(geometry.x(), -kMaxExtent) && inBounds(geometry.y(), -kMaxExtent) && inBounds(geometry.width(), 1) &&
        inBounds(geometry.height(), 1))
        placement.geometry = geometry;
    placement.maximised = stored.value(QStringLiteral("maximised")).toString() == QLatin1String("true");
    if (const QString mode = stored.value(QStringLiteral("mode")).toString(); knownMode(mode))
        placement.mode = mode;
    return placement;
}

bool saveWindowPlacement(const WindowPlacement &placement)
{
    const QString path = windowSettingsFilePath();
    const std::lock_guard lock(storage::settingsFilesMutex());
    QSettings stored(path, QSettings::IniFormat);
    stored.beginGroup(kGroup);
    // A null geometry leaves any coordinates already in the file as they were, because QSettings
    // keeps keys that are not set.
    if (!placement.geometry.isNull()) {
        stored.setValue(QStringLiteral("x"), placement.geometry.x());
        stored.setValue(QStringLiteral("y"), placement.geometry.y());
        stored.setValue(QStringLiteral("width"), placement.geometry.width());
        stored.setValue(QStringLiteral("height"), placement.geometry.height());
    }
    stored.setValue(QStringLiteral("maximised"),
                    placement.maximised ? QStringLiteral("true") : QStringLiteral("false"));
    if (!placement.mode.isEmpty())
        stored.setValue(QStringLiteral("mode"), placement.mode);
    stored.endGroup();
    // QSettings writes the file whole through a temporary file and a rename.
    stored.sync();
    if (stored.status() == QSettings::NoError)
        return true;
    qWarning().noquote() << "The window's size, place and mode could not be saved to" << path
                         << "; check that its folder can be written";
    return false;
}

bool placementReachable(const QRect &geometry, const QList<QRect> &availableAreas)
{
    if (geometry.isNull() || geometry.isEmpty())
        return false;
    // The strip runs from one strip height above the client area's top to one strip height below
    // it. For y 100 that is rows 76 to 123, of which one area must hold at least 24 rows and 100
    // columns.
    const QRect titleStrip(geometry.x(), geometry.y() - kTitleStripHeight, geometry.width(), kTitleStripHeight * 2);
    return std::any_of(availableAreas.begin(), availableAreas.end(), [&titleStrip](const QRect &area) {
        const QRect shared = area.intersected(titleStrip);
        return shared.width() >= std::min(kGrabbableWidth, titleStrip.width()) && shared.height() >= kTitleStripHeight;
    });
}

void applyWindowPlacement(QWidget &window, const WindowPlacement &placement)
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    if (placementReachable(placement.geometry, areas)) {
        // The kept size is grown to the window's minimum size, so a smaller stored size cannot
        // squeeze the form.
        window.setGeometry(
            QRect(placement.geometry.topLeft(), placement.geometry.size().expandedTo(window.minimumSize())));
        if (placement.maximised)
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
    } else if (placement.maximised) {
        // A window that was maximised is maximised on whichever screen it opens.
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
}

WindowPlacement placementOf(const QWidget &window, const QString &mode)
{
    // normalGeometry gives the restored geometry even while the window is maximised.
    return {window.normalGeometry(), window.isMaximized(), mode};
}

} // namespace norvex::app
