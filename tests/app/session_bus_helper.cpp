// A small window program for session_bus_test: shows a widget, after
// skipSessionBusAutolaunch() when asked to, may open an address through the
// desktop, says whether it still sees a D-Bus address, and ends after its
// first paint (the start-up probe).

#include "SessionBus.h"
#include "StartupProbe.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--skip-autolaunch")))
        norvex::app::skipSessionBusAutolaunch();

    QWidget window;
    window.resize(200, 100);
    window.show();
    const int open = arguments.indexOf(QStringLiteral("--open-url"));
    if (open > 0 && open + 1 < arguments.size())
        QDesktopServices::openUrl(QUrl(arguments.at(open + 1)));
    std::printf("address %s\n", qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") ? "set" : "unset");
    std::fflush(stdout);
    norvex::app::quitAfterFirstPaintWhenProbed(window);
    return app.exec();
}
