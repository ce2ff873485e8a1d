#include "QtTranslations.h"
#include "Startup.h"
#include "WindowFit.h"

#include "norvex/FileSystem.h"

#include <QApplication>

#include <optional>

int main(int argc, char **argv)
{
    norvex::files::ignoreFileSizeSignal();
    // The window's fixed parts have a pixel geometry: on a high-DPI screen
    // the whole form, its fonts and pictures scale as one. Pass-through keeps a 125 %
    // or 150 % screen at its own factor instead of rounding it to 1 or 2
    // while the point-sized fonts grow alone.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    std::optional<QApplication> app(std::in_place, argc, argv);
    // A laptop at 125 % may be too small for the window's default size at that scale.
    // Qt reads its scale factor only when the application is made, so a
    // smaller one means making it afresh, before any window exists.
    if (const auto factor = norvex::app::scaleFactorSettingToFit()) {
        app.reset();
        qputenv("QT_SCALE_FACTOR", *factor);
        app.emplace(argc, argv);
    }
    norvex::app::initProgramDir();
    norvex::app::installQtChinese(*app);
    return norvex::app::runApplication(*app);
}
