#include "SessionBus.h"

#include <QAccessible>
#include <QFileInfo>
#include <QtGlobal>

namespace norvex::app {

void skipSessionBusAutolaunch()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // libdbus also finds a user's bus at $XDG_RUNTIME_DIR/bus without launching anything.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus")))
        return;
    // An address libdbus cannot use: the connection fails at once. The
    // bridge is made now, while the address is set, and gives up for good.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    (void)QAccessible::isActive();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace norvex::app
