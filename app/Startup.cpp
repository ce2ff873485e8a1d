#include "Startup.h"

#include "InterfaceFont.h"
#include "NetworkStartup.h"
#include "SessionBus.h"
#include "StartupProbe.h"
#include "MainWindow.h"

#include "norvex/ProgramDir.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QPixmap>
#include <QSplashScreen>

namespace norvex::app {

void initProgramDir()
{
    // Not argv[0]: that is whatever the user typed, and a bare name or a
    // forward-slash path would lose the folder holding the resources.
    setProgramDir(QCoreApplication::applicationDirPath());
}

namespace {

void useInterfaceFont()
{
    // The form's fixed geometries leave no room for Qt's default font size;
    // the chosen CJK family and size keep every text of the form whole.
    QApplication::setFont(chooseInterfaceFont(QFontDatabase().families(), QApplication::font()));
}

} // namespace

int runApplication(QApplication &app, const StartupHooks &hooks)
{
    // Nothing here draws with OpenGL: plain raster windows spare the first
    // window the loading and probing of the OpenGL driver.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    skipSessionBusAutolaunch();
    useInterfaceFont();
    applyStoredNetworkSettings();
    applyStoredEngineSettings();
    applyStoredProtection();
    // A missing picture gives a null pixmap: the splash then shows no
    // picture, and start-up goes on.
    QSplashScreen splash(QPixmap(resourcePath(QStringLiteral("splash.jpg"))));
    splash.show();
    splash.showMessage(QStringLiteral("界面加载中……"));
    if (hooks.splashShown)
        hooks.splashShown(splash);

    MainWindow window;
    window.setWindowTitle(QStringLiteral("NorvexAI批量写作助手2.6.1"));

    // A texture brush tiles from the window's top-left corner. Without the
    // picture the window keeps its ordinary background colour.
    if (const QPixmap background(resourcePath(QStringLiteral("bg.jpg"))); !background.isNull()) {
        QPalette palette = window.palette();
        palette.setBrush(QPalette::Window, QBrush(background));
        window.setPalette(palette);
    }

    splash.close();
    window.show();
    quitAfterFirstPaintWhenProbed(window);
    if (hooks.windowShown)
        hooks.windowShown(window);

    // The loop's own result does not matter: closing the window is a normal end.
    app.exec();

    // A run may still hang in a request or sit in its pause; end it now so
    // the process leaves in order and nothing is half-written.
    window.abortBatchRuns();
    return 0;
}

} // namespace norvex::app
