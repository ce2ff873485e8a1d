#include "QtTranslations.h"
#include "Startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The window has a fixed pixel geometry: on a high-DPI screen the whole
    // form, its fonts and pictures scale as one. Pass-through keeps a 125 %
    // or 150 % screen at its own factor instead of rounding it to 1 or 2
    // while the point-sized fonts grow alone.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    QApplication app(argc, argv);
    norvex::app::initProgramDir();
    norvex::app::installQtChinese(app);
    return norvex::app::runApplication(app);
}
