// The floor for start-up (bench/startup_ratio.py): a Qt Widgets program
// built like norvexai and linked to the same libraries (libcurl, libzip,
// Qt's script engine), so the dynamic loader does the same work, that shows
// the same splash picture, then an empty 1080 x 619 window with the same
// tiled background, and nothing else. With --raster it also asks for plain
// raster windows, as norvexai does, so that neither loads the OpenGL driver.

#include "StartupProbe.h"

#include <QApplication>
#include <QBrush>
#include <QJSValue>
#include <QPalette>
#include <QPixmap>
#include <QSplashScreen>
#include <QTcpSocket>
#include <QWidget>

#include <curl/curl.h>
#include <zip.h>

#include <cstdio>
#include <cstring>

namespace {

// One call into each library the program links, so the linker keeps them
// all; made only with --versions, since norvexai calls none of them at
// start either.
void printLibraryVersions()
{
    std::printf("libcurl %s, libzip %s, script value %s, socket state %d\n", curl_version(), zip_libzip_version(),
                qPrintable(QJSValue(QStringLiteral("ok")).toString()), static_cast<int>(QTcpSocket().state()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--versions") == 0) {
        printLibraryVersions();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--raster") == 0)
        QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');

    QSplashScreen splash(QPixmap(dir + QStringLiteral("splash.jpg")));
    splash.show();
    splash.repaint(); // paints the picture at once, as showing a message does

    QWidget window;
    window.setWindowTitle(QStringLiteral("NorvexAI批量写作助手2.6.1"));
    QPalette palette = window.palette();
    palette.setBrush(QPalette::Window, QBrush(QPixmap(dir + QStringLiteral("bg.jpg"))));
    window.setPalette(palette);
    window.setFixedSize(1080, 619);

    splash.close();
    window.show();
    norvex::app::quitAfterFirstPaintWhenProbed(window);
    return app.exec();
}
