#pragma once

namespace norvex::app {

// Called once the application object exists and before any window is shown.
// Qt's accessibility bridge asks the D-Bus session bus, when the first
// widget appears, whether a screen reader listens. Where no session bus is
// known (no DBUS_SESSION_BUS_ADDRESS and no user bus socket, as under a bare
// X server), libdbus would fork dbus-launch to start a bus of its own at
// every start. There the bridge is told that there is no bus instead; where
// a session bus exists, nothing changes. Child processes (the browser of the
// home-page button) see the environment as it was.
void skipSessionBusAutolaunch();

} // namespace norvex::app
