#include "SessionBus.h"

namespace norvex::app {

// Only Linux desktops start a D-Bus session bus on demand.
void skipSessionBusAutolaunch() {}

} // namespace norvex::app
